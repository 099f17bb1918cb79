/*
 * Gives callers an empty hook, so calling it has no effect.
 */
#include "platform/macos/standin/standin_modules.h"

void KvAppleEventsInstallPreDispatch(void) {}
