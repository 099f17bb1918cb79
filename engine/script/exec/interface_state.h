// What the interface functions answer: the screen and its coordinates, the
// mouse, the keys, the selection and the focus, the stacks, moves and
// queued events, and hit tests of an object against a point or another
// object. No display or no object gives empty answers, not errors.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
struct KvTaggedValue;

enum : uint16_t {
    kKvInterfaceErrorMouseAborted = 624,
    kKvInterfaceErrorIntersectThreshold = 748,
};

// "left,top,right,bottom" of the first display (0,0,0,0 without one), or
// one line per display; working takes each display's work area.
void KvInterfaceEvalScreenRects(KvExecutionContext &context, bool working, bool plural, bool effective,
                                KvStringRef &r_text);
// "down" or "up" for the button (0 any).
void KvInterfaceEvalMouse(KvExecutionContext &context, uint32_t button, KvNameRef &r_state);
// "down" or "up" for a modifier of the display device's current state
// (caps lock 0x80, command 0x02, option 0x04, shift 0x01; control is the
// platform's bit), or of the state recorded with the event being handled.
void KvInterfaceEvalShiftKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalOptionKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalCommandKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalControlKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalCapsLockKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalEventShiftKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalEventOptionKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalEventCommandKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalEventControlKey(KvExecutionContext &context, KvNameRef &r_state);
void KvInterfaceEvalEventCapsLockKey(KvExecutionContext &context, KvNameRef &r_state);
// The click and mouse positions (the mouse in the default stack's
// coordinates) and stacks; the completed-click test.
void KvInterfaceEvalClickH(KvExecutionContext &context, int32_t &r_value);
void KvInterfaceEvalClickV(KvExecutionContext &context, int32_t &r_value);
void KvInterfaceEvalClickLoc(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalClickStack(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalMouseH(KvExecutionContext &context, int32_t &r_value);
void KvInterfaceEvalMouseV(KvExecutionContext &context, int32_t &r_value);
void KvInterfaceEvalMouseLoc(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalMouseStack(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalMouseClick(KvExecutionContext &context, bool &r_value);
// Short names of the main stacks and of the open stacks, the open stacks'
// file names; one a line.
void KvInterfaceEvalMainStacks(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalOpenStacks(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalStacks(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalWaitDepth(KvExecutionContext &context, int32_t &r_value);
// The display: depth, 2 to the depth, the first display's centre, name.
void KvInterfaceEvalScreenDepth(KvExecutionContext &context, int32_t &r_value);
void KvInterfaceEvalScreenColors(KvExecutionContext &context, double &r_value);
void KvInterfaceEvalScreenLoc(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalScreenName(KvExecutionContext &context, KvStringRef &r_text);
// The display device's colour names, one a line, in table order.
void KvInterfaceEvalColorNames(KvExecutionContext &context, KvStringRef &r_text);
// The mouse stack's control under the mouse as "control LAYER"; empty when
// none.
void KvInterfaceEvalMouseControl(KvExecutionContext &context, KvStringRef &r_text);
// The screen pixel under the mouse (black where the device cannot look).
void KvInterfaceEvalMouseColor(KvExecutionContext &context, KvColor &r_color);
// Long ids, one a line: the selected objects in selection order, the
// controls being moved.
void KvInterfaceEvalSelectedObject(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalMovingControls(KvExecutionContext &context, KvStringRef &r_text);
// The long id of the focused control on the focus stack's card, else of
// that card; empty without a focus stack.
void KvInterfaceEvalFocusedObject(KvExecutionContext &context, KvStringRef &r_text);
// Discards queued events of the kind (all, mouseDown, mouseUp, keyDown,
// keyUp, autoKey, disk, activate, highLevel, system; any case); another
// name discards nothing. Always empty.
void KvInterfaceEvalFlushEvents(KvExecutionContext &context, KvNameRef kind, KvStringRef &r_text);
// Between the default stack's and screen coordinates.
void KvInterfaceEvalGlobalLoc(KvExecutionContext &context, KvPoint point, KvPoint &r_point);
void KvInterfaceEvalLocalLoc(KvExecutionContext &context, KvPoint point, KvPoint &r_point);
// The key codes held down, comma-separated.
void KvInterfaceEvalKeysDown(KvExecutionContext &context, KvStringRef &r_text);
// The long name of the top stack, or of the n-th open stack; empty when none.
void KvInterfaceEvalTopStack(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalTopStackOf(KvExecutionContext &context, uint32_t index, KvStringRef &r_text);
// A stack or card: the point is inside its rectangle; a control: its own
// hit test of the point.
void KvInterfaceEvalWithin(KvExecutionContext &context, KvObject *object, const KvPoint &point, bool &r_result);
// Bounding rectangles overlap.
void KvInterfaceEvalIntersect(KvExecutionContext &context, KvObject *first, KvObject *second, bool &r_result);
// The threshold is a number or "bounds" (0), "pixels" (1), "opaque pixels"
// (255), any case; other text is 748 with the text as hint; 256 or more is
// false.
void KvInterfaceEvalIntersectWithThreshold(KvExecutionContext &context, KvObject *first, KvObject *second,
                                           KvStringRef threshold, bool &r_result);
// "control n" for the topmost control at the point on the default stack's
// card (n its layer), empty when only the card is there.
void KvInterfaceEvalControlAtLoc(KvExecutionContext &context, const KvPoint &point, KvStringRef &r_text);
// The long id of the control at the screen point in the stack window there
// (of the card when no control is hit); empty when no stack window is there.
void KvInterfaceEvalControlAtScreenLoc(KvExecutionContext &context, const KvPoint &point, KvStringRef &r_text);
// The function form "the working screenRect(s)" (modifier 1003 plural).
void KvInterfaceScreenRectForm(KvExecutionContext &context, uint32_t modifierCode, bool effective,
                               KvTaggedValue &r_value);
