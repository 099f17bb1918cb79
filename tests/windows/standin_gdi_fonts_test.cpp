// The stand-in's GDI fonts before any device context: MulDiv's rounding,
// which face a LOGFONTW realises as (installed names, the default family,
// weights and styles), the cell height of a positive lfHeight, font files
// added and removed, and the non-client metrics' faces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_user.h"

namespace {

// The zeroed struct supplies the terminator: at most LF_FACESIZE - 1 characters are copied, so a
// longer name is cut and still ends in a null. It also makes whole structs comparable byte by
// byte.
LOGFONTW Font(const std::u16string &face, LONG height, LONG weight = 400, bool italic = false) {
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic ? 1 : 0;
    font.lfCharSet = DEFAULT_CHARSET;
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return font;
}

struct Realized {
    std::string face;
    std::string file_family;
    // Filled from the file's full name, such as "Liberation Sans Bold", not from a bare style
    // word.
    std::string file_style;
    KvStandinTextMetrics metrics;
    double em;
};

// Copies all it needs before the font is deleted, so the tests never hold the realized pointer
// past its font. Each call therefore creates, realises and deletes a font of its own.
Realized Realize(const LOGFONTW &logfont) {
    HFONT font = CreateFontIndirectW(&logfont);
    EXPECT_NE(font, nullptr);
    const KvStandinRealizedFont *realized = KvStandinFontRealize(font);
    EXPECT_NE(realized, nullptr);
    Realized result = {KvStandinUtf8FromWide(realized->face), realized->file_face->info.family,
                       realized->file_face->info.full, realized->metrics, realized->em_pixels};
    EXPECT_TRUE(KvStandinFontDelete(font));
    return result;
}

TEST(StandinGdiFontsTest, MulDivRoundsHalfAwayFromZero) {
    // 12 x 7 / 8 is 10.5 and gives 11, its negative gives -11, and 9 / 4 = 2.25 gives 2. A zero
    // denominator or a result too large for an int gives -1, which a caller cannot tell from a
    // true -1.
    struct Case {
        int number, numerator, denominator, want;
    } cases[] = {
        {12, 7, 8, 11}, {11, 96, 72, 15}, {-12, 7, 8, -11}, {10, 1, 4, 3}, {9, 1, 4, 2},
        {5, 1, 0, -1},  {INT32_MAX, 2, 1, -1}, {INT32_MAX, 4, 2, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.want)
            << c.number << " x " << c.numerator << " / " << c.denominator;
    // Helvetica 12 as the font list asks for it.
    EXPECT_EQ(MulDiv(MulDiv(12, 7, 8), 96, 72), 15);
}

TEST(StandinGdiFontsTest, RealisesInstalledNamesAndTheDefaultFamily) {
    // Two names are checked since they may differ: face is what the font reports, file the family
    // of the font file behind it. Matching ignores case, and a name that is not known, such as
    // Times, ends at Arial.
    struct Case {
        std::u16string requested;
        LONG weight;
        bool italic;
        std::string face, file;
    } cases[] = {
        {u"Arial", 500, false, "Arial", "Liberation Sans"},
        {u"arial", 400, false, "Arial", "Liberation Sans"},
        {u"Helvetica", 500, false, "Arial", "Liberation Sans"},
        {u"sans-serif", 400, false, "Arial", "Liberation Sans"},
        {u"Times New Roman", 400, false, "Times New Roman", "Liberation Serif"},
        {u"Courier New", 400, false, "Courier New", "Liberation Mono"},
        {u"MS Sans Serif", 400, false, "MS Sans Serif", "DejaVu Sans"},
        {u"Lucida Console", 400, false, "Lucida Console", "DejaVu Sans Mono"},
        {u"Tahoma", 400, false, "Tahoma", "DejaVu Sans"},
        {u"Segoe UI", 400, false, "Segoe UI", "DejaVu Sans"},
        {u"liberation mono", 400, false, "Liberation Mono", "Liberation Mono"},
        {u"Times", 400, false, "Arial", "Liberation Sans"},
    };
    for (const Case &c : cases) {
        Realized realized = Realize(Font(c.requested, 15, c.weight, c.italic));
        EXPECT_EQ(realized.face, c.face) << KvStandinUtf8FromWide(c.requested);
        EXPECT_EQ(realized.file_family, c.file) << KvStandinUtf8FromWide(c.requested);
    }
}

TEST(StandinGdiFontsTest, WeightAndItalicChooseTheFace) {
    // The step to bold lies above 500 and no higher than 600; weight 0 leaves the choice open and
    // gets the regular face.
    struct Case {
        std::u16string requested;
        LONG weight;
        bool italic;
        std::string style;
    } cases[] = {
        {u"Arial", 500, false, "Liberation Sans"},
        {u"Arial", 0, false, "Liberation Sans"},
        {u"Arial", 700, false, "Liberation Sans Bold"},
        {u"Arial", 600, false, "Liberation Sans Bold"},
        {u"Arial", 400, true, "Liberation Sans Italic"},
        {u"Arial", 700, true, "Liberation Sans Bold Italic"},
        {u"DejaVu Sans", 500, false, "DejaVu Sans"},
        // No slanted face: the upright one (GDI would slant it).
        {u"DejaVu Sans", 400, true, "DejaVu Sans"},
        {u"Times New Roman", 500, true, "Liberation Serif Italic"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Realize(Font(c.requested, 15, c.weight, c.italic)).file_style, c.style)
            << KvStandinUtf8FromWide(c.requested) << " " << c.weight << (c.italic ? " italic" : "");
}

TEST(StandinGdiFontsTest, APositiveHeightIsTheCellANegativeOneTheEm) {
    // Liberation Sans: 2048 units an em, Windows ascent 1854, descent 434.
    Realized cell = Realize(Font(u"Arial", 15));
    EXPECT_EQ(cell.metrics.tmHeight, 15);
    EXPECT_NEAR(cell.em, 15 * 2048.0 / 2288, 1e-9);
    EXPECT_EQ(cell.metrics.tmAscent, 12);
    EXPECT_EQ(cell.metrics.tmDescent, 3);
    EXPECT_EQ(cell.metrics.tmInternalLeading, 2);
    // Here the em is 12 exactly: ascent 10.86 rounds to 11 and descent 2.54 to 3, a cell of 14
    // with 14 - 12 = 2 of leading.
    Realized em = Realize(Font(u"Arial", -12));
    EXPECT_DOUBLE_EQ(em.em, 12);
    EXPECT_EQ(em.metrics.tmAscent, 11);
    EXPECT_EQ(em.metrics.tmDescent, 3);
    EXPECT_EQ(em.metrics.tmInternalLeading, 2);
    EXPECT_GT(em.metrics.tmAveCharWidth, 0);
}

TEST(StandinGdiFontsTest, KeepsTheLogFontUntilDeleted) {
    LOGFONTW asked = Font(u"Arial", 15, 500, true);
    asked.lfOrientation = 3450;
    HFONT font = CreateFontIndirectW(&asked);
    LOGFONTW back = {};
    ASSERT_TRUE(KvStandinFontGetLogFont(font, back));
    // Compares every byte, so orientation, weight and the unused tail of the face name must all
    // come back as given.
    EXPECT_EQ(memcmp(&asked, &back, sizeof asked), 0);
    EXPECT_TRUE(KvStandinFontDelete(font));
    // A deleted handle has to be refused by each call, a second delete included, and not crash.
    EXPECT_FALSE(KvStandinFontGetLogFont(font, back));
    EXPECT_FALSE(KvStandinFontDelete(font));
    EXPECT_EQ(KvStandinFontRealize(font), nullptr);
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

TEST(StandinGdiFontsTest, AFileAddedMakesItsFamilyInstalled) {
    std::u16string path = KvStandinWindowsPath(HALVEX_TEST_RENAMED_FONT);
    // Shows the name is unknown beforehand and falls back to Arial, so the later match can only
    // come from the added file.
    EXPECT_EQ(Realize(Font(u"Vellum Serif", 15)).face, "Arial");
    EXPECT_EQ(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 1);
    // Adding the same file again adds no fonts and returns 0, so a single removal takes the family
    // away and the next one fails.
    EXPECT_EQ(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 0);
    Realized added = Realize(Font(u"Vellum Serif", 15));
    EXPECT_EQ(added.face, "Vellum Serif");
    EXPECT_EQ(added.file_family, "Vellum Serif");
    EXPECT_TRUE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
    EXPECT_FALSE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
    EXPECT_EQ(Realize(Font(u"Vellum Serif", 15)).face, "Arial");
    std::u16string missing = KvStandinWindowsPath("/nowhere/None.ttf");
    EXPECT_EQ(AddFontResourceExW(missing.c_str(), 0, nullptr), 0);
}

TEST(StandinGdiFontsTest, NonClientFontsAreSegoeUi) {
    // The struct's size goes into its first member before the call, as Windows callers do.
    BYTE metrics[504] = {};
    *reinterpret_cast<UINT *>(metrics) = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, metrics, 0));
    // Byte offsets of the five LOGFONTWs, 92 bytes each. Two ints follow the first and the second:
    // 24 + 92 + 8 = 124, then 124 + 92 + 8 = 224, while the last three sit back to back.
    for (size_t offset : {24, 124, 224, 316, 408}) {
        LOGFONTW font;
        // Copied out because the buffer is a plain byte array with no promise of a LOGFONTW's
        // alignment.
        memcpy(&font, metrics + offset, sizeof font);
        EXPECT_EQ(std::u16string(font.lfFaceName), u"Segoe UI") << offset;
        EXPECT_EQ(font.lfHeight, -12);
        EXPECT_EQ(Realize(font).face, "Segoe UI");
    }
}

} // namespace
