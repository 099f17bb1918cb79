// The legacy and extended array blocks: exact bytes, sizes that match what
// is written, round trips and damaged blocks.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/stack_file_arrays.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// A read state left at its defaults, shared by all the loads in these tests.
const KvStackFileReadState kPlain;

// Uses EXPECT because ASSERT can only stand in a function that returns void.
KvAutoArray Mutable() {
    KvAutoArray array;
    EXPECT_TRUE(KvArrayCreateMutable(array.OutRef()));
    return array;
}

void Store(KvArrayRef array, const char *key, KvValueRef value) {
    ASSERT_TRUE(KvArrayStoreValue(array, true, KvNAME(key), value));
}

KvAutoValue Number(int32_t value) {
    KvNumberRef number;
    EXPECT_TRUE(KvNumberCreateWithInteger(value, number));
    return KvAutoValue(number);
}

// Saves through a stream and flushes it even after a failed save. The save's own status wins; the
// flush's status is reported only when the save went well.
Bytes Extended(KvArrayRef array, bool nestedOnly, KvIoStatus *r_status = nullptr) {
    return WrittenBytes(
        [&](KvIoHandle *handle) {
            KvObjectOutputStream stream(handle);
            KvIoStatus status = KvArraySaveToObjectStream(array, nestedOnly, stream);
            KvIoStatus flushed = stream.flush();
            return status != kKvIoStatusNormal ? status : flushed;
        },
        r_status);
}

// The stream is told the exact number of bytes, so a block that claims more than it has runs into
// the end of the input.
KvIoStatus LoadExtended(const Bytes &bytes, KvArrayRef array) {
    ReadHandle input(bytes);
    KvObjectInputStream stream(input, uint32_t(bytes.size()), false, kPlain);
    return KvArrayLoadFromObjectStream(array, stream);
}

// The result of the fetch is ignored: the value starts as null, so a key that is absent gives
// null.
KvValueRef Fetch(KvArrayRef array, const char *key) {
    KvValueRef value = nullptr;
    KvArrayFetchValue(array, true, KvNAME(key), value);
    return value;
}

// An entry is a tag byte, a four-byte size, the key with its zero, and the value. The size counts
// itself but not the tag: for a it is 4 + 2 + 8 = 14, and the whole entry is 15. The block is 4
// for the count, 15, 12 and the closing 0, which makes 32.
TEST(ExtendedBlock, HasTheDocumentedBytesAndMeasure) {
    KvAutoArray array = Mutable();
    KvAutoValue one = Number(1);
    Store(array, "a", one);
    Store(array, "b", KvSTR("x"));
    Bytes bytes = Extended(array, false);
    Bytes expected = {0, 0, 0, 2,                                      // count
                      3, 0, 0, 0, 14, 'a', 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,  // a: 1
                      2, 0, 0, 0, 11, 'b', 0, 0, 0, 0, 1, 'x',         // b: "x"
                      0};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(KvArrayMeasureExtended(array, false), 32u);
    EXPECT_EQ(KvArrayEntrySize(KvNAME("a"), one), 15u);
}

// Mixes value kinds, a blank key and a nested array, because the measure and the writer have to
// agree on the size of each one, with and without the restriction to nested arrays.
TEST(ExtendedBlock, MeasureMatchesWhatIsWritten) {
    KvAutoArray inner = Mutable();
    Store(inner, "deep", kKvTrue);
    Store(inner, "none", kKvNull);
    Store(inner, "empty", kKvEmptyArray);
    KvAutoArray outer = Mutable();
    Store(outer, "nested", inner);
    Store(outer, "flag", kKvFalse);
    Store(outer, "name", KvNAME("label"));
    Store(outer, "", KvSTR("blank key"));
    for (bool nestedOnly : {false, true}) {
        SCOPED_TRACE(nestedOnly);
        EXPECT_EQ(KvArrayMeasureExtended(outer, nestedOnly), Extended(outer, nestedOnly).size());
    }
}

// Not every kind survives. Booleans come back as the texts "true" and "false", and an empty array
// and null both as the empty string, while numbers and filled arrays keep their kind.
TEST(ExtendedBlock, RoundTripsNestedArraysNumbersAndTexts) {
    KvAutoArray inner = Mutable();
    Store(inner, "n", Number(-3));
    KvAutoArray array = Mutable();
    Store(array, "inner", inner);
    Store(array, "", KvSTR("blank"));
    Store(array, "yes", kKvTrue);
    Store(array, "no", kKvFalse);
    Store(array, "hole", kKvEmptyArray);
    Store(array, "nothing", kKvNull);
    KvAutoArray back = Mutable();
    ASSERT_EQ(LoadExtended(Extended(array, false), back), kKvIoStatusNormal);
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, "yes"), KvSTR("true")));
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, "no"), KvSTR("false")));
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, "hole"), kKvEmptyString));
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, "nothing"), kKvEmptyString));
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, ""), KvSTR("blank")));
    KvValueRef nested = Fetch(back, "inner");
    ASSERT_NE(nested, nullptr);
    KvValueRef n = Fetch(static_cast<KvArrayRef>(nested), "n");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(KvNumberFetchAsReal(static_cast<KvNumberRef>(n)), -3.0);
}

// The count still says 2 although neither entry is written, so a reader has to stop at the closing
// 0. The measure is 0 here, not the five bytes written: it answers 0 when there is no nested
// array.
TEST(ExtendedBlock, NestedOnlyWithoutNestedArraysIsACountAndTheEnd) {
    KvAutoArray array = Mutable();
    Store(array, "a", KvSTR("x"));
    Store(array, "b", KvSTR("y"));
    EXPECT_EQ(KvArrayMeasureExtended(array, true), 0u);
    EXPECT_EQ(Extended(array, true), (Bytes{0, 0, 0, 2, 0}));
}

// Each tail stands where the second of the two announced entries should begin. The first entry is
// whole, so b must be there after every failure. A text length larger than the input ends as end
// of file.
TEST(ExtendedBlock, DamagedBlocksFailAndKeepWhatWasRead) {
    Bytes good = {0, 0, 0, 2, 2, 0, 0, 0, 11, 'b', 0, 0, 0, 0, 1, 'x'};
    struct Case {
        const char *label;
        Bytes tail;
        KvIoStatus status;
    } cases[] = {
        {"unknown tag", {9, 0, 0, 0, 0, 0}, kKvIoStatusError},
        {"huge text", {2, 0, 0, 0, 0, 'c', 0, 0xFF, 0xFF, 0xFF, 0xFF}, kKvIoStatusEndOfFile},
        {"cut short", {3, 0, 0, 0, 0, 'c', 0, 0x3F}, kKvIoStatusEndOfFile},
        {"no end", {}, kKvIoStatusEndOfFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        KvAutoArray back = Mutable();
        EXPECT_EQ(LoadExtended(Concat({good, c.tail}), back), c.status);
        EXPECT_NE(Fetch(back, "b"), nullptr);
    }
    // Three hundred arrays, each holding the next under "k". The input also stops short, but the
    // expected status is an error and not end of file, so the loader must give up on the depth
    // before it runs out of bytes.
    Bytes deep = {0, 0, 0, 1};
    for (int i = 0; i < 300; ++i)
        deep.insert(deep.end(), {5, 0, 0, 0, 0, 'k', 0, 0, 0, 0, 1});
    KvAutoArray back = Mutable();
    EXPECT_EQ(LoadExtended(deep, back), kKvIoStatusError);
    // Clears any error the failed loads left pending, so it does not carry over into later tests.
    KvErrorReset();
}

// The key length is one byte and counts the closing zero; the value length takes two bytes. So "k"
// needs 3 + 3 bytes, and the blank key with "true" needs 2 + 6. The empty array is neither written
// nor counted: the count is 2 for three stored keys.
TEST(LegacyBlock, WritesKeysAndTextsAndRoundTrips) {
    KvAutoArray array = Mutable();
    Store(array, "k", KvSTR("v"));
    Store(array, "", kKvTrue);
    Store(array, "skip", kKvEmptyArray);
    Bytes bytes = WrittenBytes([&](KvIoHandle *h) { return KvArraySaveLegacy(array, h); });
    ASSERT_EQ(bytes.size(), 4u + (3 + 3) + (2 + 6));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0, 0, 0, 2}));
    ReadHandle input(bytes);
    KvAutoArray back = Mutable();
    ASSERT_EQ(KvArrayLoadLegacy(back, input, kPlain), kKvIoStatusNormal);
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, "k"), KvSTR("v")));
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, ""), KvSTR("true")));
    EXPECT_EQ(Fetch(back, "skip"), nullptr);
}

// A two-byte length ends at 65535, so 70000 does not fit. The first byte of the count becomes 0x40
// to mark this, and every value length then takes four bytes, even that of "s": 7 for the key, 4
// for the length, 1 for the text.
TEST(LegacyBlock, ALongValueWidensEveryLength) {
    std::string text(70000, 'w');
    KvAutoString wide;
    ASSERT_TRUE(KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), wide.OutRef()));
    KvAutoArray array = Mutable();
    Store(array, "long", wide);
    Store(array, "short", KvSTR("s"));
    Bytes bytes = WrittenBytes([&](KvIoHandle *h) { return KvArraySaveLegacy(array, h); });
    EXPECT_EQ(bytes[0], 0x40);
    EXPECT_EQ(bytes.size(), 4u + (6 + 4 + 70000) + (7 + 4 + 1));
    ReadHandle input(bytes);
    KvAutoArray back = Mutable();
    ASSERT_EQ(KvArrayLoadLegacy(back, input, kPlain), kKvIoStatusNormal);
    EXPECT_EQ(KvStringGetLength(static_cast<KvStringRef>(Fetch(back, "long"))), 70000u);
}

// The count promises five entries, but the input ends inside the value length of the second. The
// first entry, k, stays in the array.
TEST(LegacyBlock, AShortBlockStopsWithTheHandlesStatus) {
    ReadHandle input({0, 0, 0, 5, 2, 'k', 0, 0, 1, 'v', 2, 'x', 0, 0});
    KvAutoArray back = Mutable();
    EXPECT_EQ(KvArrayLoadLegacy(back, input, kPlain), kKvIoStatusEndOfFile);
    EXPECT_TRUE(KvValueIsEqualTo(Fetch(back, "k"), KvSTR("v")));
}

} // namespace
