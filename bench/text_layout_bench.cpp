// Paragraph layout and hit testing in DejaVu Sans 12 through the font
// cache. Wrapping 2,000 paragraphs of 500 characters at width 400 should
// take at most 4x measuring the same text once, cut at its break
// opportunities; the index at the end of an unwrapped 20,000-character line
// at most 15x that of a 2,000-character line (linear would be 10x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/objects/model/object_handle.h"
#include "engine/text/font_cache.h"
#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"

namespace {

// The engine pieces the layout reads: fonts and a field giving the width.
struct Environment {
    // The start-up calls are chained with &&, so the first failure skips the rest and leaves font
    // and field null. Benchmarks must check ok before they use either.
    Environment() {
        ok = KvScriptStateInitialize() && KvPredefinedNamesInitialize() && KvDeletionPoolInitialize() &&
             KvGInitialize();
        if (!ok)
            return;
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStringRef name = nullptr;
        KvNameRef fontName = nullptr;
        ok = KvStringCreateWithCString("DejaVu Sans", name) && KvNameCreate(name, fontName) &&
             KvFontCreate(fontName, 0, 12, font);
        KvValueRelease(KvValueRef(name));
        KvValueRelease(KvValueRef(fontName));
        field = new KvField();
        // The layout width is narrower or wider than the rectangle by an amount only the field
        // knows, so a trial rectangle is applied and then corrected by the difference. If 416 gave
        // a layout width of 408, the new width would be 416 + 400 - 408 = 408, which lays out at
        // 400 as long as the difference stays the same.
        KvRectangle rect = {0, 0, 416, 100};
        field->applyRect(rect);
        rect.width = uint16_t(rect.width + 400 - field->getLayoutWidth());
        field->applyRect(rect);
    }
    bool ok = false;
    KvFont *font = nullptr;
    KvField *field = nullptr;
};

// Created on first use and kept until the process ends, so all benchmarks here share one font and
// one field. A change to the field's flags or rectangle reaches the benchmarks that run later.
Environment &Env() {
    static Environment *environment = new Environment();
    return *environment;
}

// Returns exactly length characters of words joined by single spaces. The seed shifts the starting
// word by 7 places: seed 1 starts at index 7, "dog", then 7 + 3 = 10, "running". The w / 5 term
// shifts the sequence by one more place every five words. Since indexes wrap at 16, seeds that
// differ by 16 give the same text.
std::u16string Words(size_t length, int seed) {
    const char *words[] = {"quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog", "and", "keeps",
                           "running", "through", "fields", "of", "tall", "grass"};
    std::u16string text;
    for (int w = 0; text.size() < length; w++) {
        if (!text.empty())
            text += u' ';
        const char *word = words[(seed * 7 + w * 3 + w / 5) % 16];
        text.append(word, word + std::char_traits<char>::length(word));
    }
    // The last word usually overshoots the length and is cut here.
    text.resize(length);
    return text;
}

// The caller owns the returned string and releases it, as Paragraphs does once the text is set.
KvStringRef MakeString(const std::u16string &text) {
    KvStringRef string = nullptr;
    KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()), string);
    return string;
}

struct ParagraphDeleter {
    void operator()(KvParagraph *paragraph) const { delete paragraph; }
};
using ParagraphPtr = std::unique_ptr<KvParagraph, ParagraphDeleter>;

// Each paragraph gets its parent and its text before it is opened with the font. The paragraphs
// point at the shared field, which outlives them, and are deleted with the returned vector.
std::vector<ParagraphPtr> Paragraphs(int count, size_t length) {
    Environment &env = Env();
    std::vector<ParagraphPtr> made;
    for (int i = 0; i < count; i++) {
        auto *paragraph = new KvParagraph();
        paragraph->setParent(env.field);
        KvStringRef text = MakeString(Words(length, i));
        paragraph->setText(text);
        KvValueRelease(KvValueRef(text));
        paragraph->open(env.font);
        made.emplace_back(paragraph);
    }
    return made;
}

// The reference: the same text measured once, piece by piece between its
// break opportunities.
void BM_MeasureAtBreaks(benchmark::State &state) {
    Environment &env = Env();
    if (!env.ok) {
        state.SkipWithError("no engine fonts");
        return;
    }
    int count = KvBenchSize(2000);
    std::vector<ParagraphPtr> paragraphs = Paragraphs(count, 500);
    KvGAffineTransform identity = KvGAffineTransformMakeIdentity();
    for (auto _ : state) {
        float total = 0;
        for (const ParagraphPtr &paragraph : paragraphs) {
            KvStringRef text = paragraph->peekText();
            uint32_t length = KvStringGetLength(text);
            uint32_t start = 0;
            for (uint32_t i = 1; i <= length; i++) {
                // A piece ends where a break is allowed, or at the end of the text, where the i <
                // length test both forces the last piece out and keeps the read at index i in
                // range. For "ab cd" with a break allowed after the space, the pieces are {0, 3}
                // and {3, 2}, so each character is measured once.
                if (i < length &&
                    !KvTextCanBreakBetween(KvStringGetCharAtIndex(text, i - 1), KvStringGetCharAtIndex(text, i)))
                    continue;
                total += KvFontMeasureTextSubstringFloat(env.font, text, KvIndexRange{start, i - start}, identity);
                start = i;
            }
        }
        // Using the sum keeps the compiler from dropping the measuring.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_MeasureAtBreaks)->Unit(benchmark::kMillisecond);

void BM_WrapParagraphs(benchmark::State &state) {
    Environment &env = Env();
    if (!env.ok) {
        state.SkipWithError("no engine fonts");
        return;
    }
    int count = KvBenchSize(2000);
    std::vector<ParagraphPtr> paragraphs = Paragraphs(count, 500);
    // One pass outside the timing, so that the timed passes all repeat the layout of paragraphs
    // that have been laid out before.
    for (const ParagraphPtr &paragraph : paragraphs)
        paragraph->layout(true, false);
    int64_t lines = 0;
    for (auto _ : state) {
        for (const ParagraphPtr &paragraph : paragraphs)
            paragraph->layout(true, false);
        // Starting again from zero in each iteration makes the counter the number of lines in one
        // pass, not a sum that grows with the iterations.
        lines = 0;
        for (const ParagraphPtr &paragraph : paragraphs) {
            KvLine *first = paragraph->getLines();
            // The lines form a ring, so the walk ends when next() comes back to the first one.
            // With lines A, B and C, the step after C would be A and becomes null, giving 3; a
            // single line counts once, and an empty list not at all.
            for (KvLine *line = first; line != nullptr; line = line->next() == first ? nullptr : line->next())
                lines++;
        }
    }
    state.counters["lines"] = double(lines);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_WrapParagraphs)->Unit(benchmark::kMillisecond);

// The index at the end of one unwrapped line of the given length.
void BM_IndexAtLineEnd(benchmark::State &state) {
    Environment &env = Env();
    if (!env.ok) {
        state.SkipWithError("no engine fonts");
        return;
    }
    // The field is shared, so the flag has to be taken off again after the loop; otherwise
    // paragraphs wrapped by a later benchmark would come out as single lines.
    env.field->changeFlags(kKvFieldFlagDontWrap, kKvFieldFlagDontWrap);
    // For an argument of 2000 this gives 2,000,000 / 1000 = 2000 characters in a full run, and
    // 2000 / 1000 = 2 in a smoke run.
    std::vector<ParagraphPtr> paragraphs = Paragraphs(1, size_t(KvBenchSize(state.range(0) * 1000) / 1000));
    KvParagraph *paragraph = paragraphs.front().get();
    paragraph->layout(true, false);
    KvLine *line = paragraph->getLines();
    // One pixel short of the width, so the position still falls inside the line, close to its end.
    float x = line->width - 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(line->getIndexAtX(x, false, false));
    env.field->changeFlags(0, kKvFieldFlagDontWrap);
}
BENCHMARK(BM_IndexAtLineEnd)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace
