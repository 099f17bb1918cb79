// Property rows and their value types, through a small table whose accessors
// read and write one native slot.
#include <gtest/gtest.h>

#include <string>

#include "../support/text_test_support.h"
#include "engine/objects/property_table.h"
#include "engine/objects/property_types.h"
#include "engine/script/execution_context.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

uint32_t g_native = 0;
int g_setter_calls = 0;

void GetNative(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = g_native;
}
void SetNative(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_setter_calls++;
    g_native = *static_cast<uint32_t *>(storage);
}
void GetOptional(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    uint32_t **pointer = static_cast<uint32_t **>(storage);
    if (g_native == 0)
        *pointer = nullptr;
    else
        **pointer = g_native;
}
void SetOptional(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_setter_calls++;
    g_native = storage == nullptr ? 0 : *static_cast<uint32_t *>(storage);
}
void GetMixed(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    static_cast<KvPropertyMixed *>(storage)->isMixed = true;
}

enum : KvPropertyId { kAlign = 297, kInk = 292, kSet = 1, kSmall = 2, kLayer = 459, kStyle = 661, kOpt = 3, kMix = 4 };

const KvPropertyEnumElement kFlagElements[] = {{"bold", 0, false}, {"italic", 3, false}};
const KvPropertySetInfo kFlags = {"Test.Flags", 2, kFlagElements};

const KvPropertyInfo kBaseRows[] = {
    {kAlign, false, kKvPropertyTypeEnum, &kKvInterfaceTextAlignEnumInfo, GetNative, SetNative, false, false, 0},
    {kSet, false, kKvPropertyTypeSet, &kFlags, GetNative, SetNative, false, false, 0},
    {kSmall, false, kKvPropertyTypeInt16, nullptr, GetNative, SetNative, false, false, 0},
    {kLayer, false, kKvPropertyTypeCustom, &kKvInterfaceLayerCustomInfo, GetNative, SetNative, false, false, 0},
    {kStyle, false, kKvPropertyTypeCustom, &kKvInterfaceTextStyleCustomInfo, GetNative, SetNative, false, false, 0},
    {kOpt, false, kKvPropertyTypeOptionalUInt16, nullptr, GetOptional, SetOptional, false, false, 0},
    {kMix, false, kKvPropertyTypeMixedBool, nullptr, GetMixed, nullptr, false, false, 0},
    {kInk, true, kKvPropertyTypeEnum, &kKvInterfaceEncodingEnumInfo, GetNative, SetNative, true, false, 0},
};
const KvPropertyTable kBase = {nullptr, sizeof kBaseRows / sizeof kBaseRows[0], kBaseRows};
const KvPropertyInfo kDerivedRows[] = {
    {kSmall, false, kKvPropertyTypeUInt16, nullptr, GetNative, nullptr, false, false, 0},
};
const KvPropertyTable kDerived = {&kBase, 1, kDerivedRows};

class PropertyTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        g_native = 0;
        g_setter_calls = 0;
    }
    void TearDown() override { KvScriptStateFinalize(); }

    bool Set(KvPropertyId id, const char *text, bool effective = false) {
        KvTaggedValue value;
        KvStringRef string;
        EXPECT_TRUE(KvStringCreateWithCString(text, string));
        KvTaggedValueSetFromValueRef(value, string);
        context.status = kKvEngineStatusNormal;
        bool done = KvPropertyTableSetProperty(context, nullptr, &kBase, nullptr, 0, id, nullptr, effective, value);
        KvTaggedValueRelease(value);
        return done;
    }

    std::string Get(KvPropertyId id, bool effective = false) {
        KvAutoTaggedValue value;
        context.status = kKvEngineStatusNormal;
        if (!KvPropertyTableGetProperty(context, nullptr, &kBase, nullptr, 0, id, nullptr, effective, *value))
            return "<failed>";
        KvTaggedValueSlot out;
        KvTaggedValue taken = value.Take();
        if (!context.coerceTaggedValue(taken.kind, taken.slot, kKvTaggedValueKindString, out))
            return "<failed>";
        KvAutoString string(static_cast<KvStringRef>(out.valueRef));
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

    std::string Errors() {
        KvAutoString text;
        EXPECT_TRUE(g_executionErrors->copyText(text.OutRef()));
        std::u16string units = text_test::Text(text);
        return std::string(units.begin(), units.end());
    }

    KvExecutionContext context{};
};

TEST_F(PropertyTypesTest, EnumerationsMatchCaselesslyAndReadTheFirstTag) {
    EXPECT_EQ(Get(kAlign), "left");
    EXPECT_TRUE(Set(kAlign, "CENTER"));
    EXPECT_EQ(g_native, 512u);
    EXPECT_EQ(Get(kAlign), "center");
    EXPECT_FALSE(Set(kAlign, "middle"));
    EXPECT_EQ(Errors(), "855,0,0");
    EXPECT_EQ(g_native, 512u);
}

TEST_F(PropertyTypesTest, ExportOnlyTagsCannotBeSet) {
    g_native = 1;
    EXPECT_EQ(Get(kInk, true), "unicode");
    EXPECT_FALSE(Set(kInk, "native", true));
    EXPECT_EQ(g_setter_calls, 0);
}

TEST_F(PropertyTypesTest, SetsSplitAtCommasAndMatchExactly) {
    struct Case {
        const char *text;
        uint32_t bits;
    };
    const Case cases[] = {{"bold,unknown", 1}, {"Bold", 0}, {"", 0}, {"italic,bold", 9}};
    for (const Case &c : cases) {
        EXPECT_TRUE(Set(kSet, c.text)) << c.text;
        EXPECT_EQ(g_native, c.bits) << c.text;
    }
    EXPECT_EQ(Get(kSet), "bold,italic");
}

TEST_F(PropertyTypesTest, RangeChecksAndOptionalAndMixed) {
    EXPECT_FALSE(Set(kSmall, "70000"));
    EXPECT_EQ(g_setter_calls, 0);
    EXPECT_EQ(Errors(), "453,0,0");
    EXPECT_TRUE(Set(kSmall, "-5"));
    EXPECT_EQ(int32_t(g_native), -5);

    g_native = 0;
    EXPECT_EQ(Get(kOpt), "");
    EXPECT_TRUE(Set(kOpt, "12"));
    EXPECT_EQ(Get(kOpt), "12");
    g_native = 7;
    EXPECT_TRUE(Set(kOpt, ""));
    EXPECT_EQ(g_native, 0u);

    EXPECT_EQ(Get(kMix), "mixed");
}

TEST_F(PropertyTypesTest, CustomTypes) {
    EXPECT_TRUE(Set(kLayer, "top"));
    EXPECT_EQ(g_native, 32767u);
    EXPECT_TRUE(Set(kLayer, "Bottom"));
    EXPECT_EQ(g_native, 1u);
    EXPECT_FALSE(Set(kLayer, "3x"));
    EXPECT_EQ(Errors(), "349,0,0");

    EXPECT_TRUE(Set(kStyle, "bold, italic"));
    EXPECT_EQ(g_native, uint32_t(7 | 0x50 | 0x100));
    EXPECT_EQ(Get(kStyle), "bold,italic");
    EXPECT_TRUE(Set(kStyle, "plain"));
    EXPECT_EQ(Get(kStyle), "plain");
    g_native = 0;
    EXPECT_FALSE(Set(kStyle, "bold,shiny"));
    EXPECT_EQ(g_native, 0u);
}

TEST_F(PropertyTypesTest, LookupWalksTheChain) {
    const KvPropertyInfo *row = KvPropertyTableLookup(&kDerived, kSmall, false, false, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type, kKvPropertyTypeUInt16);
    EXPECT_EQ(KvPropertyTableLookup(&kDerived, kAlign, true, false, 0), &kBaseRows[0]);
    EXPECT_EQ(KvPropertyTableLookup(&kDerived, kInk, false, false, 0), nullptr);
    EXPECT_EQ(KvPropertyTableLookup(&kDerived, kAlign, false, true, 0), nullptr);

    KvTaggedValue value = KvTaggedValueNone();
    EXPECT_FALSE(KvPropertyTableSetProperty(context, nullptr, &kDerived, nullptr, 0, kSmall, nullptr, false, value));
    EXPECT_FALSE(KvPropertyTableGetProperty(context, nullptr, &kDerived, nullptr, 0, 999, nullptr, false, value));
    EXPECT_EQ(Errors(), "361,0,0\n348,0,0");
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
}

TEST(TextStyleTest, FormatsAsWords) {
    struct Case {
        KvTextStyle style;
        const char *text;
    };
    const Case cases[] = {{85, "plain"}, {0, ""}, {87, "bold"}, {85 | 0x1000 | 0x100, "italic,underline"},
                          {0x35, "condensed"}};
    for (const Case &c : cases) {
        KvAutoString string;
        ASSERT_TRUE(KvTextStyleFormat(c.style, string.OutRef()));
        std::u16string units = text_test::Text(string);
        EXPECT_EQ(std::string(units.begin(), units.end()), c.text);
    }
}

} // namespace
