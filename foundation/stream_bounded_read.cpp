// Reading blocks whose size comes from the input.
#include "foundation/kv_memory.h"
#include "foundation/kv_stream.h"
#include "foundation/stream_internal.h"

namespace {

// Turns a size taken from the input into a filled block, refusing it before allocating when the
// stream reports too few bytes. When the stream cannot report, the block starts at no more than
// this many bytes and doubles as data arrives.
constexpr uint64_t kFirstChunk = 65536;

} // namespace

bool KvStreamMayHold(KvStreamRef stream, uint64_t count) {
    size_t available = 0;
    if (!KvStreamGetAvailableForRead(stream, available))
        return true;
    return available >= count;
}

bool KvStreamReadNewBlock(KvStreamRef stream, uint64_t count, void *&r_block) {
    if (count > SIZE_MAX || !KvStreamMayHold(stream, count))
        return false;

    size_t available = 0;
    bool told = KvStreamGetAvailableForRead(stream, available);
    uint64_t capacity = told || count <= kFirstChunk ? count : kFirstChunk;
    void *block = nullptr;
    if (!KvMemoryAllocate(capacity, &block))
        return false;

    uint64_t filled = 0;
    while (filled < count) {
        if (filled == capacity) {
            // With count 200000 and no known remainder, capacity goes 65536, 131072, 200000, and
            // each growth waits until the bytes before it have been read.
            capacity = capacity * 2 < count ? capacity * 2 : count;
            void *grown = nullptr;
            if (!KvMemoryReallocate(block, capacity, &grown)) {
                KvMemoryDeallocate(block);
                return false;
            }
            block = grown;
        }
        if (!KvStreamRead(stream, static_cast<uint8_t *>(block) + filled, capacity - filled)) {
            KvMemoryDeallocate(block);
            return false;
        }
        filled = capacity;
    }
    r_block = block;
    return true;
}
