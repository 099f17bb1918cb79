// Row functions over engine-wide values that a setting only stores: one
// template per storage shape, instantiated with the value's address where the
// row is written, and the fixed answers of settings that keep nothing. The
// storage forms are the property conversions': bool, int32_t for signed,
// uint32_t for unsigned, double for real rows, a retained value for texts.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/objects/model/property_table.h"
#include "foundation/kv_base.h"
#include "foundation/kv_value.h"

class KvExecutionContext;

namespace KvSettingAccess {

inline bool &BoolAt(void *storage) {
    return *static_cast<bool *>(storage);
}
inline uint32_t &UnsignedAt(void *storage) {
    return *static_cast<uint32_t *>(storage);
}
inline int32_t &IntegerAt(void *storage) {
    return *static_cast<int32_t *>(storage);
}
inline double &RealAt(void *storage) {
    return *static_cast<double *>(storage);
}
inline KvValueRef &ValueAt(void *storage) {
    return *static_cast<KvValueRef *>(storage);
}

// A getter hands out a new reference; none reads as empty.
void GiveString(void *storage, KvStringRef string);
// Replaces an owned text with the written one.
void TakeString(KvStringRef &x_global, void *storage);
// An optional row's getter: none, or the slot the value goes into.
inline void *&OptionalSlot(void *storage) {
    return *static_cast<void **>(storage);
}

template <bool *Global>
void getFlag(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = *Global;
}
template <bool *Global>
void setFlag(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *Global = BoolAt(storage);
}

template <typename T, T *Global>
void getUnsigned(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = uint32_t(*Global);
}
// Values below the floor store the floor, above the ceiling the ceiling.
template <typename T, T *Global, uint32_t Floor = 0, uint32_t Ceiling = UINT32_MAX>
void setUnsigned(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    uint32_t value = UnsignedAt(storage);
    *Global = T(value < Floor ? Floor : value > Ceiling ? Ceiling : value);
}

template <double *Global>
void getReal(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    RealAt(storage) = *Global;
}
template <double *Global>
void setReal(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *Global = RealAt(storage);
}

template <KvStringRef *Global>
void getText(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveString(storage, *Global);
}
template <KvStringRef *Global>
void setText(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    TakeString(*Global, storage);
}

// Settings that answer one value whatever was written.
void getTrue(KvExecutionContext &, const KvPropertyTarget &, void *storage);
void getFalse(KvExecutionContext &, const KvPropertyTarget &, void *storage);
void getZero(KvExecutionContext &, const KvPropertyTarget &, void *storage);
void getEmpty(KvExecutionContext &, const KvPropertyTarget &, void *storage);
void ignore(KvExecutionContext &, const KvPropertyTarget &, void *storage);

} // namespace KvSettingAccess
