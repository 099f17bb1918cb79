// Each player's factory table: its one row is there, and until its browser
// exists the row's creator fails, so no factory is found.
#include <gtest/gtest.h>

#include "browser/core/browser.h"
#include "platform/macos/entry/mac_browser_factories.h"
#include "platform/windows/entry/win_browser_factories.h"

namespace {

TEST(PlayerFactoryTables, NoRowGivesAFactoryYet) {
    struct Case {
        const char *player;
        void (*install)();
        const char *row;
    } cases[] = {{"halvex-mac", KvMacBrowserFactoriesInstall, "WebView"},
                 {"halvex-win", KvWinBrowserFactoriesInstall, "CEF"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.player);
        c.install();
        for (const char *id : {c.row, "default", "", static_cast<const char *>(nullptr)}) {
            KvBrowserFactoryRef factory = nullptr;
            EXPECT_FALSE(KvBrowserFactoryGet(id, &factory)) << (id != nullptr ? id : "(null)");
            EXPECT_EQ(factory, nullptr);
        }
        KvBrowserLibraryFinalize();
    }
    KvBrowserFactoryTableInstall(nullptr);
}

} // namespace
