// The value core: reference counts, the recycling pools, type codes and
// typeinfos, generic equality, hashing, descriptions and interning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_set.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/value_internal.h"
#include "foundation/value_unique_table.h"
#include "tests/support/value_test_support.h"

namespace {

using namespace value_test;

// Exercises the value core from outside, through its calls and the counters of its pools and
// unique table. The tests build values with small helpers and keep them in KvAuto holders, which
// give up their reference at the end of their scope; Get lends the pointer and Take hands the
// reference over. Interned and SetOf wrap one creating call each and return such a holder. The
// pools and the table outlive a single test, so tests first drain a pool or compare the table's
// count with one read at the start.
KvAutoValue Interned(KvValueRef value) {
    KvAutoValue unique;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in
    // functions returning void. After a failure the holder is handed back as it stands.
    EXPECT_TRUE(KvValueInter(value, unique.OutRef()));
    return unique;
}

KvAutoSet SetOf(const std::vector<uint32_t> &indices) {
    KvAutoSet set;
    EXPECT_TRUE(KvSetCreateWithIndices(indices.data(), uint32_t(indices.size()), set.OutRef()));
    return set;
}

TEST(Value, RetainAndRelease) {
    // Releasing null has to be harmless.
    KvValueRelease(nullptr);
    KvAutoNumber number = Integer(5);
    EXPECT_EQ(KvValueGetRetainCount(number), 1u);
    EXPECT_EQ(KvValueRetain(number), number.Get());
    EXPECT_EQ(KvValueGetRetainCount(number), 2u);
    // Drops the reference added by the retain above; the holder still owns the first one and
    // releases it itself.
    KvValueRelease(number);
    EXPECT_EQ(KvValueGetRetainCount(number), 1u);
    EXPECT_EQ(KvNumberFetchAsInteger(number), 5);
}

TEST(Value, PoolsKeepAtMost32CellsOfTheSmallKinds) {
    // Draw more cells than any pool holds, so the pool is empty, then give
    // them all back.
    std::vector<KvAutoNumber> numbers;
    for (int i = 0; i < 40; i++)
        numbers.push_back(Integer(i));
    EXPECT_EQ(KvValuePoolGetCount(kKvValueTypeCodeNumber), 0u);
    // Keeps 7 of the 40 numbers and so releases 33, one more than the pool takes.
    numbers.resize(7);
    EXPECT_EQ(KvValuePoolGetCount(kKvValueTypeCodeNumber), 32u);
    // These last 7 meet a full pool, so the count must stay at 32.
    numbers.clear();
    EXPECT_EQ(KvValuePoolGetCount(kKvValueTypeCodeNumber), 32u);

    // A recycled cell comes back clean.
    KvAutoNumber reused = Real(1.5);
    EXPECT_EQ(KvValuePoolGetCount(kKvValueTypeCodeNumber), 31u);
    // The cells in the pool last held integers, so this fails if a reused cell keeps its old
    // number form.
    EXPECT_TRUE(KvNumberIsReal(reused));
    KvAutoNumber integer = Integer(3);
    EXPECT_TRUE(KvNumberIsInteger(integer));
    EXPECT_EQ(KvNumberFetchAsInteger(integer), 3);
}

TEST(Value, ExactlyThirtyTwoOfThirtyThreeReleasedNumbersArePooled) {
    std::vector<KvAutoNumber> drain;
    // 32 draws empty the pool however full earlier tests left it, since it holds no more than
    // that. The drain vector keeps these numbers alive, so their cells cannot come back during the
    // test.
    for (int i = 0; i < 32; i++)
        drain.push_back(Integer(i));
    ASSERT_EQ(KvValuePoolGetCount(kKvValueTypeCodeNumber), 0u);
    std::vector<KvAutoNumber> numbers;
    for (int i = 0; i < 33; i++)
        numbers.push_back(Real(i + 0.5));
    numbers.clear();
    EXPECT_EQ(KvValuePoolGetCount(kKvValueTypeCodeNumber), 32u);
}

TEST(Value, KindsPastTheSmallOnesAreNeverPooled) {
    // Ten sets would easily fit below the limit of 32, so a count of 0 shows that sets are not
    // pooled at all.
    std::vector<KvAutoSet> sets;
    for (uint32_t i = 0; i < 10; i++)
        sets.push_back(SetOf({i}));
    sets.clear();
    EXPECT_EQ(KvValuePoolGetCount(kKvValueTypeCodeSet), 0u);
    EXPECT_EQ(KvValuePoolGetCount(kKvValueTypeCodeError), 0u);
}

TEST(Value, TypeCodesAndTypeInfos) {
    KvAutoNumber number = Integer(1);
    KvAutoString string = Text("x");
    KvAutoData data = Bytes({1});
    KvAutoSet set = SetOf({1});
    KvAutoProperList list;
    ASSERT_TRUE(KvProperListCreate(nullptr, 0, list.OutRef()));
    // The rows hold bare pointers, so the holders declared above must outlive the loop.
    const struct {
        const char *name;
        KvValueRef value;
        uint32_t code;
        KvTypeInfoRef typeinfo;
    } cases[] = {
        {"null", kKvNull, kKvValueTypeCodeNull, kKvNullTypeInfo},
        {"true", kKvTrue, kKvValueTypeCodeBoolean, kKvBooleanTypeInfo},
        {"number", number, kKvValueTypeCodeNumber, kKvNumberTypeInfo},
        {"name", kKvEmptyName, kKvValueTypeCodeName, kKvNameTypeInfo},
        {"string", string, kKvValueTypeCodeString, kKvStringTypeInfo},
        {"data", data, kKvValueTypeCodeData, kKvDataTypeInfo},
        {"array", kKvEmptyArray, kKvValueTypeCodeArray, kKvArrayTypeInfo},
        {"set", set, kKvValueTypeCodeSet, kKvSetTypeInfo},
        {"proper list", list, kKvValueTypeCodeProperList, kKvProperListTypeInfo},
        // A typeinfo value answers the null typeinfo, not itself.
        {"typeinfo", kKvStringTypeInfo, kKvValueTypeCodeTypeInfo, kKvNullTypeInfo},
        // An error answers the typeinfo it carries.
        {"error", nullptr, kKvValueTypeCodeError, kKvGenericErrorTypeInfo},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that the error lives until the checks of its row are done.
        KvAutoError error;
        KvValueRef value = c.value;
        // A null value marks the error row, whose value has to be created first.
        if (value == nullptr) {
            ASSERT_TRUE(KvErrorCreate(kKvGenericErrorTypeInfo, nullptr, error.OutRef()));
            value = error;
        }
        EXPECT_EQ(KvValueGetTypeCode(value), c.code);
        EXPECT_EQ(KvValueGetTypeInfo(value), c.typeinfo);
    }
}

TEST(Value, UniqueKinds) {
    KvAutoNumber number = Integer(1);
    EXPECT_TRUE(KvValueIsUnique(kKvNull));
    EXPECT_TRUE(KvValueIsUnique(kKvTrue));
    EXPECT_TRUE(KvValueIsUnique(kKvEmptyName));
    EXPECT_FALSE(KvValueIsUnique(number));
    // Interning makes the number unique where the call just before said it was not; the null,
    // boolean and empty name constants need no such step.
    KvAutoValue unique = Interned(number);
    EXPECT_TRUE(KvValueIsUnique(unique));
    KvBooleanRef boolean;
    EXPECT_TRUE(KvBooleanCreateWithBool(false, boolean));
    EXPECT_EQ(boolean, kKvFalse);
    // Creating a boolean hands out the shared constant together with a reference, which must be
    // given back like one to a new value.
    KvValueRelease(boolean);
}

TEST(Value, GenericEquality) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    double infinity = std::numeric_limits<double>::infinity();
    // Both sides own a reference: Take moves it out of the typed holder, and the shared constants
    // are retained first so that the holder's release is balanced.
    const struct {
        const char *name;
        KvAutoValue left;
        KvAutoValue right;
        bool equal;
    } cases[] = {
        {"integer and integral real", KvAutoValue(Integer(2).Take()), KvAutoValue(Real(2.0).Take()), true},
        {"integer and other real", KvAutoValue(Integer(2).Take()), KvAutoValue(Real(2.5).Take()), false},
        {"number and string", KvAutoValue(Integer(2).Take()), KvAutoValue(Text("2").Take()), false},
        {"two NaN cells", KvAutoValue(Real(nan).Take()), KvAutoValue(Real(nan).Take()), false},
        // Comparison calls NaN equal to everything; equality does not.
        {"NaN and zero", KvAutoValue(Real(nan).Take()), KvAutoValue(Integer(0).Take()), false},
        {"infinities", KvAutoValue(Real(infinity).Take()), KvAutoValue(Real(infinity).Take()), true},
        {"equal strings", KvAutoValue(Text("abc").Take()), KvAutoValue(Text("abc").Take()), true},
        {"strings differing in case", KvAutoValue(Text("abc").Take()), KvAutoValue(Text("ABC").Take()), false},
        {"equal data", KvAutoValue(Bytes({1, 2}).Take()), KvAutoValue(MutableBytes({1, 2}).Take()), true},
        {"true and false", KvAutoValue(KvRetain(kKvTrue)), KvAutoValue(KvRetain(kKvFalse)), false},
        {"sets of different limb counts", KvAutoValue(SetOf({1, 5}).Take()), KvAutoValue(SetOf({1, 5}).Take()),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KvValueIsEqualTo(c.left, c.right), c.equal);
        // Equality must not depend on the order of its operands, which matters where they differ
        // in form, such as an integer and a real.
        EXPECT_EQ(KvValueIsEqualTo(c.right, c.left), c.equal);
        // This holds for the NaN rows too: a cell equals itself, although two separate NaN cells
        // are unequal.
        EXPECT_TRUE(KvValueIsEqualTo(c.left, c.left));
        if (c.equal) {
            // Equal values must hash alike or a hashed lookup would miss them; the integer 2 and
            // the real 2.0 therefore need one hash. The reverse is not required.
            EXPECT_EQ(KvValueHash(c.left), KvValueHash(c.right));
        }
    }
}

TEST(Value, FixedHashes) {
    // These hashes are constants, so they do not vary with the address of the value.
    EXPECT_EQ(KvValueHash(kKvNull), 0xDEADBEEFu);
    EXPECT_EQ(KvValueHash(kKvTrue), 0xFEEDBEEFu);
    EXPECT_EQ(KvValueHash(kKvFalse), 0xDEADFEEDu);
    // The sign does not count: -9 hashes as 9 does. Such a collision is allowed, since equality
    // tells the two apart.
    EXPECT_EQ(KvValueHash(Integer(-9)), KvHashInteger(9));
    // The expected number equals shifting left by four bits and adding the next byte: 0x61, then
    // 0x610 + 0x62 = 0x672, then 0x6720 + 0x63 = 0x6783.
    EXPECT_EQ(KvValueHash(Bytes({'a', 'b', 'c'})), 0x6783u);
}

TEST(Value, Descriptions) {
    KvAutoValue one(Integer(1).Take()), two(Integer(2).Take());
    KvValueRef elements[] = {one, two};
    KvAutoProperList list;
    ASSERT_TRUE(KvProperListCreate(elements, 2, list.OutRef()));
    KvAutoName name;
    ASSERT_TRUE(KvNameCreateWithNativeChars("Halvex", 6, name.OutRef()));
    // The expected texts fix the details: reals show six decimals, strings are quoted but names
    // are not, and a list puts a space after its comma where a set does not.
    const struct {
        const char *name;
        KvAutoValue value;
        const char *expected;
    } cases[] = {
        {"null", KvAutoValue(KvRetain(kKvNull)), "<null>"},
        {"true", KvAutoValue(KvRetain(kKvTrue)), "true"},
        {"false", KvAutoValue(KvRetain(kKvFalse)), "false"},
        {"integer", KvAutoValue(Integer(-42).Take()), "-42"},
        {"real", KvAutoValue(Real(0.1).Take()), "0.100000"},
        {"integral real", KvAutoValue(Real(2.5).Take()), "2.500000"},
        {"name", KvAutoValue(KvRetain(name.Get())), "Halvex"},
        {"string", KvAutoValue(Text("abc").Take()), "\"abc\""},
        {"data", KvAutoValue(Bytes({1, 2, 3}).Take()), "<data: 3 B>"},
        {"empty array", KvAutoValue(KvRetain(kKvEmptyArray)), "{}"},
        {"proper list", KvAutoValue(KvRetain(list.Get())), "[1, 2]"},
        {"set", KvAutoValue(SetOf({0, 3, 40}).Take()), "{0,3,40}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Describe(c.value), c.expected) << c.name;
    // The logged text is not checked, just that logging leaves no error pending.
    KvValueLog(list);
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(Value, CopiesOfImmutableKindsAreTheValueItself) {
    KvAutoNumber number = Integer(8);
    KvValueRef copy;
    ASSERT_TRUE(KvValueCopy(number, copy));
    EXPECT_EQ(copy, number.Get());
    // The copy is the same cell with one more reference, so the caller owes a release exactly as
    // for a real copy.
    EXPECT_EQ(KvValueGetRetainCount(number), 2u);
    // The same variable is input and output: the call uses up the reference in it and stores one
    // in its place, so a single release remains due.
    ASSERT_TRUE(KvValueCopyAndRelease(copy, copy));
    EXPECT_EQ(copy, number.Get());
    KvValueRelease(copy);

    // A mutable data value's generic copy is an immutable value.
    KvAutoData data = MutableBytes({4, 5});
    KvAutoValue frozen;
    ASSERT_TRUE(KvValueCopy(data, frozen.OutRef()));
    EXPECT_FALSE(KvDataIsMutable(static_cast<KvDataRef>(frozen.Get())));
    EXPECT_TRUE(KvValueIsEqualTo(frozen, data));
}

TEST(Value, GenericMutabilityBelongsToCustomValuesOnly) {
    KvAutoData data = MutableBytes({1});
    // The generic query answers false even for mutable data; KvDataIsMutable is the call that
    // tells the two kinds of data apart.
    EXPECT_FALSE(KvValueIsMutable(data));
    KvValueRef copy = nullptr;
    // A refused copy is reported by the return value alone: the output stays null and no error
    // becomes pending.
    EXPECT_FALSE(KvValueMutableCopy(kKvEmptyArray, copy));
    EXPECT_EQ(copy, nullptr);
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(Value, InterningGivesOneInstancePerEqualValue) {
    uint32_t before = KvUniqueTableGetCount();
    KvAutoString first = Text("interned text"), second = Text("interned text");
    // The two strings must start as separate cells, or the shared pointer below would prove
    // nothing.
    ASSERT_NE(first.Get(), second.Get());
    {
        // The block limits the life of a and b, so that afterwards the first string is down to its
        // own reference.
        KvAutoValue a = Interned(first), b = Interned(second);
        EXPECT_EQ(a.Get(), b.Get());
        // An immutable string becomes the member itself.
        EXPECT_EQ(a.Get(), static_cast<KvValueRef>(first.Get()));
        // The three are first, a and b. The table's entry is not counted, which is why it cannot
        // keep a member alive.
        EXPECT_EQ(KvValueGetRetainCount(first), 3u);
        EXPECT_TRUE(KvValueIsUnique(first));
        EXPECT_FALSE(KvValueIsUnique(second));
        // An interned and a plain equal value still compare equal.
        EXPECT_TRUE(KvValueIsEqualTo(first, second));
        EXPECT_EQ(KvUniqueTableGetCount(), before + 1);
    }
    // Releasing every reference removes the member.
    first.Reset();
    // The last counted reference is gone, so the entry must go too; otherwise the lookup below
    // would meet a dead cell.
    EXPECT_EQ(KvUniqueTableGetCount(), before);
    // The second string lost to the first before, but with no equal member left it now becomes the
    // member itself.
    KvAutoValue again = Interned(second);
    EXPECT_EQ(again.Get(), static_cast<KvValueRef>(second.Get()));
    EXPECT_EQ(KvUniqueTableGetCount(), before + 1);
}

TEST(Value, InterningEqualNumbersOfEitherFormGivesTheFirstMember) {
    KvAutoNumber integer = Integer(1), real = Real(1.0);
    // The integer is interned first, so the real 1.0 comes back as the integer cell. Whoever
    // interns a number may therefore receive the other form of it.
    KvAutoValue a = Interned(integer), b = Interned(real);
    EXPECT_EQ(a.Get(), static_cast<KvValueRef>(integer.Get()));
    EXPECT_EQ(b.Get(), a.Get());
    KvAutoValue unique = Interned(kKvTrue);
    EXPECT_EQ(unique.Get(), static_cast<KvValueRef>(kKvTrue));
}

TEST(Value, InterAndReleaseConsumesTheCallersReference) {
    // The temporary string lives to the end of this statement and then drops its reference, so the
    // holder's is the only one left.
    KvAutoValue member = Interned(Text("consumed").Get());
    ASSERT_EQ(KvValueGetRetainCount(member), 1u);
    // An equal value is released and the member handed out.
    KvValueRef unique;
    // Take gives up the new string's reference, which the call must consume: the string is
    // released and the member gains a reference, going from 1 to 2.
    ASSERT_TRUE(KvValueInterAndRelease(Text("consumed").Take(), unique));
    EXPECT_EQ(unique, member.Get());
    EXPECT_EQ(KvValueGetRetainCount(member), 2u);
    // The member itself passes through.
    ASSERT_TRUE(KvValueInterAndRelease(unique, unique));
    EXPECT_EQ(KvValueGetRetainCount(member), 2u);
    KvValueRelease(unique);
    // A new value with one reference becomes the member in place.
    KvAutoNumber fresh = Integer(987654);
    // Take empties the holder, which would otherwise release a reference that the next call
    // consumes.
    KvNumberRef raw = fresh.Take();
    ASSERT_TRUE(KvValueInterAndRelease(raw, unique));
    EXPECT_EQ(unique, static_cast<KvValueRef>(raw));
    // A count of 1 shows that the caller's own reference was passed on, with none added or lost.
    EXPECT_EQ(KvValueGetRetainCount(unique), 1u);
    KvValueRelease(unique);
}

TEST(Value, InterningAMutableValueGivesAnImmutableMember) {
    KvAutoData mutable_data = MutableBytes({7, 8, 9});
    // The member has to be a separate immutable copy. Were the mutable cell itself entered, the
    // append below would change its content under the table, which would then hold it under an
    // outdated hash.
    KvAutoValue member = Interned(mutable_data);
    KvDataRef data = static_cast<KvDataRef>(member.Get());
    EXPECT_FALSE(KvDataIsMutable(data));
    EXPECT_TRUE(KvValueIsUnique(data));
    // Changing the mutable original leaves the member alone.
    ASSERT_TRUE(KvDataAppendByte(mutable_data, 10));
    EXPECT_EQ(BytesOf(data), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(BytesOf(mutable_data), (std::vector<uint8_t>{7, 8, 9, 10}));
}

TEST(Value, AnInternedValueIsNeverMadeMutableInPlace) {
    // The member's only reference goes into the mutable copy-and-release.
    KvValueRef member;
    ASSERT_TRUE(KvValueInterAndRelease(Bytes({1, 2, 3}).Take(), member));
    KvAutoData changed;
    // With a single reference the call might turn the cell mutable in place. For an interned cell
    // that would leave the table listing {1, 2, 3, 4} where {1, 2, 3} was entered. The reference
    // in member is consumed here, so the variable must not be used again.
    ASSERT_TRUE(KvDataMutableCopyAndRelease(static_cast<KvDataRef>(member), changed.OutRef()));
    ASSERT_TRUE(KvDataAppendByte(changed, 4));
    // Looks up the old content again: the answer must be neither the changed cell nor a mutable
    // one.
    KvAutoValue fresh = Interned(Bytes({1, 2, 3}));
    EXPECT_NE(fresh.Get(), static_cast<KvValueRef>(changed.Get()));
    EXPECT_FALSE(KvDataIsMutable(static_cast<KvDataRef>(fresh.Get())));
    EXPECT_EQ(BytesOf(static_cast<KvDataRef>(fresh.Get())), (std::vector<uint8_t>{1, 2, 3}));

    KvValueRef set_member;
    ASSERT_TRUE(KvValueInterAndRelease(SetOf({3}).Take(), set_member));
    KvAutoSet changed_set;
    // Sets have their own copy-and-release call, so the rule is checked for them separately.
    ASSERT_TRUE(KvSetMutableCopyAndRelease(static_cast<KvSetRef>(set_member), changed_set.OutRef()));
    ASSERT_TRUE(KvSetIncludeIndex(changed_set, 4));
    KvAutoValue fresh_set = Interned(SetOf({3}));
    EXPECT_NE(fresh_set.Get(), static_cast<KvValueRef>(changed_set.Get()));
    EXPECT_FALSE(KvSetContainsIndex(static_cast<KvSetRef>(fresh_set.Get()), 4));
}

TEST(Value, TheUniqueTableGrowsAndForgetsReleasedMembers) {
    uint32_t before = KvUniqueTableGetCount();
    std::vector<KvAutoValue> members;
    for (int32_t i = 0; i < 500; i++)
        members.push_back(Interned(Integer(1000000 + i)));
    EXPECT_EQ(KvUniqueTableGetCount(), before + 500);
    // The capacity must stay above the count, so that free slots remain after 500 insertions.
    EXPECT_GT(KvUniqueTableGetCapacity(), before + 500);
    // Every member is still found after the growth.
    for (int32_t i = 0; i < 500; i++)
        EXPECT_EQ(Interned(Real(1000000.0 + i)).Get(), members[size_t(i)].Get()) << i;
    // Drops the last references, so all 500 entries must leave the table.
    members.clear();
    EXPECT_EQ(KvUniqueTableGetCount(), before);

    // Churn leaves deleted slots behind; interning keeps working and the
    // table does not grow for members that no longer live.
    uint32_t capacity = KvUniqueTableGetCapacity();
    // Each member dies at the end of its pass, so at most one of the 5000 different numbers is
    // alive at a time. The capacity can stay the same only if the slots they leave are used again.
    for (int32_t i = 0; i < 5000; i++) {
        KvAutoValue member = Interned(Integer(-i - 1));
        ASSERT_EQ(Interned(Integer(-i - 1)).Get(), member.Get());
    }
    EXPECT_EQ(KvUniqueTableGetCount(), before);
    EXPECT_EQ(KvUniqueTableGetCapacity(), capacity);
}

TEST(Value, NaNIsInternedApartFromEveryOtherNumber) {
    KvAutoNumber nan = Real(std::numeric_limits<double>::quiet_NaN());
    KvAutoNumber zero = Integer(0);
    // Zero is interned first, so it is already a member that a lookup of NaN could wrongly match.
    // A lookup built on comparison, which calls NaN equal to everything, could do so.
    KvAutoValue a = Interned(zero), b = Interned(nan);
    EXPECT_NE(a.Get(), b.Get());
    // No other cell equals this NaN, so it becomes a member itself.
    EXPECT_EQ(b.Get(), static_cast<KvValueRef>(nan.Get()));
}

KvAutoTypeInfo CustomType(uintptr_t flags, bool (*is_mutable)(KvValueRef)) {
    // Zeroing the structure leaves the remaining callbacks null, which is what makes values of
    // this type use the fallbacks.
    KvCustomTypeInfoCallbacks callbacks = {};
    callbacks.flags = flags;
    callbacks.isMutable = is_mutable;
    KvAutoTypeInfo typeinfo;
    EXPECT_TRUE(KvCustomTypeInfoCreate(kKvNullTypeInfo, &callbacks, typeinfo.OutRef()));
    return typeinfo;
}

KvAutoValue CustomValue(KvTypeInfoRef typeinfo) {
    KvAutoValue value;
    EXPECT_TRUE(KvValueCreateCustom(typeinfo, 24, value.OutRef()));
    return value;
}

TEST(Value, CustomValuesWithoutCallbacksFallBack) {
    KvAutoTypeInfo plain = CustomType(0, nullptr);
    KvAutoValue value = CustomValue(plain);
    EXPECT_EQ(KvValueGetTypeCode(value), kKvValueTypeCodeCustom);
    EXPECT_EQ(KvValueGetTypeInfo(value), plain.Get());
    EXPECT_FALSE(KvValueIsUnique(value));
    EXPECT_FALSE(KvValueIsMutable(value));
    // Without a hash callback the address is hashed. That agrees with equality, which falls back
    // to identity.
    EXPECT_EQ(KvValueHash(value), KvHashPointer(value));
    // A prefix test: rfind starting at position 0 can match only there. What follows the prefix is
    // left open.
    EXPECT_EQ(Describe(value).rfind("<custom: ", 0), 0u);
    KvAutoValue copy;
    ASSERT_TRUE(KvValueCopy(value, copy.OutRef()));
    EXPECT_EQ(copy.Get(), value.Get());
    KvValueRef mutable_copy = nullptr;
    EXPECT_FALSE(KvValueMutableCopy(value, mutable_copy));
    // Sharing a typeinfo is not enough: two separate cells of the same plain type are unequal.
    EXPECT_FALSE(KvValueIsEqualTo(value, CustomValue(plain)));

    // A mutable custom value without a copy callback cannot be copied.
    KvAutoTypeInfo changing = CustomType(0, [](KvValueRef) { return true; });
    KvAutoValue mutable_value = CustomValue(changing);
    EXPECT_TRUE(KvValueIsMutable(mutable_value));
    KvValueRef refused = nullptr;
    EXPECT_FALSE(KvValueCopy(mutable_value, refused));
    EXPECT_EQ(refused, nullptr);
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(Value, SingletonCustomValuesAreUnique) {
    KvAutoTypeInfo singleton = CustomType(kKvCustomTypeInfoFlagSingleton, nullptr);
    KvAutoValue value = CustomValue(singleton);
    // The flag alone makes the value unique, before any interning.
    EXPECT_TRUE(KvValueIsUnique(value));
    uint32_t before = KvUniqueTableGetCount();
    EXPECT_EQ(Interned(value).Get(), value.Get());
    // A value that is already unique is returned as it is, and no entry is added to the table.
    EXPECT_EQ(KvUniqueTableGetCount(), before);
}

} // namespace
