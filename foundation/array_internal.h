// The layout of array cells.
#pragma once

#include "foundation/kv_base.h"

// A place of the hash table. The key's caseless hash sits here, so that
// probes and rehashing compare and place keys without reading their names
// (a cache miss each in large tables); the entry is kept apart so that the
// table stays small enough to stay in the cache.
struct KvArraySlot {
    uint32_t hash;
    uint32_t entry; // 0: empty; kKvArrayDeletedEntry: deleted; else entry index + 1
};

// The longest key an entry holds as text.
constexpr uint32_t kKvArrayInlineKeyLimit = 15;

// A key and its value, in the order the keys came. The key is a name (its
// pointer in the first bytes of `key`, the last byte 0) or a short native
// text kept here (the last byte its length), made a name only when the keys
// are asked for: storing such a key touches no name table. All of `key`
// zero is the hole a removal left, closed up when the table is next rebuilt.
struct KvArrayEntry {
    KvValueRef value;
    alignas(8) uint8_t key[kKvArrayInlineKeyLimit + 1];
};

struct __KvArray {
    __KvValue header;
    KvArraySlot *slots;     // direct: owned, capacity places
    KvArrayEntry *entries;  // direct: owned, capacity entries, `used` of them taken
    KvArrayRef target;      // indirect: the immutable array it stands for
    uint32_t count;         // live entries (direct form only)
    uint32_t used;          // entries taken, holes included (direct form only)
};

constexpr uint32_t kKvArrayDeletedEntry = 0xFFFFFFFFu;

enum : uint32_t {
    kKvArrayFlagCapacityMask = 0x3Fu,
    kKvArrayFlagMutable = 1u << 6,
    kKvArrayFlagIndirect = 1u << 7,
    // Some entry holds its key as text; without it every key is a name.
    kKvArrayFlagTextKeys = 1u << 8,
};
