/*
 * Marks and unmarks cards, moves controls to another layer or owner, and turns image references
 * into long ids in "it". A single card is marked through its own property, while the bulk forms
 * hand the work to the default stack and do nothing without one. The relayer entry points settle
 * on a target object and end in KvInterfaceExecRelayer. That function turns the relation into an
 * owner and the sibling to insert before, checks both, and then either reorders within the owner
 * or moves the control to a new one. Mouse and focus state of the card are brought up to date
 * around the move.
 */
#include "engine/script/exec/interface_marking.h"

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"

namespace {

constexpr uint32_t kPropertyMark = 403;
constexpr uint32_t kPropertyLayer = 459;
constexpr int32_t kHighestLayer = 65535;

// Relies on the order of the object types: those from kKvObjectTypeGroup upward count as controls,
// so a new type's place in that order decides whether it can be relayered.
bool IsControl(KvObject *object) {
    return object != nullptr && object->getType() >= kKvObjectTypeGroup;
}

// The card a control or card is on, for the part id (0: the card that owns
// it, else the current card).
KvCard *CardOf(KvObject *object, uint32_t partId) {
    // The object must not be null; callers test first. A card is its own answer whatever the part
    // id says.
    if (object->getType() == kKvObjectTypeCard)
        return static_cast<KvCard *>(object);
    KvObject *owner = object->getOwner();
    if (partId == 0 && owner != nullptr && owner->getType() == kKvObjectTypeCard)
        return static_cast<KvCard *>(owner);
    KvObject *stack = object->getStack();
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack)
        return nullptr;
    KvStack *cards = static_cast<KvStack *>(stack);
    // A given part id wins over the owner, which matters for a control that several cards share.
    // With 0, a control inside a group has a group as its owner and so falls through to the
    // stack's current card.
    if (partId != 0)
        return cards->getCardById(partId);
    KvObject *card = cards->getCurrentCard();
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

// The object at a layer of the card (1 the bottom).
KvObject *ObjectAtLayer(KvCard *card, int32_t layer) {
    // The entries form a ring, so coming back to the first one means that the card has fewer
    // layers than asked for. With three entries, layer 3 takes two steps and returns the third,
    // while layer 4 takes a third step, meets the first again and gives null. A layer below 1
    // would return the bottom object, so callers check the range.
    KvCardObjectRef *first = card->getReferences();
    if (first == nullptr)
        return nullptr;
    KvCardObjectRef *entry = first;
    for (int32_t place = 1; place < layer; place += 1) {
        entry = entry->next();
        if (entry == first)
            return nullptr;
    }
    return entry->getObject();
}

// The object after the target among the card's entries; none after the last.
KvObject *ObjectAfter(KvCard *card, KvObject *target) {
    KvCardObjectRef *entry = card->findReference(target);
    // The last entry's next is the first one again, which is how the end is recognised. A target
    // without an entry on the card also gives null.
    if (entry == nullptr || entry->next() == card->getReferences())
        return nullptr;
    return entry->next()->getObject();
}

// The first child of a card (its bottom entry) or of a group.
KvObject *FirstChild(KvCard *card, KvObject *owner) {
    // A group keeps its children in its own list, whereas a card reaches its objects through
    // reference entries. This and ChildAfter hide that difference from the relayer code. An empty
    // owner gives null.
    if (KvGroup *group = KvAsGroup(owner))
        return group->getControls();
    return ObjectAtLayer(card, 1);
}

// The child after the target in the owner's list; none after the last.
KvObject *ChildAfter(KvCard *card, KvObject *owner, KvObject *target) {
    KvGroup *group = KvAsGroup(owner);
    if (group == nullptr)
        return ObjectAfter(card, target);
    // The target must be a child of this group, since its own links are followed. The list is a
    // ring as well: reaching the group's first control again means that the target was the last.
    KvControl *next = static_cast<KvControl *>(static_cast<KvControl *>(target)->Next());
    return next == group->getControls() ? nullptr : next;
}

bool MouseWithin(KvObject *stack, KvObject *control) {
    // Both tests are needed: the mouse position says nothing about this control while the mouse is
    // over another stack.
    return KvObjectHandleGet(g_mouseStack) == stack &&
           KvRectangleContainsPoint(control->getRectangle(false), g_mousePosition.x, g_mousePosition.y);
}

void SetMark(KvExecutionContext &context, KvObject *card, uint32_t partId, bool mark) {
    // Checked here because the card comes straight from the statement and may be null or another
    // kind of object.
    if (card == nullptr || card->getType() != kKvObjectTypeCard) {
        context.throwError(kKvInterfaceErrorMarkNotCard);
        return;
    }
    // Filled in fully before use: the kind tells the property setter which slot of the value to
    // read.
    KvTaggedValue value = KvTaggedValueNone();
    value.kind = kKvTaggedValueKindBool;
    value.slot.boolValue = mark;
    card->setProperty(context, partId, kPropertyMark, nullptr, false, value);
}

KvStack *DefaultStack() {
    KvObject *object = KvObjectHandleGet(g_defaultStack);
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

} // namespace

void KvInterfaceExecMarkCard(KvExecutionContext &context, KvObject *card, uint32_t partId) {
    SetMark(context, card, partId, true);
}

void KvInterfaceExecUnmarkCard(KvExecutionContext &context, KvObject *card, uint32_t partId) {
    SetMark(context, card, partId, false);
}

void KvInterfaceExecMarkAllCards(KvExecutionContext &context) {
    // Without a default stack nothing is marked and no error is thrown; the other bulk forms
    // behave alike. The null condition is what sets this apart from marking with a condition.
    if (KvStack *stack = DefaultStack())
        stack->markCards(context, nullptr, true);
}

void KvInterfaceExecUnmarkAllCards(KvExecutionContext &context) {
    if (KvStack *stack = DefaultStack())
        stack->markCards(context, nullptr, false);
}

void KvInterfaceExecMarkCardsWhere(KvExecutionContext &context, KvExpressionNode *condition) {
    if (KvStack *stack = DefaultStack())
        stack->markCards(context, condition, true);
}

void KvInterfaceExecUnmarkCardsWhere(KvExecutionContext &context, KvExpressionNode *condition) {
    if (KvStack *stack = DefaultStack())
        stack->markCards(context, condition, false);
}

void KvInterfaceExecMarkCardsByFinding(KvExecutionContext &context, uint32_t mode, KvStringRef text,
                                       KvObject *field, uint32_t) {
    // The last argument of the statement is accepted but not used; the search rests on the mode,
    // the text and the field.
    if (KvStack *stack = DefaultStack())
        stack->markCardsByFind(context, mode, text, field, true);
}

void KvInterfaceExecUnmarkCardsByFinding(KvExecutionContext &context, uint32_t mode, KvStringRef text,
                                         KvObject *field, uint32_t) {
    if (KvStack *stack = DefaultStack())
        stack->markCardsByFind(context, mode, text, field, false);
}

// --- relayer ------------------------------------------------------------------

void KvInterfaceExecRelayer(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                            uint32_t partId, KvObject *target, uint32_t targetPartId) {
    if (control == nullptr || target == nullptr) {
        context.throwError(kKvInterfaceErrorRelayerNoTarget);
        return;
    }
    if (!IsControl(control)) {
        context.throwError(kKvInterfaceErrorRelayerNotControl);
        return;
    }
    uint32_t targetType = target->getType();
    // Without a relation, a card or group target is the new owner: the
    // control goes on top of it (its own owner would be the stack).
    if (relation == kKvRelayerNone && (targetType == kKvObjectTypeCard || targetType == kKvObjectTypeGroup))
        relation = kKvRelayerToFront;
    // Worked out only after a missing relation may have become "to front", so the checks below see
    // the final relation. For the two edge relations the target is the container; for the others
    // it is a sibling.
    bool toEdge = relation == kKvRelayerToFront || relation == kKvRelayerToBack;
    if (toEdge && targetType != kKvObjectTypeCard && targetType != kKvObjectTypeGroup) {
        context.throwError(kKvInterfaceErrorRelayerTargetNotContainer);
        return;
    }
    if (!toEdge && relation != kKvRelayerNone && !IsControl(target)) {
        context.throwError(kKvInterfaceErrorRelayerTargetNotControl);
        return;
    }
    KvCard *card = CardOf(control, partId);
    KvCard *targetCard = CardOf(target, targetPartId);
    // Cards and stacks must both match. A null card is tested on its own, because two failed
    // lookups would otherwise compare as equal.
    if (card == nullptr || card != targetCard || control->getStack() != target->getStack()) {
        context.throwError(kKvInterfaceErrorRelayerOtherCard);
        return;
    }

    // For an edge relation the target itself takes the control in; otherwise the control joins the
    // target's siblings under the target's owner.
    KvObject *owner = toEdge ? target : target->getOwner();
    if (owner == nullptr) {
        context.throwError(kKvInterfaceErrorRelayerNoTarget);
        return;
    }
    // The sibling that will come directly after the control; null puts the control on top. With
    // children A, B, C from bottom to top, moving A after B makes next C and gives B, A, C. Moving
    // C to the back makes next A and gives C, A, B.
    KvObject *next = nullptr;
    if (relation == kKvRelayerToBack)
        next = FirstChild(card, owner);
    else if (relation == kKvRelayerBefore || relation == kKvRelayerNone)
        next = target;
    else if (relation == kKvRelayerAfter)
        next = ChildAfter(card, owner, target);
    // A group cannot hold itself or a group that contains it.
    for (KvObject *up = owner; up != nullptr && up->getType() == kKvObjectTypeGroup; up = up->getOwner())
        if (up == control) {
            context.throwError(kKvInterfaceErrorRelayerIntoItself);
            return;
        }
    // A control cannot be inserted before itself. With A, B, C, moving C after B first gives C as
    // next; stepping on gives null, and C stays on top.
    if (next == control)
        next = ChildAfter(card, owner, control);

    KvObject *stack = card->getStack();
    // With the same owner only the order changes, so the control is never taken off the card and
    // the focus can stay where it is.
    if (owner == control->getOwner()) {
        owner->relayerChild(control, next);
        control->signalPropertyChanged(kPropertyLayer);
        // Hover state follows the new order.
        if (MouseWithin(stack, control))
            card->mouseMove(g_mousePosition.x, g_mousePosition.y);
        return;
    }

    // Remembered before the move, since the card has to be told that the mouse left while the
    // control is still in its old place.
    bool mouseWithin = MouseWithin(stack, control);
    if (mouseWithin)
        card->mouseLeave();
    // The focus leaves the card while the control changes owner.
    KvObject *focused = card->getStateFlag(kKvObjectStateFocused) ? card->getFocusedControl() : nullptr;
    KvAutoObjectHandle focusedHandle(focused);
    if (focused != nullptr)
        card->focusOut();
    KvAutoObjectHandle movedHandle(control), ownerHandle(owner), nextHandle(next);
    KvObject *oldOwner = control->getOwner();
    // The place found earlier must still hold after the mouse and focus calls: next must have the
    // same owner and, on a card, still be among its entries. Null needs no test, as the top is
    // always there.
    bool nextStays = next == nullptr || (nextHandle.isValid() && next->getOwner() == owner &&
                                         (owner->getType() != kKvObjectTypeCard || card->findReference(next)));
    if (movedHandle.isValid() && ownerHandle.isValid() && oldOwner != nullptr && nextStays) {
        // The control leaves its old owner's list before it enters the new one, so it is never
        // linked in two at once. The layer change is signalled only after both steps.
        oldOwner->removeChild(control);
        owner->insertChild(control, next);
        control->signalPropertyChanged(kPropertyLayer);
    } else {
        context.throwError(kKvInterfaceErrorRelayerMoveFailed);
    }
    // Runs after a failed move too, because the focus was taken away before the outcome was known.
    if (focused != nullptr && focusedHandle.isValid())
        card->focusFirstControl(focused);
    if (mouseWithin && movedHandle.isValid())
        card->mouseMove(g_mousePosition.x, g_mousePosition.y);
}

void KvInterfaceExecRelayerToLayer(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                                   uint32_t partId, int32_t layer) {
    // Ruled out before ObjectAtLayer, which would treat 0 or a negative layer as the bottom one.
    if (layer < 1 || layer > kHighestLayer) {
        context.throwError(kKvInterfaceErrorRelayerLayer);
        return;
    }
    KvCard *card = control != nullptr ? CardOf(control, partId) : nullptr;
    // Counts the card's own entries, so a group takes one layer and its children none. A layer
    // within the range but above the card's top object gives null and the error below.
    KvObject *target = card != nullptr ? ObjectAtLayer(card, layer) : nullptr;
    if (target == nullptr) {
        context.throwError(kKvInterfaceErrorRelayerNoTarget);
        return;
    }
    // The same part id serves both sides, because the target was looked up on the control's own
    // card.
    KvInterfaceExecRelayer(context, relation, control, partId, target, partId);
}

void KvInterfaceExecRelayerToObject(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                                    uint32_t partId, KvObject *target, uint32_t targetPartId) {
    KvInterfaceExecRelayer(context, relation, control, partId, target, targetPartId);
}

void KvInterfaceExecRelayerToOwner(KvExecutionContext &context, KvRelayerRelation relation, KvObject *control,
                                   uint32_t partId) {
    // The owner becomes the target, so "to front" and "to back" move the control to an edge of the
    // container it is already in. A null control gives a null owner, which the relayer reports as
    // a missing target.
    KvObject *owner = control != nullptr ? control->getOwner() : nullptr;
    KvInterfaceExecRelayer(context, relation, control, partId, owner, partId);
}

// --- resolve image ------------------------------------------------------------

namespace {

void StoreImage(KvExecutionContext &context, KvObject *image) {
    KvAutoString longId;
    // "it" is emptied when there is no image or no long id for it, so a script cannot mistake an
    // earlier value for the result.
    if (image == nullptr || !image->formatNameProperty(kKvNameCodeLongId, longId.OutRef())) {
        context.clearIt();
        return;
    }
    context.storeInIt(longId);
}

} // namespace

void KvInterfaceExecResolveImageById(KvExecutionContext &context, KvObject *object, uint32_t id) {
    StoreImage(context, object != nullptr ? object->resolveImage(id) : nullptr);
}

void KvInterfaceExecResolveImageByName(KvExecutionContext &context, KvObject *object, KvStringRef name) {
    KvAutoName key;
    // A name that cannot be made ends like an image that was not found: "it" is emptied and no
    // error is thrown.
    if (object == nullptr || !KvNameCreate(name, key.OutRef())) {
        context.clearIt();
        return;
    }
    StoreImage(context, object->resolveImageByName(key));
}
