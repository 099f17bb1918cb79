// Big-endian typed reads and writes over the generic stream operations.
#include <cstring>

#include "foundation/kv_stream.h"
#include "foundation/stream_internal.h"

namespace {

// Moves fixed-size numbers through a stream with the most significant byte first, whatever the
// byte order of the machine. The templates work on unsigned types, where shifts are well defined;
// signed integers and doubles are converted to or from an unsigned type of the same width around
// them. Unsigned bytes have a shortcut that reads straight from a memory stream. A failed read
// leaves the caller's value unchanged.
template <typename Unsigned>
bool ReadBigEndian(KvStreamRef stream, Unsigned &r_value) {
    uint8_t bytes[sizeof(Unsigned)];
    if (!KvStreamRead(stream, bytes, sizeof bytes))
        return false;
    Unsigned value = 0;
    // Each byte pushes the earlier ones up by eight bits: 0x12 then 0x34 gives 0x12, then 0x1200 |
    // 0x34 = 0x1234. The cast drops the bits that integer promotion would keep for narrow types.
    for (uint8_t byte : bytes)
        value = Unsigned(value << 8) | byte;
    r_value = value;
    return true;
}

template <typename Unsigned>
bool WriteBigEndian(KvStreamRef stream, Unsigned value) {
    uint8_t bytes[sizeof(Unsigned)];
    // Fills from the last byte back, taking the low eight bits each time: 0x1234 puts 0x34 in
    // bytes[1], then 0x12 in bytes[0]. The test compares before decrementing, so index 0 is
    // handled and the unsigned counter does not go wrong.
    for (size_t i = sizeof(Unsigned); i-- > 0; value = Unsigned(value >> 8))
        bytes[i] = uint8_t(value);
    return KvStreamWrite(stream, bytes, sizeof bytes);
}

template <typename Signed, typename Unsigned>
bool ReadSigned(KvStreamRef stream, Signed &r_value) {
    Unsigned bits = 0;
    if (!ReadBigEndian(stream, bits))
        return false;
    // The bit pattern is kept as two's complement, so the bytes FF FE read as int16_t give -2.
    r_value = static_cast<Signed>(bits);
    return true;
}

} // namespace

KV_API bool KvStreamReadUInt8(KvStreamRef stream, uint8_t &r_value) {
    // Readers of tags and varints take one byte at a time: from memory it is
    // read where it lies.
    size_t remaining = 0;
    const uint8_t *bytes = KvStreamPeekMemory(stream, remaining);
    // Null usually means another kind of stream, which goes through its read callback. A memory
    // stream made over a null pointer with length 0 also lands here and fails in the generic read.
    if (bytes == nullptr)
        return ReadBigEndian(stream, r_value);
    if (remaining == 0)
        return false;
    r_value = bytes[0];
    KvStreamAdvanceMemory(stream, 1);
    return true;
}
KV_API bool KvStreamReadInt8(KvStreamRef stream, int8_t &r_value) {
    return ReadSigned<int8_t, uint8_t>(stream, r_value);
}
KV_API bool KvStreamReadUInt16(KvStreamRef stream, uint16_t &r_value) {
    return ReadBigEndian(stream, r_value);
}
KV_API bool KvStreamReadInt16(KvStreamRef stream, int16_t &r_value) {
    return ReadSigned<int16_t, uint16_t>(stream, r_value);
}
KV_API bool KvStreamReadUInt32(KvStreamRef stream, uint32_t &r_value) {
    return ReadBigEndian(stream, r_value);
}
KV_API bool KvStreamReadInt32(KvStreamRef stream, int32_t &r_value) {
    return ReadSigned<int32_t, uint32_t>(stream, r_value);
}
KV_API bool KvStreamReadUInt64(KvStreamRef stream, uint64_t &r_value) {
    return ReadBigEndian(stream, r_value);
}
KV_API bool KvStreamReadInt64(KvStreamRef stream, int64_t &r_value) {
    return ReadSigned<int64_t, uint64_t>(stream, r_value);
}
KV_API bool KvStreamReadDouble(KvStreamRef stream, double &r_value) {
    uint64_t bits = 0;
    if (!ReadBigEndian(stream, bits))
        return false;
    // Copies the bits rather than converting the number, so every pattern, NaNs included, arrives
    // as it was written; a pointer cast would break the aliasing rules.
    std::memcpy(&r_value, &bits, sizeof bits);
    return true;
}

KV_API bool KvStreamWriteUInt8(KvStreamRef stream, uint8_t value) {
    return WriteBigEndian(stream, value);
}
KV_API bool KvStreamWriteInt8(KvStreamRef stream, int8_t value) {
    // The cast selects the unsigned template and keeps the bits: -2 is written as FE.
    return WriteBigEndian(stream, static_cast<uint8_t>(value));
}
KV_API bool KvStreamWriteUInt16(KvStreamRef stream, uint16_t value) {
    return WriteBigEndian(stream, value);
}
KV_API bool KvStreamWriteInt16(KvStreamRef stream, int16_t value) {
    return WriteBigEndian(stream, static_cast<uint16_t>(value));
}
KV_API bool KvStreamWriteUInt32(KvStreamRef stream, uint32_t value) {
    return WriteBigEndian(stream, value);
}
KV_API bool KvStreamWriteInt32(KvStreamRef stream, int32_t value) {
    return WriteBigEndian(stream, static_cast<uint32_t>(value));
}
KV_API bool KvStreamWriteUInt64(KvStreamRef stream, uint64_t value) {
    return WriteBigEndian(stream, value);
}
KV_API bool KvStreamWriteInt64(KvStreamRef stream, int64_t value) {
    return WriteBigEndian(stream, static_cast<uint64_t>(value));
}
KV_API bool KvStreamWriteDouble(KvStreamRef stream, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteBigEndian(stream, bits);
}
