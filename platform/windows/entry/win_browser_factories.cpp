#include "platform/windows/entry/win_browser_factories.h"

#include "browser/cef/cef_runtime.h"
#include "browser/core/browser.h"

namespace {

KvBrowserFactoryTableEntry s_winBrowserFactories[] = {
    {"CEF", nullptr, KvCefBrowserFactoryCreate},
    {nullptr, nullptr, nullptr},
};

} // namespace

void KvWinBrowserFactoriesInstall() {
    KvBrowserFactoryTableInstall(s_winBrowserFactories);
}
