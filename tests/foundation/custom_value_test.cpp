// Custom values: the defaults of a type without callbacks, and a type whose
// callbacks compare, hash, describe and copy its payload.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "foundation/kv_auto.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

namespace {

// Builds custom values that carry a 32-bit integer and checks how the generic value calls treat
// them. MakeType turns a callback table into a type, MakeValue creates a value of that type and
// writes its payload, and the callbacks read the payload back through Payload. Each test fills in
// just the callbacks it is about, so the remaining behaviour is the default. The destroy callback
// reports through this global counter, which a test must reset before relying on it.
int g_destroyed = 0;

// Returns a reference, so it serves for both reading and writing. It holds only for values created
// with room for an int32_t, as MakeValue does.
int32_t &Payload(KvValueRef value) {
    return *static_cast<int32_t *>(KvCustomValueGetPayloadPtr(static_cast<KvCustomValueRef>(value)));
}

void DestroyCounting(KvValueRef) { g_destroyed++; }
bool EqualPayloads(KvValueRef left, KvValueRef right) { return Payload(left) == Payload(right); }
// Hashes the same integer that EqualPayloads compares, so equal values get equal hashes.
uint32_t HashPayload(KvValueRef value) { return KvHashInteger(Payload(value)); }
bool DescribePayload(KvValueRef value, KvStringRef &r_description) {
    // The longest text is 9 characters, 11 for the lowest integer and the closing bracket, 21 in
    // all plus the terminator, so 32 is enough.
    char text[32];
    std::snprintf(text, sizeof(text), "<counter %d>", Payload(value));
    return KvStringCreateWithCString(text, r_description);
}
bool AlwaysMutable(KvValueRef) { return true; }

// The caller owns the returned type and hands it to a KvAuto. If creation fails, the expectation
// is recorded and null is returned.
KvTypeInfoRef MakeType(const KvCustomTypeInfoCallbacks &callbacks) {
    KvTypeInfoRef type = nullptr;
    EXPECT_TRUE(KvCustomTypeInfoCreate(kKvNullTypeInfo, &callbacks, type));
    return type;
}

KvValueRef MakeValue(KvTypeInfoRef type, int32_t payload) {
    KvValueRef value = nullptr;
    EXPECT_TRUE(KvValueCreateCustom(type, sizeof(int32_t), value));
    Payload(value) = payload;
    return value;
}

TEST(CustomValue, DefaultsWithoutCallbacks) {
    // Value initialisation leaves every callback null and the flags zero.
    KvCustomTypeInfoCallbacks none{};
    KvAuto<KvTypeInfoRef> type(MakeType(none));
    KvAutoValue a(MakeValue(type, 1));
    // Has the same payload as a, so the inequality below shows that the payload is not looked at
    // without an equal callback.
    KvAutoValue b(MakeValue(type, 1));
    EXPECT_TRUE(KvValueIsEqualTo(a, a));
    EXPECT_FALSE(KvValueIsEqualTo(a, b)) << "identity";
    EXPECT_EQ(KvHashPointer(a.Get()), KvValueHash(a));
    EXPECT_EQ(type.Get(), KvCustomValueGetTypeInfo(static_cast<KvCustomValueRef>(a.Get())));

    KvAutoString description;
    ASSERT_TRUE(KvValueCopyDescription(a, description.OutRef()));
    char expected[64];
    std::snprintf(expected, sizeof(expected), "<custom: %p>", a.Get());
    EXPECT_TRUE(KvStringIsEqualToCString(description, expected, kKvCompareExact));

    EXPECT_FALSE(KvValueIsMutable(a));
    KvValueRef copy = nullptr;
    EXPECT_FALSE(KvValueMutableCopy(a, copy));
    ASSERT_TRUE(KvValueCopy(a, copy));
    EXPECT_EQ(a.Get(), copy) << "an immutable value is its own copy";
    // The copy is the same object but carries a reference of its own, which must be released apart
    // from the one a holds.
    KvValueRelease(copy);
}

TEST(CustomValue, CallbacksDecide) {
    // The counter is shared by the whole process, so it starts from zero here, whatever ran
    // before.
    g_destroyed = 0;
    KvCustomTypeInfoCallbacks callbacks{};
    callbacks.destroy = DestroyCounting;
    callbacks.equal = EqualPayloads;
    callbacks.hash = HashPayload;
    callbacks.describe = DescribePayload;
    KvAuto<KvTypeInfoRef> type(MakeType(callbacks));
    {
        KvAutoValue a(MakeValue(type, 7));
        KvAutoValue b(MakeValue(type, 7));
        KvAutoValue c(MakeValue(type, 8));
        EXPECT_TRUE(KvValueIsEqualTo(a, b));
        EXPECT_FALSE(KvValueIsEqualTo(a, c));
        EXPECT_EQ(KvValueHash(a), KvValueHash(b));
        KvAutoString description;
        ASSERT_TRUE(KvValueCopyDescription(a, description.OutRef()));
        EXPECT_TRUE(KvStringIsEqualToCString(description, "<counter 7>", kKvCompareExact));

        KvCustomTypeInfoCallbacks none{};
        KvAuto<KvTypeInfoRef> other(MakeType(none));
        // Its payload is also 7, so only the type can make it unequal to a. Its type has no
        // destroy callback, so it does not add to the counter.
        KvAutoValue d(MakeValue(other, 7));
        EXPECT_FALSE(KvValueIsEqualTo(a, d)) << "different types";
    }
    // Read after the inner scope has ended, when a, b and c have been released. The type lives in
    // the outer scope and so outlasts its values.
    EXPECT_EQ(3, g_destroyed);
}

TEST(CustomValue, MutableValuesAreNotCopiedByDefault) {
    KvCustomTypeInfoCallbacks callbacks{};
    callbacks.isMutable = AlwaysMutable;
    KvAuto<KvTypeInfoRef> type(MakeType(callbacks));
    KvAutoValue a(MakeValue(type, 1));
    EXPECT_TRUE(KvValueIsMutable(a));
    KvValueRef copy = nullptr;
    // With no copy callback a mutable value cannot be copied, whereas an immutable one simply
    // hands itself out again.
    EXPECT_FALSE(KvValueCopy(a, copy));
}

TEST(CustomValue, SingletonsCompareByIdentity) {
    KvCustomTypeInfoCallbacks callbacks{};
    callbacks.flags = kKvCustomTypeInfoFlagSingleton;
    // The callback would call the two values equal, since both hold 1. The singleton flag takes
    // precedence over it.
    callbacks.equal = EqualPayloads;
    KvAuto<KvTypeInfoRef> type(MakeType(callbacks));
    KvAutoValue a(MakeValue(type, 1));
    KvAutoValue b(MakeValue(type, 1));
    EXPECT_TRUE(KvValueIsUnique(a));
    EXPECT_FALSE(KvValueIsEqualTo(a, b));
}

} // namespace
