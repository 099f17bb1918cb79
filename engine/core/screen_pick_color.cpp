// The dropper's look at the screen: one pixel through the device's
// snapshot, which the headless device cannot take.
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/screen.h"
#include "engine/media/image_pixels.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/pattern_cache.h"
#include "foundation/kv_value.h"

void KvScreen::pickColorAt(KvObject *stack, int32_t x, int32_t y, KvColor *r_colour) {
    constexpr uint16_t kModifierControl = 0x2;
    KvRectangle area{int16_t(x), int16_t(y), 1, 1};
    if (stack != nullptr)
        area = KvRectangleOffset(area, stack->getRect().x, stack->getRect().y);
    KvColor colour{0, 0, 0};
    if (KvImageBitmap *pixels = snapshot(area, 0, nullptr)) {
        uint32_t pixel = pixels->width > 0 && pixels->height > 0 ? pixels->data[0] : 0;
        colour = KvColor{uint16_t(((pixel >> 16) & 0xFF) * 257), uint16_t(((pixel >> 8) & 0xFF) * 257),
                         uint16_t((pixel & 0xFF) * 257)};
        KvImageBitmapFree(pixels);
    }
    if (r_colour != nullptr) {
        *r_colour = colour;
        return;
    }
    // A picked colour has no name and replaces the pattern.
    bool brush = (g_lastModifiers & kModifierControl) != 0;
    KvPatternCacheRelease(g_patternCache, brush ? g_brushPatternHandle : g_penPatternHandle);
    KvStringRef &name = brush ? g_brushColorName : g_penColorName;
    KvValueRelease(name);
    name = nullptr;
    (brush ? g_brushColor : g_penColor) = colour;
}
