// Acting as the user: clicks, drags, typing, moves, grabs and focus, fed to
// the same entry points real events use, so handlers see ordinary
// messages. The modifier and button state a command sets is put back on
// every path out of it; objects are held by handle across the handlers
// each step runs.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

enum : uint16_t {
    kKvInputErrorClickAborted = 98,
    kKvInputErrorClickNoWindow = 102,
    kKvInputErrorDragAborted = 171,
    kKvInputErrorFocus = 213,
    kKvInputErrorMoveAborted = 324,
    kKvInputErrorTypeAborted = 604,
    kKvInputErrorBeepAborted = 624,
};

// The beeps half a second apart; an aborted pause gives 624 and ends them.
void KvInterfaceExecBeep(KvExecutionContext &context, uint32_t count);

// 102 unless the default stack is open in a window.
void KvInterfaceExecClick(KvExecutionContext &context, uint32_t button, KvPoint at, uint16_t modifiers);
// dragSpeed 0 jumps to the end in one move; else moves every syncRate
// milliseconds at dragSpeed pixels a second.
void KvInterfaceExecDrag(KvExecutionContext &context, uint32_t button, KvPoint from, KvPoint to,
                         uint16_t modifiers);
// A key press and release per character, typingRate milliseconds apart.
void KvInterfaceExecType(KvExecutionContext &context, KvStringRef text, uint16_t modifiers);
// The key code type sends for a code point.
uint32_t KvInterfaceTypeKeyCode(KvCodepoint codepoint);
// A path of points (a single point is a path from the object's centre,
// offset by that centre when relative); duration in seconds.
void KvInterfaceExecMoveObject(KvExecutionContext &context, KvObject *object, const KvPoint *points,
                               uint32_t count, bool relative, double seconds, bool wait, bool messages);
// The object stays where its move has taken it.
void KvInterfaceExecStopMovingObject(KvExecutionContext &context, KvObject *object);
// Only a control the mouse is pressing follows the mouse.
void KvInterfaceExecGrab(KvExecutionContext &context, KvObject *control);
void KvInterfaceExecFocusOnNothing(KvExecutionContext &context);
// 213 when the object does not take the focus.
void KvInterfaceExecFocusOnObject(KvExecutionContext &context, KvObject *object);
// The display device loads its cursors again.
void KvInterfaceExecResetCursors(KvExecutionContext &context);
