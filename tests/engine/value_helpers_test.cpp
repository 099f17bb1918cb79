/*
 * Checks the value helpers by example: what counts as empty, which keys read as array indices,
 * when an array is a sequence, how values become text and how colour components scale.
 * ArrayWithKeys builds the input arrays, and the KvAuto wrappers hold what the create calls hand
 * back through OutRef. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/value_helpers.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Stores each key as its own value, so the text of a joined array can be told from its keys. An
// empty list gives an empty array. The checks are EXPECT because gtest's ASSERT macros cannot be
// used in a function that returns a value.
KvAutoArray ArrayWithKeys(std::initializer_list<const char *> keys) {
    KvAutoArray array;
    EXPECT_TRUE(KvArrayCreateMutable(array.OutRef()));
    for (const char *key : keys) {
        KvAutoName name;
        EXPECT_TRUE(KvNameCreateWithNativeChars(key, uint32_t(strlen(key)), name.OutRef()));
        KvAutoString value;
        EXPECT_TRUE(KvStringCreateWithCString(key, value.OutRef()));
        EXPECT_TRUE(KvArrayStoreValue(array, true, name, value));
    }
    return array;
}

TEST(ValueHelpers, Emptiness) {
    KvAutoNumber zero;
    ASSERT_TRUE(KvNumberCreateWithInteger(0, zero.OutRef()));
    KvAutoData no_bytes;
    ASSERT_TRUE(KvDataCreateWithBytes(nullptr, 0, no_bytes.OutRef()));
    EXPECT_TRUE(KvValueIsEmpty(kKvNull));
    EXPECT_TRUE(KvValueIsEmpty(kKvEmptyString));
    EXPECT_TRUE(KvValueIsEmpty(no_bytes));
    EXPECT_TRUE(KvValueIsEmpty(ArrayWithKeys({})));
    EXPECT_FALSE(KvValueIsEmpty(zero));
    EXPECT_FALSE(KvValueIsEmpty(kKvFalse));
    EXPECT_TRUE(KvValueIsArray(ArrayWithKeys({"a"})));
    EXPECT_FALSE(KvValueIsArray(zero));
}

TEST(ValueHelpers, ArrayIndexKeys) {
    // The index is compared only where ok is true, so the 0 beside a false is a filler. 4294967297
    // is 2^32 + 1 and would wrap to 1 in 32 bits, so its refusal shows that overflow is caught. A
    // leading space is accepted but a trailing one is not, and the empty key reads as 0.
    struct Case {
        const char *key;
        bool ok;
        int32_t index;
    } cases[] = {{"1", true, 1},    {"01", false, 0},         {" 1", true, 1},        {"1 ", false, 0},
                 {"0", true, 0},    {"-3", true, -3},         {"", true, 0},          {"4294967297", false, 0},
                 {"x", false, 0},   {"2147483647", true, 2147483647}};
    for (const Case &c : cases) {
        KvAutoName name;
        ASSERT_TRUE(KvNameCreateWithNativeChars(c.key, uint32_t(strlen(c.key)), name.OutRef()));
        int32_t index = 0;
        EXPECT_EQ(KvNameToArrayIndex(name, index), c.ok) << '"' << c.key << '"';
        if (c.ok) {
            EXPECT_EQ(index, c.index) << c.key;
        }
    }
}

TEST(ValueHelpers, Sequences) {
    int32_t first = 0;
    EXPECT_TRUE(KvArrayIsSequence(ArrayWithKeys({"1", "2", "3"})));
    // A sequence has to start at 1. KvArrayGetSequenceStart takes another start, here 2, but still
    // refuses a gap such as 1, 3.
    EXPECT_FALSE(KvArrayIsSequence(ArrayWithKeys({"2", "3", "4"})));
    EXPECT_TRUE(KvArrayGetSequenceStart(ArrayWithKeys({"2", "3", "4"}), first));
    EXPECT_EQ(first, 2);
    EXPECT_FALSE(KvArrayGetSequenceStart(ArrayWithKeys({"1", "3"}), first));
    EXPECT_FALSE(KvArrayIsSequence(ArrayWithKeys({"01"})));
    EXPECT_FALSE(KvArrayIsSequence(ArrayWithKeys({})));
    EXPECT_FALSE(KvArrayIsSequence(ArrayWithKeys({"1", "a"})));
}

TEST(ValueHelpers, TextForms) {
    KvAutoNumber third;
    ASSERT_TRUE(KvNumberCreateWithReal(1.0 / 3, third.OutRef()));
    struct Case {
        KvValueRef value;
        const char *text;
    } cases[] = {{kKvNull, ""}, {kKvTrue, "true"}, {third.Get(), "0.333333"}, {ArrayWithKeys({"a"}).Take(), ""}};
    for (const Case &c : cases) {
        KvAutoString text;
        ASSERT_TRUE(KvValueCopyAsString(c.value, text.OutRef()));
        EXPECT_STREQ(KvStringGetCString(text), c.text);
    }
    // Take() gave up the temporary wrapper's hold on this array, so it is released by hand. The
    // other cases are constants or belong to `third`.
    KvValueRelease(cases[3].value);

    KvAutoString joined;
    ASSERT_TRUE(KvArrayJoinValues(ArrayWithKeys({"x", "y"}), ',', joined.OutRef()));
    std::string text = KvStringGetCString(joined);
    // Either order passes, so the test does not depend on the order in which the array is walked.
    EXPECT_TRUE(text == "x,y" || text == "y,x") << text;
}

TEST(ValueHelpers, Colours) {
    KvAutoString text;
    // 32768 * 255 / 65535 is about 127.502, so plain truncation would give 127 instead of the
    // expected 128.
    ASSERT_TRUE(KvColorFormatAsString(KvColor{65535, 32768, 0}, text.OutRef()));
    EXPECT_STREQ(KvStringGetCString(text), "255,128,0");
    EXPECT_DOUBLE_EQ(KvColorComponentToReal(65535), 1.0);
    // 0.5 * 65535 is 32767.5, and the expected result drops the half.
    EXPECT_EQ(KvRealToColorComponent(0.5), 32767);
    EXPECT_EQ(KvRealToColorComponent(1.0), 65535);
}

} // namespace
