// The storage of one foreign call: up to 32 argument entries and the
// result's, taken from a 4,096-byte arena of its own, each released at the
// end unless its contents were taken over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/kv_foreign.h"

constexpr uint32_t kKvScriptForeignCallEntryLimit = 32;
constexpr size_t kKvScriptForeignCallArenaSize = 4096;

class KvScriptForeignCallRecord {
public:
    KvScriptForeignCallRecord() = default;
    KvScriptForeignCallRecord(const KvScriptForeignCallRecord &) = delete;
    KvScriptForeignCallRecord &operator=(const KvScriptForeignCallRecord &) = delete;
    // Releases what entries still own, then the arena.
    ~KvScriptForeignCallRecord();

    // Zeroed storage aligned as asked; the out-of-memory error when the
    // arena is used up.
    bool Reserve(size_t size, size_t alignment, void *&r_storage);
    // An entry that owns storage: released with the foreign type's finalise,
    // or as a value reference when descriptor is null. The out-of-memory
    // error past the entry limit (the arguments' and one for the result).
    bool Own(void *storage, const KvForeignTypeDescriptor *descriptor, uint32_t &r_entry);
    // The contents were taken over (or hold nothing to release).
    void Disown(uint32_t entry) { m_entries[entry].owned = false; }

private:
    struct Entry {
        void *storage;
        const KvForeignTypeDescriptor *descriptor;
        bool owned;
    };
    uint8_t *m_arena = nullptr; // its own block, so that AddressSanitizer sees its end
    size_t m_used = 0;
    Entry m_entries[kKvScriptForeignCallEntryLimit + 1]; // the first m_entryCount are set
    uint32_t m_entryCount = 0;
};

// Frees the arena kept for the next call (the runtime's stop).
void KvScriptForeignCallArenaRelease();
