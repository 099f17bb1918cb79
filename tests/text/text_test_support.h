// The text suites' fixture: a field on a card of a stack, measured either
// by a double of the font platform (every character 7 pixels, a space 4,
// ascent 10, descent 3, leading 1) or by DejaVu Sans Mono 12 through the
// font cache. Expected positions are computed with the fixture's own
// measure, so one table holds for both.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/text/font_cache.h"
#include "engine/text/font_platform.h"
#include "engine/text/paragraph.h"
#include "engine/text/platform_font_list.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"

// Runs text layout tests under two kinds of measurement, chosen by this value as the test
// parameter. For the double, the fixture installs a table of functions with fixed widths before
// the font system starts; for the other, it keeps the default platform. It then builds a field
// with a mapped font, and tests create paragraphs through the fixture and read back their lines
// and runs. The font platform, the dispatcher and the cached double fonts are globals, so setup
// and teardown have to run in their given order.
enum class TextFont { kDouble, kDejaVuMono };

// Becomes the suffix of each test's name, where GoogleTest accepts letters, digits and
// underscores; the font's real name has spaces and would be refused.
inline std::string TextFontName(const ::testing::TestParamInfo<TextFont> &info) {
    return info.param == TextFont::kDouble ? "Double" : "DejaVuMono";
}

namespace text_double {

struct Face {
    float width;
    float space;
};

// Shared by all fonts of the double, whatever their name or size, so a change here affects them
// all at once.
inline Face g_face = {7, 4};
inline std::map<std::string, std::unique_ptr<KvPlatformFont>> g_fonts;

// Returns the same font for the same name, size and style. The pointers stay valid while other
// fonts are added, because the map owns each font through its own allocation.
inline KvPlatformFont *CreateFont(KvNameRef name, uint16_t &x_size, uint16_t style, bool printer) {
    std::string key = std::string(KvStringGetCString(KvNameGetString(name))) + "/" + std::to_string(x_size) + "/" +
                      std::to_string(style);
    auto &slot = g_fonts[key];
    if (!slot) {
        // Bigger sizes scale the metrics, so a size-only run differs.
        float scale = x_size == 0 ? 1.0f : float(x_size) / 12.0f;
        // Ascent and descent scale and leading does not: size 24 gives 20, 6 and 1, against 10, 3
        // and 1 at size 12. Character widths come from the shared face and stay 7 and 4 at each
        // size.
        slot.reset(new KvPlatformFont{&g_face, x_size, uint8_t(printer ? 1 : 0), 10 * scale, 3 * scale, 1, 6});
    }
    return slot.get();
}

// Frees the fonts, so pointers handed out earlier must not be used after it.
inline void FlushFonts() { g_fonts.clear(); }

// The length is in bytes, two to a UTF-16 unit. "ab c" is 7 + 7 + 4 + 7 = 25, times the horizontal
// scale. A character outside the 16-bit range counts as two units, so 14.
inline float Measure(KvGContextRef, const void *text, uint32_t length, const KvGFont &font,
                     const KvGAffineTransform &transform) {
    const Face *face = static_cast<const Face *>(font.fid);
    const char16_t *units = static_cast<const char16_t *>(text);
    float width = 0;
    for (uint32_t i = 0; i < length / 2; i++)
        width += units[i] == u' ' ? face->space : face->width;
    return width * transform.a;
}

// Reports success with an empty rectangle, so the double suits tests of advance widths and not of
// ink bounds.
inline bool Bounds(KvGContextRef, const void *, uint32_t, const KvGFont &, const KvGAffineTransform &,
                   KvGRectangle &r_bounds) {
    r_bounds = KvGRectangle{0, 0, 0, 0};
    return true;
}

// Accepts the call and paints nothing.
inline bool Draw(KvGContextRef, const void *, uint32_t, const KvGPoint &, const KvGFont &, bool) { return true; }

inline const KvFontPlatform kPlatform = {CreateFont, FlushFonts, Measure, Bounds, Draw};

} // namespace text_double

inline KvAutoString U16(const std::u16string &text) {
    KvAutoString string;
    EXPECT_TRUE(KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(text.data()), uint32_t(text.size()),
                                        string.OutRef()));
    return string;
}

// The string is sized first because the characters are copied straight into its storage.
inline std::u16string Units(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())},
                     reinterpret_cast<KvUnichar *>(units.data()));
    return units;
}

class TextFixture : public ControlEditFixture, public ::testing::WithParamInterface<TextFont> {
protected:
    // Graphics start once per suite rather than once per test.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }

    void SetUp() override {
        ControlEditFixture::SetUp();
        // Has to come before KvFontInitialize, so that the font system starts on the chosen
        // platform.
        if (GetParam() == TextFont::kDouble)
            g_fontPlatform = &text_double::kPlatform;
        KvFontInitialize();
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        field = new KvField();
        field->setId(stack->newObjectId());
        stack->appendControl(field);
        card->appendControl(field);
        field->applyRect({0, 0, 416, 200});
        // The temporary vector lives until the end of this statement, long enough for the call to
        // read its one margin.
        field->setMargins(std::vector<int16_t>{8}.data(), 1);
        const char *name = GetParam() == TextFont::kDouble ? "Double" : "DejaVu Sans Mono";
        KvAutoString fontName(TestString(name));
        field->setFontAttributes(fontName, 12, kKvTextStylePlain);
        // The font exists once it has been mapped, so this precedes getFont. All expected
        // positions are computed from the pointer taken next.
        ASSERT_TRUE(field->mapFont(false));
        font = field->getFont();
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        // Paragraphs were opened with the field's font, so they go before the font is released.
        // The field is then told to show none, since its head has been deleted.
        paragraphs.clear();
        field->setShownParagraphs(nullptr);
        field->releaseFont();
        KvStackListsDestroy();
        delete g_dispatcher;
        g_dispatcher = nullptr;
        // The next test may use the real font, so the default is put back before the double's
        // fonts are freed.
        g_fontPlatform = &kKvFontPlatformDefault;
        text_double::g_fonts.clear();
        ControlEditFixture::TearDown();
    }

    // The width of the text in the field's font.
    float M(const std::u16string &text) {
        KvAutoString string(U16(text));
        // Measures the whole string with no scaling, through the same font the layout uses. With
        // the double, "a b" gives 18.
        return KvFontMeasureTextSubstringFloat(font, string, KvIndexRange{0, uint32_t(text.size())},
                                               KvGAffineTransformMakeIdentity());
    }
    // Sizes the field so the layout wraps at the width.
    void setLayoutWidth(int32_t width) {
        KvRectangle rect = field->getRect();
        // Moves the rectangle by the difference between wanted and current layout width, so
        // margins and the like need not be known. If 416 lays out at 400, asking for 100 gives
        // 116. The result must fit 16 unsigned bits.
        rect.width = uint16_t(int32_t(rect.width) + width - field->getLayoutWidth());
        field->applyRect(rect);
        ASSERT_EQ(field->getLayoutWidth(), width);
    }
    // Laid out, forced.
    KvParagraph *laid(const std::u16string &text) {
        KvParagraph *paragraph = make(text);
        paragraph->layout(true, false);
        return paragraph;
    }
    // Counts from 0. The lines form a ring, so a number past the last line wraps to the first
    // instead of failing.
    static KvLine *lineAt(KvParagraph *paragraph, int32_t n) {
        KvLine *line = paragraph->getLines();
        while (n-- > 0)
            line = line->next();
        return line;
    }
    // Stops when the next line is the first again, as waiting for a null would never end. A
    // paragraph without lines gives 0.
    static int32_t lineCount(KvParagraph *paragraph) {
        int32_t count = 0;
        for (KvLine *line = paragraph->getLines(); line != nullptr;
             line = line->next() == paragraph->getLines() ? nullptr : line->next())
            count++;
        return count;
    }
    float ascent() { return KvFontGetAscent(font); }
    float descent() { return KvFontGetDescent(font); }
    float leading() { return KvFontGetLeading(font); }
    // Rounds up after adding: the double gives 10 + 3 + 1 = 14.
    int32_t lineHeight() { return int32_t(std::ceil(ascent() + descent() + leading())); }

    // A paragraph of the field's text, open, owned by the fixture; the
    // first one made heads the field's text.
    KvParagraph *make(const std::u16string &text) {
        auto *paragraph = new KvParagraph();
        paragraph->setParent(field);
        KvAutoString string(U16(text));
        EXPECT_TRUE(paragraph->setText(string));
        paragraph->open(font);
        // The paragraph list is a ring too, so inserting before its head puts the new paragraph at
        // the end. The vector therefore keeps the same order as the field's text.
        if (!paragraphs.empty())
            KvDLListInsertBefore(paragraph, paragraphs.front().get());
        else
            field->setShownParagraphs(paragraph);
        paragraphs.emplace_back(paragraph);
        return paragraph;
    }
    // Lines as their texts.
    std::vector<std::u16string> lines(KvParagraph *paragraph) {
        std::vector<std::u16string> texts;
        std::u16string all = Units(paragraph->peekText());
        for (KvLine *line = paragraph->getLines(); line != nullptr;
             line = line->next() == paragraph->getLines() ? nullptr : line->next())
            texts.push_back(all.substr(size_t(line->getStart()), size_t(line->getEnd() - line->getStart())));
        return texts;
    }
    // Runs as (start, length).
    static std::vector<std::pair<int32_t, int32_t>> runs(KvParagraph *paragraph) {
        std::vector<std::pair<int32_t, int32_t>> ranges;
        // The loop tests at its end because the blocks form a ring; the paragraph must have at
        // least one block.
        KvBlock *first = paragraph->getBlocks();
        KvBlock *block = first;
        do {
            ranges.emplace_back(block->getIndex(), block->getLength());
            block = block->next();
        } while (block != first);
        return ranges;
    }
    // Paragraphs are deleted last to first, so the head goes last.
    struct Deleter {
        void operator()(KvParagraph *paragraph) const { delete paragraph; }
    };
    std::vector<std::unique_ptr<KvParagraph, Deleter>> paragraphs;
    KvField *field = nullptr;
    KvFont *font = nullptr;
};

// Each suite derived from the fixture needs this once, so that its TEST_P cases run with both
// fonts.
#define TEXT_SUITE(fixture)                                                                                         \
    INSTANTIATE_TEST_SUITE_P(Fonts, fixture, ::testing::Values(TextFont::kDouble, TextFont::kDejaVuMono),         \
                             TextFontName)
