// A stand-in menu as the X11 bridge lays it out and draws it: rows of the
// shown items (separators thinner), which rows can be lit, the key
// equivalents' signs, the application menu's texts, and the lit row's and
// the scroll arrows' pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/macos/standin/x11/x11_menu_look.h"

namespace {

class MenuLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_menu = KvStandinMenuCreate();
        m_submenu = KvStandinMenuCreate();
        Add(u"Open")->keyEquivalent = u"o";
        KvStandinMenuInsertSeparator(m_menu, KvStandinMenuNumberOfItems(m_menu));
        Add(u"Hidden")->hidden = true;
        KvStandinMenuItemSetSubmenu(Add(u"Colours"), m_submenu);
        Add(u"Off")->enabled = false;
    }
    void TearDown() override {
        KvStandinMenuDestroy(m_menu);
        KvStandinMenuDestroy(m_submenu);
    }
    KvStandinMenuItem *Add(const std::u16string &title) {
        KvStandinMenuItem *item = KvStandinMenuInsertItem(m_menu, KvStandinMenuNumberOfItems(m_menu));
        item->title = title;
        return item;
    }

    KvStandinMenu *m_menu = nullptr;
    KvStandinMenu *m_submenu = nullptr;
};

TEST_F(MenuLookTest, RowsOfTheShownItems) {
    KvX11MenuLook look(m_menu);
    std::vector<std::vector<int32_t>> rows;
    for (const KvX11MenuRow &row : look.rows())
        rows.push_back({row.item, row.top, row.height, row.separator ? 1 : 0});
    EXPECT_EQ(rows, (std::vector<std::vector<int32_t>>{{0, 5, 22, 0}, {1, 27, 11, 1}, {3, 38, 22, 0}, {4, 60, 22, 0}}));
    EXPECT_EQ(look.height(), 87);
    EXPECT_EQ(look.rowOfItem(2), -1);
    EXPECT_EQ(look.rowOfItem(3), 2);
    EXPECT_EQ(look.rowAt(4), -1);
    EXPECT_EQ(look.rowAt(30), 1);
    EXPECT_EQ(look.rowAt(81), 3);
    EXPECT_EQ(look.rowAt(82), -1);
    // The separator and the disabled item cannot be lit; a submenu's title can.
    std::vector<bool> selectable;
    for (int32_t row = -1; row <= 4; row++)
        selectable.push_back(look.isSelectable(row));
    EXPECT_EQ(selectable, (std::vector<bool>{false, true, false, true, false, false}));
    EXPECT_GE(look.width(), 100);
}

TEST(MenuLookTexts, KeyEquivalentsAndTheApplicationMenu) {
    struct Case {
        const char16_t *key;
        uint32_t mask;
        const char16_t *shown;
    } cases[] = {
        {u"", kKvStandinCommandKeyMask, u""},
        {u"s", kKvStandinCommandKeyMask, u"\u2318S"},
        {u"s", kKvStandinShiftKeyMask | kKvStandinCommandKeyMask, u"\u21E7\u2318S"},
        {u"q", kKvStandinControlKeyMask | kKvStandinAlternateKeyMask | kKvStandinShiftKeyMask | kKvStandinCommandKeyMask,
         u"\u2303\u2325\u21E7\u2318Q"},
        {u",", kKvStandinCommandKeyMask, u"\u2318,"},
    };
    for (const Case &c : cases) {
        KvStandinMenuItem item;
        item.keyEquivalent = c.key;
        item.keyEquivalentModifierMask = c.mask;
        EXPECT_EQ(KvX11MenuKeyText(item), std::u16string(c.shown));
    }
    KvStandinMenu *app = KvStandinMenuCreate();
    app->title = u"halvex-mac";
    KvStandinMenuItem *quit = KvStandinMenuInsertItem(app, 0);
    quit->title = u"appMenu.quit";
    KvStandinMenuItem *showAll = KvStandinMenuInsertItem(app, 1);
    showAll->title = u"appMenu.showAll";
    KvStandinMenuItem *plain = KvStandinMenuInsertItem(app, 2);
    plain->title = u"Quit";
    EXPECT_EQ(KvX11MenuShownTitle(*quit), u"Quit halvex-mac");
    EXPECT_EQ(KvX11MenuShownTitle(*showAll), u"Show All");
    EXPECT_EQ(KvX11MenuShownTitle(*plain), u"Quit");
    KvStandinMenuDestroy(app);
}

TEST_F(MenuLookTest, LitRowAndScrollArrows) {
    KvX11MenuLook look(m_menu);
    int32_t width = look.width(), height = 60;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    auto at = [&](int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; };
    constexpr uint32_t kBackground = 0xF7F7F7, kLit = 0x3370E6;
    look.draw(pixels.data(), uint32_t(width) * 4, height, 0, 0);
    EXPECT_EQ(at(6, 16), kLit);
    EXPECT_EQ(at(6, 45), kBackground);
    // Cut short with more below: an arrow at the bottom's middle, none at the top.
    look.draw(pixels.data(), uint32_t(width) * 4, height, 0, -1);
    EXPECT_EQ(at(6, 16), kBackground);
    EXPECT_NE(at(width / 2, height - 9), kBackground);
    EXPECT_EQ(at(width / 2, 2), kBackground);
    // Scrolled down to the end: the arrow is at the top.
    look.draw(pixels.data(), uint32_t(width) * 4, height, look.height() - height, -1);
    EXPECT_NE(at(width / 2, 9), kBackground);
    EXPECT_EQ(at(width / 2, height - 9), kBackground);
}

} // namespace
