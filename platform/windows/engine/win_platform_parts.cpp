// The theme factory and the pixel-scale hooks.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/pixel_scale.h"
#include "engine/core/standalone_hooks.h"
#include "engine/objects/controls/theme.h"
#include "platform/windows/engine/win_dpi_awareness.h"
#include "platform/windows/engine/win_theme.h"

KvTheme *KvThemeCreatePlatform(void) {
    KvThemeItemRendererInstall(&kKvWinThemeItemRenderer);
    return new (std::nothrow) KvWinTheme();
}

namespace {

// A manifest that asks for it makes the process DPI-aware.
void Prepare(void) {
    if (KvModeAnswer(kKvModeAllowSetDpiAwareness) && KvModeIsDpiAware())
        KvWinSetProcessDpiAware();
}

// Pixel scaling needs a process the system knows as DPI-aware.
bool Supported(void) {
    bool aware = false;
    return KvWinIsProcessDpiAware(aware) && aware && KvModeIsDpiAware();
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
