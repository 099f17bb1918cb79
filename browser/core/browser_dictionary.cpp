/*
 * Keeps string-keyed values in two parallel arrays, where slot i of the keys belongs to slot i of
 * the values, and exposes them through null-checking C functions. A set goes through DictionarySet
 * to entry(), which finds the key or appends it, and then to KvBrowserValueStore; a get goes
 * through DictionaryGet to find() and KvBrowserValueFetch. Lookups scan from the start and ignore
 * ASCII case, so a key keeps the spelling it was first added with. Adding a key can move both
 * arrays, so pointers into them hold only until then.
 */
#include <type_traits>

#include "browser/core/browser_containers.h"
#include "browser/core/browser_memory.h"
#include "foundation/c_strings.h"

// Only the first m_count slots hold a value and an owned key; slots reserved beyond them are spare
// and are not visited. Both arrays may still be null here, which KvBrowserDeallocate accepts.
KvBrowserDictionary::~KvBrowserDictionary() {
    for (uint32_t index = 0; index < m_count; index++) {
        KvBrowserValueDrop(m_values[index]);
        KvCStringDelete(m_keys[index]);
    }
    KvBrowserDeallocate(m_values);
    KvBrowserDeallocate(m_keys);
}

// The out reference is written only on success. A capacity of 0 allocates no arrays; the first new
// key makes them.
bool KvBrowserDictionary::create(uint32_t capacity, KvBrowserDictionary *&r_dictionary) {
    if (capacity >= kKvBrowserContainerElementLimit)
        return false;
    auto *dictionary = new KvBrowserDictionary();
    // The base class's operator new is noexcept and returns null when the allocator hook fails, so
    // new yields null here instead of throwing.
    if (dictionary == nullptr)
        return false;
    if (!dictionary->reserve(capacity)) {
        // The destructor copes with a half-built dictionary: the count is still 0, and whichever
        // array did grow is freed.
        dictionary->release();
        return false;
    }
    r_dictionary = dictionary;
    return true;
}

// Both arrays take the capacity only once both have grown; a larger first
// array is kept unused when the second cannot grow.
bool KvBrowserDictionary::reserve(uint32_t capacity) {
    if (capacity <= m_capacity)
        return true;
    void *values = m_values;
    if (!KvBrowserGrowArray(values, sizeof(KvBrowserValue), m_capacity, capacity))
        return false;
    // Stored before the keys are grown, because the reallocation may have moved the block; if the
    // keys then failed to grow, the old pointer would dangle.
    m_values = static_cast<KvBrowserValue *>(values);
    void *keys = m_keys;
    if (!KvBrowserGrowArray(keys, sizeof(char *), m_capacity, capacity))
        return false;
    m_keys = static_cast<char **>(keys);
    // Raised last, so it never exceeds the room in either array. If values grow from 4 to 5 but
    // keys fail, it stays 4, and the next reserve(5) grows both again from 4.
    m_capacity = capacity;
    return true;
}

// A linear scan over the used slots. The result points into m_values, so it must not be kept
// across a call that may add a key.
KvBrowserValue *KvBrowserDictionary::find(const char *key) {
    for (uint32_t index = 0; index < m_count; index++) {
        if (KvCStringIsEqualCaseless(m_keys[index], key))
            return &m_values[index];
    }
    return nullptr;
}

bool KvBrowserDictionary::entry(const char *key, KvBrowserValue *&r_value) {
    if (KvBrowserValue *existing = find(key)) {
        r_value = existing;
        return true;
    }
    // With capacity 4 and count 3, reserve(4) returns at once; with count 4, both arrays grow to
    // exactly 5.
    if (!reserve(m_count + 1))
        return false;
    char *copy;
    // The count has not moved yet, so a failed copy leaves nothing behind but spare capacity.
    if (!KvCStringClone(key, copy))
        return false;
    m_keys[m_count] = copy;
    m_values[m_count] = KvBrowserValue{};
    // The slot is handed out and counted in one step: with a count of 3, the caller gets slot 3
    // and the count becomes 4.
    r_value = &m_values[m_count++];
    return true;
}

namespace {

// A new key whose value cannot be stored stays, with type none; a null
// container is refused before.
template <typename T>
bool DictionarySet(KvBrowserDictionaryRef dictionary, const char *key, T value) {
    if constexpr (std::is_same_v<T, KvBrowserList *> || std::is_same_v<T, KvBrowserDictionary *>) {
        if (value == nullptr)
            return false;
    }
    KvBrowserValue *entry;
    // The order of the tests matters: entry is set only when entry() succeeds, so only the last
    // operand may read it.
    return dictionary != nullptr && key != nullptr && dictionary->entry(key, entry) &&
           KvBrowserValueStore(*entry, value);
}

// T names the stored kind and is given by the caller, since it can differ from Out: strings are
// fetched as const char * into a char *.
template <typename T, typename Out>
bool DictionaryGet(KvBrowserDictionaryRef dictionary, const char *key, Out *r_value) {
    if (dictionary == nullptr || key == nullptr || r_value == nullptr)
        return false;
    KvBrowserValue *entry = dictionary->find(key);
    return entry != nullptr && KvBrowserValueFetch<T>(*entry, *r_value);
}

} // namespace

bool KvBrowserDictionaryCreate(KvBrowserDictionaryRef *r_dictionary, uint32_t initial_capacity) {
    return r_dictionary != nullptr && KvBrowserDictionary::create(initial_capacity, *r_dictionary);
}

KvBrowserDictionaryRef KvBrowserDictionaryRetain(KvBrowserDictionaryRef dictionary) {
    if (dictionary != nullptr)
        dictionary->retain();
    return dictionary;
}

void KvBrowserDictionaryRelease(KvBrowserDictionaryRef dictionary) {
    if (dictionary != nullptr)
        dictionary->release();
}

// Hands out the dictionary's own key array, not a copy. The dictionary still owns the array and
// its strings, and the pointer may be stale once a key is added; with no arrays made yet it is
// null with a count of 0.
bool KvBrowserDictionaryGetKeys(KvBrowserDictionaryRef dictionary, char ***r_keys, uint32_t *r_count) {
    if (dictionary == nullptr || r_keys == nullptr || r_count == nullptr)
        return false;
    *r_keys = dictionary->keys();
    *r_count = dictionary->count();
    return true;
}

bool KvBrowserDictionaryGetKeyCount(KvBrowserDictionaryRef dictionary, uint32_t *r_count) {
    if (dictionary == nullptr || r_count == nullptr)
        return false;
    *r_count = dictionary->count();
    return true;
}

// Unlike KvBrowserDictionaryGetKeys, this gives the caller a separate copy of the key, which
// outlives the dictionary.
bool KvBrowserDictionaryGetKey(KvBrowserDictionaryRef dictionary, uint32_t index, char **r_key) {
    if (dictionary == nullptr || r_key == nullptr || index >= dictionary->count())
        return false;
    return KvCStringClone(dictionary->key(index), *r_key);
}

// An absent key answers false, whereas a key whose value was never stored answers true with type
// none.
bool KvBrowserDictionaryGetType(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserValueType *r_type) {
    if (dictionary == nullptr || key == nullptr || r_type == nullptr)
        return false;
    KvBrowserValue *entry = dictionary->find(key);
    if (entry == nullptr)
        return false;
    *r_type = entry->type;
    return true;
}

bool KvBrowserDictionarySetBoolean(KvBrowserDictionaryRef dictionary, const char *key, bool value) {
    return DictionarySet(dictionary, key, value);
}

bool KvBrowserDictionarySetInteger(KvBrowserDictionaryRef dictionary, const char *key, int32_t value) {
    return DictionarySet(dictionary, key, value);
}

bool KvBrowserDictionarySetDouble(KvBrowserDictionaryRef dictionary, const char *key, double value) {
    return DictionarySet(dictionary, key, value);
}

bool KvBrowserDictionarySetUTF8String(KvBrowserDictionaryRef dictionary, const char *key, const char *value) {
    return DictionarySet(dictionary, key, value);
}

bool KvBrowserDictionarySetList(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserListRef value) {
    return DictionarySet(dictionary, key, value);
}

bool KvBrowserDictionarySetDictionary(KvBrowserDictionaryRef dictionary, const char *key,
                                      KvBrowserDictionaryRef value) {
    return DictionarySet(dictionary, key, value);
}

bool KvBrowserDictionaryGetBoolean(KvBrowserDictionaryRef dictionary, const char *key, bool *r_value) {
    return DictionaryGet<bool>(dictionary, key, r_value);
}

bool KvBrowserDictionaryGetInteger(KvBrowserDictionaryRef dictionary, const char *key, int32_t *r_value) {
    return DictionaryGet<int32_t>(dictionary, key, r_value);
}

bool KvBrowserDictionaryGetDouble(KvBrowserDictionaryRef dictionary, const char *key, double *r_value) {
    return DictionaryGet<double>(dictionary, key, r_value);
}

bool KvBrowserDictionaryGetUTF8String(KvBrowserDictionaryRef dictionary, const char *key, char **r_value) {
    return DictionaryGet<const char *>(dictionary, key, r_value);
}

bool KvBrowserDictionaryGetList(KvBrowserDictionaryRef dictionary, const char *key, KvBrowserListRef *r_value) {
    return DictionaryGet<KvBrowserList *>(dictionary, key, r_value);
}

bool KvBrowserDictionaryGetDictionary(KvBrowserDictionaryRef dictionary, const char *key,
                                      KvBrowserDictionaryRef *r_value) {
    return DictionaryGet<KvBrowserDictionary *>(dictionary, key, r_value);
}
