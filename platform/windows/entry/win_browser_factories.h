// halvex-win's browser factory table: one row, "CEF"; and the calls the
// CEF stand-in finds in the player (KvCefStandinHost, exported).
#pragma once

// Installs the table in the browser library.
void KvWinBrowserFactoriesInstall();
