#include "platform/macos/standin/standin_modules.h"

bool KvAbortKeyInitialize(void) {
    return true;
}

void KvAbortKeyFinalize(void) {}

bool KvMenusInitialize(void) {
    return true;
}

void KvMenusFinalize(void) {}

void KvAppleEventsInstallPreDispatch(void) {}
