// halvex-win's browser factory table: one row, "CEF".
#pragma once

// Installs the table in the browser library.
void KvWinBrowserFactoriesInstall();
