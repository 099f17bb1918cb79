// The type and typeconvert modules' handlers.
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string_split.h"
#include "modules/library/type_handlers.h"
#include "tests/module_library/handler_checks.h"

namespace {

using namespace library_test;

class TypeHandlers : public HandlerTest {};

// The holder takes over one reference, and the values passed here are shared constants, so one is
// retained for it.
KvAutoValue Held(KvValueRef value) {
    return KvAutoValue(KvValueRetain(value));
}

KvAutoValue OneElementArray() {
    KvAutoArray array;
    EXPECT_TRUE(KvArrayCreateMutable(array.OutRef()));
    EXPECT_TRUE(KvArrayStoreValueAtIndex(array, 1, kKvTrue));
    // Take gives up the reference held by array, so its destructor does not release the value now
    // being returned.
    return KvAutoValue(array.Take());
}

KvAutoValue NamedX() {
    KvAutoName name;
    EXPECT_TRUE(KvNameCreateWithNativeChars("x", 1, name.OutRef()));
    return KvAutoValue(name.Take());
}

struct TypeRow {
    const char *what;
    KvAutoValue value;
    // The rows below fill these flags by position, so a new flag must go into every row at the
    // same place.
    bool empty, defined, boolean, number, string, data, array, list;
};

// Null and a null pointer are not defined and yet not empty either, while 0 and true are simply
// defined. An empty name counts as empty but not as a string, and a list builder is neither empty
// nor a list.
TEST_F(TypeHandlers, EveryValueAnswersEveryTest) {
    TypeRow rows[] = {
        {"nothing", KvAutoValue(), false, false, false, false, false, false, false, false},
        {"the null value", Held(kKvNull), false, false, false, false, false, false, false, false},
        {"true", Held(kKvTrue), false, true, true, false, false, false, false, false},
        {"the number 0", KvAutoValue(Integer(0).Take()), false, true, false, true, false, false, false, false},
        {"the empty string", Held(kKvEmptyString), true, true, false, false, true, false, false, false},
        {"a string", KvAutoValue(Text("a").Take()), false, true, false, false, true, false, false, false},
        {"the empty name", Held(kKvEmptyName), true, true, false, false, false, false, false, false},
        {"a name", NamedX(), false, true, false, false, false, false, false, false},
        {"empty data", Held(kKvEmptyData), true, true, false, false, false, true, false, false},
        {"data", KvAutoValue(Bytes({1}).Take()), false, true, false, false, false, true, false, false},
        {"the empty array", Held(kKvEmptyArray), true, true, false, false, false, false, true, false},
        {"an array", OneElementArray(), false, true, false, false, false, false, true, false},
        {"the empty list", KvAutoValue(ListOf({}).Take()), true, true, false, false, false, false, false, true},
        {"a list", KvAutoValue(ListOf({kKvTrue}).Take()), false, true, false, false, false, false, false, true},
        {"a list builder", Held(kKvEmptyList), false, true, false, false, false, false, false, false},
    };
    for (TypeRow &row : rows) {
        SCOPED_TRACE(row.what);
        KvValueRef value = row.value.Get();
        // Emptiness and definedness take two places each, for the test and its negation; the five
        // type tests follow from index 4.
        bool got[9] = {};
        KvTypeEvalIsEmpty(value, got[0]);
        KvTypeEvalIsNotEmpty(value, got[1]);
        KvTypeEvalIsDefined(value, got[2]);
        KvTypeEvalIsNotDefined(value, got[3]);
        KvTypeEvalIsABoolean(value, got[4]);
        KvTypeEvalIsANumber(value, got[5]);
        KvTypeEvalIsAString(value, got[6]);
        KvTypeEvalIsAData(value, got[7]);
        KvTypeEvalIsAnArray(value, got[8]);
        EXPECT_EQ(row.empty, got[0]);
        // The negation is the plain opposite for every row, so even a null pointer answers that it
        // is not empty.
        EXPECT_EQ(!row.empty, got[1]);
        EXPECT_EQ(row.defined, got[2]);
        EXPECT_EQ(!row.defined, got[3]);
        EXPECT_EQ(row.boolean, got[4]);
        EXPECT_EQ(row.number, got[5]);
        EXPECT_EQ(row.string, got[6]);
        EXPECT_EQ(row.data, got[7]);
        EXPECT_EQ(row.array, got[8]);
        // Starts as the wrong answer, so a handler that wrote nothing would fail the check.
        bool list = !row.list;
        KvTypeEvalIsAList(value, list);
        EXPECT_EQ(row.list, list);
    }
}

TEST_F(TypeHandlers, ComparisonsWithNothingLookOnlyAtTheOptionalSide) {
    KvAutoString text = Text("a");
    struct {
        KvValueRef side;
        bool equal;
    } sides[] = {{nullptr, true}, {kKvNull, true}, {text.Get(), false}};
    // A null pointer and the null value both equal nothing, and a string does not. The other
    // argument is a null pointer throughout, whichever side it stands on.
    for (const auto &row : sides) {
        // Starts as the opposite of the first expected answer, so the first handler must really
        // write its result.
        bool value = !row.equal;
        KvNothingEvalIsEqualToNothing(row.side, nullptr, value);
        EXPECT_EQ(row.equal, value);
        KvNothingEvalIsNothingEqualTo(nullptr, row.side, value);
        EXPECT_EQ(row.equal, value);
        KvNothingEvalIsNotEqualToNothing(row.side, nullptr, value);
        EXPECT_EQ(!row.equal, value);
        KvNothingEvalIsNothingNotEqualTo(nullptr, row.side, value);
        EXPECT_EQ(!row.equal, value);
    }
    bool value = false;
    // With nothing on both sides there is no value to look at, so the answers are fixed: equal is
    // true and not equal is false.
    KvNothingEvalIsNothingEqualToNothing(nullptr, nullptr, value);
    EXPECT_TRUE(value);
    KvNothingEvalIsNothingNotEqualToNothing(nullptr, nullptr, value);
    EXPECT_FALSE(value);
}

std::vector<std::string> Pieces(KvProperListRef list) {
    std::vector<std::string> pieces;
    for (uint32_t i = 0; i < KvProperListGetLength(list); i++)
        pieces.push_back(AsciiOf(static_cast<KvStringRef>(KvProperListFetchElementAtIndex(list, i))));
    return pieces;
}

TEST_F(TypeHandlers, StringsSplitAtEveryExactDelimiter) {
    struct {
        const char *text;
        const char *delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"aXbxc", "X", {"a", "bxc"}},
        {"a--b", "--", {"a", "b"}},
    };
    // Two commas in a row leave an empty piece between them, a capital X does not split at a small
    // x, and "--" is taken as one delimiter, not two.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        // The temporary strings last until the end of this statement, so they outlive the call.
        // The list returned belongs to the caller and goes straight into a holder.
        KvAutoProperList list(KvTypeConvertExecSplitStringByDelimiter(Text(row.text), Text(row.delimiter)));
        ASSERT_TRUE(list);
        EXPECT_EQ(row.pieces, Pieces(list));
    }
    KvAutoProperList empty(KvTypeConvertExecSplitStringByDelimiter(kKvEmptyString, kKvCommaString));
    KvAutoProperList direct;
    // For an empty string the handler is held to whatever the direct exact split gives, rather
    // than to a result written out here.
    ASSERT_TRUE(KvStringSplitByDelimiter(kKvEmptyString, kKvCommaString, kKvCompareExact, direct.OutRef()));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(KvProperListIsEqualTo(direct, empty));
}

TEST_F(TypeHandlers, ListsOfStringsCombineWithTheDelimiter) {
    struct {
        KvAutoProperList list;
        const char *expected;
    } cases[] = {
        {ListOf({Text("a"), Text("b"), Text("c")}), "a, b, c"},
        {ListOf({Text("only")}), "only"},
        {ListOf({}), ""},
    };
    for (auto &row : cases) {
        // The delimiter goes only between elements: three strings get two of them and a single one
        // gets none. An empty list still yields a string, an empty one, and not null.
        KvAutoString combined(KvTypeConvertExecCombineListWithDelimiter(row.list, Text(", ")));
        ASSERT_TRUE(combined);
        EXPECT_EQ(row.expected, AsciiOf(combined));
    }
    // The first element is a valid string, so the number is met only after combining could have
    // begun. The result must still be null, with the error pending, and not the part built so far.
    KvAutoProperList mixed = ListOf({Text("a"), Integer(1)});
    EXPECT_EQ(nullptr, KvTypeConvertExecCombineListWithDelimiter(mixed, kKvCommaString));
    EXPECT_EQ("cannot combine list with non-string elements", CaughtReason());
}

} // namespace
