// The card's property table, chained to the object table. Rows without
// accessors hide object properties a card does not have; the geometry rows
// are read-only, since a card's rectangle follows its stack.
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_types.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

namespace {

KvCard *CardOf(const KvPropertyTarget &target) { return static_cast<KvCard *>(target.object); }

KvStack *StackOfCard(KvCard *card) {
    KvObject *stack = card->getOwner();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// Each of these tests must refuse null, because an entry may hold no object and ListEntries uses
// whatever passes without a check of its own.
bool IsGroup(KvObject *object) { return object != nullptr && object->getType() == kKvObjectTypeGroup; }
// The flag is a negative one: a group counts as a background unless it is set. Being shared is a
// separate flag, so the background and shared lists can differ.
bool IsBackground(KvObject *object) { return IsGroup(object) && !object->getFlag(kKvGroupFlagNotBackground); }
bool IsShared(KvObject *object) { return IsGroup(object) && object->getFlag(kKvGroupFlagShared); }
bool AnyControl(KvObject *object) { return object != nullptr; }

// One line per referenced control that passes the test, in layer order.
void ListEntries(KvExecutionContext &context, KvCard *card, bool ids, bool (*passes)(KvObject *), void *storage) {
    // Text is gathered in a mutable string that is released on each way out; storage is not
    // written until the whole list has been built.
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvCardObjectRef *head = card->getReferences();
    for (KvCardObjectRef *entry = head; entry != nullptr;) {
        KvObject *control = entry->getObject();
        if (passes(control)) {
            KvAutoString text;
            bool made = ids ? KvStringFormat(text.OutRef(), "%u", unsigned(control->getId()))
                            : control->formatNameProperty(kKvPropertyIdShortName, text.OutRef());
            // The newline goes before an item and only when there is text already, so ids 1003 and
            // 1005 give 1003, a newline and 1005, with none at the end. A failure in any part
            // drops the whole list rather than returning a shortened one.
            if (!made || ((KvStringGetLength(lines) > 0 && !KvStringAppendChar(lines, '\n')) ||
                          !KvStringAppend(lines, text))) {
                context.status = kKvEngineStatusError;
                return;
            }
        }
        // The list is circular: arriving at the head again means every entry has been seen. An
        // empty list never enters the loop, and the result is then an empty string.
        entry = entry->next();
        if (entry == head)
            break;
    }
    // The caller gets a string of its own, since the one being built is released when this
    // function returns.
    KvStringRef copy = nullptr;
    if (!KvStringCopy(lines, copy)) {
        context.status = kKvEngineStatusError;
        return;
    }
    *static_cast<KvStringRef *>(storage) = copy;
}

// The number is the card's position counted from 1 along the stack's circular list, so the third
// of five cards gives 3. It stays 0 for a card with no stack or one that is not in its stack's
// list. The count is made afresh on each call, at a cost that grows with the position.
void GetNumber(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvCard *card = CardOf(target);
    KvStack *stack = StackOfCard(card);
    uint32_t number = 0;
    if (stack != nullptr) {
        KvCard *head = stack->getCards();
        uint32_t index = 0;
        for (KvCard *each = head; each != nullptr;) {
            index++;
            if (each == card) {
                number = index;
                break;
            }
            each = static_cast<KvCard *>(each->Next());
            if (each == head)
                break;
        }
    }
    *static_cast<uint32_t *>(storage) = number;
}

// A card outside a stack ignores the request without an error. The number is passed on unchecked,
// so limits such as 0 or a value past the last card are for setCardPosition to settle.
void SetNumber(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvCard *card = CardOf(target);
    KvStack *stack = StackOfCard(card);
    if (stack != nullptr)
        stack->setCardPosition(card, *static_cast<uint32_t *>(storage));
}

// The bit is a template argument, so each flag gets a plain function that fits the getter column
// of the table. Storage must point at a bool, which is why these rows are typed kBool.
template <uint32_t kBit>
void GetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    *static_cast<bool *>(storage) = target.object->getFlag(kBit);
}

template <uint32_t kBit>
void SetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The second argument names the bit being changed and the first its new value: true passes
    // kBit and kBit, false passes 0 and kBit.
    target.object->changeFlags(*static_cast<bool *>(storage) ? kBit : 0u, kBit);
}

// A card keeps no state for this property: it reads as true whatever was set before.
void GetShowPict(KvExecutionContext &, const KvPropertyTarget &, void *storage) { *static_cast<bool *>(storage) = true; }
// An empty setter differs from a null one: the row stays writable, and the value is accepted and
// dropped.
void SetShowPict(KvExecutionContext &, const KvPropertyTarget &, void *) {}

// The list getters from here on differ only in two arguments: true lists ids and false short
// names, and the test picks which entries count.
void GetBackgroundIds(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), true, IsBackground, s); }
void GetBackgroundNames(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), false, IsBackground, s); }
void GetSharedGroupIds(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), true, IsShared, s); }
void GetSharedGroupNames(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), false, IsShared, s); }
void GetGroupIds(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), true, IsGroup, s); }
void GetGroupNames(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), false, IsGroup, s); }
// AnyControl lets through every entry with an object, groups included. Members of a group are not
// listed, because only the card's own entries are walked.
void GetControlIds(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), true, AnyControl, s); }
void GetControlNames(KvExecutionContext &c, const KvPropertyTarget &t, void *s) { ListEntries(c, CardOf(t), false, AnyControl, s); }

void GetDefaultButton(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvCard *card = CardOf(target);
    // The current default button wins, and the saved one is used only when there is none. With
    // neither, the property is an empty string and not an error.
    KvObject *button = card->getCurrentDefaultButton();
    if (button == nullptr)
        button = card->getSavedDefaultButton();
    KvStringRef text = nullptr;
    bool made = button != nullptr ? button->formatNameProperty(kKvPropertyIdLongId, text)
                                  : KvStringCopy(kKvEmptyString, text);
    // Storage is left untouched on failure, so a caller has to look at the status before using it.
    if (!made) {
        context.status = kKvEngineStatusError;
        return;
    }
    *static_cast<KvStringRef *>(storage) = text;
}

// The second field is false for the plain form of a property and true for its effective form. A
// row made here covers the plain form only.
#define KV_ROW(id, type, getter, setter) {id, false, type, nullptr, getter, setter, false, false, 0}
#define KV_HIDDEN(id) KV_ROW(id, kKvPropertyTypeAny, nullptr, nullptr)
// One use makes two rows with the same id, one for the plain and one for the effective form. Both
// have a null setter, which is what makes them read-only.
#define KV_GEOMETRY(id, type, getter, effectiveGetter)                                                             \
    {id, false, type, nullptr, getter, nullptr, true, false, 0}, {id, true, type, nullptr, effectiveGetter, nullptr, true, false, 0}

constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kUInt32 = kKvPropertyTypeUInt32;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kInt16 = kKvPropertyTypeInt16;
constexpr KvPropertyType kUInt16 = kKvPropertyTypeUInt16;
constexpr KvPropertyType kPoint = kKvPropertyTypePoint;
constexpr KvPropertyType kRectangle = kKvPropertyTypeRectangle;

// Several ids may share accessors: 226 and 459 both read and move the card's position, and 634 and
// 636 both list control ids. Getters with more than one template argument stand in parentheses
// because the preprocessor would otherwise split them at the comma. The type in a row must match
// what its getter writes, as storage is untyped and the compiler can't check it.
const KvPropertyInfo kRows[] = {
    KV_ROW(226, kUInt32, GetNumber, SetNumber),
    KV_ROW(459, kUInt32, GetNumber, SetNumber),
    KV_ROW(315, kBool, GetFlag<kKvObjectFlagCantDelete>, SetFlag<kKvObjectFlagCantDelete>),
    KV_ROW(551, kBool, GetFlag<kKvObjectFlagDontSearch>, SetFlag<kKvObjectFlagDontSearch>),
    KV_ROW(403, kBool, GetFlag<kKvObjectFlagMark>, SetFlag<kKvObjectFlagMark>),
    KV_ROW(395, kBool, GetShowPict, SetShowPict),
    KV_ROW(334, kString, GetBackgroundIds, nullptr),
    KV_ROW(335, kString, GetBackgroundNames, nullptr),
    KV_ROW(407, kString, GetSharedGroupIds, nullptr),
    KV_ROW(408, kString, GetSharedGroupNames, nullptr),
    KV_ROW(405, kString, GetGroupIds, nullptr),
    KV_ROW(406, kString, GetGroupNames, nullptr),
    KV_ROW(634, kString, GetControlIds, nullptr),
    KV_ROW(635, kString, GetControlNames, nullptr),
    KV_ROW(636, kString, GetControlIds, nullptr),
    KV_ROW(637, kString, GetControlNames, nullptr),
    KV_ROW(404, kString, GetDefaultButton, nullptr),
    KV_GEOMETRY(264, kRectangle, (KvObjectFormOf<KvObjectGetRectangle, false>),
                (KvObjectFormOf<KvObjectGetRectangle, true>)),
    KV_GEOMETRY(274, kUInt16, (KvObjectFormOf<KvObjectGetWidth, false>), (KvObjectFormOf<KvObjectGetWidth, true>)),
    KV_GEOMETRY(257, kUInt16, (KvObjectFormOf<KvObjectGetHeight, false>),
                (KvObjectFormOf<KvObjectGetHeight, true>)),
    KV_GEOMETRY(258, kInt16, (KvObjectFormOf<KvObjectGetLeft, false>), (KvObjectFormOf<KvObjectGetLeft, true>)),
    KV_GEOMETRY(265, kInt16, (KvObjectFormOf<KvObjectGetRight, false>), (KvObjectFormOf<KvObjectGetRight, true>)),
    KV_GEOMETRY(269, kInt16, (KvObjectFormOf<KvObjectGetTop, false>), (KvObjectFormOf<KvObjectGetTop, true>)),
    KV_GEOMETRY(228, kInt16, (KvObjectFormOf<KvObjectGetBottom, false>),
                (KvObjectFormOf<KvObjectGetBottom, true>)),
    KV_GEOMETRY(270, kPoint, (KvObjectCornerOf<KvObjectGetCorner, 0, false>),
                (KvObjectCornerOf<KvObjectGetCorner, 0, true>)),
    KV_GEOMETRY(271, kPoint, (KvObjectCornerOf<KvObjectGetCorner, 1, false>),
                (KvObjectCornerOf<KvObjectGetCorner, 1, true>)),
    KV_GEOMETRY(229, kPoint, (KvObjectCornerOf<KvObjectGetCorner, 2, false>),
                (KvObjectCornerOf<KvObjectGetCorner, 2, true>)),
    KV_GEOMETRY(230, kPoint, (KvObjectCornerOf<KvObjectGetCorner, 3, false>),
                (KvObjectCornerOf<KvObjectGetCorner, 3, true>)),
    KV_GEOMETRY(259, kPoint, (KvObjectCornerOf<KvObjectGetCorner, 4, false>),
                (KvObjectCornerOf<KvObjectGetCorner, 4, true>)),
    KV_HIDDEN(273),
    KV_HIDDEN(272),
    KV_HIDDEN(262),
    KV_HIDDEN(261),
    KV_HIDDEN(461),
    KV_HIDDEN(266),
    KV_HIDDEN(260),
    KV_HIDDEN(366),
    KV_HIDDEN(367),
};

#undef KV_ROW
#undef KV_HIDDEN
#undef KV_GEOMETRY

} // namespace

// The row count is taken from the array, so a new row needs no other change. Geometry entries
// count double: 17 plain rows, 12 geometry entries and 9 hidden ones make 17 + 24 + 9 = 50.
const KvPropertyTable kKvCardPropertyTable = {&kKvObjectPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                              kRows};

const KvPropertyTable *KvCard::getPropertyTable() { return &kKvCardPropertyTable; }

// --- setters that redraw the stack window ----------------------------------------

namespace {

// A card without a stack has no window to redraw, so nothing happens and the setters below can be
// used on it.
void DirtyStack(KvCard *card) {
    if (KvStack *stack = StackOfCard(card))
        stack->dirtyAll();
}

} // namespace

// The value is stored before the stack is marked, so that the redraw finds the new color. The
// status is not consulted, so a refused value costs a redraw too.
void KvCard::setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color) {
    KvObject::setColorSlot(context, slot, color);
    DirtyStack(this);
}

// The pointer is handed on as it came; what a null pixel means is decided by KvObject.
void KvCard::setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel) {
    KvObject::setPixelSlot(context, slot, pixel);
    DirtyStack(this);
}

void KvCard::setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id) {
    KvObject::setPatternSlot(context, slot, id);
    DirtyStack(this);
}

// Hiding the base setter's work behind this one matters for text as well: a call straight to
// KvObject::setTextFont would store the font and leave the old drawing on screen.
void KvCard::setTextFont(KvExecutionContext &context, KvStringRef font) {
    KvObject::setTextFont(context, font);
    DirtyStack(this);
}

void KvCard::setTextSize(KvExecutionContext &context, uint32_t size) {
    KvObject::setTextSize(context, size);
    DirtyStack(this);
}

void KvCard::setTextStyle(KvExecutionContext &context, uint16_t style) {
    KvObject::setTextStyle(context, style);
    DirtyStack(this);
}

void KvCard::setTextHeight(KvExecutionContext &context, uint32_t height) {
    KvObject::setTextHeight(context, height);
    DirtyStack(this);
}

// Unlike the setters above, this one has no context, so it can't report a failure to the script.
void KvCard::setTheme(uint32_t theme) {
    KvObject::setTheme(theme);
    DirtyStack(this);
}
