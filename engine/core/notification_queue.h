// The cross-thread notification queue: other threads hand callbacks to the
// engine thread, which runs them from its wait. A push wakes the wait through
// a pipe whose read end the system interface's poll watches. Two lists: the
// normal one runs whenever the wait dispatches notifications, the safe one
// only where arbitrary engine code may run.
#pragma once

#include <cstdint>

// One-argument form, for callbacks that may be dropped at shutdown.
typedef void (*KvNotifyCallback)(void *state);
// Two-argument form, for callbacks that must hear when they will never run
// normally (cancelled is then true).
typedef void (*KvNotifyRequiredCallback)(void *state, bool cancelled);

// Starts the queue on the calling thread, which becomes its engine thread.
// True when it is running (also when it already was).
bool KvNotifyInitialize(void);
// Refuses further pushes, calls every queued required callback once as
// cancelled, releases blocked pushers and closes the wake pipe.
void KvNotifyFinalize(void);

// Queues a callback; callable from any thread. A blocking push returns
// once the callback ran (or was cancelled); on the engine thread a blocking
// normal push runs the callback at once, and a blocking safe push fails.
// False when nothing was queued (after finalisation, out of memory).
bool KvNotifyPush(KvNotifyCallback callback, void *state, bool blocking, bool safe);
// The same for a callback that must be told when it is cancelled.
bool KvNotifyPushRequired(KvNotifyRequiredCallback callback, void *state, bool blocking, bool safe);

// Engine thread: runs the normal list, then the safe list when safe is set;
// clears the wake state first. True when a callback ran.
bool KvNotifyDispatch(bool safe);
// Wakes the wait without queueing anything; callable from any thread.
void KvNotifyWakeUp(void);
// True when either list holds an item.
bool KvNotifyPending(void);
// The descriptor the wait's poll watches: readable after a push or a
// wake-up until the next dispatch; -1 while the queue is not running.
int32_t KvNotifyGetWakeDescriptor(void);
