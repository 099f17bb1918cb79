// halvex-mac's factory table: its one row makes web-view browsers.
// halvex-win's row "CEF" is tested with the CEF stand-in (tests/windows).
#include <gtest/gtest.h>

#include "browser/core/browser.h"
#include "platform/macos/entry/mac_browser_factories.h"

namespace {

TEST(PlayerFactoryTables, EachRowGivesItsFactoryOrNone) {
    struct Case {
        const char *player;
        void (*install)();
        const char *row;
        bool found;
    } cases[] = {{"halvex-mac", KvMacBrowserFactoriesInstall, "WebView", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.player);
        c.install();
        KvBrowserFactoryRef first = nullptr;
        for (const char *id : {c.row, "default", "", static_cast<const char *>(nullptr)}) {
            KvBrowserFactoryRef factory = nullptr;
            EXPECT_EQ(KvBrowserFactoryGet(id, &factory), c.found) << (id != nullptr ? id : "(null)");
            EXPECT_EQ(factory != nullptr, c.found);
            if (first == nullptr)
                first = factory;
            // One instance serves every id that names the row.
            EXPECT_EQ(factory, first);
        }
        KvBrowserLibraryFinalize();
    }
    KvBrowserFactoryTableInstall(nullptr);
}

} // namespace
