// halvex-mac's browser factory table: one row, "WebView".
#pragma once

// Installs the table in the browser library.
void KvMacBrowserFactoriesInstall();
