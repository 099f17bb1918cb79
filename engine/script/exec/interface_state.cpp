/*
 * Answers script questions about the screen, the mouse, the keys, the open stacks and what lies at
 * a point or overlaps. Each function reads the current state and writes its answer to its last
 * parameter, mostly as text or as the names up and down. With no screen there are still plain
 * answers, such as a rectangle of zeros, up or empty text, and failures set the context's status
 * or throw. The two searches for a control at a point share one walk over a card's layers, and the
 * intersection with a threshold falls back on the plain rectangle test at level 0.
 */
#include "engine/script/exec/interface_state.h"

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_references.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/objects/model/function_forms.h"
#include "engine/objects/model/property_node.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/platform_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

namespace {

// Levels run from 0 to 255. This value stands for any demand beyond that, which nothing can meet.
constexpr uint32_t kThresholdLimit = 256;
// Modifier code of "the working screenRects".
constexpr uint32_t kWorkingPluralScreenRects = 1003;

// Writes left, top, right, bottom, not width and height: a 300 by 200 rectangle at 10,20 becomes
// 10,20,310,220. The newline goes in front of the line, so the list has none at its end.
bool AppendRect(KvStringRef list, const KvRectangle &rect, bool newline) {
    KvAutoString line;
    return KvStringFormat(line.OutRef(), "%d,%d,%d,%d", int(rect.x), int(rect.y), int(rect.x) + int(rect.width),
                          int(rect.y) + int(rect.height)) &&
           (!newline || KvStringAppendNativeChar(list, '\n')) && KvStringAppend(list, line);
}

void LongName(KvExecutionContext &context, KvObject *object, KvStringRef &r_text) {
    // No object is an ordinary answer, empty text, and not an error.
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
        // The singular form reports the first display alone.
        uint32_t shown = plural ? count : 1;
        for (uint32_t i = 0; ok && i < shown; i += 1)
            ok = AppendRect(list, working ? displays[i].workarea : displays[i].viewport, i != 0);
    }
    // Take gives the mutable list to the copying call, which uses it up. When an earlier step
    // failed, Take is not reached and the list is released on return.
    if (!ok || !KvStringCopyAndRelease(list.Take(), r_text))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalMouse(KvExecutionContext &, uint32_t button, KvNameRef &r_state) {
    // Reads the button's state through the screen and not from g_mouseButtons, which the simulated
    // clicks and drags change.
    bool down = g_screen != nullptr && g_screen->getMouseButtonState(uint16_t(button));
    r_state = KvRetain(KvNAME(down ? "down" : "up"));
}

namespace {

constexpr uint16_t kModifierShift = 0x01;
constexpr uint16_t kModifierCommand = 0x02;
constexpr uint16_t kModifierOption = 0x04;
constexpr uint16_t kModifierCapsLock = 0x80;

void KeyState(uint16_t modifiers, uint16_t bit, KvNameRef &r_state) {
    r_state = KvRetain(KvNAME((modifiers & bit) != 0 ? "down" : "up"));
}

// The plain key functions ask the screen at the moment of the call, while the event forms read
// g_lastModifiers. The two can differ, for instance during a simulated click, which sets just the
// latter.
uint16_t CurrentModifiers() { return g_screen != nullptr ? g_screen->queryModifiers() : 0; }

// The bit for the control key comes from the platform record, while the other keys have fixed
// bits.
uint16_t ControlBit() { return KvPlatformRecordGet().controlKeyModifier; }

} // namespace

void KvInterfaceEvalShiftKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(CurrentModifiers(), kModifierShift, r_state);
}
void KvInterfaceEvalOptionKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(CurrentModifiers(), kModifierOption, r_state);
}
void KvInterfaceEvalCommandKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(CurrentModifiers(), kModifierCommand, r_state);
}
void KvInterfaceEvalControlKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(CurrentModifiers(), ControlBit(), r_state);
}
void KvInterfaceEvalCapsLockKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(CurrentModifiers(), kModifierCapsLock, r_state);
}
void KvInterfaceEvalEventShiftKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(g_lastModifiers, kModifierShift, r_state);
}
void KvInterfaceEvalEventOptionKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(g_lastModifiers, kModifierOption, r_state);
}
void KvInterfaceEvalEventCommandKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(g_lastModifiers, kModifierCommand, r_state);
}
void KvInterfaceEvalEventControlKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(g_lastModifiers, ControlBit(), r_state);
}
void KvInterfaceEvalEventCapsLockKey(KvExecutionContext &, KvNameRef &r_state) {
    KeyState(g_lastModifiers, kModifierCapsLock, r_state);
}

void KvInterfaceEvalKeysDown(KvExecutionContext &context, KvStringRef &r_text) {
    KvAutoList keys;
    if (g_screen == nullptr) {
        r_text = KvRetain(kKvEmptyString);
        return;
    }
    if (!g_screen->getKeysDown(keys.OutRef()) || !KvListCopyAsString(keys, r_text))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalTopStack(KvExecutionContext &context, KvStringRef &r_text) {
    LongName(context, KvObjectHandleGet(g_topStack), r_text);
}

void KvInterfaceEvalTopStackOf(KvExecutionContext &context, uint32_t index, KvStringRef &r_text) {
    // Stacks are numbered from 1. An index of 0 is answered with empty text and is not passed to
    // the list.
    KvStack *stack = g_stackList != nullptr && index > 0 ? g_stackList->getNth(index) : nullptr;
    LongName(context, stack, r_text);
}

void KvInterfaceEvalWithin(KvExecutionContext &, KvObject *object, const KvPoint &point, bool &r_result) {
    uint32_t type = object->getType();
    // Relies on the order of the type numbers: from the group type upward an object is taken to be
    // a control. Those are tested through their mask with a probe one pixel square, and the others
    // by their rectangle alone.
    if (type >= kKvObjectTypeGroup) {
        KvRectangle probe{point.x, point.y, 1, 1};
        r_result = static_cast<KvControl *>(object)->maskHit(probe);
        return;
    }
    r_result = KvRectangleContainsPoint(object->getRectangle(false), point.x, point.y);
}

namespace {

// The topmost control the point hits on the card and its layer (from 1).
KvControl *ControlAt(KvObject *card, const KvPoint &point, uint32_t &r_layer) {
    r_layer = 0;
    if (card == nullptr || card->getType() != kKvObjectTypeCard)
        return nullptr;
    KvCardObjectRef *head = static_cast<KvCard *>(card)->getReferences();
    if (head == nullptr)
        return nullptr;
    // The references form a ring whose head is the bottom layer. The layers are counted first,
    // because the search runs from the top and needs the highest number to start with.
    uint32_t count = 0;
    KvCardObjectRef *entry = head;
    do {
        count++;
        entry = entry->next();
    } while (entry != head);
    // The entry before the head is the last one, so going backwards meets the topmost control
    // first. With 5 entries, a hit on the second from the top reports layer 4.
    entry = head->prev();
    for (uint32_t layer = count; layer > 0; layer--, entry = entry->prev()) {
        KvObject *object = entry->getObject();
        // An entry without an object, or with one that is not a control, is passed over but still
        // uses up its layer number.
        if (object != nullptr && object->getType() >= kKvObjectTypeFirstControl &&
            static_cast<KvControl *>(object)->hitTest(point.x, point.y) != nullptr) {
            r_layer = layer;
            return static_cast<KvControl *>(object);
        }
    }
    return nullptr;
}

} // namespace

void KvInterfaceEvalControlAtLoc(KvExecutionContext &context, const KvPoint &point, KvStringRef &r_text) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    uint32_t layer = 0;
    // The point is taken in the coordinates of the default stack's card and goes in unconverted.
    // ControlAt accepts a null card and reports no hit.
    if (ControlAt(stack != nullptr ? stack->getCurrentCard() : nullptr, point, layer) == nullptr) {
        r_text = KvRetain(kKvEmptyString);
        return;
    }
    if (!KvStringFormat(r_text, "control %u", layer))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalControlAtScreenLoc(KvExecutionContext &context, const KvPoint &point, KvStringRef &r_text) {
    KvObject *stack = g_screen != nullptr ? g_screen->getStackAtPoint(point.x, point.y) : nullptr;
    KvObject *card = stack != nullptr && stack->getType() == kKvObjectTypeStack ? stack->getCurrentCard() : nullptr;
    if (card == nullptr) {
        r_text = KvRetain(kKvEmptyString);
        return;
    }
    // ControlAt expects the stack's own coordinates, so the screen point is converted first.
    KvPoint local = static_cast<KvStack *>(stack)->globalToStackLoc(point);
    uint32_t layer = 0;
    KvObject *hit = ControlAt(card, local, layer);
    // With no control under the point the card itself is the answer, so empty text here means that
    // there was no stack or card at all.
    if (!(hit != nullptr ? hit : card)->getNameProperty(kKvNameCodeLongId, r_text))
        context.status = kKvEngineStatusError;
}

void KvInterfaceEvalIntersect(KvExecutionContext &, KvObject *first, KvObject *second, bool &r_result) {
    KvRectangle overlap = KvRectangleIntersect(first->getRectangle(false), second->getRectangle(false));
    // An overlap without width or without height does not count as intersecting.
    r_result = overlap.width != 0 && overlap.height != 0;
}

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
        // Fractions are cut off, so 12.7 gives level 12 and 0.5 gives 0, the same as bounds. The
        // limit is applied before the conversion, because a huge real does not fit 32 bits; 300
        // becomes 256 and the answer is false.
        double value = KvNumberFetchAsReal(number);
        level = value >= kThresholdLimit ? kThresholdLimit : uint32_t(value);
    } else {
        // Reached for negative numbers and for text that is neither a number nor one of the three
        // words. r_result is left as it was.
        context.throwError(kKvInterfaceErrorIntersectThreshold, threshold);
        return;
    }
    if (level >= kThresholdLimit) {
        r_result = false;
        return;
    }
    // Level 0 needs no look at the pixels, so the rectangles decide. From 1 to 255 the objects
    // compare themselves at that level.
    if (level == 0) {
        KvInterfaceEvalIntersect(context, first, second, r_result);
        return;
    }
    r_result = first->intersects(second, level);
}

void KvInterfaceScreenRectForm(KvExecutionContext &context, uint32_t modifierCode, bool effective,
                               KvTaggedValue &r_value) {
    KvStringRef text = nullptr;
    // Asks for the working area in both cases, and the modifier code just chooses between one
    // display and all of them.
    KvInterfaceEvalScreenRects(context, true, modifierCode == kWorkingPluralScreenRects, effective, text);
    // Null text means the evaluation failed and has set the status, so the old value is kept.
    if (text == nullptr)
        return;
    // The old value is released just before it is replaced. The new text is stored without another
    // retain, so its reference passes to r_value.
    KvTaggedValueRelease(r_value);
    r_value.kind = kKvTaggedValueKindString;
    r_value.slot.valueRef = text;
}
