// RAII holders for value references inside the project: a KvAuto<T> owns one
// reference and releases it on scope exit, so no early return leaks.
#pragma once

#include <utility>

#include "foundation/kv_value.h"

template <typename T>
class KvAuto {
public:
    KvAuto() = default;
    // Adopts a reference the caller owns.
    explicit KvAuto(T value) : m_value(value) {}
    KvAuto(const KvAuto &) = delete;
    KvAuto &operator=(const KvAuto &) = delete;
    KvAuto(KvAuto &&other) noexcept : m_value(other.Take()) {}
    KvAuto &operator=(KvAuto &&other) noexcept {
        Reset(other.Take());
        return *this;
    }
    ~KvAuto() { KvValueRelease(m_value); }

    T Get() const { return m_value; }
    operator T() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

    // Gives the reference up to the caller.
    T Take() {
        T value = m_value;
        m_value = nullptr;
        return value;
    }

    // Releases the held reference and adopts another.
    void Reset(T value = nullptr) {
        T old = m_value;
        m_value = value;
        KvValueRelease(old);
    }

    // Retains a borrowed value and holds the new reference.
    void Retain(T value) { Reset(static_cast<T>(KvValueRetain(value))); }

    // For out-parameters: releases what is held and hands out its slot.
    T *Out() {
        Reset();
        return &m_value;
    }
    T &OutRef() {
        Reset();
        return m_value;
    }

private:
    T m_value = nullptr;
};

typedef KvAuto<KvValueRef> KvAutoValue;
typedef KvAuto<KvStringRef> KvAutoString;
typedef KvAuto<KvNameRef> KvAutoName;
typedef KvAuto<KvNumberRef> KvAutoNumber;
typedef KvAuto<KvDataRef> KvAutoData;
typedef KvAuto<KvArrayRef> KvAutoArray;
typedef KvAuto<KvListRef> KvAutoList;
typedef KvAuto<KvSetRef> KvAutoSet;
typedef KvAuto<KvProperListRef> KvAutoProperList;
typedef KvAuto<KvRecordRef> KvAutoRecord;
typedef KvAuto<KvHandlerRef> KvAutoHandler;
typedef KvAuto<KvTypeInfoRef> KvAutoTypeInfo;
typedef KvAuto<KvErrorRef> KvAutoError;
typedef KvAuto<KvForeignValueRef> KvAutoForeignValue;
typedef KvAuto<KvStreamRef> KvAutoStream;

// Retains and returns a reference of the same type.
template <typename T>
inline T KvRetain(T value) {
    return static_cast<T>(KvValueRetain(value));
}
