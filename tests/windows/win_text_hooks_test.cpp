// halvex-win's text hooks over the stand-in's DirectWrite: private font
// files added and removed, the collection a format comes from, the style a
// LOGFONTW maps to, widths with and bounds without trailing spaces, right-
// to-left text ending at the origin plus its width, and family names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"
#include "platform/windows/engine/win_text.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// The graphics library is started once for the whole suite. Fonts and the font path are made by
// the tests on demand and kept in the fixture until TearDown, because a KvGFont carries just the
// HFONT.
class WinTextHooksTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void TearDown() override {
        for (HFONT font : m_fonts)
            KvStandinFontDelete(font);
        // Tests that never ask for vellum() reach this line with the reference still null.
        KvValueRelease(m_vellum);
    }
    // A graphics font over a new HFONT.
    KvGFont font(const std::u16string &face, uint16_t size, LONG weight = 400, bool italic = false,
                 LONG orientation = 0) {
        LOGFONTW logfont = {};
        // A negative lfHeight asks GDI for the character height rather than the cell height, so
        // size is the em size that the format is later checked against.
        logfont.lfHeight = -LONG(size);
        logfont.lfWeight = weight;
        logfont.lfItalic = italic ? 1 : 0;
        logfont.lfOrientation = orientation;
        // copy adds no terminator. Stopping at LF_FACESIZE - 1 units leaves the last zero of the
        // cleared structure in place, so a long name is cut but still ends.
        face.copy(logfont.lfFaceName, LF_FACESIZE - 1);
        HFONT handle = CreateFontIndirectW(&logfont);
        m_fonts.push_back(handle);
        return KvGFont{handle, size, 0, 0};
    }
    // The length is passed in bytes, two per UTF-16 unit, so "a " is 4. The identity transform
    // keeps the width unscaled.
    static float measure(const std::u16string &text, const KvGFont &font) {
        return KvGPlatformMeasureText(nullptr, text.data(), uint32_t(text.size() * 2), font,
                                      KvGAffineTransformMakeIdentity());
    }
    // Copies the names out as UTF-8 in the list's order and then releases the list, so callers own
    // nothing. A failed listing gives an empty vector besides the failed expectation.
    static std::vector<std::string> families() {
        KvProperListRef list = nullptr;
        EXPECT_TRUE(KvGPlatformListFontFamilies(list));
        std::vector<std::string> names;
        for (uint32_t k = 0; list != nullptr && k < KvProperListGetLength(list); k++) {
            auto name = static_cast<KvStringRef>(KvProperListFetchElementAtIndex(list, k));
            // The buffer is sized before the call because KvStringGetChars writes into memory that
            // the caller provides.
            std::u16string units(KvStringGetLength(name), u'\0');
            KvStringGetChars(name, KvIndexRange{0, uint32_t(units.size())},
                             reinterpret_cast<KvUnichar *>(units.data()));
            names.push_back(KvStandinUtf8FromWide(units));
        }
        KvValueRelease(list);
        return names;
    }
    // Built on first use and owned by the fixture: callers pass it on and must not release it.
    KvStringRef vellum() {
        if (m_vellum == nullptr) {
            std::string path = KvStandinUtf8FromWide(KvStandinWindowsPath(HALVEX_TEST_RENAMED_FONT));
            EXPECT_TRUE(KvStringCreateWithCString(path.c_str(), m_vellum));
        }
        return m_vellum;
    }

    std::vector<HFONT> m_fonts;
    KvStringRef m_vellum = nullptr;
};

size_t Count(const std::vector<std::string> &names, const std::string &name) {
    return size_t(std::count(names.begin(), names.end(), name));
}

// Adding is not counted. The second add succeeds without a second family, one removal takes the
// family away again, and removing a path that is not loaded succeeds as well.
TEST_F(WinTextHooksTest, AddsAPathOnceAndRemovesWhatWasNeverAdded) {
    EXPECT_EQ(Count(families(), "Vellum Serif"), 0u);
    ASSERT_TRUE(KvGPlatformAddFontFile(vellum()));
    EXPECT_TRUE(KvGPlatformAddFontFile(vellum()));
    EXPECT_EQ(Count(families(), "Vellum Serif"), 1u);
    ASSERT_TRUE(KvGPlatformRemoveFontFile(vellum()));
    EXPECT_EQ(Count(families(), "Vellum Serif"), 0u);
    EXPECT_TRUE(KvGPlatformRemoveFontFile(vellum()));
}

TEST_F(WinTextHooksTest, AFaceOnlyLoadedIsFoundThereOthersInTheSystem) {
    const std::u16string text = u"Hamburgefonstiv";
    // Faces are told apart by the width of the same text. An unknown face measures like Arial, and
    // the loaded file is expected to measure like DejaVu Serif.
    float serif = measure(text, font(u"DejaVu Serif", 16));
    float fallback = measure(text, font(u"No Such Face", 16));
    float arial = measure(text, font(u"Arial", 16));
    ASSERT_GT(serif, 0);
    EXPECT_FLOAT_EQ(fallback, arial);
    // The comparisons below depend on this difference: with equal widths, a loaded face could not
    // be told from the fallback.
    EXPECT_NE(serif, arial);
    EXPECT_FLOAT_EQ(measure(text, font(u"Vellum Serif", 16)), arial);
    ASSERT_TRUE(KvGPlatformAddFontFile(vellum()));
    // A new font made after the file was added; the same face name measured like Arial just above.
    KvGFont loaded = font(u"Vellum Serif", 16);
    EXPECT_FLOAT_EQ(measure(text, loaded), serif);
    IDWriteTextFormat *format = KvWinTextFormatCreate(loaded);
    ASSERT_NE(format, nullptr);
    IDWriteFontCollection *collection = nullptr;
    // GetFontCollection hands out a counted reference, so the collection is released separately
    // from the format.
    ASSERT_EQ(format->GetFontCollection(&collection), S_OK);
    UINT32 index = 0;
    BOOL exists = FALSE;
    collection->FindFamilyName(u"Vellum Serif", &index, &exists);
    EXPECT_TRUE(exists);
    collection->FindFamilyName(u"Arial", &index, &exists);
    EXPECT_FALSE(exists) << "the loaded collection holds only the loaded file";
    collection->Release();
    format->Release();
    EXPECT_TRUE(KvGPlatformRemoveFontFile(vellum()));
}

TEST_F(WinTextHooksTest, MapsTheLogFontToWeightStyleAndSize) {
    struct Case {
        LONG weight;
        bool italic;
        // In tenths of a degree, as in LOGFONTW, so 3450 is 345 degrees. Without the italic flag
        // that slant gives an oblique style; with the flag set the style stays italic.
        LONG orientation;
        DWRITE_FONT_STYLE style;
    } cases[] = {
        {400, false, 0, DWRITE_FONT_STYLE_NORMAL},
        {700, true, 0, DWRITE_FONT_STYLE_ITALIC},
        {500, true, 3450, DWRITE_FONT_STYLE_ITALIC},
        {400, false, 3450, DWRITE_FONT_STYLE_OBLIQUE},
    };
    for (const Case &c : cases) {
        IDWriteTextFormat *format = KvWinTextFormatCreate(font(u"Arial", 13, c.weight, c.italic, c.orientation));
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->GetFontStyle(), c.style) << c.weight << " " << c.italic << " " << c.orientation;
        EXPECT_EQ(int(format->GetFontWeight()), int(c.weight));
        EXPECT_FLOAT_EQ(format->GetFontSize(), 13);
        format->Release();
    }
    // A font without a handle yields no format instead of one with default settings.
    EXPECT_EQ(KvWinTextFormatCreate(KvGFont{nullptr, 12, 0, 0}), nullptr);
}

TEST_F(WinTextHooksTest, WidthKeepsTrailingSpacesBoundsLeaveThemOut) {
    KvGFont arial = font(u"Arial", 20);
    float a = measure(u"a", arial);
    float space = measure(u" ", arial);
    ASSERT_GT(a, 0);
    ASSERT_GT(space, 0);
    // The two widths are added as floats, so they are compared with a small tolerance.
    EXPECT_NEAR(measure(u"a ", arial), a + space, 1e-3);
    KvGRectangle bounds;
    const std::u16string text = u"a ";
    ASSERT_TRUE(KvGContextMeasurePlatformTextImageBounds(nullptr, text.data(), uint32_t(text.size() * 2), arial,
                                                         KvGAffineTransformMakeIdentity(), bounds));
    EXPECT_NEAR(bounds.width, a, 1e-3);
    // Bounds are relative to the baseline with y growing downwards. A negative y puts the top
    // above it, and a height greater than -y puts the bottom below it: y -18 with height 23 would
    // end at 5.
    EXPECT_LT(bounds.y, 0);
    EXPECT_GT(bounds.height, -bounds.y);
    // An odd last byte is no code unit.
    EXPECT_FLOAT_EQ(KvGPlatformMeasureText(nullptr, text.data(), 3, arial, KvGAffineTransformMakeIdentity()), a);
    // The text is valid here, so the zero width comes from the null font handle alone.
    EXPECT_EQ(KvGPlatformMeasureText(nullptr, text.data(), 4, KvGFont{nullptr, 20, 0, 0},
                                     KvGAffineTransformMakeIdentity()),
              0);
}

// The columns with ink in a row band of the context's pixels.
std::pair<int, int> InkColumns(const std::vector<uint32_t> &pixels, int width, int height) {
    // Starting at width and -1 makes a blank picture return left greater than right, for example
    // 200 and -1, which the caller's ASSERT_LE catches.
    int left = width, right = -1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if ((pixels[size_t(y * width + x)] >> 24) > 0x40) {
                // Pixels reach this point with an alpha above 0x40, a quarter of full cover, so
                // faint antialiased edges do not widen the range.
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST_F(WinTextHooksTest, RightToLeftTextEndsAtTheOriginPlusItsWidth) {
    const int kWidth = 200, kHeight = 40;
    KvGFont sans = font(u"DejaVu Sans", 20);
    struct Case {
        std::u16string text;
        bool rtl;
    } cases[] = {{u"\u05E9\u05DC\u05D5\u05DD", true}, {u"HIH", false}};
    for (const Case &c : cases) {
        // Each direction gets a cleared buffer of its own, or ink from the case before would be
        // counted too.
        std::vector<uint32_t> pixels(size_t(kWidth * kHeight), 0);
        KvGContextRef context = nullptr;
        ASSERT_TRUE(KvGContextCreateWithPixels(kWidth, kHeight, kWidth * 4, pixels.data(), true, &context));
        // Opaque black, so the alpha byte that InkColumns reads is the glyphs' coverage.
        KvGContextSetFillRGBAColor(context, 0, 0, 0, 1);
        float width = measure(c.text, sans);
        // Both directions take the same origin: x 40 is the left end even for right-to-left text,
        // which therefore fills 40 to 40 plus the width. Row 30 of 40 leaves space below the
        // baseline.
        ASSERT_TRUE(KvGContextDrawPlatformText(context, c.text.data(), uint32_t(c.text.size() * 2),
                                               KvGPoint{40, 30}, sans, c.rtl));
        // Released before the buffer is read, so that the drawing has reached the pixels.
        KvGContextRelease(context);
        auto [left, right] = InkColumns(pixels, kWidth, kHeight);
        ASSERT_LE(left, right) << "nothing drawn";
        // Ink sits within the advance, a side bearing inside each end.
        EXPECT_GE(left, 40);
        EXPECT_LE(left, 44);
        EXPECT_LE(right, int(40 + width));
        EXPECT_GE(right, int(40 + width) - 4);
    }
}

TEST_F(WinTextHooksTest, ListsFamiliesUnderTheirEnglishNames) {
    std::vector<std::string> names = families();
    // A count of one also shows that a family is not listed again under another of its names.
    for (const char *name : {"Arial", "Times New Roman", "Courier New", "Segoe UI", "Liberation Sans", "DejaVu Sans"})
        EXPECT_EQ(Count(names, name), 1u) << name;
    ASSERT_TRUE(KvGPlatformAddFontFile(vellum()));
    names = families();
    // A loaded family comes after the system's own, so it is the last one.
    EXPECT_EQ(names.back(), "Vellum Serif");
    EXPECT_TRUE(KvGPlatformRemoveFontFile(vellum()));
}

} // namespace
