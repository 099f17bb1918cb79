#include "engine/core/engine_result.h"

#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

static KvValueRef s_result = nullptr;
static double s_real = 0;
static bool s_realPending = false;

KvValueRef KvEngineResultGet(void) {
    if (s_realPending) {
        KvNumberRef number = nullptr;
        if (KvNumberCreateWithReal(s_real, number))
            s_result = number;
        s_realPending = false;
    }
    return s_result;
}

void KvEngineResultSetReal(double value) {
    // Every return of a real comes here, mostly with no value to drop.
    if (s_result != nullptr) {
        KvValueRelease(s_result);
        s_result = nullptr;
    }
    s_real = value;
    s_realPending = true;
}

bool KvEngineResultPeekReal(double &r_value) {
    if (!s_realPending)
        return false;
    r_value = s_real;
    return true;
}

void KvEngineResultSet(KvValueRef value) {
    s_realPending = false;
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
    // Every handler starts by clearing it, mostly when it is clear already.
    s_realPending = false;
    if (s_result == nullptr)
        return;
    KvValueRef old = s_result;
    s_result = nullptr;
    KvValueRelease(old);
}

bool KvEngineResultHasValue(void) {
    if (s_realPending)
        return true;
    if (s_result == nullptr)
        return false;
    if (KvValueGetTypeCode(s_result) == kKvValueTypeCodeNull)
        return false;
    if (KvValueGetTypeCode(s_result) == kKvValueTypeCodeString)
        return !KvStringIsEmpty(static_cast<KvStringRef>(s_result));
    return true;
}
