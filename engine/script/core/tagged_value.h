// A value slot and a kind, so that numbers, points and rectangles travel
// between nodes without becoming text.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

enum KvTaggedValueKind : uint32_t {
    kKvTaggedValueKindNone = 0,
    kKvTaggedValueKindValue = 1,
    kKvTaggedValueKindBooleanValue = 2,
    kKvTaggedValueKindString = 3,
    kKvTaggedValueKindName = 4,
    kKvTaggedValueKindData = 5,
    kKvTaggedValueKindArray = 6,
    kKvTaggedValueKindNumber = 7,
    kKvTaggedValueKindUnsigned = 8,
    kKvTaggedValueKindInteger = 9,
    kKvTaggedValueKindBool = 10,
    kKvTaggedValueKindDouble = 11,
    kKvTaggedValueKindFloat = 12,
    kKvTaggedValueKindChar = 13,
    kKvTaggedValueKindPoint = 14,
    kKvTaggedValueKindColor = 15,
    kKvTaggedValueKindRectangle = 16,
};

// The slot alone; what it holds is said by a kind kept beside it.
union KvTaggedValueSlot {
    KvValueRef valueRef;
    uint32_t unsignedValue;
    int32_t integerValue;
    bool boolValue;
    double doubleValue;
    float floatValue;
    KvNativeChar charValue;
    KvPoint pointValue;
    KvColor colorValue;
    KvRectangle rectangleValue;
    uint64_t bits;
};
static_assert(sizeof(KvTaggedValueSlot) == 8, "the slot is eight bytes");

struct KvTaggedValue {
    KvTaggedValueSlot slot;
    KvTaggedValueKind kind;

    // A copy whose value reference (kinds 0-7) is copied as a value; other
    // kinds are copied bit for bit. False when the copy cannot be made.
    bool copyAsValue(KvTaggedValue &r_copy) const {
        if (kind <= kKvTaggedValueKindNumber)
            return copyValueRef(r_copy);
        r_copy.slot.bits = slot.bits;
        r_copy.kind = kind;
        return true;
    }

private:
    bool copyValueRef(KvTaggedValue &r_copy) const;
};

// Kinds 1 to 7 own one reference.
inline bool KvTaggedValueHoldsValueRef(KvTaggedValueKind kind) {
    return kind >= kKvTaggedValueKindValue && kind <= kKvTaggedValueKindNumber;
}
// Kinds 8, 9, 11 and 12.
inline bool KvTaggedValueIsNumericKind(KvTaggedValueKind kind) {
    return kind == kKvTaggedValueKindUnsigned || kind == kKvTaggedValueKindInteger ||
           kind == kKvTaggedValueKindDouble || kind == kKvTaggedValueKindFloat;
}

// An empty slot of kind 0.
inline KvTaggedValue KvTaggedValueNone() {
    KvTaggedValue value;
    value.slot.bits = 0;
    value.kind = kKvTaggedValueKindNone;
    return value;
}

// Takes over the reference; the kind follows the value's type (null 0,
// boolean 2, number 7, name 4, string 3, data 5, array 6, others 1).
void KvTaggedValueSetFromValueRef(KvTaggedValue &x_value, KvValueRef value);
// Releases a held reference and leaves kind 0 with an empty slot. Inline:
// every intermediate result of an expression passes through here.
void KvTaggedValueReleaseRef(KvTaggedValue &x_value);
inline void KvTaggedValueRelease(KvTaggedValue &x_value) {
    if (x_value.kind <= kKvTaggedValueKindNumber && x_value.slot.valueRef != nullptr)
        KvTaggedValueReleaseRef(x_value);
    x_value.slot.bits = 0;
    x_value.kind = kKvTaggedValueKindNone;
}

// Holds a tagged value and releases it on scope exit.
class KvAutoTaggedValue {
public:
    KvAutoTaggedValue() : m_value(KvTaggedValueNone()) {}
    ~KvAutoTaggedValue() { KvTaggedValueRelease(m_value); }
    KvAutoTaggedValue(const KvAutoTaggedValue &) = delete;
    KvAutoTaggedValue &operator=(const KvAutoTaggedValue &) = delete;

    KvTaggedValue &operator*() { return m_value; }
    KvTaggedValue *operator->() { return &m_value; }
    KvTaggedValue &Out() {
        KvTaggedValueRelease(m_value);
        return m_value;
    }
    KvTaggedValue Take() {
        KvTaggedValue value = m_value;
        m_value = KvTaggedValueNone();
        return value;
    }

private:
    KvTaggedValue m_value;
};
