#include "platform/macos/entry/mac_browser_factories.h"

#include "browser/core/browser.h"

namespace {

// The web-view factory is not built yet: every request finds no factory.
bool KvWebViewBrowserFactoryCreate(KvBrowserFactoryRef &) {
    return false;
}

KvBrowserFactoryTableEntry s_macBrowserFactories[] = {
    {"WebView", nullptr, KvWebViewBrowserFactoryCreate},
    {nullptr, nullptr, nullptr},
};

} // namespace

void KvMacBrowserFactoriesInstall() {
    KvBrowserFactoryTableInstall(s_macBrowserFactories);
}
