// A scrollbar's keys, presses, auto-repeat on the stand-in clock, hover
// parts, what the theme is told, and handlers that delete the bar, its
// group or its card while it runs.
#include <cmath>
#include <string>
#include <vector>

#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/controls/theme.h"
#include "foundation/kv_auto.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/test_theme.h"

namespace {

using Log = std::vector<std::string>;

// These are the X11 keysym values of the keys, passed as the second argument of keyDown. They are
// consecutive, so a new key must keep its own number and not just take the next free one.
enum : uint32_t {
    kKeyHome = 65360,
    kKeyLeft = 65361,
    kKeyUp = 65362,
    kKeyRight = 65363,
    kKeyDown = 65364,
    kKeyPageUp = 65365,
    kKeyPageDown = 65366,
    kKeyEnd = 65367,
};

// The base fixture supplies the stack, the card, the message log's hook in "end", and the timers.
// A press goes through press(), time passes through advance(), and the result is read back from
// the log and from g_scrollbarMode, a global that all bars share.
class ScrollbarEventsTest : public ControlEditFixture {
protected:
    void SetUp() override {
        ControlEditFixture::SetUp();
        g_lookAndFeel = kKvLookMotif;
        stack->open();
    }
    void TearDown() override {
        // These globals outlive the fixture. A test that stops halfway through a press would
        // otherwise hand its mode and its button mask to the next one.
        g_scrollbarMode = kKvScrollbarModeNone;
        g_mouseButtons = 0;
        g_lookAndFeel = kKvLookMotif;
        ControlEditFixture::TearDown();
    }
    // Makes a bar named "S", the prefix the expected log entries look for. With a group as owner
    // it goes into the group; with none it goes into the stack's control list and then onto the
    // card. The rectangle is set before the open, since opening can change the width.
    KvScrollbar *bar(const KvRectangle &rect, KvControl *owner = nullptr) {
        KvScrollbar *made = new KvScrollbar();
        made->setNameFromCString("S");
        made->setId(stack->newObjectId());
        made->applyRect(rect);
        if (KvGroup *group = KvAsGroup(owner)) {
            made->setOwner(group);
            group->appendControl(made);
        } else {
            stack->appendControl(made);
            card->appendControl(made);
            made->setOwner(card);
        }
        // Being added to an owner may already have opened the bar, and a second open would raise
        // the count again.
        if (made->getOpenCount() == 0)
            made->open();
        return made;
    }
    // The scrollbar messages and releases, not moves or focus.
    static Log Messages() {
        // Returns a copy and leaves the log as it is, so a test has to clear the log itself
        // between steps. Entries of every object pass, not just those of "S".
        Log out;
        for (const std::string &entry : TestLog())
            if (entry.find("scrollbar") != std::string::npos || entry.find("mouseUp") != std::string::npos ||
                entry.find("mouseRelease") != std::string::npos)
                out.push_back(entry);
        return out;
    }
    // mouseDown gets the button alone, so the position has to be stored first. Button n sets bit n
    // - 1 of the mask, so button 2 gives the value 2, and buttons count from 1. The mask is
    // replaced, not added to. It stays set after the call, which is what keeps the repeat going
    // until a test clears it.
    void press(KvScrollbar *target, int16_t x, int16_t y, uint32_t button = 1) {
        target->setLastMouse(x, y);
        g_mouseButtons = uint16_t(1u << (button - 1));
        target->mouseDown(button);
    }
    // Moves the clock once and then runs timers until nothing is due. A repeating press re-arms
    // itself from the new time, so one long advance gives one step, not several: advance(0.25)
    // after a press brings a single repeat even though the later rate is 0.05.
    void advance(double seconds) {
        TestClockNow() += seconds;
        while (runDue()) {
        }
    }
};

TEST_F(ScrollbarEventsTest, TheIncrementArrowRepeatsAfterTheDelayAtTheRateUntilTheRelease) {
    KvScrollbar *s = bar({10, 10, 200, 16});
    TestLog().clear();
    // The bar spans x 10 to 210, so 205 falls on the arrow at its right end. The press itself
    // makes the first step of 512, before any timer has run.
    press(s, 205, 18);
    EXPECT_EQ(Messages(), (Log{"S scrollbarLineInc(512)", "S scrollbarDrag(512)"}));
    EXPECT_EQ(timers(), (std::vector<std::string>{"internal2"}));
    TestLog().clear();
    // This stops just short of the 0.25 second delay, and the next advance of 0.001 reaches it.
    // After that first repeat the steps come every 0.05 seconds.
    advance(0.249);
    EXPECT_EQ(Messages(), Log{});
    advance(0.001);
    EXPECT_EQ(Messages(), (Log{"S scrollbarLineInc(1024)", "S scrollbarDrag(1024)"}));
    TestLog().clear();
    advance(0.05);
    EXPECT_EQ(Messages(), (Log{"S scrollbarLineInc(1536)", "S scrollbarDrag(1536)"}));
    // The button went up without a release: the next step performs it.
    TestLog().clear();
    g_mouseButtons = 0;
    advance(0.05);
    EXPECT_EQ(Messages(), (Log{"S mouseUp(1)"}));
    EXPECT_EQ(g_scrollbarMode, kKvScrollbarModeNone);
    EXPECT_TRUE(timers().empty());
    // Three steps of 512 were made. The step that found the button up released the bar without
    // moving the thumb again.
    EXPECT_EQ(s->thumbPosition, 1536);
}

TEST_F(ScrollbarEventsTest, AHandledStepSendsNoDragAndTheEndKeepsSendingTheLineMessage) {
    KvScrollbar *s = bar({10, 10, 200, 16});
    // A normal status tells the bar that the line message was handled, which suppresses the
    // scrollbarDrag that would follow. Other messages pass as not handled.
    end.onMessage = [](const std::string &entry) {
        return entry.find("scrollbarLineInc") != std::string::npos ? kKvEngineStatusNormal : kKvEngineStatusNotHandled;
    };
    // The highest position is the end less the thumb size: 65535 - 8192 = 57343. A line step from
    // here is clamped back to the same number, yet the message still goes out on the press and on
    // the repeat.
    s->thumbPosition = 65535 - 8192;
    TestLog().clear();
    press(s, 205, 18);
    advance(0.25);
    EXPECT_EQ(Messages(), (Log{"S scrollbarLineInc(57343)", "S scrollbarLineInc(57343)"}));
    g_mouseButtons = 0;
    s->mouseUp(1, false);
    // A page step at the end changes nothing and sends nothing.
    TestLog().clear();
    // The log was cleared after the release above, so the mouseUp expected here comes from the key
    // itself.
    s->keyDown(nullptr, kKeyPageDown);
    EXPECT_EQ(Messages(), (Log{"S mouseUp(1)"}));
}

TEST_F(ScrollbarEventsTest, PagingStopsOnceTheThumbHasPassedTheMouse) {
    KvScrollbar *s = bar({10, 10, 200, 16});
    // Position 150 lies on the track beyond the thumb, which starts at 0, so the press pages
    // forward.
    press(s, 150, 18);
    // Twenty rounds are more than paging can use. A step is 8192 - 512 = 7680, so eight of them
    // would cover the whole range, and the thumb must have stopped by its own rule.
    for (int i = 0; i < 20; i++)
        advance(0.25);
    double page = s->pageIncrement - s->lineIncrement;
    // Together these two pin the stopping step: the thumb's near edge is past the mouse now and
    // was not one page earlier.
    EXPECT_GT(s->getThumbRect(s->thumbPosition).x, 150);
    EXPECT_LE(s->getThumbRect(s->thumbPosition - page).x, 150);
    // A whole number of pages shows that the end did not stop the thumb, because the clamped
    // position 57343 is not a multiple of 7680.
    EXPECT_EQ(std::fmod(s->thumbPosition, page), 0);
    // The track before the thumb pages back until its far edge passes.
    g_mouseButtons = 0;
    s->mouseUp(1, false);
    press(s, 60, 18);
    for (int i = 0; i < 20; i++)
        advance(0.25);
    KvRectangle thumb = s->getThumbRect(s->thumbPosition);
    EXPECT_LT(thumb.x + thumb.width, 60);
}

TEST_F(ScrollbarEventsTest, KeysMoveTheThumbAndEndWithAMouseUp) {
    // Each row starts from 1000. A line is 512, giving 488 or 1512. Page Down adds the full 8192
    // to give 9192, unlike a press on the track, which moves by a page less a line. Page Up would
    // reach -7192 and is clamped to 0. Home is reported as scrollbarLineInc.
    struct Case {
        uint32_t key;
        double position;
        const char *message;
    } cases[] = {
        {kKeyHome, 0, "scrollbarLineInc"},   {kKeyLeft, 488, "scrollbarLineDec"},
        {kKeyUp, 488, "scrollbarLineDec"},   {kKeyRight, 1512, "scrollbarLineInc"},
        {kKeyDown, 1512, "scrollbarLineInc"}, {kKeyPageUp, 0, "scrollbarPageDec"},
        {kKeyPageDown, 9192, "scrollbarPageInc"}, {kKeyEnd, 57343, "scrollbarEnd"},
    };
    KvScrollbar *s = bar({10, 10, 200, 16});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Writing the field directly sends no message and skips the clamping, so each row starts
        // from the same place.
        s->thumbPosition = 1000;
        TestLog().clear();
        EXPECT_TRUE(s->keyDown(nullptr, c.key));
        EXPECT_EQ(s->thumbPosition, c.position);
        std::string text = std::to_string(int(c.position));
        EXPECT_EQ(Messages(), (Log{std::string("S ") + c.message + "(" + text + ")", "S scrollbarDrag(" + text + ")",
                                   "S mouseUp(1)"}));
    }
    // A key the bar has no use for is returned as not taken.
    EXPECT_FALSE(s->keyDown(nullptr, 'a'));
}

TEST_F(ScrollbarEventsTest, PositionsClampToTheRangeAndTheMessageUsesTheNumberFormat) {
    KvScrollbar *s = bar({10, 10, 200, 16});
    // The thumb may go from the start to the end less its size, so 95 of 100 with a size of 10
    // gives 90. A reversed range runs from 100 down to 0 + 16, so -50 gives 16. A size of 500
    // fills the range and leaves only 0. An empty range and a NaN also give the start.
    struct Case {
        double start, end, size, asked, expected;
    } cases[] = {
        {0, 100, 10, 95, 90},   {0, 100, 10, -5, 0},    {100, 0, 16, 150, 100},
        {100, 0, 16, -50, 16},  {100, 0, 16, 40, 40},   {0, 100, 500, 50, 0},
        {0, 0, 0, 50, 0},       {0, 100, 10, std::nan(""), 0},
    };
    struct Cut {
        double size, after;
    } cuts[] = {{500, 100}, {100, 100}, {99, 99}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        s->startValue = c.start;
        s->endValue = c.end;
        s->thumbSize = c.size;
        // No row expects -1, so a call that left the position alone would fail.
        s->thumbPosition = -1;
        s->setThumbPosition(c.asked, g_scrollbarDragName);
        EXPECT_EQ(s->thumbPosition, c.expected);
    }
    // A size beyond the range is cut to it.
    for (const Cut &c : cuts) {
        s->startValue = 0;
        s->endValue = 100;
        s->thumbSize = c.size;
        s->setThumbPosition(0, g_scrollbarDragName);
        EXPECT_EQ(s->thumbSize, c.after);
    }
    s->startValue = 0;
    s->endValue = 1;
    s->thumbSize = 0;
    // Equal minimum and maximum give exactly two decimals, so a third is sent as 0.33. The field
    // itself is not rounded by this check.
    s->formatMaximum = s->formatMinimum = 2;
    TestLog().clear();
    s->setThumbPosition(1.0 / 3, g_scrollbarDragName);
    EXPECT_EQ(Messages(), (Log{"S scrollbarDrag(0.33)"}));
}

TEST_F(ScrollbarEventsTest, SmallBarsAndTheFirstOpen) {
    TestThemeScope scope;
    // A vertical bar 20 wide and 50 high: no thumb of its own; little
    // arrows for the theme.
    KvScrollbar *s = bar({10, 10, 20, 50});
    EXPECT_FALSE(s->isHorizontal());
    EXPECT_EQ(s->getThumbRect(s->thumbPosition).height, 0);
    EXPECT_EQ(s->getThemeWidgetType(), kKvThemeWidgetLittleArrows);
    EXPECT_EQ(s->getThemeControlType(), 19u);
    // A bar 16 wide becomes 20 on its first open, with a border of 2.
    KvScrollbar *narrow = bar({40, 10, 16, 100});
    EXPECT_EQ(narrow->getRect().width, 20);
    EXPECT_EQ(narrow->getBorderWidth(), 2);
    // The macOS theme goes the other way.
    g_testThemeSwitches.id = kKvThemeIdMac;
    KvThemeInstallPlatform();
    KvScrollbar *wide = bar({70, 10, 20, 100});
    EXPECT_EQ(wide->getRect().width, 16);
}

TEST_F(ScrollbarEventsTest, TheThemeHearsTheActivePartAndTheHoverPart) {
    TestThemeScope scope;
    // The theme's hit test is made to answer with this part, so the hover below comes from the
    // theme and not from the bar's geometry.
    g_testThemeSwitches.hitPart = kKvScrollbarPartTrackDec;
    KvThemeInstallPlatform();
    KvScrollbar *s = bar({10, 10, 200, 16});
    s->mouseMove(50, 18);
    EXPECT_EQ(s->hoverPart, kKvScrollbarPartTrackDec);
    // The hover part stays the same through all rows, so these show what outranks it. Dragging
    // reports the thumb, and a press reports the part that belongs to g_scrollbarMode. Only the
    // pressed rows add 0x02 to the state.
    struct Case {
        uint32_t state;
        uint16_t mode;
        uint32_t part;
        uint32_t themeState;
    } cases[] = {
        {0, kKvScrollbarModeNone, kKvScrollbarPartTrackDec, 0x50},
        {kKvScrollbarStateDragging, kKvScrollbarModeNone, kKvScrollbarPartThumb, 0x50},
        {kKvScrollbarStatePressed, kKvScrollbarModeLineDec, kKvScrollbarPartDecArrow, 0x52},
        {kKvScrollbarStatePressed, kKvScrollbarModePageInc, kKvScrollbarPartTrackInc, 0x52},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        // The second argument is the mask of bits to change. Naming both clears the bit that the
        // previous row left set.
        s->setState(c.state, kKvScrollbarStatePressed | kKvScrollbarStateDragging);
        g_scrollbarMode = c.mode;
        KvThemeDrawInfo info{};
        info.widgetType = s->getThemeWidgetType();
        s->getThemeDrawInfo(info);
        EXPECT_EQ(info.part, c.part);
        EXPECT_EQ(info.state, c.themeState);
        EXPECT_EQ(info.attributes, kKvScrollbarThemeHorizontal);
        // The extra data is an array of six doubles holding the bar's values, here those of an
        // untouched bar, with the end at 65535 and the line step of 512 last.
        const double *values = static_cast<const double *>(info.extra);
        EXPECT_EQ((std::vector<double>(values, values + 6)), (std::vector<double>{0, 0, 65535, 8192, 8192, 512}));
    }
    s->setState(0, kKvScrollbarStatePressed | kKvScrollbarStateDragging);
    g_scrollbarMode = kKvScrollbarModeNone;
    s->mouseLeave();
    EXPECT_EQ(s->hoverPart, 0);
    s->changeFlags(kKvObjectFlagDisabled, kKvObjectFlagDisabled);
    KvThemeDrawInfo info{};
    s->getThemeDrawInfo(info);
    EXPECT_EQ(info.state, 1u);
}

// Button 2 jumps the thumb to the mouse only where the track is longer
// than the scale's two 15-pixel margins.
TEST_F(ScrollbarEventsTest, ButtonTwoJumpsOnlyOnATrackLongerThanItsMargins) {
    // The margins take 15 + 15 = 30 pixels. At a width of 30 nothing is left, so there is no jump.
    // At 31 one pixel remains, from x 25 to 26, and a press at 26 is its far end, which gives a
    // position above 0.
    struct Case {
        int16_t width;
        int16_t x;
        bool jumps;
    } cases[] = {{30, 25, false}, {31, 26, true}, {200, 110, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        KvScrollbar *s = bar({10, 10, uint16_t(c.width), 20});
        s->changeFlags(kKvScrollbarFlagScale, kKvScrollbarFlagScale);
        TestLog().clear();
        press(s, c.x, 20, 2);
        EXPECT_EQ(s->getStateFlag(kKvScrollbarStateDragging), c.jumps);
        EXPECT_EQ(s->thumbPosition > 0, c.jumps);
        g_mouseButtons = 0;
        // The release comes before the log is read, so a drag message sent at either moment
        // counts.
        s->mouseUp(2, false);
        bool dragged = false;
        for (const std::string &entry : Messages())
            dragged = dragged || entry.rfind("S scrollbarDrag", 0) == 0;
        EXPECT_EQ(dragged, c.jumps);
    }
}

// Every message the bar sends, with a handler that deletes the bar, its
// group or its card: nothing is left pressed, repeating or pointing at it.
TEST_F(ScrollbarEventsTest, HandlersThatDeleteTheBarOrItsOwnersLeaveNothingBehind) {
    struct Case {
        const char *message;
        int16_t x;
        const char *victim;
    } cases[] = {
        {"scrollbarLineInc", 205, "bar"},  {"scrollbarDrag", 205, "bar"}, {"mouseUp", 205, "bar"},
        {"scrollbarPageInc", 150, "bar"},  {"scrollbarDrag", 205, "group"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.message) + " " + c.victim);
        KvGroup *group = nullptr;
        // The group is opened before the bar goes in, so the bar joins an owner that is already
        // open.
        if (std::string(c.victim) == "group") {
            group = new KvGroup();
            group->setId(stack->newObjectId());
            stack->appendControl(group);
            card->appendControl(group);
            group->setOwner(card);
            group->open();
        }
        KvScrollbar *s = bar({10, 10, 200, 16}, group);
        // The deletion may free the bar during the advances below, and the handle is what tells
        // whether "s" may still be touched.
        KvAutoObjectHandle held(s);
        std::string wanted = std::string("S ") + c.message;
        bool done = false;
        // The handler captures locals of this round by reference, so it is taken off again at the
        // end of the round. The "done" flag keeps a later message from deleting the victim twice.
        end.onMessage = [&](const std::string &entry) {
            if (!done && entry.rfind(wanted, 0) == 0) {
                done = true;
                KvControl *victim = group != nullptr ? static_cast<KvControl *>(group) : s;
                EXPECT_TRUE(victim->deleteObject());
                victim->scheduleDeletion();
            }
            // Not handled makes the bar go on with its default action after its own deletion,
            // which is the path under test.
            return kKvEngineStatusNotHandled;
        };
        press(s, c.x, 18);
        // The first advance brings the repeat if one is still armed. The second, with the button
        // up, lets a live bar find the release, which is where the "mouseUp" row gets its message.
        advance(0.25);
        g_mouseButtons = 0;
        advance(0.05);
        // The handle is asked first, since isLive() on a freed bar would read released memory.
        if (held.isValid() && s->isLive())
            s->mouseUp(1, false);
        EXPECT_TRUE(done);
        EXPECT_EQ(g_scrollbarMode, kKvScrollbarModeNone);
        EXPECT_TRUE(timers().empty());
        end.onMessage = nullptr;
    }
}

// A group's bar: a press reaches no "mouseDown" of the group, and a dragged
// thumb scrolls the group.
TEST_F(ScrollbarEventsTest, AGroupsBarTakesThePressAndItsThumbScrollsTheGroup) {
    KvGroup *group = new KvGroup();
    group->setNameFromCString("G");
    group->setId(stack->newObjectId());
    stack->appendControl(group);
    card->appendControl(group);
    group->setOwner(card);
    group->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
    // The child is 400 high in a group of 100, which gives the group something to scroll.
    KvScrollbar *child = bar({20, 20, 40, 400}, group);
    child->setNameFromCString("C");
    group->applyRect({10, 10, 100, 100});
    group->open();
    group->setScrollbarShown(false, true);
    group->setScrollbarShown(false, true);
    KvScrollbar *v = KvScrollbarCast(group->getVScrollbar());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getRect().x + v->getRect().width, 110);
    // The bar's own messages are blocked, so the drag message looked for below carries the group's
    // name, "G".
    EXPECT_TRUE(v->getStateFlag(kKvObjectStateMessagesBlocked));
    TestLog().clear();
    // A press on the bar's track after the thumb pages the group down.
    group->setLastMouse(100, 100);
    g_mouseButtons = 1;
    EXPECT_TRUE(group->mouseDown(1));
    g_mouseButtons = 0;
    EXPECT_TRUE(group->mouseUp(1, false));
    for (const std::string &entry : TestLog())
        EXPECT_EQ(entry.find("mouseDown"), std::string::npos) << entry;
    EXPECT_GT(group->getScrollY(), 0);
    // The bar's range is in pixels of scroll, so the thumb position without its fraction is the
    // scroll offset.
    EXPECT_EQ(group->getScrollY(), int32_t(v->thumbPosition));
    bool scrolled = false;
    for (const std::string &entry : TestLog())
        scrolled = scrolled || entry.rfind("G scrollbarDrag", 0) == 0;
    EXPECT_TRUE(scrolled);
    // The thumb dragged down scrolls further.
    int32_t before = group->getScrollY();
    // The thumb has moved with the paging, so its rectangle is asked for again before it is
    // grabbed at the centre.
    KvRectangle thumb = v->getThumbRect(v->thumbPosition);
    int16_t cx = int16_t(thumb.x + thumb.width / 2), cy = int16_t(thumb.y + thumb.height / 2);
    group->setLastMouse(cx, cy);
    g_mouseButtons = 1;
    EXPECT_TRUE(group->mouseDown(1));
    EXPECT_TRUE(group->mouseMove(cx, int16_t(cy + 20)));
    g_mouseButtons = 0;
    EXPECT_TRUE(group->mouseUp(1, false));
    EXPECT_GT(group->getScrollY(), before);
    EXPECT_EQ(group->getScrollY(), int32_t(v->thumbPosition));
    // Turned off, the bar is gone.
    group->setScrollbarShown(false, false);
    EXPECT_EQ(group->getVScrollbar(), nullptr);
}

} // namespace
