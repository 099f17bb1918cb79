// The hash primitives: known values, the equalities value hashing relies on,
// and the reals no integer equals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/kv_hash.h"

namespace {

// An integer hashes to its magnitude times this constant, modulo 2^32, so 1 hashes to the constant
// itself. For 7 the product 18581050327 wraps to 0x538453D7.
constexpr uint32_t kMultiplier = 0x9E3779B1u;

TEST(Hash, IntegersHashByMagnitude) {
    const struct {
        int32_t value;
        // INT_MIN keeps its magnitude 0x80000000 as its hash: the multiplier is odd, and 2^31
        // times an odd number is 2^31 again modulo 2^32.
        uint32_t expected;
    } cases[] = {
        {0, 0},
        {1, kMultiplier},
        {7, 0x538453D7u},
        {-7, 0x538453D7u},
        // The magnitude of INT_MIN is taken in unsigned arithmetic.
        {INT_MIN, 0x80000000u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KvHashInteger(c.value), c.expected) << c.value;
    EXPECT_EQ(KvHashUInteger(7), KvHashInteger(-7));
}

TEST(Hash, WideIntegersAddTheirHalves) {
    // The high half is 5 and the low half 3. Each is multiplied in wrapping 32-bit arithmetic
    // before the sum, so a value with a zero high half, such as 42 below, hashes like its 32-bit
    // form.
    EXPECT_EQ(KvHashUInt64(0x0000000500000003ull), 5 * kMultiplier + 3 * kMultiplier);
    EXPECT_EQ(KvHashUInt64(42), KvHashUInteger(42));
    EXPECT_EQ(KvHashInt64(-42), KvHashUInt64(42));
    EXPECT_EQ(KvHashSize(-42), KvHashUSize(42));
    // The magnitude 2^63 does not fit in int64_t, so it has to be formed unsigned.
    EXPECT_EQ(KvHashInt64(INT64_MIN), KvHashUInt64(0x8000000000000000ull));
    int local = 0;
    EXPECT_EQ(KvHashPointer(&local), KvHashUInt64(reinterpret_cast<uintptr_t>(&local)));
    // Booleans are not multiplied: true gives 1, while the integer 1 gives kMultiplier.
    EXPECT_EQ(KvHashBool(true), 1u);
    EXPECT_EQ(KvHashBool(false), 0u);
}

TEST(Hash, IntegralRealsHashAsTheirIntegers) {
    const struct {
        double real;
        // The sign is dropped for reals as it is for integers, so -2.0 is paired with 2. Both
        // zeros compare equal and must share a hash. The last two rows are the ends of the int32_t
        // range, which a double holds exactly.
        int32_t integer;
    } cases[] = {{0.0, 0}, {-0.0, 0}, {2.0, 2}, {-2.0, 2}, {1e6, 1000000}, {2147483647.0, INT_MAX}, {-2147483648.0, INT_MIN}};
    for (const auto &c : cases)
        EXPECT_EQ(KvHashDouble(c.real), KvHashInteger(c.integer)) << c.real;
}

TEST(Hash, FractionsChangeTheHash) {
    EXPECT_EQ(KvHashDouble(2.5), 0x5AA66D12u);
    EXPECT_NE(KvHashDouble(2.5), KvHashDouble(2.0));
    // 2.4 and 2.5 both truncate to 2, so the fraction itself has to reach the hash.
    EXPECT_NE(KvHashDouble(2.4), KvHashDouble(2.0));
    EXPECT_EQ(KvHashDouble(-2.5), KvHashDouble(2.5));
}

TEST(Hash, NaNAndInfinitiesHashToFixedValues) {
    double quiet = std::numeric_limits<double>::quiet_NaN();
    // NaNs can differ in sign and payload bits, so hashing the raw bits would split them; the hash
    // must be the same for both.
    double other = -std::nan("7");
    double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(KvHashDouble(quiet), KvHashDouble(other));
    EXPECT_EQ(KvHashDouble(infinity), KvHashDouble(-infinity));
    EXPECT_NE(KvHashDouble(quiet), KvHashDouble(infinity));
    // Huge finite magnitudes stay defined too.
    EXPECT_EQ(KvHashDouble(1e300), KvHashDouble(-1e300));
    EXPECT_EQ(KvHashDouble(std::numeric_limits<double>::max()), KvHashDouble(-std::numeric_limits<double>::max()));
}

// The bytes shift in four bits at a time: 'a' gives 0x61, 'b' makes it 0x672 and 'c' 0x6783. Short
// texts never reach the top four bits, hence the longer phrase as well.
TEST(Hash, ElfHashOfBytes) {
    const struct {
        const char *text;
        uint32_t expected;
    } cases[] = {{"", 0}, {"abc", 0x6783u}, {"the quick brown fox", 0x03BA7E38u}};
    for (const auto &c : cases)
        EXPECT_EQ(KvHashBytes(c.text, strlen(c.text)), c.expected) << c.text;
    // Zero bytes return the running hash unchanged, and the pointer may then be null.
    EXPECT_EQ(KvHashBytesStream(0x1234u, nullptr, 0), 0x1234u);

    // Streaming continues exactly where a whole hash would be.
    const std::string whole = "the quick brown fox";
    uint32_t first = KvHashBytes(whole.data(), 7);
    EXPECT_EQ(KvHashBytesStream(first, whole.data() + 7, whole.size() - 7), KvHashBytes(whole.data(), whole.size()));

    const uint8_t bytes[] = {'a', 'b', 'c'};
    EXPECT_EQ(KvHashBytes(KvSpan<uint8_t>{bytes, 3}), 0x6783u);
    EXPECT_EQ(KvHashBytesStream(first, KvSpan<uint8_t>{bytes, 0}), first);
}

TEST(Hash, NativeCharsHashAsTheSameUnits) {
    EXPECT_EQ(KvHashChars(u"abc", 3), 0xAE1E997Du);
    EXPECT_EQ(KvHashNativeChars("abc", 3), KvHashChars(u"abc", 3));
    // Empty text gives a nonzero start value here, whereas KvHashBytes gives 0, so the hashes of
    // the two families are not interchangeable.
    EXPECT_EQ(KvHashChars(u"", 0), 0x811C9DC5u);
    EXPECT_EQ(KvHashNativeChars("", 0), 0x811C9DC5u);
    // A byte above 0x7F hashes as the unit of the same value, not sign-extended.
    const KvNativeChar high[] = {char(0xE9)};
    const KvUnichar unit[] = {0x00E9};
    EXPECT_EQ(KvHashNativeChars(high, 1), KvHashChars(unit, 1));
    // The low byte of U+4E00 is zero, so this value also pins down how the high byte of a unit is
    // used.
    EXPECT_EQ(KvHashChars(u"\u4E00", 1), 0x4376E683u);
    EXPECT_EQ(KvHashNativeChars(KvSpan<KvNativeChar>{"abc", 3}), KvHashChars(KvSpan<KvUnichar>{u"abc", 3}));
}

} // namespace
