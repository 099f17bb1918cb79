// MD5 (RFC 1321), written from the RFC's description.
#include <cstring>

#include "foundation/kv_md5.h"

namespace {

// Computes MD5 digests in one call or over input fed in pieces. KvMd5Init sets the state,
// KvMd5Update cuts the input into 64-byte blocks for ProcessBlock and buffers the remainder, and
// KvMd5Final pads, writes the digest and wipes the context. The bit count is the sole record of
// how full the buffer is. Words are assembled and written byte by byte, so the result doesn't
// depend on the host's byte order.
constexpr uint32_t kShifts[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, //
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, //
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, //
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// floor(abs(sin(i + 1)) * 2^32)
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline uint32_t RotateLeft(uint32_t value, uint32_t count) {
    // The count must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the
    // table's values run from 4 to 23.
    return (value << count) | (value >> (32 - count));
}

// One step of round r over word g; unrolled by the compiler from the
// constant round index.
template <int I>
inline void Step(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, const uint32_t words[16]) {
    uint32_t f;
    int g;
    if constexpr (I < 16) {
        // Picks bits of c where b is set and of d elsewhere, without needing a complement. The
        // next round does the same with d choosing between b and c.
        f = d ^ (b & (c ^ d));
        g = I;
    } else if constexpr (I < 32) {
        f = c ^ (d & (b ^ c));
        // Visits each of the 16 words once per round in a different order: I = 16 takes word 1,
        // and I = 17 takes 86 % 16 = 6.
        g = (5 * I + 1) % 16;
    } else if constexpr (I < 48) {
        f = b ^ c ^ d;
        g = (3 * I + 5) % 16;
    } else {
        f = c ^ (b | ~d);
        g = (7 * I) % 16;
    }
    a = b + RotateLeft(a + f + kSines[I] + words[g], kShifts[I]);
}

template <int I>
inline void Steps(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, const uint32_t words[16]) {
    // Rotating the arguments replaces moving the four values between steps; after four steps each
    // is back in its place. The recursion ends at I = 64, where the body is empty.
    if constexpr (I < 64) {
        Step<I>(a, b, c, d, words);
        Step<I + 1>(d, a, b, c, words);
        Step<I + 2>(c, d, a, b, words);
        Step<I + 3>(b, c, d, a, words);
        Steps<I + 4>(a, b, c, d, words);
    }
}

void ProcessBlock(uint32_t state[4], const uint8_t block[64]) {
    uint32_t words[16];
    // Little-endian: bytes 01 02 03 04 become 0x04030201.
    for (int i = 0; i < 16; ++i)
        words[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
                   uint32_t(block[i * 4 + 3]) << 24;

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    Steps<0>(a, b, c, d, words);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

KV_API void KvMd5Init(KvMd5Context &r_context) {
    r_context.state[0] = 0x67452301;
    r_context.state[1] = 0xefcdab89;
    r_context.state[2] = 0x98badcfe;
    r_context.state[3] = 0x10325476;
    r_context.bitCount = 0;
    std::memset(r_context.buffer, 0, sizeof r_context.buffer);
}

KV_API void KvMd5Update(KvMd5Context &x_context, const void *bytes, size_t count) {
    const uint8_t *input = static_cast<const uint8_t *>(bytes);
    // Must be read before the count grows. After 70 bytes the count is 560 bits, and 70 & 63
    // leaves 6 in the buffer.
    size_t buffered = (x_context.bitCount >> 3) & 63;
    x_context.bitCount += uint64_t(count) << 3;

    if (buffered != 0) {
        size_t room = 64 - buffered;
        // Too little to complete a block, so it is only stored. Input that fills the room exactly
        // goes on and is processed at once, so the buffer never stays full between calls.
        if (count < room) {
            if (count != 0)
                std::memcpy(x_context.buffer + buffered, input, count);
            return;
        }
        std::memcpy(x_context.buffer + buffered, input, room);
        ProcessBlock(x_context.state, x_context.buffer);
        input += room;
        count -= room;
    }
    for (; count >= 64; input += 64, count -= 64)
        ProcessBlock(x_context.state, input);
    // The buffer is empty by now, so the tail goes at its start.
    if (count != 0)
        std::memcpy(x_context.buffer, input, count);
}

KV_API void KvMd5Final(KvMd5Context &x_context, uint8_t r_digest[16]) {
    // Saved first, because the padding updates below add to the context's count.
    uint64_t bitCount = x_context.bitCount;
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = uint8_t(bitCount >> (8 * i));

    // Pad with 0x80 and zeros to 56 bytes modulo 64, then the bit length.
    static const uint8_t kPadding[64] = {0x80};
    size_t buffered = (bitCount >> 3) & 63;
    // Leaves exactly 8 bytes for the length: 3 buffered bytes get 53 of padding and end at 64,
    // while 60 get 60 and end at 128. At least one byte is added, so the 0x80 marker is always
    // present.
    size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    KvMd5Update(x_context, kPadding, padLength);
    KvMd5Update(x_context, lengthBytes, 8);

    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r_digest[i * 4 + j] = uint8_t(x_context.state[i] >> (8 * j));
    // The context must go through KvMd5Init before it is used again.
    std::memset(&x_context, 0, sizeof x_context);
}

KV_API void KvMd5FinishCopy(const KvMd5Context &context, uint8_t r_digest[16]) {
    // Finishing a copy leaves the running context untouched, so more input can follow.
    KvMd5Context copy = context;
    KvMd5Final(copy, r_digest);
}

KV_API void KvMd5Digest(const void *bytes, size_t count, uint8_t r_digest[16]) {
    KvMd5Context context;
    KvMd5Init(context);
    KvMd5Update(context, bytes, count);
    KvMd5Final(context, r_digest);
}
