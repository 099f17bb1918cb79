// Field text by chunks: a styledText array out of paragraphs of 10 runs and
// read back into paragraphs, at 1,000 and at 10,000 paragraphs. The time per
// run (the "ns_per_run" counter) of the larger text should stay within 1.5x
// of the smaller one's.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/bench_size.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/field.h"
#include "engine/objects/stack_list.h"
#include "engine/script/predefined_names.h"
#include "engine/script/script_state.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "engine/text/rich_text.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"

namespace {

constexpr int32_t kRunsPerParagraph = 10;

double Clock() { return 0; }

bool Initialized() {
    static bool ok = [] {
        if (!KvScriptStateInitialize() || !KvPredefinedNamesInitialize() || !KvDeletionPoolInitialize() ||
            !KvGInitialize())
            return false;
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        g_screen = new KvScreen(Clock);
        return true;
    }();
    return ok;
}

KvNameRef Name(const char *key) {
    KvNameRef name = nullptr;
    KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(key), uint32_t(std::char_traits<char>::length(key)),
                                name);
    return name;
}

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
        for (int32_t r = 1; r <= kRunsPerParagraph; r++) {
            KvArrayRef run = nullptr, style = nullptr;
            KvArrayCreateMutable(run);
            KvArrayCreateMutable(style);
            Put(style, "textStyle", Text(r % 2 == 0 ? "bold" : "plain"));
            Put(run, "style", KvValueRef(style));
            Put(run, "text", Text("run " + std::to_string(r) + " of " + std::to_string(p) + " "));
            KvArrayStoreValueAtIndex(runs, r, KvValueRef(run));
            KvValueRelease(KvValueRef(run));
        }
        Put(paragraph, "runs", KvValueRef(runs));
        KvArrayStoreValueAtIndex(top.Get(), p, KvValueRef(paragraph));
        KvValueRelease(KvValueRef(paragraph));
    }
    return KvField::importStyledText(field, KvValueRef(top.Get()));
}

void StyledTextRoundTrip(benchmark::State &state) {
    if (!Initialized()) {
        state.SkipWithError("no engine");
        return;
    }
    int32_t count = KvBenchSize<int32_t>(int32_t(state.range(0)));
    auto *field = new KvField();
    KvParagraph *paragraphs = MakeParagraphs(field, count);
    for (auto _ : state) {
        KvAutoArray array;
        field->exportAsStyledText(paragraphs, 0, 0x7FFFFFFF, false, false, array.OutRef());
        KvParagraph *back = KvField::importStyledText(field, KvValueRef(array.Get()));
        benchmark::DoNotOptimize(back);
        KvParagraphListDelete(back);
    }
    KvParagraphListDelete(paragraphs);
    delete field;
    double runs = double(count) * kRunsPerParagraph;
    state.counters["ns_per_run"] =
        benchmark::Counter(runs * 1e-9 * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(StyledTextRoundTrip)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
