// halvex-mac's browser: a KvBrowser over a web view (the WebKit stand-in),
// made by the factory of the "WebView" row. The browser's native layer is
// the web view's native view.
#pragma once

#include "browser/core/browser.h"

// The row's creator: a new factory and true.
bool KvWebViewBrowserFactoryCreate(KvBrowserFactoryRef &r_factory);
