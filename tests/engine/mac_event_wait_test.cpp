// The player's event wait over the stand-in application: wakes, calls
// handed to the main thread, waits that leave user input queued, the flush
// kinds and the order in which modal sessions end.
#include "platform/macos/entry/mac_event_wait.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/core/notification_queue.h"
#include "platform/macos/standin/standin_application.h"

namespace {

// Flush kind 1 removes this type and kind 2 keeps it; a wait that blocks input leaves it queued.
constexpr uint32_t kMouseDownEvent = 1;

// The application and its event queue are shared by the whole process, so the queue is emptied
// before and after each test.
class MacEventWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first test to run makes the lock and later ones reuse it; without the check each
        // test would replace it.
        if (g_platformLock == nullptr)
            g_platformLock = new KvStandinLock();
        Drain();
    }
    void TearDown() override { Drain(); }

    // Takes events without waiting until none is due. The closing wait then runs calls still
    // queued for the main thread, which removing events alone would leave to the next test.
    static void Drain() {
        KvStandinEvent event;
        while (KvStandinApplication::sharedApplication()->nextEvent(kKvStandinEventMaskAny, 0, true, event)) {
        }
        KvPlatformWaitForEvent(false, 0);
    }
    // A handle built from a number points to no window; the tests need only handles that differ
    // from one another.
    static KvPlatformWindow *Window(uintptr_t number) { return reinterpret_cast<KvPlatformWindow *>(number); }
};

TEST_F(MacEventWaitTest, QueuedCallsRunInOrderAtTheStartOfTheNextWait) {
    std::vector<int> calls;
    // A lambda without captures converts to a plain function pointer, so the log travels through
    // the void pointer and must outlive the wait that runs the call.
    KvPlatformCallbackOnMainThread([](void *log) { static_cast<std::vector<int> *>(log)->push_back(1); }, &calls);
    KvPlatformCallbackOnMainThread([](void *log) { static_cast<std::vector<int> *>(log)->push_back(2); }, &calls);
    EXPECT_TRUE(calls.empty());
    // The wake the calls posted ends this wait at once.
    EXPECT_TRUE(KvPlatformWaitForEvent(true, 5));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    // The first wait used up the wakes of both calls.
    EXPECT_FALSE(KvPlatformWaitForEvent(true, 0));
}

// The player's own wait polls the notification queue: a call handed over
// from another thread runs there too, once, where script may run.
TEST_F(MacEventWaitTest, QueuedCallsRunInTheEngineWaitsSafeDispatch) {
    ASSERT_TRUE(KvNotifyInitialize());
    std::vector<int> calls;
    // Joining first makes sure the call is queued before the dispatches below look for it.
    std::thread([&calls] {
        KvPlatformCallbackOnMainThread([](void *log) { static_cast<std::vector<int> *>(log)->push_back(1); }, &calls);
    }).join();
    // With false the call stays queued; it runs once a dispatch passes true.
    EXPECT_FALSE(KvNotifyDispatch(false));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(KvNotifyDispatch(true));
    EXPECT_EQ(calls, (std::vector<int>{1}));
    // A call left in the queue by the dispatch would run again here and log a second 1.
    KvPlatformWaitForEvent(true, 0);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    KvNotifyFinalize();
}

// Wakes merge while one is pending: five requests satisfy one wait, and the second finds nothing.
TEST_F(MacEventWaitTest, ManyWakesPostOneEvent) {
    for (int i = 0; i < 5; i++)
        KvPlatformBreakWait();
    EXPECT_TRUE(KvPlatformWaitForEvent(true, 0));
    EXPECT_FALSE(KvPlatformWaitForEvent(true, 0));
}

TEST_F(MacEventWaitTest, WaitThatBlocksInputLeavesItQueued) {
    KvStandinApplication::sharedApplication()->postEvent({kMouseDownEvent, 0, 0}, false);
    // True holds user input back, so the mouse down is not taken until the next wait passes false.
    EXPECT_FALSE(KvPlatformWaitForEvent(true, 0));
    EXPECT_TRUE(KvPlatformWaitForEvent(false, 0));
    EXPECT_FALSE(KvPlatformWaitForEvent(false, 0));
}

TEST_F(MacEventWaitTest, DisabledEventCheckingTakesNothing) {
    // Posted before checking goes off, so an event is due while the disabled wait returns false,
    // and it is still there once checking is on again.
    KvPlatformBreakWait();
    KvPlatformDisableEventChecking();
    EXPECT_FALSE(KvPlatformIsEventCheckingEnabled());
    EXPECT_FALSE(KvPlatformWaitForEvent(false, 0));
    KvPlatformEnableEventChecking();
    EXPECT_TRUE(KvPlatformWaitForEvent(false, 0));
}

TEST_F(MacEventWaitTest, FlushKinds) {
    // Kind 0 covers the other four, 1 + 2 + 4 + 8 = 15; kinds 5 and 6 select nothing.
    const uint32_t masks[] = {15, 1, 2, 4, 8, 0, 0};
    for (uint32_t kind = 0; kind < 7; kind++)
        EXPECT_EQ(KvPlatformFlushMaskForKind(kind), masks[kind]) << kind;
    KvStandinApplication::sharedApplication()->postEvent({kMouseDownEvent, 0, 0}, false);
    KvPlatformFlushEvents(2);
    EXPECT_TRUE(KvPlatformWaitForEvent(false, 0)) << "a mouse-up flush keeps mouse downs";
    KvStandinApplication::sharedApplication()->postEvent({kMouseDownEvent, 0, 0}, false);
    KvPlatformFlushEvents(1);
    EXPECT_FALSE(KvPlatformWaitForEvent(false, 0));
}

TEST_F(MacEventWaitTest, ModalSessionsEndFromTheNewestDown) {
    KvPlatformBeginModalSession(Window(1));
    KvPlatformBeginModalSession(Window(2));
    EXPECT_EQ(KvPlatformModalSessionCount(), 2u);
    KvPlatformEndModalSession(Window(1));
    EXPECT_EQ(KvPlatformModalSessionCount(), 2u) << "the older session is only marked";
    KvPlatformEndModalSession(Window(3));
    EXPECT_EQ(KvPlatformModalSessionCount(), 2u);
    // Ending the newest session also ends the marked one beneath it, so the count drops from 2 to
    // 0 in one call.
    KvPlatformEndModalSession(Window(2));
    EXPECT_EQ(KvPlatformModalSessionCount(), 0u);
}

TEST_F(MacEventWaitTest, WaitStepsTheNewestModalSession) {
    KvPlatformBeginModalSession(Window(1));
    KvStandinApplication::sharedApplication()->postEvent({kMouseDownEvent, 0, 0}, false);
    // The session runs and takes the due event; it goes on, so the step
    // reports no end.
    EXPECT_FALSE(KvPlatformWaitForEvent(false, 0));
    KvStandinEvent event;
    // Passing false for removal only looks at the queue; finding nothing shows that the session's
    // step took the event.
    EXPECT_FALSE(KvStandinApplication::sharedApplication()->nextEvent(kKvStandinEventMaskAny, 0, false, event));
    KvPlatformEndModalSession(Window(1));
}

} // namespace
