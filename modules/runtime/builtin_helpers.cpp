// The helpers behind the __builtin__ module's foreign handlers.
#include "foundation/kv_error.h"
#include "modules/kv_script.h"

// Tests and counts down in one call: a count of 2 gives true, true, then false. Zero stays zero
// instead of wrapping.
KV_API bool KvScriptBuiltinRepeatCounted(uint32_t &x_count) {
    if (x_count == 0)
        return false;
    --x_count;
    return true;
}

KV_API bool KvScriptBuiltinRepeatUpToCondition(double pCounter, double pLimit) {
    return pCounter <= pLimit;
}

KV_API double KvScriptBuiltinRepeatUpToIterate(double pCounter, double pStep) {
    return pCounter + pStep;
}

KV_API bool KvScriptBuiltinRepeatDownToCondition(double pCounter, double pLimit) {
    return pCounter >= pLimit;
}

// The step is added, not subtracted, so counting down needs a negative one: 10 with -1 gives 9.
KV_API double KvScriptBuiltinRepeatDownToIterate(double pCounter, double pStep) {
    return pCounter + pStep;
}

KV_API void KvScriptBuiltinThrow(KvStringRef pReason) {
    KvErrorThrowGeneric(pReason);
}
