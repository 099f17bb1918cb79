/*
 * Lets scripts call the compact command without altering the stack.
 */
#include "engine/script/exec/legacy_compact.h"

#include "engine/objects/stacks/stack.h"

void KvLegacyExecCompactStack(KvExecutionContext &, KvStack *stack) {
    (void)stack;
}
