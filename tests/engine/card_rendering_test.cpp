// When cards are painted: the screen lock and update machinery, the update
// step painting a stack's dirty region through its window (drawn directly
// and through the tile cache), the card's hit test while handlers delete
// controls, and the rubber band's selection.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/main_loop.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_region.h"
#include "graphics/kv_tile_cache.h"
#include "graphics/memory_stack_surface.h"
#include "tests/support/graphics_pixel_test.h"
#include "tests/support/stack_test_support.h"

namespace {

// Clears the four globals that every test here shares. Only the redraw bit is taken out of
// g_deferredActions, so other actions that happen to be pending survive the reset.
void ResetRedrawState() {
    g_lockScreenCount = 0;
    g_screenDirty = false;
    g_screenUpdatesDisabled = false;
    g_deferredActions &= ~uint32_t(kKvDeferredActionRedraw);
}

// Tells whether a repaint has been scheduled. That differs from KvRedrawIsUpdateNeeded, which
// turns true as soon as something is dirty, even while a lock or a disable holds the scheduling
// back.
bool UpdateRaised() { return (g_deferredActions & kKvDeferredActionRedraw) != 0; }

// Resets on both sides of each test because the lock count and flags are process-wide: a count
// left above zero would keep later tests from raising any update.
class ScreenLockTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRedrawState(); }
    void TearDown() override { ResetRedrawState(); }
};

TEST_F(ScreenLockTest, LocksNestAndTheLastUnlockRaisesTheUpdate) {
    KvScreenLock();
    KvScreenLock();
    // KvScreenUnlock returns the number of locks still held, so two locks count down as 1, then 0.
    // Only the step to 0 schedules the repaint.
    EXPECT_EQ(KvScreenUnlock(), 1u);
    EXPECT_TRUE(KvScreenIsLocked());
    // A change while locked is recorded, not painted.
    KvRedrawRequestUpdate();
    EXPECT_TRUE(KvRedrawIsUpdateNeeded());
    EXPECT_FALSE(UpdateRaised());
    EXPECT_EQ(KvScreenUnlock(), 0u);
    EXPECT_FALSE(KvScreenIsLocked());
    EXPECT_TRUE(UpdateRaised());
}

TEST_F(ScreenLockTest, CounterCases) {
    // Each case starts unlocked, with a dirty screen and nothing raised, so the raised column
    // shows whether the calls in run scheduled the repaint themselves. An unlock at zero must not,
    // even though the screen is dirty.
    struct Case {
        const char *name;
        void (*run)();
        uint16_t count;
        bool raised;
    } cases[] = {
        {"unlock at zero changes nothing", [] { EXPECT_EQ(KvScreenUnlock(), 0u); }, 0, false},
        {"65536 locks wrap to unlocked",
         [] {
             // The counter is expected to wrap at 16 bits: 65535 locks give 65535 and one more
             // gives 0, which then counts as unlocked and raises the update. The loop variable is
             // 32 bits wide because a 16-bit one could never reach 65536 and the loop would not
             // end.
             for (uint32_t i = 0; i < 65536; i++)
                 KvScreenLock();
         },
         0, true},
        {"force unlock clears every lock",
         [] {
             for (int i = 0; i < 5; i++)
                 KvScreenLock();
             KvScreenForceUnlock();
         },
         0, true},
        {"restoring a count of 0 raises",
         [] {
             KvScreenLock();
             // Starts at a value the lock count does not have, so the check below proves that the
             // save really wrote the current count of 1.
             uint16_t saved = 7;
             KvScreenSaveLockState(saved);
             EXPECT_EQ(saved, 1u);
             // One lock is still held here, so the restore takes the count from 1 to 0 and has to
             // raise the update just as an unlock would.
             KvScreenRestoreLockState(0);
         },
         0, true},
        {"restoring a lock keeps it", [] { KvScreenRestoreLockState(3); }, 3, false},
        {"unlock with effects reaching 0 raises",
         [] {
             KvScreenLock();
             KvScreenUnlockWithEffects();
         },
         0, true},
    };
    for (const Case &c : cases) {
        // The reset comes first because it also clears g_screenDirty; setting the flag before it
        // would leave nothing to raise.
        ResetRedrawState();
        g_screenDirty = true;
        c.run();
        EXPECT_EQ(g_lockScreenCount, c.count) << c.name;
        EXPECT_EQ(UpdateRaised(), c.raised) << c.name;
    }
}

// Disabling is a second gate beside the lock count. The request made meanwhile stays recorded as
// dirty, and enabling again turns that record into a scheduled update.
TEST_F(ScreenLockTest, DisabledUpdatesRecordButDoNotRaise) {
    KvRedrawDisableUpdates();
    KvRedrawRequestUpdate();
    EXPECT_TRUE(KvRedrawIsUpdateNeeded());
    EXPECT_FALSE(UpdateRaised());
    KvRedrawEnableUpdates();
    EXPECT_TRUE(UpdateRaised());
    // Nothing dirty, nothing raised.
    ResetRedrawState();
    KvRedrawEnableUpdates();
    EXPECT_FALSE(UpdateRaised());
}

// A window platform whose windows are memory surfaces; an update paints the
// region at once from the stack's rendering.
class MemoryWindows : public KvStackWindowPlatform {
public:
    // The surface has the 60 by 40 size that the fixture gives its stack. It replaces the one from
    // an earlier call, so this platform serves a single window at a time, and the other methods
    // ignore the window id.
    KvWindowId realizeWindow(KvStack *) override {
        surface = std::make_unique<KvMemoryStackSurface>(60, 40, true);
        return 7;
    }
    void destroyWindow(KvStack *, KvWindowId) override {}
    void setWindowRect(KvStack *, KvWindowId, const KvRectangle &) override {}
    void applyWindowOwner(KvStack *, KvWindowId) override {}
    void applyWindowAlpha(KvStack *, KvWindowId, uint8_t) override {}
    // Paints synchronously, so the pixels can be read as soon as the deferred redraw returns. The
    // log keeps only the bounding box of the region: two separate dirty areas appear as the one
    // rectangle that encloses them.
    void updateWindow(KvStack *stack, KvWindowId, KvGRegionRef region) override {
        KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
        updates.push_back(KvRectangle{int16_t(bounds.x), int16_t(bounds.y), uint16_t(bounds.width),
                                      uint16_t(bounds.height)});
        stack->renderToSurface(surface.get(), region);
    }
    // Does nothing, so an update that arrives with a callback leaves neither pixels nor an entry
    // in updates.
    void updateWindowWithCallback(KvStack *, KvWindowId, KvGRegionRef, KvStackSurfaceCallback, void *) override {}

    // Null until the stack's window is realized, so windowPixels may be called only after
    // openStack.
    std::unique_ptr<KvMemoryStackSurface> surface;
    std::vector<KvRectangle> updates;
};

// Widens each 8-bit channel to 16 bits by multiplying by 257, which repeats the byte: 0xFF becomes
// 0xFFFF and 0x80 becomes 0x8080. The top byte of the pixel, its alpha, is ignored.
KvColor Color(uint32_t pixel) {
    return KvColor{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                   uint16_t((pixel & 0xFF) * 257)};
}

// Gives each test a 60 by 40 stack whose windows are memory surfaces. Tests compare windowPixels,
// what the update step painted, with directPixels, the card drawn afresh, so a dirty area that was
// missed shows up as a difference. The size is repeated in realizeWindow and directPixels and has
// to be changed in all three together.
class CardRenderingTest : public StackFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }

    void SetUp() override {
        StackFixture::SetUp();
        ResetRedrawState();
        // Installed before any test opens the stack, since opening is what asks the platform for a
        // window.
        g_stackWindowPlatform = &windows;
        stack.reset(makeStack("Painted"));
        stack->applyRect(KvRectangle{100, 100, 60, 40});
        // Borrowed from the stack, which must outlive every use of it.
        card = static_cast<KvCard *>(stack->getCurrentCard());
    }
    // The stack closes while the platform is still installed, because closing may call back into
    // it. The global pointer is cleared afterwards, since it refers to a member of this fixture
    // and would dangle once the fixture is gone. Deleting a null selection list is harmless for
    // tests that never made one.
    void TearDown() override {
        delete g_selectionList;
        g_selectionList = nullptr;
        stack->close();
        stack.reset();
        g_stackWindowPlatform = nullptr;
        ResetRedrawState();
        StackFixture::TearDown();
    }
    // Registers the control twice: with the stack, and with the card, which refers to it through a
    // KvCardObjectRef. Each later control lies above the earlier ones. Code that deletes such a
    // control has to take it out of both first.
    FillControl *addControl(const KvRectangle &rect, uint32_t color) {
        auto *control = new FillControl();
        control->setId(stack->newObjectId());
        control->applyRect(rect);
        control->setColor(kKvColorSlotBackground, Color(color), nullptr);
        stack->appendControl(control);
        card->appendControl(control);
        return control;
    }
    // The child goes to the group alone, not to the stack or card lists. Its rectangle is in card
    // coordinates, not relative to the group: a child at 26,2 of a group at 24,0 sits 2 pixels in
    // from the group's left and top.
    FillControl *addChild(KvGroup *group, const KvRectangle &rect, uint32_t color) {
        auto *control = new FillControl();
        control->setId(stack->newObjectId());
        control->applyRect(rect);
        control->setColor(kKvColorSlotBackground, Color(color), nullptr);
        group->appendControl(control);
        return control;
    }
    // A group without border or fill at a fixed rectangle, on the card.
    KvGroup *addGroup(const KvRectangle &rect, uint32_t mode) {
        KvGroup *group = NewGroup(false);
        group->setId(stack->newObjectId());
        // The first argument holds the new bits and the second the mask of bits to change. Lock
        // location is in both and gets set; the border and opaque bits are in the mask only and
        // get cleared.
        group->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation | kKvObjectFlagShowBorder |
                                                          kKvObjectFlagOpaque);
        group->setRect(rect);
        group->setRequestedLayerMode(mode);
        stack->appendControl(group);
        card->appendControl(group);
        return group;
    }
    // Flushes the first full paint and then empties the log, so updates.size() in a test counts
    // only what the test itself caused.
    void openStack() {
        ASSERT_EQ(stack->openInMode(stack->getStoredRect(), kKvStackModeModeless, nullptr, 0, 0), 1u);
        KvRunDeferredActions(kKvDeferredActionRedraw);
        windows.updates.clear();
    }
    PixelGrid windowPixels() {
        KvMemoryStackSurface &s = *windows.surface;
        return PixelGridFromBytes(reinterpret_cast<const uint8_t *>(s.getPixels()), s.getWidth(), s.getHeight(),
                                  s.getStride(), false);
    }
    // The card drawn directly into a raster of the window's size.
    PixelGrid directPixels() {
        // Goes round the window, the dirty region and the tile cache, which makes the result the
        // reference for what the window should show. It really draws the card's controls, so it
        // also affects their draw counts.
        KvGraphicsContext context(60, 40, false);
        card->draw(&context, KvRectangle{0, 0, 60, 40});
        KvGContextRef g = context.getGContext();
        // The row stride of 240 is 60 pixels of 4 bytes.
        return PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), 60, 40, 240, false);
    }

    MemoryWindows windows;
    std::unique_ptr<KvStack> stack;
    KvCard *card = nullptr;
};

TEST_F(CardRenderingTest, TheUpdateStepPaintsTheDirtyRegionThroughTheWindow) {
    FillControl *control = addControl(KvRectangle{10, 8, 20, 12}, 0xFFFF0000);
    openStack();
    ASSERT_NE(windows.surface, nullptr);

    control->setColor(kKvColorSlotBackground, Color(0xFF0000FF), nullptr);
    control->redrawAll();
    EXPECT_TRUE(UpdateRaised());
    KvRunDeferredActions(kKvDeferredActionRedraw);
    ASSERT_EQ(windows.updates.size(), 1u);
    // The update covers just the control, which starts at 10 and is 20 wide, rather than the whole
    // 60-pixel window.
    EXPECT_EQ(windows.updates[0].x, 10);
    EXPECT_EQ(windows.updates[0].width, 20u);
    EXPECT_FALSE(KvRedrawIsUpdateNeeded());
    // The point 15,10 lies within the control, which spans 10 to 30 across and 8 to 20 down.
    EXPECT_EQ(windowPixels().at(15, 10), 0xFF0000FFu);

    // Locked: the move is recorded and painted after the unlock only.
    KvScreenLock();
    control->setRectAndRedraw(KvRectangle{30, 20, 20, 12}, false);
    // Running the redraw action under the lock must paint nothing, so the log stays at one entry
    // until the unlock.
    KvRunDeferredActions(kKvDeferredActionRedraw);
    EXPECT_EQ(windows.updates.size(), 1u);
    KvScreenUnlock();
    KvRunDeferredActions(kKvDeferredActionRedraw);
    ASSERT_EQ(windows.updates.size(), 2u);
    // Both the old and the new place were repainted.
    EXPECT_EQ(windows.updates[1].x, 10);
    // The old place spans 10 to 30 and the new one 30 to 50, so their common bounds start at 10
    // and are 40 wide.
    EXPECT_EQ(windows.updates[1].width, 40u);
    EXPECT_TRUE(PixelGridsMatch("window_after_move", windowPixels(), directPixels(), {}, 1));
}

TEST_F(CardRenderingTest, HiddenAndClosedControlsAskForNothing) {
    FillControl *control = addControl(KvRectangle{10, 8, 20, 12}, 0xFFFF0000);
    // The stack has not been opened yet, so there is no window in which the control could need
    // painting.
    control->redrawAll();
    EXPECT_FALSE(KvRedrawIsUpdateNeeded()) << "closed";
    openStack();
    // Drops whatever opening the stack left behind, so the dirty flag checked next can come only
    // from the hidden control.
    ResetRedrawState();
    // Clears the visible bit without requesting a repaint, which lets the redrawAll that follows
    // be judged alone.
    control->changeFlags(0, kKvObjectFlagVisible);
    control->redrawAll();
    EXPECT_FALSE(KvRedrawIsUpdateNeeded()) << "hidden";
    // Hiding redraws the area it covered.
    control->visibilityChangedAndRedraw(control->getVisibleRect());
    EXPECT_TRUE(KvRedrawIsUpdateNeeded());
}

// A control whose move runs a "handler" that deletes controls.
class DeletingControl : public FillControl {
public:
    // Runs the stored handler at most once, then declines or passes the move to KvControl
    // depending on accept. The handler may delete this very object, so after it returns true no
    // member may be read.
    bool mouseMove(int32_t x, int32_t y) override {
        if (onMove) {
            // The handler is moved into a local first: if it deletes this control, onMove is
            // destroyed with it, while the function being run and its captures must stay alive
            // until it returns. The explicit null matters because a moved-from std::function has
            // no specified content.
            std::function<bool(DeletingControl *)> run = std::move(onMove);
            onMove = nullptr;
            // A control that deleted itself answers without touching itself.
            if (run(this))
                return false;
        }
        return accept && KvControl::mouseMove(x, y);
    }
    // True when it deleted the control it ran for.
    std::function<bool(DeletingControl *)> onMove;
    // False by default, so the hit test passes on to the control below unless a test says
    // otherwise.
    bool accept = false;
};

TEST_F(CardRenderingTest, HandlersDeletingControlsDuringTheHitTestLeaveNoDanglingEntry) {
    struct Case {
        const char *name;
        // Which of the three stacked controls the top one deletes (0 itself,
        // 1 the middle, 2 the bottom), and whether the bottom takes the move.
        int victim;
        // False in the last case, where the bottom control is the victim: it is gone before the
        // hit test could reach it, so no control is left to take the move.
        bool bottomAccepts;
    } cases[] = {
        {"deletes itself", 0, true},
        {"deletes the one below", 1, true},
        {"deletes the one that would accept", 2, false},
    };
    openStack();
    for (const Case &c : cases) {
        DeletingControl *controls[3];
        for (int i = 0; i < 3; i++) {
            auto *control = new DeletingControl();
            control->setId(stack->newObjectId());
            control->applyRect(KvRectangle{0, 0, 30, 30});
            stack->appendControl(control);
            card->appendControl(control);
            // Later controls lie on top, so the index is reversed: the first one appended becomes
            // controls[2], the bottom, and the last becomes controls[0], the top.
            controls[2 - i] = control;
        }
        controls[2]->accept = c.bottomAccepts;
        KvStack *owner = stack.get();
        KvCard *onCard = card;
        DeletingControl *victim = controls[c.victim];
        // Captures plain pointers by value. They stay readable after the control is deleted
        // because mouseMove holds the function in a local variable.
        controls[0]->onMove = [owner, onCard, victim](DeletingControl *self) {
            // The card's reference and the stack's entry both go before the delete, so neither
            // list is left pointing at freed memory.
            onCard->removeControl(victim, true);
            owner->removeControl(victim);
            delete victim;
            // Compares addresses only. True tells mouseMove that its own object is gone.
            return victim == self;
        };
        card->hitTest(5, 5, false);
        KvCardObjectRef *entry = card->getMouseEntry();
        // No entry is a valid outcome, as when every remaining control declines. If there is one,
        // its object must still be referenced by the card.
        if (entry != nullptr) {
            EXPECT_NE(card->findReference(entry->getObject()), nullptr) << c.name;
            EXPECT_NE(entry->getObject(), victim) << c.name;
        }
        // Clear the card for the next case.
        for (DeletingControl *control : controls) {
            // The handler has already removed and freed the victim, so touching it again would be
            // a double delete.
            if (control == victim)
                continue;
            card->removeControl(control, true);
            stack->removeControl(control);
            delete control;
        }
        // An empty card is also the precondition of the next case, whose stacking order counts on
        // just three controls.
        EXPECT_EQ(card->getReferences(), nullptr) << c.name;
    }
}

TEST_F(CardRenderingTest, ADecliningMouseControlIsToldItLeftAndTheOneBelowTakesTheMove) {
    openStack();
    auto *lower = new DeletingControl();
    auto *upper = new DeletingControl();
    // The upper control is appended second and therefore lies on top; both cover the point 5,5
    // used below.
    for (DeletingControl *control : {lower, upper}) {
        control->setId(stack->newObjectId());
        control->applyRect(KvRectangle{0, 0, 30, 30});
        stack->appendControl(control);
        card->appendControl(control);
        control->accept = true;
    }
    EXPECT_TRUE(card->hitTest(5, 5, false));
    EXPECT_EQ(card->getMouseEntry()->getObject(), upper);
    // The upper control still holds the mouse entry from the previous move, so this hit test has
    // to hand the entry down to the lower one.
    upper->accept = false;
    EXPECT_TRUE(card->hitTest(5, 5, false));
    EXPECT_EQ(card->getMouseEntry()->getObject(), lower);
    lower->accept = false;
    EXPECT_FALSE(card->hitTest(5, 5, false));
    // Once both decline, the entry must be cleared and not keep the last control that accepted.
    EXPECT_EQ(card->getMouseEntry(), nullptr);
}

TEST_F(CardRenderingTest, TheRubberBandSelectsBySurroundOrIntersect) {
    // Global, and deleted by the fixture's TearDown, so the test does not free it itself.
    g_selectionList = new KvSelectionList();
    FillControl *box = addControl(KvRectangle{10, 10, 10, 10}, 0xFF000000);
    FillControl *line = addControl(KvRectangle{30, 20, 20, 0}, 0xFF000000);
    openStack();
    RecordMessages(card, "card", {"objectSelectionStarted"});
    const KvRectangle none = {0, 0, 0, 0};
    struct Case {
        const char *name;
        uint32_t mode;
        // Traced by edges: the box spans 10 to 20 both ways, and the line runs from 30 to 50 at
        // height 20. A band of 5,5,20,20 ends at 25 and encloses only the box. A band of
        // 15,15,30,10 ends at 45 across, so it cuts both and surrounds neither. A band of
        // 35,10,4,20 runs from 10 to 30 down and crosses the line at 20.
        KvRectangle band;
        bool boxSelected;
        bool lineSelected;
    } cases[] = {
        {"surround takes what lies wholly inside", kKvSelectionModeSurround, {5, 5, 20, 20}, true, false},
        {"surround leaves what is cut", kKvSelectionModeSurround, {15, 15, 30, 10}, false, false},
        {"intersect takes what is cut", kKvSelectionModeIntersect, {15, 15, 10, 3}, true, false},
        // A line of zero height is met by a band crossing it.
        {"intersect takes a flat line", kKvSelectionModeIntersect, {35, 10, 4, 20}, false, true},
    };
    // The fixture does not reset the selection mode, so the test puts it back itself.
    uint32_t savedMode = g_selectionMode;
    for (const Case &c : cases) {
        g_selectionList->clear(false);
        // Rearms the objectSelectionStarted message. Without this, a case could find the selection
        // already started and log nothing.
        card->setSelectionStarted(false);
        TestLog().clear();
        g_selectionMode = c.mode;
        KvRectangle changed = none;
        for (KvObject *control : {static_cast<KvObject *>(box), static_cast<KvObject *>(line)})
            card->updateBandSelection(control, none, c.band, changed);
        EXPECT_EQ(g_selectionList->contains(box), c.boxSelected) << c.name;
        EXPECT_EQ(g_selectionList->contains(line), c.lineSelected) << c.name;
        bool any = c.boxSelected || c.lineSelected;
        size_t started = std::count(TestLog().begin(), TestLog().end(), std::string("card objectSelectionStarted"));
        EXPECT_EQ(started, any ? 1u : 0u) << c.name;
        // The changed rectangle is handed through both calls and must stay empty when neither
        // control changes its selection, so that no needless area is repainted.
        EXPECT_EQ(changed.width != 0 || changed.height != 0, any) << c.name;
    }
    // The band moving off a selected control deselects it.
    g_selectionMode = kKvSelectionModeSurround;
    KvRectangle changed = none;
    card->updateBandSelection(box, KvRectangle{5, 5, 20, 20}, KvRectangle{5, 5, 8, 8}, changed);
    EXPECT_FALSE(g_selectionList->contains(box));
    g_selectionMode = savedMode;
}

// With selectGroupedControls the band reaches into a group that lets its
// members be chosen, within the group's rectangle, and never selects the
// group itself.
TEST_F(CardRenderingTest, TheRubberBandSelectsGroupedControls) {
    g_selectionList = new KvSelectionList();
    KvGroup *group = addGroup(KvRectangle{0, 0, 40, 30}, kKvLayerModeStatic);
    FillControl *inside = addChild(group, KvRectangle{4, 4, 10, 10}, 0xFF000000);
    // Lies from 50 to 55, past the group's right edge at 40. The band covers it, yet it must stay
    // unselected because members count only within the group's rectangle.
    FillControl *beyond = addChild(group, KvRectangle{50, 4, 5, 5}, 0xFF000000);
    openStack();
    const KvRectangle none = {0, 0, 0, 0};
    bool savedGrouped = g_selectGroupedControls;
    uint32_t savedMode = g_selectionMode;
    g_selectionMode = kKvSelectionModeIntersect;
    struct Case {
        const char *name;
        // Mirrors g_selectGroupedControls, while the next field says whether the group permits it.
        // If the setting is on but the group refuses, neither the members nor the group itself is
        // selected.
        bool grouped;
        bool groupAllows;
        bool insideSelected;
        bool groupSelected;
    } cases[] = {
        {"members answer for their group", true, true, true, false},
        {"a group that keeps its members", true, false, false, false},
        {"the group as a whole", false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_selectionList->clear(false);
        card->setSelectionStarted(false);
        g_selectGroupedControls = c.grouped;
        // The mask names the one flag in either case. A value of 0 clears it and lets members be
        // chosen; the flag itself sets it and keeps them back.
        group->changeFlags(c.groupAllows ? 0u : uint32_t(kKvGroupFlagNoSelectGrouped), kKvGroupFlagNoSelectGrouped);
        KvRectangle changed = none;
        // The band covers the card; a member outside the group is cut off.
        card->updateBandSelection(group, none, KvRectangle{0, 0, 60, 40}, changed);
        EXPECT_EQ(g_selectionList->contains(inside), c.insideSelected);
        EXPECT_FALSE(g_selectionList->contains(beyond));
        EXPECT_EQ(g_selectionList->contains(group), c.groupSelected);
    }
    g_selectGroupedControls = savedGrouped;
    g_selectionMode = savedMode;
}

// Frames through the stack's tile cache (static layers and a sprite) look
// as the card drawn directly after every kind of change, and a change away
// from a control leaves its tiles alone.
TEST_F(CardRenderingTest, FramesThroughTheTileCacheMatchDirectDrawing) {
    FillControl *left = addControl(KvRectangle{2, 2, 20, 12}, 0xFFFF0000);
    // Overlaps the left control from 10 to 22 across and 10 to 14 down, so a sprite composited in
    // the wrong order would show in the pixels.
    FillControl *sprite = addControl(KvRectangle{10, 10, 16, 16}, 0xFF0000FF);
    sprite->setRequestedLayerMode(kKvLayerModeDynamic);
    FillControl *right = addControl(KvRectangle{40, 20, 15, 15}, 0xFF00FF00);
    // Switched on before the stack opens, so that even the first frame is painted through the
    // cache.
    stack->setAcceleratedRendering(true);
    ASSERT_TRUE(stack->hasTileCache());
    EXPECT_EQ(stack->getCompositorType(), int32_t(kKvTileCacheCompositorTypeSoftware));
    openStack();
    KvTileCacheRef cache = stack->getTileCache();
    ASSERT_TRUE(KvTileCacheIsValid(cache));
    EXPECT_GT(KvTileCacheGetDisplayListCount(cache), 0u);
    EXPECT_TRUE(PixelGridsMatch("tile_cache_first_frame", windowPixels(), directPixels(), {}, 1));
    EXPECT_TRUE(sprite->isSprite());
    EXPECT_FALSE(left->isSprite());
    // A static control is no sprite, but it still belongs to a cache layer and so carries a
    // nonzero id.
    EXPECT_NE(left->getLayerId(), 0u);

    struct Case {
        const char *name;
        std::function<void()> change;
    };
    // The lambdas below capture by reference, so what they fill in is declared ahead of the table.
    // The cases build on each other and cannot be reordered freely: for instance, the right
    // control is recoloured and moved before a later case takes it off the card.
    KvCardObjectRef *added = nullptr;
    FillControl *late = nullptr;
    const Case cases[] = {
        {"recolour a static control",
         [&] {
             right->setColor(kKvColorSlotBackground, Color(0xFFFFFF00), nullptr);
             right->redrawAll();
         }},
        {"move the sprite", [&] { sprite->setRectAndRedraw(KvRectangle{30, 4, 16, 16}, false); }},
        {"resize the sprite", [&] { sprite->setRectAndRedraw(KvRectangle{30, 4, 24, 10}, false); }},
        {"move a static control", [&] { right->setRectAndRedraw(KvRectangle{36, 26, 15, 10}, false); }},
        {"a sprite made static", [&] { sprite->setRequestedLayerMode(kKvLayerModeStatic); }},
        {"a static control made a sprite", [&] { left->setRequestedLayerMode(kKvLayerModeDynamic); }},
        {"and static again", [&] { left->setRequestedLayerMode(kKvLayerModeStatic); }},
        {"a static control's layer forgotten in place",
         [&] {
             // Changes the colour without calling redrawAll, so the new colour can reach the
             // window only if layerAttributesChanged makes the cache drop the old tiles.
             left->setColor(kKvColorSlotBackground, Color(0xFF800000), nullptr);
             left->layerAttributesChanged();
         }},
        {"hide a control",
         [&] {
             // Taken while the sprite is still visible; this is the area that has to be repainted
             // once it is gone.
             KvRectangle was = sprite->getVisibleRect();
             sprite->changeFlags(0, kKvObjectFlagVisible);
             sprite->visibilityChangedAndRedraw(was);
         }},
        {"add a control",
         [&] {
             late = new FillControl();
             late->setId(stack->newObjectId());
             // Overlaps the lower rows of the right control, 33 to 36, and so also checks that a
             // control added late is drawn on top.
             late->applyRect(KvRectangle{36, 33, 12, 6});
             late->setColor(kKvColorSlotBackground, Color(0xFF00FFFF), nullptr);
             stack->appendControl(late);
             added = card->appendControl(late);
         }},
        {"remove a control", [&] { card->removeControl(right, true); }},
        // The band and the handles live in the card's foreground layer.
        {"draw a rubber band",
         [&] {
             // The band is not a control, so nothing invalidates it by itself: each change to its
             // state or rectangle needs an explicit call for the area concerned.
             card->changeState(kKvCardStateBand, kKvCardStateBand);
             g_rubberBandRect = KvRectangle{5, 5, 30, 20};
             card->invalidateTileCacheRect(g_rubberBandRect);
         }},
        {"grow the band",
         [&] {
             // Copied before the global is overwritten, so that the old outline is invalidated as
             // well as the new one.
             KvRectangle was = g_rubberBandRect;
             g_rubberBandRect = KvRectangle{5, 5, 50, 30};
             card->invalidateTileCacheRect(was);
             card->invalidateTileCacheRect(g_rubberBandRect);
         }},
        {"end the band",
         [&] {
             // The state is cleared before the repaint runs, so the invalidated area is drawn
             // again without the band.
             card->changeState(0, kKvCardStateBand);
             card->invalidateTileCacheRect(g_rubberBandRect);
         }},
        {"select a control", [&] { left->select(); }},
        {"resize the selected control", [&] { left->setRectAndRedraw(KvRectangle{2, 2, 30, 20}, false); }},
        {"deselect it", [&] { left->deselect(); }},
        {"redraw everything", [&] { stack->dirtyAll(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        KvRunDeferredActions(kKvDeferredActionRedraw);
        EXPECT_TRUE(KvTileCacheIsValid(cache));
        // Compares after each single change, so a stale tile is reported under the change that
        // caused it and not at the end.
        EXPECT_TRUE(PixelGridsMatch(std::string("tile_cache_") + c.name, windowPixels(), directPixels(), {}, 1));
    }
    EXPECT_NE(added, nullptr);
    // The earlier case took this control off the card only. The stack still lists it, so it must
    // be removed there before it is deleted.
    stack->removeControl(right);
    delete right;

    // The left control's tiles are kept while only the far corner changes.
    uint32_t draws = left->draws;
    late->setColor(kKvColorSlotBackground, Color(0xFF808080), nullptr);
    late->redrawAll();
    KvRunDeferredActions(kKvDeferredActionRedraw);
    // Checked before the pixel comparison below, because directPixels draws the controls itself
    // and would raise the count.
    EXPECT_EQ(left->draws, draws);
    EXPECT_TRUE(PixelGridsMatch("tile_cache_kept_tiles", windowPixels(), directPixels(), {}, 1));

    // Turning acceleration off gives up the cache, so the cache reference taken above is not used
    // beyond this point.
    stack->setAcceleratedRendering(false);
    EXPECT_FALSE(stack->hasTileCache());
    EXPECT_EQ(stack->getCompositorTileSize(), 0u);
}

TEST_F(CardRenderingTest, GroupChangesThroughTheTileCacheMatchDirectDrawing) {
    FillControl *below = addControl(KvRectangle{0, 0, 60, 40}, 0xFF204060);
    KvGroup *container = addGroup(KvRectangle{24, 0, 36, 16}, kKvLayerModeContainer);
    FillControl *first = addChild(container, KvRectangle{26, 2, 10, 10}, 0xFF0000FF);
    KvGroup *scrolling = addGroup(KvRectangle{4, 18, 30, 16}, kKvLayerModeScrolling);
    FillControl *top = addChild(scrolling, KvRectangle{4, 18, 12, 10}, 0xFFFFFF00);
    // Reaches down to 48 while the group ends at 34. That leaves 14 pixels of content to scroll
    // to, enough for the offsets of 6, 10 and 4 used below.
    addChild(scrolling, KvRectangle{18, 28, 14, 20}, 0xFFFF00FF);
    FillControl *over = addControl(KvRectangle{44, 30, 10, 8}, 0xFF00FF00);
    stack->setAcceleratedRendering(true);
    openStack();
    // Checks the mode in effect and not just the one requested. Had a group fallen back to another
    // mode, the pixels could still match without the container or scrolling path being exercised.
    EXPECT_EQ(container->getEffectiveLayerMode(), uint32_t(kKvLayerModeContainer));
    EXPECT_EQ(scrolling->getEffectiveLayerMode(), uint32_t(kKvLayerModeScrolling));
    ASSERT_TRUE(PixelGridsMatch("tile_cache_groups_first_frame", windowPixels(), directPixels(), {}, 1));

    // Filled in by the first case and relayered by the third, so those two must keep their order.
    FillControl *second = nullptr;
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a child added to a container", [&] { second = addChild(container, KvRectangle{40, 4, 12, 8}, 0xFF00FF00); }},
        {"a child leaves a container", [&] { container->removeChild(first); }},
        {"a container child relayered", [&] { container->relayerChild(second, nullptr); }},
        {"a scrolling group scrolled", [&] { scrolling->scrollVertically(6, true); }},
        {"and scrolled back", [&] { scrolling->scrollVertically(-6, true); }},
        {"a control relayered into the middle", [&] { card->relayerControl(over, 2); }},
        {"a child recoloured out of sight in a scrolled group",
         [&] {
             // Scrolling by 10 shifts the child's 18 to 28 up to 8 to 18, just above the group's
             // top edge. Its new colour is therefore invisible now and must appear when the next
             // case scrolls back.
             scrolling->scrollVertically(10, true);
             top->setColor(kKvColorSlotBackground, Color(0xFF808000), nullptr);
             top->redrawAll();
         }},
        {"scrolled back into sight", [&] { scrolling->scrollVertically(-10, true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        KvRunDeferredActions(kKvDeferredActionRedraw);
        EXPECT_TRUE(KvTileCacheIsValid(stack->getTileCache()));
        EXPECT_TRUE(PixelGridsMatch(std::string("tile_cache_groups_") + c.name, windowPixels(), directPixels(), {}, 1));
    }
    // A case took this child out of its container, which leaves the test to free it.
    delete first;

    // Scrolling moves the scrolling layer's cached content: its children
    // are not drawn again, and neither is what lies below.
    uint32_t topDraws = top->draws, belowDraws = below->draws;
    scrolling->scrollVertically(4, true);
    KvRunDeferredActions(kKvDeferredActionRedraw);
    EXPECT_EQ(top->draws, topDraws);
    EXPECT_EQ(below->draws, belowDraws);
    EXPECT_TRUE(PixelGridsMatch("tile_cache_groups_scroll_kept", windowPixels(), directPixels(), {}, 1));
}

TEST_F(CardRenderingTest, FullscreenLeavesTheScreenBesideTheStackBlack) {
    card->setColor(kKvColorSlotBackground, Color(0xFF3080C0), nullptr);
    openStack();
    // A 60 by 40 stack letterboxed on a screen of 120 by 40: centred, with a
    // 30-pixel bar on each side.
    KvStackView &view = stack->getView();
    // Fills in the view by hand instead of entering fullscreen. The scale stays 1, because the
    // height of 40 already fits, and the spare width of 120 - 60 is split into two bars of 30.
    view.windowRect = KvRectangle{0, 0, 120, 40};
    view.transform = KvStackViewFitTransform(kKvFullscreenModeLetterbox, KvRectangle{0, 0, 60, 40}, view.windowRect);
    view.stackVisibleRect = KvRectangle{0, 0, 60, 40};
    view.fullscreen = true;
    KvGraphicsContext context(120, 40, false);
    // Asks for the whole screen and not just the stack's part, so that the bars are painted as
    // well.
    stack->renderView(context.getGContext(), KvRectangle{0, 0, 120, 40});
    PixelGrid pixels = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(context.getGContext())),
                                          120, 40, 480, false);
    struct Probe {
        uint32_t x, y, pixel;
    };
    // The probes sit on both sides of each seam: column 29 is the last of the left bar and 30 the
    // first of the stack, 89 the last of the stack and 90 the first of the right bar. An offset
    // wrong by one pixel fails here.
    for (const Probe &p : {Probe{5, 20, 0xFF000000}, Probe{29, 39, 0xFF000000}, Probe{90, 0, 0xFF000000},
                           Probe{30, 20, 0xFF3080C0}, Probe{89, 39, 0xFF3080C0}})
        EXPECT_EQ(pixels.at(p.x, p.y), p.pixel) << p.x << "," << p.y;
    // Undone before TearDown closes the stack, which was never really opened fullscreen.
    view.fullscreen = false;
}

} // namespace
