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
void KvEngineOnWindowReshape(KvWindowId window);
void KvEngineOnWindowFocus(KvWindowId window);
void KvEngineOnWindowUnfocus(KvWindowId window);
// Platform bits 0-3 as they are, caps lock (bit 4) as bit 7.
void KvEngineOnModifiersChanged(uint16_t modifiers);
void KvEngineOnMouseEnter(KvWindowId window);
void KvEngineOnMouseLeave(KvWindowId window);
// Window-local point.
void KvEngineOnMouseMove(KvWindowId window, KvPoint point);
// Platform buttons (0 left, 1 middle, 2 right); a click count of 1 is the
// second press of a double click.
void KvEngineOnMouseDown(KvWindowId window, uint32_t button, uint32_t count);
void KvEngineOnMouseUp(KvWindowId window, uint32_t button, uint32_t count);
void KvEngineOnMouseDrag(KvWindowId window);
// After the platform ran its own tracking (a popup menu): the buttons still
// held are released quietly and the click is forgotten.
void KvEngineOnMouseSyncAfterTracking(void);
void KvEngineOnKeyDown(KvWindowId window, KvStringRef text, uint32_t keyCode);
void KvEngineOnKeyUp(KvWindowId window, KvStringRef text, uint32_t keyCode);
// The platform drag operation (1 copy, 2 link, 4 move; 0 none). With items
// the drag board takes them as another application's.
uint32_t KvEngineOnDragEnter(KvWindowId window, const std::vector<KvStandinPasteboardItem> *items);
uint32_t KvEngineOnDragMove(KvWindowId window, KvPoint point);
void KvEngineOnDragLeave(KvWindowId window);
// True when accepted.
bool KvEngineOnDragDrop(KvWindowId window);

// Engine drag actions (1 move, 2 copy, 4 link) to platform operations and
// back; 0 for anything else.
uint32_t KvMacDragOperationFromAction(uint32_t action);
uint32_t KvMacDragActionFromOperation(uint32_t operation);

// Routes one event to its handler, its modifiers first.
void KvMacDeliverWindowEvent(const KvStandinWindowEvent &event);
// The platform drag: delivers the queued drag events while they last; the
// engine action of the drop, 0 when the drag ended without one.
uint32_t KvMacRunPlatformDrag(void);
