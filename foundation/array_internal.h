// The layout of array cells.
#pragma once

#include "foundation/kv_base.h"

struct KvArraySlot {
    KvNameRef key;    // null in empty and deleted slots
    KvValueRef value; // null: empty; all ones: deleted
    // The key's caseless hash, so that probes and rehashing compare and place
    // keys without reading their names (a cache miss each in large tables).
    uint32_t hash;
};

struct __KvArray {
    __KvValue header;
    union {
        KvArraySlot *slots; // direct: owned, capacity entries
        KvArrayRef target;  // indirect: the immutable array it stands for
    };
    uint32_t count; // live entries (direct form only)
};

enum : uint32_t {
    kKvArrayFlagCapacityMask = 0x3Fu,
    kKvArrayFlagMutable = 1u << 6,
    kKvArrayFlagIndirect = 1u << 7,
};
