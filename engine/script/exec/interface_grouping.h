// What group and ungroup do once their statements have resolved the
// objects: controls of one card become a new group (a spare group that
// ungroup left, else a copy of the template group), and a group's children
// return to its card. Each new group's long id goes into "it". Place and
// remove share a group between cards as a background; start and stop
// editing swap a stack's cards for the one card of a group's children.
#pragma once

#include <cstdint>
#include <vector>

class KvExecutionContext;
class KvObject;

enum : uint16_t {
    kKvGroupErrorPlaceOnCard = 386,
    kKvGroupErrorPlaceOwner = 389,
    kKvGroupErrorStartEditing = 569,
    kKvGroupErrorUngroupObject = 606,
    kKvGroupErrorNotAGroup = 607,
    kKvGroupErrorRemoveFromCard = 721,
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

// The group sits under a card or the stack (389); the card is of the
// group's stack and does not show it yet, and the stack edits no
// background meanwhile (386). The group becomes a shared background on top
// of the card's layers.
void KvInterfaceExecPlace(KvExecutionContext &context, KvObject *group, KvObject *card);
// 721 for a control inside a group, one the card does not show, or while
// the stack edits a background; the control stays shared.
void KvInterfaceExecRemoveGroupFromCard(KvExecutionContext &context, KvObject *group, KvObject *card);
// 569 when the group's stack cannot be modified.
void KvInterfaceExecStartEditingGroup(KvExecutionContext &context, KvObject *group);
// The default stack's editing.
void KvInterfaceExecStopEditingDefaultGroup(KvExecutionContext &context);
void KvInterfaceExecStopEditingGroup(KvExecutionContext &context, KvObject *group);
