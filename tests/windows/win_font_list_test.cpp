// halvex-win's font list over GDI device contexts: a DC's font read back
// (face, metrics, LOGFONTW, deletion while selected), the list's nodes
// (matching, size 0, the printer flag, the substitution, faces too long for
// GDI) and the three lists, names sorted with a loaded file's families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text/platform_font_list.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"
#include "graphics/kv_g_context.h"
#include "platform/windows/engine/win_text.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// The count GetTextFaceW returns includes the closing zero, which is left off here. A count of 0,
// a failure, gives an empty string.
std::string FaceIn(HDC dc) {
    WCHAR face[LF_FACESIZE] = {};
    int copied = GetTextFaceW(dc, LF_FACESIZE, face);
    return copied > 0 ? KvStandinUtf8FromWide(std::u16string(face, size_t(copied - 1))) : std::string();
}

// At most 31 units of the face are copied into the 32 of the record, and the zeroed rest ends the
// name. A longer face is cut short without notice.
HFONT MakeFont(const char16_t *face, LONG height, LONG weight = 400) {
    LOGFONTW logfont{};
    logfont.lfHeight = height;
    logfont.lfWeight = weight;
    std::u16string(face).copy(logfont.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&logfont);
}

LOGFONTW LogFontOf(const KvPlatformFont *font) {
    LOGFONTW logfont{};
    EXPECT_EQ(GetObjectW(font->typeface, sizeof logfont, &logfont), int(sizeof logfont));
    return logfont;
}

std::string Text(KvStringRef string) {
    std::u16string units(KvStringGetLength(string), u'\0');
    KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
    return KvStandinUtf8FromWide(units);
}

// Text after the last line feed is a line of its own, even when empty: "a\n" gives "a" and "", and
// an empty text gives one empty line.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// This owns a name for as long as the object lives. Used as a temporary in a call to getFont, it
// is released when that statement ends, so the font list has to keep a reference of its own for
// later matches.
class Name {
  public:
    explicit Name(const char *text) {
        EXPECT_TRUE(KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text), uint32_t(strlen(text)),
                                                m_name));
    }
    ~Name() { KvValueRelease(m_name); }
    operator KvNameRef() const { return m_name; }

  private:
    KvNameRef m_name = nullptr;
};

TEST(WinDcFonts, ADcReadsBackTheFontItHolds) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(FaceIn(dc), "Arial") << "the stock font";
    HFONT helvetica = MakeFont(u"Helvetica", 15, 500);
    // SelectObject returns the font that was held before, here the stock font a new DC starts
    // with.
    EXPECT_EQ(SelectObject(dc, helvetica), KvStandinStockFont());
    EXPECT_EQ(FaceIn(dc), "Arial") << "not installed: the default family";
    // Without a buffer the call gives the length needed: five letters of "Arial" and the closing
    // zero.
    EXPECT_EQ(GetTextFaceW(dc, 0, nullptr), 6);
    WCHAR shortFace[3] = {u'x', u'x', u'x'};
    // A buffer of three units holds two letters and the zero, so the face is cut to "Ar" but still
    // ended.
    EXPECT_EQ(GetTextFaceW(dc, 3, shortFace), 3);
    EXPECT_EQ(std::u16string(shortFace), u"Ar");
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, 15) << "a positive height is the cell";
    EXPECT_EQ(metrics.tmHeight, 15);
    EXPECT_GT(metrics.tmInternalLeading, 0);
    EXPECT_EQ(GetTextCharset(dc), ANSI_CHARSET);

    LOGFONTW logfont{};
    // With no buffer GetObjectW answers the size of the record, and with one too small it writes
    // nothing and returns 0.
    EXPECT_EQ(GetObjectW(helvetica, 0, nullptr), int(sizeof logfont));
    EXPECT_EQ(GetObjectW(helvetica, 4, &logfont), 0);
    EXPECT_EQ(GetObjectW(helvetica, sizeof logfont, &logfont), int(sizeof logfont));
    EXPECT_EQ(logfont.lfHeight, 15);
    // The font's own record keeps the face it was asked for, although the DC reads back Arial.
    // Finding out whether a face is installed therefore takes a DC.
    EXPECT_EQ(std::u16string(logfont.lfFaceName), u"Helvetica");

    // The face is matched without regard to case, and the DC gives the family's own spelling.
    HFONT times = MakeFont(u"times new roman", -20);
    EXPECT_EQ(SelectObject(dc, times), helvetica);
    EXPECT_EQ(FaceIn(dc), "Times New Roman");
    // A font deleted while a DC holds it leaves the stock font there.
    EXPECT_TRUE(DeleteObject(times));
    // The handle died with the first call, so a second deletion fails. The stock font below cannot
    // be deleted at all.
    EXPECT_FALSE(DeleteObject(times));
    EXPECT_EQ(FaceIn(dc), "Arial");
    EXPECT_FALSE(DeleteObject(KvStandinStockFont()));
    EXPECT_TRUE(DeleteObject(helvetica));
    DeleteDC(dc);
    EXPECT_EQ(GetTextFaceW(dc, LF_FACESIZE, shortFace), 0) << "no DC";
    EXPECT_FALSE(GetTextMetricsW(dc, &metrics));
}

class WinFontListTest : public ::testing::Test {
  protected:
    // The graphics library is started once for the suite, but each test gets a new m_list, so no
    // test finds fonts asked for by another.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    KvFontList m_list;
};

TEST_F(WinFontListTest, HelveticaIsArialOfACellOf15AndWeight500) {
    // A size of 12 is asked of GDI as a cell height of 15, and style 5 as weight 500. The node
    // still keeps the size it was asked for.
    KvPlatformFont *font = m_list.getFont(Name("Helvetica"), 12, 5, false);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->typeface, nullptr);
    LOGFONTW logfont = LogFontOf(font);
    EXPECT_EQ(logfont.lfHeight, 15);
    EXPECT_EQ(logfont.lfWeight, 500);
    EXPECT_EQ(std::u16string(logfont.lfFaceName), u"Arial") << "asked for again through the table";
    EXPECT_EQ(logfont.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(font->size, 12);
    EXPECT_EQ(font->printer, 0);
    // The internal leading shared between ascent and descent.
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font->typeface);
    TEXTMETRICW metrics{};
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    DeleteDC(dc);
    // The ascent takes the larger half when the internal leading is odd: of 3, it gets 2 and the
    // descent 1. The two halves always add up to the whole leading, so the sum checked below is
    // exact.
    EXPECT_EQ(font->ascent, float((metrics.tmInternalLeading + 1) / 2 + metrics.tmAscent));
    EXPECT_EQ(font->descent, float(metrics.tmInternalLeading / 2 + metrics.tmDescent));
    EXPECT_EQ(font->leading, float(metrics.tmExternalLeading));
    EXPECT_EQ(font->average_char_width, float(metrics.tmAveCharWidth));
    EXPECT_EQ(font->ascent + font->descent, float(15 + metrics.tmInternalLeading));
}

// Equal pointers mean that the same node was found again, and different ones that a new node was
// made. The name is matched without regard to case, while a different style or printer flag needs
// a node of its own.
TEST_F(WinFontListTest, RequestsMatchByNameSizeStyleAndPrinterFlag) {
    KvPlatformFont *helvetica = m_list.getFont(Name("Helvetica"), 12, 5, false);
    EXPECT_EQ(m_list.getFont(Name("HELVETICA"), 12, 5, false), helvetica);
    // Style 7 is asked for here, but with size 0 the name alone decides, so the node of style 5 is
    // returned. This comes before the bold font is made, while only one Helvetica is in the list.
    EXPECT_EQ(m_list.getFont(Name("helvetica"), 0, 7, false), helvetica) << "size 0: any of that name";
    KvPlatformFont *bold = m_list.getFont(Name("Helvetica"), 12, 7, false);
    EXPECT_NE(bold, helvetica);
    EXPECT_EQ(LogFontOf(bold).lfWeight, 700);
    KvPlatformFont *printer = m_list.getFont(Name("Helvetica"), 12, 5, true);
    EXPECT_NE(printer, helvetica);
    EXPECT_EQ(printer->printer, 1);
    // No node of this name exists yet, so size 0 cannot match and a new one is made. It keeps 0 as
    // its size and is found by the next request.
    KvPlatformFont *zero = m_list.getFont(Name("Courier New"), 0, 5, false);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->size, 0);
    EXPECT_EQ(m_list.getFont(Name("Courier New"), 0, 5, false), zero);

    KvNameRef name = nullptr;
    uint16_t size = 0, style = 0;
    bool isPrinter = false;
    ASSERT_TRUE(m_list.lookupFontAttributes(printer, name, size, style, isPrinter));
    EXPECT_TRUE(KvNameIsEqualToCaseless(name, Name("helvetica")));
    EXPECT_EQ(size, 12);
    EXPECT_EQ(style, 5);
    EXPECT_TRUE(isPrinter);
    // The lookup goes by the node itself: a record that is not in the list is refused, whatever it
    // holds.
    KvPlatformFont stranger{};
    EXPECT_FALSE(m_list.lookupFontAttributes(&stranger, name, size, style, isPrinter));
}

TEST_F(WinFontListTest, FacesComeFromTheNameTheTableOrGdi) {
    struct Case {
        const char *name;
        bool printer;
        std::u16string face;
        BYTE charset;
    } cases[] = {
        {"Times New Roman,Bold", false, u"Times New Roman", DEFAULT_CHARSET},
        {"Arial", false, u"Arial", DEFAULT_CHARSET},
        {"Times", false, u"Times New Roman", ANSI_CHARSET},
        {"(Menu)", false, u"Segoe UI", DEFAULT_CHARSET},
        // Neither installed nor in the table: asked for again as it was,
        // or as Arial for printer metrics.
        {"Vellum Sans", false, u"Vellum Sans", ANSI_CHARSET},
        {"Vellum Sans", true, u"Arial", ANSI_CHARSET},
    };
    // The character set shows how a face was reached: DEFAULT_CHARSET for one that GDI gave at the
    // first asking, ANSI_CHARSET for one that had to be asked for again. "Times New Roman,Bold"
    // counts as the first kind because only the part before the comma is the face.
    for (const Case &c : cases) {
        KvPlatformFont *font = m_list.getFont(Name(c.name), 10, 5, c.printer);
        ASSERT_NE(font, nullptr) << c.name;
        LOGFONTW logfont = LogFontOf(font);
        EXPECT_EQ(std::u16string(logfont.lfFaceName), c.face) << c.name;
        EXPECT_EQ(logfont.lfCharSet, c.charset) << c.name;
        EXPECT_GT(font->ascent, 0) << c.name;
    }
}

// GDI's record has room for 32 units with the closing zero, so 31 is the longest face. Past that,
// getFont still returns a node, but with a null typeface and zero metrics, so a caller cannot take
// a non-null node as proof of a usable font.
TEST_F(WinFontListTest, AFaceTooLongForGdiIsARecordWithoutAFont) {
    KvPlatformFont *font = m_list.getFont(Name("A face whose name has 32 units.."), 12, 5, false);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->typeface, nullptr);
    EXPECT_EQ(font->ascent, 0);
    EXPECT_EQ(font->descent, 0);
    EXPECT_EQ(font->average_char_width, 0);
    EXPECT_NE(m_list.getFont(Name("A face whose name has 31 units."), 12, 5, false)->typeface, nullptr);
}

TEST_F(WinFontListTest, ListsSizesStylesAndSortedNamesWithLoadedFiles) {
    KvStringRef list = nullptr;
    // A single size of 0 stands for a family that can be had at any size.
    ASSERT_TRUE(m_list.getFontSizes(Name("Arial"), list));
    EXPECT_EQ(Text(list), "0");
    KvValueRelease(list);
    // The four styles are listed even for a family that does not exist, since the name is not
    // checked.
    ASSERT_TRUE(m_list.getFontStyles(Name("Nothing Like It"), 12, list));
    EXPECT_EQ(Text(list), "plain\nbold\nitalic\nbold-italic");
    KvValueRelease(list);

    KvStringRef vellum = nullptr;
    // The font file's path is turned into its Windows form, which the graphics library expects
    // here.
    std::string path = KvStandinUtf8FromWide(KvStandinWindowsPath(HALVEX_TEST_RENAMED_FONT));
    ASSERT_TRUE(KvStringCreateWithCString(path.c_str(), vellum));
    ASSERT_TRUE(KvGPlatformAddFontFile(vellum));
    ASSERT_TRUE(m_list.getFontNames(list));
    // The names are copied out, so the list can be released and the font file removed before
    // anything is compared. A failed comparison then leaves no loaded font behind for other tests.
    std::vector<std::string> names = Lines(Text(list));
    KvValueRelease(list);
    ASSERT_TRUE(KvGPlatformRemoveFontFile(vellum));
    KvValueRelease(vellum);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "byte order, so case counts";
    for (const char *family : {"Arial", "Times New Roman", "Segoe UI", "Vellum Serif"})
        EXPECT_NE(std::find(names.begin(), names.end(), family), names.end()) << family;
}

} // namespace
