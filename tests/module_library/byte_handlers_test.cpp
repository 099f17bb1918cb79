// Bytes and binary data: byte codes, membership, random bytes, reversal,
// putting, concatenating and comparing.
#include <gtest/gtest.h>

#include "modules/library/binary_handlers.h"
#include "modules/library/byte_handlers.h"
#include "tests/module_library/library_test_support.h"

namespace {

using namespace kv_library_test;

// Codes run from 0 to 255, and the round trip tries both ends. The preset 999 is no byte's code,
// so a handler that left its output alone would be noticed.
TEST(ByteHandlers, BytesAndTheirCodes) {
    for (uint32_t code : {0u, 65u, 255u}) {
        KvAutoData byte;
        KvByteEvalByteWithCode(code, byte.OutRef());
        ASSERT_EQ(KvDataGetLength(byte), 1u);
        uint32_t back = 999;
        KvByteEvalCodeOfByte(byte, back);
        EXPECT_EQ(back, code);
    }
    // 256 is the first code that doesn't fit a byte; the output reference has to stay null after
    // the error.
    KvDataRef none = nullptr;
    KvByteEvalByteWithCode(256, none);
    EXPECT_EQ(CaughtReason(), "overflow in byte operation");
    EXPECT_EQ(none, nullptr);
    // Both too few and too many bytes are refused, and the preset 7 has to survive the failed
    // call.
    for (std::string_view bytes : {"", "ab"}) {
        KvAutoData data(Bytes(bytes));
        uint32_t code = 7;
        KvByteEvalCodeOfByte(data, code);
        EXPECT_EQ(CaughtReason(), "not a single byte");
        EXPECT_EQ(code, 7u);
    }
}

// The boolean before the result negates the question: "n" is in "banana", so true is expected with
// false passed and false with true passed.
TEST(ByteHandlers, MembershipNeedsOneByte) {
    KvAutoData target(Bytes("banana"));
    KvAutoData n(Bytes("n")), x(Bytes("x")), two(Bytes("an")), empty(Bytes(""));
    bool result = false;
    KvByteEvalIsAmongTheBytesOf(n, target, false, result);
    EXPECT_TRUE(result);
    KvByteEvalIsAmongTheBytesOf(n, target, true, result);
    EXPECT_FALSE(result);
    KvByteEvalIsAmongTheBytesOf(x, target, true, result);
    EXPECT_TRUE(result);
    for (KvDataRef needle : {two.Get(), empty.Get()}) {
        // Reset in each round, because the check that a refused needle leaves the result alone
        // needs a known starting value.
        result = false;
        KvByteEvalIsAmongTheBytesOf(needle, target, false, result);
        EXPECT_EQ(CaughtReason(), "needle must be a single byte");
        EXPECT_FALSE(result);
    }
    // Unlike the membership test, these take needles of several bytes: "an" occurs inside
    // "banana", though the target begins with "ba".
    KvByteEvalContainsBytes(target, two, result);
    EXPECT_TRUE(result);
    KvByteEvalBeginsWithBytes(target, two, result);
    EXPECT_FALSE(result);
    KvAutoData na(Bytes("na"));
    KvByteEvalEndsWithBytes(target, na, result);
    EXPECT_TRUE(result);
    uint32_t count = 0;
    KvByteEvalNumberOfBytesIn(target, count);
    EXPECT_EQ(count, 6u);
    // The worker: a range of bytes, answered as a whole-data position.
    uint32_t offset = 0;
    // The range is a zero-based start and a length, while the answer counts from 1 over the whole
    // data. {3, 3} covers the final "ana", where "na" starts at index 4, hence 5. With the last
    // match asked for, {0, 4} covers "bana" and gives 3. A range starting past the end finds
    // nothing and gives 0.
    KvByteEvalOffsetOfBytesInRange(na, target, false, KvIndexRange{3, 3}, offset);
    EXPECT_EQ(offset, 5u);
    KvByteEvalOffsetOfBytesInRange(na, target, true, KvIndexRange{0, 4}, offset);
    EXPECT_EQ(offset, 3u);
    KvByteEvalOffsetOfBytesInRange(na, target, false, KvIndexRange{9, 3}, offset);
    EXPECT_EQ(offset, 0u);
}

TEST(ByteHandlers, RandomBytesOfTheCountAsked) {
    for (uint32_t count : {0u, 1u, 4096u}) {
        KvAutoData bytes;
        KvDataExecRandomBytes(count, bytes.OutRef());
        ASSERT_NE(bytes.Get(), nullptr);
        EXPECT_EQ(KvDataGetLength(bytes), count);
    }
    KvAutoData first, second;
    // Two independent draws of 32 bytes match with negligible probability, so equality here would
    // point to repeated or unfilled output.
    KvDataExecRandomBytes(32, first.OutRef());
    KvDataExecRandomBytes(32, second.OutRef());
    EXPECT_FALSE(KvDataIsEqualTo(first, second));
}

// The handler may put a different reference into target, so the test holds it as a plain variable
// and releases whatever it contains at the end. The second holder shares the original data and
// must still read "abc", which rules out reversing in place here.
TEST(ByteHandlers, ReverseOnlyTheTargetsCopy) {
    KvDataRef target = Bytes("abc");
    KvAutoData second(KvRetain(target));
    KvDataExecReverseBytesOf(target);
    EXPECT_EQ(Show(target), "cba");
    EXPECT_EQ(Show(second), "abc");
    EXPECT_FALSE(KvDataIsMutable(target));
    KvValueRelease(target);
}

TEST(BinaryHandlers, PutBeforeAndAfter) {
    KvAutoData source(Bytes("ab"));
    for (bool before : {true, false}) {
        auto put = before ? KvBinaryExecPutBytesBefore : KvBinaryExecPutBytesAfter;
        KvDataRef target = Bytes("cd");
        KvAutoData second(KvRetain(target));
        put(source, target);
        EXPECT_EQ(Show(target), before ? "abcd" : "cdab");
        EXPECT_EQ(Show(second), "cd");
        KvValueRelease(target);

        // The null value is passed where data is expected and has to act as an empty target, so
        // either direction leaves just the source.
        KvDataRef null_target = static_cast<KvDataRef>(KvValueRetain(kKvNull));
        put(source, null_target);
        EXPECT_EQ(Show(null_target), "ab");
        KvValueRelease(null_target);

        // Source and target are the same variable here, so the handler must still have the old
        // bytes to read while it builds the new target.
        KvDataRef itself = Bytes("xy");
        put(itself, itself);
        EXPECT_EQ(Show(itself), "xyxy");
        KvValueRelease(itself);
    }
}

// Bytes compare as unsigned numbers: 0xFF ranks above "a", where a signed reading would make it -1
// and rank it below. The first differing byte decides before length does, so "b" is greater than
// "abc"; when one side is a prefix of the other, the shorter is less.
TEST(BinaryHandlers, ConcatenateAndCompareBySign) {
    KvAutoData ab(Bytes("ab")), abc(Bytes("abc")), b(Bytes("b")), high(Bytes("\xFF"));
    KvAutoData joined;
    KvBinaryEvalConcatenateBytes(ab, b, joined.OutRef());
    EXPECT_EQ(Show(joined), "abb");
    EXPECT_FALSE(KvDataIsMutable(joined));
    struct {
        KvDataRef left, right;
        bool equal, less, greater;
    } cases[] = {
        {ab, ab, true, false, false},
        {ab, abc, false, true, false},
        {abc, ab, false, false, true},
        {b, abc, false, false, true},
        {ab, high, false, true, false},
    };
    for (const auto &c : cases) {
        bool equal = false, unequal = false, less = false, greater = false;
        KvBinaryEvalIsEqualTo(c.left, c.right, equal);
        KvBinaryEvalIsNotEqualTo(c.left, c.right, unequal);
        KvBinaryEvalIsLessThan(c.left, c.right, less);
        KvBinaryEvalIsGreaterThan(c.left, c.right, greater);
        EXPECT_EQ(equal, c.equal) << Show(c.left) << " " << Show(c.right);
        EXPECT_EQ(unequal, !c.equal);
        EXPECT_EQ(less, c.less) << Show(c.left) << " " << Show(c.right);
        EXPECT_EQ(greater, c.greater) << Show(c.left) << " " << Show(c.right);
    }
    KvAutoData empty;
    KvDataEvalEmpty(empty.OutRef());
    // Compares references: the handler has to give the shared empty object, not another piece of
    // data of length zero.
    EXPECT_EQ(empty.Get(), kKvEmptyData);
}

} // namespace
