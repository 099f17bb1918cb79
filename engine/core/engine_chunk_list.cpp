// The tagged chunk list and its container: "QDCT", the big-endian total
// length, the Adler-32 of everything after the 12-byte header, then each
// chunk's id, size and data padded to a multiple of 4.
#include <cstring>

#include "engine/core/engine_lists.h"
#include "foundation/kv_memory.h"

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'D', 'C', 'T'};
// Four bytes each for the magic, the total length and the checksum. The length counts these 12
// bytes; the checksum leaves them out.
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kChunkHeaderSize = 8;

uint32_t ReadBigEndian(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void WriteBigEndian(uint8_t *bytes, uint32_t value) {
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. It works in 64 bits because adding 3 to
// a size near the 32-bit limit would wrap.
uint64_t Padded(uint64_t size) {
    return (size + 3) & ~uint64_t(3);
}

void DeleteRecord(KvChunkList *record) {
    KvMemoryDeallocate(record->data);
    KvMemoryDeallocate(record);
}

// Makes an unlinked record with its own copy of the bytes. If the second allocation fails the
// first is undone, and r_record is written only on success.
bool NewRecord(uint32_t id, const void *bytes, uint32_t size, KvChunkList *&r_record) {
    void *data;
    if (!(size != 0 ? KvMemoryAllocateCopy(bytes, size, &data) : KvMemoryAllocate(0, &data)))
        return false;
    KvChunkList *record;
    if (!KvMemoryNewArray(1, record)) {
        KvMemoryDeallocate(data);
        return false;
    }
    *record = KvChunkList{nullptr, id, static_cast<uint8_t *>(data), size};
    r_record = record;
    return true;
}

// Moves a record into the list as KvChunkListSet would store its data.
void Adopt(KvChunkList *&x_list, KvChunkList *record) {
    // A known id keeps its record and place in the list and takes over the new data, after which
    // the emptied new record is freed. A new id goes to the front. Either way the caller must not
    // use record again.
    KvChunkList *existing = KvChunkListFind(x_list, record->id);
    if (existing == nullptr) {
        record->next = x_list;
        x_list = record;
        return;
    }
    KvMemoryDeallocate(existing->data);
    existing->data = record->data;
    existing->size = record->size;
    KvMemoryDeallocate(record);
}

} // namespace

// Keeps two running sums, a from 1 and b from 0, and joins them with b in the high half. The
// single byte 0x61 makes both 98, giving 0x00620062; no bytes at all give 1. The remainder is
// taken once per run instead of once per byte.
uint32_t KvAdler32(const uint8_t *bytes, uint32_t length) {
    constexpr uint32_t kModulus = 65521;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
    constexpr uint32_t kRun = 5552;
    uint32_t a = 1, b = 0;
    while (length > 0) {
        uint32_t run = length < kRun ? length : kRun;
        length -= run;
        for (uint32_t index = 0; index < run; index++) {
            a += bytes[index];
            b += a;
        }
        bytes += run;
        a %= kModulus;
        b %= kModulus;
    }
    return b << 16 | a;
}

// The copy is made before the list changes, so a failure leaves the list as it was, and bytes may
// even point into the data being replaced.
bool KvChunkListSet(KvChunkList *&x_list, uint32_t id, const void *bytes, uint32_t size) {
    KvChunkList *record;
    if (!NewRecord(id, bytes, size, record))
        return false;
    Adopt(x_list, record);
    return true;
}

// Lends the list's own data without copying. The pointer holds until the id is set again or the
// list is deleted; for an unknown id the outputs are left alone.
bool KvChunkListGet(KvChunkList *list, uint32_t id, const uint8_t *&r_bytes, uint32_t &r_size) {
    KvChunkList *record = KvChunkListFind(list, id);
    if (record == nullptr)
        return false;
    r_bytes = record->data;
    r_size = record->size;
    return true;
}

KvChunkList *KvChunkListFind(KvChunkList *list, uint32_t id) {
    for (; list != nullptr; list = list->next)
        if (list->id == id)
            return list;
    return nullptr;
}

void KvChunkListDelete(KvChunkList *&x_list) {
    while (x_list != nullptr) {
        KvChunkList *next = x_list->next;
        DeleteRecord(x_list);
        x_list = next;
    }
}

// Merges a container into the list, where a chunk replaces an existing one of the same id. The
// stored length must equal the buffer's length exactly, so trailing bytes are refused as well as
// missing ones.
bool KvChunkListParse(KvChunkList *&x_list, const uint8_t *bytes, uint32_t length) {
    if (length < kHeaderSize || memcmp(bytes, kMagic, sizeof kMagic) != 0 || ReadBigEndian(bytes + 4) != length)
        return false;
    if (KvAdler32(bytes + kHeaderSize, length - kHeaderSize) != ReadBigEndian(bytes + 8))
        return false;
    // Every chunk is copied before the list changes, so a failure leaves it
    // as it was; the copies are in container order, oldest first.
    KvChunkList *parsed = nullptr;
    // Points at the link to fill next, which appends in container order without walking the list.
    KvChunkList **tail = &parsed;
    uint32_t position = kHeaderSize;
    while (position < length) {
        uint32_t remaining = length - position;
        KvChunkList *record = nullptr;
        // The first test keeps the size field inside the buffer and the subtraction from wrapping.
        // Comparing by subtraction also avoids adding 8 to an untrusted size, which could
        // overflow.
        bool fits = remaining >= kChunkHeaderSize &&
                    ReadBigEndian(bytes + position + 4) <= remaining - kChunkHeaderSize;
        if (!fits || !NewRecord(ReadBigEndian(bytes + position), bytes + position + kChunkHeaderSize,
                                ReadBigEndian(bytes + position + 4), record)) {
            KvChunkListDelete(parsed);
            return false;
        }
        *tail = record;
        tail = &record->next;
        uint64_t padded = kChunkHeaderSize + Padded(record->size);
        // The last chunk may come without its padding: a size of 5 with 13 bytes left pads to 16,
        // which is past the end, so the position becomes length and the loop stops.
        position = padded >= remaining ? length : position + uint32_t(padded);
    }
    while (parsed != nullptr) {
        KvChunkList *record = parsed;
        // Advanced before Adopt, which either rewrites the record's next link or frees it.
        // Adopting in container order lets the last of several equal ids win, and new ids 1, 2, 3
        // end up in the list as 3, 2, 1.
        parsed = record->next;
        Adopt(x_list, record);
    }
    return true;
}

// Writes the list into one new block that the caller then owns. A chunk of 5 bytes takes 8 for its
// header and 8 for its padded data, so alone it makes a container of 28; an empty list gives just
// the 12-byte header.
bool KvChunkListSerialize(const KvChunkList *list, uint8_t *&r_bytes, uint32_t &r_length) {
    uint64_t length = kHeaderSize;
    for (const KvChunkList *record = list; record != nullptr; record = record->next)
        length += kChunkHeaderSize + Padded(record->size);
    // The total is summed in 64 bits so that this check can see a length the 32-bit header field
    // could not hold.
    if (length > UINT32_MAX)
        return false;
    uint8_t *bytes;
    if (!KvMemoryNewArray(size_t(length), bytes))
        return false;
    memcpy(bytes, kMagic, sizeof kMagic);
    WriteBigEndian(bytes + 4, uint32_t(length));
    uint8_t *cursor = bytes + kHeaderSize;
    for (const KvChunkList *record = list; record != nullptr; record = record->next) {
        WriteBigEndian(cursor, record->id);
        WriteBigEndian(cursor + 4, record->size);
        if (record->size != 0)
            memcpy(cursor + kChunkHeaderSize, record->data, record->size);
        // The array starts zero-filled, so the padding is already in place.
        cursor += kChunkHeaderSize + Padded(record->size);
    }
    // Computed last, since it covers the chunks written by the loop.
    WriteBigEndian(bytes + 8, KvAdler32(bytes + kHeaderSize, uint32_t(length) - kHeaderSize));
    r_bytes = bytes;
    r_length = uint32_t(length);
    return true;
}
