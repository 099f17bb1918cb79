/*
 * Lets several users share the pattern of an image through a linked list of counted entries.
 * Acquiring resolves an image id, finds or makes the entry and raises its count; releasing lowers
 * it and deletes the entry at zero. Each successful acquire is to be matched by one release with
 * the same pattern pointer, since release finds the entry by that pointer.
 */
#include "engine/objects/model/pattern_cache.h"

#include <new>

#include "engine/objects/model/object.h"

KvPatternMaker *g_patternMaker = nullptr;
KvPatternCache g_patternCache;

// The entry holds a retained handle on its image, which DeleteEntry releases together with the
// pattern.
struct KvPatternCacheEntry {
    KvPatternCacheEntry *next;
    KvObjectHandle *image;
    void *pattern;
    uint32_t useCount;
};

static KvPatternCacheEntry *FindByImage(KvPatternCache &cache, KvObject *image) {
    for (KvPatternCacheEntry *entry = cache.head; entry != nullptr; entry = entry->next)
        if (KvObjectHandleGet(entry->image) == image)
            return entry;
    return nullptr;
}

static void DeleteEntry(KvPatternCacheEntry *entry) {
    if (g_patternMaker != nullptr)
        g_patternMaker->releasePattern(entry->pattern);
    entry->image->release();
    delete entry;
}

KvPatternCache &KvPatternCacheInitialize(KvPatternCache &cache) {
    cache.head = nullptr;
    return cache;
}

void KvPatternCacheFinalize(KvPatternCache &cache) {
    while (KvPatternCacheEntry *entry = cache.head) {
        // The head moves on first, because the entry's next pointer is gone once it is deleted.
        cache.head = entry->next;
        DeleteEntry(entry);
    }
}

void *KvPatternCacheAcquire(KvPatternCache &cache, uint32_t imageId, KvObject *object) {
    KvObject *image = object != nullptr ? object->resolveImage(imageId) : nullptr;
    if (image == nullptr || g_patternMaker == nullptr)
        return nullptr;
    // The search goes by the resolved object and not by the number, so two ids that lead to one
    // image share an entry.
    KvPatternCacheEntry *entry = FindByImage(cache, image);
    if (entry == nullptr) {
        void *pattern = g_patternMaker->makePattern(image);
        if (pattern == nullptr)
            return nullptr;
        // The count starts at 0 because the increment below also counts the first user.
        entry = new (std::nothrow) KvPatternCacheEntry{nullptr, image->getHandle()->retain(), pattern, 0};
        if (entry == nullptr) {
            g_patternMaker->releasePattern(pattern);
            return nullptr;
        }
        KvPatternCacheEntry **tail = &cache.head;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = entry;
    }
    entry->useCount++;
    return entry->pattern;
}

void KvPatternCacheRelease(KvPatternCache &cache, void *&x_pattern) {
    // link is the address of the pointer leading to the entry, so the first entry and a later one
    // are unlinked by the same assignment.
    KvPatternCacheEntry **link = &cache.head;
    while (*link != nullptr && (*link)->pattern != x_pattern)
        link = &(*link)->next;
    KvPatternCacheEntry *entry = *link;
    // A null variable or a pattern that no entry holds changes nothing, so callers need no test of
    // their own.
    if (entry == nullptr || x_pattern == nullptr)
        return;
    x_pattern = nullptr;
    if (--entry->useCount > 0)
        return;
    *link = entry->next;
    DeleteEntry(entry);
}

uint32_t KvPatternCacheGetUseCount(const KvPatternCache &cache, const void *pattern) {
    for (KvPatternCacheEntry *entry = cache.head; entry != nullptr; entry = entry->next)
        if (entry->pattern == pattern)
            return entry->useCount;
    return 0;
}

uint32_t KvPatternCacheGetEntryCount(const KvPatternCache &cache) {
    uint32_t count = 0;
    for (KvPatternCacheEntry *entry = cache.head; entry != nullptr; entry = entry->next)
        count++;
    return count;
}
