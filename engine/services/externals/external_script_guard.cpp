#include "engine/services/externals/external_script_guard.h"

#include <cstdint>
#include <pthread.h>

#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"

namespace {

// Script, the sanitizers and the plug-in's own frames need room beyond
// the callback: refuse while less than this is left.
constexpr uintptr_t kMinimumStackLeft = 1024 * 1024;

thread_local uintptr_t t_stackLow = 0;

uintptr_t StackLow(void) {
    if (t_stackLow == 0) {
        pthread_attr_t attributes;
        void *address = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstack(&attributes, &address, &size);
            pthread_attr_destroy(&attributes);
        }
        t_stackLow = reinterpret_cast<uintptr_t>(address) + 1;
    }
    return t_stackLow;
}

} // namespace

bool KvExternalScriptRefused(void) {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t low = StackLow();
    if (here > low && here - low > kMinimumStackLeft)
        return false;
    if (g_executionErrors != nullptr)
        g_executionErrors->add(kKvScriptErrorRecursionLimit, 0, 0);
    return true;
}
