/*
 * Answers script functions about display rectangles, mouse buttons, the names of open stacks, and
 * whether an object meets a point or another object. Results go out through reference parameters,
 * while failures set the context's status or throw an error. The intersection test with a
 * threshold first turns its text into a level, then picks the plain rectangle test or the object's
 * own finer test. The function form reuses the screen rectangle text and hands it over as a tagged
 * value.
 */
#include "engine/script/interface_state.h"

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/objects/control.h"
#include "engine/objects/object_names.h"
#include "engine/objects/object_handle.h"
#include "engine/objects/stack.h"
#include "engine/objects/stack_list.h"
#include "engine/script/execution_context.h"
#include "engine/script/function_forms.h"
#include "engine/script/property_node.h"
#include "engine/script/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

namespace {

constexpr uint32_t kThresholdLimit = 256;
// Modifier code of "the working screenRects".
constexpr uint32_t kWorkingPluralScreenRects = 1003;

// Turns position and size into edges: x 100, y 50, 800 by 600 becomes "100,50,900,650". The
// newline goes in front of the line, so the finished list has none at its end.
bool AppendRect(KvStringRef list, const KvRectangle &rect, bool newline) {
    KvAutoString line;
    return KvStringFormat(line.OutRef(), "%d,%d,%d,%d", int(rect.x), int(rect.y), int(rect.x) + int(rect.width),
                          int(rect.y) + int(rect.height)) &&
           (!newline || KvStringAppendNativeChar(list, '\n')) && KvStringAppend(list, line);
}

// The empty string is retained, so the caller owns a reference in the null case too.
void LongName(KvExecutionContext &context, KvObject *object, KvStringRef &r_text) {
    if (object == nullptr) {
        r_text = KvRetain(kKvEmptyString);
        return;
    }
    if (!object->getNameProperty(kKvNameCodeLongName, r_text))
        context.status = kKvEngineStatusError;
}

} // namespace

void KvInterfaceEvalScreenRects(KvExecutionContext &context, bool working, bool plural, bool effective,
                                KvStringRef &r_text) {
    const KvDisplayInfo *displays = nullptr;
    // Without a screen the count is 0, which leads to the single 0,0,0,0 line below.
    uint32_t count = g_screen != nullptr ? g_screen->getDisplays(effective, displays) : 0;
    KvAutoString list;
    if (!KvStringCreateMutable(0, list.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    bool ok = true;
    if (count == 0 || displays == nullptr) {
        ok = AppendRect(list, KvRectangle{0, 0, 0, 0}, false);
    } else {
        uint32_t shown = plural ? count : 1;
        for (uint32_t i = 0; ok && i < shown; i += 1)
            ok = AppendRect(list, working ? displays[i].workarea : displays[i].viewport, i != 0);
    }
    // Take gives the mutable list away to the call that releases it. If building the list failed,
    // that call is skipped, the auto string frees the list and r_text stays as it was.
    if (!ok || !KvStringCopyAndRelease(list.Take(), r_text))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalMouse(KvExecutionContext &, uint32_t button, KvNameRef &r_state) {
    // Without a screen the button counts as up.
    bool down = g_screen != nullptr && g_screen->getMouseButtonState(uint16_t(button));
    r_state = KvRetain(KvNAME(down ? "down" : "up"));
}

void KvInterfaceEvalTopStack(KvExecutionContext &context, KvStringRef &r_text) {
    LongName(context, KvObjectHandleGet(g_topStack), r_text);
}

// Stacks are counted from 1; index 0 and a null stack list both give empty text.
void KvInterfaceEvalTopStackOf(KvExecutionContext &context, uint32_t index, KvStringRef &r_text) {
    KvStack *stack = g_stackList != nullptr && index > 0 ? g_stackList->getNth(index) : nullptr;
    LongName(context, stack, r_text);
}

void KvInterfaceEvalWithin(KvExecutionContext &, KvObject *object, const KvPoint &point, bool &r_result) {
    uint32_t type = object->getType();
    // Relies on the order of the type codes: those from the group's on are taken to be controls. A
    // type that is not a KvControl must stay below it, or the cast is wrong.
    if (type >= kKvObjectTypeGroup) {
        // The point is tested as a rectangle of 1 by 1 pixel.
        KvRectangle probe{point.x, point.y, 1, 1};
        r_result = static_cast<KvControl *>(object)->maskHit(probe);
        return;
    }
    r_result = KvRectangleContainsPoint(object->getRectangle(false), point.x, point.y);
}

void KvInterfaceEvalIntersect(KvExecutionContext &, KvObject *first, KvObject *second, bool &r_result) {
    KvRectangle overlap = KvRectangleIntersect(first->getRectangle(false), second->getRectangle(false));
    // An overlap without width or without height does not count, so rectangles that merely touch
    // do not intersect.
    r_result = overlap.width != 0 && overlap.height != 0;
}

// Fractions are cut off: "3.7" gives level 3, and "0.5" gives level 0, the rectangle test. "300"
// is capped to 256 and answers false. A negative number is an error like any unknown word.
void KvInterfaceEvalIntersectWithThreshold(KvExecutionContext &context, KvObject *first, KvObject *second,
                                           KvStringRef threshold, bool &r_result) {
    uint32_t level = 0;
    KvAutoNumber number;
    if (KvStringIsEqualToCString(threshold, "bounds", kKvCompareCaseless)) {
        level = 0;
    } else if (KvStringIsEqualToCString(threshold, "pixels", kKvCompareCaseless)) {
        level = 1;
    } else if (KvStringIsEqualToCString(threshold, "opaque pixels", kKvCompareCaseless)) {
        level = 255;
    } else if (KvNumberParse(threshold, number.OutRef()) && KvNumberFetchAsReal(number) >= 0) {
        double value = KvNumberFetchAsReal(number);
        // The cap comes before the conversion, since a real number too large for uint32_t must not
        // be converted.
        level = value >= kThresholdLimit ? kThresholdLimit : uint32_t(value);
    } else {
        context.throwError(kKvInterfaceErrorIntersectThreshold, threshold);
        return;
    }
    if (level >= kThresholdLimit) {
        r_result = false;
        return;
    }
    if (level == 0) {
        KvInterfaceEvalIntersect(context, first, second, r_result);
        return;
    }
    r_result = first->intersects(second, level);
}

void KvInterfaceScreenRectForm(KvExecutionContext &context, uint32_t modifierCode, bool effective,
                               KvTaggedValue &r_value) {
    KvStringRef text = nullptr;
    KvInterfaceEvalScreenRects(context, true, modifierCode == kWorkingPluralScreenRects, effective, text);
    // Without text the old value is left alone. Otherwise it is released first, and the reference
    // to the text passes to r_value, so it is not released here.
    if (text == nullptr)
        return;
    KvTaggedValueRelease(r_value);
    r_value.kind = kKvTaggedValueKindString;
    r_value.slot.valueRef = text;
}
