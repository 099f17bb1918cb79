// Grouping controls of one owner into a new group, for the group command
// and the selection: the group comes from the spare groups that ungroup
// left, else it is a copy of the template group.
#include <new>

#include "engine/core/engine_templates.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"

namespace {

// Moves sibling controls out of their card or group and into a group that takes their place. The
// selection checks its objects, sorts them by layer and hands them to groupControls, which expects
// them to share one owner. That group is then selected and reported to scripts.
constexpr uint16_t kErrorGroupShared = 723;
constexpr uint16_t kErrorGroupOwners = 782;

KvStack *StackOf(KvObject *object) {
    KvObject *stack = object != nullptr ? object->getStack() : nullptr;
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

KvGroup *TakeSpareGroup() {
    KvGroup *group = g_ungroupedGroups;
    if (group != nullptr) {
        // Unlinked first, as a node can be in only one list.
        KvDLListRemove(group, g_ungroupedGroups);
        return group;
    }
    KvGroup *model = KvAsGroup(g_templates.group);
    return model != nullptr ? KvGroup::cloneGroup(model, false, 0, false, 0) : new (std::nothrow) KvGroup();
}

} // namespace

KvGroup *KvGroup::groupControls(const std::vector<KvControl *> &controls) {
    if (controls.empty())
        return nullptr;
    // The first control's owner stands for all; the others are not checked here.
    KvObject *owner = controls.front()->getOwner();
    KvCard *card = owner != nullptr && owner->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(owner) : nullptr;
    KvGroup *ownerGroup = KvAsGroup(owner);
    if (card == nullptr && ownerGroup == nullptr)
        return nullptr;
    KvGroup *group = TakeSpareGroup();
    if (group == nullptr)
        return nullptr;
    KvStack *stack = StackOf(owner);
    // A copy of the template has no id yet.
    if (group->getId() == 0 && stack != nullptr)
        group->setId(stack->newObjectId());
    KvControl *list = nullptr;
    for (KvControl *control : controls) {
        if (card != nullptr) {
            card->removeControl(control, true);
            if (stack != nullptr)
                stack->removeControl(control);
        } else {
            ownerGroup->removeControlAndRedraw(control, true);
        }
        // Appending only after removal keeps the links intact, and the given order becomes the
        // child order.
        KvDLListAppend(control, list);
    }
    if (card != nullptr) {
        group->adoptControls(list, card);
        return group;
    }
    group->setControls(list);
    group->setOwner(ownerGroup);
    if (stack != nullptr && (group->getId() == 0 || StackOf(group) != stack))
        group->setId(stack->newObjectId());
    ownerGroup->appendControl(group);
    return group;
}

// Returns false only after adding an error. With nothing to group it returns true and a null
// group.
bool KvSelectionList::group(uint16_t line, uint16_t column, KvObject *&r_group) {
    r_group = nullptr;
    std::vector<KvObject *> selected = objects();
    if (selected.empty() || selected.front()->getType() < kKvObjectTypeGroup)
        return true;
    KvObject *owner = selected.front()->getOwner();
    for (KvObject *object : selected) {
        KvGroup *group = KvAsGroup(object);
        if (group != nullptr && group->isShared()) {
            g_executionErrors->add(kErrorGroupShared, line, column);
            return false;
        }
        // This check also makes the later cast to KvControl valid.
        if (object->getType() < kKvObjectTypeGroup || object->getOwner() != owner) {
            g_executionErrors->add(kErrorGroupOwners, line, column);
            return false;
        }
    }
    sortByLayer();
    std::vector<KvControl *> controls;
    // Read again after sorting, because the earlier copy has the old order. It must also happen
    // before the selection is cleared.
    for (KvObject *object : objects())
        controls.push_back(static_cast<KvControl *>(object));
    clear(false);
    KvGroup *group = KvGroup::groupControls(controls);
    if (group == nullptr)
        return true;
    // The handle notices if a handler deletes the group during the message; the caller then does
    // not get a stale pointer.
    KvAutoObjectHandle held(group);
    add(group, false);
    if (held.isValid() && g_selectedObjectChangedName != nullptr)
        KvObject::message(group, g_selectedObjectChangedName, nullptr, true, false, false);
    r_group = held.get();
    return true;
}
