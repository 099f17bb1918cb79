// The main thread's wake mechanism, the queue of calls other threads hand
// to it, and the platform wait that takes one event at a time.
#pragma once

#include <cstdint>

class KvPlatformWindow;
class KvStandinLock;

// Made once by KvPlatformMain; guards the wake flag and the callback queue.
extern KvStandinLock *g_platformLock;

// Any thread: ends the current (or next) wait, at most once per pending wake.
void KvPlatformBreakWait(void);
// Any thread: queues function(context) for the start of the next wait.
void KvPlatformCallbackOnMainThread(void (*function)(void *), void *context);
// True when an event was dispatched during the call.
bool KvPlatformWaitForEvent(bool blockUserInput, double timeout);

// A stack window opening and closing in modal mode. Sessions end from the
// newest down: ending an older one only marks it until every newer one has
// ended. While the newest is not running, each wait steps it.
void KvPlatformBeginModalSession(KvPlatformWindow *window);
void KvPlatformEndModalSession(KvPlatformWindow *window);
uint32_t KvPlatformModalSessionCount(void);

// While disabled the wait returns false at once.
void KvPlatformDisableEventChecking(void);
void KvPlatformEnableEventChecking(void);
bool KvPlatformIsEventCheckingEnabled(void);

// Bits: 0 mouse down, 1 mouse up, 2 key down, 3 key up.
void KvPlatformFlushEvents(uint32_t mask);
// The display device's flush kinds 0-4 as a mask; other kinds flush nothing.
uint32_t KvPlatformFlushMaskForKind(uint32_t kind);
