/*
 * Tracks execution contexts in a fixed global array that scoped entries push and pop in nested
 * order; an entry made while the array is full pushes nothing and later pops nothing.
 */
#include "engine/script/execution_context_stack.h"

KvExecutionContext *g_executionContextStack[kKvExecutionContextStackLimit];
uint16_t g_executionContextStackDepth = 0;

KvExecutionContextStackEntry::KvExecutionContextStackEntry(KvExecutionContext &context)
    : m_pushed(g_executionContextStackDepth < kKvExecutionContextStackLimit) {
    if (m_pushed)
        g_executionContextStack[g_executionContextStackDepth++] = &context;
}

KvExecutionContextStackEntry::~KvExecutionContextStackEntry() {
    if (m_pushed)
        g_executionContextStackDepth -= 1;
}
