/*
 * Edits and selects the items of a button's menu text, and opens popup menus and popup widgets.
 * Item edits share one path: the button's text property is read, one line of it is changed as
 * plain characters, and the result is written back only if it differs. Callers give either one
 * item's offsets or a range, which is first split into lines that are then edited separately. The
 * popup calls depend on the global mouse state, namely the stack under the mouse, its position and
 * the buttons held down.
 */
#include "engine/script/exec/interface_menu_items.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/exec/interface_object_state.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/extensions/library_calls.h"
#include "modules/extensions/script_value_conversion.h"
#include "modules/widget/widget_popup_stack.h"

namespace {

// Used for reading and for writing, so an edit goes through the same property a script would set.
constexpr uint32_t kPropertyText = 572;

// The state letter an edit turns into another; none for the enable edits.
KvUnichar SwappedState(KvUnichar state, KvMenuItemEdit edit) {
    if (edit == kKvMenuItemHilite)
        return state == 'n' ? 'c' : state == 'u' ? 'r' : 0;
    if (edit == kKvMenuItemDehilite)
        return state == 'c' ? 'n' : state == 'r' ? 'u' : 0;
    return 0;
}

// Reads the text afresh on each call, so the offsets must fit the text as it stands now, not as it
// was before an earlier edit. A null button, a failed read or conversion, or an edit that changes
// nothing ends the call without a write and without an error thrown here.
void EditButtonText(KvExecutionContext &context, KvObject *button, uint32_t partId, uint32_t itemStart,
                    uint32_t itemEnd, KvMenuItemEdit edit) {
    KvAutoTaggedValue value;
    if (button == nullptr || !button->getProperty(context, partId, kPropertyText, nullptr, false, value.Out()))
        return;
    KvTaggedValue held = value.Take();
    KvAutoValue whole;
    KvAutoString text;
    if (!context.makeValueFromTaggedValue(held.kind, held.slot, whole.OutRef()) ||
        !context.coerceToString(whole, text.OutRef()))
        return;
    KvAutoString edited;
    if (!KvInterfaceEditMenuItemText(text, itemStart, itemEnd, edit, edited.OutRef()))
        return;
    KvTaggedValue result = KvTaggedValueNone();
    result.kind = kKvTaggedValueKindString;
    // Get lends the string and edited keeps its own reference, so edited has to live until
    // setProperty has returned.
    result.slot.valueRef = edited.Get();
    button->setProperty(context, partId, kPropertyText, nullptr, false, result);
}

} // namespace

// Works on a copy of the characters and makes a new string only when something changed. Disabling
// "Cut" gives "(Cut" and enabling that gives "Cut" again; disabling it twice returns false the
// second time.
bool KvInterfaceEditMenuItemText(KvStringRef text, uint32_t itemStart, uint32_t itemEnd, KvMenuItemEdit edit,
                                 KvStringRef &r_text) {
    r_text = nullptr;
    uint32_t length = KvStringGetLength(text);
    // A start equal to the length is accepted: it is the empty item after a final line break, and
    // disabling it appends "(". Only a start beyond that is refused.
    if (itemStart > length)
        return false;
    std::vector<KvUnichar> chars(length);
    for (uint32_t index = 0; index < length; ++index)
        chars[index] = KvStringGetCharAtIndex(text, index);
    bool disabled = itemStart < length && chars[itemStart] == '(';
    switch (edit) {
    case kKvMenuItemDisable:
        if (disabled)
            return false;
        chars.insert(chars.begin() + itemStart, KvUnichar('('));
        break;
    case kKvMenuItemEnable:
        if (!disabled)
            return false;
        chars.erase(chars.begin() + itemStart);
        break;
    case kKvMenuItemHilite:
    case kKvMenuItemDehilite: {
        // The state letter follows the mark character, so it is one past the start, or two when
        // "(" comes first. Hiliting the item 0 to 6 of "!nBold" looks at offset 1 and gives
        // "!cBold"; in "(!nBold" the letter is at offset 2. An item of one character ends before
        // offset 1 and stays unchanged.
        uint32_t at = itemStart + (disabled ? 2 : 1);
        KvUnichar swapped = at < std::min(itemEnd, length) ? SwappedState(chars[at], edit) : 0;
        if (swapped == 0)
            return false;
        chars[at] = swapped;
        break;
    }
    }
    return KvStringCreateWithChars(chars.data(), uint32_t(chars.size()), r_text);
}

void KvInterfaceExecDisableMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                            uint32_t itemStart, uint32_t itemEnd) {
    EditButtonText(context, button, partId, itemStart, itemEnd, kKvMenuItemDisable);
}

void KvInterfaceExecEnableMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                           uint32_t itemStart, uint32_t itemEnd) {
    EditButtonText(context, button, partId, itemStart, itemEnd, kKvMenuItemEnable);
}

void KvInterfaceExecHiliteMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                           uint32_t itemStart, uint32_t itemEnd) {
    EditButtonText(context, button, partId, itemStart, itemEnd, kKvMenuItemHilite);
}

void KvInterfaceExecDehiliteMenuItemOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                             uint32_t itemStart, uint32_t itemEnd) {
    EditButtonText(context, button, partId, itemStart, itemEnd, kKvMenuItemDehilite);
}

// Turns a character range into whole items and edits them one by one. True means that the property
// is one of the three handled here, not that any text changed; false lets the caller treat the
// property in another way.
bool KvInterfaceSetMenuItemsOfButton(KvExecutionContext &context, KvObject *button, uint32_t partId,
                                     KvStringRef text, uint32_t start, uint32_t finish, uint32_t propertyId,
                                     bool value) {
    constexpr uint32_t kPropertyDisabled = 261, kPropertyEnabled = 262, kPropertyHilite = 470;
    KvMenuItemEdit edit;
    // Disabled and enabled are opposites, so disabled set to true and enabled set to false both
    // become the disable edit.
    if (propertyId == kPropertyHilite)
        edit = value ? kKvMenuItemHilite : kKvMenuItemDehilite;
    else if (propertyId == kPropertyDisabled)
        edit = value ? kKvMenuItemDisable : kKvMenuItemEnable;
    else if (propertyId == kPropertyEnabled)
        edit = value ? kKvMenuItemEnable : kKvMenuItemDisable;
    else
        return false;
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    // A finish before the start is raised to the start, so an empty range still edits the item it
    // lies in.
    finish = std::min(std::max(finish, start), length);
    // Items as [start, end) pairs; the last edited first, so that an edit
    // does not move the items before it.
    std::vector<std::pair<uint32_t, uint32_t>> items;
    // Steps back to the character after the previous line break, since the range may begin in the
    // middle of an item.
    uint32_t itemStart = start;
    while (itemStart > 0 && itemStart <= length && KvStringGetCharAtIndex(text, itemStart - 1) != '\n')
        itemStart--;
    // Runs on to the line break or text end at or after finish, so the last item is taken whole.
    // For "ab\ncd\nef" with start 4 and finish 5, the item starts at 3, the break at 5 ends it,
    // and the pair is (3, 5).
    for (uint32_t index = itemStart;; index++) {
        if (index >= length || KvStringGetCharAtIndex(text, index) == '\n') {
            items.emplace_back(itemStart, index);
            itemStart = index + 1;
            if (index >= finish || index >= length)
                break;
        }
    }
    // The handle shows whether the button outlived the previous write; if it did not, the
    // remaining edits are dropped.
    KvAutoObjectHandle held(button);
    for (auto it = items.rbegin(); it != items.rend() && held.isValid(); ++it)
        EditButtonText(context, button, partId, it->first, it->second, edit);
    return true;
}

namespace {

// A null object, an object that is no button and a closed button all throw the same error.
KvButton *OpenButton(KvExecutionContext &context, KvObject *object) {
    KvButton *button = KvButtonCast(object);
    if (button == nullptr || button->getOpenCount() == 0) {
        context.throwError(kKvInterfaceErrorNotOpen);
        return nullptr;
    }
    return button;
}

} // namespace

void KvInterfaceExecSelectAllTextOfButton(KvExecutionContext &context, KvObject *object) {
    KvButton *button = OpenButton(context, object);
    if (button == nullptr || button->menuString == nullptr || KvStringIsEmpty(button->menuString))
        return;
    button->setMenuHistory(1);
}

// Counts the line breaks before the chunk to get a line number starting at 1. In "one\ntwo\nthree"
// a chunk starting at 8 has the breaks at 3 and 7 before it, so the history becomes 3. A start
// past the end counts as the end.
void KvInterfaceExecSelectTextOfButton(KvExecutionContext &context, KvObject *object, uint32_t partId,
                                       uint32_t chunkStart) {
    KvButton *button = OpenButton(context, object);
    if (button == nullptr)
        return;
    KvAutoTaggedValue value;
    if (!button->getProperty(context, partId, kPropertyText, nullptr, false, value.Out()))
        return;
    KvTaggedValue held = value.Take();
    KvAutoValue whole;
    KvAutoString text;
    if (!context.makeValueFromTaggedValue(held.kind, held.slot, whole.OutRef()) ||
        !context.coerceToString(whole, text.OutRef()))
        return;
    uint32_t end = std::min(chunkStart, KvStringGetLength(text));
    int32_t line = 1;
    for (uint32_t index = 0; index < end; index++)
        line += KvStringGetCharAtIndex(text, index) == '\n' ? 1 : 0;
    button->setMenuHistory(line);
}

namespace {

constexpr uint16_t kErrorPopupNoMouseStack = 583;

} // namespace

void KvInterfaceExecPopupButton(KvExecutionContext &context, KvObject *object, const KvPoint *at) {
    KvButton *button = KvButtonCast(object);
    if (KvObjectHandleGet(g_mouseStack) == nullptr || button == nullptr) {
        context.throwError(kErrorPopupNoMouseStack);
        return;
    }
    if (at != nullptr)
        g_mousePosition = *at;
    KvAutoObjectHandle held(button);
    if (button->menuMode != kKvButtonMenuModePopup)
        button->setMenuMode(kKvButtonMenuModePopup);
    // Checked before any mouse button is released, so a menu that does not resolve leaves the
    // press as it was.
    if (!button->resolveMenu(false))
        return;
    // The press that led here is released first, so it does not stay pending.
    KvObject *target = context.object;
    // Bit b - 1 of the mask stands for mouse button b: a mask of 5 releases buttons 1 and 3. A
    // release may delete the target, which ends the loop, or the popup button itself, which is why
    // held is checked before the menu opens.
    for (uint32_t b = 1; b <= 16 && target != nullptr; b++) {
        if ((g_mouseButtons & (1u << (b - 1))) == 0)
            continue;
        KvAutoObjectHandle heldTarget(target);
        target->mouseUp(b, true);
        if (!heldTarget.isValid())
            target = nullptr;
    }
    // The menu reports its choice later through the button's messages.
    if (held.isValid())
        button->openMenu(true);
}

void KvInterfaceExecPopupWidget(KvExecutionContext &context, KvNameRef kind, const KvPoint *at,
                                KvArrayRef properties) {
    // A given point is in the target's stack, else the mouse in its stack.
    KvObject *place = at != nullptr ? (context.object != nullptr ? context.object->getStack() : nullptr)
                                    : KvObjectHandleGet(g_mouseStack);
    auto *stack = dynamic_cast<KvStack *>(place);
    if (stack == nullptr) {
        context.throwError(kErrorPopupNoMouseStack);
        return;
    }
    KvPoint global = stack->stackToGlobalLoc(at != nullptr ? *at : g_mousePosition);
    KvValueRef value = nullptr;
    bool shown = KvWidgetPopupRun(kind, global, properties, value) && KvExtensionConvertToScriptType(context, value);
    KvAutoValue result(value);
    // A popup that failed and one closed without a choice both end here with the cancel result and
    // an empty "it". Only a failure leaves an error pending, and that is handed to the context
    // first.
    if (!shown || value == nullptr || KvValueGetTypeCode(value) == kKvValueTypeCodeNull) {
        if (KvErrorIsPending())
            KvExtensionCatchError(context);
        context.storeResult(KvNameGetString(g_cancelName));
        context.clearIt();
        return;
    }
    context.clearResult();
    context.storeInIt(result);
}
