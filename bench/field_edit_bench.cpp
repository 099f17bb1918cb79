// Editing an open field of 100 and of 100,000 lines: one character typed
// at the end of the text (the large field should cost at most 2x the
// small one), sorting the lines against the strings' own sort of the same
// lines, and the plain text against joining the paragraph strings with
// line feeds (each at most 2x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_field_card.h"
#include "bench/support/bench_size.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_sort.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"

namespace {

// The sort's chunk of lines.
constexpr int32_t kChunkLine = 61;

// Lines "line N" in a shuffled order.
KvField *MakeField(uint32_t lines, bool open) {
    std::string text;
    for (uint32_t i = 0; i < lines; i++) {
        text += "line " + std::to_string((i * 7919u) % lines);
        if (i + 1 < lines)
            text += '\n';
    }
    return KvBenchFieldCardGet().makeField(text, open);
}

KvField *FieldOf(int64_t lines) {
    static KvField *small = nullptr;
    static KvField *large = nullptr;
    KvField *&slot = lines <= 100 ? small : large;
    if (slot == nullptr)
        slot = MakeField(KvBenchSize<uint32_t>(uint32_t(lines)), true);
    return slot;
}

KvField *ClosedField() {
    static KvField *field = MakeField(KvBenchSize<uint32_t>(100000), false);
    return field;
}

void InsertAtEnd(benchmark::State &state) {
    KvField *field = FieldOf(state.range(0));
    int32_t length = field->getParagraphsLength(nullptr);
    field->selectRange(length, length, false, false);
    KvAutoString key;
    KvStringCreateWithCString("x", key.OutRef());
    for (auto _ : state)
        field->insertText(key);
}

void PlainText(benchmark::State &state) {
    KvField *field = FieldOf(state.range(0));
    for (auto _ : state) {
        KvAutoString text;
        field->exportAsPlainText(0, 0, 0x7FFFFFFF, text.OutRef());
        benchmark::DoNotOptimize(text.Get());
    }
}

void JoinParagraphs(benchmark::State &state) {
    KvField *field = FieldOf(state.range(0));
    for (auto _ : state) {
        KvAutoString text;
        KvStringCreateMutable(0, text.OutRef());
        KvParagraph *first = field->getParagraphs();
        for (KvParagraph *p = first;; p = p->next()) {
            KvStringAppend(text, p->peekText());
            if (p->next() == first)
                break;
            KvStringAppendNativeChar(text, '\n');
        }
        benchmark::DoNotOptimize(text.Get());
    }
}

// Each pass sorts the other way, so neither side sorts sorted lines.
void SortField(benchmark::State &state) {
    KvField *field = ClosedField();
    KvExecutionContext context{};
    bool descending = false;
    for (auto _ : state) {
        field->sort(context, 0, kChunkLine, descending ? kKvSortDescending : kKvSortAscending, kKvSortTypeText,
                    nullptr);
        descending = !descending;
    }
}

void SortStrings(benchmark::State &state) {
    KvField *field = ClosedField();
    std::vector<KvStringRef> lines;
    KvParagraph *first = field->getCardParagraphs(0);
    for (KvParagraph *p = first;; p = p->next()) {
        lines.push_back(p->peekText());
        if (p->next() == first)
            break;
    }
    KvExecutionContext context{};
    bool descending = false;
    for (auto _ : state) {
        KvStringRef *sorted = nullptr;
        uint32_t count = 0;
        KvStringsSortStringList(context, descending ? kKvSortDescending : kKvSortAscending, kKvSortTypeText,
                                lines.data(), uint32_t(lines.size()), nullptr, sorted, count);
        KvMemoryDelete(sorted);
        descending = !descending;
    }
}

} // namespace

BENCHMARK(SortField);
BENCHMARK(SortStrings);
BENCHMARK(InsertAtEnd)->Arg(100)->Arg(100000);
BENCHMARK(PlainText)->Arg(100000);
BENCHMARK(JoinParagraphs)->Arg(100000);
