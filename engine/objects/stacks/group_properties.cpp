// The group's property table, chained to the control table, and the
// appearance setters whose change moves the group's bounds.
#include <climits>
#include <cstring>
#include <vector>

#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_properties.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// Gives scripts access to a group's properties through a table of getter and setter pairs. Each
// function receives the target object and an untyped storage pointer, whose real type is set by
// the row's type, so a row and its functions must agree. Setters change flags or call the group's
// methods, and those that affect layout follow with computeBounds. Failures are reported through
// the execution context. The setters at the end override control setters: the base class stores
// the value, then the group updates whatever depends on it.
constexpr uint16_t kErrorCantBeBackground = 721;
constexpr uint16_t kErrorCantUnshare = 722;
constexpr uint32_t kPropertyShowName = 480;

// The cast is unchecked, so these functions may be used only for targets that are groups.
KvGroup *GroupOf(const KvPropertyTarget &target) { return static_cast<KvGroup *>(target.object); }
// Returns a reference, so the same helper reads the value in a setter and writes it in a getter.
bool &Bool(void *storage) { return *static_cast<bool *>(storage); }
int32_t &Integer(void *storage) { return *static_cast<int32_t *>(storage); }
// Marks the failure without an error code; the rule violations below use throwError instead.
void Fail(KvExecutionContext &context) { context.status = kKvEngineStatusError; }

KvStack *StackOf(KvGroup *group) {
    KvObject *stack = group->getStack();
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// True for a nested group or while the stack is editing a background. Both behavior setters refuse
// to switch on in these cases.
bool InsideGroupOrEditing(KvGroup *group) {
    KvStack *stack = StackOf(group);
    return KvAsGroup(group->getOwner()) != nullptr || (stack != nullptr && stack->isEditingBackground());
}

// Cards are matched by the group's id. Without a stack the count is 0, which SetSharedBehavior
// treats as not removable.
uint32_t CardsHolding(KvGroup *group) {
    KvStack *stack = StackOf(group);
    uint32_t count = 0;
    if (stack != nullptr)
        KvDLListEach(stack->getCards(), [&](KvCard *card) {
            if (card->hasObjectId(group->getId()))
                count++;
            return true;
        });
    return count;
}

// Appends one line to a list being built.
bool AppendLine(KvStringRef lines, KvObject *object, bool ids) {
    KvAutoString text;
    bool made = ids ? KvStringFormat(text.OutRef(), "%u", unsigned(object->getId()))
                    : object->formatNameProperty(kKvPropertyIdShortName, text.OutRef());
    // The separator goes before an entry once the list has text, so the finished list has no
    // trailing newline. The chain stops at the first failing step.
    return made && (KvStringGetLength(lines) == 0 || KvStringAppendChar(lines, '\n')) && KvStringAppend(lines, text);
}

void StoreLines(KvExecutionContext &context, void *storage, KvStringRef lines, bool ok) {
    // Storage is written only after the copy has succeeded, so a failure leaves it untouched.
    KvStringRef copy = nullptr;
    if (!ok || !KvStringCopy(lines, copy))
        return Fail(context);
    *static_cast<KvStringRef *>(storage) = copy;
}

template <uint32_t kBit> void GetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The bit is a template argument, so each table row gets a plain function pointer for its own
    // flag.
    Bool(storage) = target.object->getFlag(kBit);
}

// A redraw follows a change of the flags that show.
template <uint32_t kBit> void SetFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The second argument is the mask of bits to change and the first holds their new values.
    // Setting a flag to the value it already has causes no redraw.
    if (target.object->changeFlags(Bool(storage) ? kBit : 0u, kBit))
        target.object->redrawIfOpenControl();
}

// Reads as true whatever was set; the setter accepts a value and ignores it.
void GetShowPict(KvExecutionContext &, const KvPropertyTarget &, void *storage) { Bool(storage) = true; }
void SetShowPict(KvExecutionContext &, const KvPropertyTarget &, void *) {}

void SetRadioBehavior(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    bool changed = group->changeFlags(Bool(storage) ? kKvGroupFlagRadioBehavior : 0u, kKvGroupFlagRadioBehavior);
    // Runs for the focused child and the child under the mouse even when the flag did not change;
    // only the redraw depends on a change.
    group->radioHilite(0, group->getFocusedChild());
    group->radioHilite(0, group->getMouseChild());
    if (changed)
        group->redrawIfOpenControl();
}

// The card a hilitedButton row refers to: the part given; 0 is the
// current card.
uint32_t HiliteCardId(const KvPropertyTarget &target) { return target.partId; }

// Calls the visit with each child button and its 1-based number.
template <typename Visit> void EachButton(KvGroup *group, Visit visit) {
    KvControl *head = group->getChildren();
    KvControl *child = head;
    // Only buttons are counted: with a field followed by two buttons, the buttons are numbers 1
    // and 2.
    uint32_t number = 0;
    if (child == nullptr)
        return;
    // The list is circular, so the walk ends on returning to the head, not at a null. A visit that
    // returns false ends it early.
    do {
        if (KvButton *button = KvButtonCast(child))
            if (!visit(button, ++number))
                return;
        child = static_cast<KvControl *>(child->Next());
    } while (child != head);
}

// Finds the first hilited button on the card. When there is none it returns null and leaves
// r_number as the caller set it.
KvButton *HilitedButton(const KvPropertyTarget &target, uint32_t &r_number) {
    KvGroup *group = GroupOf(target);
    uint32_t cardId = HiliteCardId(target);
    KvButton *found = nullptr;
    KvControl *pressed = group->getMouseChild();
    EachButton(group, [&](KvButton *button, uint32_t number) {
        // The button being pressed is passed over even if hilited, and the search goes on. It
        // still takes up a number, so the numbers of later buttons do not shift.
        if (button == pressed && button->getStateFlag(kKvButtonStatePressed))
            return true;
        if (!button->getHiliteForCard(cardId))
            return true;
        found = button;
        r_number = number;
        return false;
    });
    return found;
}

void GetHilitedButton(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint32_t number = 0;
    // 0 can mean no button because numbering starts at 1.
    Integer(storage) = HilitedButton(target, number) != nullptr ? int32_t(number) : 0;
}
void GetHilitedButtonId(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint32_t number = 0;
    KvButton *button = HilitedButton(target, number);
    Integer(storage) = button != nullptr ? int32_t(button->getId()) : 0;
}
void GetHilitedButtonName(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t number = 0;
    KvButton *button = HilitedButton(target, number);
    // No hilited button and a button without a name give the same result.
    KvStringRef name = button != nullptr && button->getName() != nullptr ? KvNameGetString(button->getName())
                                                                            : kKvEmptyString;
    KvStringRef copy = nullptr;
    if (!KvStringCopy(name, copy))
        return Fail(context);
    *static_cast<KvStringRef *>(storage) = copy;
}

// Hilites the button the test picks on the card and unhilites the others.
template <typename Picks> void HiliteOnly(const KvPropertyTarget &target, Picks picks) {
    uint32_t cardId = HiliteCardId(target);
    // Every button is visited, since the ones not picked must be switched off. The test may pick
    // several buttons or none.
    EachButton(GroupOf(target), [&](KvButton *button, uint32_t number) {
        button->setHiliteForCard(cardId, picks(button, number) ? 1 : 0);
        return true;
    });
}

void SetHilitedButton(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // 0 matches no button and so clears them all. A negative number does the same, as -1 turns
    // into 4294967295.
    uint32_t wanted = uint32_t(Integer(storage));
    HiliteOnly(target, [&](KvButton *, uint32_t number) { return number == wanted; });
}
void SetHilitedButtonId(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    uint32_t wanted = uint32_t(Integer(storage));
    // An id that belongs to none of the group's buttons clears every hilite.
    HiliteOnly(target, [&](KvButton *button, uint32_t) { return button->getId() == wanted; });
}
void SetHilitedButtonName(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvStringRef wanted = *static_cast<KvStringRef *>(storage);
    HiliteOnly(target, [&](KvButton *button, uint32_t) {
        KvStringRef name = button->getName() != nullptr ? KvNameGetString(button->getName()) : kKvEmptyString;
        // Case is ignored and every button with a matching name is hilited, so duplicates light up
        // together. A null name clears them all.
        return wanted != nullptr && KvStringIsEqualTo(name, wanted, kKvCompareCaseless);
    });
}

void SetShowName(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    // Setting the current value again ends here, without a signal or a new layout.
    if (!group->changeFlags(Bool(storage) ? kKvGroupFlagShowName : 0u, kKvGroupFlagShowName))
        return;
    // The name band changes the group's size: listeners hear of it.
    group->signalPropertyChanged(kPropertyShowName);
    group->layerAttributesChanged();
    // Must come after the flag change, because computeBounds reads the flag to decide whether to
    // add the name band.
    group->computeBounds(false);
    group->redrawIfOpenControl();
}

void GetLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef label = GroupOf(target)->getLabel();
    KvStringRef copy = nullptr;
    // A group without a label reads as the empty string, so the caller receives a string of its
    // own in either case.
    if (!KvStringCopy(label != nullptr ? label : kKvEmptyString, copy))
        return Fail(context);
    *static_cast<KvStringRef *>(storage) = copy;
}

void SetLabel(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    // The band height comes from the font and not from the text, so a new label needs a redraw but
    // no new bounds.
    group->setLabel(*static_cast<KvStringRef *>(storage));
    group->redrawIfOpenControl();
}

void GetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    if (!KvPropertyTextToUtf16(GroupOf(target)->getLabel(), *static_cast<KvDataRef *>(storage)))
        return Fail(context);
}

void SetUnicodeLabel(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString text;
    // The text is converted before the group is touched, so a failed conversion leaves the old
    // label in place.
    if (!KvPropertyUtf16ToText(*static_cast<KvDataRef *>(storage), text.OutRef()))
        return Fail(context);
    GroupOf(target)->setLabel(text);
    GroupOf(target)->redrawIfOpenControl();
}

void GetHScroll(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = GroupOf(target)->getScrollX();
}
void GetVScroll(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = GroupOf(target)->getScrollY();
}

// The difference of two 32-bit offsets may not fit 32 bits.
int32_t ScrollDelta(int32_t wanted, int32_t current) {
    int64_t delta = int64_t(wanted) - current;
    // Wanted 2147483647 from a current -10 would be 2147483657, which is cut to 2147483647.
    return int32_t(delta > INT32_MAX ? INT32_MAX : delta < INT32_MIN ? INT32_MIN : delta);
}

void SetHScroll(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    // Setting the scroll of a closed group has no effect and raises no error.
    if (group->getOpenCount() == 0)
        return;
    // The scroll methods take a difference: going to 50 from 80 passes -30. The group may limit
    // the result, so reading the property back can give another value.
    group->scrollHorizontally(ScrollDelta(Integer(storage), group->getScrollX()), true);
    group->resetScrollbars(true);
}

void SetVScroll(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    if (group->getOpenCount() == 0)
        return;
    group->scrollVertically(ScrollDelta(Integer(storage), group->getScrollY()), true);
    // Comes after the scroll so that the bars are reset from the offset actually reached.
    group->resetScrollbars(true);
}

template <uint32_t kBit, bool kHorizontal>
void SetUnbounded(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    // The bit and the direction are separate template arguments and must name the same axis in the
    // table rows.
    group->changeFlags(Bool(storage) ? kBit : 0u, kBit);
    // Scrolling by 0 makes the group apply its limits again, so an offset of -40 that was allowed
    // while unbounded returns to 0. Switching unbounded scrolling on needs no such step.
    if (!Bool(storage) && group->getOpenCount() > 0) {
        if (kHorizontal)
            group->scrollHorizontally(0, true);
        else
            group->scrollVertically(0, true);
    }
}

template <uint32_t kBit> void SetScrollbar(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // One template serves both bars; any bit other than the horizontal one selects the vertical
    // bar.
    GroupOf(target)->setScrollbarShown(kBit == kKvGroupFlagHScrollbar, Bool(storage));
}

void GetScrollbarWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Integer(storage) = GroupOf(target)->getScrollbarWidth();
}
void SetScrollbarWidth(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    int32_t width = Integer(storage);
    // Clamped before narrowing to 16 bits, as a plain cast would wrap: -3 gives 0 and 40000 gives
    // 32767.
    GroupOf(target)->setScrollbarWidth(int16_t(width < 0 ? 0 : width > INT16_MAX ? INT16_MAX : width));
}

// The formatted values come from the content bounds, which move with the children. Content at x 10
// reads -5 after scrolling right by 15.
void GetFormattedLeft(KvExecutionContext &, const KvPropertyTarget &t, void *s) { Integer(s) = GroupOf(t)->getContentBounds().x; }
void GetFormattedTop(KvExecutionContext &, const KvPropertyTarget &t, void *s) { Integer(s) = GroupOf(t)->getContentBounds().y; }
void GetFormattedWidth(KvExecutionContext &, const KvPropertyTarget &t, void *s) { Integer(s) = GroupOf(t)->getContentBounds().width; }
void GetFormattedHeight(KvExecutionContext &, const KvPropertyTarget &t, void *s) { Integer(s) = GroupOf(t)->getContentBounds().height; }
void GetFormattedRect(KvExecutionContext &, const KvPropertyTarget &t, void *s) {
    *static_cast<KvRectangle *>(s) = GroupOf(t)->getContentBounds();
}

void GetBackgroundBehavior(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Bool(storage) = GroupOf(target)->isBackground();
}

void SetBackgroundBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    if (!Bool(storage)) {
        // Switching off only marks the group as no background; the shared flag stays as it is.
        group->changeFlags(kKvGroupFlagNotBackground, kKvGroupFlagNotBackground);
        return;
    }
    if (InsideGroupOrEditing(group)) {
        context.throwError(kErrorCantBeBackground);
        return;
    }
    // The mask covers both flags, so this one call clears the no-background mark and sets shared.
    group->changeFlags(kKvGroupFlagShared, kKvGroupFlagNotBackground | kKvGroupFlagShared);
}

void GetSharedBehavior(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    KvObject *owner = group->getOwner();
    // A shared group placed inside another group reads as false, because its owner is not a card.
    Bool(storage) = group->isShared() && owner != nullptr && owner->getType() == kKvObjectTypeCard;
}

void SetSharedBehavior(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    if (Bool(storage)) {
        if (InsideGroupOrEditing(group)) {
            // On refusal the shared flag is cleared as well, so the group does not stay marked as
            // shared after the error.
            group->changeFlags(0u, kKvGroupFlagShared);
            context.throwError(kErrorCantBeBackground);
            return;
        }
        group->changeFlags(kKvGroupFlagShared, kKvGroupFlagShared);
        return;
    }
    // Sharing can end only while exactly one card holds the group. With two cards, or none, the
    // flag is set and the error is thrown.
    if (CardsHolding(group) != 1) {
        group->changeFlags(kKvGroupFlagShared, kKvGroupFlagShared);
        context.throwError(kErrorCantUnshare);
        return;
    }
    group->changeFlags(0u, kKvGroupFlagShared);
}

void GetBoundingRect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // For this optional type the storage holds a pointer to the caller's rectangle. The getter
    // nulls that pointer to report no value, or fills the rectangle it points to.
    void *&slot = *static_cast<void **>(storage);
    KvGroup *group = GroupOf(target);
    if (!group->getFlag(kKvGroupFlagBoundingRect)) {
        slot = nullptr;
        return;
    }
    *static_cast<KvRectangle *>(slot) = group->getContentBounds();
}

void SetBoundingRect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    // Unlike in the getter, the storage pointer is the rectangle itself here, and null means that
    // the property is being emptied.
    const KvRectangle *rect = static_cast<const KvRectangle *>(storage);
    if (rect != nullptr) {
        group->setContentBounds(*rect);
        return;
    }
    // The flag has to go first, otherwise computeBounds would keep the fixed bounds instead of
    // measuring the children.
    group->changeFlags(0u, kKvGroupFlagBoundingRect);
    group->computeBounds(false);
}

void GetBackSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvRectangle rect = GroupOf(target)->getRect();
    *static_cast<KvPoint *>(storage) = KvPoint{int16_t(rect.width), int16_t(rect.height)};
}

void SetBackSize(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    KvPoint size = *static_cast<KvPoint *>(storage);
    // Starting from the current rectangle keeps the top left corner, so only the size changes.
    // Negative sizes become 0.
    KvRectangle rect = group->getRect();
    rect.width = uint16_t(size.x < 0 ? 0 : size.x);
    rect.height = uint16_t(size.y < 0 ? 0 : size.y);
    group->setRectWithRedraw(rect);
    group->redrawIfOpenControl();
}

void GetSelectGrouped(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    Bool(storage) = GroupOf(target)->selectsGroupedControls();
}
void SetSelectGrouped(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // The stored flag has the opposite sense, so true clears it and false sets it.
    target.object->changeFlags(Bool(storage) ? 0u : uint32_t(kKvGroupFlagNoSelectGrouped), kKvGroupFlagNoSelectGrouped);
}

template <bool kIds> void GetCardList(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    KvStack *stack = StackOf(group);
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef()))
        return Fail(context);
    bool ok = true;
    // Without a stack the list stays empty and the call still succeeds.
    if (stack != nullptr)
        KvDLListEach(stack->getCards(), [&](KvCard *card) {
            if (card->hasObjectId(group->getId()))
                ok = AppendLine(lines, card, kIds);
            // Returning the result ends the walk at the first line that could not be added, and
            // StoreLines then reports the failure.
            return ok;
        });
    StoreLines(context, storage, lines, ok);
}

// Lists depth first, a group before its own children. With children A, G and C, where group G
// holds B, the deep list is A, G, B, C and the flat one is A, G, C.
bool AppendControls(KvStringRef lines, KvGroup *group, bool ids, bool deep) {
    return KvDLListEach(group->getChildren(), [&](KvControl *child) {
        // A false return stops the walk at this level and passes up through the recursion, so the
        // caller sees one overall result.
        if (!AppendLine(lines, child, ids))
            return false;
        KvGroup *inner = KvAsGroup(child);
        return !deep || inner == nullptr || AppendControls(lines, inner, ids, deep);
    });
}

template <bool kIds, bool kDeep>
void GetControlList(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvAutoString lines;
    if (!KvStringCreateMutable(0, lines.OutRef()))
        return Fail(context);
    StoreLines(context, storage, lines, AppendControls(lines, GroupOf(target), kIds, kDeep));
}

template <uint8_t kBit> void GetGroupFlag(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    // These bits live in a separate field from the object flags, hence the second getter template.
    Bool(storage) = (GroupOf(target)->getGroupFlags() & kBit) != 0;
}

void SetLockUpdates(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    group->setGroupFlag(kKvGroupLockUpdates, Bool(storage));
    // Switching the lock off computes the bounds again at once; switching it on leaves the
    // geometry as it is.
    if (!Bool(storage))
        group->computeBounds(false);
}

void SetClipsToRect(KvExecutionContext &, const KvPropertyTarget &target, void *storage) {
    KvGroup *group = GroupOf(target);
    group->setGroupFlag(kKvGroupClipsToRect, Bool(storage));
    // The flag decides which way computeBounds goes. While set, the rectangle stays and the
    // content is fitted to it; once cleared, the rectangle follows the content again unless the
    // location is locked.
    group->computeBounds(false);
}

// A getter with two template arguments must be wrapped in parentheses in a row, since the
// preprocessor would take its comma as the start of another macro argument.
#define KV_ROW(id, type, getter, setter) {id, false, type, nullptr, getter, setter, false, false, 0}

constexpr KvPropertyType kBool = kKvPropertyTypeBool;
constexpr KvPropertyType kInt32 = kKvPropertyTypeInt32;
constexpr KvPropertyType kString = kKvPropertyTypeString;

// The type in a row fixes what the storage pointer refers to, so changing it means changing the
// casts in both functions too. A null setter marks a value that is only computed, such as the
// formatted sizes and the lists.
const KvPropertyInfo kRows[] = {
    KV_ROW(315, kBool, GetFlag<kKvGroupFlagCantDelete>, SetFlag<kKvGroupFlagCantDelete>),
    KV_ROW(551, kBool, GetFlag<kKvGroupFlagDontSearch>, SetFlag<kKvGroupFlagDontSearch>),
    KV_ROW(395, kBool, GetShowPict, SetShowPict),
    KV_ROW(391, kBool, GetFlag<kKvGroupFlagRadioBehavior>, SetRadioBehavior),
    KV_ROW(390, kBool, GetFlag<kKvGroupFlagTabGroup>, SetFlag<kKvGroupFlagTabGroup>),
    KV_ROW(392, kInt32, GetHilitedButton, SetHilitedButton),
    KV_ROW(393, kInt32, GetHilitedButtonId, SetHilitedButtonId),
    KV_ROW(394, kString, GetHilitedButtonName, SetHilitedButtonName),
    KV_ROW(480, kBool, GetFlag<kKvGroupFlagShowName>, SetShowName),
    KV_ROW(497, kString, GetLabel, SetLabel),
    KV_ROW(399, kKvPropertyTypeData, GetUnicodeLabel, SetUnicodeLabel),
    KV_ROW(564, kInt32, GetHScroll, SetHScroll),
    KV_ROW(565, kInt32, GetVScroll, SetVScroll),
    KV_ROW(401, kBool, GetFlag<kKvGroupFlagUnboundedHScroll>, (SetUnbounded<kKvGroupFlagUnboundedHScroll, true>)),
    KV_ROW(400, kBool, GetFlag<kKvGroupFlagUnboundedVScroll>, (SetUnbounded<kKvGroupFlagUnboundedVScroll, false>)),
    KV_ROW(566, kBool, GetFlag<kKvGroupFlagHScrollbar>, SetScrollbar<kKvGroupFlagHScrollbar>),
    KV_ROW(567, kBool, GetFlag<kKvGroupFlagVScrollbar>, SetScrollbar<kKvGroupFlagVScrollbar>),
    KV_ROW(570, kInt32, GetScrollbarWidth, SetScrollbarWidth),
    KV_ROW(559, kInt32, GetFormattedLeft, nullptr),
    KV_ROW(560, kInt32, GetFormattedTop, nullptr),
    KV_ROW(561, kInt32, GetFormattedWidth, nullptr),
    KV_ROW(562, kInt32, GetFormattedHeight, nullptr),
    KV_ROW(563, kKvPropertyTypeRectangle, GetFormattedRect, nullptr),
    KV_ROW(397, kBool, GetBackgroundBehavior, SetBackgroundBehavior),
    KV_ROW(402, kBool, GetSharedBehavior, SetSharedBehavior),
    KV_ROW(398, kKvPropertyTypeOptionalRectangle, GetBoundingRect, SetBoundingRect),
    KV_ROW(396, kKvPropertyTypePoint, GetBackSize, SetBackSize),
    KV_ROW(170, kBool, GetSelectGrouped, SetSelectGrouped),
    KV_ROW(337, kString, GetCardList<false>, nullptr),
    KV_ROW(336, kString, GetCardList<true>, nullptr),
    KV_ROW(635, kString, (GetControlList<false, true>), nullptr),
    KV_ROW(634, kString, (GetControlList<true, true>), nullptr),
    KV_ROW(637, kString, (GetControlList<false, false>), nullptr),
    KV_ROW(636, kString, (GetControlList<true, false>), nullptr),
    KV_ROW(36, kBool, GetGroupFlag<kKvGroupLockUpdates>, SetLockUpdates),
    KV_ROW(648, kBool, GetGroupFlag<kKvGroupClipsToRect>, SetClipsToRect),
};

#undef KV_ROW

} // namespace

// The row count is taken from the array, so adding a row needs no other edit.
const KvPropertyTable kKvGroupPropertyTable = {&kKvControlPropertyTable, uint32_t(sizeof(kRows) / sizeof(kRows[0])),
                                               kRows};

// --- setters of the object that move the bounds -------------------------------------

void KvGroup::setShowBorder(bool on) {
    // The flag is compared before and after the base call, so the group reacts to what was really
    // stored. The border takes part in the bounds, which is why they are recomputed.
    bool was = getFlag(kKvObjectFlagShowBorder);
    KvControl::setShowBorder(on);
    if (was != getFlag(kKvObjectFlagShowBorder)) {
        computeBounds(false);
        redrawIfOpenControl();
    }
}

void KvGroup::setBorderWidth(uint32_t width) {
    // The stored width has 8 bits while the argument has 32, so the comparison uses the field and
    // not the argument.
    uint8_t was = m_borderWidth;
    KvControl::setBorderWidth(width);
    if (was != m_borderWidth) {
        computeBounds(false);
        redrawIfOpenControl();
    }
}

void KvGroup::setOpaque(bool on) {
    bool was = getFlag(kKvObjectFlagOpaque);
    KvControl::setOpaque(on);
    if (was != getFlag(kKvObjectFlagOpaque)) {
        redrawIfOpenControl();
        // The rectangle does not depend on opacity, so no bounds are computed. The layer's content
        // area does, as an opaque group includes its own rectangle in it.
        layerAttributesChanged();
    }
}

void KvGroup::setTextSize(KvExecutionContext &context, uint32_t size) {
    KvControl::setTextSize(context, size);
    // The font's ascent and descent set the height of the name band, so a new size can move the
    // group's top edge.
    computeBounds(false);
    redrawIfOpenControl();
}

void KvGroup::setTextHeight(KvExecutionContext &context, uint32_t height) {
    KvControl::setTextHeight(context, height);
    // The name band is measured from the font and not from this height, so the bounds stay valid
    // and only the bars are reset.
    resetScrollbars(false);
}

void KvGroup::setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled) {
    // Both properties go through setDisabled, so the children are updated in one place.
    setDisabled(context, partId, !enabled);
}

void KvGroup::setDisabled(KvExecutionContext &context, uint32_t partId, bool disabled) {
    // When the state is already right the children are not touched, so any state set on a single
    // child survives.
    if (isDisabled() == disabled)
        return;
    KvControl::setDisabled(context, partId, disabled);
    // The state is pushed down to every child, and a nested group passes it on in turn. Enabling
    // the group therefore also enables a child that had been disabled on its own.
    KvDLListEach(m_controls, [&](KvControl *child) {
        child->setDisabled(context, partId, disabled);
        return true;
    });
    // Comes after the base call, once the group's own state has changed.
    syncScrollbarFlags();
    redrawIfOpenControl();
}
