// The default activation context: the settings of the program's manifest,
// found by namespace and name inside windowsSettings, the buffer sizes
// QueryActCtxSettingsW answers, and what is not there.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/standin/win_activation_context.h"
#include "platform/windows/standin/win_modules.h"

namespace {

// Each test installs a manifest text, queries one setting through QueryActCtxSettingsW with a null
// context, and checks the result, the last error and the count written. The installed manifest
// outlives a single call, so the fixture clears it after each test and no test inherits another's
// settings. The last test needs no manifest: it looks functions up by module and name and calls
// two of them.
const char kManifest[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- a comment <dpiAware>false</dpiAware> -->
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <dpiAware>outside</dpiAware>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings xmlns:ws2="http://schemas.microsoft.com/SMI/2016/WindowsSettings">
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">
        true
      </dpiAware>
      <ws2:dpiAwareness>PerMonitorV2</ws2:dpiAwareness>
      <gdiScaling xmlns="http://schemas.microsoft.com/SMI/2017/WindowsSettings"/>
    </windowsSettings>
  </application>
</assembly>
)";

const char16_t k2016[] = u"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
const char16_t k2017[] = u"http://schemas.microsoft.com/SMI/2017/WindowsSettings";

class StandinActivationContextTest : public ::testing::Test {
protected:
    // Runs after a failed test too. The query made before any manifest is installed, in the broken
    // manifest test, depends on it.
    void TearDown() override { KvStandinSetApplicationManifest(nullptr); }
};

TEST_F(StandinActivationContextTest, SettingsAreFoundByNamespaceAndNameInsideWindowsSettings) {
    KvStandinSetApplicationManifest(kManifest);
    struct Case {
        const char16_t *space;
        const char16_t *name;
        bool found;
        std::u16string value;
    };
    // A null namespace finds dpiAware in the 2005 namespace but not dpiAwareness, which is bound
    // to 2016 through the ws2 prefix. The expected "true" has lost its surrounding line breaks and
    // is neither the commented "false" nor the "outside" placed before windowsSettings. The empty
    // gdiScaling element counts as found, and DPIAWARE fails because names are case-sensitive.
    const Case cases[] = {{nullptr, u"dpiAware", true, u"true"},
                          {k2016, u"dpiAwareness", true, u"PerMonitorV2"},
                          {nullptr, u"dpiAwareness", false, u""},
                          {k2017, u"gdiScaling", true, u""},
                          {nullptr, u"DPIAWARE", false, u""},
                          {nullptr, u"longPathAware", false, u""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        char16_t buffer[64] = {};
        SIZE_T written = 0;
        BOOL found = QueryActCtxSettingsW(0, nullptr, c.space, c.name, buffer, 64, &written);
        EXPECT_EQ(found != FALSE, c.found);
        if (c.found) {
            EXPECT_EQ(std::u16string(buffer), c.value);
            // The count includes the terminator, so "true" gives 5 and the empty gdiScaling value
            // gives 1.
            EXPECT_EQ(written, c.value.size() + 1);
        } else {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SXS_KEY_NOT_FOUND));
        }
    }
}

TEST_F(StandinActivationContextTest, ASmallBufferGetsTheCountNeeded) {
    KvStandinSetApplicationManifest(kManifest);
    // "true" needs 5 units with its terminator, one more than fits. The x filling makes a partial
    // copy visible.
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    SIZE_T written = 0;
    EXPECT_FALSE(QueryActCtxSettingsW(0, nullptr, nullptr, u"dpiAware", buffer, 4, &written));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(buffer[0], u'x') << "nothing is written that does not fit";
}

TEST_F(StandinActivationContextTest, NoManifestOrABrokenOneHasNoSettings) {
    SIZE_T written = 0;
    char16_t buffer[8];
    EXPECT_FALSE(QueryActCtxSettingsW(0, nullptr, nullptr, u"dpiAware", buffer, 8, &written));
    // The first text ends with its elements open, the second has an attribute without a value, and
    // the third closes elements that were never opened before a readable setting. That setting
    // must not be returned either.
    for (const char *broken : {"<windowsSettings><dpiAware>true", "<windowsSettings><dpiAware a=>true</dpiAware>",
                               "</x></y><windowsSettings><dpiAware>true</dpiAware>"}) {
        SCOPED_TRACE(broken);
        KvStandinSetApplicationManifest(broken);
        EXPECT_FALSE(QueryActCtxSettingsW(0, nullptr, nullptr, u"dpiAware", buffer, 8, &written));
    }
}

TEST_F(StandinActivationContextTest, TheSystemLibrariesLendTheFunctionsByName) {
    EXPECT_NE(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryActCtxSettingsW"), nullptr);
    // The upper-case spelling must find the module as well.
    HINSTANCE user = GetModuleHandleA("USER32.DLL");
    ASSERT_NE(user, nullptr);
    typedef BOOL (*Awareness)(void);
    auto isAware = reinterpret_cast<Awareness>(GetProcAddress(user, "IsProcessDPIAware"));
    auto setAware = reinterpret_cast<Awareness>(GetProcAddress(user, "SetProcessDPIAware"));
    ASSERT_NE(isAware, nullptr);
    ASSERT_NE(setAware, nullptr);
    // A program that probes for this function by name must get null here, and so has to handle its
    // absence.
    EXPECT_EQ(GetProcAddress(user, "SetProcessDpiAwarenessContext"), nullptr);
    EXPECT_TRUE(setAware());
    EXPECT_TRUE(isAware());
}

} // namespace
