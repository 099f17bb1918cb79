// The fonts of control parts: the non-client metrics' menu, status and
// message fonts by control type, sized by the display's dots an inch, and
// the version's default face when the metrics cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "engine/text/font_cache.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "platform/windows/engine/win_control_fonts.h"
#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_user.h"

namespace {

class WinControlFontsTest : public ::testing::Test {
  protected:
    // The settings and the version are shared by the process, so both go back to their defaults,
    // 10.0 for the version.
    void TearDown() override {
        KvStandinUserReset();
        KvStandinSetVersion(10, 0);
    }
    // Returns the face as UTF-8, to compare with plain literals, and passes the size through the
    // reference.
    static std::string Face(uint32_t type, int32_t part, uint32_t &r_size) {
        std::u16string face;
        KvWinControlFontFace(type, part, face, r_size);
        return KvStandinUtf8FromWide(face);
    }
};

TEST_F(WinControlFontsTest, FacesAndSizesByTypeDotsAndVersion) {
    // The sizes follow 12 * 96 / dpi: 12 at 96 dots an inch and 8 at 144. In the last row the
    // metrics can be read, yet the older version's Tahoma comes back, so a negative part passes
    // them by.
    const struct {
        const char *what;
        uint32_t type;
        int32_t part;
        int dpi;
        bool metrics;
        uint32_t major;
        const char *face;
        uint32_t size;
    } cases[] = {
        {"a button: the message font", 1, 0, 96, true, 10, "Segoe UI", 12},
        {"a menu item: the menu font", 10, 0, 96, true, 10, "Segoe UI", 12},
        {"a tooltip: the status font", 20, 0, 96, true, 10, "Segoe UI", 12},
        {"144 dots an inch: 12 pixels are 8 points", 1, 0, 144, true, 10, "Segoe UI", 8},
        {"no metrics from 6.0 on", 1, 0, 96, false, 6, "Segoe UI", 12},
        {"no metrics before 6.0", 1, 0, 96, false, 5, "Tahoma", 11},
        {"a negative part takes the default", 1, -1, 96, true, 5, "Tahoma", 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row sets all three, so nothing is left over from the row before.
        KvStandinSettings().dpiX = c.dpi;
        KvStandinSettings().nonClientMetrics = c.metrics;
        KvStandinSetVersion(c.major, 0);
        uint32_t size = 0;
        EXPECT_EQ(Face(c.type, c.part, size), c.face);
        EXPECT_EQ(size, c.size);
    }
}

TEST_F(WinControlFontsTest, TheEngineFontIsPlainAndNoNativeGivesNone) {
    KvFontInitialize();
    KvFont *font = nullptr;
    // With the fourth argument true the call refuses and leaves the font null.
    EXPECT_FALSE(KvPlatformGetControlFont(1, 0, 0, true, font));
    EXPECT_EQ(font, nullptr);
    // Without the metrics, the face and size asserted below can come only from the version's
    // default.
    KvStandinSettings().nonClientMetrics = false;
    ASSERT_TRUE(KvPlatformGetControlFont(1, 0, 0, false, font));
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(KvNameIsEqualToCaseless(font->name, KvNAME("Segoe UI")));
    EXPECT_EQ(font->size, 12u);
    EXPECT_EQ(font->flags, 0u);
    // The successful call hands over a reference, which is given back here.
    KvFontRelease(font);
}

} // namespace
