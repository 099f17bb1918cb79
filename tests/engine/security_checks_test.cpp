// The security category checks: each refuses only while its own bit is
// set, recording exactly one error line at the statement's position; the
// queries record nothing; the context's tests report at line 0, column 0.
#include <gtest/gtest.h>

#include <string>

#include "../support/text_test_support.h"
#include "engine/core/security_checks.h"
#include "engine/core/system_globals.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"

namespace {

// Saves the global mask and restores it afterwards, so a test may set any categories it likes. The
// script state has to exist first, since the checks record into g_executionErrors.
class SecurityChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        m_saved = g_securityDisabled;
    }
    void TearDown() override {
        g_securityDisabled = m_saved;
        KvScriptStateFinalize();
    }
    // Reading also clears the list, so each comparison covers just what was recorded since the
    // last call. The units are narrowed one by one, which suits these lines of digits, commas and
    // line breaks.
    std::string errors() {
        KvAutoString text;
        EXPECT_TRUE(g_executionErrors->copyText(text.OutRef()));
        std::u16string units = text_test::Text(text);
        g_executionErrors->clear();
        return std::string(units.begin(), units.end());
    }

private:
    uint32_t m_saved = 0;
};

// "ensure" takes the line and the column to report, and "error" is the number expected at the
// front of the recorded line.
struct Check {
    bool (*ensure)(uint16_t, uint16_t);
    uint32_t category;
    const char *error;
};

const Check kChecks[] = {
    {KvSecurityEnsureDiskAccess, kKvSecurityDisk, "679"},
    {KvSecurityEnsureNetworkAccess, kKvSecurityNetwork, "680"},
    {KvSecurityEnsureProcessAccess, kKvSecurityProcess, "681"},
    {KvSecurityEnsurePrintingAccess, kKvSecurityPrinting, "684"},
    {KvSecurityEnsurePrivacyAccess, kKvSecurityPrivacy, "685"},
    {KvSecurityEnsureApplescriptAccess, kKvSecurityApplescript, "696"},
    {KvSecurityEnsureDoAlternateAccess, kKvSecurityDoAlternate, "697"},
};

TEST_F(SecurityChecksTest, EachCheckRefusesOnlyItsOwnCategory) {
    for (const Check &check : kChecks) {
        SCOPED_TRACE(check.error);
        // Every other category off: still allowed, nothing recorded.
        g_securityDisabled = kKvSecurityAllCategories & ~check.category;
        EXPECT_TRUE(check.ensure(3, 4));
        EXPECT_EQ(errors(), "");
        // With the category's own bit set, the disk row must record "679,12,9": the number, then
        // the line and column passed in.
        g_securityDisabled = check.category;
        EXPECT_FALSE(check.ensure(12, 9));
        EXPECT_EQ(errors(), std::string(check.error) + ",12,9");
    }
}

TEST_F(SecurityChecksTest, QueriesFollowTheirBitsAndRecordNothing) {
    g_securityDisabled = kKvSecurityNetwork;
    EXPECT_TRUE(KvSecurityCanAccessDisk());
    EXPECT_FALSE(KvSecurityCanAccessNetwork());
    EXPECT_TRUE(KvSecurityEnsureDiskAccess(1, 1));
    g_securityDisabled = kKvSecurityDisk;
    EXPECT_FALSE(KvSecurityCanAccessDisk());
    EXPECT_TRUE(KvSecurityCanAccessNetwork());
    EXPECT_EQ(errors(), "");
    // Secure mode is every one of the eleven categories.
    EXPECT_EQ(kKvSecurityAllCategories, uint32_t(kKvSecurityExtension) * 2 - 1);
}

TEST_F(SecurityChecksTest, TheContextsTestsGoThroughTheChecks) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    // The context is given a position other than zero to show that its tests do not report it.
    context.line = 5;
    context.column = 2;
    g_securityDisabled = kKvSecurityPrivacy | kKvSecurityRegistryWrite;
    // Reading the registry stays allowed although writing is disabled, so the two have separate
    // bits.
    EXPECT_TRUE(context.checkRegistryReadPermission());
    EXPECT_TRUE(context.checkDoAlternatePermission());
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    EXPECT_FALSE(context.checkPrivacyPermission());
    EXPECT_EQ(context.status, kKvEngineStatusError);
    // The status is put back by hand, so that the second refusal has to set the error itself.
    context.status = kKvEngineStatusNormal;
    EXPECT_FALSE(context.checkRegistryWritePermission());
    EXPECT_EQ(context.status, kKvEngineStatusError);
    // Both refusals are recorded in call order, one to a line, and the two allowed tests add
    // nothing.
    EXPECT_EQ(errors(), "685,0,0\n682,0,0");
}

} // namespace
