/*
 * Groups and ungroups controls, puts shared groups on cards or takes them off, and starts or stops
 * the editing of a group as background. The functions check types, owners and flags first and
 * throw a group error when a rule is broken; the change itself is made by the group, card, stack
 * or selection list. A shared group can be referenced by several cards but has one owner, so
 * placing and removing must keep the card's references, the owner and the shared flag in step.
 */
#include "engine/script/exec/interface_grouping.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Without an object or an id, the variable is set to empty, so a script does not read a value left
// from an earlier command.
void PutLongIdInIt(KvExecutionContext &context, KvObject *object) {
    KvAutoString id;
    if (object != nullptr && object->getLongId(id.OutRef()))
        context.storeInIt(id);
    else
        context.storeInIt(kKvEmptyString);
}

KvStack *StackOf(KvObject *object) {
    KvObject *stack = object != nullptr ? object->getStack() : nullptr;
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// While a stack edits a background its cards and controls are swapped for
// the temporary card's, so sharing changes there would tangle the lists.
bool EditsBackground(KvStack *stack) { return stack != nullptr && stack->isEditingBackground(); }

} // namespace

// All objects are checked before any is grouped, so a refused command changes nothing. They must
// be controls lying directly on one card, the owner of the first.
void KvInterfaceExecGroupControls(KvExecutionContext &context, const std::vector<KvObject *> &objects) {
    if (objects.empty())
        return;
    KvObject *card = objects.front()->getOwner();
    std::vector<KvControl *> controls;
    for (KvObject *object : objects) {
        KvObject *owner = object->getOwner();
        // Object types are ordered, with the controls from kKvObjectTypeGroup upward; the cast to
        // KvControl below relies on this test.
        if (object->getType() < kKvObjectTypeGroup || owner == nullptr || owner->getType() != kKvObjectTypeCard) {
            context.throwError(kKvGroupErrorNotOnCard);
            return;
        }
        KvGroup *group = KvAsGroup(object);
        if (group != nullptr && group->isShared()) {
            context.throwError(kKvGroupErrorShared);
            return;
        }
        if (owner != card) {
            context.throwError(kKvGroupErrorOtherCard);
            return;
        }
        controls.push_back(static_cast<KvControl *>(object));
    }
    PutLongIdInIt(context, KvGroup::groupControls(controls));
}

void KvInterfaceExecGroupSelection(KvExecutionContext &context) {
    if (g_selectionList == nullptr)
        return;
    context.clearResult();
    KvObject *group = nullptr;
    if (!g_selectionList->group(context.line, context.column, group)) {
        context.status = kKvEngineStatusError;
        return;
    }
    PutLongIdInIt(context, group);
}

void KvInterfaceExecUngroupObject(KvExecutionContext &, KvObject *group) {
    KvObject *stack = group->getStack();
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(stack)->ungroup(group);
}

// Ungroups only the first selected object, which must be a group; the rest of the selection is not
// looked at.
void KvInterfaceExecUngroupSelection(KvExecutionContext &context) {
    KvObject *first = g_selectionList != nullptr ? g_selectionList->getFirst() : nullptr;
    if (KvAsGroup(first) == nullptr) {
        context.throwError(kKvGroupErrorNotAGroup);
        return;
    }
    KvInterfaceExecUngroupObject(context, first);
}

void KvInterfaceExecPlace(KvExecutionContext &context, KvObject *object, KvObject *cardObject) {
    KvGroup *group = KvAsGroup(object);
    // Read before the group is appended to the card, so that ownership can be handed back to this
    // owner further down.
    KvObject *owner = group != nullptr ? group->getOwner() : nullptr;
    if (owner == nullptr || (owner->getType() != kKvObjectTypeCard && owner->getType() != kKvObjectTypeStack)) {
        context.throwError(kKvGroupErrorPlaceOwner);
        return;
    }
    KvStack *stack = StackOf(group);
    KvCard *card = cardObject->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(cardObject) : nullptr;
    // The card must belong to the group's own stack, that stack must not be editing a background,
    // and the card must not hold the group already, or it would be listed twice.
    if (card == nullptr || StackOf(card) != stack || EditsBackground(stack) || card->findReference(group) != nullptr) {
        context.throwError(kKvGroupErrorPlaceOnCard);
        return;
    }
    // Tested before the shared flag goes on below, so only the first sharing clears
    // kKvGroupFlagNotBackground; a group already shared keeps its setting.
    if (!group->isShared())
        group->changeFlags(0u, kKvGroupFlagNotBackground);
    group->changeFlags(kKvGroupFlagShared, kKvGroupFlagShared);
    card->appendControl(group);
    // A card out of sight does not take the group from the card showing it.
    if (card->getOpenCount() == 0 && owner->getType() == kKvObjectTypeCard && owner->getOpenCount() > 0)
        group->setOwner(owner);
    if (card->getOpenCount() > 0)
        static_cast<KvControl *>(group)->redrawAll();
}

void KvInterfaceExecRemoveGroupFromCard(KvExecutionContext &context, KvObject *object, KvObject *cardObject) {
    KvObject *owner = object->getOwner();
    KvCard *card = cardObject->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(cardObject) : nullptr;
    // A control inside another group is refused, since it belongs to that group and not to the
    // card's own list.
    if (owner == nullptr || owner->getType() == kKvObjectTypeGroup || card == nullptr ||
        EditsBackground(StackOf(card)) || card->findReference(object) == nullptr) {
        context.throwError(kKvGroupErrorRemoveFromCard);
        return;
    }
    // Redrawn while the control is still on the card, so that the area it covers is repainted;
    // after the removal it would no longer be part of the card.
    if (card->getOpenCount() > 0 && object->getType() >= kKvObjectTypeGroup)
        static_cast<KvControl *>(object)->redrawAll();
    card->removeControl(object, true);
    // If this card was the owner, the stack takes over, so the object does not point to a card
    // that no longer lists it. An object owned by another card keeps that owner.
    if (object->getOwner() == card)
        object->setOwner(card->getStack());
    object->changeFlags(kKvGroupFlagShared, kKvGroupFlagShared);
}

void KvInterfaceExecStartEditingGroup(KvExecutionContext &context, KvObject *group) {
    KvStack *stack = StackOf(group);
    if (stack == nullptr)
        return;
    // A stack that may not be modified refuses with an error, while a group without a stack is
    // passed over silently.
    if (stack->getFlag(kKvStackFlagCantModify)) {
        context.throwError(kKvGroupErrorStartEditing);
        return;
    }
    stack->startEditingBackground(group);
}

// Works on the default stack, whichever group is being edited there;
// KvInterfaceExecStopEditingGroup finds the stack through the group instead.
void KvInterfaceExecStopEditingDefaultGroup(KvExecutionContext &) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
        static_cast<KvStack *>(stack)->stopEditingBackground();
}

void KvInterfaceExecStopEditingGroup(KvExecutionContext &, KvObject *group) {
    if (KvStack *stack = StackOf(group))
        stack->stopEditingBackground();
}
