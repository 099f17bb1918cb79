// The name cell. The full 32-bit caseless hash is spread over spare bits:
// flags bits 0-27, the two low bits of `next` (hash bits 28-29) and of `key`
// (hash bits 30-31); name cells are aligned to at least 4 bytes.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_name.h"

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

// The names of small whole numbers by number, so that reading a[i] finds
// its key without writing the digits and walking a chain. The places hold
// no reference: a name leaves its place when it is destroyed.
constexpr int32_t kIndexNameCacheSize = 1024;
extern __KvName *g_indexNames[kIndexNameCacheSize];

// KvNameLookupIndex with the cached places read inline: an array read by
// index needs no call for its key.
inline __KvName *LookupIndex(int32_t index) {
    __KvName *name = uint32_t(index) < uint32_t(kIndexNameCacheSize) ? g_indexNames[index] : nullptr;
    return name != nullptr ? name : KvNameLookupIndex(index);
}

// Fetches into the cache what releasing the name would touch after its own
// cell: its string and its bucket.
void PrefetchRelease(const __KvName *name);

// KvNameCreateWithNativeChars for a caller that has the characters'
// caseless hash already; a string is made only for a new name.
bool CreateWithNativeChars(const KvNativeChar *chars, uint32_t count, uint32_t hash, __KvName *&r_name);

// The bucket count and the caseless groups counted since start-up.
uint32_t TableCapacity();
uint32_t TableGroupCount();

} // namespace kv_name
