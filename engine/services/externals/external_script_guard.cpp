#include "engine/services/externals/external_script_guard.h"

#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"

namespace {

// Script, the sanitizers and the plug-in's own frames need room beyond
// the callback: refuse while less than this is left.
constexpr uintptr_t kMinimumStackLeft = 1024 * 1024;

// The low end of the stack in use: the thread's own, or a stack the
// thread switched to (a fiber's mapping), found once per stack.
struct StackBounds {
    uintptr_t low = 0, high = 0;
};

thread_local StackBounds t_threadStack;
thread_local StackBounds t_otherStack;

StackBounds ThreadStack(void) {
    if (t_threadStack.high == 0) {
        pthread_attr_t attributes;
        void *address = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &address, &size);
            pthread_attr_destroy(&attributes);
        }
        t_threadStack.low = reinterpret_cast<uintptr_t>(address) + 1;
        t_threadStack.high = reinterpret_cast<uintptr_t>(address) + size;
    }
    return t_threadStack;
}

// The mapping that holds the address, from the process's own map.
StackBounds MappingAround(uintptr_t address) {
    StackBounds bounds;
    FILE *maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return bounds;
    char line[512];
    while (fgets(line, sizeof line, maps) != nullptr) {
        unsigned long low = 0, high = 0;
        if (sscanf(line, "%lx-%lx", &low, &high) == 2 && address >= low && address < high) {
            bounds.low = low;
            bounds.high = high;
            break;
        }
    }
    fclose(maps);
    return bounds;
}

uintptr_t StackLow(uintptr_t here) {
    StackBounds thread = ThreadStack();
    if (here >= thread.low && here < thread.high)
        return thread.low;
    if (here < t_otherStack.low || here >= t_otherStack.high)
        t_otherStack = MappingAround(here);
    return t_otherStack.low;
}

} // namespace

bool KvExternalScriptRefused(void) {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t low = StackLow(here);
    if (here > low && here - low > kMinimumStackLeft)
        return false;
    if (g_executionErrors != nullptr)
        g_executionErrors->add(kKvScriptErrorRecursionLimit, 0, 0);
    return true;
}
