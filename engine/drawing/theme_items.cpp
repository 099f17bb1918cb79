/*
 * Holds the installed theme painter as a borrowed pointer; each install replaces the one before.
 */
#include "engine/drawing/theme_items.h"

namespace {

const KvThemeItemRenderer *s_renderer = nullptr;

} // namespace

void KvThemeItemRendererInstall(const KvThemeItemRenderer *renderer) {
    s_renderer = renderer;
}

const KvThemeItemRenderer *KvThemeItemRendererInstalled(void) {
    return s_renderer;
}
