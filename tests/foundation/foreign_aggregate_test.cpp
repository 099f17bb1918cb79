// Foreign aggregate types: layout strings, sizes and member offsets, and the
// conversions between structure bytes and proper lists.
#include <gtest/gtest.h>

#include <ffi.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_foreign_aggregate.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::CaughtMessage;

// Owns every value a test makes.
class AggregateTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The references are dropped before the check, so an error raised while values are being
        // destroyed would be noticed too.
        for (KvValueRef value : m_values)
            KvValueRelease(value);
        EXPECT_FALSE(KvErrorIsPending());
        KvErrorReset();
    }

    // Takes over the caller's reference and returns the value, so that helpers can be nested
    // inside one expression. A kept value must not be released by the test as well.
    template <typename T>
    T Keep(T value) {
        m_values.push_back(value);
        return value;
    }

    KvTypeInfoRef Aggregate(const char *layout) {
        KvTypeInfoRef type = nullptr;
        EXPECT_TRUE(KvAggregateTypeInfo(layout, type)) << layout;
        return Keep(type);
    }

    KvNumberRef Number(double value) {
        KvNumberRef number = nullptr;
        EXPECT_TRUE(KvNumberCreateWithReal(value, number));
        return Keep(number);
    }

    KvProperListRef List(std::vector<KvValueRef> values) {
        KvProperListRef list = nullptr;
        EXPECT_TRUE(KvProperListCreate(values.data(), static_cast<uint32_t>(values.size()), list));
        return Keep(list);
    }

    KvForeignValueRef Foreign(KvTypeInfoRef type, const void *contents) {
        KvForeignValueRef value = nullptr;
        EXPECT_TRUE(KvForeignValueCreate(type, const_cast<void *>(contents), value));
        return Keep(value);
    }

    // Exports through the descriptor into a buffer filled with a pattern.
    bool Export(KvTypeInfoRef type, KvValueRef list, unsigned char (&r_bytes)[32]) {
        // Bytes that the export leaves alone, such as padding, keep the 0xEE and can be checked.
        // The layouts exported through here have to fit into 32 bytes.
        memset(r_bytes, 0xEE, sizeof r_bytes);
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(type);
        return descriptor->exportValue(descriptor, list, false, r_bytes);
    }

    KvProperListRef Import(KvTypeInfoRef type, const void *contents) {
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(type);
        KvValueRef list = nullptr;
        // The false leaves the contents with the caller, which matters because they are often
        // local variables of the test.
        EXPECT_TRUE(descriptor->importValue(descriptor, const_cast<void *>(contents), false, list));
        return Keep(static_cast<KvProperListRef>(list));
    }

    std::vector<KvValueRef> m_values;
};

struct LayoutCase {
    const char *layout;
    size_t size;
};

TEST_F(AggregateTest, SizesFollowTheCLayoutAndAgreeWithLibffi) {
    // Members sit at multiples of their own size and the total is rounded up to the strictest
    // alignment. In cDj the one-byte c is at 0, the two-byte D at 2 and the four-byte j at 4,
    // making 8. In ja the single byte at 4 is followed by three bytes of padding.
    const LayoutCase cases[] = {
        {"", 0},      {"a", 1},       {"aj", 8},      {"ja", 8},     {"r", 8},      {"ad", 4},
        {"cDj", 8},   {"jN", 16},     {"Nj", 16},     {"nnn", 12},   {"iIa", 6},    {"ggga", 32},
        {"bGb", 24},  {"fF", 16},     {"eEoO", 16},   {"hHiI", 6},   {"kKlLmMpP", 64}, {"qr", 16},
    };
    for (const LayoutCase &row : cases) {
        SCOPED_TRACE(row.layout);
        KvTypeInfoRef type = Aggregate(row.layout);
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(type);
        EXPECT_EQ(row.size, descriptor->size);
        EXPECT_EQ(strlen(row.layout), descriptor->layoutCount);
        EXPECT_EQ(kKvProperListTypeInfo, descriptor->bridgeType);
        // Layouts with fewer than two letters are checked through the descriptor alone.
        if (strlen(row.layout) < 2)
            continue;
        ffi_type *layout = KvForeignTypeInfoGetLayoutType(type);
        ASSERT_NE(nullptr, layout);
        ffi_cif cif;
        // Preparing a call that returns the structure makes libffi work out the size from its
        // elements. The size in the layout type is meaningful only after this.
        ASSERT_EQ(FFI_OK, ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 0, layout, nullptr));
        EXPECT_EQ(row.size, layout->size);
    }
}

TEST_F(AggregateTest, TheCLongFollowsThePlatform) {
    KvTypeInfoRef mac = Aggregate("fF");
    // The width of a C long is settled when a type is made, so mac must keep its 16 bytes although
    // Windows is now installed. The earlier record is restored before the checks, so a failure
    // cannot leave the wrong one behind.
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    KvTypeInfoRef win = Aggregate("fF");
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    EXPECT_EQ(16u, KvForeignTypeInfoGetDescriptor(mac)->size);
    EXPECT_EQ(8u, KvForeignTypeInfoGetDescriptor(win)->size);
    EXPECT_EQ(kKvForeignLayoutCodeSInt64, KvForeignTypeInfoGetDescriptor(mac)->layout[1]);
    EXPECT_EQ(kKvForeignLayoutCodeSInt32, KvForeignTypeInfoGetDescriptor(win)->layout[1]);
}

TEST_F(AggregateTest, UnknownLettersAreRefusedWithoutAnError) {
    // In "aj?" the bad letter follows two good ones, so a valid beginning is not enough. Refusal
    // shows only in the return value, and no error is left for the caller to catch.
    for (const char *layout : {"x", "B", "A", "Q", "Z", "aj?", " "}) {
        SCOPED_TRACE(layout);
        KvTypeInfoRef type = nullptr;
        EXPECT_FALSE(KvAggregateTypeInfo(layout, type));
        EXPECT_FALSE(KvErrorIsPending());
    }
}

TEST_F(AggregateTest, EachLayoutMakesADistinctType) {
    KvTypeInfoRef first = Aggregate("aj");
    KvTypeInfoRef second = Aggregate("aj");
    EXPECT_NE(first, second);
    const unsigned char bytes[8] = {1, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_TRUE(KvValueIsEqualTo(Foreign(first, bytes), Foreign(first, bytes)));
    // The bytes are the same and both types come from one layout string, yet the values differ,
    // because equality also requires the same type object.
    EXPECT_FALSE(KvValueIsEqualTo(Foreign(first, bytes), Foreign(second, bytes)));

    KvStringRef description = nullptr;
    ASSERT_TRUE(KvValueCopyDescription(Foreign(first, bytes), description));
    EXPECT_STREQ("<foreign aggregate>", KvStringGetCString(description));
    KvValueRelease(description);
}

TEST_F(AggregateTest, MembersImportAtTheirOffsets) {
    struct {
        bool flag;
        uint32_t count;
        int16_t delta;
        double ratio;
    } native = {true, 70000, -12, 0.5};
    KvTypeInfoRef type = Aggregate("ajIN");
    // Importing reads as many bytes as the layout describes, so the size has to match the native
    // structure first. Its members lie at 0, 4, 8 and 16, which makes 24 bytes.
    ASSERT_EQ(sizeof native, KvForeignTypeInfoGetDescriptor(type)->size);
    KvProperListRef list = Import(type, &native);
    EXPECT_FALSE(KvProperListIsMutable(list));
    ASSERT_EQ(4u, KvProperListGetLength(list));
    EXPECT_EQ(kKvTrue, KvProperListFetchElementAtIndex(list, 0));
    EXPECT_EQ(70000, KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 1))));
    EXPECT_EQ(-12, KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 2))));
    EXPECT_EQ(0.5, KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 3))));

    EXPECT_EQ(0u, KvProperListGetLength(Import(Aggregate(""), &native)));
}

TEST_F(AggregateTest, PointerMembersImportAsNullOrForeignValues) {
    KvTypeInfoRef type = Aggregate("rr");
    int target = 0;
    void *pointers[2] = {nullptr, &target};
    KvProperListRef list = Import(type, pointers);
    EXPECT_EQ(kKvNull, KvProperListFetchElementAtIndex(list, 0));
    KvValueRef second = KvProperListFetchElementAtIndex(list, 1);
    ASSERT_EQ(kKvPointerTypeInfo, KvValueGetTypeInfo(second));
    void *held = nullptr;
    // The contents of the foreign value are the pointer itself, so what is copied out is the
    // address of target and not the integer behind it.
    memcpy(&held, KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(second)), sizeof held);
    EXPECT_EQ(&target, held);
}

TEST_F(AggregateTest, ListsExportIntoTheStructureBytes) {
    unsigned char bytes[32];
    ASSERT_TRUE(Export(Aggregate("aj"), List({kKvTrue, Number(70000)}), bytes));
    // The flag takes byte 0, and the three padding bytes after it keep the pattern. 70000 is
    // 0x00011170, stored from offset 4 with its lowest byte first.
    const unsigned char expected[8] = {1, 0xEE, 0xEE, 0xEE, 0x70, 0x11, 0x01, 0x00};
    EXPECT_EQ(0, memcmp(expected, bytes, sizeof expected));

    ASSERT_TRUE(Export(Aggregate("r"), List({kKvNull}), bytes));
    // Starts as a non-null address, so the check passes only if the copied bytes really are zero.
    void *pointer = bytes;
    memcpy(&pointer, bytes, sizeof pointer);
    EXPECT_EQ(nullptr, pointer);

    uint8_t small = 0x5A;
    ASSERT_TRUE(Export(Aggregate("c"), List({Foreign(kKvUInt8TypeInfo, &small)}), bytes));
    EXPECT_EQ(0x5A, bytes[0]);

    KvForeignValueRef made = nullptr;
    // This route creates a new foreign value instead of filling a buffer, and the fixture takes
    // over the reference.
    ASSERT_TRUE(KvForeignValueExport(Aggregate("Dn"), List({Number(-2), Number(1.5)}), made));
    Keep(made);
    struct {
        int16_t delta;
        float ratio;
    } native;
    memcpy(&native, KvForeignValueGetContentsPtr(made), sizeof native);
    EXPECT_EQ(-2, native.delta);
    EXPECT_EQ(1.5f, native.ratio);
}

TEST_F(AggregateTest, UnnamedForeignValuesConvertThroughTheirFoundationForm) {
    // An unnamed foreign type whose foundation form is a number, like uint8's.
    KvForeignTypeDescriptor descriptor = *KvForeignTypeInfoGetDescriptor(kKvUInt8TypeInfo);
    KvTypeInfoRef unnamed = nullptr;
    // The new type shares the behaviour of uint8 but is a different type without a name. Its value
    // is first turned into a number and then stored as four bytes, whereas a named uint8 is
    // refused for the same member in the failure table further down.
    ASSERT_TRUE(KvForeignTypeInfoCreate(&descriptor, unnamed));
    Keep(unnamed);
    uint8_t value = 99;
    unsigned char bytes[32];
    ASSERT_TRUE(Export(Aggregate("j"), List({Foreign(unnamed, &value)}), bytes));
    uint32_t stored = 0;
    memcpy(&stored, bytes, sizeof stored);
    EXPECT_EQ(99u, stored);

    // An aggregate's form is a list, which no scalar member takes.
    uint32_t inner = 99;
    // The inner bytes would fit the member exactly, but the value converts to a list and not to a
    // number. Fields in the message count from 1.
    EXPECT_FALSE(Export(Aggregate("j"), List({Foreign(Aggregate("j"), &inner)}), bytes));
    EXPECT_EQ("error exporting aggregate field 1: type mismatch", CaughtMessage());
}

// Runs the failing conversion by itself to get the reason that the aggregate error is expected to
// end with, so the wording is not fixed in the table. The number is released by hand because this
// function is outside the fixture.
std::string ExportErrorOfUInt16(double value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    KvForeignValueRef made = nullptr;
    EXPECT_FALSE(KvForeignValueExport(kKvUInt16TypeInfo, number, made));
    KvValueRelease(number);
    return CaughtMessage();
}

TEST_F(AggregateTest, MemberFailuresNameTheFieldAndTheReason) {
    uint8_t small = 1;
    struct Case {
        const char *label;
        const char *layout;
        std::vector<KvValueRef> elements;
        std::string message;
    };
    // The field number is the position in the layout counted from 1, so a bad second member
    // reports 2. 70000 is above 65535, the largest value an unsigned 16-bit member can hold.
    const std::vector<Case> cases = {
        {"overflow", "ad", {kKvTrue, Number(70000)},
         "error exporting aggregate field 2: " + ExportErrorOfUInt16(70000)},
        {"string for a number", "j", {KvSTR("7")}, "error exporting aggregate field 1: type mismatch"},
        {"named foreign of another width", "j", {Foreign(kKvUInt8TypeInfo, &small)},
         "error exporting aggregate field 1: type mismatch"},
        {"null for a number", "aj", {kKvFalse, kKvNull}, "error exporting aggregate field 2: type mismatch"},
        {"number for a pointer", "r", {Number(1)}, "error exporting aggregate field 1: type mismatch"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.label);
        unsigned char bytes[32];
        EXPECT_FALSE(Export(Aggregate(row.layout), List(row.elements), bytes));
        // Fetching the message also clears the pending error, so each row starts clean and
        // TearDown finds nothing.
        EXPECT_EQ(row.message, CaughtMessage());
    }

    unsigned char bytes[32];
    // Members are written in order and a failure does not undo the earlier ones. A caller must not
    // treat the buffer as unchanged after a failed export.
    EXPECT_FALSE(Export(Aggregate("ad"), List({kKvTrue, Number(70000)}), bytes));
    EXPECT_EQ(1, bytes[0]) << "members before the failing one stay written";
    KvErrorReset();
}

TEST_F(AggregateTest, ListsOfTheWrongLengthFailWithoutAnError) {
    unsigned char bytes[32];
    // A list of the wrong length returns false with nothing pending, unlike a member that cannot
    // be converted. Code that reports export failures cannot count on finding an error.
    EXPECT_FALSE(Export(Aggregate("aj"), List({kKvTrue}), bytes));
    EXPECT_FALSE(KvErrorIsPending());
    EXPECT_FALSE(Export(Aggregate(""), List({kKvTrue}), bytes));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST_F(AggregateTest, ExportReleasesTheListOnlyWhenAskedAndOnlyOnSuccess) {
    KvTypeInfoRef type = Aggregate("a");
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(type);
    KvProperListRef list = List({kKvTrue});
    unsigned char bytes[8];

    uint32_t before = KvValueGetRetainCount(list);
    ASSERT_TRUE(descriptor->exportValue(descriptor, list, false, bytes));
    EXPECT_EQ(before, KvValueGetRetainCount(list));

    // Adds a reference for the export to consume, so the one held by the fixture is still there
    // for TearDown to release.
    KvValueRetain(list);
    ASSERT_TRUE(descriptor->exportValue(descriptor, list, true, bytes));
    EXPECT_EQ(before, KvValueGetRetainCount(list));

    KvProperListRef wrong = List({kKvTrue, kKvTrue});
    before = KvValueGetRetainCount(wrong);
    // The failed call was told to release the list but must leave the count alone. The reference
    // stays with the caller, who still has to drop it.
    EXPECT_FALSE(descriptor->exportValue(descriptor, wrong, true, bytes));
    EXPECT_EQ(before, KvValueGetRetainCount(wrong));
}

} // namespace
