// Browser value lists and dictionaries: reference-counted arrays of typed
// elements, their arrays in blocks of the library's hooks. Memory failures
// leave a container as it was.
#pragma once

#include "browser/core/browser_ref_counted.h"
#include "browser/core/browser_value.h"

class KvBrowserList final : public KvBrowserRefCounted {
public:
    // Drops every element.
    ~KvBrowserList() override;

    // A list of that many elements of type none.
    static bool create(uint32_t size, KvBrowserList *&r_list);

    uint32_t size() const { return m_count; }
    // Null for an index at or beyond the count.
    KvBrowserValue *element(uint32_t index);
    // One more element of type none, the last; false when it cannot grow.
    bool grow();
    // Forgets the last element, which must be of type none.
    void shrink() { m_count--; }

private:
    KvBrowserValue *m_elements = nullptr;
    uint32_t m_count = 0;
};

class KvBrowserDictionary final : public KvBrowserRefCounted {
public:
    // Drops every value and frees every key.
    ~KvBrowserDictionary() override;

    static bool create(uint32_t capacity, KvBrowserDictionary *&r_dictionary);

    uint32_t count() const { return m_count; }
    char **keys() { return m_keys; }
    const char *key(uint32_t index) const { return m_keys[index]; }
    // The first key equal without regard to ASCII case, or null.
    KvBrowserValue *find(const char *key);
    // The entry of the key, made (with a copy of the key and type none) when
    // it is absent; false when memory runs out.
    bool entry(const char *key, KvBrowserValue *&r_value);

private:
    bool reserve(uint32_t capacity);

    KvBrowserValue *m_values = nullptr;
    char **m_keys = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};
