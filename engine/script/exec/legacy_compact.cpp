#include "engine/script/exec/legacy_compact.h"

#include "engine/objects/stack.h"

void KvLegacyExecCompactStack(KvExecutionContext &, KvStack *stack) {
    (void)stack;
}
