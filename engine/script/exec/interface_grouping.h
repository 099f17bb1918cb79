// What group and ungroup do once their statements have resolved the
// objects: controls of one card become a new group (a spare group that
// ungroup left, else a copy of the template group), and a group's children
// return to its card. Each new group's long id goes into "it".
#pragma once

#include <cstdint>
#include <vector>

class KvExecutionContext;
class KvObject;

enum : uint16_t {
    kKvGroupErrorUngroupObject = 606,
    kKvGroupErrorNotAGroup = 607,
    kKvGroupErrorShared = 723,
    kKvGroupErrorOtherCard = 782,
    kKvGroupErrorNotOnCard = 796,
};

// Every object is checked before anything moves: its owner must be a card
// (796), a shared group stays as it is (723), and all must lie on one card
// (782).
void KvInterfaceExecGroupControls(KvExecutionContext &context, const std::vector<KvObject *> &objects);
// The selected controls; "it" is emptied when no group was made.
void KvInterfaceExecGroupSelection(KvExecutionContext &context);
// The group's stack ungroups it; its children are selected.
void KvInterfaceExecUngroupObject(KvExecutionContext &context, KvObject *group);
// The first selected object; 607 when it is not a group.
void KvInterfaceExecUngroupSelection(KvExecutionContext &context);
