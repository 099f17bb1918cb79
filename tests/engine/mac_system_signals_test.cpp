// halvex-mac's signal handling: recorded in the handler, acted on by the
// wait on the engine thread, or ending the program at once.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "engine/core/process_list.h"
#include "foundation/kv_name.h"
#include "platform/macos/engine/mac_signals.h"
#include "tests/support/engine_system_support.h"

namespace {

// Sends real signals to the test's own process and checks what became of them through the engine's
// counters, flags and process list. A signal whose work belongs to the wait needs a poll after it,
// which Settle gives, while a flag set by the handler can be read straight after kill. The tests
// share these globals, so a flag changed by a test is put back at its end.
KvSystemInterface &System() {
    return *g_systemInterface;
}

// Lets the wait run the work of whatever signals arrived.
void Settle(void) {
    // Ends at the first poll that returns false, or after twenty, so a steady stream of events
    // cannot hang a test.
    for (int tries = 0; tries < 20 && System().poll(0.05, 0); tries++) {
    }
}

TEST(MacSignals, EachUserSignalIsOneRecord) {
    Settle();
    // The counts grow over the whole process, so the checks compare with these starting values.
    uint32_t first = g_signalCounts[0], second = g_signalCounts[1];
    for (int index = 0; index < 3; index++)
        ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
    ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
    // Recorded, but nothing runs before the wait.
    EXPECT_EQ(g_signalCounts[0], first);
    EXPECT_TRUE(System().poll(1.0, 0));
    Settle();
    EXPECT_EQ(g_signalCounts[0], first + 3);
    EXPECT_EQ(g_signalCounts[1], second + 1);
}

TEST(MacSignals, EndedChildrenAreReapedByTheWait) {
    ASSERT_TRUE(System().startProcess(KvNAME("sh -c \"exit 5\""), nullptr, kKvProcessModeNeither, false));
    uint32_t index = KvProcessListCount() - 1;
    // A processId of 0 marks the child as reaped; the loop gives up after a hundred polls.
    for (int tries = 0; tries < 100 && KvProcessListAt(index).processId != 0; tries++)
        System().poll(0.1, 0);
    EXPECT_EQ(KvProcessListAt(index).processId, 0);
    EXPECT_EQ(KvProcessListAt(index).exitCode, 5);
    KvOpenProcessesCheck();
}

KvShutdownRequestOutcome s_answer = kKvShutdownRefused;
int s_requests = 0;
KvShutdownRequestOutcome AnswerShutdown(void) {
    s_requests++;
    return s_answer;
}

TEST(MacSignals, TerminationAsksTheDefaultStack) {
    g_shutdownRequestHandler = AnswerShutdown;
    s_answer = kKvShutdownRefused;
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    Settle();
    EXPECT_EQ(s_requests, 1);
    EXPECT_FALSE(g_quitFlag);
    s_answer = kKvShutdownQuitting;
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    Settle();
    EXPECT_EQ(s_requests, 2);
    EXPECT_TRUE(g_quitFlag);
    g_quitFlag = false;
    g_shutdownRequestHandler = nullptr;
}

TEST(MacSignals, InterruptsSetTheFlagWithAUserInterface) {
    g_noUi = false;
    g_interrupt = 0;
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    // Read without a poll: the handler itself sets the flag.
    EXPECT_EQ(g_interrupt, 1);
    g_interrupt = 0;
    g_noUi = true;
}

TEST(MacSignals, BrokenPipesAreWriteErrors) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With no reader left, the write raises SIGPIPE, whose default action would end the test
    // program.
    close(ends[0]);
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    Settle();
}

TEST(MacSignals, AlarmSetsTheAlarmFlag) {
    g_alarm = 0;
    ASSERT_EQ(kill(getpid(), SIGALRM), 0);
    EXPECT_EQ(g_alarm, 1);
    g_alarm = 0;
    Settle();
}

TEST(MacSignalsDeathTest, InterruptWithoutUserInterfaceExitsWithOne) {
    EXPECT_EXIT(kill(getpid(), SIGHUP), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(kill(getpid(), SIGINT), ::testing::ExitedWithCode(1), "");
}

TEST(MacSignalsDeathTest, TerminationWithoutADefaultStackEnds) {
    EXPECT_EXIT(
        {
            kill(getpid(), SIGTERM);
            System().poll(1.0, 0);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST(MacSignalsDeathTest, FaultsReportAndThenTakeTheDefaultAction) {
    // Unlike a bad memory access, raise does not repeat when the handler returns, so a second
    // raise is needed to meet the default action. Signal 11 is SIGSEGV.
    EXPECT_EXIT(
        {
            raise(SIGSEGV);
            raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "halvex-mac exiting on signal 11");
}

} // namespace
