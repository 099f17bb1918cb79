// What the builtin handler libraries share: inout targets replaced only by a
// different new value, and the generic error with its reason.
#pragma once

#include "foundation/kv_error.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// Adopts the caller's reference on the new value; the old one is released
// only when the target really changes.
template <typename T>
inline void KvHandlerReplaceTarget(T &x_target, T p_new) {
    if (p_new == x_target) {
        KvValueRelease(p_new);
        return;
    }
    T old = x_target;
    x_target = p_new;
    KvValueRelease(old);
}

// An out slot takes what was made only when making it succeeded. The value
// is taken by reference and read here, after the call that makes it has
// run: a copy taken as an argument beside that call could be the value from
// before, as the order of argument evaluation is left open.
template <typename T>
inline void KvHandlerStoreIfMade(bool made, const T &value, T &r_value) {
    if (made)
        r_value = value;
}

// The out slot receives a new real number; unwritten when it cannot be made.
inline void KvHandlerStoreReal(double value, KvNumberRef &r_value) {
    KvNumberRef made = nullptr;
    KvHandlerStoreIfMade(KvNumberCreateWithReal(value, made), made, r_value);
}

// Always false, with the generic error and its reason pending.
inline bool KvHandlerThrowReason(const char *reason) {
    return KvErrorThrowGeneric(KvSTR(reason));
}
