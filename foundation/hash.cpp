/*
 * Computes 32-bit hashes of numbers, pointers, bytes and text, keeping no state between calls. The
 * integer functions share one multiplier, and the signed ones hash the magnitude, so an integer
 * hashes alike in narrow and wide types. The size and pointer forms end in KvHashUInt64, and the
 * span forms pass to the pointer-and-count forms.
 */
#include <cmath>

#include "foundation/kv_hash.h"

namespace {

constexpr uint32_t kMultiplier = 0x9E3779B1u;
constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;
// The prime squared modulo 2^32: one step for a unit whose high byte is zero.
constexpr uint32_t kFnvPrimeSquared = 0x26027A69u;

// Fixed hashes for the reals no integer equals.
constexpr uint32_t kNaNHash = 0x7FF80000u;
constexpr uint32_t kInfinityHash = 0x7FF00000u;

} // namespace

uint32_t KvHashBool(bool value) {
    return value ? 1 : 0;
}

// A number and its negation collide: -5 and 5 both give 5 * kMultiplier.
uint32_t KvHashInteger(int32_t value) {
    // Unsigned negation keeps INT_MIN defined.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return magnitude * kMultiplier;
}

uint32_t KvHashUInteger(uint32_t value) {
    return value * kMultiplier;
}

// Equals the sum of the two halves times kMultiplier, modulo 2^32, so a value that fits in 32 bits
// hashes as in KvHashUInteger.
uint32_t KvHashUInt64(uint64_t value) {
    return static_cast<uint32_t>(value) * kMultiplier + static_cast<uint32_t>(value >> 32) * kMultiplier;
}

uint32_t KvHashInt64(int64_t value) {
    uint64_t magnitude = value < 0 ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return KvHashUInt64(magnitude);
}

uint32_t KvHashSize(int64_t value) {
    return KvHashInt64(value);
}

uint32_t KvHashUSize(uint64_t value) {
    return KvHashUInt64(value);
}

uint32_t KvHashPointer(const void *pointer) {
    return KvHashUInt64(reinterpret_cast<uintptr_t>(pointer));
}

uint32_t KvHashDouble(double value) {
    if (std::isnan(value))
        return kNaNHash;
    if (std::isinf(value))
        return kInfinityHash;
    double magnitude = std::fabs(value);
    double rounded = std::floor(magnitude + 0.5);
    // The remainder by 2^32 - 1 folds the high half onto the low one, as KvHashUInt64 does:
    // 4294967296.0 wraps to 1, and the integer's halves 1 and 0 also add to 1.
    double wrapped = std::fmod(rounded, 4294967295.0);
    // Both operands are below 2^32 in magnitude, so the truncations are defined.
    int64_t whole = static_cast<int64_t>(wrapped);
    int64_t fraction = static_cast<int64_t>((rounded - magnitude) * 4294967295.0);
    return static_cast<uint32_t>(whole) * kMultiplier + static_cast<uint32_t>(fraction);
}

// Passing one block's result as the next block's seed hashes the blocks as if joined.
uint32_t KvHashBytesStream(uint32_t seed, const void *bytes, size_t count) {
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    uint32_t h = seed;
    for (size_t i = 0; i < count; i++) {
        h = (h << 4) + p[i];
        // The top four bits are folded into bits 4 to 7 and cleared, keeping h below 2^28:
        // 0x12345671 becomes 0x02345661.
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t KvHashBytes(const void *bytes, size_t count) {
    return KvHashBytesStream(0, bytes, count);
}

// Matches KvHashChars for units below 256. The cast to uint8_t stops a signed char from spreading
// its sign into the upper bits.
uint32_t KvHashNativeChars(const KvNativeChar *chars, size_t count) {
    uint32_t h = kFnvBasis;
    for (size_t i = 0; i < count; i++)
        h = (h ^ static_cast<uint8_t>(chars[i])) * kFnvPrimeSquared;
    return h;
}

uint32_t KvHashChars(const KvUnichar *chars, size_t count) {
    uint32_t h = kFnvBasis;
    for (size_t i = 0; i < count; i++) {
        uint32_t unit = chars[i];
        h = (h ^ (unit & 0xFF)) * kFnvPrime;
        h = (h ^ (unit >> 8)) * kFnvPrime;
    }
    return h;
}

uint32_t KvHashBytes(KvSpan<uint8_t> bytes) {
    return KvHashBytes(bytes.data, bytes.count);
}

// An empty span returns the seed unchanged.
uint32_t KvHashBytesStream(uint32_t seed, KvSpan<uint8_t> bytes) {
    return KvHashBytesStream(seed, bytes.data, bytes.count);
}

uint32_t KvHashNativeChars(KvSpan<KvNativeChar> chars) {
    return KvHashNativeChars(chars.data, chars.count);
}

uint32_t KvHashChars(KvSpan<KvUnichar> chars) {
    return KvHashChars(chars.data, chars.count);
}
