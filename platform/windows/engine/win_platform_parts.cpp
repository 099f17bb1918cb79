// The theme factory and the pixel-scale hooks.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/pixel_scale.h"
#include "engine/objects/controls/theme.h"
#include "platform/windows/engine/win_theme.h"
#include "foundation/kv_string.h"
#include "platform/windows/standin/win_modules.h"

KvTheme *KvThemeCreatePlatform(void) {
    KvThemeItemRendererInstall(&kKvWinThemeItemRenderer);
    return new (std::nothrow) KvWinTheme();
}

namespace {

void Prepare(void) {}

// Pixel scaling needs a process the system knows as DPI-aware.
bool Supported(void) {
    HINSTANCE user = LoadLibraryA("user32.dll");
    return user != nullptr && GetProcAddress(user, "IsProcessDPIAware") != nullptr;
}

bool No(void) {
    return false;
}

double One(void) {
    return 1.0;
}

void Changed(void) {}

const KvPixelScalePlatform kWinPixelScale = {Prepare, Supported, No, No, One, One, Changed};

} // namespace

const KvPixelScalePlatform &KvPlatformPixelScaleHooks(void) {
    return kWinPixelScale;
}
