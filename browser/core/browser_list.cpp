/*
 * Keeps a growable array of typed values and exposes it through null-checking C functions. Sets
 * and gets reach an existing slot through element(), which does the bounds check, and then store
 * or fetch the value; appends first add a slot with grow(). The array is sized exactly to the
 * count, so each append reallocates it and may move it. Element pointers therefore hold only until
 * the next append.
 */
#include "browser/core/browser_containers.h"
#include "browser/core/browser_memory.h"

// An empty list may have no array at all, which KvBrowserDeallocate accepts.
KvBrowserList::~KvBrowserList() {
    for (uint32_t index = 0; index < m_count; index++)
        KvBrowserValueDrop(m_elements[index]);
    KvBrowserDeallocate(m_elements);
}

// Sizes from the element limit up are refused before anything is allocated, and r_list is written
// only on success.
bool KvBrowserList::create(uint32_t size, KvBrowserList *&r_list) {
    if (size >= kKvBrowserContainerElementLimit)
        return false;
    auto *list = new KvBrowserList();
    if (list == nullptr)
        return false;
    // An empty list gets no block; its first append allocates one, since growing from a null array
    // is allowed.
    if (size != 0) {
        void *elements = nullptr;
        if (!KvBrowserGrowArray(elements, sizeof(KvBrowserValue), 0, size)) {
            // The array and count are still null and 0, so the destructor has no elements to drop.
            list->release();
            return false;
        }
        list->m_elements = static_cast<KvBrowserValue *>(elements);
        // Set only once the array exists. The new elements are zero-filled, which is type none, so
        // they can be read or dropped at once.
        list->m_count = size;
    }
    r_list = list;
    return true;
}

// For a list of 3, indexes 0 to 2 give a slot and 3 gives null; an empty list gives null for every
// index.
KvBrowserValue *KvBrowserList::element(uint32_t index) {
    return index < m_count ? &m_elements[index] : nullptr;
}

// The count stays below the element limit, so adding 1 cannot wrap. On failure both the array and
// the count are as before.
bool KvBrowserList::grow() {
    void *elements = m_elements;
    if (!KvBrowserGrowArray(elements, sizeof(KvBrowserValue), m_count, m_count + 1))
        return false;
    m_elements = static_cast<KvBrowserValue *>(elements);
    m_count++;
    return true;
}

namespace {

// Overwrites an existing slot only: an index equal to the size is refused, and ListAppend is the
// way to add one.
template <typename T>
bool ListSet(KvBrowserListRef list, uint32_t index, T value) {
    if (list == nullptr)
        return false;
    KvBrowserValue *element = list->element(index);
    return element != nullptr && KvBrowserValueStore(*element, value);
}

// A value that cannot be stored takes its new element away again.
template <typename T>
bool ListAppend(KvBrowserListRef list, T value) {
    if (list == nullptr || !list->grow())
        return false;
    // The slot is looked up after grow(), because growing may have moved the array.
    if (!KvBrowserValueStore(*list->element(list->size() - 1), value)) {
        // Only the count goes back; the block keeps its size. After a failed append to a list of
        // 3, the next grow() asks again for 4 elements and zero-fills the last one.
        list->shrink();
        return false;
    }
    return true;
}

// T is the stored kind and Out the caller's type; they differ for strings, which are fetched as
// const char * into a char *.
template <typename T, typename Out>
bool ListGet(KvBrowserListRef list, uint32_t index, Out *r_value) {
    if (list == nullptr || r_value == nullptr)
        return false;
    KvBrowserValue *element = list->element(index);
    return element != nullptr && KvBrowserValueFetch<T>(*element, *r_value);
}

} // namespace

// On failure the caller's pointer keeps its old value.
bool KvBrowserListCreate(KvBrowserListRef *r_list, uint32_t initial_size) {
    return r_list != nullptr && KvBrowserList::create(initial_size, *r_list);
}

// Returns its argument, null included, so the call can be used inside an assignment.
KvBrowserListRef KvBrowserListRetain(KvBrowserListRef list) {
    if (list != nullptr)
        list->retain();
    return list;
}

void KvBrowserListRelease(KvBrowserListRef list) {
    if (list != nullptr)
        list->release();
}

bool KvBrowserListGetSize(KvBrowserListRef list, uint32_t *r_size) {
    if (list == nullptr || r_size == nullptr)
        return false;
    *r_size = list->size();
    return true;
}

// A slot that was never set answers true with type none; false means a null argument or an index
// out of range.
bool KvBrowserListGetType(KvBrowserListRef list, uint32_t index, KvBrowserValueType *r_type) {
    if (list == nullptr || r_type == nullptr)
        return false;
    KvBrowserValue *element = list->element(index);
    if (element == nullptr)
        return false;
    *r_type = element->type;
    return true;
}

bool KvBrowserListSetBoolean(KvBrowserListRef list, uint32_t index, bool value) {
    return ListSet(list, index, value);
}

bool KvBrowserListSetInteger(KvBrowserListRef list, uint32_t index, int32_t value) {
    return ListSet(list, index, value);
}

bool KvBrowserListSetDouble(KvBrowserListRef list, uint32_t index, double value) {
    return ListSet(list, index, value);
}

bool KvBrowserListSetUTF8String(KvBrowserListRef list, uint32_t index, const char *value) {
    return ListSet(list, index, value);
}

bool KvBrowserListSetList(KvBrowserListRef list, uint32_t index, KvBrowserListRef value) {
    return ListSet(list, index, value);
}

bool KvBrowserListSetDictionary(KvBrowserListRef list, uint32_t index, KvBrowserDictionaryRef value) {
    return ListSet(list, index, value);
}

// The append functions differ only in the value type, from which ListAppend picks the matching
// store.
bool KvBrowserListAppendBoolean(KvBrowserListRef list, bool value) {
    return ListAppend(list, value);
}

bool KvBrowserListAppendInteger(KvBrowserListRef list, int32_t value) {
    return ListAppend(list, value);
}

bool KvBrowserListAppendDouble(KvBrowserListRef list, double value) {
    return ListAppend(list, value);
}

bool KvBrowserListAppendUTF8String(KvBrowserListRef list, const char *value) {
    return ListAppend(list, value);
}

bool KvBrowserListAppendList(KvBrowserListRef list, KvBrowserListRef value) {
    return ListAppend(list, value);
}

bool KvBrowserListAppendDictionary(KvBrowserListRef list, KvBrowserDictionaryRef value) {
    return ListAppend(list, value);
}

bool KvBrowserListGetBoolean(KvBrowserListRef list, uint32_t index, bool *r_value) {
    return ListGet<bool>(list, index, r_value);
}

bool KvBrowserListGetInteger(KvBrowserListRef list, uint32_t index, int32_t *r_value) {
    return ListGet<int32_t>(list, index, r_value);
}

bool KvBrowserListGetDouble(KvBrowserListRef list, uint32_t index, double *r_value) {
    return ListGet<double>(list, index, r_value);
}

bool KvBrowserListGetUTF8String(KvBrowserListRef list, uint32_t index, char **r_value) {
    return ListGet<const char *>(list, index, r_value);
}

bool KvBrowserListGetList(KvBrowserListRef list, uint32_t index, KvBrowserListRef *r_value) {
    return ListGet<KvBrowserList *>(list, index, r_value);
}

bool KvBrowserListGetDictionary(KvBrowserListRef list, uint32_t index, KvBrowserDictionaryRef *r_value) {
    return ListGet<KvBrowserDictionary *>(list, index, r_value);
}
