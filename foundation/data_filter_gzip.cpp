// Gzip members (RFC 1952) over zlib's raw deflate and its CRC-32.
#include <zlib.h>

#include "foundation/kv_data.h"
#include "foundation/kv_data_filter.h"
#include "foundation/kv_memory.h"

namespace {

// Packs a byte string into one gzip member and unpacks such a member again. Compression writes the
// fixed header, the raw deflate stream and a trailer into a single block, which it then hands to
// the new data value. Decompression checks the header, steps over its optional fields, reads the
// checksum and size from the last eight bytes, and only then inflates what lies between. The
// result is accepted only if both its length and its CRC-32 agree with that trailer.
constexpr uint8_t kHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03};
constexpr size_t kHeaderSize = sizeof kHeader;
constexpr size_t kTrailerSize = 8;
// The minus sign makes zlib read and write bare deflate data, without its own header and checksum;
// the gzip header and trailer are handled here instead.
constexpr int kRawWindowBits = -15;

enum : uint8_t {
    kFlagHeaderCrc = 2,
    kFlagExtra = 4,
    kFlagName = 8,
    kFlagComment = 16,
    kFlagsReserved = 0xE0,
};

// Deflate cannot expand less than this, so a larger stated size is a lie.
constexpr uint64_t kMaximumInflateRatio = 1032;

void PutLittleEndian32(uint8_t *at, uint32_t value) {
    // The lowest byte goes first whatever the machine's byte order: 0x01020304 is stored as 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t *at) {
    // Each byte is widened before its shift, since a promoted int could not hold a top byte of
    // 0x80 or more shifted by 24.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The offset just past the zero byte at or after at, or length when there is none.
size_t SkipZeroTerminated(const uint8_t *bytes, size_t at, size_t length) {
    while (at < length && bytes[at] != 0)
        ++at;
    return at < length ? at + 1 : length;
}

// The offset of the deflate stream, or false when the optional header fields
// run past the end.
bool FindCompressedStart(const uint8_t *bytes, size_t length, size_t &r_start) {
    // Reading byte 3 needs a full fixed header, which KvDataFilterGzipIsCompressed has checked by
    // this point. The optional fields have a fixed order, so the tests below must keep theirs.
    uint8_t flags = bytes[3];
    size_t at = kHeaderSize;
    if (flags & kFlagExtra) {
        // at never passes length, so this subtraction cannot wrap; each later step keeps that
        // true.
        if (length - at < 2)
            return false;
        // The field length is little-endian: bytes 05 01 mean 261 bytes to skip.
        size_t extraLength = size_t(bytes[at]) | size_t(bytes[at + 1]) << 8;
        at += 2;
        if (length - at < extraLength)
            return false;
        at += extraLength;
    }
    if (flags & kFlagName)
        at = SkipZeroTerminated(bytes, at, length);
    if (flags & kFlagComment)
        at = SkipZeroTerminated(bytes, at, length);
    if (flags & kFlagHeaderCrc) {
        // The two checksum bytes are stepped over, not compared with anything.
        if (length - at < 2)
            return false;
        at += 2;
    }
    r_start = at;
    return true;
}

// Inflates the raw stream into a buffer that grows towards the stated size;
// the stream must end exactly there.
bool InflateExactly(const uint8_t *input, size_t inputLength, uint32_t statedSize, uint8_t *&r_output) {
    z_stream stream = {};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK)
        return false;

    size_t capacity = statedSize;
    // Starting from a guess based on the input keeps a false stated size from claiming a large
    // block at once. With 1000 input bytes and 100000 stated, the buffer goes 8096, 16192, 32384,
    // 64768, 100000.
    uint64_t firstGuess = uint64_t(inputLength) * 4 + 4096;
    if (firstGuess < capacity)
        capacity = size_t(firstGuess);
    void *block = nullptr;
    if (!KvMemoryAllocate(capacity, &block)) {
        inflateEnd(&stream);
        return false;
    }
    uint8_t *output = static_cast<uint8_t *>(block);

    stream.next_in = const_cast<Bytef *>(input);
    stream.avail_in = uInt(inputLength);
    size_t produced = 0;
    int result = Z_OK;
    for (;;) {
        // The output position is set anew on each pass because growing may have moved the block.
        stream.next_out = output + produced;
        stream.avail_out = uInt(capacity - produced);
        // With Z_FINISH, a full output buffer shows up as Z_BUF_ERROR, which is not fatal:
        // inflating can go on once there is more room.
        result = inflate(&stream, Z_FINISH);
        produced = capacity - stream.avail_out;
        if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR))
            break;
        // Out of room: grow unless the stated size is reached, which makes
        // more output a length mismatch.
        if (stream.avail_out != 0 || capacity == statedSize)
            break;
        size_t grown = capacity * 2 < statedSize ? capacity * 2 : statedSize;
        // When growing fails, the old block still belongs to this function and has to be freed.
        if (!KvMemoryReallocate(output, grown, &block)) {
            KvMemoryDeallocate(output);
            inflateEnd(&stream);
            return false;
        }
        output = static_cast<uint8_t *>(block);
        capacity = grown;
    }
    // inflateEnd stands first so that zlib's state is released whatever the result was.
    bool ended = inflateEnd(&stream) == Z_OK && result == Z_STREAM_END;
    if (!ended || produced != statedSize) {
        KvMemoryDeallocate(output);
        return false;
    }
    r_output = output;
    return true;
}

} // namespace

KV_API bool KvDataFilterGzipCompress(KvDataRef data, KvDataRef &r_data) {
    const uint8_t *input = KvDataGetBytePtr(data);
    uint64_t length = KvDataGetLength(data);

    // Room for header, trailer and data that deflate cannot shrink. A length of 1000 reserves 1031
    // bytes, of which 1013 are left for the deflate stream.
    uint64_t reserved = length + 30 + (length + 30) / 999;
    // zlib counts in 32 bits. The space for the stream is larger than the input, so this one test
    // also keeps length within the casts below.
    if (reserved - kHeaderSize - kTrailerSize > UINT32_MAX)
        return false;
    void *block = nullptr;
    if (!KvMemoryAllocate(reserved, &block))
        return false;
    uint8_t *output = static_cast<uint8_t *>(block);
    for (size_t i = 0; i < kHeaderSize; ++i)
        output[i] = kHeader[i];

    z_stream stream = {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        KvMemoryDeallocate(output);
        return false;
    }
    stream.next_in = const_cast<Bytef *>(input);
    stream.avail_in = uInt(length);
    stream.next_out = output + kHeaderSize;
    // The trailer's eight bytes are held back here, so there is room for them however long the
    // stream gets.
    stream.avail_out = uInt(reserved - kHeaderSize - kTrailerSize);
    // All input and output space is given at once, so one call must finish the stream; any result
    // but Z_STREAM_END counts as failure.
    int result = deflate(&stream, Z_FINISH);
    uint64_t deflated = stream.total_out;
    if (deflateEnd(&stream) != Z_OK || result != Z_STREAM_END) {
        KvMemoryDeallocate(output);
        return false;
    }

    uint8_t *trailer = output + kHeaderSize + deflated;
    // The checksum and the length describe the uncompressed input, not the deflated bytes.
    PutLittleEndian32(trailer, uint32_t(crc32(0, input, uInt(length))));
    PutLittleEndian32(trailer + 4, uint32_t(length));
    uint32_t total = uint32_t(kHeaderSize + deflated + kTrailerSize);
    if (!KvMemoryReallocate(output, total, &block)) {
        KvMemoryDeallocate(output);
        return false;
    }
    output = static_cast<uint8_t *>(block);
    // The data value owns the block only if this succeeds; otherwise it must be freed here.
    if (!KvDataCreateWithBytesAndRelease(output, total, r_data)) {
        KvMemoryDeallocate(output);
        return false;
    }
    return true;
}

KV_API bool KvDataFilterGzipIsCompressed(KvDataRef data) {
    const uint8_t *bytes = KvDataGetBytePtr(data);
    // The length is tested first, so short or empty data is never read. Only the header is looked
    // at: a true answer does not promise that the rest will decompress.
    return KvDataGetLength(data) >= kHeaderSize && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08 &&
           (bytes[3] & kFlagsReserved) == 0;
}

KV_API bool KvDataFilterGzipDecompress(KvDataRef data, KvDataRef &r_data) {
    if (!KvDataFilterGzipIsCompressed(data))
        return false;
    const uint8_t *bytes = KvDataGetBytePtr(data);
    size_t length = KvDataGetLength(data);

    size_t start = 0;
    // A successful search leaves start at or before length, so the subtraction cannot wrap. A name
    // or comment without its closing zero puts start at length and fails here.
    if (!FindCompressedStart(bytes, length, start) || length - start < kTrailerSize)
        return false;
    const uint8_t *compressed = bytes + start;
    size_t compressedLength = length - start - kTrailerSize;
    uint32_t statedCrc = GetLittleEndian32(bytes + length - 8);
    uint32_t statedSize = GetLittleEndian32(bytes + length - 4);
    // Refuses an impossible size before allocating anything: two compressed bytes allow at most 3
    // * 1032 = 3096.
    if (statedSize > (uint64_t(compressedLength) + 1) * kMaximumInflateRatio)
        return false;

    // Even a member that states no output is inflated and checked, so that
    // corrupt input never passes as empty data.
    uint8_t *output = nullptr;
    if (!InflateExactly(compressed, compressedLength, statedSize, output))
        return false;
    if (uint32_t(crc32(0, output, uInt(statedSize))) != statedCrc) {
        KvMemoryDeallocate(output);
        return false;
    }
    // Empty output takes the shared empty value, so the working buffer is not handed over and has
    // to be freed.
    if (statedSize == 0) {
        KvMemoryDeallocate(output);
        return KvDataCreateWithBytes(nullptr, 0, r_data);
    }
    if (!KvDataCreateWithBytesAndRelease(output, statedSize, r_data)) {
        KvMemoryDeallocate(output);
        return false;
    }
    return true;
}
