// Styled text as RTF and HTML: 20,000 paragraphs of 100 characters (about
// 2 MB), a style change every 8 characters over 500 colours and 100 fonts,
// every tenth paragraph in a list; each form written and read back, and
// the same list as a styledText array, against which each form should
// cost at most 3 times as much. Ten times the list should cost at most 12
// times as much.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/bench_field_card.h"
#include "bench/support/bench_size.h"
#include "engine/core/system_wrappers.h"
#include "engine/text/rich_text.h"
#include "foundation/kv_array.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Builds a styled paragraph list, keeps its RTF and HTML forms beside it, and times writing and
// reading each form, with the styledText array as the yardstick. TextOf makes a list when its size
// is first asked for and keeps it, so the benchmarks of one size share the same paragraphs.
// Writers start from that list; readers start from the stored bytes, or from an array exported
// before their loop. Each iteration frees the string, array or paragraphs it made inside the timed
// loop, so freeing is part of the cost.
struct Text {
    explicit Text(uint32_t count) {
        std::vector<KvNameRef> fonts;
        for (int i = 0; i < 100; i++) {
            std::string name = "Font " + std::to_string(i);
            KvNameRef font = nullptr;
            KvNameCreateWithNativeChars(name.data(), uint32_t(name.size()), font);
            fonts.push_back(font);
        }
        KvStringRef piece = nullptr;
        KvStringCreateWithCString("abcdefgh", piece);
        // Runs on across paragraphs instead of starting over: the second paragraph begins at
        // change 12, so paragraphs don't all repeat the same fonts and colours.
        uint32_t change = 0;
        for (uint32_t i = 0; i < count; i++) {
            KvParagraph *paragraph = new KvParagraph();
            paragraph->resetBlocks();
            // 12 pieces of 8 letters, each its own block with its own style.
            for (int k = 0; k < 12; k++, change++) {
                KvBlock *block = paragraph->appendTextAsBlock(piece);
                // Red peaks at 499 * 131 = 65369 and green at 6 * 9000 = 54000, so both fit 16
                // bits. Change 507 gives red 7 * 131 = 917 and green 3 * 9000 = 27000.
                KvColor color = {uint16_t((change % 500) * 131), uint16_t((change % 7) * 9000), 0};
                block->setForeColor(&color);
                block->setTextFont(fonts[change % 100]);
                // Two alternating values, so neighbouring blocks always differ in style.
                block->setTextStyle(change % 2 ? 0x57 : 0x55);
            }
            if (i % 10 == 0) {
                // Paragraphs 0, 10, 20 and 30 get styles 1, 3, 5 and 7, then 1 again; as i is
                // always even here, the even styles don't occur. The depths go 1, 2, 3 and repeat.
                paragraph->setListStyle(1 + i % 8);
                paragraph->setListDepth(1 + i % 3);
            }
            KvDLListAppend(paragraph, paragraphs);
        }
        // The references made above are dropped only after the last block has been given its text
        // and font.
        KvValueRelease(KvValueRef(piece));
        for (KvNameRef font : fonts)
            KvValueRelease(KvValueRef(font));
        KvStringRef text = nullptr;
        // Written once here to give the readers their input and all four RTF and HTML benchmarks
        // their byte counts.
        KvRtfWrite(paragraphs, 0, kKvRichTextEnd, defaults, text);
        uint32_t length = 0;
        const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(text, length);
        // Copied into the std::string before the release below, since chars points to the
        // characters of text.
        rtf.assign(chars, length);
        KvValueRelease(KvValueRef(text));
        KvHtmlWrite(paragraphs, 0, kKvRichTextEnd, false, defaults, text);
        chars = KvStringGetNativeCharPtrAndLength(text, length);
        html.assign(chars, length);
        KvValueRelease(KvValueRef(text));
    }
    KvParagraph *paragraphs = nullptr;
    KvRichTextDefaults defaults;
    std::string rtf;
    std::string html;
};

// Two slots, one for counts up to 20000 and one for anything larger. The first count to reach a
// slot decides its list: after 200000, a call with 50000 would get the same big list. Keeping the
// lists also spares a rebuild when the library calls a benchmark again to settle its iteration
// count.
Text &TextOf(int64_t count) {
    static Text *small = nullptr;
    static Text *large = nullptr;
    // The comma expression makes the system interface once, on the first call, before a Text is
    // built.
    static bool system = (KvSysCreateSystemInterface(), true);
    (void)system;
    Text *&slot = count <= 20000 ? small : large;
    if (slot == nullptr)
        slot = new Text(KvBenchSize<uint32_t>(uint32_t(count)));
    return *slot;
}

void WriteRtf(benchmark::State &state) {
    Text &text = TextOf(state.range(0));
    for (auto _ : state) {
        KvStringRef rtf = nullptr;
        KvRtfWrite(text.paragraphs, 0, kKvRichTextEnd, text.defaults, rtf);
        KvValueRelease(KvValueRef(rtf));
    }
    // Counts the stored form's size for each pass, as the list and defaults are the ones it was
    // written from.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.rtf.size()));
}

void ReadRtf(benchmark::State &state) {
    Text &text = TextOf(state.range(0));
    for (auto _ : state) {
        KvParagraph *list = KvRtfToParagraphs(nullptr, reinterpret_cast<const uint8_t *>(text.rtf.data()),
                                              uint32_t(text.rtf.size()));
        KvParagraphListDelete(list);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.rtf.size()));
}

void WriteHtml(benchmark::State &state) {
    Text &text = TextOf(state.range(0));
    for (auto _ : state) {
        KvStringRef html = nullptr;
        KvHtmlWrite(text.paragraphs, 0, kKvRichTextEnd, false, text.defaults, html);
        KvValueRelease(KvValueRef(html));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.html.size()));
}

void ReadHtml(benchmark::State &state) {
    Text &text = TextOf(state.range(0));
    for (auto _ : state) {
        KvStringRef html = nullptr;
        // Made anew in each pass, because the HTML reader takes a string value where the RTF
        // reader takes raw bytes; the conversion is thus part of the HTML time.
        KvStringCreateWithNativeChars(text.html.data(), uint32_t(text.html.size()), html);
        KvParagraph *list = KvHtmlToParagraphs(nullptr, KvValueRef(html));
        KvParagraphListDelete(list);
        KvValueRelease(KvValueRef(html));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.html.size()));
}

// The styledText array forms go through a field, which needs the engine.
KvField *ArrayField() {
    // Tried once and remembered: if the engine didn't start, this stays null, and the callers have
    // to check for that before using the field.
    static KvField *field = KvBenchFieldCardGet().ok ? new KvField() : nullptr;
    return field;
}

void WriteStyledText(benchmark::State &state) {
    Text &text = TextOf(state.range(0));
    if (ArrayField() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    for (auto _ : state) {
        KvArrayRef array = nullptr;
        ArrayField()->exportAsStyledText(text.paragraphs, 0, kKvRichTextEnd, false, false, array);
        KvValueRelease(KvValueRef(array));
    }
}

void ReadStyledText(benchmark::State &state) {
    Text &text = TextOf(state.range(0));
    if (ArrayField() == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    KvArrayRef array = nullptr;
    // Exported once outside the loop, so only the import and the deletion of its paragraphs are
    // timed.
    ArrayField()->exportAsStyledText(text.paragraphs, 0, kKvRichTextEnd, false, false, array);
    for (auto _ : state) {
        KvParagraph *list = KvField::importStyledText(ArrayField(), KvValueRef(array));
        KvParagraphListDelete(list);
    }
    KvValueRelease(KvValueRef(array));
}

} // namespace

// The second argument is ten times the first, so the growth in cost can be read from each pair of
// results.
BENCHMARK(WriteStyledText)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadStyledText)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRtf)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRtf)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteHtml)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadHtml)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
