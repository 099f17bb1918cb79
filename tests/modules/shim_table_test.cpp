// Foreign handlers bound by row number to a generated test shim table: each
// representation a shim passes, a typeinfo row, and digits that name no
// row (a gap; past the last row, or in a module without a table, a C name).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "tests/modules/shims/test_shim_functions.h"
#include "tools/module/module_text.h"
#include "tests/support/module_test_support.h"

extern "C" {

bool halvex_test_repeat_counted(uint32_t &count) {
    if (count == 0)
        return false;
    --count;
    return true;
}

void halvex_test_throw(KvStringRef reason) {
    KvErrorThrowGeneric(reason);
}

// Each corner as the float it arrived as, doubled exactly.
void halvex_test_rectangle(float left, float top, float right, float bottom, KvValueRef &r_made) {
    KvValueRef corners[4] = {};
    float values[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i)
        KvNumberCreateWithReal(double(values[i]), *reinterpret_cast<KvNumberRef *>(&corners[i]));
    KvProperListRef list = nullptr;
    if (KvProperListCreate(corners, 4, list))
        r_made = list;
    for (KvValueRef corner : corners)
        KvValueRelease(corner);
}

int32_t halvex_test_mix(int32_t a, uint32_t b) {
    return a - int32_t(b);
}

void halvex_test_join(KvStringRef a, KvStringRef b, KvStringRef &r_joined) {
    KvStringFormat(r_joined, "%@+%@", a, b);
}

uint8_t halvex_test_key_is_down(uint8_t key, bool shifted) {
    return shifted ? uint8_t(key + 1) : key;
}

void halvex_test_add_real(double a, double &x_b) {
    x_b += a;
}

bool halvex_test_c_divide(int32_t a, int32_t b, int32_t *r_quotient) {
    if (b == 0)
        return false;
    *r_quotient = a / b;
    return true;
}

} // extern "C"

namespace {

KvValueRef Number(double value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    return number;
}

class ShimTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KvScriptInitialize()); }
    void TearDown() override {
        KvScriptReleaseInstance(m_instance);
        KvScriptReleaseModuleArray(m_modules, m_count);
        KvScriptFinalize();
    }

    void Load(bool withTable) {
        std::string text;
        {
            FILE *file = fopen(HALVEX_TEST_SHIM_MODULES, "rb");
            ASSERT_NE(file, nullptr);
            char buffer[4096];
            for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) != 0;)
                text.append(buffer, got);
            fclose(file);
        }
        ASSERT_TRUE(ReadModuleText(text, "test_shims.hma", m_modules, m_count));
        KvScriptModuleRef module = m_modules[m_count - 1];
        if (withTable)
            KvScriptSetModuleShimTable(module, kHalvexTestShimTable);
        m_linked = KvScriptLinkModule(module);
        if (m_linked)
            ASSERT_TRUE(KvScriptCreateInstanceOfModule(module, m_instance));
    }

    std::string Call(const char *name, std::vector<KvValueRef> arguments = {}) {
        return CallInstanceHandler(m_instance, name, std::move(arguments));
    }

    KvScriptModuleRef *m_modules = nullptr;
    uint32_t m_count = 0;
    KvScriptInstanceRef m_instance = nullptr;
    bool m_linked = false;
};

TEST_F(ShimTable, EachRepresentationTravelsThroughItsRow) {
    Load(true);
    ASSERT_TRUE(m_linked) << PendingErrorMessage();
    // One-byte results and a 32-bit inout counter (row 14), one-byte
    // arguments (row 327), 32-bit integers, Float32 (row 34: 0.1 as a float
    // is not 0.1), Float64 inout (row 461) and pointer words.
    EXPECT_EQ(Call("countDown", {Number(1)}), "[true, false, 0]");
    EXPECT_EQ(Call("callKey", {Number(65), KvValueRetain(kKvTrue)}), "66");
    EXPECT_EQ(Call("callKey", {Number(65), KvValueRetain(kKvFalse)}), "65");
    EXPECT_EQ(Call("callMix", {Number(-5), Number(7)}), "-12");
    EXPECT_EQ(Call("callRectangle"), "[0.100000, 0.250000, 1.500000, -2.000000]");
    EXPECT_EQ(Call("callAddReal", {Number(0.1), Number(0.2)}), "0.300000");
    EXPECT_EQ(Call("callJoin", {KvValueRetain(KvSTR("a")), KvValueRetain(KvSTR("b"))}), "\"a+b\"");
}

TEST_F(ShimTable, FloatArgumentsKeepThirtyTwoBits) {
    Load(true);
    ASSERT_TRUE(m_linked) << PendingErrorMessage();
    KvValueRef made = nullptr;
    float left = 0.1f, top = 0.25f, right = 1.5f, bottom = -2;
    halvex_test_rectangle(left, top, right, bottom, made);
    std::string direct = ValueDescription(made);
    KvValueRelease(made);
    EXPECT_EQ(Call("callRectangle"), direct);
    KvAutoValue first;
    ASSERT_TRUE(KvScriptCallHandlerOfInstance(m_instance, KvNAME("callRectangle"), nullptr, 0, first.OutRef()));
    KvValueRef element = KvProperListFetchElementAtIndex(static_cast<KvProperListRef>(first.Get()), 0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(KvNumberFetchAsReal(static_cast<KvNumberRef>(element)), double(0.1f));
}

// A row that returns nothing is given no result storage and touches none.
TEST_F(ShimTable, RowsWithoutAResultLeaveTheStorageAlone) {
    Load(true);
    ASSERT_TRUE(m_linked) << PendingErrorMessage();
    EXPECT_EQ(Call("callThrow", {KvValueRetain(KvSTR("thrown"))}), "error: thrown");
    double b = 1;
    double a = 2;
    void *arguments[2] = {&a, nullptr};
    double *cell = &b;
    arguments[1] = &cell;
    unsigned char storage[16];
    memset(storage, 0xA5, sizeof storage);
    kHalvexTestShimTable[461](storage, arguments);
    EXPECT_EQ(b, 3);
    for (unsigned char byte : storage)
        EXPECT_EQ(byte, 0xA5);
}

// A direct row hands its out argument's storage to the function as a C
// pointer, and stores the one-byte result.
TEST_F(ShimTable, DirectRowsPassOutStorageAsAPointer) {
    int32_t a = 7, b = 2, quotient = -1;
    int32_t *cell = &quotient;
    void *arguments[3] = {&a, &b, &cell};
    bool answer = false;
    kHalvexTestShimTable[401](&answer, arguments);
    EXPECT_TRUE(answer);
    EXPECT_EQ(quotient, 3);
    b = 0;
    kHalvexTestShimTable[401](&answer, arguments);
    EXPECT_FALSE(answer);
    EXPECT_EQ(quotient, 3);
}

TEST_F(ShimTable, TypeInfoRowsGiveTheirTypeAtLink) {
    Load(true);
    ASSERT_TRUE(m_linked) << PendingErrorMessage();
    EXPECT_EQ(Call("counterType", {Number(3)}), "3.000000");
    EXPECT_EQ(Call("counterType", {KvValueRetain(KvSTR("x"))}).rfind("error: Value is not of correct type", 0), 0u);
}

// A row whose function comes later names no symbol: it throws, and a
// typeinfo row gives none, so the module declaring it stays unusable.
TEST_F(ShimTable, LaterRowsThrowAndGiveNoType) {
    Load(true);
    ASSERT_TRUE(m_linked) << PendingErrorMessage();
    EXPECT_EQ(Call("callNotYet"), "error: halvex_test_not_built is not built yet");
    KvScriptModuleRef unbuilt = m_modules[m_count - 2];
    KvScriptSetModuleShimTable(unbuilt, kHalvexTestShimTable);
    EXPECT_FALSE(KvScriptLinkModule(unbuilt));
    EXPECT_EQ(PendingErrorMessage(), "t.unbuilt not usable - unable to resolve foreign type '293'");
}

TEST_F(ShimTable, DigitsOutsideTheRowsAreNoRow) {
    Load(true);
    ASSERT_TRUE(m_linked) << PendingErrorMessage();
    EXPECT_EQ(Call("callNoRow"), "error: no builtin function at this shim index");
    EXPECT_EQ(Call("callPast"), "error: Unable to bind foreign handler t.shims.pastTheRows");
}

// Without a table the digits are a C name, and the typeinfo row no type.
TEST_F(ShimTable, AModuleWithoutATableReadsDigitsAsNames) {
    Load(false);
    EXPECT_FALSE(m_linked);
    EXPECT_EQ(PendingErrorMessage(), "t.shims not usable - unable to resolve foreign type '0'");
}

} // namespace
