// The CEF runtime through halvex-win's factory row: which folder start-up
// takes, the settings and switches CEF is given, one start per factory,
// the cache folder and CefShutdown, and a start that fails leaving no
// folder and letting the next attempt start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "browser/cef/cef_library.h"
#include "browser/cef/cef_runtime.h"
#include "browser/cef-standin/cef_standin_testing.h"
#include "platform/windows/entry/win_browser_factories.h"
#include "tests/browser/cef/cef_test_support.h"

namespace {

std::string Windows(const std::string &posix) {
    std::string path = "C:" + posix;
    for (char &c : path)
        c = c == '/' ? '\\' : c;
    return path;
}

// Throws if the folder itself is missing, so a true answer also means that the temporary folder
// still exists and just its entries are gone.
bool FolderIsEmpty(const std::string &path) {
    return std::filesystem::is_empty(path);
}

class CefRuntime : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/halvex-cef-cache-XXXXXX";
        m_temporary = mkdtemp(pattern);
        setenv("TMPDIR", m_temporary.c_str(), 1);
        KvWinBrowserFactoriesInstall();
    }
    void TearDown() override {
        // Runs even after a failed ASSERT has left a test early, and ends the runtime before the
        // folder holding its cache is deleted.
        KvBrowserLibraryFinalize();
        KvBrowserFactoryTableInstall(nullptr);
        std::filesystem::remove_all(m_temporary);
        unsetenv("TMPDIR");
    }
    std::string m_temporary;
};

TEST_F(CefRuntime, NoFactoryWithoutTheExternalsLibrary) {
    for (bool in_cef : {false, true}) {
        SCOPED_TRACE(in_cef ? "only under ./CEF" : "no CEF folder");
        CefScratch scratch(in_cef, false);
        KvBrowserFactoryRef factory = nullptr;
        EXPECT_FALSE(KvBrowserFactoryGet("CEF", &factory));
        EXPECT_FALSE(KvBrowserFactoryGet(nullptr, &factory));
        EXPECT_EQ(factory, nullptr);
        EXPECT_FALSE(KvCefRuntimeInitialized());
    }
}

TEST_F(CefRuntime, StartsOnceFromTheCefFolderAndShutsDownOnce) {
    CefScratch scratch(true, true);
    KvBrowserFactoryRef factory = nullptr;
    ASSERT_TRUE(KvBrowserFactoryGet("CEF", &factory));
    auto setting = scratch.entry<KvCefStandinTestSetting>("kv_cef_standin_test_setting");
    auto counter = scratch.entry<KvCefStandinTestCounter>("kv_cef_standin_test_counter");
    auto switches = scratch.entry<KvCefStandinTestSwitches>("kv_cef_standin_test_switches");
    ASSERT_TRUE(setting && counter && switches);
    std::string folder = Windows(scratch.path() + "/CEF");
    struct Expected {
        const char *name;
        std::string value;
    } expected[] = {
        {"browser_subprocess_path", folder + "\\webtrellis-cefprocess.exe"},
        {"locales_dir_path", folder + "\\locales"},
        {"resources_dir_path", folder},
        {"no_sandbox", "1"},
        {"multi_threaded_message_loop", "1"},
        {"windowless_rendering_enabled", "1"},
        {"command_line_args_disabled", "1"},
        {"log_severity", "99"},
    };
    for (const Expected &e : expected)
        EXPECT_EQ(setting(e.name), e.value) << e.name;
    std::string cache = setting("cache_path");
    // rfind from position 0 is a starts-with test; the rest of the cache folder's name is left
    // open.
    ASSERT_EQ(cache.rfind(Windows(m_temporary) + "\\", 0), 0u) << cache;
    EXPECT_FALSE(FolderIsEmpty(m_temporary));
    EXPECT_EQ(std::string(switches("browser")), "enable-media-stream");

    HWND parent = CefTestParent();
    KvBrowserLibrarySetWaitFunction(CefPumpWait);
    // The second browser must share the first one's start, so both counts below stay at 1 after
    // two rounds.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        KvBrowserRef browser = nullptr;
        ASSERT_TRUE(KvBrowserFactoryCreateBrowser(factory, nullptr, parent, &browser));
        // The page program started for the first page; this process is not
        // DPI aware here.
        EXPECT_TRUE(CefPumpUntil([&] { return std::string(switches("child")).empty() && counter("initialize") == 1; }));
        KvBrowserRelease(browser);
        // Releasing the browser does not finish its closing; messages are pumped until the count
        // is zero, so the finalize below finds none open.
        EXPECT_TRUE(CefPumpUntil([] { return KvCefRuntimeBrowserCount() == 0; }));
    }
    EXPECT_EQ(counter("execute_process"), 1);
    EXPECT_EQ(counter("initialize"), 1);
    KvBrowserLibraryFinalize();
    EXPECT_EQ(counter("shutdown"), 1);
    EXPECT_TRUE(FolderIsEmpty(m_temporary));
    // A repeated finalize must not reach CefShutdown again.
    KvBrowserLibraryFinalize();
    EXPECT_EQ(counter("shutdown"), 1);
    KvBrowserLibrarySetWaitFunction(nullptr);
    DestroyWindow(parent);
}

TEST_F(CefRuntime, AFailedStartLeavesNoFolderAndTheNextAttemptStarts) {
    CefScratch scratch(false, true);
    for (const char *failing : {"execute_process", "initialize"}) {
        SCOPED_TRACE(failing);
        // Bound once so that the stand-in's entries can be reached first.
        KvBrowserFactoryRef factory = nullptr;
        ASSERT_TRUE(KvBrowserFactoryGet("CEF", &factory));
        // Ends the successful first start, so that the failure armed below hits the next request.
        KvBrowserLibraryFinalize();
        auto fail_next = scratch.entry<KvCefStandinTestFailNext>("kv_cef_standin_test_fail_next");
        ASSERT_NE(fail_next, nullptr);
        fail_next(failing);
        EXPECT_FALSE(KvBrowserFactoryGet("CEF", &factory));
        EXPECT_TRUE(FolderIsEmpty(m_temporary));
        EXPECT_TRUE(KvBrowserFactoryGet("CEF", &factory));
        EXPECT_FALSE(FolderIsEmpty(m_temporary));
        KvBrowserLibraryFinalize();
        EXPECT_TRUE(FolderIsEmpty(m_temporary));
    }
}

TEST(CefMakePath, JoinsWithOneBackslash) {
    // CEF strings need the library.
    CefScratch scratch(false, true);
    ASSERT_TRUE(KvCefLibraryBindDefault());
    // A folder that already ends in a backslash gets no second one, and an empty leaf gives the
    // folder without a trailing one.
    struct Case {
        const char *folder, *leaf, *joined;
    } cases[] = {
        {"C:\\app\\CEF", "locales", "C:\\app\\CEF\\locales"},
        {"C:\\app\\CEF\\", "locales", "C:\\app\\CEF\\locales"},
        {"C:\\app\\CEF", "", "C:\\app\\CEF"},
    };
    for (const Case &c : cases) {
        CefString path;
        ASSERT_TRUE(KvCefMakePath(c.folder, c.leaf, path));
        EXPECT_EQ(path.ToUTF8(), c.joined);
    }
    CefString path;
    // The byte FF never occurs in valid UTF-8, so the leaf cannot be converted and the join is
    // refused.
    EXPECT_FALSE(KvCefMakePath("C:\\app", "\xff", path));
    // Emptied while the library its contents depend on is still bound.
    path.clear();
    KvCefLibraryUnbind();
}

} // namespace
