// The compact command kept for scripts of older card-based environments:
// compacting a stack and its substacks.
#pragma once

class KvExecutionContext;
class KvStack;

// Cards keep no free space to give back here, so compacting a stack and its
// substacks changes nothing; a stack being group-edited keeps editing.
void KvLegacyExecCompactStack(KvExecutionContext &context, KvStack *stack);
