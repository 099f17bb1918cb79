/*
 * Waits for socket readiness on a thread of its own while the socket work itself stays on the
 * engine thread. The engine side publishes descriptor sets under the mutex and wakes the thread;
 * the thread selects on a copy and queues HandleResult with what it found. It then waits until
 * that result has been handled before selecting again, so one result at most is in flight. The
 * thread starts with the first socketsChanged, and finalize stops and joins it before closing the
 * pipe.
 */
#include "mac_socket_select.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/notification_queue.h"
#include "engine/services/sockets/socket_readiness.h"

namespace {

struct SelectSets {
    int maxDescriptor = -1;
    fd_set read, write, error;

    void clear() {
        maxDescriptor = -1;
        FD_ZERO(&read);
        FD_ZERO(&write);
        FD_ZERO(&error);
    }
};

// Shared with the thread under the mutex: the sets to wait on (made by the
// engine thread), and a result waiting to be handled.
struct SelectState {
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool stopping = false;
    // Counts published sets, so the thread can tell that new ones arrived after a failed select.
    unsigned long generation = 0;
    SelectSets wanted;
    bool resultPending = false;
    SelectSets result;
    // Wakes a thread blocked in select, which the condition variable cannot reach.
    int wakePipe[2] = {-1, -1};
    std::thread thread;
};

// Lives as long as the process: a hand-over still queued when the service
// stops finds it here and does nothing.
SelectState s_state;

void WakeThread() {
    char byte = 0;
    if (s_state.wakePipe[1] >= 0)
        (void)::write(s_state.wakePipe[1], &byte, 1);
}

void DrainWakePipe() {
    char bytes[64];
    while (::read(s_state.wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Comparing the bytes works because both sides were zeroed by clear before descriptors were added.
bool SameSets(const SelectSets &left, const SelectSets &right) {
    return left.maxDescriptor == right.maxDescriptor && std::memcmp(&left.read, &right.read, sizeof left.read) == 0 &&
           std::memcmp(&left.write, &right.write, sizeof left.write) == 0 &&
           std::memcmp(&left.error, &right.error, sizeof left.error) == 0;
}

// Unchanged sets wake nobody: a write or read queued on a busy socket
// should not cost the thread a round.
void PublishSets(bool force) {
    SelectSets sets;
    sets.clear();
    KvSocketsFillSelectSets(sets.maxDescriptor, &sets.read, &sets.write, &sets.error);
    {
        std::lock_guard<std::mutex> lock(s_state.mutex);
        if (!force && SameSets(sets, s_state.wanted))
            return;
        s_state.wanted = sets;
        s_state.generation++;
    }
    // Both wakes are needed: the condition reaches a thread waiting after a failure, the pipe one
    // inside select. A byte written just before select starts stays in the pipe and ends it at
    // once.
    s_state.changed.notify_all();
    WakeThread();
}

// Engine thread, from the notification queue.
void HandleResult(void *, bool cancelled) {
    SelectSets result;
    {
        std::lock_guard<std::mutex> lock(s_state.mutex);
        // A result left over from before a stop and restart is ignored, since Start clears the
        // flag.
        if (!s_state.resultPending)
            return;
        result = s_state.result;
        if (cancelled || s_state.stopping) {
            s_state.resultPending = false;
            s_state.changed.notify_all();
            return;
        }
    }
    // Runs without the mutex: a socket step that led back into PublishSets would otherwise lock it
    // twice.
    KvSocketsHandleSelectSets(&result.read, &result.write, &result.error);
    // The new sets go out before resultPending is cleared, so the thread does not select again on
    // the old ones.
    PublishSets(false);
    {
        std::lock_guard<std::mutex> lock(s_state.mutex);
        s_state.resultPending = false;
    }
    s_state.changed.notify_all();
}

void SelectLoop() {
    std::unique_lock<std::mutex> lock(s_state.mutex);
    while (!s_state.stopping) {
        // select overwrites the sets it is given, so it works on a copy and the wanted sets
        // survive.
        SelectSets sets = s_state.wanted;
        unsigned long generation = s_state.generation;
        lock.unlock();
        FD_SET(s_state.wakePipe[0], &sets.read);
        // select takes the highest descriptor plus one: sockets up to 12 with the pipe at 9 give
        // 13. With no sockets, the pipe alone sets the limit.
        int highest = sets.maxDescriptor > s_state.wakePipe[0] ? sets.maxDescriptor : s_state.wakePipe[0];
        int ready = select(highest + 1, &sets.read, &sets.write, &sets.error, nullptr);
        // Saved at once, because taking the lock could change errno.
        int failure = errno;
        lock.lock();
        if (s_state.stopping)
            break;
        if (ready < 0) {
            // A descriptor closed under the select: the engine thread
            // publishes new sets after every close.
            if (failure != EINTR)
                s_state.changed.wait(lock, [&] { return s_state.stopping || s_state.generation != generation; });
            continue;
        }
        // A wake means the sets may be out of date, so this round's result is dropped. Sockets
        // that are still ready are reported again by the next select.
        if (FD_ISSET(s_state.wakePipe[0], &sets.read)) {
            DrainWakePipe();
            continue;
        }
        FD_CLR(s_state.wakePipe[0], &sets.read);
        s_state.result = sets;
        s_state.resultPending = true;
        // The lock is released while queuing, since HandleResult needs the same mutex.
        lock.unlock();
        bool queued = KvNotifyPushRequired(HandleResult, nullptr, false, false);
        lock.lock();
        // Nobody will handle the result, so the thread sleeps until it is stopped instead of
        // spinning on ready sockets.
        if (!queued) {
            s_state.resultPending = false;
            s_state.changed.wait(lock, [] { return s_state.stopping; });
            break;
        }
        // Selecting again before the engine has read the data would report the same sockets over
        // and over.
        s_state.changed.wait(lock, [] { return s_state.stopping || !s_state.resultPending; });
    }
}

bool Start() {
    if (pipe2(s_state.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    s_state.stopping = false;
    s_state.resultPending = false;
    // Empty sets, so the thread watches only the pipe until the first publish.
    s_state.wanted.clear();
    try {
        s_state.thread = std::thread(SelectLoop);
    } catch (...) {
        ::close(s_state.wakePipe[0]);
        ::close(s_state.wakePipe[1]);
        s_state.wakePipe[0] = s_state.wakePipe[1] = -1;
        return false;
    }
    s_state.running = true;
    return true;
}

class MacSelectReadiness : public KvSocketReadiness {
public:
    void socketsChanged(bool force) override {
        if (!s_state.running && !Start())
            return;
        PublishSets(force);
    }

    void finalize() override {
        if (!s_state.running)
            return;
        {
            // Set under the mutex, so the thread cannot check the flag and then miss the
            // notification.
            std::lock_guard<std::mutex> lock(s_state.mutex);
            s_state.stopping = true;
        }
        s_state.changed.notify_all();
        WakeThread();
        // The pipe may only be closed after the join, as the thread uses it until then.
        s_state.thread.join();
        ::close(s_state.wakePipe[0]);
        ::close(s_state.wakePipe[1]);
        s_state.wakePipe[0] = s_state.wakePipe[1] = -1;
        s_state.running = false;
    }
};

MacSelectReadiness s_readiness;

} // namespace

void KvMacSocketSelectInstall(void) {
    KvSocketsSetReadiness(&s_readiness);
}
