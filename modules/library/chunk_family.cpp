// The chunk handlers' shared errors and position rules.
#include "modules/library/chunk_family.h"

#include "foundation/kv_error.h"
#include "foundation/kv_string.h"

namespace kv_library {

bool ThrowReason(const char *reason) { return KvErrorThrowGeneric(KvSTR(reason)); }

bool ThrowChunkOutOfRange() { return ThrowReason("chunk index out of range"); }

bool ResolvePosition(int32_t index, uint32_t count, bool allow_before, bool allow_end, KvIndexRange &r_range) {
    // Widened to 64 bits so that no index or count can overflow. With count 5, index 2 gives s = 1
    // and the range {1, 1}, -1 gives s = 4, and 6 gives s = 5, which is the end.
    int64_t s = index >= 0 ? int64_t(index) - 1 : int64_t(count) + index;
    if (s < -1 || s > int64_t(count) || (s == -1 && !allow_before) || (s == int64_t(count) && !allow_end))
        return false;
    r_range = KvIndexRange{uint32_t(s > 0 ? s : 0), s >= 0 ? 1u : 0u};
    return true;
}

} // namespace kv_library
