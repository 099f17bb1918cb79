/*
 * Gives the browser library a static table that holds one factory, "WebView", and ends with an
 * all-null row.
 */
#include "platform/macos/entry/mac_browser_factories.h"

#include "browser/core/browser.h"
#include "platform/macos/browser/mac_webview_browser.h"

namespace {

KvBrowserFactoryTableEntry s_macBrowserFactories[] = {
    {"WebView", nullptr, KvWebViewBrowserFactoryCreate},
    {nullptr, nullptr, nullptr},
};

} // namespace

void KvMacBrowserFactoriesInstall() {
    KvBrowserFactoryTableInstall(s_macBrowserFactories);
}
