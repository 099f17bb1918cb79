// The Windows font list's requests before a device context: the LOGFONTW
// of a name, size and style (the cell height at 96 dots an inch, the weight
// table, slants, the part before a comma, the theme names' system faces,
// faces too long for GDI) and the substitution after GDI gave another face.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kv_name.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_font_requests.h"
#include "platform/windows/standin/win_posix.h"

namespace {

std::string Face(const LOGFONTW &font) {
    return KvStandinUtf8FromWide(std::u16string(font.lfFaceName));
}

// The face GDI selects the request as (what GetTextFaceW reads back).
std::string Realized(const LOGFONTW &font) {
    HFONT handle = CreateFontIndirectW(&font);
    std::string face = KvStandinUtf8FromWide(KvStandinFontRealize(handle)->face);
    KvStandinFontDelete(handle);
    return face;
}

LOGFONTW Request(const char *name, uint16_t size, uint16_t style, bool expected = true) {
    KvNameRef value = nullptr;
    EXPECT_TRUE(KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(name), uint32_t(strlen(name)),
                                            value));
    LOGFONTW font;
    EXPECT_EQ(KvWinFontRequest(value, size, style, font), expected) << name;
    KvValueRelease(value);
    return font;
}

TEST(WinFontRequests, NameSizeAndStyleMakeTheLogFont) {
    struct Case {
        const char *name;
        uint16_t size, style;
        std::string face;
        LONG height, weight;
        BYTE italic;
        LONG orientation;
    } cases[] = {
        {"Helvetica", 12, 5, "Helvetica", 15, 500, 0, 0},
        {"Arial", 10, 7, "Arial", 12, 700, 0, 0},
        {"Arial", 9, 0x105, "Arial", 11, 500, 1, 0},
        {"Arial", 9, 0x205, "Arial", 11, 500, 0, 3450},
        {"Arial", 24, 0xC, "Arial", 28, 0, 0, 0},
        {"Times New Roman,Bold", 12, 5, "Times New Roman", 15, 500, 0, 0},
        {"(Menu)", 9, 5, "Segoe UI", 11, 500, 0, 0},
        {"(Text)", 12, 5, "Segoe UI", 15, 500, 0, 0},
        {"(styled text)", 12, 5, "Segoe UI", 15, 500, 0, 0},
        {"(Tooltip)", 8, 5, "Segoe UI", 9, 500, 0, 0},
        {"(System)", 0, 5, "Segoe UI", 0, 500, 0, 0},
    };
    for (const Case &c : cases) {
        LOGFONTW font = Request(c.name, c.size, c.style);
        EXPECT_EQ(Face(font), c.face) << c.name;
        EXPECT_EQ(font.lfHeight, c.height) << c.name << " " << c.size;
        EXPECT_EQ(font.lfWeight, c.weight) << c.name;
        EXPECT_EQ(font.lfItalic, c.italic) << c.name;
        EXPECT_EQ(font.lfOrientation, c.orientation) << c.name;
        EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    }
    Request("A face whose name has 31 units.", 12, 5, true);
    Request("A face whose name has 32 units..", 12, 5, false);
}

TEST(WinFontRequests, AReplacedFaceIsAskedForAgainAsTheTableSays) {
    struct Case {
        const char *requested;
        bool printer;
        std::string asked, realized;
    } cases[] = {
        {"Helvetica", false, "Arial", "Arial"},
        {"Times", false, "Times New Roman", "Times New Roman"},
        {"courier", false, "Courier New", "Courier New"},
        {"Geneva", true, "MS Sans Serif", "MS Sans Serif"},
        {"LucidaTypewriter", false, "Lucida Console", "Lucida Console"},
        {"New Century Schoolbook", false, "Times New Roman", "Times New Roman"},
        {"terminal", false, "Courier New", "Courier New"},
        // Neither installed nor in the table: the same face, or Arial for
        // printer metrics; GDI's own substitute either way.
        {"Vellum Sans", false, "Vellum Sans", "Arial"},
        {"Vellum Sans", true, "Arial", "Arial"},
    };
    for (const Case &c : cases) {
        LOGFONTW font = Request(c.requested, 12, 5);
        EXPECT_NE(Realized(font), c.requested) << "GDI gives another face for " << c.requested;
        KvWinFontSubstitute(font, c.printer);
        EXPECT_EQ(Face(font), c.asked) << c.requested;
        EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
        EXPECT_EQ(font.lfOutPrecision, OUT_TT_ONLY_PRECIS);
        EXPECT_EQ(font.lfHeight, 15);
        EXPECT_EQ(Realized(font), c.realized) << c.requested;
    }
}

} // namespace
