// Chunks of an open field's text: finding a word that only the last of
// 100,000 lines holds (at most 3x the string library's find over the plain
// text), and setting the text style of a word in the first line of a
// 100,000-line field (at most 2x the same in a 100-line field).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/bench_size.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/card.h"
#include "engine/objects/field.h"
#include "engine/objects/stack.h"
#include "engine/objects/stack_list.h"
#include "engine/objects/undo_list.h"
#include "engine/script/execution_context.h"
#include "engine/script/predefined_names.h"
#include "engine/script/script_state.h"
#include "engine/text/field_attributes.h"
#include "engine/text/font_cache.h"
#include "engine/text/text_style.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "graphics/kv_g_context.h"

namespace {

constexpr uint32_t kFindNormal = 1;

double Clock() { return 0; }

struct Environment {
    Environment() {
        ok = KvScriptStateInitialize() && KvPredefinedNamesInitialize() && KvDeletionPoolInitialize() &&
             KvGInitialize();
        if (!ok)
            return;
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        g_screen = new KvScreen(Clock);
        g_undoList = new KvUndoList();
        stack = new KvStack();
        stack->open();
        card = stack->getCard(kKvOrdinalThis, nullptr, kKvObjectTypeCard);
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    // Lines "line N", the last one "needle N".
    KvField *makeField(uint32_t lines) {
        auto *field = new KvField();
        field->setId(stack->newObjectId());
        stack->appendControl(field);
        card->appendControl(field);
        field->applyRect({10, 10, 300, 200});
        field->setOwner(card);
        field->open();
        std::string text;
        for (uint32_t i = 0; i < lines; i++)
            text += (i + 1 < lines ? "line " : "needle ") + std::to_string(i) + (i + 1 < lines ? "\n" : "");
        KvAutoString string;
        KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.data()), uint32_t(text.size()),
                                      string.OutRef());
        field->setText(0, string, false);
        return field;
    }
    bool ok = false;
    KvStack *stack = nullptr;
    KvCard *card = nullptr;
    KvExecutionContext context{};
};

Environment &Env() {
    static Environment *environment = new Environment();
    return *environment;
}

KvField *FieldOf(int64_t lines) {
    static KvField *small = nullptr;
    static KvField *large = nullptr;
    KvField *&slot = lines <= 100 ? small : large;
    if (slot == nullptr)
        slot = Env().makeField(KvBenchSize<uint32_t>(uint32_t(lines)));
    return slot;
}

KvAutoString Needle() {
    KvAutoString needle;
    KvStringCreateWithCString("needle", needle.OutRef());
    return needle;
}

void FindInField(benchmark::State &state) {
    KvField *field = FieldOf(state.range(0));
    KvAutoString needle(Needle());
    for (auto _ : state)
        benchmark::DoNotOptimize(field->find(Env().context, 0, kFindNormal, needle, false));
}

void FindInPlainText(benchmark::State &state) {
    KvField *field = FieldOf(state.range(0));
    KvAutoString needle(Needle());
    KvAutoString text;
    field->exportAsPlainText(0, 0, 0x7FFFFFFF, text.OutRef());
    uint32_t length = KvStringGetLength(text);
    for (auto _ : state) {
        KvIndexRange found{0, 0};
        benchmark::DoNotOptimize(KvStringFind(text, KvIndexRange{0, length}, needle,
                                              KvCompareOption(Env().context.stringOptions), found));
    }
}

// Each pass turns the first word bold or plain again.
void StyleFirstWord(benchmark::State &state) {
    KvField *field = FieldOf(state.range(0));
    KvPropertyTarget word{field, 0, nullptr, 0, 4};
    bool bold = false;
    for (auto _ : state) {
        bold = !bold;
        KvTextStyle style = kKvTextStylePlain;
        KvTextStyleSetCode(style, kKvTextStyleCodeBold, bold);
        KvFieldSetTextStyleOfRange(Env().context, word, &style);
    }
}

} // namespace

BENCHMARK(FindInField)->Arg(100000);
BENCHMARK(FindInPlainText)->Arg(100000);
BENCHMARK(StyleFirstWord)->Arg(100)->Arg(100000);
