// Records (creation checks, fields, copies, array encoding) and the strict
// text conversions.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "tests/support/foundation_test_support.h"

namespace {

using kv_test::CaughtMessage;
using kv_test::Integer;
using kv_test::Text;

// Shared three-field type for the record tests: a number, an optional string and a Boolean. The
// mix matters, because a null passes for label but makes the number field fail conformance, and
// the tests use both outcomes.
class RecordTest : public ::testing::Test {
protected:
    // gtest runs this before each test body, and a failed ASSERT here keeps that body from running
    // with an unset type. optionalString goes out of scope at the end, while type stays in use
    // with its label field.
    void SetUp() override {
        KvAutoTypeInfo optionalString;
        ASSERT_TRUE(KvOptionalTypeInfoCreate(kKvStringTypeInfo, optionalString.OutRef()));
        KvRecordTypeInfoField fields[] = {
            {KvNAME("Size"), kKvNumberTypeInfo},
            {KvNAME("label"), optionalString},
            {KvNAME("flag"), kKvBooleanTypeInfo},
        };
        ASSERT_TRUE(KvRecordTypeInfoCreate(fields, 3, type.OutRef()));
        one.Reset(Integer(1));
    }

    // Values must come in the order the fields were declared: size, label, flag. The result is an
    // owned reference that callers put straight into a KvAutoRecord. ASSERT can't be used in a
    // function that returns a value, so a failed creation is reported and the test carries on with
    // whatever record holds.
    KvRecordRef Make(KvValueRef size, KvValueRef label, KvValueRef flag) {
        KvValueRef values[] = {size, label, flag};
        KvRecordRef record = nullptr;
        EXPECT_TRUE(KvRecordCreate(type, values, 3, record));
        return record;
    }

    KvAutoTypeInfo type;
    KvAutoNumber one;
};

} // namespace

TEST_F(RecordTest, CreationChecksCountAndConformance) {
    KvValueRef values[] = {one.Get(), kKvNull, kKvTrue};
    KvAutoRecord record;
    // The array holds three valid values, but the count passed is 2, so it is the count alone that
    // makes creation fail.
    EXPECT_FALSE(KvRecordCreate(type, values, 2, record.OutRef()));
    EXPECT_EQ(CaughtMessage(), "record does not conform to target type: not enough fields");

    // A string stands where Size needs a number; the other two values conform.
    KvValueRef wrong[] = {KvSTR("big"), kKvNull, kKvTrue};
    EXPECT_FALSE(KvRecordCreate(type, wrong, 3, record.OutRef()));
    // rfind with position 0 can match only at the start, so this is a prefix check that leaves the
    // rest of the message free to change.
    EXPECT_EQ(CaughtMessage().rfind("record field ", 0), 0u);

    // The same array passes once the full count is given. The null in the middle is accepted
    // because label is optional.
    ASSERT_TRUE(KvRecordCreate(type, values, 3, record.OutRef()));
    EXPECT_FALSE(KvRecordIsMutable(record));
    EXPECT_EQ(KvValueGetTypeInfo(record), type.Get());
}

TEST_F(RecordTest, FieldsAreFoundWithoutRegardToCase) {
    KvAutoRecord record(Make(one, KvSTR("x"), kKvFalse));
    KvValueRef value;
    // The field was declared as "Size". The fetched value is the very object stored, as the
    // pointer comparison shows, and the test does not release it.
    ASSERT_TRUE(KvRecordFetchValue(record, KvNAME("size"), value));
    EXPECT_EQ(value, one.Get());
    // A missing field is reported by the false result alone; no error is left pending, so callers
    // must check the return value.
    EXPECT_FALSE(KvRecordFetchValue(record, KvNAME("colour"), value));
    EXPECT_FALSE(KvErrorIsPending());

    KvAutoNumber two(Integer(2));
    // Storing also ignores case: "SIZE" and then "Size" reach the field that was read as "size"
    // above.
    ASSERT_TRUE(KvRecordStoreValue(record, KvNAME("SIZE"), two));
    ASSERT_TRUE(KvRecordFetchValue(record, KvNAME("Size"), value));
    EXPECT_EQ(value, two.Get());
    EXPECT_FALSE(KvRecordStoreValue(record, KvNAME("colour"), two));
    EXPECT_FALSE(KvErrorIsPending());
    // A number does not conform to the Boolean field, so the store is refused, and the fetch below
    // shows that the old kKvFalse is still there.
    EXPECT_FALSE(KvRecordStoreValue(record, KvNAME("flag"), two));
    EXPECT_EQ(CaughtMessage(), "");
    ASSERT_TRUE(KvRecordFetchValue(record, KvNAME("flag"), value));
    EXPECT_EQ(value, kKvFalse);
}

TEST_F(RecordTest, IterateAnswersEachFieldThenStops) {
    KvAutoRecord record(Make(one, kKvNull, kKvTrue));
    // The cursor has to start at 0. Each successful call moves it on, and after the last field it
    // rests at the field count, here 3.
    uintptr_t cursor = 0;
    KvNameRef field;
    KvValueRef value;
    std::string names;
    while (KvRecordIterate(record, cursor, field, value))
        names += Text(KvNameGetString(field)) + ";";
    // Fields come in declaration order and with their declared spelling, so the capital in "Size"
    // survives.
    EXPECT_EQ(names, "Size;label;flag;");
    EXPECT_EQ(cursor, 3u);
}

TEST_F(RecordTest, ArraysEncodeAndDecode) {
    KvAutoRecord record(Make(one, KvSTR("x"), kKvTrue));
    KvAutoArray array;
    // The array gets one entry per field; the flag entry is removed by its field name further
    // down.
    ASSERT_TRUE(KvRecordEncodeAsArray(record, array.OutRef()));
    EXPECT_EQ(KvArrayGetCount(array), 3u);

    KvAutoRecord decoded;
    // Decoding needs the type as well as the array. The round trip must give an equal record, and
    // equal records must hash alike.
    ASSERT_TRUE(KvRecordDecodeFromArray(array, type, decoded.OutRef()));
    EXPECT_TRUE(KvValueIsEqualTo(record, decoded));
    EXPECT_EQ(KvValueHash(record), KvValueHash(decoded));
    EXPECT_FALSE(KvRecordIsMutable(decoded));

    KvAutoArray partial;
    // The removal needs a mutable array, so it works on a copy and leaves the encoded one whole.
    ASSERT_TRUE(KvArrayMutableCopy(array, partial.OutRef()));
    ASSERT_TRUE(KvArrayRemoveValue(partial, false, KvNAME("flag")));
    // With the flag entry gone, the required Boolean has no value, and decoding answers false
    // without raising an error.
    EXPECT_FALSE(KvRecordDecodeFromArray(partial, type, decoded.OutRef()));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST_F(RecordTest, CopiesRecheckMutableRecords) {
    KvAutoRecord blank;
    // A mutable record may start out with fields that do not conform; the check comes when it is
    // copied into an immutable one.
    ASSERT_TRUE(KvRecordCreateMutable(type, blank.OutRef()));
    EXPECT_TRUE(KvRecordIsMutable(blank));
    KvAutoRecord copy;
    // Null does not conform to the number field.
    EXPECT_FALSE(KvRecordCopy(blank, copy.OutRef()));
    // Clears whatever the failed copy left behind, so that the pending-error check at the end of
    // the test sees only later calls.
    KvErrorReset();

    // Only size and flag are filled in. The label stays null, which its optional type allows, so
    // the copy now succeeds.
    ASSERT_TRUE(KvRecordStoreValue(blank, KvNAME("size"), one));
    ASSERT_TRUE(KvRecordStoreValue(blank, KvNAME("flag"), kKvTrue));
    ASSERT_TRUE(KvRecordCopy(blank, copy.OutRef()));
    EXPECT_FALSE(KvRecordIsMutable(copy));
    EXPECT_NE(copy.Get(), blank.Get());

    KvAutoRecord changeable;
    ASSERT_TRUE(KvRecordMutableCopy(copy, changeable.OutRef()));
    EXPECT_TRUE(KvRecordIsMutable(changeable));
    KvAutoRecord frozen;
    // Take hands the reference over to the call, which consumes it; changeable must not be used as
    // a record after this.
    ASSERT_TRUE(KvRecordCopyAndRelease(changeable.Take(), frozen.OutRef()));
    EXPECT_FALSE(KvRecordIsMutable(frozen));
    EXPECT_TRUE(KvValueIsEqualTo(frozen, copy));

    KvAutoString description;
    // False with no pending error means that a record offers no description of its own, not that
    // making one failed.
    EXPECT_FALSE(KvValueCopyDescription(copy, description.OutRef()));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(RecordNamedType, ANamedRecordTypeWorksLikeItsBinding) {
    KvRecordTypeInfoField fields[] = {{KvNAME("x"), kKvNumberTypeInfo}};
    KvAutoTypeInfo record, named;
    ASSERT_TRUE(KvRecordTypeInfoCreate(fields, 1, record.OutRef()));
    ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME("test.record.Point"), named.OutRef()));
    ASSERT_TRUE(KvNamedTypeInfoBind(named, record));
    KvAutoNumber five(Integer(5));
    KvValueRef values[] = {five.Get()};
    KvAutoRecord point;
    ASSERT_TRUE(KvRecordCreate(named, values, 1, point.OutRef()));
    // The record reports the named type it was created with, not the record type bound to that
    // name.
    EXPECT_EQ(KvValueGetTypeInfo(point), named.Get());
    EXPECT_TRUE(KvTypeInfoConforms(KvValueGetTypeInfo(point), named));
    // The record is let go before its type loses the binding, so the test holds no record of an
    // unbound type.
    point.Reset();
    ASSERT_TRUE(KvNamedTypeInfoUnbind(named));
}

// --- Strict conversions -----------------------------------------------------

TEST(TypeConvert, StrictIntegers) {
    // For rows that do not convert, value is only a filler and is not compared.
    struct Case {
        const char *text;
        bool converts;
        int32_t value;
    };
    // Decimal text must fit 32 bits signed: 2147483647 passes and 2147483648 fails. Hex keeps the
    // low 32 bits instead, so 0xffffffff gives -1 and 0x100000001 gives 1. A fraction passes only
    // if its digits are all zero, outer spaces are ignored, and a leading zero does not mean
    // octal: "010" is 10.
    const Case cases[] = {
        {"42", true, 42},
        {" -42 ", true, -42},
        {"+7", true, 7},
        {"0x1f", true, 31},
        {"0XFF", true, 255},
        {"0xffffffff", true, -1},
        {"0x100000001", true, 1},
        {"12.000", true, 12},
        {"12.", true, 12},
        {"12.0 ", true, 12},
        {"12.5", false, 0},
        {"12 34", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483647", true, -2147483647},
        {"010", true, 10},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {".", false, 0},
        {"-.", false, 0},
        {"0x", false, 0},
        {"1e3", false, 0},
        {"abc", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case &c : cases) {
        // No row expects -999, so finding it after a failure proves that the output was left
        // untouched.
        int32_t value = -999;
        EXPECT_EQ(KvTypeConvertStringToLongInteger(KvSTR(c.text), value), c.converts) << '"' << c.text << '"';
        if (c.converts) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
        else
            EXPECT_EQ(value, -999) << '"' << c.text << '"';
    }
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(TypeConvert, Reals) {
    // octal is passed on to the conversion and decides how a leading zero is read.
    struct Case {
        const char *text;
        bool octal;
        bool converts;
        double value;
    };
    // With octal set, "010" is 8, and "019" is 1 * 8 + 9 = 17, so the digit 9 is taken rather than
    // refused. "0x1.8p1" is hex 1.5 times 2, which is 3. Text left over after the number makes the
    // whole conversion fail.
    const Case cases[] = {
        {"010", true, true, 8.0},
        {"010", false, true, 10.0},
        {"019", true, true, 17.0},
        {"1.5e3", false, true, 1500.0},
        {" 2.25 ", false, true, 2.25},
        {"-0.5", false, true, -0.5},
        {"0x1.8p1", false, true, 3.0},
        {"1 x", false, false, 0},
        {"0x", false, false, 0},
        {"0xg", false, false, 0},
        {"-+1", false, false, 0},
        {"1.5 junk", false, false, 0},
        {"", false, false, 0},
        {"junk", false, false, 0},
    };
    for (const Case &c : cases) {
        double value = -999;
        EXPECT_EQ(KvTypeConvertStringToReal(KvSTR(c.text), value, c.octal), c.converts) << '"' << c.text << '"';
        if (c.converts) {
            // Exact comparison is fine here because each expected value has an exact binary form.
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }

    // The value is only about 1.11, so it is the length that fails: 400 digits and a point make
    // 401 characters. The second string, 383 digits and a point, is 384 characters and still
    // converts.
    std::string longText(400, '1');
    longText.insert(1, ".");
    double value;
    EXPECT_FALSE(KvTypeConvertStringToReal(KvSTR(longText.c_str()), value, false));
    std::string limit(383, '1');
    limit.insert(1, ".");
    EXPECT_TRUE(KvTypeConvertStringToReal(KvSTR(limit.c_str()), value, false));

    // A valid digit followed by a character outside ASCII: the text must be refused as a whole,
    // not read as 1.
    const KvUnichar snowman[] = {u'1', 0x2603};
    KvAutoString unicode;
    ASSERT_TRUE(KvStringCreateWithChars(snowman, 2, unicode.OutRef()));
    EXPECT_FALSE(KvTypeConvertStringToReal(unicode, value, false));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST(TypeConvert, DataBytesAsText) {
    // The bytes have no terminating zero, so the conversion must go by the data's length.
    const uint8_t bytes[] = {'2', '.', '5'};
    KvAutoData data;
    ASSERT_TRUE(KvDataCreateWithBytes(bytes, 3, data.OutRef()));
    double value = 0;
    ASSERT_TRUE(KvTypeConvertDataToReal(data, value, false));
    EXPECT_EQ(value, 2.5);

    // A zero byte in the middle must not end the text early, which would give 2 instead of a
    // failure.
    const uint8_t nul[] = {'2', 0, '5'};
    KvAutoData withNul;
    ASSERT_TRUE(KvDataCreateWithBytes(nul, 3, withNul.OutRef()));
    EXPECT_FALSE(KvTypeConvertDataToReal(withNul, value, false));
}

TEST(TypeConvert, Booleans) {
    struct Case {
        const char *text;
        bool converts;
        bool value;
    };
    // Case is ignored, but outer spaces are not, unlike in the number conversions: " true" fails.
    const Case cases[] = {{"TRUE", true, true}, {"False", true, false}, {"true", true, true}, {"yes", false, false},
                          {" true", false, false}, {"", false, false}};
    for (const Case &c : cases) {
        // Starts as the opposite of the expected answer, so a conversion that succeeds without
        // writing its output is caught.
        bool value = !c.value;
        EXPECT_EQ(KvTypeConvertStringToBool(KvSTR(c.text), value), c.converts) << c.text;
        if (c.converts) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
