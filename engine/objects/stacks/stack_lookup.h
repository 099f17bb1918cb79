// The per-stack object-id cache: an open-addressed table of weak handles
// that makes id lookups of controls and cards fast. Objects carry a flag
// while they are in it so that they are added only once.
#pragma once

#include <cstdint>

class KvObject;
class KvObjectHandle;

// Ordinal codes of chunk expressions.
enum : uint32_t {
    kKvOrdinalRecent = 9,
    kKvOrdinalThis = 10,
    kKvOrdinalFirst = 11,
    kKvOrdinalTenth = 20,
    kKvOrdinalLast = 21,
    kKvOrdinalNext = 22,
    kKvOrdinalPrevious = 23,
    kKvOrdinalMiddle = 24,
    kKvOrdinalAny = 25,
    kKvOrdinalById = 27,
    kKvOrdinalByExpression = 28,
};

// Flag bit of an object while it is cached.
constexpr uint8_t kKvObjectInternalIdCached = 0x80;

uint32_t KvIdCacheHash(uint32_t id);

class KvIdCache {
public:
    KvIdCache();
    ~KvIdCache();
    KvIdCache(const KvIdCache &) = delete;
    KvIdCache &operator=(const KvIdCache &) = delete;

    // False when the table cannot take the object (size table exhausted).
    bool add(KvObject *object);
    void remove(KvObject *object);
    KvObject *lookup(uint32_t id);
    // Grows so that extra more entries fit; false past the largest size.
    bool grow(int32_t extra);
    // Releases every handle and clears the flags of live objects.
    void clear();

    uint32_t getCapacity() const;
    uint32_t getCount() const { return m_count; }

private:
    // The slot holding the id (findOnly), else the first free slot; -1 when
    // none.
    int64_t probe(uint32_t id, uint32_t hash, bool findOnly);

    uint32_t m_sizeIndex;
    uint32_t m_count;
    KvObjectHandle **m_slots;
};
