// The array operations that have no statement or function of their own yet:
// keys, extents, the matrix functions, arrayEncode and arrayDecode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/exec/array_ops.h"
#include "engine/script/exec/math_logic.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_number.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::Ascii;
using expression_test::ExpressionTest;
using expression_test::FirstCode;
using expression_test::MakeText;

// Runs the array operations over tables of cases in which arrays are written as short texts. Make
// turns such a text into an array, the operation runs in the fixture's context, and Show or Error
// turns the outcome back into text for comparison. The context's status and the global error list
// outlast a single case, so loops with failing rows call Reset before each one. Show sorts its
// entries, which keeps the expected texts independent of the order in which an array is walked.
class ArrayOpsTest : public ExpressionTest {
protected:
    // "k=v k=v ...": numbers when the value reads as one, else text.
    KvArrayRef Make(const std::string &entries) {
        // The caller owns the returned array; the tests put it straight into a KvAutoArray.
        KvArrayRef array = nullptr;
        EXPECT_TRUE(KvArrayCreateMutable(array));
        size_t start = 0;
        while (start < entries.size()) {
            size_t end = entries.find(' ', start);
            if (end == std::string::npos)
                end = entries.size();
            std::string entry = entries.substr(start, end - start);
            // The split is at the first '='. With none, find gives npos, substr then takes the
            // whole entry as the key, and the value becomes "1". So "a b" makes a=1 and b=1, while
            // "a=1.5" makes key a with value 1.5.
            size_t equals = entry.find('=');
            std::string key = entry.substr(0, equals);
            std::string value = equals == std::string::npos ? "1" : entry.substr(equals + 1);
            KvAutoString keyText(MakeText(key)), valueText(MakeText(value));
            KvAutoName name;
            EXPECT_TRUE(KvNameCreate(keyText, name.OutRef()));
            EXPECT_TRUE(KvArrayStoreValue(array, true, name, valueText));
            // Steps over the space. After the last entry end equals the size, so start moves past
            // it and the loop ends.
            start = end + 1;
        }
        return array;
    }

    // The entries sorted by key, "k=v" joined by spaces.
    std::string Show(KvValueRef value) {
        // The cast below is unchecked, so anything that is not an array has to be turned away
        // first.
        if (KvValueGetTypeCode(value) != kKvValueTypeCodeArray)
            return "<not an array>";
        std::vector<std::string> entries;
        uintptr_t cursor = 0;
        KvNameRef key;
        KvValueRef element;
        while (KvArrayIterate(static_cast<KvArrayRef>(value), cursor, key, element)) {
            KvAutoString text;
            context.coerceToString(element, text.OutRef());
            entries.push_back(Ascii(KvNameGetString(key)) + "=" + Ascii(text));
        }
        // Sorts whole "k=v" texts by character, not keys by number, so expected texts must be
        // written in that order; a key 10 would come before 2.
        std::sort(entries.begin(), entries.end());
        std::string shown;
        for (const std::string &entry : entries)
            shown += (shown.empty() ? "" : " ") + entry;
        return shown;
    }

    std::string TextOfValue(KvValueRef value) {
        KvAutoString text;
        context.coerceToString(value, text.OutRef());
        return Ascii(text);
    }

    // Both parts must be cleared. A status left as failed would make each later case read as an
    // error, and errors left in the list would hide the new first code.
    void Reset() {
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
    }
    // The first error code, or "" when the context did not fail.
    std::string Error() { return context.isFailed() ? (FirstCode(g_executionErrors) + "!") : ""; }
};

TEST_F(ArrayOpsTest, KeysAreOnePerLine) {
    KvAutoString keys;
    KvArraysEvalKeys(context, kKvEmptyArray, keys.OutRef());
    EXPECT_EQ(Ascii(keys), "");
    KvAutoArray two(Make("a b"));
    KvArraysEvalKeys(context, two, keys.OutRef());
    std::string text = Ascii(keys);
    // The order of keys is not promised, so both are accepted. The line break stands between keys
    // and not after the last one.
    EXPECT_TRUE(text == "a\nb" || text == "b\na") << text;
}

TEST_F(ArrayOpsTest, ExtentsOfIndexKeys) {
    // The result has one line per key component, written "lowest,highest". The keys 5, -3 and 1
    // give "-3,5". For "1.5,2 2.4,1" the first components both round to 2, giving "2,2", and the
    // second run from 1 to 2. The largest and smallest 32-bit integers are still accepted.
    const struct {
        const char *keys;
        const char *extents;
    } cases[] = {
        {"1,1 1,2 2,1 2,2", "1,2\n1,2"},
        {"5 -3 1", "-3,5"},
        {"x", ""},
        {"", ""},
        {"1,1 1", ""},
        {"1,,2", ""},
        // Components round half away from zero.
        {"1.5,2 2.4,1", "2,2\n1,2"},
        {"-1.5", "-2,-2"},
        // Components beyond 32 bits, or not finite, make no index key.
        {"99999999999,1", ""},
        {"2147483647,-2147483648", "2147483647,2147483647\n-2147483648,-2147483648"},
        {"1e400", ""},
    };
    for (const auto &c : cases) {
        KvAutoArray array(Make(c.keys));
        KvAutoString extents;
        KvArraysEvalExtents(context, array, extents.OutRef());
        EXPECT_EQ(Ascii(extents), c.extents) << c.keys;
    }
}

TEST_F(ArrayOpsTest, MatrixMultiply) {
    // The first case multiplies 2 x 3 by 3 x 2. Its first cell is 1*7 + 2*9 + 3*11 = 58 and its
    // last is 4*8 + 5*10 + 6*12 = 154. Indices may start at 0 instead of 1 as long as both arrays
    // agree. In the last case one side spans 2147483647 + 2147483648 + 1 = 4294967296 indices,
    // which does not fit in 32 bits, so sizes must be worked out in a wider type before they are
    // checked.
    const struct {
        const char *left;
        const char *right;
        const char *product;
    } cases[] = {
        {"1,1=1 1,2=2 1,3=3 2,1=4 2,2=5 2,3=6", "1,1=7 1,2=8 2,1=9 2,2=10 3,1=11 3,2=12",
         "1,1=58 1,2=64 2,1=139 2,2=154"},
        {"0,0=2", "0,0=3", "0,0=6"},
        {"", "", ""},
        // Bases, shapes and values that do not fit.
        {"1,1=1", "0,0=1", "305!"},
        {"1,1=1 1,2=2", "1,1=1 1,2=2", "305!"},
        {"1,1=1", "", "305!"},
        {"1,1=x", "1,1=1", "305!"},
        {"1,1=1 1,3=1", "1,1=1", "305!"},
        // A sparse array with huge extents is refused before any table is made.
        {"1,1=1 100000,100000=1", "1,1=1", "305!"},
        {"-2147483648,-2147483648=1 2147483647,2147483647=1", "1,1=1", "305!"},
    };
    for (const auto &c : cases) {
        Reset();
        KvAutoArray left(Make(c.left)), right(Make(c.right)), product;
        KvArraysEvalMatrixMultiply(context, left, right, product.OutRef());
        // The product is read only when the call succeeded. Error adds "!" to the code, so a
        // failure with code 305 cannot be mistaken for a result of 305.
        std::string shown = context.isFailed() ? Error() : Show(product);
        EXPECT_EQ(shown, c.product) << c.left << " x " << c.right;
    }
}

TEST_F(ArrayOpsTest, Transpose) {
    // Each key "row,column" becomes "column,row" and keeps its value. Arrays with gaps or with
    // one-part keys are refused. In the last case 65536 * 65536 is 4294967296, which wraps to 0 in
    // 32 bits, so a cell count kept in 32 bits would let this array through.
    const struct {
        const char *array;
        const char *transposed;
    } cases[] = {
        {"1,1=a 1,2=b", "1,1=a 2,1=b"},
        {"1,1=a 1,2=b 2,1=c 2,2=d", "1,1=a 1,2=c 2,1=b 2,2=d"},
        {"1,1=a 1,2=b 2,1=c 3,3=d", "601!"},
        {"1=a 2=b", "601!"},
        {"", "601!"},
        {"1,1=a 65536,65536=b", "601!"},
    };
    for (const auto &c : cases) {
        Reset();
        KvAutoArray array(Make(c.array)), result;
        KvArraysEvalTranspose(context, array, result.OutRef());
        EXPECT_EQ(context.isFailed() ? Error() : Show(result), c.transposed) << c.array;
    }
}

TEST_F(ArrayOpsTest, VectorDotProduct) {
    // The keys of the left array lead: 2*4 + 3*5 = 23, and the extra key 3 on the right is
    // ignored. A left key that is missing on the right is an error, and so is a value that is not
    // a number. Keys match without regard to case, so a and A give 1.5 * 2 = 3.
    const struct {
        const char *left;
        const char *right;
        const char *result;
    } cases[] = {
        {"1=2 2=3", "1=4 2=5 3=100", "23"},
        {"", "1=4", "0"},
        {"1=2 2=3", "1=4", "891!"},
        {"1=2", "1=x", "891!"},
        {"a=1.5", "A=2", "3"},
    };
    for (const auto &c : cases) {
        Reset();
        KvAutoArray left(Make(c.left)), right(Make(c.right));
        // No successful case expects -1, so a result that was never written shows up.
        double result = -1;
        KvArraysEvalVectorDotProduct(context, left, right, result);
        char number[32];
        snprintf(number, sizeof number, "%g", result);
        std::string shown = context.isFailed() ? Error() : number;
        EXPECT_EQ(shown, c.result) << c.left << " . " << c.right;
    }
}

TEST_F(ArrayOpsTest, FilterKeepsOrDropsWhatTheTestAccepts) {
    // The test accepts texts that begin with "a".
    KvArraysEntryTest beginsWithA = [this](KvExecutionContext &, KvNameRef key, bool isKey) {
        // The filter passes only the key and a flag, not the value, so the test looks values up in
        // an array of its own. Its entries must be the same as those of the array being filtered
        // below.
        KvAutoArray source(Make("ab=x bc=ay ac=az"));
        std::string text = Ascii(KvNameGetString(key));
        if (!isKey) {
            KvValueRef value;
            KvArrayFetchValue(source, true, key, value);
            text = TextOfValue(value);
        }
        return !text.empty() && text[0] == 'a';
    };
    // By key, ab and ac are accepted and bc is not. By value, ay and az are accepted and x is not.
    // The second column turns the choice around, so each pair of rows splits the same three
    // entries between them.
    const struct {
        bool keys;
        bool without;
        const char *kept;
    } cases[] = {
        {true, false, "ab=x ac=az"},
        {true, true, "bc=ay"},
        {false, false, "ac=az bc=ay"},
        {false, true, "ab=x"},
    };
    for (const auto &c : cases) {
        KvAutoArray array(Make("ab=x bc=ay ac=az")), result;
        KvArraysFilter(context, array, c.keys, c.without, beginsWithA, result.OutRef());
        EXPECT_EQ(Show(result), c.kept) << c.keys << c.without;
        // Filtering builds a new array and must leave its source as it was.
        EXPECT_EQ(Show(array), "ab=x ac=az bc=ay");
    }
    // A test that matches everything leaves nothing without it.
    KvAutoArray array(Make("a b")), result;
    KvArraysFilter(context, array, false, true, [](KvExecutionContext &, KvNameRef, bool) { return true; },
                   result.OutRef());
    EXPECT_EQ(Show(result), "");
}

TEST_F(ArrayOpsTest, ArrayEncodeVersionsAndDecodeRoundTrip) {
    KvAutoArray array(Make("a=1 b=text 3=4.5"));
    KvAutoArray nested(Make("x=y"));
    KvAutoName key;
    ASSERT_TRUE(KvNameCreate(KvAutoString(MakeText("n")), key.OutRef()));
    // Puts an array inside the array, so the round trip also covers nested values.
    ASSERT_TRUE(KvArrayStoreValue(array, true, key, nested));
    // The version chooses the format, seen in the first byte. 2.4, 6.0.0 and 6.9.9 give 5, while
    // 7.0, 8.1 and no version at all give 6. Versions outside that range, such as 1.0 and 8.2, are
    // refused with 632, as is text that is no version.
    const struct {
        const char *version; // null for none
        const char *expected; // the first byte, or the error
    } cases[] = {
        {nullptr, "6"},    {"6.0.0", "5"}, {"2.4", "5"},   {"6.9.9", "5"}, {"7.0", "6"},
        {"8.1", "6"},      {"8.1.0", "6"}, {"1.0", "632!"}, {"8.2", "632!"}, {"9.0", "632!"},
        {"junk", "632!"},
    };
    for (const auto &c : cases) {
        Reset();
        KvAutoString version(c.version != nullptr ? MakeText(c.version) : nullptr);
        KvAutoData data;
        KvArraysEvalArrayEncode(context, array, version, data.OutRef());
        if (context.isFailed()) {
            EXPECT_EQ(Error(), c.expected) << (c.version ? c.version : "none");
            continue;
        }
        // Guards the read of byte 0 below, and asks for at least one byte of content after it.
        ASSERT_GT(KvDataGetLength(data), 1u);
        EXPECT_EQ(std::to_string(KvDataGetByteAtIndex(data, 0)), c.expected) << (c.version ? c.version : "none");
        KvAutoValue decoded;
        KvArraysEvalArrayDecode(context, data, decoded.OutRef());
        ASSERT_FALSE(context.isFailed()) << (c.version ? c.version : "none");
        // Compares contents, since decoding builds a new array. Both formats have to bring back
        // the same entries, the nested array included.
        EXPECT_TRUE(KvArraysIsEqual(context, array, decoded)) << (c.version ? c.version : "none");
    }
}

TEST_F(ArrayOpsTest, ArrayDecodeOfBadData) {
    // The first byte decides how the rest is read. After 5 or 6, data that is cut short or does
    // not hold together must fail, while 2 gives an empty array whatever follows it.
    const struct {
        std::vector<uint8_t> bytes;
        const char *expected;
    } cases[] = {
        {{}, "fails"},
        {{2}, "empty array"},
        {{2, 99, 99}, "empty array"},
        // A typed value that is no array is the result as it is.
        {{6, 7}, "value"},
        {{6}, "fails"},
        {{6, 0xFF, 1, 2}, "fails"},
        {{6, 13, 0xFF, 0xFF, 0xFF, 0x7F}, "fails"},
        {{5}, "fails"},
        {{5, 0, 0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF}, "fails"},
        {{0, 0, 0, 0, 0}, "empty array"},
        {{0, 0, 0}, "fails"},
    };
    for (const auto &c : cases) {
        Reset();
        KvAutoData data;
        // For the row without bytes data() may be null, so creation has to accept a length of 0.
        ASSERT_TRUE(KvDataCreateWithBytes(c.bytes.data(), uint32_t(c.bytes.size()), data.OutRef()));
        KvAutoValue value;
        KvArraysEvalArrayDecode(context, data, value.OutRef());
        // The order of these tests matters. The value is looked at only if decoding succeeded, and
        // it is cast to an array only after its type code has been checked.
        std::string shown = context.isFailed()                                           ? "fails"
                            : KvValueGetTypeCode(value) != kKvValueTypeCodeArray         ? "value"
                            : KvArrayIsEmpty(static_cast<KvArrayRef>(value.Get()))       ? "empty array"
                                                                                         : "array";
        EXPECT_EQ(shown, c.expected) << c.bytes.size() << " bytes";
    }
}

} // namespace
