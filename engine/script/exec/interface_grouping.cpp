#include "engine/script/exec/interface_grouping.h"

#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/selection_list.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

void PutLongIdInIt(KvExecutionContext &context, KvObject *object) {
    KvAutoString id;
    if (object != nullptr && object->getLongId(id.OutRef()))
        context.storeInIt(id);
    else
        context.storeInIt(kKvEmptyString);
}

} // namespace

void KvInterfaceExecGroupControls(KvExecutionContext &context, const std::vector<KvObject *> &objects) {
    if (objects.empty())
        return;
    KvObject *card = objects.front()->getOwner();
    std::vector<KvControl *> controls;
    for (KvObject *object : objects) {
        KvObject *owner = object->getOwner();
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

void KvInterfaceExecUngroupSelection(KvExecutionContext &context) {
    KvObject *first = g_selectionList != nullptr ? g_selectionList->getFirst() : nullptr;
    if (KvAsGroup(first) == nullptr) {
        context.throwError(kKvGroupErrorNotAGroup);
        return;
    }
    KvInterfaceExecUngroupObject(context, first);
}
