// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4).
#include <cstring>

#include "engine/script/exec/message_digests.h"

namespace {

// Entry i belongs to round i of the 32-bit width; changing the order would change the digests.
constexpr uint32_t kRound32[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The 64-bit width runs 80 rounds, so it has sixteen more entries than the table above.
constexpr uint64_t kRound64[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Word must be unsigned so that the right shift brings in zeros, and the count must lie strictly
// between 0 and the word's width, or one of the shifts is undefined.
template <typename Word>
inline Word RotateRight(Word value, int count) {
    return (value >> count) | (value << (int(sizeof(Word) * 8) - count));
}

// Going byte by byte makes the result independent of the host's byte order and of alignment: 1, 2,
// 3, 4 gives 0x01020304 for a 32-bit word.
template <typename Word>
inline Word LoadBigEndian(const uint8_t *bytes) {
    Word value = 0;
    for (size_t i = 0; i < sizeof(Word); ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The inverse of LoadBigEndian: for a 32-bit word the shifts run 24, 16, 8, 0.
template <typename Word>
inline void StoreBigEndian(Word value, uint8_t *r_bytes) {
    for (size_t i = 0; i < sizeof(Word); ++i)
        r_bytes[i] = uint8_t(value >> (8 * (sizeof(Word) - 1 - i)));
}

// The two widths differ only in word size, rotation counts and round count.
struct Sha256Shape {
    typedef uint32_t Word;
    // Rounds stops its recursion at this number, which must match the table that K reads.
    static constexpr int kRounds = 64;
    static Word K(int i) { return kRound32[i]; }
    static Word Sum0(Word x) { return RotateRight(x, 2) ^ RotateRight(x, 13) ^ RotateRight(x, 22); }
    static Word Sum1(Word x) { return RotateRight(x, 6) ^ RotateRight(x, 11) ^ RotateRight(x, 25); }
    // The message schedule's functions end in a plain shift, not a rotation, unlike the Sum
    // functions used on the registers.
    static Word Sigma0(Word x) { return RotateRight(x, 7) ^ RotateRight(x, 18) ^ (x >> 3); }
    static Word Sigma1(Word x) { return RotateRight(x, 17) ^ RotateRight(x, 19) ^ (x >> 10); }
};

struct Sha512Shape {
    typedef uint64_t Word;
    static constexpr int kRounds = 80;
    static Word K(int i) { return kRound64[i]; }
    static Word Sum0(Word x) { return RotateRight(x, 28) ^ RotateRight(x, 34) ^ RotateRight(x, 39); }
    static Word Sum1(Word x) { return RotateRight(x, 14) ^ RotateRight(x, 18) ^ RotateRight(x, 41); }
    static Word Sigma0(Word x) { return RotateRight(x, 1) ^ RotateRight(x, 8) ^ (x >> 7); }
    static Word Sigma1(Word x) { return RotateRight(x, 19) ^ RotateRight(x, 61) ^ (x >> 6); }
};

template <typename Shape, int I>
inline void Round(typename Shape::Word *v, typename Shape::Word words[16]) {
    typedef typename Shape::Word Word;
    // The registers stay in place and their names move. In round 0, a is v[0] and h is v[7]; in
    // round 1, a is v[7], so the h just written becomes the new a. Since 80 is a multiple of 8 and
    // above the last round number, no index goes negative. Both round counts are multiples of 8
    // too, so the names end where they began.
    Word &a = v[(80 - I) % 8], &b = v[(81 - I) % 8], &c = v[(82 - I) % 8], &d = v[(83 - I) % 8];
    Word &e = v[(84 - I) % 8], &f = v[(85 - I) % 8], &g = v[(86 - I) % 8], &h = v[(87 - I) % 8];
    Word w;
    if constexpr (I < 16) {
        w = words[I];
    } else {
        // The words form a ring of sixteen: +14, +9, +1 and +0 modulo 16 reach 2, 7, 15 and 16
        // words back. Round 16 combines words 14, 9, 1 and 0.
        w = Shape::Sigma1(words[(I + 14) & 15]) + words[(I + 9) & 15] + Shape::Sigma0(words[(I + 1) & 15]) +
            words[I & 15];
        // Stored over the oldest word, because later rounds look back at this one.
        words[I & 15] = w;
    }
    // The middle term picks each bit from f where e is set and from g where it is clear.
    Word t1 = h + Shape::Sum1(e) + (g ^ (e & (f ^ g))) + Shape::K(I) + w;
    // The second term is the bitwise majority of a, b and c.
    Word t2 = Shape::Sum0(a) + ((a & b) | (c & (a | b)));
    // Both sums are finished before any register changes. Here d turns into the next round's e and
    // h into its a; the other six values only change names.
    d += t1;
    h = t1 + t2;
}

// The round number is a template argument, so the choice of schedule branch and the register
// indices are settled when compiling. The recursion ends with an empty call at kRounds.
template <typename Shape, int I>
inline void Rounds(typename Shape::Word *v, typename Shape::Word words[16]) {
    if constexpr (I < Shape::kRounds) {
        Round<Shape, I>(v, words);
        Rounds<Shape, I + 1>(v, words);
    }
}

template <typename Shape>
void Transform(typename Shape::Word state[8], const uint8_t *block) {
    typedef typename Shape::Word Word;
    Word words[16];
    // Sixteen words make one block, which is 64 bytes for the 32-bit width and 128 for the 64-bit
    // one.
    for (int i = 0; i < 16; ++i)
        words[i] = LoadBigEndian<Word>(block + sizeof(Word) * i);
    // The rounds work on a copy, because the old state must survive to be added to the result.
    Word v[8];
    std::memcpy(v, state, sizeof v);
    Rounds<Shape, 0>(v, words);
    for (int i = 0; i < 8; ++i)
        state[i] += v[i];
}

// Shape and Context must belong together: the block size comes from the context's buffer, while
// Transform reads sixteen of the shape's words.
template <typename Shape, typename Context>
void Append(Context &x_context, const void *bytes, size_t count) {
    constexpr size_t kBlock = sizeof x_context.buffer;
    const uint8_t *input = static_cast<const uint8_t *>(bytes);
    // Read before byteCount moves on, as it is the offset where new bytes go: after 100 bytes with
    // 64-byte blocks, 36 are waiting.
    size_t buffered = x_context.byteCount % kBlock;
    x_context.byteCount += count;
    if (buffered != 0) {
        size_t room = kBlock - buffered;
        // The input does not complete the block, so it is only stored; an empty input skips memcpy
        // and may therefore come with a null pointer.
        if (count < room) {
            if (count != 0)
                std::memcpy(x_context.buffer + buffered, input, count);
            return;
        }
        // The waiting bytes come first in the message, so their block is filled and hashed before
        // any directly from the input.
        std::memcpy(x_context.buffer + buffered, input, room);
        Transform<Shape>(x_context.state, x_context.buffer);
        input += room;
        count -= room;
    }
    // Whole blocks are hashed where they lie, without passing through the buffer.
    for (; count >= kBlock; input += kBlock, count -= kBlock)
        Transform<Shape>(x_context.state, input);
    // Fewer than kBlock bytes remain; they go to the start of the buffer, where the next call's
    // offset expects them.
    if (count != 0)
        std::memcpy(x_context.buffer, input, count);
}

// Pads to the length field (8 or 16 bytes, big-endian bit count), then
// writes the state words big-endian up to the digest length.
template <typename Shape, typename Context>
void Finish(Context &x_context, uint8_t *r_digest) {
    typedef typename Shape::Word Word;
    constexpr size_t kBlock = sizeof x_context.buffer;
    constexpr size_t kLengthField = 2 * sizeof(Word);
    // Fixed before padding, since Append adds the padding to byteCount as well.
    uint64_t bits = x_context.byteCount << 3;
    uint8_t length[kLengthField] = {};
    // The count fills the last eight bytes. In the 16-byte field the first eight stay zero,
    // because the count is kept in 64 bits.
    StoreBigEndian<uint64_t>(bits, length + kLengthField - 8);
    // A single set bit marks the end of the message, and zeros follow it.
    static const uint8_t kPadding[kBlock] = {0x80};
    size_t buffered = x_context.byteCount % kBlock;
    size_t limit = kBlock - kLengthField;
    // Pads up to the length field, always by at least one byte. With 64-byte blocks the limit is
    // 56: 3 buffered bytes take 53, and 60 take 64 + 56 - 60 = 60. With 128-byte blocks the limit
    // is 112, and exactly 112 buffered bytes take 128, the whole array.
    Append<Shape>(x_context, kPadding, buffered < limit ? limit - buffered : kBlock + limit - buffered);
    // This lands exactly on a block boundary, so the last block is hashed here and nothing stays
    // buffered.
    Append<Shape>(x_context, length, kLengthField);
    // The full state is written out first and then cut, so a shorter digest is simply its leading
    // bytes: 28 of 32 or 48 of 64.
    uint8_t whole[8 * sizeof(Word)];
    for (int i = 0; i < 8; ++i)
        StoreBigEndian<Word>(x_context.state[i], whole + sizeof(Word) * i);
    // The caller's buffer must have room for digestLength bytes, which the Init function has set.
    std::memcpy(r_digest, whole, x_context.digestLength);
    // This also clears digestLength and the state, so an Init call must come before the context is
    // used again.
    std::memset(&x_context, 0, sizeof x_context);
}

} // namespace

// Differs from KvSha256Init only in the starting state and the digest length; both then use
// KvSha256Append and KvSha256Finish.
void KvSha224Init(KvSha256Context &r_context) {
    static const uint32_t kInitial[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                         0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
    // The clearing must come first, as it would otherwise wipe the state copied next. It also sets
    // the byte count to zero.
    std::memset(&r_context, 0, sizeof r_context);
    std::memcpy(r_context.state, kInitial, sizeof kInitial);
    r_context.digestLength = 28;
}

void KvSha256Init(KvSha256Context &r_context) {
    static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memset(&r_context, 0, sizeof r_context);
    std::memcpy(r_context.state, kInitial, sizeof kInitial);
    r_context.digestLength = 32;
}

void KvSha256Append(KvSha256Context &x_context, const void *bytes, size_t count) {
    Append<Sha256Shape>(x_context, bytes, count);
}

// Writes 28 or 32 bytes, depending on which Init prepared the context.
void KvSha256Finish(KvSha256Context &x_context, uint8_t *r_digest) {
    Finish<Sha256Shape>(x_context, r_digest);
}

// Runs on the 64-bit shape with its own starting state, and Finish keeps the first six of the
// eight words.
void KvSha384Init(KvSha512Context &r_context) {
    static const uint64_t kInitial[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                         0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                         0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    std::memset(&r_context, 0, sizeof r_context);
    std::memcpy(r_context.state, kInitial, sizeof kInitial);
    r_context.digestLength = 48;
}

void KvSha512Init(KvSha512Context &r_context) {
    static const uint64_t kInitial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                         0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                         0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    std::memset(&r_context, 0, sizeof r_context);
    std::memcpy(r_context.state, kInitial, sizeof kInitial);
    r_context.digestLength = 64;
}

void KvSha512Append(KvSha512Context &x_context, const void *bytes, size_t count) {
    Append<Sha512Shape>(x_context, bytes, count);
}

// Writes 48 bytes after KvSha384Init and 64 after KvSha512Init.
void KvSha512Finish(KvSha512Context &x_context, uint8_t *r_digest) {
    Finish<Sha512Shape>(x_context, r_digest);
}
