// What the interface functions answer: the screen rectangles, the mouse
// button, the top stack, and hit tests of an object against a point or
// another object. No display or no object gives empty answers, not errors.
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
// The function form "the working screenRect(s)" (modifier 1003 plural).
void KvInterfaceScreenRectForm(KvExecutionContext &context, uint32_t modifierCode, bool effective,
                               KvTaggedValue &r_value);
