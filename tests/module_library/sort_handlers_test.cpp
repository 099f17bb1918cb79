// Sorting lists: the default order, the typed sorts and their errors, and
// sorts by a comparison handler, including one that fails.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/kv_handler.h"
#include "foundation/kv_typeinfo.h"
#include "modules/library/sort_handlers.h"
#include "tests/module_library/library_test_support.h"

namespace {

using namespace kv_library_test;

// The caller owns the number returned: the tests hand it to a KvAutoNumber or store it as a
// handler's result. If creation fails the expectation is recorded and null comes back.
KvNumberRef Real(double value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    return number;
}

// The caller owns the list and releases it. No arguments at all give a list of length 0, which the
// empty-list checks use.
KvProperListRef Strings(std::initializer_list<const char16_t *> texts) {
    // Keeps each string alive until the list has been made. These holders go away on return, so
    // the list has to hold its own references by then.
    std::vector<KvAutoString> held;
    std::vector<KvValueRef> values;
    for (const char16_t *text : texts) {
        held.emplace_back(Str(text));
        // The string's own pointer is stored, not the address of its holder, so growth of held
        // does not disturb the entries already in values.
        values.push_back(held.back().Get());
    }
    KvProperListRef list = nullptr;
    EXPECT_TRUE(KvProperListCreate(values.data(), uint32_t(values.size()), list));
    return list;
}

// Elements shown with a separator, so that "10" and "1","0" differ.
std::string Joined(KvProperListRef list) {
    std::string shown;
    for (uint32_t i = 0; i < KvProperListGetLength(list); i++)
        shown += (i > 0 ? "," : "") + Show(KvProperListFetchElementAtIndex(list, i));
    return shown;
}

TEST(SortHandlers, DefaultOrderOfNumbersStringsAndData) {
    // Show prints 0.25 as "0", so the leading 0 in the expected text is the real number, sorted
    // below 1. Numeric order also puts 3 before 10, where text order would put "10" first.
    KvAutoNumber three(kv_test::Integer(3)), one(kv_test::Integer(1)), ten(kv_test::Integer(10)), quarter(Real(0.25));
    KvProperListRef numbers = ListOf({three, one, ten, quarter});
    // A second reference to the same list. The sort must give numbers a new value rather than
    // reorder the one that second still reads.
    KvProperListRef second = KvRetain(numbers);
    KvSortExecSortListAscending(numbers);
    EXPECT_EQ(Joined(numbers), "0,1,3,10");
    EXPECT_EQ(Joined(second), "3,1,10,0") << "a second holder sees no change";
    // Starts from the ascending result, so every element but none in the original order has to be
    // placed again: 0,1,3,10 becomes 10,3,1,0.
    KvSortExecSortListDescending(numbers);
    EXPECT_EQ(Joined(numbers), "10,3,1,0");
    EXPECT_FALSE(KvProperListIsMutable(numbers));
    // After the sorts the two variables name different lists, and each reference is released once.
    KvValueRelease(numbers);
    KvValueRelease(second);

    // Capitals sort before small letters, since B is 0x42 and a is 0x61, and a string sorts before
    // a longer one that it begins: "a", then "ab".
    KvProperListRef strings = Strings({u"b", u"B", u"a", u"ab"});
    KvSortExecSortListAscending(strings);
    EXPECT_EQ(Joined(strings), "B,a,ab,b");
    KvValueRelease(strings);

    // The byte 0x80 must come after z, which is 0x7A. Compared as signed characters it would be
    // -128 and would come first.
    KvAutoData z(Bytes("z")), a(Bytes("a")), high(Bytes("\x80"));
    KvProperListRef data = ListOf({z, high, a});
    KvSortExecSortListAscending(data);
    EXPECT_EQ(Joined(data), "a,z,\x80");
    KvValueRelease(data);
}

TEST(SortHandlers, EqualNumbersKeepTheirOrder) {
    // Two distinct objects with the same numeric value, so comparing pointers after the sort tells
    // which of them came first.
    KvAutoNumber whole(kv_test::Integer(2)), real(Real(2.0)), one(kv_test::Integer(1));
    for (bool descending : {false, true}) {
        // Each direction gets a fresh list, because the sort replaces the variable it is given.
        KvProperListRef list = ListOf({whole, real, one});
        KvSortExecSortListNumeric(list, descending);
        // Ascending gives one, whole, real, so the equal pair sits at 1 and 2; descending gives
        // whole, real, one, so it sits at 0 and 1. Reversing an ascending result would put real
        // before whole and fail here.
        EXPECT_EQ(KvProperListFetchElementAtIndex(list, descending ? 0 : 1), whole.Get());
        EXPECT_EQ(KvProperListFetchElementAtIndex(list, descending ? 1 : 2), real.Get());
        KvValueRelease(list);
    }
}

TEST(SortHandlers, EveryErrorLeavesTheTarget) {
    KvAutoNumber one(kv_test::Integer(1));
    KvAutoString text(Str(u"t"));
    KvAutoData data(Bytes("d"));
    // The holder releases its reference at the end of the test, so the shared constant is retained
    // first.
    KvAutoArray array(KvRetain(kKvEmptyArray));
    struct {
        std::function<void(KvProperListRef &)> sort;
        // Borrowed pointers: the vector retains nothing, and the holders declared above the table
        // keep the values alive while the cases run.
        std::vector<KvValueRef> elements;
        const char *reason;
    } cases[] = {
        {KvSortExecSortListAscending, {}, "list type does not have default comparison operator"},
        {KvSortExecSortListDescending, {}, "list type does not have default comparison operator"},
        {KvSortExecSortListAscending, {array, array}, "list type does not have default comparison operator"},
        {KvSortExecSortListAscending, {one, text}, "list elements are not all of the same type"},
        {KvSortExecSortListDescending, {text, data}, "list elements are not all of the same type"},
        {KvSortExecSortListAscendingText, {text, one}, "list contains non-string element"},
        {KvSortExecSortListDescendingText, {data}, "list contains non-string element"},
        {KvSortExecSortListAscendingBinary, {data, text}, "list contains non-data element"},
        {KvSortExecSortListDescendingBinary, {one}, "list contains non-data element"},
        {KvSortExecSortListAscendingNumeric, {one, data}, "list contains non-numeric element"},
        {KvSortExecSortListDescendingNumeric, {text}, "list contains non-numeric element"},
    };
    for (const auto &c : cases) {
        KvProperListRef list = nullptr;
        // The empty rows pass a count of 0. A failure here ends the test, since the rest of the
        // loop needs a list.
        ASSERT_TRUE(KvProperListCreate(c.elements.data(), uint32_t(c.elements.size()), list));
        // Kept only to compare addresses: after a failed sort the variable must still name the
        // very same list, not an equal copy.
        KvProperListRef before = list;
        c.sort(list);
        // The error must not stay pending past this point, since the loop over empty lists below
        // expects none.
        EXPECT_EQ(CaughtReason(), c.reason);
        EXPECT_EQ(list, before);
        EXPECT_EQ(KvProperListGetLength(list), c.elements.size());
        KvValueRelease(list);
    }
    // The typed sorts take the empty list and leave it empty.
    for (auto sort : {KvSortExecSortListAscendingText, KvSortExecSortListDescendingBinary,
                      KvSortExecSortListAscendingNumeric}) {
        // Unlike the default order, which reports an error for an empty list, the typed sorts need
        // no element to tell them the type.
        KvProperListRef empty = Strings({});
        sort(empty);
        EXPECT_FALSE(KvErrorIsPending());
        EXPECT_EQ(KvProperListGetLength(empty), 0u);
        KvValueRelease(empty);
    }
}

// Each pair of sorts runs on the same variable, one direction after the other, so the second
// starts from the reverse of the order it must produce.
TEST(SortHandlers, TypedSorts) {
    KvProperListRef text = Strings({u"pear", u"Apple", u"fig"});
    KvSortExecSortListAscendingText(text);
    EXPECT_EQ(Joined(text), "Apple,fig,pear");
    KvSortExecSortListDescendingText(text);
    EXPECT_EQ(Joined(text), "pear,fig,Apple");
    KvValueRelease(text);
    KvAutoData b(Bytes("b")), a(Bytes("a"));
    // Already ascending, so the descending sort that comes first has real work to do.
    KvProperListRef data = ListOf({a, b});
    KvSortExecSortListDescendingBinary(data);
    EXPECT_EQ(Joined(data), "b,a");
    KvSortExecSortListAscendingBinary(data);
    EXPECT_EQ(Joined(data), "a,b");
    KvValueRelease(data);
    KvAutoNumber two(kv_test::Integer(2)), minus(kv_test::Integer(-5));
    KvProperListRef numbers = ListOf({two, minus});
    KvSortExecSortListAscendingNumeric(numbers);
    EXPECT_EQ(Joined(numbers), "-5,2");
    KvSortExecSortListDescendingNumeric(numbers);
    EXPECT_EQ(Joined(numbers), "2,-5");
    KvValueRelease(numbers);
}

// The three dates are in neither ascending nor descending order, so a move by either sort would
// show. Both must hand the list back as it was, with no error pending.
TEST(SortHandlers, DateTimeSortsKeepTheOrder) {
    for (auto sort : {KvSortExecSortListAscendingDateTime, KvSortExecSortListDescendingDateTime}) {
        KvProperListRef list = Strings({u"2024-02-01", u"2023-01-01", u"2025-01-01"});
        sort(list);
        EXPECT_EQ(Joined(list), "2024-02-01,2023-01-01,2025-01-01");
        EXPECT_FALSE(KvErrorIsPending());
        KvValueRelease(list);
    }
}

// A comparison handler running a C++ function of the two elements.
typedef std::function<bool(KvValueRef, KvValueRef, KvValueRef &)> Comparison;

// The context holds a pointer to the Comparison, not the function itself, hence the cast to a
// pointer to a pointer and the two dereferences. The returned bool tells success or failure; the
// answer itself goes through r_result.
bool InvokeComparison(void *context, KvValueRef *arguments, uint32_t count, KvValueRef &r_result) {
    EXPECT_EQ(count, 2u);
    return (**static_cast<Comparison **>(context))(arguments[0], arguments[1], r_result);
}

// The context size is that of one pointer, matching the cast in InvokeComparison. Change the two
// together.
const KvHandlerCallbacks kComparisonCallbacks = {sizeof(Comparison *), nullptr, InvokeComparison, nullptr};

// Only the address of the comparison goes into the handler, so the Comparison must outlive it. The
// tests declare the function first and the handler after it, which destroys them in the right
// order.
KvHandlerRef ComparisonHandler(Comparison *comparison) {
    KvHandlerTypeInfoParameter parameters[] = {{kKvAnyTypeInfo, kKvHandlerTypeInfoParameterModeIn},
                                               {kKvAnyTypeInfo, kKvHandlerTypeInfoParameterModeIn}};
    KvAutoTypeInfo type;
    // The declared result is a number, yet a test below returns a string through this same type to
    // see how the sort takes it.
    EXPECT_TRUE(KvHandlerTypeInfoCreate(parameters, 2, kKvNumberTypeInfo, type.OutRef()));
    KvHandlerRef handler = nullptr;
    // Passes the address of the pointer, so that the bytes taken as context are the pointer's own
    // value.
    EXPECT_TRUE(KvHandlerCreate(type, &kComparisonCallbacks, &comparison, handler));
    return handler;
}

// Compares by the first byte of the shown text, which is enough for the plain ASCII strings used
// here.
char FirstLetter(KvValueRef value) { return Show(value)[0]; }

TEST(SortHandlers, UsingAHandler) {
    // First letters only: a1 stays before a2.
    Comparison by_first_letter = [](KvValueRef left, KvValueRef right, KvValueRef &r_result) {
        // A negative result puts left first: 'a' - 'b' is -1. Strings with the same first letter
        // give 0 and count as equal.
        r_result = kv_test::Integer(FirstLetter(left) - FirstLetter(right));
        return true;
    };
    KvAutoHandler handler(ComparisonHandler(&by_first_letter));
    KvProperListRef list = Strings({u"b1", u"a1", u"c", u"a2", u"b2"});
    KvSortExecSortListUsingHandler(list, handler);
    EXPECT_EQ(Joined(list), "a1,a2,b1,b2,c");
    EXPECT_FALSE(KvProperListIsMutable(list));
    KvValueRelease(list);

    // 0.4 reads as 0, and a result that is no number is equal too.
    for (double answer : {0.4, -0.4}) {
        // Gives the same answer for every pair. Rounding down would turn -0.4 into -1, so trying
        // both signs shows that the fraction is dropped toward 0.
        Comparison fraction = [answer](KvValueRef, KvValueRef, KvValueRef &r_result) {
            r_result = Real(answer);
            return true;
        };
        KvAutoHandler equal(ComparisonHandler(&fraction));
        // Reverse alphabetical order, so a sort that fell back on comparing the strings would
        // show.
        KvProperListRef kept = Strings({u"z", u"y", u"x"});
        KvSortExecSortListUsingHandler(kept, equal);
        EXPECT_EQ(Joined(kept), "z,y,x");
        KvValueRelease(kept);
    }
    Comparison no_number = [](KvValueRef, KvValueRef, KvValueRef &r_result) {
        // If this text were converted to the number 1, every left element would count as greater
        // than the right one. It must count as equal instead.
        r_result = Str(u"1");
        return true;
    };
    KvAutoHandler text(ComparisonHandler(&no_number));
    KvProperListRef kept = Strings({u"z", u"y", u"x"});
    KvSortExecSortListUsingHandler(kept, text);
    EXPECT_EQ(Joined(kept), "z,y,x");
    KvValueRelease(kept);
}

TEST(SortHandlers, AFailingHandlerLeavesItsErrorAndTheTarget) {
    // Counts across the whole sort, and is captured by reference so that the test can read it
    // afterwards.
    int calls = 0;
    Comparison failing = [&calls](KvValueRef left, KvValueRef right, KvValueRef &r_result) {
        // The first call succeeds and the second fails, so the error arrives when the sort has
        // already used one answer.
        if (++calls == 2)
            return KvErrorThrowGeneric(KvSTR("comparison failed"));
        // Right minus left asks for descending order: for a and b it gives 1, so a would go after
        // b. The list starts ascending, so a partly sorted result could not pass for the untouched
        // one.
        r_result = kv_test::Integer(FirstLetter(right) - FirstLetter(left));
        return true;
    };
    KvAutoHandler handler(ComparisonHandler(&failing));
    KvProperListRef list = Strings({u"a", u"b", u"c", u"d", u"e"});
    KvProperListRef before = list;
    KvSortExecSortListUsingHandler(list, handler);
    EXPECT_EQ(CaughtReason(), "comparison failed");
    // Once a comparison fails the sort must stop asking, or the count would go past 2.
    EXPECT_EQ(calls, 2) << "no call after the failure";
    EXPECT_EQ(list, before);
    EXPECT_EQ(Joined(list), "a,b,c,d,e");
    KvValueRelease(list);
}

} // namespace
