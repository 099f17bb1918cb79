// The platform's painter of theme draw records: a drawing context copies
// the record (recordSize bytes) and has it painted into its library
// context. None is installed until a platform theme installs one; then
// drawTheme answers what the painter does.
#pragma once

#include <cstdint>

#include "graphics/kv_g_context.h"

struct KvThemeItemRenderer {
    uint32_t (*recordSize)(void);
    // Kind 9 a widget part, 10 a menu part; false when nothing was drawn.
    bool (*render)(KvGContextRef context, int32_t kind, const void *record);
};

// The renderer must last as long as it is installed; null uninstalls.
void KvThemeItemRendererInstall(const KvThemeItemRenderer *renderer);
const KvThemeItemRenderer *KvThemeItemRendererInstalled(void);
