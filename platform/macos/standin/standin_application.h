// The application object halvex-mac's entry drives: a shared application
// with a delegate, an event queue that any thread may post to, delayed
// calls on the main thread and termination through the delegate. It
// offers only what the entry and the event wait call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct KvStandinWindowEvent;

// Event types and masks the entry uses; a window event carries what the
// window server saw for one of the stand-in's windows.
enum : uint32_t {
    kKvStandinEventApplicationDefined = 15,
    kKvStandinEventWindow = 40,
};
enum : uint64_t {
    kKvStandinEventMaskApplicationDefined = 0x8000,
    kKvStandinEventMaskWindow = uint64_t(1) << 40,
    kKvStandinEventMaskAny = UINT64_MAX,
};
// Answers of applicationShouldTerminate.
enum : int32_t {
    kKvStandinTerminateCancel = 0,
    kKvStandinTerminateNow = 1,
};

// Answer of runModalSession while the session goes on.
enum : int32_t {
    kKvStandinRunContinues = -1002,
};

// A modal session of a window; the window stays the caller's.
struct KvStandinModalSession {
    void *window;
};

struct KvStandinEvent {
    uint32_t type;
    int16_t subtype;
    intptr_t windowNumber;
    std::shared_ptr<const KvStandinWindowEvent> window = nullptr;
};

class KvStandinApplicationDelegate {
public:
    virtual void applicationWillFinishLaunching() {}
    virtual void applicationDidFinishLaunching() {}
    virtual int32_t applicationShouldTerminate() { return kKvStandinTerminateNow; }
    virtual void applicationWillTerminate() {}

protected:
    virtual ~KvStandinApplicationDelegate() = default;
};

// A plain lock; never freed once made.
class KvStandinLock {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

class KvStandinApplication {
public:
    // Made on first use.
    static KvStandinApplication *sharedApplication();

    void setDelegate(KvStandinApplicationDelegate *delegate) { m_delegate = delegate; }
    KvStandinApplicationDelegate *delegate() const { return m_delegate; }

    // Launches (the delegate's launching calls), then runs delayed calls and
    // events until termination is accepted; returns only when the delegate's
    // applicationWillTerminate returns.
    void run();
    // Asks the delegate; termination happens when it answers "now".
    void terminate();
    // Any thread.
    void postEvent(const KvStandinEvent &event, bool atStart);
    // Waits at most timeout seconds for an event matching the mask; takes it
    // from the queue when dequeue is set.
    bool nextEvent(uint64_t mask, double timeout, bool dequeue, KvStandinEvent &r_event);
    void sendEvent(const KvStandinEvent &event);
    // Main thread: calls function(context) from the run loop.
    void performAfterDelay(void (*function)(void *), void *context);

    // Modal sessions: the window's events are processed only while its
    // session runs. Main thread only.
    KvStandinModalSession *beginModalSession(void *window);
    // Dispatches the events already due, without waiting.
    int32_t runModalSession(KvStandinModalSession *session);
    void endModalSession(KvStandinModalSession *session);

private:
    KvStandinApplication() = default;
    bool takeMatching(uint64_t mask, bool dequeue, KvStandinEvent &r_event);
    bool matches(uint64_t mask, const KvStandinEvent &event) const;

    KvStandinApplicationDelegate *m_delegate = nullptr;
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<KvStandinEvent> m_events;
    std::deque<std::pair<void (*)(void *), void *>> m_delayed;
    bool m_terminateRequested = false;
};
