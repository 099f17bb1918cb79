/*
 * Drives the screen's wait loop against queued work: run-loop actions, timers, messages, posted
 * events, notifications and signal counts. The arguments of wait are a time in seconds, whether to
 * dispatch, and whether to return after the first thing handled; it returns true when the quit
 * flag ended it. Results are read from a counter or flag, or from the log of a RecordingObject.
 * The queues, the quit flag and the stack handles are globals, so the fixture sets up the queues
 * and flag before each test and clears up after it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "engine/core/engine_globals.h"
#include "engine/core/event_queue.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/wait_loop.h"
#include "engine/script/core/predefined_names.h"
#include "tests/support/wait_test_support.h"

namespace {

// Predefined names are set up once for the suite, the queues and the screen for each test. Members
// are built in order of declaration and destroyed in reverse, so `polling` is there before
// `screen` is built and until after it is gone.
class WaitLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvPredefinedNamesInitialize()); }
    static void TearDownTestSuite() { KvPredefinedNamesFinalize(); }

    void SetUp() override {
        ASSERT_TRUE(KvNotifyInitialize());
        KvEventQueueInitialize();
        g_quitFlag = false;
        g_screen = &screen;
    }
    void TearDown() override {
        // The globals may point at the fixture's own screen and stack, which are destroyed after
        // TearDown, so they are cleared here first. The queues are then finalized in the reverse
        // order of SetUp.
        g_screen = nullptr;
        g_quitFlag = false;
        KvObjectHandleClear(g_defaultStack);
        KvObjectHandleClear(g_mouseStack);
        KvEventQueueFinalize();
        KvNotifyFinalize();
    }

    static double Seconds(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }

    ScopedPollingSystem polling;
    KvScreen screen;
    RecordingObject stack;
};

void Count(void *context) {
    ++*static_cast<int *>(context);
}

void Quit(void *) {
    g_quitFlag = true;
}

TEST_F(WaitLoopTest, WaitOfZeroRunsOnePass) {
    int passes = 0;
    KvRunloopAction *action = nullptr;
    ASSERT_TRUE(screen.addRunloopAction(Count, &passes, action));
    // The action runs once a pass, so the counter gives the number of passes. A negative time
    // behaves like zero: one pass, then return.
    EXPECT_FALSE(screen.wait(0, true, false));
    EXPECT_EQ(passes, 1);
    EXPECT_FALSE(screen.wait(-5, true, false));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(g_waitDepth, 0u);
    screen.removeRunloopAction(action);
}

TEST_F(WaitLoopTest, RunloopActionAddedTwiceAndRemovedOnceStaysActive) {
    int calls = 0;
    KvRunloopAction *first = nullptr;
    KvRunloopAction *second = nullptr;
    ASSERT_TRUE(screen.addRunloopAction(Count, &calls, first));
    // The same function and context give back the existing action, and each add needs its own
    // remove. After two adds and one remove it is still found and runs once, not twice; the second
    // remove takes it away.
    ASSERT_TRUE(screen.addRunloopAction(Count, &calls, second));
    EXPECT_EQ(first, second);
    screen.removeRunloopAction(first);
    KvRunloopAction *found = nullptr;
    EXPECT_TRUE(screen.findRunloopAction(Count, &calls, found));
    screen.runRunloopActions();
    EXPECT_EQ(calls, 1);
    screen.removeRunloopAction(first);
    EXPECT_FALSE(screen.hasRunloopActions());
    screen.removeRunloopAction(nullptr);
}

TEST_F(WaitLoopTest, NonDispatchingWaitRunsTimersOnly) {
    KvObjectHandleAssign(g_mouseStack, &stack);
    double now = screen.currentTime();
    screen.addMessage(&stack, KvNAME("scripted"), now, nullptr);
    screen.addTimer(&stack, KvNAME("blink"), 0);
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, true));

    // The message is already due and the focus event is posted, yet without dispatching both stay
    // queued and only the timer is delivered. The two later waits then find them.
    EXPECT_FALSE(screen.wait(0, false, false));
    EXPECT_EQ(stack.joined(), "timer blink;");

    // Dispatching: one message a pass, the event when nothing else is due.
    screen.wait(0, true, false);
    screen.wait(0, true, false);
    EXPECT_EQ(stack.joined(), "timer blink;timer scripted;focusIn;");
}

TEST_F(WaitLoopTest, AnyEventReturnsAfterTheFirstThingHandled) {
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, true));
    ASSERT_TRUE(KvEventQueuePostKeyFocus(&stack, false));
    auto start = std::chrono::steady_clock::now();
    // The second focus event stays in the queue, so the log holds only focusIn. Returning well
    // under the 20 seconds shows that the event ended the wait and not the timeout.
    EXPECT_FALSE(screen.wait(20, true, true));
    EXPECT_LT(Seconds(start), 10.0);
    EXPECT_EQ(stack.joined(), "focusIn;");
}

TEST_F(WaitLoopTest, QuittingInANestedWaitEndsEveryEnclosingWait) {
    struct Nest {
        KvScreen *screen;
        bool inner = false;
        int depth = 0;
    } nest{&screen};
    KvRunloopAction *action = nullptr;
    ASSERT_TRUE(screen.addRunloopAction(
        [](void *context) {
            Nest *nest = static_cast<Nest *>(context);
            // The action re-enters the loop that runs it. The outer wait's pass calls it at depth
            // 0 and it starts the inner wait; that wait's pass calls it at depth 1 and it sets the
            // quit flag. The inner wait returns true, then the outer one does too.
            if (nest->depth++ == 0) {
                nest->inner = nest->screen->wait(20, true, false);
            } else {
                Quit(nullptr);
            }
        },
        &nest, action));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(screen.wait(20, true, false));
    EXPECT_TRUE(nest.inner);
    EXPECT_LT(Seconds(start), 10.0);
    EXPECT_EQ(g_waitDepth, 0u);
    screen.removeRunloopAction(action);
}

TEST_F(WaitLoopTest, NotificationFromAnotherThreadWakesAnIdleWait) {
    bool ran = false;
    auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        // The delay gives the main thread time to go idle in the wait, so that the push has
        // something to wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        KvNotifyPush([](void *flag) { *static_cast<bool *>(flag) = true; }, &ran, false, false);
    });
    EXPECT_FALSE(screen.wait(60, true, true));
    worker.join();
    EXPECT_LT(Seconds(start), 10.0);
    // The woken wait's next pass, or the next wait, runs it.
    screen.wait(0, true, false);
    EXPECT_TRUE(ran);
}

TEST_F(WaitLoopTest, PingFromAnotherThreadWakesAnIdleWait) {
    auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        screen.pingWait();
    });
    // Dispatching is off and nothing is queued, so it is the ping that has to end this wait ahead
    // of its 60 seconds.
    EXPECT_FALSE(screen.wait(60, false, true));
    worker.join();
    EXPECT_LT(Seconds(start), 10.0);
}

TEST_F(WaitLoopTest, UserSignalsArriveAsSignalMessagesToTheDefaultCard) {
    RecordingObject card;
    stack.card = &card;
    KvObjectHandleAssign(g_defaultStack, &stack);
    // Entry i counts signal i + 1: 2 and 1 give two messages for signal 1 and then one for signal
    // 2. A single wait delivers all three and leaves the counts at zero.
    g_signalCounts[0] = 2;
    g_signalCounts[1] = 1;
    screen.wait(0, true, false);
    EXPECT_EQ(card.joined(), "message signal 1;message signal 1;message signal 2;");
    EXPECT_EQ(g_signalCounts[0] + g_signalCounts[1], 0u);

    // Without a default stack they are consumed without a receiver.
    KvObjectHandleClear(g_defaultStack);
    g_signalCounts[1] = 1;
    screen.wait(0, true, false);
    EXPECT_EQ(g_signalCounts[1], 0u);
}

// User plus system time of the whole process, with the microseconds scaled to seconds. Only
// differences between two calls are of use.
double CpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(WaitLoopTest, IdleWaitWithALongTimerSleepsInThePoll) {
    screen.addTimer(&stack, KvNAME("idle"), 30000);
    double cpuBefore = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    // A loop that spun would also last a second, so elapsed time alone proves little. The limits
    // on CPU time and on the number of polls show that it slept, and the empty log that the timer
    // was not yet due.
    EXPECT_FALSE(screen.wait(1, true, false));
    EXPECT_GE(Seconds(start), 0.95);
    EXPECT_LT(CpuSeconds() - cpuBefore, 0.25);
    EXPECT_LT(polling.system.polls, 10u);
    EXPECT_TRUE(stack.log.empty());
    // The timer is still pending on the stack, so it is cancelled before the fixture's members are
    // destroyed.
    screen.cancelMessage(&stack, nullptr, nullptr);
}

} // namespace
