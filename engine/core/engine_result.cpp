#include "engine/core/engine_result.h"

#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

static KvValueRef s_result = nullptr;

KvValueRef KvEngineResultGet(void) {
    return s_result;
}

void KvEngineResultSet(KvValueRef value) {
    KvValueRef old = s_result;
    s_result = value != nullptr ? KvValueRetain(value) : nullptr;
    KvValueRelease(old);
}

bool KvEngineResultSetCString(const char *text) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithCString(text, string))
        return false;
    KvEngineResultSet(string);
    KvValueRelease(string);
    return true;
}

bool KvEngineResultSetInteger(int32_t value) {
    KvNumberRef number = nullptr;
    if (!KvNumberCreateWithInteger(value, number))
        return false;
    KvEngineResultSet(number);
    KvValueRelease(number);
    return true;
}

void KvEngineResultClear(void) {
    KvEngineResultSet(nullptr);
}

bool KvEngineResultHasValue(void) {
    if (s_result == nullptr)
        return false;
    if (KvValueGetTypeCode(s_result) == kKvValueTypeCodeNull)
        return false;
    if (KvValueGetTypeCode(s_result) == kKvValueTypeCodeString)
        return !KvStringIsEmpty(static_cast<KvStringRef>(s_result));
    return true;
}
