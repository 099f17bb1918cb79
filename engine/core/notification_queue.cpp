/*
 * Passes callbacks from other threads to the engine thread. A push appends an item to the normal
 * or the safe list and writes a byte to a pipe, so that a poll on the read end wakes;
 * KvNotifyDispatch then runs each list in order of arrival. One lock guards the lists, the pipe
 * and the flags, and it is not held while a callback runs. KvNotifyInitialize must come first, on
 * the thread that will dispatch, because it records that thread as the engine's.
 */
#include "engine/core/notification_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct NotifyItem {
    NotifyItem *next;
    // Exactly one of the two is set.
    KvNotifyCallback plain;
    KvNotifyRequiredCallback required;
    void *state;
    // Set for a blocking push; the pusher frees the item once done is set.
    bool waiting;
    bool done;
};

struct NotifyList {
    NotifyItem *head = nullptr;

    void append(NotifyItem *item) {
        NotifyItem **link = &head;
        while (*link != nullptr)
            link = &(*link)->next;
        *link = item;
    }
    NotifyItem *take() {
        NotifyItem *item = head;
        if (item != nullptr) {
            head = item->next;
            item->next = nullptr;
        }
        return item;
    }
};

std::mutex s_lock;
std::condition_variable s_doneSignal;
bool s_initialized = false;
std::thread::id s_engineThread;
NotifyList s_normalList;
NotifyList s_safeList;
int s_wakeRead = -1;
int s_wakeWrite = -1;

void RunCallback(const NotifyItem &item, bool cancelled) {
    if (item.required != nullptr)
        item.required(item.state, cancelled);
    else
        item.plain(item.state);
}

// Callers hold the lock. A full pipe is already readable, so a failed write
// loses nothing.
void SignalWakeLocked() {
    if (s_wakeWrite < 0)
        return;
    char byte = 1;
    ssize_t written;
    do
        written = write(s_wakeWrite, &byte, 1);
    while (written < 0 && errno == EINTR);
}

// Reads until the pipe is empty. The read end is non-blocking, so the last read fails instead of
// hanging with the lock held.
void ResetWakeLocked() {
    if (s_wakeRead < 0)
        return;
    char buffer[64];
    for (;;) {
        ssize_t got = read(s_wakeRead, buffer, sizeof buffer);
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
}

// Hands a finished item back: a blocked pusher frees it, else it goes here.
void CompleteItemLocked(NotifyItem *item) {
    if (item->waiting) {
        // Once the lock is released the pusher may free the item, so it must not be touched after
        // this. Waiters share one signal, so all are woken and each checks its own item.
        item->done = true;
        s_doneSignal.notify_all();
    } else {
        delete item;
    }
}

// Clears the wake state before each item, so a bare wake-up does not keep
// the poll from sleeping and a push made meanwhile is still seen.
bool RunList(NotifyList &list) {
    bool ran = false;
    std::unique_lock<std::mutex> guard(s_lock);
    for (;;) {
        ResetWakeLocked();
        // Taken off the list before the lock is dropped, so a dispatch nested in the callback
        // cannot run it twice. Items pushed meanwhile to this list run in the same loop.
        NotifyItem *item = list.take();
        if (item == nullptr)
            break;
        guard.unlock();
        RunCallback(*item, false);
        ran = true;
        guard.lock();
        CompleteItemLocked(item);
    }
    return ran;
}

// The callbacks run outside the lock, so a cancelled callback may push
// (and be refused) without deadlock.
void CancelList(NotifyItem *head) {
    NotifyList list{head};
    while (NotifyItem *item = list.take()) {
        // Plain callbacks are dropped without running; required ones are told of the cancelling,
        // so they can still deal with their state.
        if (item->required != nullptr)
            RunCallback(*item, true);
        std::lock_guard<std::mutex> guard(s_lock);
        CompleteItemLocked(item);
    }
}

bool OpenWakePipe() {
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    for (int end : ends) {
        // Neither end may block, as both are used with the lock held: the reader drains until
        // nothing is left, and the writer may meet a full pipe.
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    s_wakeRead = ends[0];
    s_wakeWrite = ends[1];
    return true;
}

void CloseWakePipe() {
    if (s_wakeRead >= 0)
        close(s_wakeRead);
    if (s_wakeWrite >= 0)
        close(s_wakeWrite);
    s_wakeRead = s_wakeWrite = -1;
}

} // namespace

bool KvNotifyInitialize(void) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_initialized)
        return true;
    if (!OpenWakePipe())
        return false;
    s_initialized = true;
    s_engineThread = std::this_thread::get_id();
    return true;
}

void KvNotifyFinalize(void) {
    NotifyItem *normal;
    NotifyItem *safe;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (!s_initialized)
            return;
        // Cleared under the same lock that detaches the lists, so no later push can add an item
        // that would be neither run nor cancelled.
        s_initialized = false;
        normal = s_normalList.head;
        safe = s_safeList.head;
        s_normalList.head = s_safeList.head = nullptr;
        CloseWakePipe();
    }
    CancelList(normal);
    CancelList(safe);
}

namespace {

bool Push(KvNotifyCallback plain, KvNotifyRequiredCallback required, void *state, bool blocking, bool safe) {
    if (blocking) {
        bool onEngineThread;
        {
            std::lock_guard<std::mutex> guard(s_lock);
            onEngineThread = s_initialized && std::this_thread::get_id() == s_engineThread;
        }
        // A blocking safe push from the engine thread would wait for itself.
        if (onEngineThread && safe)
            return false;
        // Waiting here would deadlock, since this thread does the dispatching. The callback runs
        // at once instead, ahead of items already queued.
        if (onEngineThread) {
            NotifyItem item{nullptr, plain, required, state, false, false};
            RunCallback(item, false);
            return true;
        }
    }

    NotifyItem *item = new (std::nothrow) NotifyItem{nullptr, plain, required, state, blocking, false};
    if (item == nullptr)
        return false;

    std::unique_lock<std::mutex> guard(s_lock);
    // A refused push does not call the callback, not even a required one, so the state stays with
    // the caller.
    if (!s_initialized) {
        guard.unlock();
        delete item;
        return false;
    }
    (safe ? s_safeList : s_normalList).append(item);
    SignalWakeLocked();
    if (!blocking)
        return true;

    // The wait ends when the item has run or KvNotifyFinalize has cancelled it; the result is true
    // either way, and only a required callback learns which.
    s_doneSignal.wait(guard, [item] { return item->done; });
    guard.unlock();
    delete item;
    return true;
}

} // namespace

bool KvNotifyPush(KvNotifyCallback callback, void *state, bool blocking, bool safe) {
    return callback != nullptr && Push(callback, nullptr, state, blocking, safe);
}

bool KvNotifyPushRequired(KvNotifyRequiredCallback callback, void *state, bool blocking, bool safe) {
    return callback != nullptr && Push(nullptr, callback, state, blocking, safe);
}

bool KvNotifyDispatch(bool safe) {
    bool ran = RunList(s_normalList);
    // Safe items run only when the caller allows them, and after the normal list has been emptied.
    if (safe && RunList(s_safeList))
        ran = true;
    return ran;
}

void KvNotifyWakeUp(void) {
    std::lock_guard<std::mutex> guard(s_lock);
    SignalWakeLocked();
}

bool KvNotifyPending(void) {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_normalList.head != nullptr || s_safeList.head != nullptr;
}

int32_t KvNotifyGetWakeDescriptor(void) {
    std::lock_guard<std::mutex> guard(s_lock);
    // This is -1 before initialization and after finalizing. Callers should only poll it, as
    // RunList reads the bytes itself.
    return s_wakeRead;
}
