// The name cell. The full 32-bit caseless hash is spread over spare bits:
// flags bits 0-27, the two low bits of `next` (hash bits 28-29) and of `key`
// (hash bits 30-31); name cells are aligned to at least 4 bytes.
#pragma once

#include "foundation/kv_base.h"

struct __KvName : __KvValue {
    uintptr_t next; // next name in the bucket chain | hash bits 28-29
    uintptr_t key;  // first-created name of the caseless group | hash bits 30-31
    KvStringRef string;
};

namespace kv_name {

constexpr uintptr_t kPointerMask = ~uintptr_t(3);
constexpr uint32_t kFlagsHashMask = 0x0FFFFFFFu;

inline uint32_t StoredHash(const __KvName *name) {
    return uint32_t(name->key << 30) | (uint32_t(name->next << 28) & 0x30000000u) |
           (name->flags & kFlagsHashMask);
}

inline __KvName *Next(const __KvName *name) { return reinterpret_cast<__KvName *>(name->next & kPointerMask); }
inline __KvName *Key(const __KvName *name) { return reinterpret_cast<__KvName *>(name->key & kPointerMask); }

// Fetches into the cache what releasing the name would touch after its own
// cell: its string and its bucket.
void PrefetchRelease(const __KvName *name);

// The bucket count and the caseless groups counted since start-up.
uint32_t TableCapacity();
uint32_t TableGroupCount();

} // namespace kv_name
