// SHA-1 (FIPS 180-4): big-endian words and length.
#include <cstring>

#include "engine/script/exec/message_digests.h"

namespace {

// The count must be 1 to 31; a count of 0 would shift by 32, which is undefined for this type.
inline uint32_t Rotate(uint32_t value, int count) {
    return (value << count) | (value >> (32 - count));
}

inline uint32_t LoadBigEndian(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Only b and e are references because a round changes only those two registers.
template <int I>
inline void Round(uint32_t a, uint32_t &b, uint32_t c, uint32_t d, uint32_t &e, uint32_t words[16]) {
    uint32_t w;
    if constexpr (I < 16) {
        w = words[I];
    } else {
        // The sixteen words act as a ring: +13, +8, +2 and +0 modulo 16 reach 3, 8, 14 and 16
        // words back. Round 16 thus mixes words 13, 8, 2 and 0.
        w = Rotate(words[(I + 13) & 15] ^ words[(I + 8) & 15] ^ words[(I + 2) & 15] ^ words[I & 15], 1);
        // Replaces the word from sixteen rounds back, which no later round needs.
        words[I & 15] = w;
    }
    uint32_t f;
    uint32_t k;
    if constexpr (I < 20) {
        // Takes each bit from c where b is set and from d where it is clear, without needing a
        // NOT.
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
    } else if constexpr (I < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
    } else if constexpr (I < 60) {
        // The majority of the three bits: 1, 0, 1 gives 1.
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
    } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
    }
    e += Rotate(a, 5) + f + k + w;
    b = Rotate(b, 30);
}

// Five rounds with the registers renamed instead of moved.
template <int I>
inline void Rounds(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, uint32_t &e, uint32_t words[16]) {
    if constexpr (I < 80) {
        Round<I>(a, b, c, d, e, words);
        Round<I + 1>(e, a, b, c, d, words);
        Round<I + 2>(d, e, a, b, c, words);
        Round<I + 3>(c, d, e, a, b, words);
        Round<I + 4>(b, c, d, e, a, words);
        Rounds<I + 5>(a, b, c, d, e, words);
    }
}

void KvSha1Transform(uint32_t state[5], const uint8_t block[64]) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = LoadBigEndian(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    Rounds<0>(a, b, c, d, e, words);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

void KvSha1Init(KvSha1Context &r_context) {
    static const uint32_t kInitial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    std::memcpy(r_context.state, kInitial, sizeof kInitial);
    r_context.bitCountLow = 0;
    r_context.bitCountHigh = 0;
    std::memset(r_context.buffer, 0, sizeof r_context.buffer);
}

void KvSha1Append(KvSha1Context &x_context, const void *bytes, size_t count) {
    const uint8_t *input = static_cast<const uint8_t *>(bytes);
    // The count is in bits, so 560 means 70 bytes, of which 6 wait in the buffer.
    size_t buffered = (x_context.bitCountLow >> 3) & 63;
    // Adding in 64 bits carries into the high word: a low word of 0xfffffff8 plus one byte gives
    // low 0 and high 1.
    uint64_t bits = (uint64_t(x_context.bitCountHigh) << 32 | x_context.bitCountLow) + (uint64_t(count) << 3);
    x_context.bitCountLow = uint32_t(bits);
    x_context.bitCountHigh = uint32_t(bits >> 32);
    if (buffered != 0) {
        size_t room = 64 - buffered;
        // Too little to fill the block, so the bytes only wait. The zero test keeps memcpy from
        // seeing a null pointer with an empty input.
        if (count < room) {
            if (count != 0)
                std::memcpy(x_context.buffer + buffered, input, count);
            return;
        }
        std::memcpy(x_context.buffer + buffered, input, room);
        KvSha1Transform(x_context.state, x_context.buffer);
        input += room;
        count -= room;
    }
    for (; count >= 64; input += 64, count -= 64)
        KvSha1Transform(x_context.state, input);
    if (count != 0)
        std::memcpy(x_context.buffer, input, count);
}

void KvSha1Finish(KvSha1Context &x_context, uint8_t r_digest[20]) {
    // Taken before padding, because Append counts the padding bytes too.
    uint64_t bits = uint64_t(x_context.bitCountHigh) << 32 | x_context.bitCountLow;
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(bits >> (56 - 8 * i));
    static const uint8_t kPadding[64] = {0x80};
    size_t buffered = (bits >> 3) & 63;
    // Pads to 56 modulo 64, leaving eight bytes for the length: 3 buffered bytes take 53, and 60
    // take 60, running into a second block. At 56 the whole 64-byte array is used.
    KvSha1Append(x_context, kPadding, buffered < 56 ? 56 - buffered : 120 - buffered);
    KvSha1Append(x_context, length, 8);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            r_digest[4 * i + j] = uint8_t(x_context.state[i] >> (24 - 8 * j));
    // The context is all zeros now, so it needs KvSha1Init before another use.
    std::memset(&x_context, 0, sizeof x_context);
}
