/*
 * Runs an application's main loop over a locked event queue and a list of delayed calls. Events
 * enter through postEvent, leave through nextEvent by mask, and sendEvent passes window events on
 * to the window's own queue. run() looks at a termination request first, then at delayed calls,
 * then at events.
 */
#include "platform/macos/standin/standin_application.h"

#include <chrono>

#include "platform/macos/standin/window_standin.h"

// Made on first use and not deleted here, so the pointer stays good until the process exits.
KvStandinApplication *KvStandinApplication::sharedApplication() {
    static KvStandinApplication *s_application = new KvStandinApplication();
    return s_application;
}

bool KvStandinApplication::matches(uint64_t mask, const KvStandinEvent &event) const {
    // Type 3 tests bit 3, mask value 8. Types from 64 up are refused first because shifting a
    // 64-bit value that far is undefined.
    return event.type < 64 && (mask & (uint64_t(1) << event.type)) != 0;
}

// The caller must hold m_queueLock. Events that do not match keep their place.
bool KvStandinApplication::takeMatching(uint64_t mask, bool dequeue, KvStandinEvent &r_event) {
    for (auto entry = m_events.begin(); entry != m_events.end(); ++entry) {
        if (!matches(mask, *entry))
            continue;
        r_event = *entry;
        if (dequeue)
            m_events.erase(entry);
        return true;
    }
    return false;
}

void KvStandinApplication::postEvent(const KvStandinEvent &event, bool atStart) {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (atStart)
            m_events.push_front(event);
        else
            m_events.push_back(event);
    }
    // Wakes all waiters, since they may wait on different masks, and does so after the lock is
    // released.
    m_queueChanged.notify_all();
}

bool KvStandinApplication::nextEvent(uint64_t mask, double timeout, bool dequeue, KvStandinEvent &r_event) {
    std::unique_lock<std::mutex> guard(m_queueLock);
    // A poll must not sleep: even an expired timed wait costs a trip through
    // the kernel's timers, which made every empty `wait 0` take ~86 µs.
    if (timeout <= 0)
        return takeMatching(mask, dequeue, r_event);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeout));
    // A wake-up for an event outside the mask waits again towards the same deadline, and a timeout
    // takes one last look.
    while (!takeMatching(mask, dequeue, r_event)) {
        if (m_queueChanged.wait_until(guard, deadline) == std::cv_status::timeout)
            return takeMatching(mask, dequeue, r_event);
    }
    return true;
}

void KvStandinApplication::sendEvent(const KvStandinEvent &event) {
    // A window event joins the window's queue, which the display device
    // takes from; application-defined events carry no work of their own.
    if (event.type == kKvStandinEventWindow && event.window != nullptr)
        KvStandinWindowPostEvent(*event.window);
}

void KvStandinApplication::performAfterDelay(void (*function)(void *), void *context) {
    // The context must stay valid until run() makes the call.
    m_delayed.emplace_back(function, context);
}

KvStandinModalSession *KvStandinApplication::beginModalSession(void *window) {
    return new KvStandinModalSession{window};
}

int32_t KvStandinApplication::runModalSession(KvStandinModalSession *) {
    KvStandinEvent event;
    // Drains what is queued without waiting, then returns to the caller's own loop.
    while (nextEvent(kKvStandinEventMaskAny, 0, true, event))
        sendEvent(event);
    return kKvStandinRunContinues;
}

void KvStandinApplication::endModalSession(KvStandinModalSession *session) {
    delete session;
}

void KvStandinApplication::terminate() {
    m_terminateRequested = true;
}

void KvStandinApplication::run() {
    if (m_delegate != nullptr) {
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
    }
    for (;;) {
        if (m_terminateRequested) {
            // Cleared before the delegate is asked, so a refusal lets the loop carry on.
            m_terminateRequested = false;
            if (m_delegate == nullptr || m_delegate->applicationShouldTerminate() == kKvStandinTerminateNow) {
                if (m_delegate != nullptr)
                    m_delegate->applicationWillTerminate();
                return;
            }
        }
        if (!m_delayed.empty()) {
            auto call = m_delayed.front();
            // Removed before it is called, so the function may add further delayed calls.
            m_delayed.pop_front();
            call.first(call.second);
            continue;
        }
        KvStandinEvent event;
        // The one-second limit brings the loop back to the checks above even when no event comes.
        if (nextEvent(kKvStandinEventMaskAny, 1.0, true, event))
            sendEvent(event);
    }
}
