// Apple events of the application: on this system there is no Apple Event
// Manager behind them, so nothing ever arrives.
#pragma once

#include <cstdint>

// Installs the pre-dispatch hook; no Apple event ever arrives.
void KvAppleEventsInstallPreDispatch(void);
