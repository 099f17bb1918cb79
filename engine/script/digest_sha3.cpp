// SHA-3 (FIPS 202): Keccak-f[1600], 24 rounds, padding 0x06 ... 0x80.
#include <cstring>

#include "engine/script/message_digests.h"

namespace {

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000, 0x000000000000808b,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008a, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000a, 0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// A count of 0 is split off because shifting a 64-bit value right by 64 is undefined.
inline uint64_t Rotate(uint64_t value, int count) {
    return count == 0 ? value : (value << count) | (value >> (64 - count));
}

// Rho offsets and the pi lane order, as one walk from lane 1.
constexpr int kRho[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14, 27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
// Step i puts the carried lane at kPi[i], turned by kRho[i]. Lane 0 is absent as it neither moves
// nor turns, and the walk closes at lane 1.
constexpr int kPi[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};

inline uint64_t LoadLittleEndian(const uint8_t *bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Works in place on a 5 by 5 state, where column x of row y is lanes[x + 5 * y].
void KvSha3Permute(uint64_t lanes[25]) {
    for (int round = 0; round < 24; ++round) {
        uint64_t columns[5];
        for (int x = 0; x < 5; ++x)
            columns[x] = lanes[x] ^ lanes[x + 5] ^ lanes[x + 10] ^ lanes[x + 15] ^ lanes[x + 20];
        for (int x = 0; x < 5; ++x) {
            // Adding 4 modulo 5 steps one column back without going negative: x = 0 mixes columns
            // 4 and 1. The sums must all be taken before any lane changes.
            uint64_t d = columns[(x + 4) % 5] ^ Rotate(columns[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5)
                lanes[y + x] ^= d;
        }
        // Lane 1 goes to 10 turned by 1, the old lane 10 to 7 turned by 3, and so on; each target
        // is saved before it is overwritten.
        uint64_t carried = lanes[1];
        for (int i = 0; i < 24; ++i) {
            int target = kPi[i];
            uint64_t next = lanes[target];
            lanes[target] = Rotate(carried, kRho[i]);
            carried = next;
        }
        for (int y = 0; y < 25; y += 5) {
            // The row is copied because each new lane needs the old values of the next two: x = 4
            // reads row[0] and row[1].
            uint64_t row[5];
            for (int x = 0; x < 5; ++x)
                row[x] = lanes[y + x];
            for (int x = 0; x < 5; ++x)
                lanes[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        lanes[0] ^= kRoundConstants[round];
    }
}

// Input reaches only the first rate / 8 lanes, 17 of 25 at rate 136; the others change through the
// permutation alone.
void KvSha3AbsorbBlock(KvSha3Context &x_context, const uint8_t *block) {
    for (uint32_t i = 0; i < x_context.rate / 8; ++i)
        x_context.lanes[i] ^= LoadLittleEndian(block + 8 * i);
    KvSha3Permute(x_context.lanes);
}

void Init(KvSha3Context &r_context, uint32_t rate) {
    std::memset(&r_context, 0, sizeof r_context);
    r_context.rate = rate;
}

} // namespace

// Each rate is 200 state bytes less twice the digest length: 200 - 2 * 28 = 144 here.
void KvSha3Init224(KvSha3Context &r_context) {
    Init(r_context, 144);
}
void KvSha3Init256(KvSha3Context &r_context) {
    Init(r_context, 136);
}
void KvSha3Init384(KvSha3Context &r_context) {
    Init(r_context, 104);
}
void KvSha3Init512(KvSha3Context &r_context) {
    Init(r_context, 72);
}

// Between calls bufferCount stays below the rate; a negative count marks a finished context, which
// ignores further input.
void KvSha3Append(KvSha3Context &x_context, const void *bytes, size_t count) {
    if (x_context.bufferCount < 0)
        return;
    const uint8_t *input = static_cast<const uint8_t *>(bytes);
    size_t rate = x_context.rate;
    size_t buffered = size_t(x_context.bufferCount);
    if (buffered != 0) {
        size_t room = rate - buffered;
        // Input that exactly fills the block goes on to be absorbed: at rate 136, 100 buffered
        // bytes plus 36 leave the buffer empty.
        if (count < room) {
            if (count != 0)
                std::memcpy(x_context.buffer + buffered, input, count);
            x_context.bufferCount = int32_t(buffered + count);
            return;
        }
        std::memcpy(x_context.buffer + buffered, input, room);
        KvSha3AbsorbBlock(x_context, x_context.buffer);
        input += room;
        count -= room;
    }
    for (; count >= rate; input += rate, count -= rate)
        KvSha3AbsorbBlock(x_context, input);
    if (count != 0)
        std::memcpy(x_context.buffer, input, count);
    x_context.bufferCount = int32_t(count);
}

void KvSha3Finish(KvSha3Context &x_context, uint8_t *r_digest) {
    if (x_context.bufferCount >= 0) {
        size_t buffered = size_t(x_context.bufferCount);
        // At least one byte is free, as a full buffer is absorbed at once, so padding never needs
        // a second block.
        std::memset(x_context.buffer + buffered, 0, x_context.rate - buffered);
        x_context.buffer[buffered] = 0x06;
        // Or-ing matters when one byte is free: both marks share it, giving 0x86.
        x_context.buffer[x_context.rate - 1] |= 0x80;
        KvSha3AbsorbBlock(x_context, x_context.buffer);
        // A repeated call skips the padding and writes the same digest again.
        x_context.bufferCount = -1;
    }
    uint32_t length = KvSha3DigestLength(x_context);
    // Lanes are read out low byte first: digest byte 9 is lane 1 shifted right by 8.
    for (uint32_t i = 0; i < length; ++i)
        r_digest[i] = uint8_t(x_context.lanes[i / 8] >> (8 * (i % 8)));
}
