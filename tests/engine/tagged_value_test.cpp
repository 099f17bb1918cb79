// Conversions of tagged values and script values, as tables.
#include <gtest/gtest.h>

#include <string>

#include "../support/text_test_support.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

class TaggedValueTest : public ::testing::Test {
protected:
    // The script state comes up before the context, which then lives as long as the test. A failed
    // conversion leaves its error status in this context, so the tables reset the status before a
    // conversion.
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void TearDown() override { KvScriptStateFinalize(); }

    // The automatic string takes over the converted reference and releases it. Units are narrowed
    // to char one by one, which is enough because the expected texts are ASCII.
    std::string StringOf(KvTaggedValueKind kind, KvTaggedValueSlot slot) {
        KvTaggedValueSlot out;
        if (!context.coerceTaggedValue(kind, slot, kKvTaggedValueKindString, out))
            return "<failed>";
        KvAutoString string(static_cast<KvStringRef>(out.valueRef));
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

    KvExecutionContext context{};
};

// The whole slot is zeroed before the reference is stored, so that no part of it stays undefined.
// Each call creates a new string, and the tests build a new slot for a conversion instead of using
// one twice.
KvTaggedValueSlot Text(const char *text) {
    KvTaggedValueSlot slot;
    slot.bits = 0;
    KvStringRef string;
    EXPECT_TRUE(KvStringCreateWithCString(text, string));
    slot.valueRef = string;
    return slot;
}

// Only the words true and false convert, in either case of letter. Other text, the empty string
// included, fails and sets the error status; it is not read as false.
TEST_F(TaggedValueTest, TextToBoolean) {
    struct Case {
        const char *text;
        bool converts;
        bool value;
    };
    const Case cases[] = {{"TRUE", true, true}, {"false", true, false}, {"yes", false, false}, {"", false, false}};
    for (const Case &c : cases) {
        KvTaggedValueSlot source = Text(c.text), out;
        context.status = kKvEngineStatusNormal;
        EXPECT_EQ(context.coerceTaggedValue(kKvTaggedValueKindString, source, kKvTaggedValueKindBool, out), c.converts)
            << c.text;
        if (c.converts) {
            EXPECT_EQ(out.boolValue, c.value) << c.text;
        } else {
            EXPECT_EQ(context.status, kKvEngineStatusError) << c.text;
        }
    }
}

TEST_F(TaggedValueTest, TextToNumbers) {
    struct Case {
        const char *text;
        bool octal;
        bool converts;
        double real;
        int32_t integer;
        uint32_t unsignedValue;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and a negative number becomes
    // 0 as unsigned. Empty text counts as 0, whereas "abc" fails for all three kinds. "010" is 10,
    // or 8 when the octal flag is set.
    const Case cases[] = {
        {"", false, true, 0, 0, 0},         {"010", false, true, 10, 10, 10}, {"010", true, true, 8, 8, 8},
        {"3.7", false, true, 3.7, 4, 4},    {"-2.5", false, true, -2.5, -3, 0},
        {"abc", false, false, 0, 0, 0},     {"2.5", false, true, 2.5, 3, 3},
    };
    for (const Case &c : cases) {
        // The flag is assigned for every row, so the octal row does not affect the ones after it.
        context.flags = c.octal ? kKvContextFlagConvertOctals : 0;
        const KvTaggedValueKind kinds[] = {kKvTaggedValueKindDouble, kKvTaggedValueKindInteger,
                                           kKvTaggedValueKindUnsigned};
        for (KvTaggedValueKind kind : kinds) {
            context.status = kKvEngineStatusNormal;
            KvTaggedValueSlot source = Text(c.text), out;
            bool converted = context.coerceTaggedValue(kKvTaggedValueKindString, source, kind, out);
            ASSERT_EQ(converted, c.converts) << c.text << " kind " << kind;
            if (!converted)
                continue;
            if (kind == kKvTaggedValueKindDouble)
                EXPECT_DOUBLE_EQ(out.doubleValue, c.real) << c.text;
            else if (kind == kKvTaggedValueKindInteger)
                EXPECT_EQ(out.integerValue, c.integer) << c.text;
            else
                EXPECT_EQ(out.unsignedValue, c.unsignedValue) << c.text;
        }
    }
}

// A string can keep the number it was read as. The octal reading 8 must not be kept, or the later
// read without the flag would return 8 for "010" instead of 10. The decimal reading is kept, as
// the last check shows.
TEST_F(TaggedValueTest, OctalReadingLeavesNoCachedNumber) {
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("010", text.OutRef()));
    context.flags = kKvContextFlagConvertOctals;
    double real;
    ASSERT_TRUE(context.coerceToReal(text, real));
    EXPECT_EQ(real, 8);
    EXPECT_FALSE(KvStringGetNumericValue(text, real));
    context.flags = 0;
    ASSERT_TRUE(context.coerceToReal(text, real));
    EXPECT_EQ(real, 10);
    ASSERT_TRUE(KvStringGetNumericValue(text, real));
}

TEST_F(TaggedValueTest, NumericKindsBetweenEachOther) {
    struct Case {
        double source;
        int32_t integer;
        uint32_t unsignedValue;
    };
    // -0.5 shows both rules at once: the integer rounds away from zero to -1, while the unsigned
    // result stops at 0.
    const Case cases[] = {{2.5, 3, 3}, {-0.5, -1, 0}, {-2.5, -3, 0}, {3.49, 3, 3}};
    for (const Case &c : cases) {
        KvTaggedValueSlot source, out;
        source.doubleValue = c.source;
        ASSERT_TRUE(context.coerceTaggedValue(kKvTaggedValueKindDouble, source, kKvTaggedValueKindInteger, out));
        EXPECT_EQ(out.integerValue, c.integer) << c.source;
        source.doubleValue = c.source;
        ASSERT_TRUE(context.coerceTaggedValue(kKvTaggedValueKindDouble, source, kKvTaggedValueKindUnsigned, out));
        EXPECT_EQ(out.unsignedValue, c.unsignedValue) << c.source;
    }
}

TEST_F(TaggedValueTest, KindsToText) {
    KvTaggedValueSlot slot;
    slot.bits = 0;
    slot.pointValue = KvPoint{3, -4};
    EXPECT_EQ(StringOf(kKvTaggedValueKindPoint, slot), "3,-4");
    // The rectangle holds a position and a size, but its text gives the edges: 10 + 30 = 40 for
    // the right and 20 + 40 = 60 for the bottom.
    slot.rectangleValue = KvRectangle{10, 20, 30, 40};
    EXPECT_EQ(StringOf(kKvTaggedValueKindRectangle, slot), "10,20,40,60");
    // Components have 16 bits in the value and 8 in the text, so 65535 is written as 255 and 32768
    // as 128.
    slot.colorValue = KvColor{65535, 32768, 0};
    EXPECT_EQ(StringOf(kKvTaggedValueKindColor, slot), "255,128,0");
    slot.bits = 0;
    slot.doubleValue = 2.5;
    EXPECT_EQ(StringOf(kKvTaggedValueKindDouble, slot), "2.5");
    // The text stops at six decimals, while 2.5 above shows that no trailing zeros are added.
    slot.doubleValue = 1.0 / 3.0;
    EXPECT_EQ(StringOf(kKvTaggedValueKindDouble, slot), "0.333333");
    slot.integerValue = 3;
    EXPECT_EQ(StringOf(kKvTaggedValueKindInteger, slot), "3");
    slot.bits = 0;
    slot.boolValue = true;
    EXPECT_EQ(StringOf(kKvTaggedValueKindBool, slot), "true");
    slot.bits = 0;
    EXPECT_EQ(StringOf(kKvTaggedValueKindNone, slot), "");
}

// Empty text is accepted as an empty array and as character code 0, although the same text fails
// as a boolean.
TEST_F(TaggedValueTest, EmptyTextToOtherKinds) {
    KvTaggedValueSlot source = Text(""), out;
    ASSERT_TRUE(context.coerceTaggedValue(kKvTaggedValueKindString, source, kKvTaggedValueKindArray, out));
    EXPECT_TRUE(KvArrayIsEmpty(static_cast<KvArrayRef>(out.valueRef)));
    // The converted array belongs to the test, which has to release it before the slot is used
    // again.
    KvValueRelease(out.valueRef);
    source = Text("");
    ASSERT_TRUE(context.coerceTaggedValue(kKvTaggedValueKindString, source, kKvTaggedValueKindChar, out));
    EXPECT_EQ(out.charValue, 0);
}

TEST_F(TaggedValueTest, TextToGeometry) {
    KvRectangle rectangle;
    KvAutoString text;
    // The right and bottom edges, 5, lie before the left and top edges, 10. The plain conversion
    // answers such a rectangle with a width and height of at least 1.
    ASSERT_TRUE(KvStringCreateWithCString("10,10,5,5", text.OutRef()));
    ASSERT_TRUE(context.coerceToRectangle(text, rectangle));
    EXPECT_EQ(rectangle.width, 1);
    EXPECT_EQ(rectangle.height, 1);
    bool converted;
    ASSERT_TRUE(context.tryCoerceToRectangle(text, converted, rectangle));
    EXPECT_TRUE(converted);
    // The try form keeps the difference 5 - 10 = -5 and does not raise it to 1. The cast reads the
    // stored width as a signed number.
    EXPECT_EQ(int16_t(rectangle.width), -5);
    KvPoint point;
    ASSERT_TRUE(KvStringCreateWithCString("3,-4", text.OutRef()));
    ASSERT_TRUE(context.coerceToPoint(text, point));
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, -4);
    ASSERT_TRUE(KvStringCreateWithCString("3,-4,5", text.OutRef()));
    // A point needs exactly two numbers, so a third makes the conversion fail.
    EXPECT_FALSE(context.coerceToPoint(text, point));
    KvColor color;
    ASSERT_TRUE(KvStringCreateWithCString("255,128,0", text.OutRef()));
    ASSERT_TRUE(context.coerceToColor(text, color));
    // The way back from text to color: 255 * 257 = 65535, so full intensity stays full.
    EXPECT_EQ(color.red, 65535);
}

TEST_F(TaggedValueTest, SetFromValueRefAndCopy) {
    KvTaggedValue value;
    // The tagged value takes over the reference it is given, hence the retain; releasing the value
    // gives that reference back. The copy holds its own and is released separately.
    KvTaggedValueSetFromValueRef(value, KvValueRetain(kKvTrue));
    EXPECT_EQ(value.kind, kKvTaggedValueKindBooleanValue);
    KvTaggedValue copy;
    ASSERT_TRUE(value.copyAsValue(copy));
    EXPECT_EQ(copy.kind, kKvTaggedValueKindBooleanValue);
    KvTaggedValueRelease(copy);
    KvTaggedValueRelease(value);
    // A release also resets the kind, so the variable no longer claims to hold a value.
    EXPECT_EQ(value.kind, kKvTaggedValueKindNone);
}

} // namespace
