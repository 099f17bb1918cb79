// The font layer's measuring and drawing of text runs, as the drawing
// context uses them. The font cache provides the operations; until it is
// installed, text measures 0 and draws nothing.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_context.h"

struct KvFont;

struct KvFontTextOperations {
    float (*getAscent)(KvFont *font);
    float (*getDescent)(KvFont *font);
    // The width of the range under the transform, floored.
    int32_t (*measureTextSubstring)(KvFont *font, KvStringRef text, KvIndexRange range,
                                    const KvGAffineTransform &transform);
    // At the baseline point; split draws runs of at most 64 code units.
    void (*drawTextSubstring)(KvGContextRef context, float x, float y, KvStringRef text, KvIndexRange range,
                              KvFont *font, bool rightToLeft, bool split);
};

// Null until the font cache installs its operations.
extern const KvFontTextOperations *g_fontTextOperations;

// 0 for a null font or without the font layer.
float KvFontGetAscent(KvFont *font);
float KvFontGetDescent(KvFont *font);
int32_t KvFontMeasureTextSubstring(KvFont *font, KvStringRef text, KvIndexRange range,
                                   const KvGAffineTransform &transform);
void KvFontDrawTextSubstring(KvGContextRef context, float x, float y, KvStringRef text, KvIndexRange range,
                             KvFont *font, bool rightToLeft, bool split);
