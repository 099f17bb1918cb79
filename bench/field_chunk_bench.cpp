// Chunks of an open field's text: finding a word that only the last of
// 100,000 lines holds (at most 3x the string library's find over the plain
// text), and setting the text style of a word in the first line of a
// 100,000-line field (at most 2x the same in a 100-line field); a
// styledText array out of paragraphs of 10 runs and read back, at 1,000
// and at 10,000 paragraphs (the "ns_per_run" counter of the larger within
// 1.5x of the smaller's).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/bench_field_card.h"
#include "bench/support/bench_size.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/text/field_attributes.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "engine/text/text_style.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"

namespace {

// Times finding, styling and a styled-text round trip on KvField objects. The find and style
// benchmarks draw their fields from FieldOf, which builds one field per size through the shared
// Env and keeps it, so building costs nothing inside a timed loop and later benchmarks meet the
// same field again. FindInPlainText exports that field's text once and searches the copy as the
// yardstick for FindInField. StyledTextRoundTrip stands apart: it makes its own field and
// paragraph list, and frees both.
constexpr uint32_t kFindNormal = 1;
constexpr int32_t kRunsPerParagraph = 10;

// The card and a context for the field calls.
struct Environment {
    Environment() : ok(KvBenchFieldCardGet().ok) { KvExecutionContextInit(context, nullptr, nullptr, nullptr); }
    // Lines "line N", the last one "needle N".
    KvField *makeField(uint32_t lines) {
        std::string text;
        for (uint32_t i = 0; i < lines; i++)
            text += (i + 1 < lines ? "line " : "needle ") + std::to_string(i) + (i + 1 < lines ? "\n" : "");
        return KvBenchFieldCardGet().makeField(text, true);
    }
    bool ok;
    KvExecutionContext context{};
};

// Built on first use rather than at load time, and not deleted, so no destructor runs at process
// exit.
Environment &Env() {
    static Environment *environment = new Environment();
    return *environment;
}

// The requested count picks the slot, not the count KvBenchSize returns. The first call for a slot
// fixes its size: asking for 50 after 100 still returns the field made for 100.
KvField *FieldOf(int64_t lines) {
    static KvField *small = nullptr;
    static KvField *large = nullptr;
    // A reference, so the assignment below fills the static pointer itself.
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

// Exporting happens before the loop, so just the search is timed. The compare option comes from
// the same context that FindInField passes to the field.
void FindInPlainText(benchmark::State &state) {
    KvField *field = FieldOf(state.range(0));
    KvAutoString needle(Needle());
    KvAutoString text;
    // 0x7FFFFFFF is the largest int32_t, beyond the end of the text, so the range covers all of
    // it.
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
    // Characters 0 to 4 are the word "line" that opens the first line.
    KvPropertyTarget word{field, 0, nullptr, 0, 4};
    bool bold = false;
    for (auto _ : state) {
        // Flipping first makes each pass ask for the opposite of the pass before, so the style
        // really has to change.
        bold = !bold;
        KvTextStyle style = kKvTextStylePlain;
        KvTextStyleSetCode(style, kKvTextStyleCodeBold, bold);
        KvFieldSetTextStyleOfRange(Env().context, word, &style);
    }
}

// The caller owns the returned name; Put leaves its release to KvAutoName.
KvNameRef Name(const char *key) {
    KvNameRef name = nullptr;
    KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(key), uint32_t(std::char_traits<char>::length(key)),
                                name);
    return name;
}

// Takes over the caller's reference to value: it is released once stored, and the array's own hold
// keeps it alive. Pass a fresh value and don't release it again.
void Put(KvArrayRef array, const char *key, KvValueRef value) {
    KvAutoName name(Name(key));
    KvArrayStoreValue(array, false, name.Get(), value);
    KvValueRelease(value);
}

KvValueRef Text(const std::string &text) {
    KvStringRef string = nullptr;
    KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.data()), uint32_t(text.size()), string);
    return KvValueRef(string);
}

// Paragraphs of 10 runs each, every other one bold, so no two runs merge.
KvParagraph *MakeParagraphs(KvField *field, int32_t paragraphs) {
    KvAutoArray top;
    KvArrayCreateMutable(top.OutRef());
    for (int32_t p = 1; p <= paragraphs; p++) {
        KvArrayRef runs = nullptr, paragraph = nullptr;
        KvArrayCreateMutable(runs);
        KvArrayCreateMutable(paragraph);
        // Containers are filled from the inside out, because Put gives up the reference to style
        // and to runs. Indexes start at 1, so runs 1, 3, 5 are plain and 2, 4, 6 bold.
        for (int32_t r = 1; r <= kRunsPerParagraph; r++) {
            KvArrayRef run = nullptr, style = nullptr;
            KvArrayCreateMutable(run);
            KvArrayCreateMutable(style);
            Put(style, "textStyle", Text(r % 2 == 0 ? "bold" : "plain"));
            Put(run, "style", KvValueRef(style));
            Put(run, "text", Text("run " + std::to_string(r) + " of " + std::to_string(p) + " "));
            KvArrayStoreValueAtIndex(runs, r, KvValueRef(run));
            // Storing by index does not use up the reference as Put does, so it is released here.
            KvValueRelease(KvValueRef(run));
        }
        Put(paragraph, "runs", KvValueRef(runs));
        KvArrayStoreValueAtIndex(top.Get(), p, KvValueRef(paragraph));
        KvValueRelease(KvValueRef(paragraph));
    }
    // The caller owns the list and frees it with KvParagraphListDelete.
    return KvField::importStyledText(field, KvValueRef(top.Get()));
}

void StyledTextRoundTrip(benchmark::State &state) {
    if (!Env().ok) {
        state.SkipWithError("no engine");
        return;
    }
    int32_t count = KvBenchSize<int32_t>(int32_t(state.range(0)));
    auto *field = new KvField();
    // The list is never set into the field; exportAsStyledText receives it as an argument.
    KvParagraph *paragraphs = MakeParagraphs(field, count);
    for (auto _ : state) {
        KvAutoArray array;
        field->exportAsStyledText(paragraphs, 0, 0x7FFFFFFF, false, false, array.OutRef());
        KvParagraph *back = KvField::importStyledText(field, KvValueRef(array.Get()));
        benchmark::DoNotOptimize(back);
        // Deleting inside the loop counts towards the time, but keeps memory from growing with the
        // passes.
        KvParagraphListDelete(back);
    }
    // The list was imported for this field, so it goes first.
    KvParagraphListDelete(paragraphs);
    delete field;
    double runs = double(count) * kRunsPerParagraph;
    // A rate divides the value by the seconds, and inverting gives seconds / (runs * 1e-9 *
    // passes), which is nanoseconds per run. With 100,000 runs, 10 passes in 1 second give 1 /
    // 0.001 = 1000.
    state.counters["ns_per_run"] =
        benchmark::Counter(runs * 1e-9 * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(FindInField)->Arg(100000);
BENCHMARK(FindInPlainText)->Arg(100000);
BENCHMARK(StyleFirstWord)->Arg(100)->Arg(100000);
BENCHMARK(StyledTextRoundTrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
