// Custom property value types of the interface, through their parse and
// format operations.
#include <gtest/gtest.h>

#include <string>

#include "../support/text_test_support.h"
#include "engine/script/execution_context.h"
#include "engine/script/interface_custom_types.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

class InterfaceCustomTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void TearDown() override { KvScriptStateFinalize(); }

    std::string Errors() {
        KvAutoString text;
        EXPECT_TRUE(g_executionErrors->copyText(text.OutRef()));
        std::u16string units = text_test::Text(text);
        g_executionErrors->clear();
        return std::string(units.begin(), units.end());
    }

    // The version read, or the errors recorded.
    std::string ParseVersion(const std::string &text) {
        KvAutoString string;
        EXPECT_TRUE(KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.data()),
                                                  uint32_t(text.size()), string.OutRef()));
        context.status = kKvEngineStatusNormal;
        uint32_t version = 0;
        if (!KvInterfaceStackFileVersionParse(context, string, version)) {
            EXPECT_EQ(context.status, uint32_t(kKvEngineStatusError)) << text;
            return "error " + Errors();
        }
        return std::to_string(version);
    }

    std::string FormatVersion(uint32_t version) {
        KvAutoString string;
        if (!KvInterfaceStackFileVersionFormat(context, version, string.OutRef()))
            return "<failed>";
        std::u16string units = text_test::Text(string);
        return std::string(units.begin(), units.end());
    }

    KvExecutionContext context{};
};

TEST_F(InterfaceCustomTypesTest, StackFileVersionTexts) {
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"2.4", "2400"},
        {"5.5", "5500"},
        {"8.1", "8100"},
        {"2.4.1", "2410"},
        {"7.0.5", "7050"},
        {" 5.5", "5500"},
        {"5.5junk", "5500"},
        {"8.1.1", "error 632,0,0"},
        {"2.3", "error 632,0,0"},
        {"7", "error 632,0,0"},
        {"", "error 632,0,0"},
        {"seven.one", "error 632,0,0"},
        {"7,1", "error 632,0,0"},
        // Numbers beyond 32 bits refuse the text instead of wrapping into range.
        {"4294967301.0", "error 632,0,0"},
        {"5.42949673", "error 632,0,0"},
        {"5.5.4294967296", "error 632,0,0"},
        {"99999999999999999999.5", "error 632,0,0"},
        {"2147483647.2147483647.2147483647", "error 632,0,0"},
        {"-2147483648.-2147483648", "error 632,0,0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseVersion(c.text), c.expected) << c.text;
}

TEST_F(InterfaceCustomTypesTest, StackFileVersionTextEndsAtNul) {
    EXPECT_EQ(ParseVersion(std::string("5.5\0.1", 6)), "5500");
    EXPECT_EQ(ParseVersion(std::string("5\0.5", 4)), "error 632,0,0");
}

TEST_F(InterfaceCustomTypesTest, StackFileVersionsReadBack) {
    struct Case {
        uint32_t version;
        const char *expected;
    };
    const Case cases[] = {{2410, "2.4.1"}, {8100, "8.1"}, {5500, "5.5"}, {7050, "7.0.5"}, {2400, "2.4"}};
    for (const Case &c : cases)
        EXPECT_EQ(FormatVersion(c.version), c.expected) << c.version;
}

TEST_F(InterfaceCustomTypesTest, StackFileVersionDescriptorRoundTrips) {
    const KvPropertyCustomInfo &info = kKvInterfaceStackFileVersionCustomInfo;
    EXPECT_STREQ(info.name, "Interface.StackFileVersion");
    EXPECT_EQ(info.size, 4u);
    KvAutoString text;
    ASSERT_TRUE(KvStringCreateWithCString("2.4.1", text.OutRef()));
    uint32_t storage = 0;
    info.parse(context, text, &storage);
    EXPECT_EQ(storage, 2410u);
    KvAutoString back;
    info.format(context, &storage, back.OutRef());
    std::u16string units = text_test::Text(back);
    EXPECT_EQ(std::string(units.begin(), units.end()), "2.4.1");
}

} // namespace
