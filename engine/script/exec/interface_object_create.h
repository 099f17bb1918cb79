// What create, clone and delete do with objects once their statement has
// evaluated its parts: new stacks from the template stack, script-only
// stacks, copies of stacks, deleting objects and the selection, and undo.
// Each creating operation leaves the new object's long id in "it".
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
class KvGroup;
class KvStack;
class KvWidget;

// Errors of these operations.
enum : uint16_t {
    kKvCreateErrorNotDeleted = 76,
    kKvCloneErrorCantClone = 104,
    kKvCloneErrorCantModify = 105,
    kKvCopyErrorDestination = 124,
    kKvCopyErrorCantCopy = 126,
    kKvCreateErrorContainer = 131,
    kKvCreateErrorCantModify = 134,
};

// A copy of the template stack, opened; with a main stack the new stack
// becomes its substack (131 when that is refused, and the stack goes).
void KvInterfaceExecCreateStack(KvExecutionContext &context, KvStack *mainStack, KvStringRef name, bool invisible);
// The same with a copy of the group on the new stack, which takes the
// rectangle of the group's stack.
void KvInterfaceExecCreateStackWithGroup(KvExecutionContext &context, KvGroup *group, KvStringRef name,
                                         bool invisible);
// A new empty stack, not from the template, sent "newStack", opened.
void KvInterfaceExecCreateScriptOnlyStack(KvExecutionContext &context, KvStringRef name);
// Cards, controls and widgets: 134 in a stack that cannot be modified.
void KvInterfaceExecCreateCard(KvExecutionContext &context, KvStringRef name, KvStack *stack);
void KvInterfaceExecCreateControl(KvExecutionContext &context, KvStringRef name, uint32_t type, KvObject *container,
                                  bool invisible);
// A widget of the kind, bound with the state when one is given, in the
// card or group, else on the current card of the default stack (or of
// the container's stack); placed like a new control. Null when there is
// no card to put it on.
KvWidget *KvInterfaceCreateWidget(KvObject *container, KvNameRef kind, KvValueRef state, bool invisible);
void KvInterfaceExecCreateWidget(KvExecutionContext &context, KvStringRef name, KvNameRef kind, KvObject *container,
                                 bool invisible);
// A stack's copy is named "Copy of <name>" when no name is given.
void KvInterfaceExecClone(KvExecutionContext &context, KvObject *object, KvStringRef name, bool invisible);

// Copies into a container: stacks, clips and cards go to a stack,
// controls and groups to a stack's current card, a card or a group (124,
// before anything is done, for any other pairing); a stack or background
// gives 126 and ends the list there. Cut moves the clips and leaves cards
// and controls where they are. "it" gets the long id of the last one.
void KvInterfaceExecCopyObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects,
                                KvObject *destination);
void KvInterfaceExecCutObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects,
                               KvObject *destination);

// In order; the first object that refuses gives 76 and the rest stay.
void KvInterfaceExecDeleteObjects(KvExecutionContext &context, const std::vector<KvObject *> &objects);
// The selected objects; fails when nothing was deleted and errors were
// recorded meanwhile.
void KvInterfaceExecDelete(KvExecutionContext &context);
// The undo list undoes its last action.
void KvInterfaceExecUndo(KvExecutionContext &context);

// A fresh template of the reset code (4-15) in place of the old one.
void KvInterfaceExecResetTemplate(KvExecutionContext &context, uint32_t code);

// True when the stack refuses new objects (its cantModify is set).
bool KvInterfaceStackCantModify(KvObject *stack);
