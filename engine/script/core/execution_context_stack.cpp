/*
 * Holds the one shared stack of contexts, empty at start.
 */
#include "engine/script/core/execution_context_stack.h"

KvExecutionContext *g_executionContextStack[kKvExecutionContextStackLimit];
uint16_t g_executionContextStackDepth = 0;
