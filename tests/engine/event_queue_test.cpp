/*
 * Exercises the engine's event queue by posting events, dispatching them and comparing the text
 * log that a recording stack keeps of the calls it receives. The fixture starts the queue, sets
 * the double-click limits and makes its own stack the mouse stack, because several mouse messages
 * depend on which stack that is. A post only stores the event; the log and the mouse, click and
 * modifier globals are checked once a dispatch or a taken click has worked on it. The cases cover
 * merging of moves and reshapes, click counting, key text, deleted stacks, purging and custom
 * events.
 */
#include "engine/core/event_queue.h"

#include <gtest/gtest.h>

#include "engine/core/engine_globals.h"
#include "tests/support/wait_test_support.h"

namespace {

class EventQueueTest : public ::testing::Test {
protected:
    // Click state lives in globals that outlast a test, so it is reset here by hand. The
    // ClickCounting loop also calls this directly to start each case with no earlier click.
    void SetUp() override {
        KvEventQueueInitialize();
        g_doubleClickInterval = 250;
        g_doubleClickDelta = 4;
        g_mousePosition = KvPoint{0, 0};
        g_clickPosition = KvPoint{0, 0};
        g_clickCount = 0;
        g_tripleClick = false;
        KvObjectHandleAssign(g_mouseStack, &stack);
    }
    void TearDown() override {
        // The handles are global while the stack is a member of the fixture, so both are cleared
        // before the stack is destroyed.
        KvEventQueueFinalize();
        KvObjectHandleClear(g_mouseStack);
        KvObjectHandleClear(g_clickStack);
    }

    // Relies on the dispatch call returning false once the queue is empty.
    void DispatchAll() {
        while (KvEventQueueDispatchNext()) {
        }
    }

    RecordingObject stack;
};

TEST_F(EventQueueTest, DispatchesInArrivalOrderOneAtATime) {
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, true));
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, false));
    EXPECT_TRUE(KvEventQueueDispatchNext());
    EXPECT_EQ(stack.joined(), "focusIn;");
    EXPECT_TRUE(KvEventQueueDispatchNext());
    EXPECT_FALSE(KvEventQueueDispatchNext());
    EXPECT_EQ(stack.joined(), "focusIn;focusOut;");
}

TEST_F(EventQueueTest, ConsecutiveMovesOfOneStackCoalesce) {
    // Posted positions are relative to the same space as the origin, and the stack receives them
    // less its origin: 30,40 becomes 20,20. The first move would have logged 5,5, so its absence
    // shows that the later move replaced it.
    stack.origin = KvPoint{10, 20};
    ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, 1, 0, 15, 25));
    ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, 2, 0, 30, 40));
    DispatchAll();
    EXPECT_EQ(stack.joined(), "mouseMove 20,20;");
    EXPECT_EQ(g_mousePosition.x, 20);
    EXPECT_EQ(g_lastEventTime, 2u);
}

TEST_F(EventQueueTest, MovesSeparatedByAPressAllStay) {
    ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, 1, 0, 1, 1));
    // The press lies between two moves of the same stack and must see the position that was
    // current when it happened, so the moves may not be merged across it.
    ASSERT_TRUE(KvEventQueuePostMousePress(&stack, 2, 0, kKvMousePressed, 0));
    ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, 3, 0, 2, 2));
    DispatchAll();
    EXPECT_EQ(stack.joined(), "mouseMove 1,1;mouseDown 1;mouseMove 2,2;");
}

TEST_F(EventQueueTest, MovesCoalescePerStack) {
    RecordingObject other;
    ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, 1, 0, 1, 1));
    ASSERT_TRUE(KvEventQueuePostMousePress(&other, 2, 0, kKvMousePressed, 0));
    ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, 3, 0, 2, 2));
    DispatchAll();
    // The other stack's press does not separate this stack's moves; it is
    // not the mouse stack, so the press goes nowhere.
    EXPECT_EQ(stack.joined(), "mouseMove 2,2;");
    EXPECT_EQ(other.joined(), "");
}

// One scale and one reconfigure appear for two posts, and the scale comes from the second post.
TEST_F(EventQueueTest, OnlyTheLaterReshapeOfAStackStays) {
    ASSERT_TRUE(KvEventQueuePostWindowReshape(&stack, 1.0f));
    ASSERT_TRUE(KvEventQueuePostWindowReshape(&stack, 2.0f));
    DispatchAll();
    EXPECT_EQ(stack.joined(), "scale 20;reconfigure;");
}

struct Click {
    uint32_t time;
    int16_t x;
};

// A press counts as a double click when it comes soon enough after the last release and close
// enough to the last click. With the fixture's limits of 250 ms and 4 pixels, a release at 1010
// and a press at 1310 are 300 ms apart and start afresh; a press 3 pixels away still counts, one 5
// pixels away does not. A third quick click is sent as a plain mouseDown, with only g_tripleClick
// marking it.
TEST_F(EventQueueTest, ClickCounting) {
    struct Case {
        const char *name;
        std::vector<Click> presses; // each a press then a release 10 ms later
        const char *expected;
        bool triple;
    } cases[] = {
        {"three quick clicks", {{1000, 0}, {1100, 0}, {1200, 0}},
         "mouseDown 1;mouseUp 1;mouseDoubleDown 1;mouseDoubleUp 1;mouseDown 1;mouseUp 1;", true},
        {"press 300 ms after the release", {{1000, 0}, {1310, 0}}, "mouseDown 1;mouseUp 1;mouseDown 1;mouseUp 1;",
         false},
        {"press 5 pixels away", {{1000, 0}, {1100, 5}}, "mouseDown 1;mouseUp 1;mouseDown 1;mouseUp 1;", false},
        {"press 3 pixels away", {{1000, 0}, {1100, 3}},
         "mouseDown 1;mouseUp 1;mouseDoubleDown 1;mouseDoubleUp 1;", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Runs on top of the fixture's own SetUp, and the TearDown below is followed by the
        // fixture's, so queue start and finish both have to bear being repeated.
        SetUp();
        stack.log.clear();
        for (const Click &click : c.presses) {
            // The move goes first because a press carries no coordinates; it is judged by the last
            // mouse position.
            ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, click.time, 0, click.x, 0));
            ASSERT_TRUE(KvEventQueuePostMousePress(&stack, click.time, 0, kKvMousePressed, 0));
            ASSERT_TRUE(KvEventQueuePostMousePress(&stack, click.time + 10, 0, kKvMouseReleased, 0));
            DispatchAll();
            // Moves are only a means to place the click, so they are taken out of the log before
            // it is compared.
            stack.log.erase(std::remove_if(stack.log.begin(), stack.log.end(),
                                           [](const std::string &l) { return l.rfind("mouseMove", 0) == 0; }),
                            stack.log.end());
        }
        EXPECT_EQ(stack.joined(), c.expected);
        EXPECT_EQ(g_tripleClick, c.triple);
        TearDown();
    }
}

TEST_F(EventQueueTest, ReleaseOutsideLocksMessagesAndSendsMouseRelease) {
    g_lockMessages = false;
    ASSERT_TRUE(KvEventQueuePostMousePress(&stack, 1, 0, kKvMousePressed, 2));
    ASSERT_TRUE(KvEventQueueDispatchNext());
    // Button 2 is held as bit 1 << 2, which is 4, while the messages number buttons from one and
    // report 3.
    EXPECT_EQ(g_mouseButtons & 4, 4);
    ASSERT_TRUE(KvEventQueuePostMousePress(&stack, 2, 0, kKvMouseReleasedOutside, 2));
    DispatchAll();
    // The word "locked" is logged when messages are locked during the call. The lock covers
    // mouseUpOutside only: mouseRelease is sent after it, and the flag is back to false at the
    // end.
    EXPECT_EQ(stack.joined(), "mouseDown 3;mouseUpOutside 3 locked;message mouseRelease 3;");
    EXPECT_FALSE(g_lockMessages);
    EXPECT_EQ(g_mouseButtons & 4, 0);
}

// The text is logged as UTF-16 units. 0x1F600 less 0x10000 is 0xF600, whose upper ten bits give
// D83D and lower ten DE00. Character 0 and 0x110000, one past the last Unicode code point, give no
// text, logged as a dash, yet the key message is still sent. A down-up state yields both messages
// from one event.
TEST_F(EventQueueTest, KeyPressText) {
    struct Case {
        uint32_t character;
        int32_t state;
        const char *expected;
    } cases[] = {
        {'a', kKvKeyDown, "keyDown 0061 7;"},
        {0x1F600, kKvKeyDown, "keyDown D83D.DE00 7;"},
        {0, kKvKeyUp, "keyUp - 7;"},
        {0xE9, kKvKeyDownUp, "keyDown 00E9 7;keyUp 00E9 7;"},
        {0x110000, kKvKeyDown, "keyDown - 7;"},
    };
    for (const Case &c : cases) {
        stack.log.clear();
        ASSERT_TRUE(KvEventQueuePostKeyPress(&stack, 1, c.character, 7, c.state));
        DispatchAll();
        EXPECT_EQ(stack.joined(), c.expected) << c.character;
        EXPECT_EQ(g_lastModifiers, 1);
    }
}

TEST_F(EventQueueTest, EventsOfADeletedStackDoNothing) {
    auto *gone = new RecordingObject;
    ASSERT_TRUE(KvEventQueuePostKeyFocus(gone, true));
    ASSERT_TRUE(KvEventQueuePostKeyPress(gone, 0, 'x', 1, kKvKeyDown));
    // Deleting after posting leaves two queued events whose stack is gone. Dispatch has to pass
    // over them without touching the object and still reach the live stack's event behind them.
    delete gone;
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, true));
    DispatchAll();
    EXPECT_EQ(stack.joined(), "focusIn;");
}

TEST_F(EventQueueTest, PurgeDropsTheStacksAndDeadStacksEvents) {
    RecordingObject other;
    auto *gone = new RecordingObject;
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, true));
    ASSERT_TRUE(KvEventQueuePostKeyFocus(gone, true));
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&other, true));
    // The delete comes before the purge so that the purge meets an event with no living stack
    // while it looks for those of the given one.
    delete gone;
    KvEventQueuePurgeForStack(&stack);
    DispatchAll();
    EXPECT_EQ(stack.joined(), "");
    EXPECT_EQ(other.joined(), "focusIn;");
}

// Entering makes the other stack the mouse stack and sends it a move at the current mouse
// position, 3,4. Its leave then empties the handle, so the last leave, for a stack that is no
// longer the mouse stack, logs nothing.
TEST_F(EventQueueTest, MouseFocusEntersAndLeaves) {
    RecordingObject other;
    g_mousePosition = KvPoint{3, 4};
    ASSERT_TRUE(KvEventQueuePostMouseFocus(&other, 1, true));
    ASSERT_TRUE(KvEventQueuePostMouseFocus(&other, 2, false));
    ASSERT_TRUE(KvEventQueuePostMouseFocus(&stack, 3, false));
    DispatchAll();
    EXPECT_EQ(other.joined(), "mouseEnter;mouseMove 3,4;mouseLeave;");
    EXPECT_EQ(stack.joined(), "");
    EXPECT_EQ(KvObjectHandleGet(g_mouseStack), nullptr);
}

TEST_F(EventQueueTest, TakeClickConsumesThePressAndReleaseOfTheButton) {
    stack.origin = KvPoint{100, 100};
    ASSERT_TRUE(KvEventQueuePostMousePosition(&stack, 1, 0, 110, 120));
    ASSERT_TRUE(KvEventQueuePostMousePress(&stack, 2, 0, kKvMousePressed, 0));
    ASSERT_TRUE(KvEventQueuePostMousePress(&stack, 3, 5, kKvMouseReleased, 0));
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, true));
    // Asking for a button that was not clicked must leave the queued events in place, or the next
    // call would find nothing.
    EXPECT_FALSE(KvEventQueueTakeClick(2));
    // The button is numbered from one here, so 1 matches the events posted with button 0. The
    // click globals are set as a dispatch would leave them: modifiers 5 come from the release, and
    // 110,120 less the origin gives 10,20. Only the key focus event remains to be logged.
    EXPECT_TRUE(KvEventQueueTakeClick(1));
    EXPECT_EQ(g_lastModifiers, 5);
    EXPECT_EQ(g_clickPosition.x, 10);
    EXPECT_EQ(g_clickPosition.y, 20);
    EXPECT_EQ(KvObjectHandleGet(g_clickStack), &stack);
    DispatchAll();
    EXPECT_EQ(stack.joined(), "focusIn;");
    EXPECT_FALSE(KvEventQueueTakeClick(0));
}

// Adds 1 when dispatched and 100 when destroyed, so one number tells both how often each happened.
// The counter is held by reference and has to outlive the event.
class CountingEvent : public KvCustomEvent {
public:
    explicit CountingEvent(int &counter) : m_counter(counter) {}
    void dispatch() override { m_counter += 1; }
    // The event frees itself, so it must be created with new, and the counter is updated before
    // the delete because no member may be used after it.
    void destroy() override {
        m_counter += 100;
        delete this;
    }

private:
    int &m_counter;
};

TEST_F(EventQueueTest, CustomEventsRunAndAreDestroyed) {
    int ran = 0, dropped = 0;
    ASSERT_TRUE(KvEventQueuePostCustom(new CountingEvent(ran)));
    ASSERT_TRUE(KvEventQueuePostCustom(new CountingEvent(dropped)));
    EXPECT_TRUE(KvEventQueueDispatchNext());
    // Finalizing with one event still queued must destroy it without running it: the first counter
    // reads 1 + 100, the second only 100.
    KvEventQueueFinalize();
    EXPECT_EQ(ran, 101);
    EXPECT_EQ(dropped, 100);
}

} // namespace
