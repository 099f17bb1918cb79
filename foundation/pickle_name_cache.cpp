// An open-addressed table of borrowed byte ranges, kept at most half full.
#include "foundation/pickle_name_cache.h"

#include <cstdlib>
#include <cstring>

#include "foundation/kv_value.h"

// An entry holds one reference to its name and merely borrows its bytes, so the names are released
// here and the bytes are left to their owner.
KvPickleNameCache::~KvPickleNameCache() {
    for (uint32_t i = 0; i < m_capacity; ++i)
        if (m_entries[i].name != nullptr)
            KvValueRelease(m_entries[i].name);
    std::free(m_entries);
}

// Eight bytes at a time, the last eight (or four) read where they end:
// most names are a few words long.
uint32_t KvPickleNameCache::Hash(const uint8_t *bytes, uint32_t count) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = count;
    uint64_t tail = 0;
    // For a count of 11 the loop takes bytes 0 to 7 and the tail bytes 3 to 10; the overlap spares
    // a byte-wise remainder. A count of 8 skips the loop.
    if (count >= 8) {
        const uint8_t *last = bytes + count - 8;
        for (; bytes < last; bytes += 8) {
            uint64_t word;
            std::memcpy(&word, bytes, 8);
            hash = (hash ^ word) * kMultiplier;
            hash ^= hash >> 29;
        }
        std::memcpy(&tail, last, 8);
    } else if (count >= 4) {
        uint32_t first, second;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&second, bytes + count - 4, 4);
        tail = uint64_t(first) << 32 | second;
    } else {
        for (uint32_t i = 0; i < count; ++i)
            tail = tail << 8 | bytes[i];
    }
    hash = (hash ^ tail) * kMultiplier;
    return uint32_t(hash >> 32);
}

// The entry of these bytes, or the empty slot where they belong.
KvPickleNameCache::Entry *KvPickleNameCache::Slot(const uint8_t *bytes, uint32_t count, uint32_t hash) const {
    // The mask works because the capacity is a power of two. The probe ends only at a match or an
    // empty slot, so the table must exist and must not be full.
    uint32_t mask = m_capacity - 1;
    for (uint32_t at = hash & mask;; at = (at + 1) & mask) {
        Entry &entry = m_entries[at];
        if (entry.name == nullptr ||
            (entry.hash == hash && entry.count == count && std::memcmp(entry.bytes, bytes, count) == 0))
            return &entry;
    }
}

bool KvPickleNameCache::Grow() {
    uint32_t capacity = m_capacity != 0 ? m_capacity * 2 : m_firstCapacity;
    auto *entries = static_cast<Entry *>(std::calloc(capacity, sizeof(Entry)));
    if (entries == nullptr)
        return false;
    Entry *old = m_entries;
    uint32_t oldCapacity = m_capacity;
    m_entries = entries;
    m_capacity = capacity;
    // The mask has changed, so the entries are placed anew. Their references move along with them:
    // nothing is retained, and the old table is freed without releases.
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].name != nullptr)
            *Slot(old[i].bytes, old[i].count, old[i].hash) = old[i];
    std::free(old);
    return true;
}

KvNameRef KvPickleNameCache::Retain(const uint8_t *bytes, uint32_t count, uint32_t &r_hash) {
    r_hash = Hash(bytes, count);
    // An empty cache may have no table yet, and Slot can't run without one.
    if (m_used == 0)
        return nullptr;
    Entry *entry = Slot(bytes, count, r_hash);
    if (entry->name == nullptr)
        return nullptr;
    return static_cast<KvNameRef>(KvValueRetain(entry->name));
}

void KvPickleNameCache::Remember(const uint8_t *bytes, uint32_t count, uint32_t hash, KvNameRef name) {
    // The first name asks for 2 > 0 and allocates; with 256 slots the 129th asks for 258 and
    // doubles them. Slot must follow, since Grow replaces the table.
    if ((m_used + 1) * 2 > m_capacity && !Grow())
        return;
    Entry *entry = Slot(bytes, count, hash);
    if (entry->name != nullptr)
        return;
    *entry = {bytes, count, hash, static_cast<KvNameRef>(KvValueRetain(name))};
    ++m_used;
}
