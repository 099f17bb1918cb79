// Errors: creation with messages expanded from templates and info, the
// unwind levels, and the single pending error.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_typeinfo.h"
#include "tests/support/value_test_support.h"

namespace {

using namespace value_test;

std::string MessageOf(KvErrorRef error) {
    return AsciiOf(KvErrorGetMessage(error));
}

// Catches the pending error for the test to inspect.
KvAutoError Caught() {
    KvAutoError error;
    // With nothing pending this records a failure but still returns, so a caller that goes on to
    // use the error should first assert that one is pending.
    EXPECT_TRUE(KvErrorCatch(error.OutRef()));
    return error;
}

// The pending error outlives a single test, so each test has to catch or reset what it throws. The
// check at the end reports one left behind, and the reset after it keeps that error from reaching
// the next test.
class Error : public testing::Test {
protected:
    void TearDown() override {
        EXPECT_FALSE(KvErrorIsPending());
        KvErrorReset();
    }
};

TEST_F(Error, MessageExpansion) {
    // A placeholder is replaced by the value of its key, or by nothing when the key is empty or
    // absent. A doubled percent sign gives one, and a percent sign before any other character, or
    // at the end, stays as it is.
    const struct {
        const char *message_template;
        const char *expected;
    } cases[] = {
        {"%{reason}", "disk full"},
        // The key is looked up without regard to case.
        {"%{Reason}", "disk full"},
        {"why: %{reason}!", "why: disk full!"},
        {"%{reason}/%{reason}", "disk full/disk full"},
        {"%{count} left", "3 left"},
        {"a%{missing}b", "ab"},
        {"100%%", "100%"},
        {"50%", "50%"},
        {"%x", "%x"},
        {"%{", "%{"},
        {"x%{", "x%{"},
        // Without its closing brace a placeholder gives the text after the brace.
        {"%{open", "open"},
        {"say %{open", "say open"},
        {"%{}", ""},
        {"", ""},
    };
    // A number and not a string, so the row with count also shows that other kinds of value are
    // turned into text.
    KvAutoNumber count = Integer(3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message_template);
        KvAutoError error;
        // The pairs end at a null key. Get() is needed because variadic arguments are not
        // converted from the wrapper to the bare reference the callee reads. The temporaries live
        // until the end of the statement, so their references are good for the whole call.
        ASSERT_TRUE(KvErrorCreateWithMessageS(error.OutRef(), kKvGenericErrorTypeInfo, Text(c.message_template),
                                              "reason", Text("disk full").Get(), "count", count.Get(), nullptr));
        EXPECT_EQ(MessageOf(error), c.expected);
    }
}

TEST_F(Error, WithoutInfoEveryPlaceholderIsEmpty) {
    KvAutoError error;
    // The template is still expanded when there is no info: the placeholder disappears and the
    // doubled percent sign becomes one, rather than the text being passed through raw.
    ASSERT_TRUE(KvErrorCreateWithMessage(kKvGenericErrorTypeInfo, Text("[%{reason}] 100%%"), nullptr, error.OutRef()));
    EXPECT_EQ(MessageOf(error), "[] 100%");
    EXPECT_EQ(KvErrorGetInfo(error), nullptr);
}

TEST_F(Error, PairsBuildTheInfoAndSkipNullValues) {
    KvAutoError error;
    // The null after "extra" stands in the place of a value, so it does not end the list and
    // "code" is still read. A null in the place of a key is what ends it.
    ASSERT_TRUE(KvErrorCreateS(error.OutRef(), kKvGenericErrorTypeInfo, "reason", Text("gone").Get(), "extra",
                               nullptr, "code", Integer(7).Get(), nullptr));
    // No template is passed, so the message comes from the one belonging to the type info, which
    // here yields the reason.
    EXPECT_EQ(MessageOf(error), "gone");
    KvArrayRef info = KvErrorGetInfo(error);
    ASSERT_NE(info, nullptr);
    // Two entries, reason and code. The skipped key is truly absent, and fetching it fails instead
    // of giving a null value.
    EXPECT_EQ(KvArrayGetCount(info), 2u);
    KvValueRef value;
    EXPECT_FALSE(KvArrayFetchValue(info, true, KvNAME("extra"), value));
    ASSERT_TRUE(KvArrayFetchValue(info, true, KvNAME("code"), value));
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value)), 7);
}

TEST_F(Error, CreateTakesTheTemplateOfTheTypeInfo) {
    KvAutoArray info;
    KvNameRef keys[] = {KvNAME("reason")};
    KvAutoString reason = Text("from the array");
    KvValueRef values[] = {reason.Get()};
    // Keys and values are parallel arrays matched by index, and the count of 1 applies to both.
    ASSERT_TRUE(KvArrayCreate(true, keys, values, 1, info.OutRef()));
    KvAutoError error;
    ASSERT_TRUE(KvErrorCreate(kKvGenericErrorTypeInfo, info, error.OutRef()));
    EXPECT_EQ(MessageOf(error), "from the array");
    // Compares handles: the error gives back the very array it was created with, not an equal
    // copy.
    EXPECT_EQ(KvErrorGetInfo(error), info.Get());
    EXPECT_EQ(AsciiOf(KvNameGetString(KvErrorGetDomain(error))), "runtime");
}

TEST_F(Error, UnwindLevels) {
    KvAutoError error;
    ASSERT_TRUE(KvErrorCreate(kKvGenericErrorTypeInfo, nullptr, error.OutRef()));
    KvAutoString target = Text("handler");
    // Each unwind adds one level behind the earlier ones, so level 0 is the first call and level 2
    // the last. A null target is accepted and still takes up a level.
    ASSERT_TRUE(KvErrorUnwind(error, target, 10, 1));
    ASSERT_TRUE(KvErrorUnwind(error, nullptr, 20, 2));
    ASSERT_TRUE(KvErrorUnwind(error, target, 30, 3));
    // One reference belongs to the wrapper and one to each of the two levels that name the target:
    // 1 + 2 = 3.
    EXPECT_EQ(KvValueGetRetainCount(target), 3u);
    EXPECT_EQ(KvErrorGetDepth(error), 3u);
    // Valid levels run from 0 to 2. Asking for level 3, just past the end, or for 99 gives a null
    // target and zeros instead of failing.
    const struct {
        uint32_t level;
        KvValueRef target;
        uint32_t row;
        uint32_t column;
    } cases[] = {{0, target, 10, 1}, {1, nullptr, 20, 2}, {2, target, 30, 3}, {3, nullptr, 0, 0}, {99, nullptr, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(KvErrorGetTargetAtLevel(error, c.level), c.target) << c.level;
        EXPECT_EQ(KvErrorGetRowAtLevel(error, c.level), c.row) << c.level;
        EXPECT_EQ(KvErrorGetColumnAtLevel(error, c.level), c.column) << c.level;
    }
    // The levels' targets are released with the error.
    error.Reset();
    EXPECT_EQ(KvValueGetRetainCount(target), 1u);
}

TEST_F(Error, CatchWithNothingPendingLeavesTheOutputAlone) {
    // Points the variable at itself to get a non-null value that nothing else would store. It is
    // compared and not followed, so a catch that wrote even null would be noticed.
    KvErrorRef error = reinterpret_cast<KvErrorRef>(&error);
    EXPECT_FALSE(KvErrorCatch(error));
    EXPECT_EQ(error, reinterpret_cast<KvErrorRef>(&error));
    EXPECT_EQ(KvErrorPeek(), nullptr);
}

TEST_F(Error, ThrowReplacesThePendingErrorAndCatchMovesIt) {
    KvAutoError first, second;
    ASSERT_TRUE(KvErrorCreateWithMessage(kKvGenericErrorTypeInfo, Text("first"), nullptr, first.OutRef()));
    ASSERT_TRUE(KvErrorCreateWithMessage(kKvGenericErrorTypeInfo, Text("second"), nullptr, second.OutRef()));
    // Throwing returns false, so a failing function can return the result of the throw directly.
    EXPECT_FALSE(KvErrorThrow(first));
    // The wrapper holds one reference and the pending slot another. Throwing second takes first
    // out of the slot, and its count falls back to 1.
    EXPECT_EQ(KvValueGetRetainCount(first), 2u);
    EXPECT_FALSE(KvErrorThrow(second));
    EXPECT_EQ(KvValueGetRetainCount(first), 1u);
    EXPECT_EQ(KvErrorPeek(), second.Get());
    KvAutoError caught = Caught();
    EXPECT_EQ(caught.Get(), second.Get());
    // The catch moves the slot's reference into caught without adding one, so the two counted here
    // belong to second and caught.
    EXPECT_EQ(KvValueGetRetainCount(second), 2u);
    EXPECT_FALSE(KvErrorIsPending());
}

TEST_F(Error, ThrowingThePendingErrorAgainKeepsItAlive) {
    KvAutoError error;
    ASSERT_TRUE(KvErrorCreateWithMessage(kKvGenericErrorTypeInfo, Text("again"), nullptr, error.OutRef()));
    KvErrorThrow(error);
    error.Reset();
    // The pending slot holds the only reference now.
    KvErrorThrow(KvErrorPeek());
    ASSERT_TRUE(KvErrorIsPending());
    EXPECT_EQ(MessageOf(KvErrorPeek()), "again");
    // The count must be back at 1: a higher one would mean that the second throw leaked a
    // reference.
    EXPECT_EQ(KvValueGetRetainCount(KvErrorPeek()), 1u);
    // TearDown treats a pending error as a failure, so the test has to clear the one it leaves
    // here on purpose.
    KvErrorReset();
}

TEST_F(Error, BuiltinThrows) {
    KvAutoTypeInfo unbound;
    // The table's lambdas cannot capture, so this type is handed to every thrower as an argument.
    // The row for the unbound type uses it and the others ignore it.
    ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME("test.errors.Unbound"), unbound.OutRef()));
    const struct {
        const char *name;
        bool (*thrower)(KvTypeInfoRef named);
        KvTypeInfoRef typeinfo;
        const char *message;
    } cases[] = {
        {"generic", [](KvTypeInfoRef) { return KvErrorThrowGeneric(Text("broken")); }, kKvGenericErrorTypeInfo,
         "broken"},
        {"generic without reason", [](KvTypeInfoRef) { return KvErrorThrowGeneric(nullptr); },
         kKvGenericErrorTypeInfo, ""},
        {"generic with template",
         [](KvTypeInfoRef) {
             return KvErrorThrowGenericWithMessage(Text("no %{thing} here"), "thing", Text("file").Get(), nullptr);
         },
         kKvGenericErrorTypeInfo, "no file here"},
        {"unimplemented", [](KvTypeInfoRef) { return KvErrorThrowUnimplemented(Text("not yet")); },
         kKvUnimplementedErrorTypeInfo, "not yet"},
        {"unbound type", [](KvTypeInfoRef named) { return KvErrorThrowUnboundType(named); },
         kKvUnboundTypeErrorTypeInfo, "attempt to use unbound named type test.errors.Unbound"},
        {"create and throw",
         [](KvTypeInfoRef) { return KvErrorCreateAndThrow(kKvGenericErrorTypeInfo, "reason", Text("r").Get(), nullptr); },
         kKvGenericErrorTypeInfo, "r"},
        {"create and throw with message",
         [](KvTypeInfoRef) { return KvErrorCreateAndThrowWithMessage(kKvUnimplementedErrorTypeInfo, Text("m"), nullptr); },
         kKvUnimplementedErrorTypeInfo, "m"},
        {"out of memory", [](KvTypeInfoRef) { return KvErrorThrowOutOfMemory(); }, kKvOutOfMemoryErrorTypeInfo,
         "out of memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The return value is false for every thrower, so it says nothing about whether the error
        // was built. That is checked through the pending error, its type info and its message.
        EXPECT_FALSE(c.thrower(unbound));
        ASSERT_TRUE(KvErrorIsPending());
        KvAutoError error = Caught();
        EXPECT_EQ(KvValueGetTypeInfo(error), c.typeinfo);
        EXPECT_EQ(MessageOf(error), c.message);
        EXPECT_EQ(AsciiOf(KvNameGetString(KvErrorGetDomain(error))), "runtime");
    }
}

TEST_F(Error, OutOfMemoryIsThePreallocatedError) {
    KvErrorThrowOutOfMemory();
    // Peeking does not add a reference, yet first is still used after the reset. That works
    // because this error exists apart from the throw and is not destroyed when the slot lets go of
    // it.
    KvErrorRef first = KvErrorPeek();
    KvErrorReset();
    KvErrorThrowOutOfMemory();
    EXPECT_EQ(KvErrorPeek(), first);
    EXPECT_EQ(KvErrorGetDepth(first), 0u);
    EXPECT_EQ(KvErrorGetInfo(first), nullptr);
    KvErrorReset();
}

TEST_F(Error, GenericOperations) {
    KvAutoError a, b, other;
    ASSERT_TRUE(KvErrorCreateWithMessage(kKvGenericErrorTypeInfo, Text("one"), nullptr, a.OutRef()));
    ASSERT_TRUE(KvErrorCreateWithMessage(kKvGenericErrorTypeInfo, Text("two"), nullptr, b.OutRef()));
    // Has the message of a but another type info, while b has the type info of a but another
    // message. Together they show that the message plays no part in equality.
    ASSERT_TRUE(KvErrorCreateWithMessage(kKvUnimplementedErrorTypeInfo, Text("one"), nullptr, other.OutRef()));
    // Only the typeinfo decides equality.
    EXPECT_TRUE(KvValueIsEqualTo(a, b));
    EXPECT_FALSE(KvValueIsEqualTo(a, other));
    // The constant hash agrees with equality: errors that compare equal must not hash apart, and
    // unequal ones are allowed to share a hash.
    EXPECT_EQ(KvValueHash(a), 0u);
    EXPECT_EQ(KvValueHash(other), 0u);
    EXPECT_EQ(Describe(a), "one");
    KvValueRef copy;
    // Copying gives back the same object with one more reference, which is why copy is released at
    // the end.
    ASSERT_TRUE(KvValueCopy(a, copy));
    EXPECT_EQ(copy, static_cast<KvValueRef>(a.Get()));
    KvValueRelease(copy);
}

} // namespace
