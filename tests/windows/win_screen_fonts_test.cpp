// Font files loaded through halvex-win's display device: a private file
// becomes an installed GDI face and a family of the graphics library's
// loaded collection; a global one only the former (its announcement goes
// to HWND_BROADCAST, which the stand-in's queue has no windows for); a
// missing file loads nothing; unloading undoes each.
#include "tests/support/win_engine_test_support.h"

#include "engine/core/charsets.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string_compare.h"
#include "platform/windows/engine/win_text.h"
#include "platform/windows/standin/win_gdi_fonts.h"
#include "platform/windows/standin/win_posix.h"

namespace {

class WinScreenFontsTest : public WinEngineTest {
  protected:
    static std::string realizedFace() {
        LOGFONTW logfont = {};
        logfont.lfHeight = -12;
        std::u16string(u"Vellum Serif").copy(logfont.lfFaceName, LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectW(&logfont);
        std::string face = KvStandinUtf8FromWide(KvStandinFontRealize(font)->face);
        KvStandinFontDelete(font);
        return face;
    }
    static size_t listed() {
        KvProperListRef families = nullptr;
        EXPECT_TRUE(KvGPlatformListFontFamilies(families));
        size_t count = 0;
        for (uint32_t k = 0; families != nullptr && k < KvProperListGetLength(families); k++)
            count += KvStringIsEqualToCString(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(families, k)),
                                              "Vellum Serif", 0)
                         ? 1
                         : 0;
        KvValueRelease(families);
        return count;
    }
};

TEST_F(WinScreenFontsTest, PrivateAndGlobalFilesAndAMissingOne) {
    ASSERT_TRUE(start("script \"Quiet\"\non startUp\nend startUp\n"));
    std::string windows = KvStandinUtf8FromWide(KvStandinWindowsPath(HALVEX_TEST_RENAMED_FONT));
    KvAutoString path;
    ASSERT_TRUE(KvStringCreateWithCString(windows.c_str(), path.OutRef()));
    void *handle = nullptr;

    ASSERT_TRUE(g_screen->loadFont(path, false, handle));
    EXPECT_EQ(realizedFace(), "Vellum Serif");
    EXPECT_EQ(listed(), 1u);
    EXPECT_TRUE(g_screen->unloadFont(path, false, handle));
    EXPECT_EQ(realizedFace(), "Arial");
    EXPECT_EQ(listed(), 0u);
    EXPECT_FALSE(g_screen->unloadFont(path, false, handle));

    ASSERT_TRUE(g_screen->loadFont(path, true, handle));
    EXPECT_EQ(realizedFace(), "Vellum Serif");
    EXPECT_EQ(listed(), 0u);
    EXPECT_TRUE(g_screen->unloadFont(path, true, handle));

    KvAutoString missing;
    ASSERT_TRUE(KvStringCreateWithCString("C:/nowhere/None.ttf", missing.OutRef()));
    EXPECT_FALSE(g_screen->loadFont(missing, false, handle));
}

} // namespace

namespace {

// Every installed face is an ANSI one; a face nobody has realises as the
// default family, so it answers the same.
TEST_F(WinScreenFontsTest, FontNamesMapToTheAnsiCharset) {
    ASSERT_TRUE(start("script \"Quiet\"\non startUp\nend startUp\n"));
    for (const char *face : {"Arial", "Courier", "Nothing Like It", "A face whose name is far longer than GDI takes"}) {
        KvAutoString name;
        ASSERT_TRUE(KvStringCreateWithCString(face, name.OutRef()));
        EXPECT_EQ(g_screen->fontNameToCharset(name), kKvCharsetAnsi) << face;
    }
}

} // namespace
