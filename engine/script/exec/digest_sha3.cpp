// SHA-3 (FIPS 202): Keccak-f[1600], 24 rounds, padding 0x06 ... 0x80.
#include <cstring>

#include "engine/script/exec/message_digests.h"

namespace {

// Permute XORs one constant into lane 0 at the end of each round, in this order. Without them all
// 24 rounds would be the same function.
constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000, 0x000000000000808b,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008a, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000a, 0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// The count must lie in 0 to 63. Zero is handled apart because it would lead to a shift by 64,
// which is undefined for a 64-bit value.
inline uint64_t Rotate(uint64_t value, int count) {
    return count == 0 ? value : (value << count) | (value >> (64 - count));
}

// Assembles the lane byte by byte, so the result depends on neither the host's byte order nor the
// alignment of the input. Starting from byte 7 leaves byte 0 lowest: the bytes 01 02 followed by
// six zeros give 0x0201.
inline uint64_t LoadLittleEndian(const uint8_t *bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Keccak-f[1600] with the 25 lanes in locals: theta, rho and pi written
// out lane by lane (rho offsets and pi positions as constants), then chi
// and iota.
void KvSha3Permute(uint64_t lanes[25]) {
    // Lane x, y of the 5 by 5 state has index x + 5 * y, so a06 is x = 1, y = 1.
    uint64_t a00 = lanes[0], a01 = lanes[1], a02 = lanes[2], a03 = lanes[3], a04 = lanes[4], a05 = lanes[5], a06 = lanes[6], a07 = lanes[7], a08 = lanes[8], a09 = lanes[9], a10 = lanes[10], a11 = lanes[11], a12 = lanes[12], a13 = lanes[13], a14 = lanes[14], a15 = lanes[15], a16 = lanes[16], a17 = lanes[17], a18 = lanes[18], a19 = lanes[19], a20 = lanes[20], a21 = lanes[21], a22 = lanes[22], a23 = lanes[23], a24 = lanes[24];
    for (int round = 0; round < 24; ++round) {
        // Theta: each c is the parity of one column, and each d combines the columns on either
        // side of its own. All five c values must be ready first, since d0 already needs c4.
        uint64_t c0 = a00 ^ a05 ^ a10 ^ a15 ^ a20;
        uint64_t c1 = a01 ^ a06 ^ a11 ^ a16 ^ a21;
        uint64_t c2 = a02 ^ a07 ^ a12 ^ a17 ^ a22;
        uint64_t c3 = a03 ^ a08 ^ a13 ^ a18 ^ a23;
        uint64_t c4 = a04 ^ a09 ^ a14 ^ a19 ^ a24;
        uint64_t d0 = c4 ^ Rotate(c1, 1);
        uint64_t d1 = c0 ^ Rotate(c2, 1);
        uint64_t d2 = c1 ^ Rotate(c3, 1);
        uint64_t d3 = c2 ^ Rotate(c4, 1);
        uint64_t d4 = c3 ^ Rotate(c0, 1);
        uint64_t b00 = a00 ^ d0;
        // Rho and pi in one step: lane x, y moves to y, (2x + 3y) mod 5. For a06 that is 1, 0,
        // hence b01. The results go to separate b variables because later lines still read the old
        // a values.
        uint64_t b01 = Rotate(a06 ^ d1, 44);
        uint64_t b02 = Rotate(a12 ^ d2, 43);
        uint64_t b03 = Rotate(a18 ^ d3, 21);
        uint64_t b04 = Rotate(a24 ^ d4, 14);
        uint64_t b05 = Rotate(a03 ^ d3, 28);
        uint64_t b06 = Rotate(a09 ^ d4, 20);
        uint64_t b07 = Rotate(a10 ^ d0, 3);
        uint64_t b08 = Rotate(a16 ^ d1, 45);
        uint64_t b09 = Rotate(a22 ^ d2, 61);
        uint64_t b10 = Rotate(a01 ^ d1, 1);
        uint64_t b11 = Rotate(a07 ^ d2, 6);
        uint64_t b12 = Rotate(a13 ^ d3, 25);
        uint64_t b13 = Rotate(a19 ^ d4, 8);
        uint64_t b14 = Rotate(a20 ^ d0, 18);
        uint64_t b15 = Rotate(a04 ^ d4, 27);
        uint64_t b16 = Rotate(a05 ^ d0, 36);
        uint64_t b17 = Rotate(a11 ^ d1, 10);
        uint64_t b18 = Rotate(a17 ^ d2, 15);
        uint64_t b19 = Rotate(a23 ^ d3, 56);
        uint64_t b20 = Rotate(a02 ^ d2, 62);
        uint64_t b21 = Rotate(a08 ^ d3, 55);
        uint64_t b22 = Rotate(a14 ^ d4, 39);
        uint64_t b23 = Rotate(a15 ^ d0, 41);
        uint64_t b24 = Rotate(a21 ^ d1, 2);
        // Chi works on rows of five and wraps around within the row, so a03 uses b04 and b00. It
        // reads only b values, which is why the a lanes can be overwritten in turn.
        a00 = b00 ^ (~b01 & b02);
        a01 = b01 ^ (~b02 & b03);
        a02 = b02 ^ (~b03 & b04);
        a03 = b03 ^ (~b04 & b00);
        a04 = b04 ^ (~b00 & b01);
        a05 = b05 ^ (~b06 & b07);
        a06 = b06 ^ (~b07 & b08);
        a07 = b07 ^ (~b08 & b09);
        a08 = b08 ^ (~b09 & b05);
        a09 = b09 ^ (~b05 & b06);
        a10 = b10 ^ (~b11 & b12);
        a11 = b11 ^ (~b12 & b13);
        a12 = b12 ^ (~b13 & b14);
        a13 = b13 ^ (~b14 & b10);
        a14 = b14 ^ (~b10 & b11);
        a15 = b15 ^ (~b16 & b17);
        a16 = b16 ^ (~b17 & b18);
        a17 = b17 ^ (~b18 & b19);
        a18 = b18 ^ (~b19 & b15);
        a19 = b19 ^ (~b15 & b16);
        a20 = b20 ^ (~b21 & b22);
        a21 = b21 ^ (~b22 & b23);
        a22 = b22 ^ (~b23 & b24);
        a23 = b23 ^ (~b24 & b20);
        a24 = b24 ^ (~b20 & b21);
        a00 ^= kRoundConstants[round];
    }
    lanes[0] = a00;
    lanes[1] = a01;
    lanes[2] = a02;
    lanes[3] = a03;
    lanes[4] = a04;
    lanes[5] = a05;
    lanes[6] = a06;
    lanes[7] = a07;
    lanes[8] = a08;
    lanes[9] = a09;
    lanes[10] = a10;
    lanes[11] = a11;
    lanes[12] = a12;
    lanes[13] = a13;
    lanes[14] = a14;
    lanes[15] = a15;
    lanes[16] = a16;
    lanes[17] = a17;
    lanes[18] = a18;
    lanes[19] = a19;
    lanes[20] = a20;
    lanes[21] = a21;
    lanes[22] = a22;
    lanes[23] = a23;
    lanes[24] = a24;
}

// The block must hold rate bytes. With a rate of 136 it changes lanes 0 to 16; the other eight
// lanes get no input directly and are reached only through the permutation.
void KvSha3AbsorbBlock(KvSha3Context &x_context, const uint8_t *block) {
    for (uint32_t i = 0; i < x_context.rate / 8; ++i)
        x_context.lanes[i] ^= LoadLittleEndian(block + 8 * i);
    KvSha3Permute(x_context.lanes);
}

void Init(KvSha3Context &r_context, uint32_t rate) {
    // Clearing also sets bufferCount to 0, the state of an open context with nothing buffered. The
    // rate has to be stored afterwards or it would be wiped.
    std::memset(&r_context, 0, sizeof r_context);
    r_context.rate = rate;
}

} // namespace

void KvSha3Init224(KvSha3Context &r_context) {
    // The rate is the 200 byte state less twice the digest size: 200 - 2 * 28 = 144. The three
    // variants below follow the same rule with 32, 48 and 64 bytes.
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

// Between calls bufferCount stays below the rate, since a full block is absorbed at once. With a
// rate of 136, 100 bytes buffered and 50 more coming in, 36 complete the block and 14 are kept.
void KvSha3Append(KvSha3Context &x_context, const void *bytes, size_t count) {
    // A negative count marks a finished context, whose lanes already hold the digest; further
    // input is ignored.
    if (x_context.bufferCount < 0)
        return;
    const uint8_t *input = static_cast<const uint8_t *>(bytes);
    size_t rate = x_context.rate;
    size_t buffered = size_t(x_context.bufferCount);
    if (buffered != 0) {
        size_t room = rate - buffered;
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
    // Whole blocks are absorbed straight from the input without passing through the buffer.
    for (; count >= rate; input += rate, count -= rate)
        KvSha3AbsorbBlock(x_context, input);
    if (count != 0)
        std::memcpy(x_context.buffer, input, count);
    x_context.bufferCount = int32_t(count);
}

// Pads and absorbs the last block once, then writes out the digest. A second call skips the
// padding and gives the same bytes again. r_digest needs room for KvSha3DigestLength bytes.
void KvSha3Finish(KvSha3Context &x_context, uint8_t *r_digest) {
    if (x_context.bufferCount >= 0) {
        size_t buffered = size_t(x_context.bufferCount);
        std::memset(x_context.buffer + buffered, 0, x_context.rate - buffered);
        x_context.buffer[buffered] = 0x06;
        // Uses OR because both padding marks can share a byte: with rate - 1 bytes buffered, the
        // last byte becomes 0x86.
        x_context.buffer[x_context.rate - 1] |= 0x80;
        KvSha3AbsorbBlock(x_context, x_context.buffer);
        x_context.bufferCount = -1;
    }
    uint32_t length = KvSha3DigestLength(x_context);
    // Lanes are written lowest byte first, mirroring LoadLittleEndian: digest byte 9 is lane 1
    // shifted right by 8.
    for (uint32_t i = 0; i < length; ++i)
        r_digest[i] = uint8_t(x_context.lanes[i / 8] >> (8 * (i % 8)));
}
