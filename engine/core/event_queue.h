// Window, mouse, keyboard and input-method events that must be handled
// later on the engine thread, in arrival order, and custom events such as
// the log command's output. The wait loop dispatches one per pass. Posting
// wakes a sleeping wait. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvObject;

// An event with behaviour of its own; the queue destroys it once it ran
// or was discarded.
class KvCustomEvent {
public:
    virtual void dispatch() = 0;
    virtual void destroy() = 0;

protected:
    virtual ~KvCustomEvent() = default;
};

// Mouse press states.
enum : int32_t {
    kKvMouseReleased = 0,
    kKvMousePressed = 1,
    kKvMouseReleasedOutside = 2,
};
// Key press states.
enum : int32_t {
    kKvKeyDown = 0,
    kKvKeyUp = 1,
    kKvKeyDownUp = 2,
};

// Input state kept by dispatching, beside the engine globals (mouse and
// click stacks and positions, button bits, last modifiers).
extern uint32_t g_lastEventTime;
extern uint32_t g_lastReleaseTime;
extern uint32_t g_clickCount;
extern bool g_tripleClick;

// Each answers false when the record cannot be allocated. Stacks are held
// through their handles until the event is freed.
KV_API bool KvEventQueuePostWindowReshape(KvObject *stack, float backingScale);
KV_API bool KvEventQueuePostMouseFocus(KvObject *stack, uint32_t time, bool inside);
KV_API bool KvEventQueuePostMousePress(KvObject *stack, uint32_t time, uint16_t modifiers, int32_t state,
                                       int32_t button);
KV_API bool KvEventQueuePostMousePosition(KvObject *stack, uint32_t time, uint16_t modifiers, int32_t x,
                                          int32_t y);
KV_API bool KvEventQueuePostKeyFocus(KvObject *stack, bool focused);
KV_API bool KvEventQueuePostKeyPress(KvObject *stack, uint16_t modifiers, uint32_t character, int32_t keyCode,
                                     int32_t state);
KV_API bool KvEventQueuePostImeCompose(KvObject *stack, bool enabled, int32_t offset, const KvUnichar *characters,
                                       uint32_t count);

// Takes over the event; false (and the event destroyed) when out of memory.
bool KvEventQueuePostCustom(KvCustomEvent *event);

void KvEventQueueInitialize(void);
// Frees every queued event, destroying custom ones.
void KvEventQueueFinalize(void);
// Pops the head, dispatches and frees it; false when the queue is empty.
bool KvEventQueueDispatchNext(void);
// Drops the window, mouse, key and input-method events of the stack and of
// stacks that no longer exist.
void KvEventQueuePurgeForStack(KvObject *stack);
// When a press and then a release of the button (0: any) are queued: takes
// the click with every mouse event up to the release, records its
// modifiers and position, and answers true.
bool KvEventQueueTakeClick(int32_t button);
