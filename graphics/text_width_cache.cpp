// The text width cache: FNV-1a hashed keys, linear probing, random eviction
// when the byte budget or the entry limit is reached.
#include <cstdlib>
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/kv_g_text.h"

// A null key marks an empty slot, and FindSlot relies on that to end a probe. The key array is
// owned by the slot, and length serves both the key comparison and the byte accounting. Values
// shorter than 8 bytes are padded with zeros.
struct KvGTextWidthSlot {
    uint32_t hash;
    uint32_t length;
    uint8_t *key;
    uint8_t value[8];
};

// bytes_in_use is the fixed table cost plus the lengths of the stored keys, so it does not start
// at 0. entry_count must equal the number of slots with a key, because FindSlot uses it to detect
// a full table.
struct KvGTextWidthCache {
    uint32_t slot_count;
    uint32_t entry_count;
    uint32_t maximum_entries;
    uint32_t budget;
    uint32_t bytes_in_use;
    KvGTextWidthSlot *slots;
    // The slots filled since the last flush while they are few, so a flush
    // of a nearly empty cache does not read (and fault in) the whole table.
    uint32_t filled[64];
    // Counts fills, not occupied slots: a slot evicted and filled again is listed twice.
    uint32_t filled_count;
    bool filled_overflow;
};

namespace {

void Clear(KvGTextWidthCacheRef cache, KvGTextWidthSlot &slot) {
    KvMemoryDeallocate(slot.key);
    cache->bytes_in_use -= slot.length;
    cache->entry_count--;
    slot = KvGTextWidthSlot{};
}

// Scans from start with wrap-around and clears the first occupied slot. With 4 slots and start 3
// the order is 3, 0, 1, 2. An empty table is left as it is.
void EvictRandom(KvGTextWidthCacheRef cache, uint32_t start) {
    for (uint32_t step = 0; step < cache->slot_count; step++) {
        KvGTextWidthSlot &slot = cache->slots[(start + step) % cache->slot_count];
        if (slot.key != nullptr) {
            Clear(cache, slot);
            return;
        }
    }
}

// Returns the slot holding the key, or else the first empty slot on its probe path, so callers
// must test slot.key to tell the two apart. Null means there is no table or no empty slot; Store
// then overwrites the home slot and Fetch reports a miss.
KvGTextWidthSlot *FindSlot(KvGTextWidthCacheRef cache, const void *key, uint32_t length, uint32_t hash) {
    if (cache->slot_count == 0 || cache->entry_count == cache->slot_count)
        return nullptr;
    for (uint32_t step = 0; step < cache->slot_count; step++) {
        KvGTextWidthSlot &slot = cache->slots[(hash % cache->slot_count + step) % cache->slot_count];
        // Hash and length are compared first, so memcmp runs only on keys of equal length.
        if (slot.key == nullptr ||
            (slot.hash == hash && slot.length == length && std::memcmp(slot.key, key, length) == 0))
            return &slot;
    }
    return nullptr;
}

} // namespace

uint32_t KvGHashBytes(const void *bytes, size_t length) {
    uint32_t hash = 0x811C9DC5u;
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < length; i++) {
        hash ^= p[i];
        hash *= 16777619u;
    }
    return hash;
}

bool KvGTextWidthCacheCreate(uint32_t slot_count, uint32_t maximum_entries, uint32_t byte_budget,
                             KvGTextWidthCacheRef *r_cache) {
    *r_cache = nullptr;
    // Computed in 64 bits so that a large slot_count cannot wrap. 100 slots cost 100 * 24 + 32 =
    // 2432 bytes, so a budget of 2432 is refused and 2433 is accepted. Keeping the table below the
    // budget means that evicting the entries can always bring Store back under it.
    uint64_t table = uint64_t(slot_count) * 24 + 32;
    if (table >= byte_budget)
        return false;
    void *block, *slots = nullptr;
    if (!KvMemoryNew(sizeof(KvGTextWidthCache), &block))
        return false;
    if (slot_count > 0 && !KvMemoryNew(size_t(slot_count) * sizeof(KvGTextWidthSlot), &slots)) {
        KvMemoryDelete(block);
        return false;
    }
    // The counters and slot keys are not set here; the code relies on KvMemoryNew returning zeroed
    // memory.
    KvGTextWidthCache *cache = static_cast<KvGTextWidthCache *>(block);
    cache->slot_count = slot_count;
    cache->maximum_entries = maximum_entries;
    cache->budget = byte_budget;
    cache->bytes_in_use = uint32_t(table);
    cache->slots = static_cast<KvGTextWidthSlot *>(slots);
    *r_cache = cache;
    return true;
}

void KvGTextWidthCacheFlush(KvGTextWidthCacheRef cache) {
    if (cache == nullptr)
        return;
    // An empty cache is left untouched: walking its 1.5 MB of never-used
    // slots faulted in every page at each engine shut-down.
    if (!cache->filled_overflow) {
        // The null check skips slots that eviction emptied and repeated entries for a slot cleared
        // earlier in this loop.
        for (uint32_t i = 0; i < cache->filled_count; i++)
            if (cache->slots[cache->filled[i]].key != nullptr)
                Clear(cache, cache->slots[cache->filled[i]]);
    } else {
        for (uint32_t i = 0; i < cache->slot_count && cache->entry_count > 0; i++)
            if (cache->slots[i].key != nullptr)
                Clear(cache, cache->slots[i]);
    }
    cache->filled_count = 0;
    cache->filled_overflow = false;
}

void KvGTextWidthCacheDestroy(KvGTextWidthCacheRef cache) {
    if (cache == nullptr)
        return;
    KvGTextWidthCacheFlush(cache);
    KvMemoryDelete(cache->slots);
    KvMemoryDelete(cache);
}

// Takes ownership of key: it is either kept by a slot or deallocated here, so the caller must not
// use it afterwards. The value is copied.
void KvGTextWidthCacheStore(KvGTextWidthCacheRef cache, void *key, uint32_t key_length, const void *value,
                            uint32_t value_length) {
    if (cache == nullptr || cache->slot_count == 0 || value_length > 8) {
        KvMemoryDeallocate(key);
        return;
    }
    // Eviction comes before the lookup because it could clear the slot that FindSlot picked. The
    // new key's length is not counted yet, so one store may pass the budget and the next one
    // evicts.
    while (cache->bytes_in_use >= cache->budget && cache->entry_count > 0)
        EvictRandom(cache, uint32_t(std::rand()) % cache->slot_count);
    if (cache->entry_count >= cache->maximum_entries && cache->entry_count > 0)
        EvictRandom(cache, uint32_t(std::rand()) % cache->slot_count);
    uint32_t hash = KvGHashBytes(key, key_length);
    KvGTextWidthSlot *slot = FindSlot(cache, key, key_length, hash);
    if (slot == nullptr) {
        // Every slot taken: the home slot is overwritten.
        slot = &cache->slots[hash % cache->slot_count];
        // One key replaces another, so entry_count and the filled list stay as they are.
        KvMemoryDeallocate(slot->key);
        cache->bytes_in_use -= slot->length;
        slot->key = static_cast<uint8_t *>(key);
        slot->hash = hash;
        slot->length = key_length;
        cache->bytes_in_use += key_length;
    } else if (slot->key != nullptr) {
        // The key is already stored: the slot keeps its own copy and only the value changes.
        KvMemoryDeallocate(key);
    } else {
        slot->key = static_cast<uint8_t *>(key);
        slot->hash = hash;
        slot->length = key_length;
        cache->bytes_in_use += key_length;
        cache->entry_count++;
        if (cache->filled_count < sizeof cache->filled / sizeof cache->filled[0])
            cache->filled[cache->filled_count++] = uint32_t(slot - cache->slots);
        else
            cache->filled_overflow = true;
    }
    std::memset(slot->value, 0, sizeof(slot->value));
    std::memcpy(slot->value, value, value_length);
}

const void *KvGTextWidthCacheFetch(KvGTextWidthCacheRef cache, const void *key, uint32_t key_length) {
    if (cache == nullptr)
        return nullptr;
    KvGTextWidthSlot *slot = FindSlot(cache, key, key_length, KvGHashBytes(key, key_length));
    if (slot == nullptr || slot->key == nullptr)
        return nullptr;
    static const uint8_t kZero[8] = {};
    // A value of eight zero bytes is reported like a miss, so a stored float 0 comes back as null.
    // Otherwise the pointer leads into the slot and holds only until that slot is changed.
    return std::memcmp(slot->value, kZero, 8) == 0 ? nullptr : slot->value;
}

uint32_t KvGTextWidthCacheGetEntryCount(KvGTextWidthCacheRef cache) {
    return cache == nullptr ? 0 : cache->entry_count;
}

uint32_t KvGTextWidthCacheGetBytesInUse(KvGTextWidthCacheRef cache) {
    return cache == nullptr ? 0 : cache->bytes_in_use;
}
