// The recursion limit as a handler call tests it: the machine stack
// positions within the limit of g_nativeStackBase, either way, kept by
// KvRecursionGuardUpdate whenever g_checkNativeStack, g_nativeStackBase or
// g_recursionLimit changes. Engine thread only.
#pragma once

#include <cstdint>

// [low, low + span]; everything while the guard is off.
struct KvRecursionGuard {
    uintptr_t low;
    uintptr_t span;
};

extern KvRecursionGuard g_recursionGuard;

void KvRecursionGuardUpdate(void);

// True when the stack in use at the position exceeds the limit.
inline bool KvRecursionGuardPassed(uintptr_t position) {
    return position - g_recursionGuard.low > g_recursionGuard.span;
}
