// The abort-key thread and Apple events of the application: on this system
// there is no keyboard monitor or Apple Event Manager behind them, so each
// answers that there is nothing to do.
#pragma once

#include <cstdint>

bool KvAbortKeyInitialize(void);
void KvAbortKeyFinalize(void);
// Installs the pre-dispatch hook; no Apple event ever arrives.
void KvAppleEventsInstallPreDispatch(void);
