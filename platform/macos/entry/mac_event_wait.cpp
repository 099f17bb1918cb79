/*
 * Lets the engine wait for application events while other threads wake it or hand it calls. A wake
 * posts an application-defined event, and s_wakePending limits that to one until the next wait
 * begins. Each wait clears the flag, runs the queued calls, then dispatches one event or steps the
 * newest modal session. g_platformLock guards the flag and s_calls; the session lists are used
 * without it.
 */
#include "platform/macos/entry/mac_event_wait.h"

#include <vector>

#include "engine/core/notification_queue.h"
#include "platform/macos/standin/standin_application.h"

KvStandinLock *g_platformLock = nullptr;

namespace {

struct MainThreadCall {
    void (*function)(void *);
    void *context;
};

struct ModalSession {
    KvStandinModalSession *session;
    KvPlatformWindow *window;
    bool ended;
};

bool s_wakePending = false;
std::vector<ModalSession> s_modalSessions;
// Sessions inside runModalSession now, innermost last.
std::vector<KvStandinModalSession *> s_runningSessions;
std::vector<MainThreadCall> s_calls;
int32_t s_eventCheckingDisabled = 0;

// Under the lock: marks the wake pending; true when an event must be posted.
bool MarkWakeLocked(void) {
    if (s_wakePending)
        return false;
    s_wakePending = true;
    return true;
}

void PostWake(void) {
    KvStandinApplication::sharedApplication()->postEvent({kKvStandinEventApplicationDefined, 0, 0}, true);
}

// False when the newest session is already inside runModalSession, meaning the wait was called
// from within it. The wait then dispatches events itself instead of entering the same session
// twice.
bool NewestSessionIsWaiting(void) {
    if (s_modalSessions.empty())
        return false;
    KvStandinModalSession *newest = s_modalSessions.back().session;
    for (KvStandinModalSession *running : s_runningSessions)
        if (running == newest)
            return false;
    return true;
}

bool SessionIsOpen(KvStandinModalSession *session) {
    for (const ModalSession &record : s_modalSessions)
        if (record.session == session)
            return true;
    return false;
}

// Engine thread: the calls queued so far, in order.
void RunQueuedCalls(void) {
    g_platformLock->lock();
    std::vector<MainThreadCall> calls;
    // Swapped out under the lock and run after its release, so a call may queue more calls. Those
    // go into the emptied s_calls for a later run.
    calls.swap(s_calls);
    g_platformLock->unlock();
    for (const MainThreadCall &call : calls)
        call.function(call.context);
}

void RunQueuedCallsNotified(void *) {
    RunQueuedCalls();
}

// Runs the newest session once; true when it ended while it ran.
bool StepNewestSession(KvStandinApplication *application, uint64_t mask, double timeout) {
    KvStandinEvent event;
    // Waits for an event but leaves it in the queue, so that runModalSession can take it.
    application->nextEvent(mask, timeout, false, event);
    KvStandinModalSession *session = s_modalSessions.back().session;
    s_runningSessions.push_back(session);
    application->runModalSession(session);
    s_runningSessions.pop_back();
    return !SessionIsOpen(session);
}

uint64_t InputMaskFor(uint32_t mask) {
    // Bits 0 and 1 each choose three mouse buttons: 1 gives event types 1, 3 and 25, and 2 gives
    // 2, 4 and 26. Bits 2 and 3 move up to 10 and 11 for the keys. A mask of 5 gives 0x200040A.
    uint64_t bits = uint64_t(mask & 3) * 0x200000A;
    return bits | uint64_t(mask & 0xC) << 8;
}

} // namespace

void KvPlatformBreakWait(void) {
    g_platformLock->lock();
    bool post = MarkWakeLocked();
    g_platformLock->unlock();
    if (post)
        PostWake();
}

void KvPlatformCallbackOnMainThread(void (*function)(void *), void *context) {
    g_platformLock->lock();
    s_calls.push_back({function, context});
    g_platformLock->unlock();
    KvPlatformBreakWait();
    // The engine's own wait polls the notification queue, not the
    // application's events; the calls may run script, so only where that is
    // safe. Without a running queue the push fails and the platform wait
    // runs them.
    KvNotifyPush(RunQueuedCallsNotified, nullptr, false, true);
}

void KvPlatformDisableEventChecking(void) {
    // A count, so nested pairs work: after two disables, one enable still leaves checking off.
    s_eventCheckingDisabled++;
}

void KvPlatformEnableEventChecking(void) {
    s_eventCheckingDisabled--;
}

bool KvPlatformIsEventCheckingEnabled(void) {
    return s_eventCheckingDisabled == 0;
}

bool KvPlatformWaitForEvent(bool blockUserInput, double timeout) {
    if (s_eventCheckingDisabled != 0)
        return false;

    g_platformLock->lock();
    // Cleared before the queue is taken. A call added after that sets the flag again and posts its
    // own event, so the wait below cannot sleep through it.
    s_wakePending = false;
    g_platformLock->unlock();
    RunQueuedCalls();

    KvStandinApplication *application = KvStandinApplication::sharedApplication();
    // With input blocked, mouse and key events stay queued for a later wait.
    uint64_t mask = blockUserInput ? kKvStandinEventMaskApplicationDefined : kKvStandinEventMaskAny;
    if (NewestSessionIsWaiting())
        return StepNewestSession(application, mask, timeout);
    KvStandinEvent event;
    bool got = application->nextEvent(mask, timeout, true, event);
    if (got)
        application->sendEvent(event);
    return got;
}

void KvPlatformBeginModalSession(KvPlatformWindow *window) {
    KvStandinModalSession *session = KvStandinApplication::sharedApplication()->beginModalSession(window);
    s_modalSessions.push_back({session, window, false});
}

void KvPlatformEndModalSession(KvPlatformWindow *window) {
    ModalSession *record = nullptr;
    // The search goes on to the end, so the newest open session of the window wins.
    for (ModalSession &candidate : s_modalSessions)
        if (candidate.window == window && !candidate.ended)
            record = &candidate;
    if (record == nullptr)
        return;
    record->ended = true;
    KvStandinApplication *application = KvStandinApplication::sharedApplication();
    // With A opened before B, ending A only marks it. Ending B then removes B and, after it, A.
    while (!s_modalSessions.empty() && s_modalSessions.back().ended) {
        KvStandinModalSession *session = s_modalSessions.back().session;
        s_modalSessions.pop_back();
        application->endModalSession(session);
    }
}

uint32_t KvPlatformModalSessionCount(void) {
    return uint32_t(s_modalSessions.size());
}

void KvPlatformFlushEvents(uint32_t mask) {
    uint64_t events = InputMaskFor(mask);
    if (events == 0)
        return;
    KvStandinApplication *application = KvStandinApplication::sharedApplication();
    KvStandinEvent event;
    // A timeout of 0 never waits: matching events are taken and dropped until none is left.
    while (application->nextEvent(events, 0, true, event)) {
    }
}

uint32_t KvPlatformFlushMaskForKind(uint32_t kind) {
    // Kind 0 flushes all four sorts (15), while kind 3 gives 4, key down only.
    static const uint32_t kMasks[] = {15, 1, 2, 4, 8};
    return kind < 5 ? kMasks[kind] : 0;
}
