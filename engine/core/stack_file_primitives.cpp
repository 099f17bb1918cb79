// Fixed-width integers, reals, colours, the compact length and raw bytes of
// the stack-file formats.
#include "engine/core/stack_file_primitives.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/stack_file_io_internal.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"

// Moves the basic values of stack files between memory and a KvIoHandle. Integers of 16 and 32
// bits are big-endian in the file, and g_swapBytes decides for all of them whether this machine
// has to swap. The signed, colour and compact-length functions are built on the unsigned ones, so
// byte order is handled in Swap16 and Swap32 alone. Reads of a known size go through
// KvStackFileReadExact, which makes a short read a failure; KvIoReadLine and KvIoReadRemainingData
// ask the handle directly, because for them a short read is normal.
bool g_swapBytes = std::endian::native == std::endian::little;

namespace {

// Swapping twice gives the value back, so the same function serves reading and writing. 0x1234 is
// stored as the bytes 12 34 on either kind of machine.
uint16_t Swap16(uint16_t value) {
    return g_swapBytes ? __builtin_bswap16(value) : value;
}

uint32_t Swap32(uint32_t value) {
    return g_swapBytes ? __builtin_bswap32(value) : value;
}

// Reads whole chunks of this size when the input's end is not known, so that
// a false count in a damaged file costs no more memory than the input holds.
constexpr uint64_t kUnboundedChunk = 1 << 20;

} // namespace

// A status other than normal is passed on as it is; a normal status with too few bytes becomes an
// error. The buffer may be partly filled after a failure. A count of zero succeeds without
// touching the handle.
KvIoStatus KvStackFileReadExact(void *buffer, uint32_t count, KvIoHandle *handle) {
    if (count == 0)
        return kKvIoStatusNormal;
    uint32_t got = 0;
    KvIoStatus status = KvIoHandleReadAvailable(buffer, count, handle, got);
    if (status != kKvIoStatusNormal)
        return status;
    return got == count ? kKvIoStatusNormal : kKvIoStatusError;
}

KvIoStatus KvStackFileReadBlock(KvIoHandle *handle, uint64_t count, const KvStackFileReadState &state,
                                char *&r_bytes) {
    uint64_t remaining = 0;
    bool known = state.GetRemaining(handle, remaining);
    // Tested before anything is allocated. The 32-bit limit also makes the narrowing cast in the
    // loop lossless.
    if ((known && count > remaining) || count > UINT32_MAX)
        return kKvIoStatusError;
    // With a known end the buffer has its full size at once and the loop runs a single time.
    // Without one, a count of 3 MiB is read with capacities of 1, 2 and 3 MiB, each growth only
    // after the previous part has arrived. A count of zero skips the loop and gives just the
    // terminator.
    uint64_t capacity = known ? count : std::min(count, kUnboundedChunk);
    char *bytes = nullptr;
    // The extra byte is for the zero written at the end; it isn't part of the capacity, so the
    // reads can't fill it.
    if (!KvMemoryAllocate(capacity + 1, reinterpret_cast<void **>(&bytes)))
        return kKvIoStatusError;
    uint64_t done = 0;
    while (done < count) {
        if (done == capacity) {
            capacity = std::min(count, capacity * 2);
            void *grown = nullptr;
            if (!KvMemoryReallocate(bytes, capacity + 1, &grown)) {
                KvMemoryDeallocate(bytes);
                return kKvIoStatusError;
            }
            bytes = static_cast<char *>(grown);
        }
        KvIoStatus status = KvStackFileReadExact(bytes + done, static_cast<uint32_t>(capacity - done), handle);
        if (status != kKvIoStatusNormal) {
            KvMemoryDeallocate(bytes);
            return status;
        }
        done = capacity;
    }
    bytes[count] = '\0';
    // Set only on success; the buffer then belongs to the caller. Every failure above frees it
    // first.
    r_bytes = bytes;
    return kKvIoStatusNormal;
}

KvIoStatus KvIoReadUInt8(uint8_t &r_value, KvIoHandle *handle) {
    return KvStackFileReadExact(&r_value, 1, handle);
}

KvIoStatus KvIoReadInt8(int8_t &r_value, KvIoHandle *handle) {
    return KvStackFileReadExact(&r_value, 1, handle);
}

KvIoStatus KvIoReadUInt16(uint16_t &r_value, KvIoHandle *handle) {
    // Read into a local, so the caller's value is unchanged when the read fails. KvIoReadUInt32
    // does the same.
    uint16_t raw;
    KvIoStatus status = KvStackFileReadExact(&raw, 2, handle);
    if (status == kKvIoStatusNormal)
        r_value = Swap16(raw);
    return status;
}

KvIoStatus KvIoReadInt16(int16_t &r_value, KvIoHandle *handle) {
    uint16_t value;
    KvIoStatus status = KvIoReadUInt16(value, handle);
    if (status == kKvIoStatusNormal)
        r_value = static_cast<int16_t>(value);
    return status;
}

KvIoStatus KvIoReadUInt32(uint32_t &r_value, KvIoHandle *handle) {
    uint32_t raw;
    KvIoStatus status = KvStackFileReadExact(&raw, 4, handle);
    if (status == kKvIoStatusNormal)
        r_value = Swap32(raw);
    return status;
}

KvIoStatus KvIoReadInt32(int32_t &r_value, KvIoHandle *handle) {
    uint32_t value;
    KvIoStatus status = KvIoReadUInt32(value, handle);
    if (status == kKvIoStatusNormal)
        r_value = static_cast<int32_t>(value);
    return status;
}

KvIoStatus KvIoWriteUInt8(uint8_t value, KvIoHandle *handle) {
    return KvIoHandleWrite(&value, 1, 1, handle);
}

KvIoStatus KvIoWriteInt8(int8_t value, KvIoHandle *handle) {
    return KvIoHandleWrite(&value, 1, 1, handle);
}

KvIoStatus KvIoWriteUInt16(uint16_t value, KvIoHandle *handle) {
    uint16_t raw = Swap16(value);
    return KvIoHandleWrite(&raw, 2, 1, handle);
}

KvIoStatus KvIoWriteInt16(int16_t value, KvIoHandle *handle) {
    return KvIoWriteUInt16(static_cast<uint16_t>(value), handle);
}

KvIoStatus KvIoWriteUInt32(uint32_t value, KvIoHandle *handle) {
    uint32_t raw = Swap32(value);
    return KvIoHandleWrite(&raw, 4, 1, handle);
}

KvIoStatus KvIoWriteInt32(int32_t value, KvIoHandle *handle) {
    return KvIoWriteUInt32(static_cast<uint32_t>(value), handle);
}

// The bytes are taken as they stand, without the swap that integers get, and KvIoWriteReal32
// writes them the same way. The 64-bit pair follows the same rule, so a change to one side needs
// the same change on the other.
KvIoStatus KvIoReadReal32(float &r_value, KvIoHandle *handle) {
    return KvStackFileReadExact(&r_value, 4, handle);
}

KvIoStatus KvIoWriteReal32(float value, KvIoHandle *handle) {
    return KvIoHandleWrite(&value, 4, 1, handle);
}

KvIoStatus KvIoReadReal64(double &r_value, KvIoHandle *handle) {
    return KvStackFileReadExact(&r_value, 8, handle);
}

KvIoStatus KvIoWriteReal64(double value, KvIoHandle *handle) {
    return KvIoHandleWrite(&value, 8, 1, handle);
}

KvIoStatus KvIoReadColor(KvColor &r_color, KvIoHandle *handle) {
    // Filled as a whole before it is handed over, so a failure after red or green doesn't leave
    // the caller with a mixed colour.
    KvColor color;
    KvIoStatus status = KvIoReadUInt16(color.red, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt16(color.green, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt16(color.blue, handle);
    if (status == kKvIoStatusNormal)
        r_color = color;
    return status;
}

KvIoStatus KvIoWriteColor(const KvColor &color, KvIoHandle *handle) {
    KvIoStatus status = KvIoWriteUInt16(color.red, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt16(color.green, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt16(color.blue, handle);
    return status;
}

KvIoStatus KvIoReadCompactLength(uint32_t &r_length, KvIoHandle *handle) {
    uint16_t first;
    KvIoStatus status = KvIoReadUInt16(first, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // A clear top bit means that these two bytes are the whole length.
    if ((first & 0x8000) == 0) {
        r_length = first;
        return kKvIoStatusNormal;
    }
    uint16_t second;
    status = KvIoReadUInt16(second, handle);
    // The first word gives the low 15 bits and the second the 16 bits above them, so the largest
    // length is 0x7FFFFFFF. The words 0xA345 and 2 give 0x10000 + 0x2345 = 0x12345.
    if (status == kKvIoStatusNormal)
        r_length = (uint32_t(second) << 15) | (first & 0x7FFF);
    return status;
}

KvIoStatus KvIoWriteCompactLength(uint32_t length, KvIoHandle *handle) {
    // The short form is written only below 0x4000, though the reader takes it up to 0x7FFF. Code
    // that counts the bytes written has to use this same limit: 0x5000 takes four bytes here.
    if (length < 0x4000)
        return KvIoWriteUInt16(static_cast<uint16_t>(length), handle);
    // Such a length needs more than the 31 bits the two words hold. It is refused before anything
    // is written.
    if (length >= 0x80000000u)
        return kKvIoStatusError;
    // Bit 15 of the length is lost under the flag but returns as the lowest bit of the second
    // word: 0x18000 is written as 0x8000 and 3, and 3 << 15 is 0x18000 again.
    KvIoStatus status = KvIoWriteUInt16(static_cast<uint16_t>((length & 0xFFFF) | 0x8000), handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt16(static_cast<uint16_t>(length >> 15), handle);
    return status;
}

KvIoStatus KvIoReadBytes(void *buffer, uint32_t count, KvIoHandle *handle) {
    return KvStackFileReadExact(buffer, count, handle);
}

KvIoStatus KvIoWriteBytes(const void *buffer, uint32_t count, KvIoHandle *handle) {
    return KvIoHandleWrite(buffer, 1, count, handle);
}

KvIoStatus KvIoHandleReadBytes(void *buffer, uint32_t count, KvIoHandle *handle) {
    return KvStackFileReadExact(buffer, count, handle);
}

KvIoStatus KvIoHandleWriteItems(const void *buffer, uint32_t itemSize, uint32_t itemCount, KvIoHandle *handle) {
    return KvIoHandleWrite(buffer, itemSize, itemCount, handle);
}

// The amount isn't known beforehand, so the buffer starts at 65536 bytes and doubles whenever it
// is full, until a read brings nothing or gives a status other than normal. With no data left the
// result is an empty data value.
KvIoStatus KvIoReadRemainingData(KvDataRef &r_data, KvIoHandle *handle) {
    uint8_t *bytes = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;
    for (;;) {
        if (count == capacity) {
            uint64_t grown = capacity == 0 ? 65536 : capacity * 2;
            if (grown > UINT32_MAX)
                break;
            void *block = nullptr;
            if (!KvMemoryReallocate(bytes, grown, &block)) {
                KvMemoryDeallocate(bytes);
                return kKvIoStatusError;
            }
            bytes = static_cast<uint8_t *>(block);
            capacity = grown;
        }
        uint32_t got = 0;
        KvIoStatus status =
            KvIoHandleReadAvailable(bytes + count, static_cast<uint32_t>(capacity - count), handle, got);
        // Added before the status is tested, so bytes that arrive together with an end status are
        // kept.
        count += got;
        if (status != kKvIoStatusNormal || got == 0)
            break;
    }
    bool made = KvDataCreateWithBytes(bytes, static_cast<uint32_t>(count), r_data);
    KvMemoryDeallocate(bytes);
    return made ? kKvIoStatusNormal : kKvIoStatusError;
}

// Reads a buffer's worth at once, cuts it at the first line feed and moves the handle back over
// the rest. The feed isn't kept, but a carriage return before it is. A null buffer or a size of
// zero reads nothing and gives normal.
KvIoStatus KvIoReadLine(char *buffer, uint32_t size, KvIoHandle *handle) {
    if (buffer == nullptr || size == 0)
        return kKvIoStatusNormal;
    uint32_t got = 0;
    KvIoStatus status = KvIoHandleReadAvailable(buffer, size, handle, got);
    // Only an empty read returns the handle's status. When some bytes came, a last line without a
    // feed still gives normal, and the end shows on the next call.
    if (got == 0) {
        buffer[0] = '\0';
        return status;
    }
    // A full buffer gives up its last byte to the terminator; a short read at
    // the end of the data has room for it, so the last line keeps every byte.
    uint32_t length = got == size ? got - 1 : got;
    buffer[length] = '\0';
    const char *feed = static_cast<const char *>(memchr(buffer, '\n', length));
    if (feed == nullptr)
        return kKvIoStatusNormal;
    uint32_t line = static_cast<uint32_t>(feed - buffer);
    buffer[line] = '\0';
    // Counts from got, not length, so that a byte given up to the terminator is stepped back over
    // too. With 16 bytes read and the feed at index 5 the handle moves back 10, to the byte after
    // the feed.
    return KvIoHandleSeekCur(handle, -static_cast<int64_t>(got - line - 1));
}
