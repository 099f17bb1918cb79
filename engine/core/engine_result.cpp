/*
 * Keeps the engine's current result in one global store, either as a value object or as a plain
 * real whose number object is made only when the result is fetched. The typed setters create an
 * object, hand it to KvEngineResultSet, which retains it, and release their own reference.
 */
#include "engine/core/engine_result.h"

#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

KvEngineResultStore g_engineResult = {nullptr, 0, false};

// The reference returned stays the store's; a caller that keeps it past the next change must
// retain it.
KvValueRef KvEngineResultGet(void) {
    if (g_engineResult.realPending) {
        KvNumberRef number = nullptr;
        if (KvNumberCreateWithReal(g_engineResult.real, number))
            g_engineResult.value = number;
        g_engineResult.realPending = false;
    }
    return g_engineResult.value;
}

void KvEngineResultSet(KvValueRef value) {
    g_engineResult.realPending = false;
    KvValueRef old = g_engineResult.value;
    // Retaining the new value before releasing the old one keeps it alive when both are the same
    // object.
    g_engineResult.value = value != nullptr ? KvValueRetain(value) : nullptr;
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

void KvEngineResultDropValue(void) {
    KvValueRef old = g_engineResult.value;
    g_engineResult.value = nullptr;
    KvValueRelease(old);
}

// A null value and an empty string count as no result, but a number 0 counts as one. A pending
// real answers true without being converted.
bool KvEngineResultHasValue(void) {
    if (g_engineResult.realPending)
        return true;
    if (g_engineResult.value == nullptr)
        return false;
    if (KvValueGetTypeCode(g_engineResult.value) == kKvValueTypeCodeNull)
        return false;
    if (KvValueGetTypeCode(g_engineResult.value) == kKvValueTypeCodeString)
        return !KvStringIsEmpty(static_cast<KvStringRef>(g_engineResult.value));
    return true;
}
