// The names one pickle read has made, by their encoded bytes. A module
// repeats most of its names (parameter, type and binding names), and a name
// is a function of its bytes, so a repeat is retained again instead of
// decoded, hashed caselessly and looked up in the name table once more.
#pragma once

#include "foundation/kv_base.h"

class KvPickleNameCache {
public:
    // Room for that many entries (a power of two) at the first name.
    explicit KvPickleNameCache(uint32_t firstCapacity) : m_firstCapacity(firstCapacity) {}
    KvPickleNameCache(const KvPickleNameCache &) = delete;
    KvPickleNameCache &operator=(const KvPickleNameCache &) = delete;
    // Drops the cache's references.
    ~KvPickleNameCache();

    // The name these bytes made earlier, retained for the caller, or null;
    // r_hash is the bytes' hash, for Remember. The bytes of every entry
    // must outlive the cache.
    KvNameRef Retain(const uint8_t *bytes, uint32_t count, uint32_t &r_hash);
    // Keeps a reference to the name the bytes made; without memory for it
    // the cache just stays as it is.
    void Remember(const uint8_t *bytes, uint32_t count, uint32_t hash, KvNameRef name);

private:
    struct Entry {
        const uint8_t *bytes;
        uint32_t count;
        uint32_t hash;
        KvNameRef name;
    };
    static uint32_t Hash(const uint8_t *bytes, uint32_t count);
    Entry *Slot(const uint8_t *bytes, uint32_t count, uint32_t hash) const;
    bool Grow();

    uint32_t m_firstCapacity;
    Entry *m_entries = nullptr;
    uint32_t m_capacity = 0; // a power of two
    uint32_t m_used = 0;
};
