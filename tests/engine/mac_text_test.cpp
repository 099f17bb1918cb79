// halvex-mac's text: the graphics library's platform hooks measure, bound
// and draw lines laid out by the stand-in, compared with FreeType's own
// readings of the font files; and the glyph runs printed text is laid out
// in, with their cluster maps and the fonts they met.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_png.h"
#include "graphics/kv_g_text.h"
#include "platform/macos/engine/mac_text_layout.h"
#include "tests/support/mac_font_test_support.h"

#include FT_BITMAP_H

namespace {

// Each test's fonts, released at its end.
class MacTextTest : public ::testing::Test {
protected:
    // Releases each font once, then the fonts that printing layouts kept, so that no test starts
    // with another's cache.
    void TearDown() override {
        for (CTFontRef font : m_fonts)
            CTFontRelease(font);
        KvMacPrintFontCacheRelease();
    }
    // The fixture owns the returned font until TearDown; a test must not release it.
    CTFontRef Font(const char *name, double size) {
        m_fonts.push_back(KvMacFontCreateWithName(name, size));
        return m_fonts.back();
    }
    // The size is cut to a whole number here, so tests that compare with FreeType must use whole
    // sizes: 12.5 would be measured as 12.
    static KvGFont GFont(CTFontRef font) { return KvGFont{font, uint16_t(CTFontGetSize(font)), 0, 0}; }
    // The platform call takes its length in bytes, two for each UTF-16 unit, so "AV" is passed as
    // 4.
    static float Measure(CTFontRef font, const std::u16string &text,
                         const KvGAffineTransform &transform = {1, 0, 0, 1, 0, 0}) {
        return KvGPlatformMeasureText(nullptr, text.data(), uint32_t(text.size() * 2), GFont(font), transform);
    }

private:
    std::vector<CTFontRef> m_fonts;
};

TEST_F(MacTextTest, WidthsAreTheAdvancesScaledWhateverTheTransform) {
    // The identity, a doubling with an offset, and a turn by 45 degrees (0.7071 is its sine and
    // cosine). All three must give the same width, as the width is in the text's own space.
    const KvGAffineTransform transforms[] = {
        {1, 0, 0, 1, 0, 0}, {2, 0, 0, 2, 5, 7}, {0.70710678f, 0.70710678f, -0.70710678f, 0.70710678f, 0, 0}};
    struct Case {
        const char *font;
        double size;
        std::u16string text;
    };
    // The expected width is a plain sum of advances, so these texts must be ones that the layout
    // neither kerns nor joins.
    const Case cases[] = {
        {"DejaVu Sans", 24, u"W"},
        {"Liberation Mono", 13, u"iiiiiMMMMM"},
        {"DejaVu Sans Mono", 17, u"a b c"},
    };
    for (const Case &c : cases) {
        CTFontRef font = Font(c.font, c.size);
        FreeTypeFile file(font);
        // Summed in font units and scaled once at the end, since the comparison below is for exact
        // equality. With 2048 units to the em, a sum of 1024 at size 24 would be a width of 12.
        double units = 0;
        for (char16_t ch : c.text)
            units += file.advance(ch);
        for (const KvGAffineTransform &transform : transforms)
            EXPECT_EQ(Measure(font, c.text, transform), float(units * c.size / file.unitsPerEm())) << c.font;
    }
}

TEST_F(MacTextTest, FontFileFactsShowInTheLayout) {
    // "AV" is kerned in DejaVu Sans.
    CTFontRef sans = Font("DejaVu Sans", 40);
    FreeTypeFile file(sans);
    EXPECT_LT(Measure(sans, u"AV"), float((file.advance('A') + file.advance('V')) * 40 / file.unitsPerEm()));
    // An odd byte length leaves the last byte out.
    std::u16string av = u"AV";
    // Three bytes hold one whole UTF-16 unit, so only the "A" is measured.
    EXPECT_EQ(KvGPlatformMeasureText(nullptr, av.data(), 3, GFont(sans), {1, 0, 0, 1, 0, 0}), Measure(sans, u"A"));
    EXPECT_EQ(Measure(sans, u""), 0);
    // Without a platform font the width is 0, while the bounds call reports failure by its result.
    KvGFont none = {nullptr, 12, 0, 0};
    EXPECT_EQ(KvGPlatformMeasureText(nullptr, av.data(), 4, none, {1, 0, 0, 1, 0, 0}), 0);
    KvGRectangle bounds;
    EXPECT_FALSE(KvGContextMeasurePlatformTextImageBounds(nullptr, av.data(), 4, none, {1, 0, 0, 1, 0, 0}, bounds));
}

TEST_F(MacTextTest, InkBoundsAreTheOutlineBoxWithYDown) {
    struct Case {
        const char *font;
        double size;
        char16_t ch;
    };
    const Case cases[] = {{"DejaVu Sans", 40, u'g'}, {"Liberation Serif", 31, u'A'}, {"DejaVu Serif", 12, u'j'}};
    for (const Case &c : cases) {
        CTFontRef font = Font(c.font, c.size);
        FreeTypeFile file(font);
        // The box is in font units with y growing upwards, so it needs both scaling and a flip of
        // y before it can be compared.
        FT_BBox box = file.outlineBox(c.ch);
        double scale = c.size / file.unitsPerEm();
        KvGRectangle bounds;
        std::u16string text(1, c.ch);
        ASSERT_TRUE(KvGContextMeasurePlatformTextImageBounds(nullptr, text.data(), 2, GFont(font),
                                                             {1, 0, 0, 1, 0, 0}, bounds));
        EXPECT_FLOAT_EQ(bounds.x, float(box.xMin * scale)) << c.font;
        // The top edge is the highest outline point negated. At a scale of 0.02, a box from -400
        // to 1100 has its top at -22 and a height of 30, reaching 8 below the baseline.
        EXPECT_FLOAT_EQ(bounds.y, float(-box.yMax * scale)) << c.font;
        EXPECT_FLOAT_EQ(bounds.width, float((box.xMax - box.xMin) * scale)) << c.font;
        EXPECT_FLOAT_EQ(bounds.height, float((box.yMax - box.yMin) * scale)) << c.font;
    }
    // A space has no ink.
    CTFontRef font = Font("DejaVu Sans", 20);
    std::u16string space = u" ";
    KvGRectangle bounds;
    // Text without ink still succeeds, unlike text without a font; only the width is 0.
    ASSERT_TRUE(KvGContextMeasurePlatformTextImageBounds(nullptr, space.data(), 2, GFont(font), {1, 0, 0, 1, 0, 0},
                                                         bounds));
    EXPECT_EQ(bounds.width, 0);
}

// Saves the drawing for a person to look at, and only when HALVEX_TEST_PNG_DIR names a folder. The
// result of the write is not checked, so it cannot fail a test.
void MaybeWritePNG(KvGContextRef context, const char *name) {
    const char *folder = getenv("HALVEX_TEST_PNG_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    KvGRaster raster = {kKvGRasterFormatPremultipliedARGB, KvGContextGetWidth(context), KvGContextGetHeight(context),
                        KvGContextGetWidth(context) * 4, KvGContextGetPixelPointer(context)};
    KvGRasterWritePNG(raster, (std::string(folder) + "/" + name + ".png").c_str());
}

TEST_F(MacTextTest, AGlyphDrawsAsFreeTypeRendersIt) {
    const double size = 37;
    CTFontRef font = Font("DejaVu Serif", size);
    FreeTypeFile file(font);
    // Hinting is turned off below because it would move the outline to the pixel grid and change
    // the coverage that the drawing is compared with.
    FT_Set_Pixel_Sizes(file.face(), 0, FT_UInt(size));
    ASSERT_EQ(FT_Load_Glyph(file.face(), file.glyph('R'), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    // Refers to the face's glyph slot, so it holds only until this face loads another glyph.
    const FT_Bitmap &bitmap = file.face()->glyph->bitmap;
    int left = file.face()->glyph->bitmap_left, top = file.face()->glyph->bitmap_top;

    KvGContextRef context;
    ASSERT_TRUE(KvGContextCreate(64, 64, true, &context));
    KvGContextSetFillRGBAColor(context, 1, 0, 0, 1);
    std::u16string text = u"R";
    const int x = 10, y = 48;
    ASSERT_TRUE(KvGContextDrawPlatformText(context, text.data(), 2, {float(x), float(y)}, GFont(font), false));
    MaybeWritePNG(context, "mac_text_glyph");
    const uint32_t *pixels = static_cast<const uint32_t *>(KvGContextGetPixelPointer(context));
    int worst = 0;
    for (int py = 0; py < 64; py++)
        for (int px = 0; px < 64; px++) {
            // Turns a context pixel into a place in FreeType's bitmap, which starts left pixels
            // right of the origin and top rows above the baseline. With left 1 and top 27, the
            // bitmap's first pixel is at 11, 21. Pixels outside the bitmap must have no coverage.
            int bx = px - (x + left), by = py - (y - top);
            int expected = bx >= 0 && by >= 0 && bx < int(bitmap.width) && by < int(bitmap.rows)
                               ? bitmap.buffer[by * bitmap.pitch + bx]
                               : 0;
            // Pixels are premultiplied, so opaque red at half coverage reads 0x80800000: alpha and
            // red are equal.
            uint32_t pixel = pixels[py * 64 + px];
            // In the fill colour: red as strong as the coverage, no green or blue.
            EXPECT_EQ(pixel >> 16 & 0xFF, pixel >> 24);
            EXPECT_EQ(pixel & 0xFFFF, 0u);
            worst = std::max(worst, std::abs(int(pixel >> 24) - expected));
        }
    // Two steps of 255 are allowed for differences in rounding between the two renderers.
    EXPECT_LE(worst, 2);
    KvGContextRelease(context);
}

TEST_F(MacTextTest, OpaqueLayersGetColourFringesAtStemEdges) {
    CTFontRef font = Font("DejaVu Sans", 30);
    KvGContextRef context;
    ASSERT_TRUE(KvGContextCreate(320, 40, false, &context));
    // The white ground comes first, so that the black text has something to blend with at its
    // edges.
    KvGContextSetFillRGBAColor(context, 1, 1, 1, 1);
    KvGContextAddRectangle(context, {0, 0, 320, 40});
    KvGContextFill(context);
    KvGContextSetFillRGBAColor(context, 0, 0, 0, 1);
    std::u16string text = u"lIlIl Hamburgefonts";
    // The start at 4.3 puts the stems off the pixel grid, which gives them partly covered edges.
    ASSERT_TRUE(KvGContextDrawPlatformText(context, text.data(), uint32_t(text.size() * 2), {4.3f, 30},
                                           GFont(font), false));
    MaybeWritePNG(context, "mac_text_line_opaque");
    const uint32_t *pixels = static_cast<const uint32_t *>(KvGContextGetPixelPointer(context));
    // Black on white with plain grey smoothing has equal red and blue in every pixel, so a pixel
    // where they differ was smoothed by colour component.
    int differing = 0;
    for (int k = 0; k < 320 * 40; k++)
        differing += (pixels[k] >> 16 & 0xFF) != (pixels[k] & 0xFF);
    EXPECT_GT(differing, 10);
    KvGContextRelease(context);
}

struct Runs {
    struct Run {
        std::vector<uint32_t> glyphs;
        std::vector<uint16_t> clusters;
        CTFontRef font;
    };
    std::vector<Run> runs;
    // Called by the layout for each run, with the Runs given as its context. Glyphs and clusters
    // are copied so that the checks do not rely on the run's arrays after the call; the font is
    // kept as a bare pointer without a reference.
    static void Collect(void *context, const KvMacGlyphRun &run) {
        Run copy;
        for (uint32_t k = 0; k < run.glyph_count; k++)
            copy.glyphs.push_back(run.glyphs[k].id);
        copy.clusters.assign(run.cluster_map, run.cluster_map + run.character_count);
        copy.font = run.font;
        static_cast<Runs *>(context)->runs.push_back(copy);
    }
};

// Laid out in an engine font over the CoreText font, as printing does.
Runs Layout(CTFontRef font, const std::u16string &text) {
    // The engine font is made from this local record, and is released below before the record goes
    // out of scope.
    KvPlatformFont record{font, uint16_t(CTFontGetSize(font)), 0, 0, 0, 0, 0};
    KvAutoString name;
    EXPECT_TRUE(KvStringCreateWithCString("Printed", name.OutRef()));
    KvAutoName fontName;
    EXPECT_TRUE(KvNameCreate(name, fontName.OutRef()));
    KvFont *engineFont = nullptr;
    EXPECT_TRUE(KvFontCreateWithHandle(fontName, 0, record.size, &record, engineFont));
    Runs runs;
    // The length here is in UTF-16 units, not in bytes as for measuring.
    EXPECT_TRUE(KvMacLayoutTextRuns(reinterpret_cast<const uint16_t *>(text.data()), uint32_t(text.size()),
                                    engineFont, Runs::Collect, &runs));
    KvFontRelease(engineFont);
    return runs;
}

TEST_F(MacTextTest, PrintedRunsMapTheirCodeUnitsToGlyphs) {
    CTFontRef sans = Font("DejaVu Sans", 20);
    FreeTypeFile file(sans);
    // "ffi" is one ligature in DejaVu Sans, three glyphs in its mono face.
    Runs ligature = Layout(sans, u"ffi");
    ASSERT_EQ(ligature.runs.size(), 1u);
    // U+FB03 is the ffi ligature as a character of its own, which gives the glyph to expect.
    EXPECT_EQ(ligature.runs[0].glyphs, std::vector<uint32_t>{file.glyph(0xFB03)});
    // The map has an entry for each code unit, holding the index of its glyph in the run; all
    // three letters share glyph 0.
    EXPECT_EQ(ligature.runs[0].clusters, (std::vector<uint16_t>{0, 0, 0}));
    Runs mono = Layout(Font("DejaVu Sans Mono", 20), u"ffi");
    ASSERT_EQ(mono.runs.size(), 1u);
    EXPECT_EQ(mono.runs[0].clusters, (std::vector<uint16_t>{0, 1, 2}));
    // Right to left: the glyphs are in visual order.
    Runs hebrew = Layout(sans, u"\u05D0\u05D1");
    ASSERT_EQ(hebrew.runs.size(), 1u);
    // The first letter in reading order, U+05D0, is drawn rightmost, so it maps to glyph 1.
    EXPECT_EQ(hebrew.runs[0].clusters, (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(hebrew.runs[0].glyphs, (std::vector<uint32_t>{file.glyph(0x05D1), file.glyph(0x05D0)}));
    EXPECT_TRUE(KvMacTextLayoutAvailable());
    // An engine font without a platform font lays out no runs.
    Runs runs;
    EXPECT_TRUE(KvMacLayoutTextRuns(reinterpret_cast<const uint16_t *>(u"ffi"), 3, nullptr, Runs::Collect, &runs));
    EXPECT_TRUE(runs.runs.empty());
}

TEST_F(MacTextTest, MissingCharactersComeFromAFallbackRunWhoseFontIsKept) {
    CTFontRef serif = Font("DejaVu Serif", 16);
    // U+2603 is a snowman, which the serif font lacks; the text is therefore split into two runs.
    const std::u16string text = u"A\u2603";
    Runs first = Layout(serif, text);
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_EQ(CTFontCopyDisplayName(first.runs[0].font), "DejaVu Serif");
    EXPECT_EQ(CTFontCopyDisplayName(first.runs[1].font), "DejaVu Sans");
    EXPECT_EQ(CTFontGetSize(first.runs[1].font), 16);
    EXPECT_NE(first.runs[0].font, first.runs[1].font);
    // The second layout meets the same two fonts.
    Runs second = Layout(serif, text);
    ASSERT_EQ(second.runs.size(), 2u);
    // Fonts are compared by pointer, so equal names would not be enough: the fallback font must be
    // the very one kept from the first layout.
    EXPECT_EQ(second.runs[0].font, first.runs[0].font);
    EXPECT_EQ(second.runs[1].font, first.runs[1].font);
    // The measured width is the two runs'.
    EXPECT_GT(Measure(serif, text), Measure(serif, u"A"));
}

} // namespace
