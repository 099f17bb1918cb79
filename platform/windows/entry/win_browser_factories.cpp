#include "platform/windows/entry/win_browser_factories.h"

#include "browser/core/browser.h"

namespace {

// The CEF factory is not built yet: every request finds no factory.
bool KvCefBrowserFactoryCreate(KvBrowserFactoryRef &) {
    return false;
}

KvBrowserFactoryTableEntry s_winBrowserFactories[] = {
    {"CEF", nullptr, KvCefBrowserFactoryCreate},
    {nullptr, nullptr, nullptr},
};

} // namespace

void KvWinBrowserFactoriesInstall() {
    KvBrowserFactoryTableInstall(s_winBrowserFactories);
}
