// The widget event manager over widgets of test.pointer: click counting,
// button sequences, bubbling and the target, the grab, cancels, focus that
// follows placing and unplacing, wheel keys, touches and timers.
#include <cstring>

#include "engine/core/event_queue.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_string.h"
#include "modules/widget/widget_event_manager.h"
#include "tests/widget/support/widget_fixture.h"

namespace {

using Events = std::vector<std::string>;

// Each test starts with one host at card point (10, 20), sized 100 by 50, whose root widget is a.
// The manager field is a plain alias of g_widgetEventManager, and tear-down deletes through the
// global, so a test that swaps the manager must set both.
class EventManager : public WidgetFixture {
protected:
    void SetUp() override {
        WidgetFixture::SetUp();
        g_widgetEventManager = new KvWidgetEventManager();
        manager = g_widgetEventManager;
        control = host("host");
        a = root("a", control, "test.pointer");
        ASSERT_NE(a, nullptr);
        // The tests hand the manager a control, not a widget, so the control has to hold a as its
        // root for events to reach it.
        control->adopt(a->getValue());
    }
    void TearDown() override {
        delete g_widgetEventManager;
        g_widgetEventManager = nullptr;
        WidgetFixture::TearDown();
    }
    // A child of test.pointer in the owner at the frame (owner coordinates).
    KvWidgetKernel *placed(const char *name, KvWidgetKernel *owner, KvGRectangle frame) {
        KvWidgetKernel *kernel = child(name, "test.pointer");
        // The frame goes in before the placing, because placing at once compares the child with
        // the pointer and may send enter and leave events.
        EXPECT_TRUE(kernel->asChild()->setFrame(frame));
        EXPECT_TRUE(owner->placeChild(kernel->getValue(), nullptr, false));
        return kernel;
    }
    // A handler that answers true passes the event on to the owner; without a reply it answers
    // null, which consumes the event.
    static void passes(const std::string &key) { reply(key, kKvTrue); }
    // "<widget> <event> <passed from>" for each note.
    static Events trace() {
        Events out;
        for (const WidgetNote &note : WidgetNotes())
            out.push_back(note.widget + " " + note.event + " " + note.passedFrom);
        return out;
    }
    void click(uint32_t time) {
        // The manager is given no time of its own, so the clock for double clicks is set here
        // before the press.
        g_lastEventTime = time;
        manager->mouseDown(control, 1);
        manager->mouseUp(control, 1, false);
    }

    KvWidgetEventManager *manager = nullptr;
    TestHost *control = nullptr;
    KvWidgetKernel *a = nullptr;
};

TEST_F(EventManager, StartsFarFromAnyPoint) {
    float x = 0, y = 0;
    manager->getMousePosition(x, y);
    // The coordinates are compared as raw bits, which pins the exact float patterns rather than a
    // rounded decimal.
    uint32_t xBits, yBits;
    std::memcpy(&xBits, &x, 4);
    std::memcpy(&yBits, &y, 4);
    EXPECT_EQ(xBits, 0x00800000u);
    EXPECT_EQ(yBits, 0x7f7fffffu);
    manager->getClickPosition(x, y);
    std::memcpy(&xBits, &x, 4);
    EXPECT_EQ(xBits, 0x00800000u);
    EXPECT_EQ(manager->getClickCount(), 0u);
    EXPECT_EQ(manager->getTarget(), nullptr);
}

TEST_F(EventManager, PressesCountWithinTheDoubleClickTimeAndDistance) {
    // Both limits are inclusive: 250 ms and 4 units still count, 251 ms or 5 units on either axis
    // start again at 1. The axes are tested apart, since (4, 4) counts although its straight-line
    // distance is about 5.7, and negative offsets count by their size.
    struct Case {
        uint32_t gap;
        float dx, dy;
        uint32_t count;
    } cases[] = {
        {250, 4, 4, 2}, {251, 0, 0, 1}, {250, 5, 0, 1}, {250, 0, 5, 1}, {0, -4, -4, 2},
    };
    for (const Case &c : cases) {
        delete g_widgetEventManager;
        // A new manager for each case keeps the last click's time, place and count from leaking
        // into the next one.
        manager = g_widgetEventManager = new KvWidgetEventManager();
        ASSERT_TRUE(manager->mouseMove(control, 50, 40));
        click(10000);
        EXPECT_EQ(manager->getClickCount(), 1u);
        manager->mouseMove(control, 50 + c.dx, 40 + c.dy);
        click(10000 + c.gap);
        EXPECT_EQ(manager->getClickCount(), c.count) << c.gap << " ms, " << c.dx << "," << c.dy;
    }
}

TEST_F(EventManager, ASecondButtonSendsNothingAndHoldsBackTheFirstsRelease) {
    manager->mouseMove(control, 50, 40);
    clearNotes();
    EXPECT_TRUE(manager->mouseDown(control, 1));
    EXPECT_TRUE(manager->mouseDown(control, 3));
    // The sequence belongs to the button that began it, so pressing 3 leaves the click button at
    // 1.
    EXPECT_EQ(manager->getClickButton(), 1u);
    EXPECT_TRUE(manager->mouseUp(control, 1, false));
    // Button 3 is still down, so releasing 1 adds no event, and the grab and pressed state stay
    // until the last button is up.
    EXPECT_EQ(events(), (Events{"a OnMouseDown"}));
    EXPECT_NE(manager->getMouseGrab(), nullptr);
    EXPECT_TRUE(control->getStateFlag(kKvControlStatePressed));
    // This is the release of button 3, yet it delivers the up and click held back from button 1
    // and ends the sequence.
    EXPECT_TRUE(manager->mouseUp(control, 3, false));
    EXPECT_EQ(events(), (Events{"a OnMouseDown", "a OnMouseUp", "a OnClick"}));
    EXPECT_EQ(manager->getMouseGrab(), nullptr);
    EXPECT_FALSE(control->getStateFlag(kKvControlStatePressed));
    EXPECT_EQ(manager->getClickButton(), 0u);
}

TEST_F(EventManager, EventsBubbleUntilConsumedOrToAllWithTheTargetTheyCameFrom) {
    KvWidgetKernel *b = placed("b", a, {10, 10, 40, 20});
    KvWidgetKernel *c = placed("c", b, {5, 5, 10, 10});
    ASSERT_NE(c, nullptr);
    struct Case {
        const char *label;
        std::vector<std::string> passing;
        Events expected;
    } cases[] = {
        {"consumed at once", {}, {"c OnMouseDown -"}},
        {"passed once", {"c OnMouseDown"}, {"c OnMouseDown -", "b OnMouseDown c"}},
        {"passed by all", {"c OnMouseDown", "b OnMouseDown", "a OnMouseDown"},
         {"c OnMouseDown -", "b OnMouseDown c", "a OnMouseDown b"}},
    };
    // Card point (10 + 10 + 5 + 1, 20 + 10 + 5 + 1) lies in c.
    manager->mouseMove(control, 26, 36);
    // No replies are set yet, so each handler answers null here; a press would stop at c, but
    // these two events go on to a.
    EXPECT_EQ(trace(), (Events{"c OnMouseEnter -", "b OnMouseEnter c", "a OnMouseEnter b", "c OnMouseMove -",
                               "b OnMouseMove c", "a OnMouseMove b"}))
        << "enter and move go to all even when consumed";
    for (const Case &k : cases) {
        for (const char *name : {"a", "b", "c"}) {
            auto found = WidgetReplies().find(std::string(name) + " OnMouseDown");
            if (found != WidgetReplies().end()) {
                // The reply table holds a plain retained reference, so the value is released
                // before its entry goes. Searching with find also avoids adding empty entries.
                KvValueRelease(found->second.value);
                WidgetReplies().erase(found);
            }
        }
        for (const std::string &key : k.passing)
            passes(key);
        clearNotes();
        // Moves each press well past the 250 ms double-click time, so it counts as a first press.
        g_lastEventTime += 1000;
        manager->mouseDown(control, 1);
        EXPECT_EQ(trace(), k.expected) << k.label;
        EXPECT_EQ(manager->getTarget(), nullptr) << k.label << ": the target is put back";
        // Ends the button sequence; otherwise the next case's press would be taken as a second
        // button and send nothing.
        manager->mouseUp(control, 1, false);
    }
}

TEST_F(EventManager, TheGrabTakesTheMovesAndHearsWhetherThePointerIsOverIt) {
    placed("b", a, {10, 10, 40, 20});
    manager->mouseMove(control, 30, 40);
    manager->mouseDown(control, 1);
    clearNotes();
    // b covers card x 20 to 60 and y 30 to 50. This point is outside b but inside a, yet a is sent
    // a leave too, and the moves still start at b because b holds the grab.
    manager->mouseMove(control, 100, 60);
    manager->mouseMove(control, 31, 40);
    manager->mouseMove(control, 300, 300);
    // The pointer is at (300, 300), outside the control, and b still gets both the up and the
    // click. Neither reaches a, because b consumes them.
    manager->mouseUp(control, 1, false);
    EXPECT_EQ(events(), (Events{"b OnMouseLeave", "a OnMouseLeave", "b OnMouseMove", "a OnMouseMove",
                                "b OnMouseEnter", "a OnMouseEnter", "b OnMouseMove", "a OnMouseMove",
                                "b OnMouseLeave", "a OnMouseLeave", "b OnMouseMove", "a OnMouseMove",
                                "b OnMouseUp", "b OnClick"}))
        << "a release outside still gives up and click";
}

TEST_F(EventManager, AGrabIsCancelledOnLeaveCloseAndUnplace) {
    struct Case {
        const char *label;
        // Takes b as an argument because each case places a new one.
        std::function<void(KvWidgetKernel *)> cancel;
        Events expected;
    } cases[] = {
        {"leaving the control", [this](KvWidgetKernel *) { manager->mouseLeave(control); },
         {"b OnMouseCancel", "b OnMouseLeave", "a OnMouseLeave"}},
        {"closing the control", [this](KvWidgetKernel *) { manager->close(control); },
         {"b OnMouseCancel", "b OnMouseLeave", "a OnMouseLeave"}},
        {"unplacing the grab", [this](KvWidgetKernel *b) { a->unplaceChild(b->getValue()); },
         {"b OnMouseLeave", "a OnMouseLeave", "b OnMouseCancel"}},
        {"a cancelled release", [this](KvWidgetKernel *) { manager->mouseUp(control, 1, true); },
         {"b OnMouseCancel"}},
    };
    for (const Case &k : cases) {
        KvWidgetKernel *b = placed("b", a, {10, 10, 40, 20});
        manager->mouseMove(control, 30, 40);
        manager->mouseDown(control, 1);
        clearNotes();
        k.cancel(b);
        // Copied before the clean-up below, which can add notes of its own.
        Events seen = events();
        EXPECT_EQ(seen, k.expected) << k.label;
        EXPECT_EQ(manager->getMouseGrab(), nullptr) << k.label;
        EXPECT_EQ(manager->getClickButton(), 0u) << k.label;
        EXPECT_FALSE(control->getStateFlag(kKvControlStatePressed)) << k.label;
        // The unplacing case has already taken b out, so its owner is null and it must not be
        // unplaced twice.
        if (KvWidgetGetKernel(b->getValue())->asChild()->getOwner() != nullptr)
            a->unplaceChild(b->getValue());
        // Takes the pointer out of the control, so the next case enters b afresh.
        manager->mouseLeave(control);
        drop(b);
    }
}

TEST_F(EventManager, PlacingAndUnplacingUnderThePointerMovesTheFocus) {
    manager->mouseMove(control, 30, 40);
    clearNotes();
    KvWidgetKernel *b = placed("b", a, {10, 10, 40, 20});
    // The pointer has not moved, yet the old path is left and the new one entered in full, so a
    // gets a leave and then an enter although it stays under the pointer.
    EXPECT_EQ(events(), (Events{"a OnMouseLeave", "b OnMouseEnter", "a OnMouseEnter"}));
    EXPECT_EQ(manager->getMouseFocus(), b->getValue());
    clearNotes();
    ASSERT_TRUE(a->unplaceChild(b->getValue()));
    EXPECT_EQ(events(), (Events{"b OnMouseLeave", "a OnMouseLeave", "a OnMouseEnter"}));
    EXPECT_EQ(manager->getMouseFocus(), a->getValue());
    clearNotes();
    // This frame covers card x 90 to 100 and y 60 to 65, well away from the pointer at (30, 40).
    KvWidgetKernel *far = placed("far", a, {80, 40, 10, 5});
    EXPECT_TRUE(events().empty()) << "a child away from the pointer changes nothing";
    a->unplaceChild(far->getValue());
}

TEST_F(EventManager, WheelKeysScrollTheFocusAndStillReachTheControl) {
    struct Case {
        uint32_t key;
        const char *value;
    } cases[] = {{65308, "[0, 1]"}, {65309, "[0, -1]"}, {65310, "[1, 0]"}, {65311, "[-1, 0]"}};
    manager->mouseMove(control, 30, 40);
    for (const Case &c : cases) {
        clearNotes();
        TestLog().clear();
        // False means the key was not used up, even though the scroll has been sent; that is why
        // the control goes on to log its rawKeyDown.
        EXPECT_FALSE(control->keyDown(kKvEmptyString, c.key)) << c.key;
        ASSERT_EQ(WidgetNotes().size(), 1u) << c.key;
        EXPECT_EQ(WidgetNotes()[0].event, "OnMouseScroll");
        EXPECT_EQ(WidgetNotes()[0].value, c.value) << c.key;
        EXPECT_EQ(TestLog(), (std::vector<std::string>{"host rawKeyDown(" + std::to_string(c.key) + ")"}))
            << "the control's own key handling follows";
    }
    clearNotes();
    // With no mapping to a scroll, an ordinary key leaves no note and is reported as unhandled.
    EXPECT_FALSE(manager->keyDown(control, kKvEmptyString, 'a'));
    EXPECT_TRUE(events().empty());
}

TEST_F(EventManager, TouchesGetSequenceNumbersAndEndWhenHidden) {
    uint32_t current = 0;
    // The current touch can be read only during delivery, so the number is taken from inside the
    // handler.
    WidgetReplies()["a OnTouchStart"].action = [&] { manager->getCurrentTouchId(current); };
    EXPECT_TRUE(manager->touch(control, 7, kKvWidgetTouchStart, 30, 40));
    EXPECT_EQ(current, 1u);
    // The caller's ids, 7 and then 3, are unrelated to the sequence numbers 1 and 2, which follow
    // the order of the starts.
    EXPECT_TRUE(manager->touch(control, 3, kKvWidgetTouchStart, 41.7f, 42));
    EXPECT_EQ(current, 2u);
    EXPECT_FALSE(manager->touch(control, 7, kKvWidgetTouchStart, 30, 40)) << "already down";
    EXPECT_FALSE(manager->touch(control, 9, kKvWidgetTouchMove, 30, 40)) << "never started";
    EXPECT_FALSE(manager->touch(control, 9, 4, 30, 40)) << "no such phase";
    int32_t x = 0, y = 0;
    // Looked up by sequence number, not by the caller's id 3; the 41.7 given at the start reads
    // back as 41.
    ASSERT_TRUE(manager->getTouchPosition(2, x, y));
    EXPECT_EQ(x, 41);
    EXPECT_TRUE(manager->touch(control, 7, kKvWidgetTouchMove, 35, 45));
    EXPECT_TRUE(manager->touch(control, 7, kKvWidgetTouchEnd, 35, 45));
    EXPECT_EQ(manager->getTouchIds(), (std::vector<uint32_t>{2}));
    // Touch 2 is still down, so the new touch gets 3 rather than the freed number 1.
    EXPECT_TRUE(manager->touch(control, 11, kKvWidgetTouchStart, 30, 40));
    EXPECT_EQ(manager->getTouchIds(), (std::vector<uint32_t>{2, 3})) << "ascending, whatever the slots";
    EXPECT_FALSE(manager->getCurrentTouchId(current)) << "no touch is being delivered";
    clearNotes();
    // Hiding cancels the two open touches first and reports the change of visibility last.
    manager->visibilityChanged(control, false);
    EXPECT_EQ(events(), (Events{"a OnTouchCancel", "a OnTouchCancel", "a OnVisibilityChanged"}));
    EXPECT_EQ(manager->getTouchCount(), 0u);
    EXPECT_TRUE(manager->getTouchIds().empty());
    EXPECT_TRUE(manager->touch(control, 5, kKvWidgetTouchStart, 30, 40));
    EXPECT_EQ(current, 1u) << "the sequence starts again once every touch ended";
    // With the pointer tool the control is being edited, so even the end of a touch that is down
    // is refused.
    control->tool = kKvToolPointer;
    EXPECT_FALSE(manager->touch(control, 5, kKvWidgetTouchEnd, 30, 40)) << "not while editing";
}

TEST_F(EventManager, AHandlerMayDropTheWidgetTheEventPassedOnFrom) {
    KvWidgetKernel *b = placed("b", a, {10, 10, 40, 20});
    KvWidgetKernel *c = placed("c", b, {5, 5, 10, 10});
    manager->mouseMove(control, 26, 36);
    passes("c OnMouseDown");
    passes("b OnMouseDown");
    // Adds an action to the entry that already answers true, so b first removes c and then still
    // passes the press on.
    WidgetReplies()["b OnMouseDown"].action = [&] {
        b->unplaceChild(c->getValue());
        // Gives up the fixture's reference as well, so c may be gone while the press that came
        // from it is still being passed up.
        drop(c);
    };
    clearNotes();
    EXPECT_TRUE(manager->mouseDown(control, 1));
    Events seen = trace();
    // Unplacing c can add leave and cancel notes in between, so only the first two entries and the
    // last are pinned.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "c OnMouseDown -");
    EXPECT_EQ(seen[1], "b OnMouseDown c");
    EXPECT_EQ(seen.back(), "a OnMouseDown b") << "the walk goes on from the widget it holds";
    EXPECT_EQ(manager->getTarget(), nullptr);
    EXPECT_EQ(manager->getMouseGrab(), nullptr) << "unplacing the grab cancelled it";
}

TEST_F(EventManager, OnlyTheHostsOwnWidgetsFireInternalTimers) {
    // A second host with its own root supplies a real widget that does not belong to the control
    // under test.
    TestHost *other = host("other", {200, 20, 50, 50});
    KvWidgetKernel *elsewhere = root("elsewhere", other, "test.pointer");
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("42", text.OutRef()));
    struct Case {
        const char *label;
        KvValueRef parameter;
        bool fires;
    } cases[] = {
        {"a script's string", text.Get(), false},
        {"another host's widget", elsewhere->getValue(), false},
        {"its own widget", a->getValue(), true},
    };
    for (const Case &k : cases) {
        clearNotes();
        // The list is built anew for each case and stays with the test, which frees it after the
        // call.
        KvMessageParameter *parameters = KvMessageParameterCreate(k.parameter);
        EXPECT_EQ(manager->timer(control, g_internalName, parameters), k.fires) << k.label;
        KvMessageParameterListFree(parameters);
        EXPECT_EQ(events(), k.fires ? Events{"a OnTimer"} : Events{}) << k.label;
    }
    // A timer message without parameters names no widget and is refused.
    EXPECT_FALSE(manager->timer(control, g_internalName, nullptr));
}

} // namespace
