// Patterns shared between open objects: one entry per image, counted, its
// pattern made when the first user arrives and freed when the last leaves.
#pragma once

#include <cstdint>

class KvObject;

// Makes and frees the pattern of an image; the graphics layer installs it.
class KvPatternMaker {
public:
    virtual void *makePattern(KvObject *image) = 0;
    virtual void releasePattern(void *pattern) = 0;

protected:
    ~KvPatternMaker() = default;
};

// None until graphics installs one; no pattern is made then.
extern KvPatternMaker *g_patternMaker;

struct KvPatternCacheEntry;

struct KvPatternCache {
    KvPatternCacheEntry *head = nullptr;
};

// The process-wide cache: engine open initialises it, engine close
// finalises it.
extern KvPatternCache g_patternCache;

// Makes the cache empty.
KvPatternCache &KvPatternCacheInitialize(KvPatternCache &cache);
// Deletes every entry, releasing its pattern and its image, whoever still
// counts on it.
void KvPatternCacheFinalize(KvPatternCache &cache);

// The image's pattern with its count raised; null when the image cannot be
// found or no pattern can be made.
void *KvPatternCacheAcquire(KvPatternCache &cache, uint32_t imageId, KvObject *object);
// Lowers the count of the pattern's entry and clears the variable.
void KvPatternCacheRelease(KvPatternCache &cache, void *&x_pattern);
// The users of the entry holding the pattern; 0 when none holds it.
uint32_t KvPatternCacheGetUseCount(const KvPatternCache &cache, const void *pattern);
uint32_t KvPatternCacheGetEntryCount(const KvPatternCache &cache);
