// halvex-win's printed text through the Uniscribe stand-in: Latin text in
// one run whose positions are its advances at the font's size, Latin with
// Arabic split into runs (the Arabic in DejaVu Sans, by fallback or by a
// SystemLink entry), a right-to-left run in visual order with a cluster map
// into its own glyphs, a right-to-left block ordered as the screen draws it,
// and a callback that stops the layout.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_ADVANCES_H

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/text/font_cache.h"
#include "foundation/kv_name.h"
#include "platform/windows/engine/win_print_text.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_registry.h"

namespace {

// Lays out text with KvWinLayoutTextRuns and checks the runs that it reports through a callback.
// Record copies the characters, clusters and glyphs of each run into containers of its own, so
// that the tests can read them after the layout has returned. Family and face are taken from the
// font realized for the run, which tells the face in use from the one asked for. Each test has a
// registry path in a fresh folder, where the SystemLink tests put or leave out their entries.
struct RecordedRun {
    std::u16string text;
    std::vector<uint16_t> clusters;
    std::vector<KvWinPrintGlyph> glyphs;
    std::string family;
    KvFontFace *face;
};

// Clusters are counted by characters and glyphs by glyph_count, as the two may differ. Answering
// true lets the layout go on to the next run.
bool Record(void *context, const KvWinGlyphRun &run) {
    const KvStandinRealizedFont *font = KvStandinFontRealize(run.font);
    static_cast<std::vector<RecordedRun> *>(context)->push_back(
        {std::u16string(reinterpret_cast<const char16_t *>(run.characters), run.character_count),
         std::vector<uint16_t>(run.clusters, run.clusters + run.character_count),
         std::vector<KvWinPrintGlyph>(run.glyphs, run.glyphs + run.glyph_count),
         font != nullptr ? font->file_face->info.family : std::string(), font != nullptr ? font->file_face : nullptr});
    return true;
}

class WinPrintText : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kv_print_text_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        setenv("HALVEX_WIN_REGISTRY", (m_folder + "/registry").c_str(), 1);
    }
    void TearDown() override {
        KvWinPrintTextRelease();
        for (KvFont *font : m_fonts)
            KvFontRelease(font);
        unsetenv("HALVEX_WIN_REGISTRY");
        system(("rm -rf " + m_folder).c_str());
    }
    // The fixture keeps the font and releases it in TearDown, so a test can pass the result
    // straight on.
    KvFont *font(const char *name, uint32_t size) {
        KvFont *made = nullptr;
        EXPECT_TRUE(KvFontCreate(KvNAME(name), 0, size, made));
        m_fonts.push_back(made);
        return made;
    }
    std::vector<RecordedRun> layOut(const std::u16string &text, KvFont *font, bool rightToLeft = false) {
        std::vector<RecordedRun> runs;
        EXPECT_TRUE(KvWinLayoutTextRuns(reinterpret_cast<const uint16_t *>(text.data()), uint32_t(text.size()), font,
                                        rightToLeft, Record, &runs));
        return runs;
    }
    static void linkArialTo(const std::u16string &entries) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                                  0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // size() counts the NULs inside the list too. The one character added is the string's own
        // terminator, which becomes the empty entry that ends a REG_MULTI_SZ, and the doubling
        // turns characters into bytes.
        ASSERT_EQ(RegSetValueExW(key, u"Arial", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(entries.data()),
                                 DWORD((entries.size() + 1) * 2)),
                  ERROR_SUCCESS);
        // Values of another type or without a name are passed over.
        const char16_t plain[] = u"DejaVuSansMono.ttf,DejaVu Sans Mono";
        ASSERT_EQ(RegSetValueExW(key, u"Tahoma", 0, REG_SZ, reinterpret_cast<const BYTE *>(plain), sizeof plain),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    std::string m_folder;
    std::vector<KvFont *> m_fonts;
};

const std::u16string kArabic = u"\u0645\u0631\u062D\u0628\u0627";

TEST_F(WinPrintText, LatinTextInArialIsOneRunOfItsAdvancesAtTheSize) {
    std::vector<RecordedRun> runs = layOut(u"Print", font("Arial", 20));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].family, "Liberation Sans");
    ASSERT_EQ(runs[0].glyphs.size(), 5u);
    EXPECT_EQ(runs[0].clusters, (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    FT_Face face = runs[0].face->ft;
    double pen = 0;
    for (size_t k = 0; k < 5; k++) {
        EXPECT_DOUBLE_EQ(runs[0].glyphs[k].x, pen) << k;
        EXPECT_DOUBLE_EQ(runs[0].glyphs[k].y, 0) << k;
        FT_Fixed advance = 0;
        // Without scaling the advance comes in font units. With 2048 units to the em, for example,
        // 1366 becomes 170.75 at 256, is rounded to 171, and adds 171 * 20 / 256 = 13.359375 to
        // the pen. Rounding after the scaling would give other positions.
        ASSERT_EQ(FT_Get_Advance(face, runs[0].glyphs[k].id, FT_LOAD_NO_SCALE, &advance), 0);
        // Placed at 256 units, then scaled to 20.
        pen += std::lround(double(advance) * 256 / face->units_per_EM) * 20 / 256.0;
    }
}

TEST_F(WinPrintText, ArabicAfterLatinInArialComesInDejaVuSans) {
    std::vector<RecordedRun> runs = layOut(u"Hi " + kArabic, font("Arial", 12));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, u"Hi ");
    EXPECT_EQ(runs[0].family, "Liberation Sans");
    EXPECT_EQ(runs[1].text, kArabic);
    EXPECT_EQ(runs[1].family, "DejaVu Sans");
    // The pen goes on across runs: the Arabic begins where the Latin ends.
    EXPECT_GT(runs[1].glyphs[0].x, runs[0].glyphs.back().x);
}

TEST_F(WinPrintText, RightToLeftRunIsInVisualOrderWithClustersIntoItsGlyphs) {
    std::vector<RecordedRun> runs = layOut(kArabic, font("DejaVu Sans", 12));
    ASSERT_EQ(runs.size(), 1u);
    const RecordedRun &run = runs[0];
    // Glyphs are stored from left to right as drawn, while clusters are indexed by character in
    // reading order; hence the falling cluster numbers below.
    ASSERT_EQ(run.glyphs.size(), 5u);
    for (size_t k = 1; k < run.glyphs.size(); k++)
        EXPECT_GT(run.glyphs[k].x, run.glyphs[k - 1].x) << k;
    // The first character read is drawn rightmost.
    EXPECT_EQ(run.clusters, (std::vector<uint16_t>{4, 3, 2, 1, 0}));
}

// A field's right-to-left block is drawn from the right: the neutral
// " !" after the Arabic goes to its left, as on the screen.
TEST_F(WinPrintText, RightToLeftBlockPutsTheTrailingNeutralsLeftOfTheArabic) {
    std::u16string text = kArabic + u" !";
    std::vector<RecordedRun> rightToLeft = layOut(text, font("Arial", 12), true);
    // Runs too are reported from left to right, so the neutrals come first here. Inside their run
    // the order is turned as well: the space maps to glyph 1, next to the Arabic, and the mark to
    // glyph 0 at the far left. Laid out left to right, the same text gives the Arabic first and
    // clusters 0, 1.
    ASSERT_EQ(rightToLeft.size(), 2u);
    EXPECT_EQ(rightToLeft[0].text, u" !");
    EXPECT_EQ(rightToLeft[0].family, "Liberation Sans");
    EXPECT_EQ(rightToLeft[0].clusters, (std::vector<uint16_t>{1, 0}));
    EXPECT_EQ(rightToLeft[1].text, kArabic);
    EXPECT_GT(rightToLeft[1].glyphs[0].x, rightToLeft[0].glyphs.back().x);
    std::vector<RecordedRun> leftToRight = layOut(text, font("Arial", 12));
    ASSERT_EQ(leftToRight.size(), 2u);
    EXPECT_EQ(leftToRight[0].text, kArabic);
    EXPECT_EQ(leftToRight[1].text, u" !");
    EXPECT_EQ(leftToRight[1].clusters, (std::vector<uint16_t>{0, 1}));
}

TEST_F(WinPrintText, SystemLinkChoosesTheLinkedFaceForWhatArialLacks) {
    // The second entry has no comma and so names no face; the load must still succeed and keep the
    // first.
    linkArialTo(std::u16string(u"DejaVuSansMono.ttf,DejaVu Sans Mono") + u'\0' + u"nocomma" + u'\0');
    ASSERT_TRUE(KvWinFontLinkLoad());
    std::vector<RecordedRun> runs = layOut(u"A" + kArabic.substr(0, 2), font("Arial", 12));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].family, "Liberation Sans");
    EXPECT_EQ(runs[1].family, "DejaVu Sans Mono");
    EXPECT_EQ(runs[1].text, kArabic.substr(0, 2));
}

TEST_F(WinPrintText, NoSystemLinkKeyLeavesTheFallbackFaces) {
    // A missing key is no failure: the load answers true, and the Arabic goes to the fallback
    // face.
    ASSERT_TRUE(KvWinFontLinkLoad());
    std::vector<RecordedRun> runs = layOut(u"A" + kArabic.substr(0, 2), font("Arial", 12));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].family, "DejaVu Sans");
}

TEST_F(WinPrintText, CallbackAnsweringFalseStopsTheLayout) {
    // This text makes two runs, so a layout that ignored the answer would count to 2. The counter
    // travels through the context pointer because a lambda with captures would not convert to a
    // plain callback.
    int calls = 0;
    auto refuse = [](void *context, const KvWinGlyphRun &) {
        ++*static_cast<int *>(context);
        return false;
    };
    std::u16string text = u"Hi " + kArabic;
    EXPECT_FALSE(KvWinLayoutTextRuns(reinterpret_cast<const uint16_t *>(text.data()), uint32_t(text.size()),
                                     font("Arial", 12), false, refuse, &calls));
    EXPECT_EQ(calls, 1);
}

} // namespace
