// What the font cache asks of the rest of the system: platform fonts from
// the dispatcher's font list, and the graphics library's text calls. Tests
// put their own in place.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_text.h"

struct KvPlatformFont;

struct KvFontPlatform {
    // Equal requests give the same platform font; the size may change.
    KvPlatformFont *(*createFont)(KvNameRef name, uint16_t &x_size, uint16_t style, bool printer);
    // Deletes every platform font.
    void (*flushFonts)(void);
    float (*measureText)(KvGContextRef context, const void *text, uint32_t length, const KvGFont &font,
                         const KvGAffineTransform &transform);
    bool (*measureTextImageBounds)(KvGContextRef context, const void *text, uint32_t length, const KvGFont &font,
                                   const KvGAffineTransform &transform, KvGRectangle &r_bounds);
    bool (*drawText)(KvGContextRef context, const void *text, uint32_t length, const KvGPoint &location,
                     const KvGFont &font, bool rightToLeft);
};

// The dispatcher and the graphics library.
extern const KvFontPlatform kKvFontPlatformDefault;
extern const KvFontPlatform *g_fontPlatform;
