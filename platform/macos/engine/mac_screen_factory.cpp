#include <new>

#include "engine/core/engine_lifecycle.h"
#include "platform/macos/engine/mac_screen.h"

// Without "-ui" stacks open in the stand-in's offscreen windows.
KvScreen *KvScreenCreatePlatform(void) {
    return new (std::nothrow) KvMacScreen();
}
