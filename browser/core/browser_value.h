// The typed elements of browser lists and dictionaries, and how a value of
// each kind goes in and comes out.
#pragma once

#include "browser/core/kv_browser.h"

struct KvBrowserValue {
    KvBrowserValueType type;
    union {
        bool boolean;
        int32_t integer;
        double number;
        char *string;
        KvBrowserList *list;
        KvBrowserDictionary *dictionary;
    };
};
static_assert(sizeof(KvBrowserValue) == 16);

// Frees a string or releases a container; the element becomes none.
void KvBrowserValueDrop(KvBrowserValue &x_value);

// Per kind: make() prepares an element holding its own copy or reference
// (false when a string cannot be copied); read() hands a value out, a
// string as a new copy, a container without a reference.
template <typename T>
struct KvBrowserValueKind;

template <>
struct KvBrowserValueKind<bool> {
    static constexpr KvBrowserValueType kType = kKvBrowserValueTypeBoolean;
    static bool make(bool value, KvBrowserValue &r_value);
    static bool read(const KvBrowserValue &value, bool &r_value);
};

template <>
struct KvBrowserValueKind<int32_t> {
    static constexpr KvBrowserValueType kType = kKvBrowserValueTypeInteger;
    static bool make(int32_t value, KvBrowserValue &r_value);
    static bool read(const KvBrowserValue &value, int32_t &r_value);
};

template <>
struct KvBrowserValueKind<double> {
    static constexpr KvBrowserValueType kType = kKvBrowserValueTypeDouble;
    static bool make(double value, KvBrowserValue &r_value);
    static bool read(const KvBrowserValue &value, double &r_value);
};

template <>
struct KvBrowserValueKind<const char *> {
    static constexpr KvBrowserValueType kType = kKvBrowserValueTypeUTF8String;
    static bool make(const char *value, KvBrowserValue &r_value);
    static bool read(const KvBrowserValue &value, char *&r_value);
};

template <>
struct KvBrowserValueKind<KvBrowserList *> {
    static constexpr KvBrowserValueType kType = kKvBrowserValueTypeList;
    static bool make(KvBrowserList *value, KvBrowserValue &r_value);
    static bool read(const KvBrowserValue &value, KvBrowserList *&r_value);
};

template <>
struct KvBrowserValueKind<KvBrowserDictionary *> {
    static constexpr KvBrowserValueType kType = kKvBrowserValueTypeDictionary;
    static bool make(KvBrowserDictionary *value, KvBrowserValue &r_value);
    static bool read(const KvBrowserValue &value, KvBrowserDictionary *&r_value);
};

// Prepares the new value before dropping the old one, so storing a
// container into the element that holds it is safe; the element is
// unchanged on failure.
template <typename T>
bool KvBrowserValueStore(KvBrowserValue &x_element, T value) {
    KvBrowserValue made;
    if (!KvBrowserValueKind<T>::make(value, made))
        return false;
    KvBrowserValueDrop(x_element);
    x_element = made;
    return true;
}

// False for an element of another kind; the out value is then untouched.
template <typename T, typename Out>
bool KvBrowserValueFetch(const KvBrowserValue &element, Out &r_value) {
    return element.type == KvBrowserValueKind<T>::kType && KvBrowserValueKind<T>::read(element, r_value);
}
