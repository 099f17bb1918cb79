// The abort-key thread, the menus and Apple events of the application: on
// this system there is no keyboard monitor, menu bar or Apple Event Manager
// behind them, so each answers that there is nothing to do.
#pragma once

#include <cstdint>

bool KvAbortKeyInitialize(void);
void KvAbortKeyFinalize(void);
bool KvMenusInitialize(void);
void KvMenusFinalize(void);
// Installs the pre-dispatch hook; no Apple event ever arrives.
void KvAppleEventsInstallPreDispatch(void);
