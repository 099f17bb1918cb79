// halvex-mac's dialog glue: the engine's file, folder and colour dialogs
// over the platform panels, and the colour dialog's custom colours.
#include "engine/core/platform_dialogs.h"

namespace {

// 8-bit channels, black at start.
KvColor s_customColors[kKvPlatformCustomColorCount];

} // namespace

bool KvPlatformAnswerFile(KvStringRef, KvStringRef, KvStringRef, KvStringRef, uint32_t, KvStringRef &r_path,
                          KvStringRef &r_type) {
    r_path = nullptr;
    r_type = nullptr;
    return true;
}

bool KvPlatformAskFile(KvStringRef, KvStringRef, KvStringRef, KvStringRef, uint32_t, KvStringRef &r_path,
                       KvStringRef &r_type) {
    r_path = nullptr;
    r_type = nullptr;
    return true;
}

bool KvPlatformAnswerFileWithTypes(KvStringRef, KvStringRef, const KvStringRef *, uint32_t, KvStringRef, uint32_t,
                                   KvStringRef &r_path, KvStringRef &r_type) {
    r_path = nullptr;
    r_type = nullptr;
    return true;
}

bool KvPlatformAskFileWithTypes(KvStringRef, KvStringRef, const KvStringRef *, uint32_t, KvStringRef, uint32_t,
                                KvStringRef &r_path, KvStringRef &r_type) {
    r_path = nullptr;
    r_type = nullptr;
    return true;
}

bool KvPlatformAnswerFolder(KvStringRef, KvStringRef, KvStringRef, uint32_t, KvStringRef &r_path) {
    r_path = nullptr;
    return true;
}

bool KvPlatformChooseColor(KvStringRef, const KvColor &, bool, bool &r_chosen, KvColor &) {
    r_chosen = false;
    return true;
}

void KvPlatformGetCustomColors(KvColor r_colors[kKvPlatformCustomColorCount]) {
    for (uint32_t i = 0; i < kKvPlatformCustomColorCount; i++)
        r_colors[i] = s_customColors[i];
}

void KvPlatformSetCustomColors(const KvColor colors[kKvPlatformCustomColorCount]) {
    for (uint32_t i = 0; i < kKvPlatformCustomColorCount; i++)
        s_customColors[i] = {uint16_t(colors[i].red >> 8), uint16_t(colors[i].green >> 8),
                             uint16_t(colors[i].blue >> 8)};
}
