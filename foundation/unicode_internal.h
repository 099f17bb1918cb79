// Helpers shared by the Unicode sources.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_memory.h"

namespace kv_unicode {

// A buffer of count UTF-16 units from the foundation allocator; false with
// the out-of-memory error pending.
inline bool AllocateUnits(size_t count, KvUnichar *&r_units) {
    void *block;
    if (!KvMemoryAllocate(count * sizeof(KvUnichar), &block))
        return false;
    r_units = static_cast<KvUnichar *>(block);
    return true;
}

// Frees the shared string-property result (module shut-down).
void ReleaseSharedResults();

} // namespace kv_unicode
