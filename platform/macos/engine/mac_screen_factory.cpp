#include "engine/core/engine_lifecycle.h"

// halvex-mac has no window-system display device on this machine yet, so
// only the headless device ("-ui") can run; engine open reports the rest
// as a failed start-up.
KvScreen *KvScreenCreatePlatform(void) {
    return nullptr;
}
