/*
 * Carries the non-template work behind the containers: head upkeep for rings, sorted range arrays,
 * and byte buffers that are appended to and read back at a moving position. The ring functions
 * build on each other, so moving a node to the front is a removal followed by an append and a head
 * change. The counted-block functions likewise rest on the plain append and read, which hold the
 * bounds checks. Callers own each block, size and position, and pass the same variables to
 * successive calls.
 */
#include "engine/core/engine_lists.h"

#include <cstring>

#include "foundation/kv_memory.h"

// The node before the head is the tail, so inserting before the head appends without walking the
// ring.
void KvDLListAppendNode(KvDLListNode *node, KvDLListNode *&x_head) {
    if (x_head == nullptr)
        x_head = node;
    else
        x_head->InsertBefore(node);
}

void KvDLListInsertAtFrontNode(KvDLListNode *node, KvDLListNode *&x_head) {
    KvDLListAppendNode(node, x_head);
    // The ring is circular: the node just appended at the tail already precedes the old head, so
    // moving the head pointer alone makes it first.
    x_head = node;
}

void KvDLListMoveToFrontNode(KvDLListNode *node, KvDLListNode *&x_head) {
    if (node == x_head)
        return;
    // Removal also leaves the node lone, as the insertion requires.
    KvDLListRemoveNode(node, x_head);
    KvDLListInsertAtFrontNode(node, x_head);
}

KvDLListNode *KvDLListRemoveNode(KvDLListNode *node, KvDLListNode *&x_head) {
    // The successor must be read before Unlink, which points the node at itself.
    if (node == x_head)
        x_head = node->IsLone() ? nullptr : node->Next();
    node->Unlink();
    return node;
}

bool KvRangeListInsert(KvRange *&x_ranges, uint32_t &x_count, int32_t from, int32_t to) {
    KvRange *ranges;
    // One extra element is enough, since an insertion adds at most one range and merging only
    // lowers the count.
    if (!KvMemoryNewArray(size_t(x_count) + 1, ranges))
        return false;
    uint32_t read = 0, written = 0;
    // Ranges that end before from - 1 neither overlap nor touch the new one.
    while (read < x_count && int64_t(x_ranges[read].to) < int64_t(from) - 1)
        ranges[written++] = x_ranges[read++];
    if (read < x_count && x_ranges[read].from < from)
        from = x_ranges[read].from;
    // Swallows each range that overlaps or touches the new one. With {1,3},{5,7},{20,30}, adding
    // 4..4 first takes from = 1, then to = 7, and stops at 20, giving {1,7},{20,30}. The 64-bit
    // arithmetic keeps the - 1 from overflowing at the lowest int32 value.
    while (read < x_count && int64_t(x_ranges[read].from) - 1 <= to) {
        if (x_ranges[read].to > to)
            to = x_ranges[read].to;
        read++;
    }
    ranges[written++] = KvRange{from, to};
    while (read < x_count)
        ranges[written++] = x_ranges[read++];
    KvMemoryDeallocate(x_ranges);
    x_ranges = ranges;
    x_count = written;
    return true;
}

// Binary search, which relies on the ranges being sorted and disjoint; an empty list gives false.
bool KvRangeListContains(const KvRange *ranges, uint32_t count, int32_t value) {
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (value < ranges[middle].from)
            high = middle;
        else if (value > ranges[middle].to)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

bool KvByteBufferAppend(uint8_t *&x_block, uint32_t &x_size, uint32_t &x_used, const void *bytes, uint32_t count) {
    if (count == 0)
        return true;
    // Keeps x_used + count from wrapping round to a small size.
    if (count > UINT32_MAX - x_used)
        return false;
    uint32_t needed = x_used + count;
    if (needed > x_size) {
        void *block;
        // Reallocation may move the block, so bytes must not point into it.
        if (!KvMemoryReallocate(x_block, needed, &block))
            return false;
        x_block = static_cast<uint8_t *>(block);
        x_size = needed;
    }
    memcpy(x_block + x_used, bytes, count);
    x_used = needed;
    return true;
}

bool KvByteBufferAppendUInt32(uint8_t *&x_block, uint32_t &x_size, uint32_t &x_used, uint32_t value) {
    return KvByteBufferAppend(x_block, x_size, x_used, &value, sizeof value);
}

bool KvByteBufferAppendBlock(uint8_t *&x_block, uint32_t &x_size, uint32_t &x_used, const void *bytes,
                             uint32_t count) {
    uint32_t used = x_used;
    if (!KvByteBufferAppendUInt32(x_block, x_size, x_used, count))
        return false;
    if (!KvByteBufferAppend(x_block, x_size, x_used, bytes, count)) {
        // Takes the count back out, so no reader meets a count without its bytes. The block may
        // have grown meanwhile; x_block and x_size still describe it.
        x_used = used;
        return false;
    }
    return true;
}

bool KvByteBufferRead(const uint8_t *bytes, uint32_t length, uint32_t &x_position, void *r_out, uint32_t count) {
    // The first test keeps the subtraction from wrapping.
    if (x_position > length || length - x_position < count)
        return false;
    if (count != 0)
        memcpy(r_out, bytes + x_position, count);
    x_position += count;
    return true;
}

bool KvByteBufferReadUInt32(const uint8_t *bytes, uint32_t length, uint32_t &x_position, uint32_t &r_value) {
    return KvByteBufferRead(bytes, length, x_position, &r_value, sizeof r_value);
}

bool KvByteBufferReadBlock(const uint8_t *bytes, uint32_t length, uint32_t &x_position, uint8_t *&x_block,
                           uint32_t &x_size) {
    // Works on a copy, so a failure after the count was read leaves x_position at the count.
    uint32_t position = x_position;
    uint32_t count;
    if (!KvByteBufferReadUInt32(bytes, length, position, count))
        return false;
    if (count == 0) {
        x_position = position;
        x_size = 0;
        return true;
    }
    // Checked before allocating, so a count of 1000 with 10 bytes left fails without requesting
    // memory.
    if (length - position < count || (x_block != nullptr && x_size < count))
        return false;
    uint8_t *block = x_block;
    if (block == nullptr) {
        void *allocated;
        if (!KvMemoryAllocate(count, &allocated))
            return false;
        block = static_cast<uint8_t *>(allocated);
    }
    memcpy(block, bytes + position, count);
    x_block = block;
    x_size = count;
    x_position = position + count;
    return true;
}

namespace {

// The capacity a growable buffer of this length has.
uint64_t GrowableCapacity(uint64_t length) {
    // Rounds up to a whole step: 5000 gives 8192, and 65537 gives 131072.
    uint64_t step = length <= 65536 ? 4096 : 65536;
    return (length + step - 1) / step * step;
}

} // namespace

KvIoStatus KvGrowableBufferAppend(uint8_t *&x_block, uint32_t &x_length, const void *bytes, uint32_t item_size,
                                  uint32_t item_count) {
    uint64_t count = uint64_t(item_size) * item_count;
    uint64_t length = x_length + count;
    if (length > UINT32_MAX)
        return kKvIoStatusError;
    uint64_t capacity = GrowableCapacity(length);
    // No capacity is stored; it is recomputed from the old length, so the block must have been
    // grown by this same rule. Going from 4000 to 4050 bytes stays within 4096, while 4200
    // reallocates to 8192.
    if (x_block == nullptr || capacity > GrowableCapacity(x_length)) {
        void *block;
        if (!KvMemoryReallocate(x_block, capacity > UINT32_MAX ? UINT32_MAX : size_t(capacity), &block))
            return kKvIoStatusError;
        x_block = static_cast<uint8_t *>(block);
    }
    if (count != 0)
        memcpy(x_block + x_length, bytes, size_t(count));
    x_length = uint32_t(length);
    return kKvIoStatusNormal;
}
