// halvex-mac's engine handlers of window events: each finds the stack of the
// window through the dispatcher and calls its event entry point, with the
// mouse and click bookkeeping the engine keeps beside them. The display
// device delivers the stand-in's queued window events through them, one per
// wait, and runs platform drags over the queued drag events.
#pragma once

#include <cstdint>

#include "engine/core/screen.h"
#include "platform/macos/standin/window_standin.h"

void KvEngineOnWindowCloseRequest(KvWindowId window);
// The stack closes without being asked (no "closeStackRequest").
void KvEngineOnWindowCancel(KvWindowId window);
// The active popup closes; the window's stack too when it is still open.
void KvEngineOnWindowPopupDismissed(KvWindowId window);
void KvEngineOnWindowReshape(KvWindowId window);
// The stack's size limits applied to a proposed content size; unchanged
// without a stack.
void KvEngineOnWindowConstrain(KvWindowId window, uint16_t &x_width, uint16_t &x_height);
void KvEngineOnWindowIconify(KvWindowId window);
void KvEngineOnWindowUniconify(KvWindowId window);
// A native view took the key focus: 0 the card itself, else the control of
// that id on the current card (the card loses the focus when none is).
void KvEngineOnViewFocusSwitched(KvWindowId window, uint32_t id);
void KvEngineOnWindowFocus(KvWindowId window);
void KvEngineOnWindowUnfocus(KvWindowId window);
// Platform bits 0-3 as they are, caps lock (bit 4) as bit 7.
void KvEngineOnModifiersChanged(uint16_t modifiers);
void KvEngineOnMouseEnter(KvWindowId window);
void KvEngineOnMouseLeave(KvWindowId window);
// Window-local point.
void KvEngineOnMouseMove(KvWindowId window, KvPoint point);
// Platform buttons (0 left, 1 middle, 2 right); a click count of 1 is the
// second press of a double click, 2 the third.
void KvEngineOnMouseDown(KvWindowId window, uint32_t button, uint32_t count);
void KvEngineOnMouseUp(KvWindowId window, uint32_t button, uint32_t count);
// A release away from the window that had the press ("mouseRelease"); a
// quiet one sends no script message.
void KvEngineOnMouseRelease(KvWindowId window, uint32_t button, bool quiet);
void KvEngineOnMouseDrag(KvWindowId window);
// The wheel's signs (-1, 0, 1) as arrow-like keys to the control under the
// mouse, else the card, else the stack.
void KvEngineOnMouseScroll(KvWindowId window, int32_t dx, int32_t dy);
// The platform drag operation (1 copy, 2 link, 4 move; 0 none). With items
// the drag board takes them as another application's.
uint32_t KvEngineOnDragEnter(KvWindowId window, const std::vector<KvStandinPasteboardItem> *items);
uint32_t KvEngineOnDragMove(KvWindowId window, KvPoint point);
void KvEngineOnDragLeave(KvWindowId window);
// True when the engine took it; r_action is the engine action it chose.
bool KvEngineOnDragDrop(KvWindowId window, uint32_t *r_action = nullptr);

// Engine drag actions (1 move, 2 copy, 4 link) to platform operations and
// back; 0 for anything else.
uint32_t KvMacDragOperationFromAction(uint32_t action);
uint32_t KvMacDragActionFromOperation(uint32_t operation);

// The window server's time (milliseconds) of the event being handled, or
// of the last one that had a time.
uint32_t KvPlatformGetEventTime(void);
// Routes one event to its handler, its modifiers first.
void KvMacDeliverWindowEvent(const KvStandinWindowEvent &event);
// The platform drag from the window with the engine actions allowed: the
// window server's when it tracks drags, else the queued drag events while
// they last; the engine action of the drop, 0 when the drag ended without
// one.
uint32_t KvMacRunPlatformDrag(KvWindowId source, uint32_t allowed);
