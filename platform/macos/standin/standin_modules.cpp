#include "platform/macos/standin/standin_modules.h"

bool KvAbortKeyInitialize(void) {
    return true;
}

void KvAbortKeyFinalize(void) {}

void KvAppleEventsInstallPreDispatch(void) {}
