// The group class: construction, copying and destruction, the child list,
// lookups of children and the object slots a group forwards to them.
#include "engine/objects/stacks/group.h"

#include <initializer_list>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/number_text.h"
#include "engine/core/random.h"
#include "engine/core/screen.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/eps.h"
#include "engine/media/player.h"
#include "engine/text/field.h"
#include "engine/objects/controls/graphic.h"
#include "engine/media/image.h"
#include "engine/objects/controls/magnifier.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/controls/scrollbar.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// Keeps a group's controls in one circular, owner-linked list and passes the calls the group
// receives on to them. A change to the list runs in a fixed order: note the control's layer
// neighbours, unlink it, tell the card, relink it, then recompute the bounds and redraw if that
// did not. Lookups walk the list depth first and stop at the first match, carrying a shared
// counter when they search by number. The focus, key and mouse pointers refer to controls in the
// list, so taking a control out has to clear the ones that name it. Moving a whole list to another
// group goes through getControls, takeControls and adoptControls.
int16_t g_defaultScrollbarWidth = 20;
KvGroup *g_ungroupedGroups = nullptr;

namespace {

// canDelete adds this code to the execution errors, together with the group's name.
constexpr uint16_t kErrorCantDelete = 347;

// Walks a circular child list; the visit answers false to stop.
template <typename Visit> bool EachChild(KvControl *head, Visit visit) { return KvDLListEach(head, visit); }

KvControl *NextOf(KvControl *control) { return static_cast<KvControl *>(control->Next()); }
// The list is circular, so the control before the head is the last one. The code below uses
// PrevOf(m_controls) as the tail.
KvControl *PrevOf(KvControl *control) { return static_cast<KvControl *>(control->Prev()); }

// A group answers to its own type and to the any-control type, so lookups and counts for either
// one include the group itself.
bool IsGroupType(uint32_t type) { return type == kKvObjectTypeGroup || type == kKvObjectTypeAnyControl; }

} // namespace

// Null means either an unknown tag or no memory; the caller gets no hint which. The new control
// belongs to the caller.
KvControl *KvControlCreateForTag(uint8_t tag) {
    switch (tag) {
    case kKvObjectTagGroup: return new (std::nothrow) KvGroup();
    case kKvObjectTagGraphic: return new (std::nothrow) KvGraphic();
    case kKvObjectTagEps: return new (std::nothrow) KvEPS();
    case kKvObjectTagPlayer: return new (std::nothrow) KvPlayer();
    case kKvObjectTagButton: return new (std::nothrow) KvButton();
    case kKvObjectTagField: return new (std::nothrow) KvField();
    case kKvObjectTagImage: return new (std::nothrow) KvImage();
    case kKvObjectTagScrollbar: return new (std::nothrow) KvScrollbar();
    case kKvObjectTagMagnifier: return new (std::nothrow) KvMagnifier();
    case kKvObjectTagColorPalette: return new (std::nothrow) KvColorPalette();
    case kKvObjectTagWidget: return new (std::nothrow) KvWidget();
    default: return nullptr;
    }
}

// --- construction -----------------------------------------------------------------

KvGroup::KvGroup()
    : m_controls(nullptr), m_focusedChild(nullptr), m_lastFocusedChild(nullptr), m_keyTarget(nullptr),
      m_mouseChild(nullptr), m_vScrollbar(nullptr), m_hScrollbar(nullptr), m_scrollX(0), m_scrollY(0),
      m_scrollbarWidth(g_defaultScrollbarWidth), m_label(nullptr), m_labelUtf16(false), m_contentBounds{0, 0, 0, 0},
      m_cardNumber(-1), m_mouseChildPressed(false), m_groupFlags(0) {
    // Without the opaque flag, hitTest answers null for a point that no child takes, so a new
    // group lets such clicks through until the flag is set.
    m_flags &= ~(kKvObjectFlagShowBorder | kKvObjectFlagOpaque);
    m_flags |= uint32_t(kKvObjectFlagTraversalOn) | kKvGroupFlagRadioBehavior | kKvGroupFlagNotBackground;
    m_leftMargin = m_rightMargin = m_topMargin = m_bottomMargin = int16_t(g_defaultControlMargin);
}

// Makes a deep copy: each child is duplicated and owned by the new group. The label is shared and
// therefore retained, since both destructors release it. Focus, mouse and card number start
// afresh, and of the group flags only the clipping one is carried over.
KvGroup::KvGroup(const KvGroup &source, bool keepIds)
    : KvControl(source), m_controls(nullptr), m_focusedChild(nullptr), m_lastFocusedChild(nullptr),
      m_keyTarget(nullptr), m_mouseChild(nullptr), m_vScrollbar(nullptr), m_hScrollbar(nullptr),
      m_scrollX(source.m_scrollX), m_scrollY(source.m_scrollY), m_scrollbarWidth(source.m_scrollbarWidth),
      m_label(source.m_label != nullptr ? static_cast<KvStringRef>(KvValueRetain(source.m_label)) : nullptr),
      m_labelUtf16(source.m_labelUtf16), m_contentBounds(source.m_contentBounds), m_cardNumber(-1),
      m_mouseChildPressed(false), m_groupFlags(uint8_t(source.m_groupFlags & kKvGroupClipsToRect)) {
    // The base copy brought the source's state bits along, but the new group has no focused or
    // pressed child for them to describe.
    m_state &= ~(kKvGroupStateFocusInside | kKvGroupStatePressBits);
    EachChild(source.m_controls, [&](KvControl *child) {
        KvControl *copy = nullptr;
        KvGroup *childGroup = KvAsGroup(child);
        // Nested groups are copied through this constructor and not through clone, because clone
        // passes false for keepIds and the ids further down would be lost.
        if (childGroup != nullptr)
            copy = new (std::nothrow) KvGroup(*childGroup, keepIds);
        else
            copy = child->clone(false, 0, false);
        if (copy == nullptr)
            return true;
        if (keepIds)
            copy->setId(child->getId());
        KvDLListAppend(copy, m_controls);
        copy->setOwner(this);
        return true;
    });
    // The scrollbars need copies of their own, since each group deletes its bars in its
    // destructor.
    copyScrollbars(source);
}

KvGroup::~KvGroup() {
    KvValueRelease(m_label);
    m_label = nullptr;
    // Each child is unlinked before it is deleted, so the head never points at a deleted control
    // and the loop ends with an empty list.
    while (m_controls != nullptr) {
        KvControl *child = m_controls;
        KvDLListRemove(child, m_controls);
        delete child;
    }
    delete m_vScrollbar;
    delete m_hScrollbar;
    KvObjectHandleClear(m_mouseChild);
}

// Without place the caller gets the bare copy, and id, layer, placement and invisible are ignored.
// With it the order matters: the id is set before finishCreation, and the owner is read only
// afterwards to decide whether a layer can be applied.
KvGroup *KvGroup::cloneGroup(KvGroup *source, bool place, uint32_t layer, bool keepIds, uint32_t id,
                             uint32_t placement, bool invisible) {
    KvGroup *copy = new (std::nothrow) KvGroup(*source, keepIds);
    if (copy == nullptr || !place)
        return copy;
    if (id != 0)
        copy->setId(id);
    copy->finishCreation(placement, invisible);
    KvObject *owner = copy->getOwner();
    // Layer 0 leaves the order as finishCreation left it; another value takes effect only when the
    // copy's owner is a card.
    if (layer != 0 && owner != nullptr && owner->getType() == kKvObjectTypeCard)
        static_cast<KvCard *>(owner)->relayerControl(copy, layer);
    KvObject *stack = copy->getStack();
    KvObject *current = stack != nullptr ? stack->getCurrentCard() : nullptr;
    if (current != nullptr)
        KvObject::message(current, g_newBackgroundName, nullptr, true, false, false);
    return copy;
}

// Layer 0 and id 0 mean that neither is forced on the copy, and the children do not keep their
// ids.
KvControl *KvGroup::clone(bool place, uint32_t placement, bool invisible) {
    return cloneGroup(this, place, 0, false, 0, placement, invisible);
}

const KvPropertyTable *KvGroup::getPropertyTable() { return &kKvGroupPropertyTable; }

// The new label is retained before the old one is released, so passing the label already held
// cannot free it midway. The label flag is set even when the new label is null.
void KvGroup::setLabel(KvStringRef label) {
    KvStringRef kept = label != nullptr ? static_cast<KvStringRef>(KvValueRetain(label)) : nullptr;
    KvValueRelease(m_label);
    m_label = kept;
    m_flags |= kKvGroupFlagLabel;
}

// Climbs out of any enclosing groups first. A group owned directly by the stack has no fixed card,
// so the stack's current card is the answer and can differ from one call to the next.
KvCard *KvGroup::getOwnerCard() {
    KvObject *owner = getOwner();
    while (owner != nullptr && owner->getType() == kKvObjectTypeGroup)
        owner = owner->getOwner();
    if (owner != nullptr && owner->getType() == kKvObjectTypeCard)
        return static_cast<KvCard *>(owner);
    if (owner != nullptr && owner->getType() == kKvObjectTypeStack)
        return static_cast<KvCard *>(owner->getCurrentCard());
    return nullptr;
}

// --- the child list -----------------------------------------------------------------

uint32_t KvGroup::countChildren() const {
    uint32_t count = 0;
    EachChild(m_controls, [&](KvControl *) {
        count++;
        return true;
    });
    return count;
}

// A container's children are layers of the card; any other group's layer
// holds its children and the group's own redraws refresh it.
KvCard *KvGroup::containerLayerCard() {
    if (computeLayerAttributes(false) != kKvLayerModeContainer)
        return nullptr;
    KvObject *owner = getOwner();
    // The walk is bounded: if 256 steps still end at a group, the type test below fails and the
    // answer is null.
    for (uint32_t depth = 0; owner != nullptr && owner->getType() == kKvObjectTypeGroup && depth < 256; depth++)
        owner = owner->getOwner();
    return owner != nullptr && owner->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(owner) : nullptr;
}

// Call this once the control is linked in, as the neighbours are read from the list. A child that
// is itself a group spans several layers, so the upper neighbour is taken from its topmost
// descendant.
void KvGroup::childEnteredLayers(KvControl *control) {
    if (KvCard *card = containerLayerCard())
        card->layerAdded(control, control->layerBelow(), control->topmostDescendant()->layerAbove());
}

// Has to run before the control is unlinked, since its neighbours can no longer be found from the
// list afterwards. The results are handed to childLeftLayers.
void KvGroup::childLeavingLayers(KvControl *control, KvControl *&r_below, KvControl *&r_above) {
    r_below = control->layerBelow();
    r_above = control->topmostDescendant()->layerAbove();
}

void KvGroup::childLeftLayers(KvControl *control, KvControl *below, KvControl *above) {
    if (KvCard *card = containerLayerCard())
        card->layerRemoved(control, below, above);
}

void KvGroup::appendControl(KvControl *control) {
    control->setOwner(this);
    KvDLListAppend(control, m_controls);
    bool redrawn = computeBounds(false);
    if (m_openCount > 0) {
        // The child must be open as many times as the group, because each later close of the group
        // closes every child once. With the group at 2 and the child at 0, the loop opens it
        // twice.
        while (control->getOpenCount() < m_openCount)
            control->open();
        control->layerAttributesChanged();
        // A true result from computeBounds stands for a redraw already done, so the child is
        // redrawn only when it was false.
        if (!redrawn)
            control->redrawIfOpenControl();
    }
    childEnteredLayers(control);
}

// A control that leaves an open group is closed once, and forgetReferences has an effect only in
// that case. The control is not deleted; it passes to the stack as its owner.
void KvGroup::removeControlAndRedraw(KvControl *control, bool forgetReferences) {
    KvControl *below, *above;
    childLeavingLayers(control, below, above);
    KvDLListRemove(control, m_controls);
    childLeftLayers(control, below, above);
    if (m_openCount > 0) {
        control->close();
        if (forgetReferences)
            childRemoved(control);
    }
    control->setOwner(getStack());
    // The group is redrawn rather than the control, which no longer belongs to it.
    if (!computeBounds(false))
        redrawIfOpenControl();
}

// Moves a child that is already in the list so that it sits directly below before; a null before
// moves it to the end, which is the top layer. Positions that would not change return early,
// without telling the card or redrawing.
void KvGroup::relayerChild(KvObject *child, KvObject *before) {
    if (child == before || child == nullptr)
        return;
    KvControl *control = static_cast<KvControl *>(child);
    KvControl *target = static_cast<KvControl *>(before);
    // Already in place, unless the control is the last one: its next link wraps round to the head.
    // In A, B, C, moving C before A finds A as the next of C, yet it is a real move that gives C,
    // A, B.
    if (target != nullptr && NextOf(control) == target && control != PrevOf(m_controls))
        return;
    if (target == nullptr && control == PrevOf(m_controls))
        return;
    KvControl *below, *above;
    childLeavingLayers(control, below, above);
    KvDLListRemove(control, m_controls);
    childLeftLayers(control, below, above);
    // The front has a case of its own because the list is circular: linking a control before the
    // head without moving the head would make it the last one.
    if (target == nullptr || m_controls == nullptr)
        KvDLListAppend(control, m_controls);
    else if (target == m_controls)
        KvDLListInsertAtFront(control, m_controls);
    else
        KvDLListInsertBefore(control, target);
    childEnteredLayers(control);
    if (!computeBounds(false))
        control->redrawIfOpenControl();
    control->layerRelayered();
}

// Only unlinks the child and drops the references to it. Unlike removeControlAndRedraw it neither
// closes the child nor gives it a new owner, so both are left to the caller.
void KvGroup::removeChild(KvObject *child) {
    KvControl *control = static_cast<KvControl *>(child);
    KvControl *below, *above;
    childLeavingLayers(control, below, above);
    KvDLListRemove(control, m_controls);
    childLeftLayers(control, below, above);
    childRemoved(control);
    if (!computeBounds(false))
        redrawIfOpenControl();
}

// The child must not be in a list when this is called. Null for before, or an empty group, puts it
// at the end. Its open count is not changed here, whereas appendControl raises it to match the
// group.
void KvGroup::insertChild(KvObject *child, KvObject *before) {
    KvControl *control = static_cast<KvControl *>(child);
    KvControl *target = static_cast<KvControl *>(before);
    control->setOwner(this);
    if (target == nullptr || m_controls == nullptr)
        KvDLListAppend(control, m_controls);
    else if (target == m_controls)
        KvDLListInsertAtFront(control, m_controls);
    else
        KvDLListInsertBefore(control, target);
    childEnteredLayers(control);
    if (!computeBounds(false))
        control->redrawIfOpenControl();
    control->layerRelayered();
}

// Takes over a list that another group gave up through takeControls. With a null card the group
// only gains the children and recomputes its bounds.
void KvGroup::adoptControls(KvControl *controls, KvCard *newOwnerCard) {
    setControls(controls);
    KvObject *newStack = newOwnerCard != nullptr ? newOwnerCard->getStack() : nullptr;
    // Ids are handed out by each stack, so a group that moves to a different stack takes a fresh
    // one from there. This has to be decided before setOwner changes what getStack answers.
    if (newStack != nullptr && newStack != getStack())
        m_id = newStack->takeNextId();
    if (newOwnerCard != nullptr)
        setOwner(newOwnerCard);
    computeBounds(false);
    if (newOwnerCard != nullptr && newStack != nullptr && newStack->getType() == kKvObjectTypeStack) {
        static_cast<KvStack *>(newStack)->appendControl(this);
        newOwnerCard->appendControl(this);
        // Puts the group back at the layer number getControls recorded; it is -1 until then, and
        // the group simply stays where appendControl put it.
        if (m_cardNumber > 0)
            newOwnerCard->relayerControl(this, uint32_t(m_cardNumber));
    }
}

// The old head is overwritten without freeing anything, so the group's list should be empty or
// already taken. Owners are set here because the incoming controls may still name their former
// group.
void KvGroup::setControls(KvControl *controls) {
    m_controls = controls;
    EachChild(m_controls, [this](KvControl *child) {
        child->setOwner(this);
        child->layerAttributesChanged();
        return true;
    });
}

// More than a getter: it also records the group's number on its card, which adoptControls uses
// later. The count is capped at 0x7FFF to fit the signed 16-bit field, so 40000 is stored as
// 32767.
KvControl *KvGroup::getControls() {
    KvCard *card = getOwnerCard();
    if (card != nullptr) {
        uint32_t count = 0;
        card->countChildren(kKvObjectTypeAnyControl, this, count);
        m_cardNumber = int16_t(count > 0x7FFF ? 0x7FFF : count);
    }
    return m_controls;
}

// Hands the whole list to the caller, who must now free it or give it to setControls. The focus,
// key and mouse pointers are cleared because they name controls the group no longer holds; the
// controls themselves still name this group as owner.
KvControl *KvGroup::takeControls() {
    KvControl *controls = m_controls;
    m_controls = nullptr;
    m_focusedChild = m_lastFocusedChild = m_keyTarget = nullptr;
    clearMouseChild();
    return controls;
}

// Clears each pointer that names the child, and can be called whether or not the child is still
// linked.
void KvGroup::childRemoved(KvObject *child) {
    if (KvObjectHandleGet(m_mouseChild) == child) {
        KvObjectHandleClear(m_mouseChild);
        m_mouseChildPressed = false;
    }
    if (m_lastFocusedChild == child)
        m_lastFocusedChild = nullptr;
    if (m_keyTarget == child)
        m_keyTarget = nullptr;
    // Only the loss of the focused child concerns the owners. This group then no longer holds the
    // focus, so the enclosing group or card has to forget it too, and the call climbs on while
    // each group was the focused child of the next.
    if (m_focusedChild != child)
        return;
    m_focusedChild = nullptr;
    m_state &= ~kKvGroupStateFocusInside;
    KvObject *owner = getOwner();
    if (KvGroup *group = KvAsGroup(owner))
        group->childRemoved(this);
    else if (owner != nullptr && owner->getType() == kKvObjectTypeCard)
        static_cast<KvCard *>(owner)->forgetReference(this);
}

KvControl *KvGroup::getMouseChild() { return static_cast<KvControl *>(KvObjectHandleGet(m_mouseChild)); }

void KvGroup::clearMouseChild() {
    m_mouseChildPressed = false;
    KvObjectHandleClear(m_mouseChild);
    m_state &= ~kKvGroupStatePressBits;
}

// Fills in missing ids at every depth below this group. Ids other than 0 are kept, and the group's
// own id is not touched.
void KvGroup::assignIds() {
    KvObject *stack = getStack();
    EachChild(m_controls, [stack](KvControl *child) {
        if (child->getId() == 0 && stack != nullptr)
            child->setId(stack->takeNextId());
        if (KvGroup *group = KvAsGroup(child))
            group->assignIds();
        return true;
    });
}

// Matches the group by its main id only, never by the alternate one. Nested groups are searched
// with this same method, because findById without alternate does not enter a group's children
// except for images.
KvControl *KvGroup::findControlById(uint32_t type, uint32_t id) {
    if (IsGroupType(type) && m_id == id)
        return this;
    KvControl *found = nullptr;
    EachChild(m_controls, [&](KvControl *child) {
        KvGroup *group = KvAsGroup(child);
        found = group != nullptr ? group->findControlById(type, id) : child->findById(type, id, false);
        return found == nullptr;
    });
    return found;
}

// --- lookups ----------------------------------------------------------------------

KvControl *KvGroup::findByNumber(uint32_t type, uint32_t &x_count) {
    // The counter is zero-based and shared by the whole walk: every match that is passed over
    // lowers it by one. With a count of 1 and the group type, the outer group lowers it to 0 and
    // the first group nested in it is the answer.
    if (IsGroupType(type)) {
        if (x_count == 0)
            return this;
        x_count -= 1;
    }
    KvControl *found = nullptr;
    EachChild(m_controls, [&](KvControl *child) {
        found = child->findByNumber(type, x_count);
        return found == nullptr;
    });
    return found;
}

KvControl *KvGroup::findByName(uint32_t type, KvNameRef name) {
    if (IsGroupType(type) && KvObjectNameMatches(name, this))
        return this;
    KvControl *found = nullptr;
    EachChild(m_controls, [&](KvControl *child) {
        found = child->findByName(type, name);
        return found == nullptr;
    });
    return found;
}

KvControl *KvGroup::findById(uint32_t type, uint32_t id, bool alternate) {
    if (IsGroupType(type) && (m_id == id || (alternate && m_altId == id)))
        return this;
    // A search by main id ends at the group itself, except for images, which are also sought among
    // the children. A search that allows alternate ids descends for every type.
    if (!alternate && type != kKvObjectTypeImage)
        return nullptr;
    KvControl *found = nullptr;
    EachChild(m_controls, [&](KvControl *child) {
        found = child->findById(type, id, alternate);
        return found == nullptr;
    });
    return found;
}

// Adds to x_count until target is reached and answers whether it was, leaving the target's number
// in x_count. A null target is never reached, so the call then counts everything.
bool KvGroup::countUpTo(uint32_t type, KvObject *target, uint32_t &x_count) {
    // For the card type the count covers the cards that have this group's id, in the stack's
    // order, and the children are not consulted.
    if (type == kKvObjectTypeCard) {
        KvObject *stack = getStack();
        if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
            return false;
        KvStack *holder = static_cast<KvStack *>(stack);
        bool reached = false;
        KvDLListEach(holder->getCards(), [&](KvCard *card) {
            if (!card->hasObjectId(m_id))
                return true;
            x_count++;
            reached = card == target;
            return !reached;
        });
        return reached;
    }
    if (IsGroupType(type))
        x_count += 1;
    // Compared after the group has been counted, so the number includes the group: with 2 counted
    // before it, a search for it by group type ends at 3.
    if (target == this)
        return true;
    bool reached = false;
    EachChild(m_controls, [&](KvControl *child) {
        reached = child->countUpTo(type, target, x_count);
        return !reached;
    });
    return reached;
}

KvControl *KvGroup::getChildByOrdinal(uint32_t ordinal, uint32_t type) {
    uint32_t index;
    // Ordinals 11 to 20 name the first to the tenth child, giving a zero-based index of 0 to 9.
    if (ordinal >= 11 && ordinal <= 20) {
        index = ordinal - 11;
    } else if (ordinal == 21 || ordinal == 24 || ordinal == 25) {
        uint32_t count = 0;
        countUpTo(type, nullptr, count);
        // The group counts itself for both; it is no child of its own.
        if ((type == kKvObjectTypeGroup || type == kKvObjectTypeAnyControl) && count > 0)
            count--;
        if (count == 0)
            return nullptr;
        // Ordinal 21 is the last child, 24 the middle one and 25 a random one. With 3 children, 21
        // gives index 2 and 24 gives 1; with 4, 24 gives 2, the later of the two in the middle.
        index = ordinal == 21 ? count - 1 : ordinal == 24 ? count / 2 : KvRandomInteger(count);
    } else {
        return nullptr;
    }
    KvControl *found = nullptr;
    // The same index is passed by reference to each child in turn, so a nested group uses up as
    // many numbers as it has matches inside.
    EachChild(m_controls, [&](KvControl *child) {
        found = child->findByNumber(type, index);
        return found == nullptr;
    });
    return found;
}

// Allows alternate ids, which also makes findById descend into nested groups for every type. The
// group itself is not a candidate.
KvControl *KvGroup::getChildById(uint32_t id, uint32_t type) {
    KvControl *found = nullptr;
    EachChild(m_controls, [&](KvControl *child) {
        found = child->findById(type, id, true);
        return found == nullptr;
    });
    return found;
}

KvControl *KvGroup::getChildByName(KvNameRef name, uint32_t type) {
    int32_t number = 0;
    // A name that reads as a number is taken as a one-based position: "3" becomes index 2. Such a
    // name is never compared with the children's names, and zero or less finds nothing.
    if (KvStringToInt32(KvNameGetString(name), number)) {
        if (number <= 0)
            return nullptr;
        uint32_t index = uint32_t(number - 1);
        KvControl *found = nullptr;
        EachChild(m_controls, [&](KvControl *child) {
            found = child->findByNumber(type, index);
            return found == nullptr;
        });
        return found;
    }
    KvControl *found = nullptr;
    EachChild(m_controls, [&](KvControl *child) {
        found = child->findByName(type, name);
        return found == nullptr;
    });
    return found;
}

// Ordinals 11 to 25 select by position and ignore the text, 27 reads the text as an id and 28 as a
// name. Types that sort before the group type are refused, since they are not controls a group can
// hold.
KvControl *KvGroup::getChildByExpression(uint32_t ordinal, KvStringRef text, uint32_t type) {
    if (type < kKvObjectTypeGroup)
        return nullptr;
    if (ordinal >= 11 && ordinal <= 25)
        return getChildByOrdinal(ordinal, type);
    if (ordinal == 27) {
        int32_t id = 0;
        if (text == nullptr || !KvStringToInt32(text, id))
            return nullptr;
        return getChildById(uint32_t(id), type);
    }
    if (ordinal == 28 && text != nullptr) {
        KvAutoName name;
        if (!KvNameCreate(text, name.OutRef()))
            return nullptr;
        return getChildByName(name, type);
    }
    return nullptr;
}

// --- open and close ---------------------------------------------------------------

uint32_t KvGroup::open() {
    // Read before the base class opens, because that call changes the count.
    bool first = m_openCount == 0;
    uint32_t count = KvControl::open();
    EachChild(m_controls, [](KvControl *child) {
        child->open();
        return true;
    });
    if (m_hScrollbar != nullptr) {
        m_hScrollbar->open();
        // The width follows the bar actually present. When there are two, the vertical bar is read
        // last and its width is the one kept.
        m_scrollbarWidth = int16_t(m_hScrollbar->getRect().height);
    }
    if (m_vScrollbar != nullptr) {
        m_vScrollbar->open();
        m_scrollbarWidth = int16_t(m_vScrollbar->getRect().width);
    }
    // Only the first open resets the focus and mouse state and lays the group out; further opens
    // just raise the counts of the children and bars. The bounds come after the children have been
    // opened, and the scrollbars are laid out last.
    if (first) {
        m_mouseChildPressed = false;
        KvObjectHandleClear(m_mouseChild);
        m_focusedChild = m_lastFocusedChild = m_keyTarget = nullptr;
        m_state &= ~(kKvGroupStateFocusInside | kKvGroupStatePressBits);
        computeBounds(false);
        layoutScrollbars();
    }
    return count;
}

uint32_t KvGroup::close() {
    // A group that is not open must not pass the close on, or the children's counts would drop
    // below its own.
    if (m_openCount == 0)
        return 0;
    EachChild(m_controls, [](KvControl *child) {
        child->close();
        return true;
    });
    if (m_hScrollbar != nullptr)
        m_hScrollbar->close();
    if (m_vScrollbar != nullptr)
        m_vScrollbar->close();
    return KvControl::close();
}

// Messages only the groups nested in this one, innermost first; this group's own message is left
// to the caller and other controls are skipped. An error status from a handler ends the walk at
// every level and comes back as false.
bool KvGroup::sendOpenControl(bool preOpen) {
    bool ok = true;
    EachChild(m_controls, [&](KvControl *child) {
        KvGroup *group = KvAsGroup(child);
        if (group == nullptr)
            return true;
        if (!group->sendOpenControl(preOpen))
            return ok = false;
        KvEngineStatus status = KvObject::conditionalMessage(
            group, preOpen ? kKvHandlerFlagPreOpenControl : kKvHandlerFlagOpenControl,
            preOpen ? g_preOpenControlName : g_openControlName);
        ok = status != kKvEngineStatusError;
        return ok;
    });
    return ok;
}

// Follows the same innermost-first order as sendOpenControl and also stops at the first error.
bool KvGroup::sendCloseControl() {
    bool ok = true;
    EachChild(m_controls, [&](KvControl *child) {
        KvGroup *group = KvAsGroup(child);
        if (group == nullptr)
            return true;
        if (!group->sendCloseControl())
            return ok = false;
        ok = KvObject::conditionalMessage(group, kKvHandlerFlagCloseControl, g_closeControlName) !=
             kKvEngineStatusError;
        return ok;
    });
    return ok;
}

// --- forwarding slots ---------------------------------------------------------------

bool KvGroup::visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor) {
    return EachChild(m_controls, [&](KvControl *child) { return child->visit(options, part, visitor); });
}

bool KvGroup::canDelete(bool checkCantDelete) {
    // A group without an owner or with work in progress is refused even when the caller skips the
    // flag test. The error falls back to the empty name for an unnamed group.
    if (getOwner() == nullptr || m_busyCount > 0 || (checkCantDelete && getFlag(kKvGroupFlagCantDelete))) {
        if (g_executionErrors != nullptr)
            g_executionErrors->addValue(kErrorCantDelete, 0, 0, KvNameGetString(m_name != nullptr ? m_name : kKvEmptyName));
        return false;
    }
    // checkCantDelete applies to this group alone: nested groups are always asked with true, so
    // one protected group inside is enough to refuse the whole deletion.
    return EachChild(m_controls, [](KvControl *child) {
        KvGroup *group = KvAsGroup(child);
        return group != nullptr ? group->canDelete(true) : child->canDelete();
    });
}

bool KvGroup::deleteObject() {
    if (!canDelete(true))
        return false;
    return KvControl::deleteObject();
}

void KvGroup::removeReferences() {
    bool menubar = false;
    // The group may be the current menu bar, the default one or both, so both handles are checked
    // and the screen is updated once afterwards.
    for (KvObjectHandle **handle : {&g_currentMenubar, &g_defaultMenubar}) {
        if (KvObjectHandleGet(*handle) == this) {
            KvObjectHandleClear(*handle);
            menubar = true;
        }
    }
    if (menubar && g_screen != nullptr)
        g_screen->updateMenuBar(true);
    EachChild(m_controls, [](KvControl *child) {
        child->removeReferences();
        return true;
    });
    KvControl::removeReferences();
}

void KvGroup::relayout() {
    EachChild(m_controls, [](KvControl *child) {
        child->relayout();
        return true;
    });
}

void KvGroup::parentPropertyChanged() {
    KvControl::parentPropertyChanged();
    EachChild(m_controls, [](KvControl *child) {
        child->parentPropertyChanged();
        return true;
    });
}

void KvGroup::layerToolChanged(uint32_t tool) {
    KvControl::layerToolChanged(tool);
    EachChild(m_controls, [tool](KvControl *child) {
        child->layerToolChanged(tool);
        return true;
    });
}

void KvGroup::layerClipChanged(const KvRectangle &clip) {
    KvControl::layerClipChanged(clip);
    // Children can show only where the group does, so they get the overlap. A clip of 100 by 100
    // at 0,0 and a group of 100 by 50 at 60,0 leave them 40 by 50 at 60,0.
    KvRectangle inner = KvRectangleIntersect(clip, m_rect);
    EachChild(m_controls, [&inner](KvControl *child) {
        child->layerClipChanged(inner);
        return true;
    });
}

void KvGroup::layerOpened() {
    KvControl::layerOpened();
    EachChild(m_controls, [](KvControl *child) {
        child->layerOpened();
        return true;
    });
}

void KvGroup::layerClosed() {
    KvControl::layerClosed();
    EachChild(m_controls, [](KvControl *child) {
        child->layerClosed();
        return true;
    });
}

void KvGroup::layerAttach() {
    KvControl::layerAttach();
    EachChild(m_controls, [](KvControl *child) {
        child->layerAttach();
        return true;
    });
}

// Runs in the reverse order of layerAttach: the children are detached while the group itself is
// still attached.
void KvGroup::layerDetach() {
    EachChild(m_controls, [](KvControl *child) {
        child->layerDetach();
        return true;
    });
    KvControl::layerDetach();
}

bool KvGroup::recomputeFonts(KvFont *ownerFont, bool force) {
    // The base call comes first so that the group's font is always updated, as the children
    // inherit it below. A change of that font counts only if the group draws a name or label.
    bool changed = KvControl::recomputeFonts(ownerFont, force) &&
                   (getFlag(kKvGroupFlagShowName) || getFlag(kKvGroupFlagLabel));
    EachChild(m_controls, [&](KvControl *child) {
        // Every child is visited even after one has reported a change, since each has to update
        // its own font.
        if (child->recomputeFonts(m_font, force))
            changed = true;
        return true;
    });
    return changed;
}

bool KvGroup::resolveParentScript() {
    if (!KvControl::resolveParentScript())
        return false;
    return EachChild(m_controls, [](KvControl *child) { return child->resolveParentScript(); });
}

void KvGroup::releaseDeletionFrame(bool keep) {
    KvControl::releaseDeletionFrame(keep);
    EachChild(m_controls, [](KvControl *child) {
        // Children are always told to keep, whatever the caller asked for the group itself.
        child->releaseDeletionFrame(true);
        return true;
    });
}

// Not a pure query: success records the child that holds the object as the last focused one, and
// failure takes the focus out of the group.
bool KvGroup::containsObject(KvObject *object) {
    bool found = false;
    EachChild(m_controls, [&](KvControl *child) {
        if (!child->containsObject(object))
            return true;
        m_lastFocusedChild = child;
        found = true;
        return false;
    });
    if (!found)
        focusOut();
    return found;
}

bool KvGroup::maskHit(const KvRectangle &probe) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    if (!KvControl::maskHit(probe))
        return false;
    // A visible scrollbar counts as part of the group's shape, even where no child lies beneath
    // it.
    for (KvControl *bar : {m_hScrollbar, m_vScrollbar})
        if (bar != nullptr && bar->getFlag(kKvObjectFlagVisible) && KvRectangleTouches(probe, bar->getRect()))
            return true;
    // An empty group can be hit with the editing tools but not with the browse tool, where there
    // is nothing in it to click.
    if (m_controls == nullptr)
        return getEffectiveTool() != kKvToolBrowse;
    // The visit stops at the first child that is hit, which makes EachChild false; the negation
    // turns that into a hit for the group.
    return !EachChild(m_controls, [&probe](KvControl *child) { return !child->maskHit(probe); });
}

KvControl *KvGroup::hitTest(int32_t x, int32_t y) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return nullptr;
    // While browsing, a disabled group hides its children from the mouse as well; other tools can
    // still reach them.
    if (isDisabled() && getEffectiveTool() == kKvToolBrowse)
        return nullptr;
    if (!maskHit(KvRectangle{int16_t(x), int16_t(y), 1, 1}))
        return nullptr;
    if (m_controls != nullptr) {
        // Starts at the tail and walks back to the head, so the topmost of two overlapping
        // children gets the point.
        KvControl *child = PrevOf(m_controls);
        for (;;) {
            KvControl *hit = child->hitTest(x, y);
            if (hit != nullptr)
                return hit;
            if (child == m_controls)
                break;
            child = PrevOf(child);
        }
    }
    // No child took the point. An opaque group takes it itself; otherwise null lets the caller go
    // on to whatever lies below.
    return getFlag(kKvObjectFlagOpaque) ? this : nullptr;
}

// The group has no accelerator of its own to add; the stack given is passed down unchanged, also
// through nested groups.
void KvGroup::installAccelerator(KvObject *stack) {
    EachChild(m_controls, [stack](KvControl *child) {
        child->installAccelerator(stack);
        return true;
    });
}

void KvGroup::removeAccelerator(KvObject *stack) {
    EachChild(m_controls, [stack](KvControl *child) {
        child->removeAccelerator(stack);
        return true;
    });
}
