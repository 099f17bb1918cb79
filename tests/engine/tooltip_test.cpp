// The tooltip: armed by a control's text and the card's moves, opened by
// its timer for palettes and the active stack only, replaced at once from
// one control to the next, closed after the hide delay, sized from its
// font, drawn on its colour, and safe when its card goes away.
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/controls/tooltip.h"
#include "engine/text/font_cache.h"
#include "engine/drawing/font_text.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/test_theme.h"

namespace {

using Log = std::vector<std::string>;
// The state bit that makes the stack the active one here. changeState takes the new value first
// and a mask second, so 0 with this mask clears the bit and leaves the others alone.
constexpr uint32_t kStackFocused = 0x10;

class TooltipTest : public ControlEditFixture {
protected:
    // The graphics library is started once for the whole suite and finalised after its last test,
    // since the fonts and contexts of each test depend on it.
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }
    void SetUp() override {
        ControlEditFixture::SetUp();
        KvFontInitialize();
        // The dispatcher makes the platform fonts the tooltip measures with.
        g_dispatcher = new KvDispatcher();
        KvStackListsCreate();
        tooltip = new KvTooltip();
        card->applyRect({0, 0, 200, 100});
        stack->changeState(kStackFocused, kStackFocused);
        // Both times are in milliseconds: 500 of waiting opens the tooltip and 5000 after a move
        // closes it. The steps in the tests are chosen around these two values.
        g_tooltipDelay = 500;
        g_tooltipTime = 5000;
    }
    // Teardown runs backwards through SetUp: the tooltip goes while the stack lists and the
    // dispatcher still exist.
    void TearDown() override {
        delete tooltip;
        KvStackListsDestroy();
        delete g_dispatcher;
        g_dispatcher = nullptr;
        ControlEditFixture::TearDown();
    }
    void say(const char *text) {
        KvAutoString value(TestString(text));
        tooltip->setText(value);
    }
    // The test clock counts seconds, hence the division: 600 moves it by 0.6. The loop runs until
    // nothing is due, so a timer that a callback arms for a time already reached runs in the same
    // step.
    void advance(uint32_t milliseconds) {
        TestClockNow() += milliseconds / 1000.0;
        while (runDue()) {
        }
    }
    bool open() { return tooltip->getOpenCount() > 0; }

    KvTooltip *tooltip = nullptr;
};

TEST_F(TooltipTest, TheDelayOpensItAndMovesCloseItAfterTheHideDelay) {
    say("Hello");
    tooltip->mouseMoved(20, 20, card);
    EXPECT_EQ(timers(), (Log{"internal"}));
    // 400 is short of the 500 delay, and the further 200 bring the wait to 600, so the timer has
    // fired by the second check.
    advance(400);
    EXPECT_FALSE(open());
    advance(200);
    EXPECT_TRUE(open());
    EXPECT_TRUE(tooltip->isShown());
    // It stays while the mouse rests.
    advance(20000);
    EXPECT_TRUE(open());
    // A move arms the close; a later move re-arms it.
    tooltip->mouseMoved(22, 20, card);
    // The first move would close it at 5000. The second move, at 4000, starts the wait again, so
    // at 8000 only 4000 have counted and it is open. Another 1500 makes 5500, and it closes.
    advance(4000);
    tooltip->mouseMoved(23, 20, card);
    advance(4000);
    EXPECT_TRUE(open());
    advance(1500);
    EXPECT_FALSE(open());
    // Shown for this text: moves do not bring it back.
    tooltip->mouseMoved(24, 20, card);
    // The move after the close arms no timer at all, so no amount of waiting could open it.
    EXPECT_EQ(timers(), Log{});
    advance(1000);
    EXPECT_FALSE(open());
    // Entering a control again (a new text) does.
    say("");
    // The empty text in between is what makes the same words count as new. Setting "Hello" twice
    // in a row would not stand for leaving and entering a control.
    say("Hello");
    tooltip->mouseMoved(24, 20, card);
    advance(600);
    EXPECT_TRUE(open());
}

TEST_F(TooltipTest, WhenItDoesNotOpen) {
    struct Case {
        const char *name;
        uint32_t delay;
        int32_t x, y;
        bool activeStack;
        bool hasCard;
    } cases[] = {
        {"a delay of 0 never opens by waiting", 0, 20, 20, true, true},
        {"the point left the card", 500, 300, 20, true, true},
        {"a stack neither active nor a palette", 500, 20, 20, false, true},
        {"no card reported", 500, 20, 20, true, false},
    };
    for (const Case &c : cases) {
        // Drops the card remembered from the case before, without which the last case would not
        // really be one with no card reported.
        tooltip->forgetCard(card);
        g_tooltipDelay = uint16_t(c.delay);
        stack->changeState(c.activeStack ? kStackFocused : 0, kStackFocused);
        say("");
        say("Hello");
        if (c.hasCard)
            tooltip->mouseMoved(c.x, c.y, card);
        else
            tooltip->openTip();
        // 2000 is four times the delay of the other cases, so a tooltip that was going to open
        // would have done so.
        advance(2000);
        EXPECT_FALSE(open()) << c.name;
        tooltip->hide();
    }
}

TEST_F(TooltipTest, FromOneControlToTheNextItIsReplacedAtOnce) {
    say("First");
    tooltip->mouseMoved(20, 20, card);
    advance(600);
    ASSERT_TRUE(open());
    // The width is kept because the same window is reused: a larger width after the longer text
    // shows that the tooltip was measured again and not just given other words.
    uint16_t firstWidth = tooltip->getRect().width;
    say("A much longer second text");
    // The clock has not moved since the text changed, so the replacement did not wait for a new
    // delay.
    EXPECT_TRUE(open());
    EXPECT_TRUE(tooltip->isShown());
    EXPECT_GT(tooltip->getRect().width, firstWidth);
    tooltip->hide();
    EXPECT_FALSE(open());
    // Hiding also empties the text and cancels the timer, so nothing is left that could open it
    // again later.
    EXPECT_TRUE(KvStringIsEmpty(tooltip->getText()));
    EXPECT_EQ(timers(), Log{});
}

TEST_F(TooltipTest, ItsSizeComesFromItsFont) {
    say("Short\nA longer line");
    tooltip->mouseMoved(20, 20, card);
    advance(600);
    ASSERT_TRUE(open());
    KvFont *font = nullptr;
    ASSERT_TRUE(KvFontCreate(KvNAME("Helvetica"), 0, 12, font));
    KvAutoString longer(TestString("A longer line"));
    int32_t lineWidth = KvFontMeasureText(font, longer, KvGAffineTransformMakeIdentity());
    int32_t lineHeight = int32_t(KvFontGetAscent(font) + KvFontGetDescent(font));
    KvFontRelease(font);
    // The longest line sets the width, with 8 pixels added. The height is two lines, one for each
    // part around the line break, with 6 added.
    EXPECT_EQ(tooltip->getRect().width, lineWidth + 8);
    EXPECT_EQ(tooltip->getRect().height, 2 * lineHeight + 6);
}

TEST_F(TooltipTest, ItDrawsOnItsColourWithAFrameOnlyWithoutATheme) {
    say("Hi");
    tooltip->mouseMoved(20, 20, card);
    advance(600);
    ASSERT_TRUE(open());
    KvRectangle rect = tooltip->getRect();
    struct Case {
        const char *name;
        bool theme;
        uint32_t corner;
    } cases[] = {
        {"tooltip_plain", false, 0xFF000000},
        {"tooltip_themed", true, 0xFFFFFFCF},
    };
    for (const Case &c : cases) {
        // A new scope for each case keeps the theme installed for one from reaching another, so
        // the plain case really draws without a theme.
        TestThemeScope scope;
        if (c.theme)
            KvThemeInstallPlatform();
        KvGraphicsContext context(rect.width, rect.height, true);
        tooltip->render(&context, KvRectangle{0, 0, rect.width, rect.height});
        KvGContextRef g = context.getGContext();
        // The grid is built from the context's raw pixels at four bytes each, so a row takes width
        // times 4 bytes.
        PixelGrid grid = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)),
                                            KvGContextGetWidth(g), KvGContextGetHeight(g), KvGContextGetWidth(g) * 4,
                                            false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(c.name));
        // The corner pixel tells the two apart: the black of the frame without a theme, the
        // background colour with one.
        EXPECT_EQ(grid.at(0, 0), c.corner) << c.name;
        // One pixel in from the last column and row lies inside the frame, so it shows the
        // background in both cases.
        EXPECT_EQ(grid.at(rect.width - 2, rect.height - 2), 0xFFFFFFCFu) << c.name;
        // The text starts at x 4: nothing of it in the first columns.
        bool inkBefore = false;
        bool inkAfter = false;
        // The outermost pixels on every side are skipped, since the plain case's black frame would
        // otherwise count as ink.
        for (uint32_t y = 1; y + 1 < grid.height; y++) {
            for (uint32_t x = 1; x < 4; x++)
                inkBefore = inkBefore || grid.at(x, y) != 0xFFFFFFCFu;
            for (uint32_t x = 4; x + 1 < grid.width; x++)
                inkAfter = inkAfter || grid.at(x, y) != 0xFFFFFFCFu;
        }
        EXPECT_FALSE(inkBefore) << c.name;
        EXPECT_TRUE(inkAfter) << c.name;
    }
}

TEST_F(TooltipTest, ACardThatGoesAwayIsForgotten) {
    struct Case {
        const char *name;
        bool shown;
    } cases[] = {{"deleted while armed", false}, {"deleted while shown", true}};
    for (const Case &c : cases) {
        auto *other = new KvCard();
        stack->appendCard(other);
        other->applyRect({0, 0, 200, 100});
        say("");
        say("Hello");
        tooltip->mouseMoved(20, 20, other);
        if (c.shown) {
            advance(600);
            ASSERT_TRUE(open()) << c.name;
        }
        stack->removeCard(other);
        delete other;
        // Checked right after the delete, before the clock moves: the card must be forgotten when
        // it goes, not when a timer next looks at it.
        EXPECT_EQ(tooltip->getRememberedCard(), nullptr) << c.name;
        // 6000 passes both the opening delay of 500 and the hide delay of 5000, so a timer left
        // over from either case would fire now. The direct open and hide then try the paths that
        // use the card.
        advance(6000);
        tooltip->openTip();
        tooltip->hide();
    }
}

TEST_F(TooltipTest, TheControlUnderTheMouseRefreshesAShownTooltip) {
    EditControl *a = place({10, 10, 40, 40});
    a->tool = kKvToolBrowse;
    // The card and its controls reach the tooltip through this global, so it has to point at the
    // fixture's own one. It is cleared at the end because TearDown deletes that tooltip.
    KvObjectHandleAssign(g_tooltipStack, tooltip);
    KvAutoString tip(TestString("Old"));
    a->setTooltipText(tip);
    // The move goes through the card, which finds the control itself: 20, 20 lies inside its
    // rectangle from 10 to 50, while the later 150, 80 lies outside.
    card->mouseMove(20, 20);
    EXPECT_EQ(KvObjectHandleGet(g_mouseControl), a);
    advance(600);
    ASSERT_TRUE(open());
    KvAutoString text(TestString("New text"));
    // Setting property 366 on the control under the mouse changes the words of the open tooltip
    // without another move and without closing it.
    EXPECT_TRUE(a->setPropertyValue(366, text));
    EXPECT_EQ(TextOf(tooltip->getText()), "New text");
    EXPECT_TRUE(open());
    // The card hides it when no control takes the move.
    card->mouseMove(150, 80);
    EXPECT_FALSE(open());
    KvObjectHandleClear(g_tooltipStack);
}

} // namespace
