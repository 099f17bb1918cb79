// halvex-mac's select thread alone, under ThreadSanitizer (make
// tsan-sockets): the engine thread's side is played by this test, which
// builds the sets from a socket pair, runs the notifications the thread
// hands over, and stops the thread while results are in flight.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/core/notification_queue.h"
#include "engine/services/sockets/socket_readiness.h"
#include "platform/macos/engine/mac_socket_select.h"

namespace {

KvSocketReadiness *s_readiness = nullptr;
int s_watched = -1;
int s_handled = 0;

} // namespace

// The engine's side, reduced to one descriptor watched for reading.
void KvSocketsSetReadiness(KvSocketReadiness *readiness) {
    s_readiness = readiness;
}

bool KvSocketsFillSelectSets(int &x_maxDescriptor, fd_set *r_read, fd_set *, fd_set *) {
    if (s_watched >= 0) {
        FD_SET(s_watched, r_read);
        if (s_watched > x_maxDescriptor)
            x_maxDescriptor = s_watched;
    }
    return false;
}

void KvSocketsHandleSelectSets(const fd_set *read, const fd_set *, const fd_set *) {
    if (s_watched < 0 || !FD_ISSET(s_watched, read))
        return;
    char byte;
    if (::read(s_watched, &byte, 1) == 1)
        s_handled++;
}

namespace {

void RunNotificationsFor(std::chrono::milliseconds span, int wanted) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end && s_handled < wanted) {
        KvNotifyDispatch(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(SelectThreadTest, HandsReadinessToTheEngineThreadAndStops) {
    ASSERT_TRUE(KvNotifyInitialize());
    KvMacSocketSelectInstall();
    ASSERT_NE(s_readiness, nullptr);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    s_watched = ends[0];
    s_readiness->socketsChanged(true);
    for (int round = 1; round <= 50; round++) {
        ASSERT_EQ(write(ends[1], "x", 1), 1);
        RunNotificationsFor(std::chrono::seconds(5), round);
        ASSERT_EQ(s_handled, round);
    }
    // A result in flight when the thread stops is dropped, not run.
    ASSERT_EQ(write(ends[1], "y", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s_readiness->finalize();
    KvNotifyDispatch(false);
    EXPECT_EQ(s_handled, 50);
    // Changes after the stop start a new thread.
    s_readiness->socketsChanged(true);
    RunNotificationsFor(std::chrono::seconds(5), 51);
    EXPECT_EQ(s_handled, 51);
    s_readiness->finalize();
    s_watched = -1;
    close(ends[0]);
    close(ends[1]);
    KvNotifyFinalize();
}

} // namespace
