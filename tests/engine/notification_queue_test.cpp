/*
 * Exercises the queue through which other threads hand callbacks to the engine thread, played here
 * by the thread that runs the test. A push only stores a callback, and KvNotifyDispatch later runs
 * it; a blocking push also waits for that. Finalising the queue cancels required callbacks, drops
 * plain ones and releases blocked pushers. The callbacks write to a Recorder, which shows what ran
 * and in which order. A descriptor that can be polled tells a waiting engine thread that there is
 * something to do.
 */
#include "engine/core/notification_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class NotificationQueueTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvNotifyInitialize()); }
    void TearDown() override { KvNotifyFinalize(); }
};

struct Recorder {
    std::vector<std::string> calls;
    std::string tag;
};

// Passed to the queue as a bare pointer, so it must stay alive until its callback has run or been
// cancelled.
struct Tagged {
    Recorder *recorder;
    std::string tag;
};

void RecordPlain(void *state) {
    Tagged *tagged = static_cast<Tagged *>(state);
    tagged->recorder->calls.push_back(tagged->tag);
}

// The callback of a required push is called in either case, and the flag says whether it was run
// or cancelled.
void RecordRequired(void *state, bool cancelled) {
    Tagged *tagged = static_cast<Tagged *>(state);
    tagged->recorder->calls.push_back(tagged->tag + (cancelled ? " cancelled" : " ran"));
}

bool WakeReadable() {
    // A timeout of 0 makes poll answer at once. Nothing is read from the descriptor, so asking
    // does not change its state.
    pollfd entry{KvNotifyGetWakeDescriptor(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

TEST_F(NotificationQueueTest, WorkerPushesRunInPushOrderOnTheEngineThread) {
    Recorder recorder;
    Tagged first{&recorder, "first"}, second{&recorder, "second"};
    std::thread worker([&] {
        // The two flags are blocking and then safe. With both off, the push returns without
        // waiting for the callback.
        EXPECT_TRUE(KvNotifyPush(RecordPlain, &first, false, false));
        EXPECT_TRUE(KvNotifyPush(RecordPlain, &second, false, false));
    });
    worker.join();
    EXPECT_TRUE(KvNotifyPending());
    // The worker has finished and still nothing has run: callbacks wait for a dispatch.
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(KvNotifyDispatch(false));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(KvNotifyPending());
    // The answer tells whether a callback was run, so it is false for an empty queue.
    EXPECT_FALSE(KvNotifyDispatch(true));
}

TEST_F(NotificationQueueTest, SafePushWaitsForASafeDispatch) {
    Recorder recorder;
    Tagged safe{&recorder, "safe"};
    ASSERT_TRUE(KvNotifyPush(RecordPlain, &safe, false, true));
    // An ordinary dispatch passes over the safe item and leaves it queued for the next safe one.
    EXPECT_FALSE(KvNotifyDispatch(false));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(KvNotifyDispatch(true));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"safe"});
}

TEST_F(NotificationQueueTest, BlockingPushFromWorkerReturnsAfterItsCallbackRan) {
    Recorder recorder;
    Tagged tagged{&recorder, "blocking"};
    std::atomic<bool> returned{false};
    // Starts at 99 so that a worker that did not store its count cannot pass for the expected 1.
    std::atomic<size_t> callsSeenOnReturn{99};
    std::thread worker([&] {
        EXPECT_TRUE(KvNotifyPush(RecordPlain, &tagged, true, false));
        callsSeenOnReturn = recorder.calls.size();
        returned = true;
    });
    // Waits until the push is really queued. A dispatch made too early would find nothing, and the
    // worker would then stay blocked and the join would hang.
    while (!KvNotifyPending())
        std::this_thread::yield();
    EXPECT_FALSE(returned);
    EXPECT_TRUE(KvNotifyDispatch(false));
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(callsSeenOnReturn, 1u);
}

TEST_F(NotificationQueueTest, BlockingPushOnTheEngineThread) {
    Recorder recorder;
    Tagged normal{&recorder, "normal"}, safe{&recorder, "safe"};
    // A normal one runs at once; a safe one would wait for itself.
    EXPECT_TRUE(KvNotifyPushRequired(RecordRequired, &normal, true, false));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"normal ran"});
    // The push is refused and leaves nothing in the queue, where waiting would block the only
    // thread that could run it.
    EXPECT_FALSE(KvNotifyPush(RecordPlain, &safe, true, true));
    EXPECT_FALSE(KvNotifyPending());
}

TEST_F(NotificationQueueTest, FinalisingCancelsRequiredItemsOnceAndDropsTheOthers) {
    Recorder recorder;
    Tagged required{&recorder, "required"}, optional{&recorder, "optional"}, safeRequired{&recorder, "safe"};
    ASSERT_TRUE(KvNotifyPushRequired(RecordRequired, &required, false, false));
    ASSERT_TRUE(KvNotifyPush(RecordPlain, &optional, false, false));
    ASSERT_TRUE(KvNotifyPushRequired(RecordRequired, &safeRequired, false, true));
    KvNotifyFinalize();
    // Both required callbacks hear of the cancelling, the safe one included, while the optional
    // one is dropped without a call.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"required cancelled", "safe cancelled"}));
    // Refused once finalised.
    EXPECT_FALSE(KvNotifyPush(RecordPlain, &optional, false, false));
    EXPECT_EQ(KvNotifyGetWakeDescriptor(), -1);
    // TearDown finalises the queue as well, so it is set up again first.
    ASSERT_TRUE(KvNotifyInitialize());
}

TEST_F(NotificationQueueTest, PusherBlockedAtFinalisationIsReleased) {
    Recorder recorder;
    Tagged tagged{&recorder, "blocked"};
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = KvNotifyPushRequired(RecordRequired, &tagged, true, false) ? 1 : 0; });
    while (!KvNotifyPending())
        std::this_thread::yield();
    // Must come before the join, as it is what lets the blocked worker go on.
    KvNotifyFinalize();
    worker.join();
    // The push answers true although its callback was cancelled, so the callback's flag is what
    // tells the two outcomes apart.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"blocked cancelled"});
    ASSERT_TRUE(KvNotifyInitialize());
}

TEST_F(NotificationQueueTest, WakeDescriptorIsReadableUntilTheNextDispatch) {
    EXPECT_FALSE(WakeReadable());
    std::thread([] { KvNotifyWakeUp(); }).join();
    EXPECT_TRUE(WakeReadable());
    // A bare wake-up queues no callback, so the dispatch reports that nothing ran, yet it still
    // clears the descriptor.
    EXPECT_FALSE(KvNotifyDispatch(false));
    EXPECT_FALSE(WakeReadable());

    Recorder recorder;
    Tagged tagged{&recorder, "x"};
    ASSERT_TRUE(KvNotifyPush(RecordPlain, &tagged, false, false));
    EXPECT_TRUE(WakeReadable());
    EXPECT_TRUE(KvNotifyDispatch(false));
    EXPECT_FALSE(WakeReadable());
}

} // namespace
