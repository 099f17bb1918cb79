// Foreign values and the builtin scalar foreign types: export and import
// ranges with their errors, descriptions, equality, hashing, promotion and
// native layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::Describe;
using kv_test::Text;

// Hands back a number the caller owns; the tests pass it straight into a KvAutoNumber. EXPECT is
// used instead of ASSERT because a gtest ASSERT can only return from a void function, so a failed
// creation yields null.
KvNumberRef Real(double value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    return number;
}

// The pending error's type info and reason; the error is taken.
struct Caught {
    // Stays null when no error was pending, so a comparison with an expected error type then fails
    // instead of reading something stale.
    KvTypeInfoRef errorType = nullptr;
    // The foreign type named in the error's info, which is a different thing from the type of the
    // error itself.
    KvValueRef type = nullptr;
    std::string reason;
    std::string message;
};

// Takes the pending error and copies its texts out before the local error goes out of scope. The
// two type references are not retained here, so they are fit for identity comparison with types
// that something else keeps alive.
Caught Catch() {
    Caught caught;
    KvAutoError error;
    // With nothing pending the caller gets the default Caught: null types and empty strings.
    if (!KvErrorCatch(error.OutRef()))
        return caught;
    caught.errorType = KvValueGetTypeInfo(error);
    caught.message = Text(KvErrorGetMessage(error));
    KvArrayRef info = KvErrorGetInfo(error);
    KvValueRef reason = nullptr;
    // An error may carry no info array; its type and reason then keep their defaults while the
    // message is still filled in.
    if (info != nullptr) {
        KvArrayFetchValue(info, false, KvNAME("type"), caught.type);
        // The cast to a string relies on the info's "reason" entry being one, which holds for the
        // foreign import and export errors caught here.
        if (KvArrayFetchValue(info, false, KvNAME("reason"), reason))
            caught.reason = Text(static_cast<KvStringRef>(reason));
    }
    return caught;
}

// Copies the bytes out with memcpy, which avoids alignment and aliasing trouble. T must be
// trivially copyable and no larger than the value's contents, because sizeof(T) bytes are read
// without a check against the type's descriptor.
template <typename T>
T Contents(KvForeignValueRef value) {
    T contents;
    memcpy(&contents, KvForeignValueGetContentsPtr(value), sizeof(T));
    return contents;
}

// Two to the 53rd, the end of the range in which a double holds every integer exactly. The next
// double above it is 2^53 + 2, which is why the failing rows step by 2 and not by 1.
const double kTwoTo53 = 9007199254740992.0;

} // namespace

// Exports each row's number and then checks either the overflow error with its type and reason, or
// the integer read back from the new value.
TEST(ForeignExport, IntegerRangesTruncateOrFailWithNumericOverflow) {
    struct Case {
        KvTypeInfoRef *type;
        double value;
        bool fits;
        // Compared only when fits is true; the failing rows carry a 0 that is not looked at.
        int64_t stored;
    };
    // The range is checked before the fraction is dropped. 126.7 is stored as 126, but 127.5 fails
    // for a signed byte although truncation would give 127, and -0.5 fails for an unsigned byte
    // although it would give 0. The 64-bit types stop at 2^53 in magnitude, not at their native
    // limits, and NaN and infinity are refused like numbers that are too large.
    const Case cases[] = {
        {&kKvSInt8TypeInfo, -127.9, true, -127},
        {&kKvSInt8TypeInfo, 126.7, true, 126},
        {&kKvSInt8TypeInfo, 127, true, 127},
        {&kKvSInt8TypeInfo, -128, true, -128},
        {&kKvSInt8TypeInfo, 127.5, false, 0},
        {&kKvSInt8TypeInfo, -128.5, false, 0},
        {&kKvUInt8TypeInfo, -0.5, false, 0},
        {&kKvUInt8TypeInfo, 255, true, 255},
        {&kKvUInt8TypeInfo, 256, false, 0},
        {&kKvSInt16TypeInfo, -32768, true, -32768},
        {&kKvUInt16TypeInfo, 65536, false, 0},
        {&kKvUInt32TypeInfo, 4294967295.0, true, 4294967295LL},
        {&kKvUInt32TypeInfo, 4294967296.0, false, 0},
        {&kKvSInt32TypeInfo, -2147483648.0, true, -2147483648LL},
        {&kKvSInt32TypeInfo, 2147483648.0, false, 0},
        {&kKvUInt64TypeInfo, kTwoTo53, true, 9007199254740992LL},
        {&kKvUInt64TypeInfo, kTwoTo53 + 2, false, 0},
        {&kKvSInt64TypeInfo, -kTwoTo53, true, -9007199254740992LL},
        {&kKvSInt64TypeInfo, -kTwoTo53 - 2, false, 0},
        {&kKvSInt32TypeInfo, NAN, false, 0},
        {&kKvUInt64TypeInfo, NAN, false, 0},
        {&kKvUInt8TypeInfo, INFINITY, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Describe(*c.type) + " of " + std::to_string(c.value));
        KvAutoNumber number(Real(c.value));
        KvAutoForeignValue value;
        bool exported = KvForeignValueExport(*c.type, number, value.OutRef());
        // ASSERT ends the whole test here, since after a wrong outcome the code below would read
        // contents or an error that do not exist. Later rows are then not run.
        ASSERT_EQ(exported, c.fits);
        if (!exported) {
            // Catching also clears the pending error, so the check for a pending error in a later
            // successful row starts from a clean state.
            Caught caught = Catch();
            EXPECT_EQ(caught.errorType, kKvForeignExportErrorTypeInfo);
            EXPECT_EQ(caught.type, *c.type);
            EXPECT_EQ(caught.reason, "numeric overflow");
            continue;
        }
        EXPECT_FALSE(KvErrorIsPending());
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(*c.type);
        int64_t stored;
        // The first layout code picks the C type to read, so the read has the width of the stored
        // contents. Widening to int64_t then keeps the value: an int8_t of -127 stays -127, and a
        // uint32_t of 4294967295 stays positive.
        switch (descriptor->layout[0]) {
        case kKvForeignLayoutCodeSInt8: stored = Contents<int8_t>(value); break;
        case kKvForeignLayoutCodeUInt8: stored = Contents<uint8_t>(value); break;
        case kKvForeignLayoutCodeSInt16: stored = Contents<int16_t>(value); break;
        case kKvForeignLayoutCodeUInt16: stored = Contents<uint16_t>(value); break;
        case kKvForeignLayoutCodeSInt32: stored = Contents<int32_t>(value); break;
        case kKvForeignLayoutCodeUInt32: stored = Contents<uint32_t>(value); break;
        // Takes the 8-byte types of either sign. Reading an unsigned one as signed is harmless
        // here, as the largest value that fits in the table is 2^53.
        default: stored = Contents<int64_t>(value); break;
        }
        EXPECT_EQ(stored, c.stored);
    }
}

// 256 is one past the largest unsigned byte. The expected text is the export error's message
// template with the type's description and the reason filled in.
TEST(ForeignExport, ErrorMessageNamesTheType) {
    KvAutoNumber number(Real(256));
    KvAutoForeignValue value;
    ASSERT_FALSE(KvForeignValueExport(kKvUInt8TypeInfo, number, value.OutRef()));
    EXPECT_EQ(Catch().message, "error exporting foreign '" + Describe(kKvUInt8TypeInfo) + "' value: numeric overflow");
}

// Unlike the integer types, the real types do not report overflow. 1e40 is beyond the largest
// float, about 3.4e38, and the export succeeds with infinity.
TEST(ForeignExport, RealsAndBooleans) {
    KvAutoNumber huge(Real(1e40));
    KvAutoForeignValue single;
    ASSERT_TRUE(KvForeignValueExport(kKvFloatTypeInfo, huge, single.OutRef()));
    EXPECT_TRUE(std::isinf(Contents<float>(single)));

    // One third has no exact binary form, so passing through a float on the way would change it;
    // exact equality shows that full double precision is kept.
    KvAutoNumber third(Real(1.0 / 3.0));
    KvAutoForeignValue precise;
    ASSERT_TRUE(KvForeignValueExport(kKvDoubleTypeInfo, third, precise.OutRef()));
    EXPECT_EQ(Contents<double>(precise), 1.0 / 3.0);

    // Both boolean types take the boolean constants and store one byte, 1 for true and 0 for
    // false.
    KvAutoForeignValue yes, no;
    ASSERT_TRUE(KvForeignValueExport(kKvBoolTypeInfo, kKvTrue, yes.OutRef()));
    ASSERT_TRUE(KvForeignValueExport(kKvCBoolTypeInfo, kKvFalse, no.OutRef()));
    EXPECT_EQ(Contents<uint8_t>(yes), 1);
    EXPECT_EQ(Contents<uint8_t>(no), 0);
}

// A type without an export returns false and leaves no error pending. A caller therefore has to
// look at the pending error to tell "cannot convert to this type" from "the conversion failed".
TEST(ForeignExport, PointerHasNoExport) {
    KvAutoNumber number(Real(1));
    KvAutoForeignValue value;
    EXPECT_FALSE(KvForeignValueExport(kKvPointerTypeInfo, number, value.OutRef()));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(ForeignExport, CLongFollowsThePlatformDataModel) {
    // The suites run on halvex-mac's record: LP64.
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(kKvCSLongTypeInfo);
    EXPECT_EQ(descriptor->size, 8u);
    EXPECT_EQ(descriptor->layout[0], kKvForeignLayoutCodeSInt64);
    // This is 2^40, which does not fit in 32 bits, so the export can succeed only if unsigned long
    // is a 64-bit type. Unsigned int stays at 4 bytes in the same model.
    KvAutoNumber number(Real(1099511627776.0));
    KvAutoForeignValue value;
    ASSERT_TRUE(KvForeignValueExport(kKvCULongTypeInfo, number, value.OutRef()));
    EXPECT_EQ(Contents<uint64_t>(value), 1099511627776ULL);
    EXPECT_EQ(KvForeignTypeInfoGetDescriptor(kKvCUIntTypeInfo)->size, 4u);
}

// Calls the descriptor's import callback directly on raw contents and checks both the number and
// whether it is held as an integer or a real.
TEST(ForeignImport, SixtyFourBitValuesBecomeIntegersRealsOrFail) {
    struct Case {
        KvTypeInfoRef *type;
        int64_t contents;
        bool imports;
        // Whether the resulting number is held as an integer; false with imports true means it
        // became a real.
        bool integer;
        double value;
    };
    // Signed values become integers within -2147483648 to 2147483647, and reals just outside:
    // -2147483649 is the first real below. The unsigned 64-bit rows become reals from 4294967295
    // up. Past 2^53 in magnitude the import fails, since 9007199254740993 has no exact double.
    const Case cases[] = {
        {&kKvUInt64TypeInfo, 4294967295LL, true, false, 4294967295.0},
        {&kKvUInt64TypeInfo, 4294967296LL, true, false, 4294967296.0},
        {&kKvUInt64TypeInfo, 9007199254740992LL, true, false, kTwoTo53},
        {&kKvUInt64TypeInfo, 9007199254740993LL, false, false, 0},
        {&kKvSInt64TypeInfo, -2147483648LL, true, true, -2147483648.0},
        {&kKvSInt64TypeInfo, -2147483649LL, true, false, -2147483649.0},
        {&kKvSInt64TypeInfo, 2147483647LL, true, true, 2147483647.0},
        {&kKvSInt64TypeInfo, -9007199254740993LL, false, false, 0},
        {&kKvSIntSizeTypeInfo, 5, true, true, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.contents));
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(*c.type);
        // The row is const, so its contents are copied into a writable local whose address can be
        // handed to the callback.
        int64_t contents = c.contents;
        KvAutoValue value;
        bool imported = descriptor->importValue(descriptor, &contents, false, value.OutRef());
        ASSERT_EQ(imported, c.imports);
        if (!imported) {
            Caught caught = Catch();
            EXPECT_EQ(caught.errorType, kKvForeignImportErrorTypeInfo);
            EXPECT_EQ(caught.type, *c.type);
            EXPECT_EQ(caught.reason, "numeric overflow");
            continue;
        }
        KvNumberRef number = static_cast<KvNumberRef>(value.Get());
        EXPECT_EQ(KvNumberIsInteger(number), c.integer);
        // Exact comparison of doubles is sound here, because the accepted values are all integers
        // of magnitude 2^53 or less.
        EXPECT_EQ(KvNumberFetchAsReal(number), c.value);
    }
}

TEST(ForeignImport, NarrowTypesAndBooleans) {
    const KvForeignTypeDescriptor *sint8 = KvForeignTypeInfoGetDescriptor(kKvSInt8TypeInfo);
    int8_t negative = -5;
    KvAutoValue value;
    ASSERT_TRUE(sint8->importValue(sint8, &negative, false, value.OutRef()));
    EXPECT_EQ(KvNumberFetchAsInteger(static_cast<KvNumberRef>(value.Get())), -5);

    const KvForeignTypeDescriptor *uint32 = KvForeignTypeInfoGetDescriptor(kKvUInt32TypeInfo);
    // Larger than 2147483647, so a signed 32-bit reading would turn it negative. It is compared as
    // a real for the same reason.
    uint32_t large = 4000000000u;
    ASSERT_TRUE(uint32->importValue(uint32, &large, false, value.OutRef()));
    EXPECT_EQ(KvNumberFetchAsReal(static_cast<KvNumberRef>(value.Get())), 4000000000.0);

    // A stored byte of 2 is neither 0 nor 1. Import must still give the one shared true constant,
    // compared by identity below, and the description must say true.
    uint8_t two = 2;
    KvAutoForeignValue boolean;
    ASSERT_TRUE(KvForeignValueCreate(kKvBoolTypeInfo, &two, boolean.OutRef()));
    const KvForeignTypeDescriptor *bools = KvForeignTypeInfoGetDescriptor(kKvBoolTypeInfo);
    ASSERT_TRUE(bools->importValue(bools, KvForeignValueGetContentsPtr(boolean), false, value.OutRef()));
    EXPECT_EQ(value.Get(), kKvTrue);
    EXPECT_EQ(Describe(boolean), "<foreign bool true>");
}

TEST(ForeignValue, Descriptions) {
    struct Case {
        KvTypeInfoRef *type;
        int64_t contents;
        const char *description;
    };
    // The narrow signed rows give raw bit patterns: 0xFB is 251, which as a signed byte is 251 -
    // 256 = -5, and 0xFFFE is 65534 - 65536 = -2. The character type prints a quoted character
    // where the other integer types print a number.
    const Case cases[] = {
        {&kKvUInt8TypeInfo, 200, "<foreign 8-bit unsigned integer 200>"},
        {&kKvSInt8TypeInfo, 0xFB, "<foreign 8-bit signed integer -5>"},
        {&kKvSInt16TypeInfo, 0xFFFE, "<foreign 16-bit signed integer -2>"},
        {&kKvUInt32TypeInfo, 4000000000LL, "<foreign 32-bit unsigned integer 4000000000>"},
        {&kKvSInt64TypeInfo, -7, "<foreign 64-bit signed integer -7>"},
        {&kKvCCharTypeInfo, 'A', "<foreign c char 'A'>"},
        {&kKvCUShortTypeInfo, 9, "<foreign c unsigned short 9>"},
        {&kKvCSLongTypeInfo, -3, "<foreign c signed long -3>"},
        {&kKvUIntSizeTypeInfo, 12, "<foreign unsigned size 12>"},
        {&kKvSIntPtrTypeInfo, -12, "<foreign signed intptr -12>"},
        {&kKvCBoolTypeInfo, 0, "<foreign c bool false>"},
        {&kKvSIntTypeInfo, -1, "<foreign signed integer -1>"},
    };
    for (const Case &c : cases) {
        // One 8-byte integer serves types of all widths because creation reads just the type's
        // size from this address. That picks up the low bytes, and so the intended value, on a
        // little-endian machine.
        int64_t contents = c.contents;
        KvAutoForeignValue value;
        ASSERT_TRUE(KvForeignValueCreate(*c.type, &contents, value.OutRef()));
        EXPECT_EQ(Describe(value), c.description);
    }
    // The reals need variables of their own, since their bit patterns cannot be written as the
    // table's integers. 2.5 and 0.25 are exact in binary, so their texts come out short.
    double real = 2.5;
    KvAutoForeignValue dbl;
    ASSERT_TRUE(KvForeignValueCreate(kKvDoubleTypeInfo, &real, dbl.OutRef()));
    EXPECT_EQ(Describe(dbl), "<foreign double 2.5>");
    float single = 0.25f;
    KvAutoForeignValue flt;
    ASSERT_TRUE(KvForeignValueCreate(kKvFloatTypeInfo, &single, flt.OutRef()));
    EXPECT_EQ(Describe(flt), "<foreign float 0.25>");
}

TEST(ForeignValue, NullPointerIsNotDefined) {
    void *null = nullptr;
    KvAutoForeignValue pointer;
    ASSERT_TRUE(KvForeignValueCreate(kKvPointerTypeInfo, &null, pointer.OutRef()));
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(kKvPointerTypeInfo);
    // A null pointer is a valid foreign value, but its contents count as not defined.
    EXPECT_FALSE(descriptor->isDefined(KvForeignValueGetContentsPtr(pointer)));
    // The pointer type has no import callback, so code that goes through descriptors has to test
    // for null before calling it.
    EXPECT_EQ(descriptor->importValue, nullptr);
    KvAutoString expected;
    // The text of a %p conversion depends on the formatter, so the expected string is built with
    // the same formatter instead of being spelled out.
    ASSERT_TRUE(KvStringFormat(expected.OutRef(), "<foreign pointer %p>", null));
    EXPECT_EQ(Describe(pointer), Text(expected));

    void *some = &null;
    // Writes a non-null address straight into the value's contents, which shows that isDefined
    // looks at the current bytes and not at a state kept from creation.
    memcpy(KvForeignValueGetContentsPtr(pointer), &some, sizeof(some));
    EXPECT_TRUE(descriptor->isDefined(KvForeignValueGetContentsPtr(pointer)));
    // The bytes start non-zero so that initialize has to write a null pointer. If it left the
    // storage alone, the contents would count as defined and the last check would fail.
    uint8_t storage[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(descriptor->initialize(storage));
    EXPECT_FALSE(descriptor->isDefined(storage));
}

TEST(ForeignValue, EqualityNeedsTheSameTypeAndEqualContents) {
    uint32_t seven = 7;
    KvAutoForeignValue a, b, c;
    ASSERT_TRUE(KvForeignValueCreate(kKvUInt32TypeInfo, &seven, a.OutRef()));
    ASSERT_TRUE(KvForeignValueCreate(kKvUInt32TypeInfo, &seven, b.OutRef()));
    // The same four bytes under the signed type. The contents match, so the inequality below comes
    // from the type alone.
    ASSERT_TRUE(KvForeignValueCreate(kKvSInt32TypeInfo, &seven, c.OutRef()));
    EXPECT_TRUE(KvValueIsEqualTo(a, b));
    EXPECT_EQ(KvValueHash(a), KvValueHash(b));
    EXPECT_FALSE(KvValueIsEqualTo(a, c));

    // Two cells with identical bytes are unequal here, so doubles are compared as numbers and not
    // with memcmp: NaN equals nothing, itself included.
    double nan = NAN;
    KvAutoForeignValue n1, n2;
    ASSERT_TRUE(KvForeignValueCreate(kKvDoubleTypeInfo, &nan, n1.OutRef()));
    ASSERT_TRUE(KvForeignValueCreate(kKvDoubleTypeInfo, &nan, n2.OutRef()));
    EXPECT_FALSE(KvValueIsEqualTo(n1, n2));

    // The reverse case: 0.0 and -0.0 differ in the sign bit yet compare equal. Equal values must
    // hash alike, so hashing the raw bytes would break this pair.
    double zero = 0.0, negativeZero = -0.0;
    KvAutoForeignValue z1, z2;
    ASSERT_TRUE(KvForeignValueCreate(kKvDoubleTypeInfo, &zero, z1.OutRef()));
    ASSERT_TRUE(KvForeignValueCreate(kKvDoubleTypeInfo, &negativeZero, z2.OutRef()));
    EXPECT_TRUE(KvValueIsEqualTo(z1, z2));
    EXPECT_EQ(KvValueHash(z1), KvValueHash(z2));
}

TEST(ForeignValue, HashesUseTheMagnitudeInTheRowWidth) {
    // The magnitude, 128, does not fit in an int8_t, so the hash has to widen the value before
    // negating it.
    int8_t lowest = -128;
    KvAutoForeignValue value;
    ASSERT_TRUE(KvForeignValueCreate(kKvSInt8TypeInfo, &lowest, value.OutRef()));
    EXPECT_EQ(KvValueHash(value), KvHashUInteger(128));

    // The magnitude is 2^40 + 3, which needs more than 32 bits. The 64-bit hash function is
    // expected here, where the signed byte above used KvHashUInteger; a truncated magnitude would
    // hash as 3.
    int64_t big = -(int64_t(1) << 40) - 3;
    ASSERT_TRUE(KvForeignValueCreate(kKvSInt64TypeInfo, &big, value.OutRef()));
    EXPECT_EQ(KvValueHash(value), KvHashUInt64((uint64_t(1) << 40) + 3));
}

// Promotion rewrites the contents where they lie, so the buffer must have room for the promoted
// type. Eight bytes cover the largest case here, float to double.
TEST(ForeignValue, PromotionWidensInPlace) {
    const KvForeignTypeDescriptor *uint8 = KvForeignTypeInfoGetDescriptor(kKvUInt8TypeInfo);
    EXPECT_EQ(uint8->promotedType, kKvUInt32TypeInfo);
    // The filler after the first byte shows that all four bytes are written. Left in place, it
    // would make the little-endian result 0xAAAAAAC8 instead of 200.
    uint8_t bytes[8] = {200, 0xAA, 0xAA, 0xAA};
    uint8->promote(bytes);
    uint32_t widened;
    memcpy(&widened, bytes, 4);
    EXPECT_EQ(widened, 200u);

    const KvForeignTypeDescriptor *sint16 = KvForeignTypeInfoGetDescriptor(kKvCSShortTypeInfo);
    EXPECT_EQ(sint16->promotedType, kKvSInt32TypeInfo);
    // Checks sign extension: -2 is 0xFFFE in 16 bits and must become 0xFFFFFFFE. Filling with
    // zeros would give 65534.
    int16_t minusTwo = -2;
    memcpy(bytes, &minusTwo, 2);
    sint16->promote(bytes);
    int32_t signedWidened;
    memcpy(&signedWidened, bytes, 4);
    EXPECT_EQ(signedWidened, -2);

    const KvForeignTypeDescriptor *single = KvForeignTypeInfoGetDescriptor(kKvFloatTypeInfo);
    EXPECT_EQ(single->promotedType, kKvDoubleTypeInfo);
    float quarter = 0.25f;
    memcpy(bytes, &quarter, 4);
    single->promote(bytes);
    double doubled;
    memcpy(&doubled, bytes, 8);
    EXPECT_EQ(doubled, 0.25);

    // A 32-bit integer needs no widening. Its promoted type is the null type and its promote
    // callback is null, so callers must check before calling it.
    EXPECT_EQ(KvForeignTypeInfoGetDescriptor(kKvUInt32TypeInfo)->promotedType, kKvNullTypeInfo);
    EXPECT_EQ(KvForeignTypeInfoGetDescriptor(kKvUInt32TypeInfo)->promote, nullptr);
}

namespace {

// Number of finalizer runs. It is shared by the whole program, so a test sets it to 0 before
// counting.
int g_finalized = 0;
// Makes Copy fail while false. A test that clears it has to set it back, as later uses of the same
// callbacks see the same flag.
bool g_copySucceeds = true;

void CountFinalize(void *) { g_finalized += 1; }
// Serves as both the copy and the move callback of the test descriptor, so the flag makes either
// one fail. The target is not touched on failure.
bool Copy(const KvForeignTypeDescriptor *descriptor, void *source, void *target) {
    if (!g_copySucceeds)
        return KvErrorThrowGeneric(KvSTR("copy refused"));
    memcpy(target, source, descriptor->size);
    return true;
}
// The return value says whether the comparison could be made; the answer itself goes into r_equal.
bool Equal(const KvForeignTypeDescriptor *descriptor, void *left, void *right, bool &r_equal) {
    r_equal = memcmp(left, right, descriptor->size) == 0;
    return true;
}
// A constant is a valid hash, since equal values then hash alike, which is all the contract asks.
bool Hash(const KvForeignTypeDescriptor *, void *, uint32_t &r_hash) {
    r_hash = 1;
    return true;
}

// Builds a descriptor for a custom type with any number of layout codes. It stores the layout
// pointer as given, so the array must live until the type info has been created. Callbacks not
// assigned here stay null through the empty initializer.
KvForeignTypeDescriptor PairDescriptor(const KvForeignLayoutCode *layout, uint32_t count, size_t size) {
    KvForeignTypeDescriptor descriptor = {};
    descriptor.size = size;
    descriptor.baseType = kKvNullTypeInfo;
    descriptor.bridgeType = kKvNullTypeInfo;
    descriptor.layout = layout;
    descriptor.layoutCount = count;
    descriptor.finalize = CountFinalize;
    descriptor.move = Copy;
    descriptor.copy = Copy;
    descriptor.equal = Equal;
    descriptor.hash = Hash;
    descriptor.promotedType = kKvNullTypeInfo;
    return descriptor;
}

} // namespace

TEST(ForeignTypeInfo, LayoutTypesAndDistinctTypes) {
    // Types with a single layout code map to libffi's own static type objects, so they can be
    // compared by address. Booleans travel as unsigned bytes.
    EXPECT_EQ(KvForeignTypeInfoGetLayoutType(kKvUInt32TypeInfo), &ffi_type_uint32);
    EXPECT_EQ(KvForeignTypeInfoGetLayoutType(kKvBoolTypeInfo), &ffi_type_uint8);
    EXPECT_EQ(KvForeignTypeInfoGetLayoutType(kKvPointerTypeInfo), &ffi_type_pointer);
    EXPECT_EQ(KvForeignTypeInfoGetLayoutType(kKvNaturalFloatTypeInfo), &ffi_type_double);

    const KvForeignLayoutCode layout[] = {kKvForeignLayoutCodeSInt32, kKvForeignLayoutCodeDouble};
    // Size 16 is the native layout of the pair: 4 bytes of integer, 4 of padding to align the
    // double, then 8 of double.
    KvForeignTypeDescriptor descriptor = PairDescriptor(layout, 2, 16);
    KvAutoTypeInfo first, second;
    ASSERT_TRUE(KvForeignTypeInfoCreate(&descriptor, first.OutRef()));
    // Creating twice from one descriptor gives two separate types; foreign types are told apart by
    // identity and not by their structure.
    ASSERT_TRUE(KvForeignTypeInfoCreate(&descriptor, second.OutRef()));
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_TRUE(KvTypeInfoIsForeign(first));
    ffi_type *structure = KvForeignTypeInfoGetLayoutType(first);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(structure->type, FFI_TYPE_STRUCT);
    EXPECT_EQ(structure->elements[0], &ffi_type_sint32);
    EXPECT_EQ(structure->elements[1], &ffi_type_double);
    // libffi walks a structure's elements until it meets a null pointer, so the list needs this
    // terminator after its two members.
    EXPECT_EQ(structure->elements[2], nullptr);
    // The typeinfo keeps its own copy of the layout.
    EXPECT_NE(KvForeignTypeInfoGetDescriptor(first)->layout, layout);
}

// First makes the copy fail and checks that nothing is finalized, then creates a value that works
// and checks that it is finalized exactly once.
TEST(ForeignTypeInfo, FailedCopyFreesTheCellWithoutFinalizing) {
    const KvForeignLayoutCode layout[] = {kKvForeignLayoutCodeUInt32};
    KvForeignTypeDescriptor descriptor = PairDescriptor(layout, 1, 4);
    KvAutoTypeInfo typeinfo;
    ASSERT_TRUE(KvForeignTypeInfoCreate(&descriptor, typeinfo.OutRef()));
    uint32_t contents = 5;
    g_finalized = 0;
    g_copySucceeds = false;
    KvAutoForeignValue value;
    EXPECT_FALSE(KvForeignValueCreate(typeinfo, &contents, value.OutRef()));
    // Restored ahead of the ASSERT below, which could leave the test early with the flag still
    // off.
    g_copySucceeds = true;
    KvAutoError error;
    ASSERT_TRUE(KvErrorCatch(error.OutRef()));
    EXPECT_EQ(Text(KvErrorGetMessage(error)), "copy refused");
    // The contents were never set up, so running the finalizer on them would release something
    // that was never acquired.
    EXPECT_EQ(g_finalized, 0);

    // Uses the creation entry that takes over the caller's contents. The finalizer count of 1
    // further down shows that they are finalized with the value and not a second time at the
    // hand-over.
    ASSERT_TRUE(KvForeignValueCreateAndRelease(typeinfo, &contents, value.OutRef()));
    EXPECT_EQ(KvValueGetTypeInfo(value), typeinfo.Get());
    EXPECT_EQ(Contents<uint32_t>(value), 5u);
    KvAutoString expected;
    // PairDescriptor supplies nothing that would give a text, so the description falls back to the
    // address of the value itself, not of its contents.
    ASSERT_TRUE(KvStringFormat(expected.OutRef(), "<foreign: %p>", static_cast<void *>(value.Get())));
    EXPECT_EQ(Describe(value), Text(expected));
    // Drops the last reference, which is what triggers the finalizer.
    value.Reset();
    EXPECT_EQ(g_finalized, 1);
    KvAutoNumber number(Real(1));
    // Like the pointer type, a descriptor without an export callback makes the export return false
    // with no error pending.
    EXPECT_FALSE(KvForeignValueExport(typeinfo, number, value.OutRef()));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(ForeignTypeInfo, ErrorTypeInfosAreNamedRuntimeErrors) {
    struct Case {
        KvTypeInfoRef type;
        const char *name;
        const char *message;
    };
    // The %{...} markers are filled from the error's info entries; type and reason are the keys
    // that Catch reads. The aggregate error names a field in place of a type.
    const Case cases[] = {
        {kKvForeignImportErrorTypeInfo, "ombrelix.lang.ForeignTypeImportError",
         "error importing foreign '%{type}' value: %{reason}"},
        {kKvForeignExportErrorTypeInfo, "ombrelix.lang.ForeignTypeExportError",
         "error exporting foreign '%{type}' value: %{reason}"},
        {kKvForeignAggregateExportErrorTypeInfo, "ombrelix.lang.ForeignAggregateExportError",
         "error exporting aggregate field %{field}: %{reason}"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text(KvNameGetString(KvNamedTypeInfoGetName(c.type))), c.name);
        // Names are compared by address, which works because KvNAME gives the same object for the
        // same text.
        EXPECT_EQ(KvErrorTypeInfoGetDomain(c.type), KvNAME("runtime"));
        EXPECT_EQ(Text(KvErrorTypeInfoGetMessage(c.type)), c.message);
    }
}

// Types are compared by identity throughout, so an accessor has to return the very object that the
// constant holds, not an equivalent one.
TEST(ForeignTypeInfo, AccessorsReturnTheConstants) {
    EXPECT_EQ(KvForeignUInt32TypeInfo(), kKvUInt32TypeInfo);
    EXPECT_EQ(KvForeignCBoolTypeInfo(), kKvCBoolTypeInfo);
    EXPECT_EQ(KvForeignSIntTypeInfo(), kKvSIntTypeInfo);
    EXPECT_EQ(KvForeignPointerTypeInfo(), kKvPointerTypeInfo);
    EXPECT_EQ(Text(KvNameGetString(KvNamedTypeInfoGetName(kKvCULongLongTypeInfo))), "__builtin__.culonglong");
}
