// The text hooks' bodies until a platform text layer provides its own
// (weak, so a strong definition linked in wins): no text is measured or
// drawn.
#include "graphics/kv_g_text.h"

__attribute__((weak)) bool KvGPlatformTextInitialize(void) {
    return true;
}

__attribute__((weak)) void KvGPlatformTextFinalize(void) {}

__attribute__((weak)) float KvGPlatformMeasureText(KvGContextRef, const void *, uint32_t, const KvGFont &,
                                                   const KvGAffineTransform &) {
    return 0;
}

__attribute__((weak)) bool KvGContextDrawPlatformText(KvGContextRef, const void *, uint32_t, const KvGPoint &,
                                                      const KvGFont &, bool) {
    return true;
}

__attribute__((weak)) bool KvGContextMeasurePlatformTextImageBounds(KvGContextRef, const void *, uint32_t,
                                                                    const KvGFont &, const KvGAffineTransform &,
                                                                    KvGRectangle &) {
    return false;
}
