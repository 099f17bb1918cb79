// The abort-key watch over the stand-in keyboard.
#include "platform/macos/engine/mac_abort_key.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/core/notification_queue.h"
#include "platform/macos/standin/keyboard_standin.h"

namespace {

// Lies outside the scanned range 0 to 126. Zero could not serve as the marker, because it is a
// real key code and the scan starts there.
constexpr uint16_t kNoKey = 0xFFFF;
constexpr uint16_t kLeftCommand = 55, kRightCommand = 54;
constexpr uint16_t kLeftShift = 56, kRightShift = 60;
constexpr uint16_t kLastScannedKey = 126;

// Atomic because the main thread's scan writes these while the watch thread reads them in
// KvAbortKeyTick.
std::atomic<uint16_t> s_keyCode{kNoKey};
std::atomic<bool> s_needsShift{false};
std::atomic<bool> s_abortFlag{false};
// Holds the reference that the copy call returned. Keeping it alive means the address cannot be
// reused by another layout, so comparing pointers is enough to recognise the same one.
TISInputSourceRef s_scannedSource = nullptr;
std::atomic<bool> s_scanPending{false};

// The key must yield exactly one unit; a key that types "." along with something else does not
// count.
bool TypesPeriod(TISInputSourceRef source, uint16_t key, uint32_t modifiers) {
    char16_t units[4];
    return KvStandinKeyTranslate(source, key, modifiers, units, 4) == 1 && units[0] == u'.';
}

void ScanOnLayoutChange(void *) { KvPlatformScanAbortKey(); }

void ScanIfPending() {
    if (s_scanPending)
        KvPlatformScanAbortKey();
}

bool CommandHeld() { return CGEventSourceKeyState(0, kLeftCommand) || CGEventSourceKeyState(0, kRightCommand); }

class Watch {
public:
    void start() { m_thread = std::thread([this] { run(); }); }
    void stop() {
        {
            // The flag changes under the lock so that the thread cannot test it, miss the
            // notification and then sleep out its full wait.
            std::lock_guard<std::mutex> guard(m_lock);
            m_running = false;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run() {
        std::unique_lock<std::mutex> guard(m_lock);
        while (m_running) {
            // The tick runs unlocked, so stop() can set the flag meanwhile; the wait then ends at
            // once instead of after 250 ms.
            guard.unlock();
            KvAbortKeyTick();
            guard.lock();
            m_changed.wait_for(guard, std::chrono::milliseconds(250), [this] { return !m_running; });
        }
    }

    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_running = true;
};

// Wanted between initialising and finalising; started only once a scan has
// found the abort key, as until then every tick would find nothing to watch.
bool s_watchWanted = false;
Watch *s_watch = nullptr;
// Guards both s_watchWanted and s_watch, so that two callers cannot each start a thread.
std::mutex s_watchLock;

void StartWatchIfUseful() {
    std::lock_guard<std::mutex> guard(s_watchLock);
    if (s_watchWanted && s_watch == nullptr && s_keyCode != kNoKey) {
        s_watch = new Watch;
        s_watch->start();
    }
}

} // namespace

void KvPlatformScanAbortKey(void) {
    s_scanPending = false;
    TISInputSourceRef source = TISCopyCurrentKeyboardInputSource();
    // Same layout as last time: the extra reference just copied is given back and the earlier
    // result stands.
    if (source != nullptr && source == s_scannedSource) {
        KvStandinInputSourceRelease(source);
        StartWatchIfUseful();
        return;
    }
    KvStandinInputSourceRelease(s_scannedSource);
    s_scannedSource = source;
    // Until the loop finds a key the watch thread sees no key, rather than one from the old
    // layout.
    s_keyCode = kNoKey;
    s_needsShift = false;
    if (source == nullptr)
        return;
    for (uint16_t key = 0; key <= kLastScannedKey; key++) {
        // The plain form is tried before the shifted one, and the lowest key code wins; a US
        // layout stops at key 47 without Shift.
        if (TypesPeriod(source, key, kKvStandinKeyModifierNone)) {
            s_keyCode = key;
            break;
        }
        if (TypesPeriod(source, key, kKvStandinKeyModifierShift)) {
            // Set before the key code, because the tick reads the code first: once it sees the new
            // key, the Shift rule already matches.
            s_needsShift = true;
            s_keyCode = key;
            break;
        }
    }
    StartWatchIfUseful();
}

bool KvAbortKeyInitialize(void) {
    s_scanPending = true;
    KvStandinAddInputSourceObserver(ScanOnLayoutChange, nullptr);
    {
        std::lock_guard<std::mutex> guard(s_watchLock);
        s_watchWanted = true;
    }
    // Starts the thread at once if an earlier scan left a key code, which finalising does not
    // reset.
    StartWatchIfUseful();
    return true;
}

void KvAbortKeyFinalize(void) {
    KvStandinRemoveInputSourceObserver(ScanOnLayoutChange, nullptr);
    s_scanPending = false;
    Watch *watch = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_watchLock);
        s_watchWanted = false;
        // Taken out under the lock but joined outside it, so no one waits on the lock while a tick
        // finishes.
        std::swap(watch, s_watch);
    }
    if (watch != nullptr) {
        watch->stop();
        delete watch;
    }
    KvStandinInputSourceRelease(s_scannedSource);
    s_scannedSource = nullptr;
}

bool KvPlatformGetAbortKeyPressed(void) {
    if (s_scanPending && CommandHeld())
        KvPlatformScanAbortKey();
    // Asked before every handler call and loop pass: a plain read first, as
    // the locked exchange costs far more and the flag is mostly clear.
    return s_abortFlag.load(std::memory_order_relaxed) && s_abortFlag.exchange(false);
}

uint16_t KvAbortKeyGetKeyCode(void) {
    ScanIfPending();
    return s_keyCode;
}

bool KvAbortKeyNeedsShift(void) {
    ScanIfPending();
    return s_needsShift;
}

bool KvAbortKeyTick(void) {
    // Read once, so a scan on the main thread cannot change the key between the two tests.
    uint16_t key = s_keyCode;
    if (key == kNoKey || !CGEventSourceKeyState(0, key) || !CommandHeld())
        return false;
    bool shifted = CGEventSourceKeyState(0, kLeftShift) || CGEventSourceKeyState(0, kRightShift);
    if (shifted != s_needsShift)
        return false;
    // Raised before the wake-up, so the main thread finds the flag when it looks.
    s_abortFlag = true;
    KvNotifyWakeUp();
    return true;
}
