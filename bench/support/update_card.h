// The card both players' window-update benchmarks draw into an 800 x 600
// window through their stack surface: a background, a grid of rounded
// buttons with borders, discs and lines, each pass in another shade (as a
// card that changed). No text, whose drawing is each platform's own.
#pragma once

#include <cstdint>

#include "graphics/kv_g_context.h"
#include "graphics/stack_surface.h"

constexpr KvGIntegerRectangle kKvBenchUpdateCardArea = {0, 0, 800, 600};

// Draws the card's part inside the area; false when the surface gives no
// graphics there.
inline bool KvBenchDrawUpdateCard(KvStackSurface &surface, const KvGIntegerRectangle &area, uint32_t pass) {
    KvGContextRef context = nullptr;
    if (!surface.lockGraphics(area, context))
        return false;
    float shade = float(pass % 64) / 255;
    KvGContextSetFillRGBAColor(context, 0.85f - shade, 0.9f, 1, 1);
    KvGContextAddRectangle(context, KvGRectangle{0, 0, 800, 600});
    KvGContextFill(context);
    KvGContextSetStrokeWidth(context, 1);
    for (int row = 0; row < 8; row++)
        for (int column = 0; column < 6; column++) {
            KvGRectangle button{float(20 + column * 130), float(20 + row * 70), 110, 40};
            KvGContextSetFillRGBAColor(context, 0.95f, 0.95f - shade, 0.95f, 1);
            KvGContextAddRoundedRectangle(context, button, KvGSize{6, 6});
            KvGContextFill(context);
            KvGContextSetStrokeRGBAColor(context, 0.3f, 0.3f, 0.4f, 1);
            KvGContextAddRoundedRectangle(context, button, KvGSize{6, 6});
            KvGContextStroke(context);
        }
    KvGContextSetFillRGBAColor(context, 0.86f, 0.16f + shade, 0.16f, 1);
    for (int disc = 0; disc < 4; disc++) {
        KvGContextAddEllipse(context, KvGPoint{float(150 + disc * 170), 300}, KvGSize{60, 60}, 0);
        KvGContextFill(context);
    }
    KvGContextSetStrokeRGBAColor(context, 0.1f, 0.4f, 0.2f, 1);
    KvGContextSetStrokeWidth(context, 2);
    for (int line = 0; line < 20; line++) {
        KvGContextMoveTo(context, KvGPoint{0, float(line * 30)});
        KvGContextLineTo(context, KvGPoint{800, float(600 - line * 30)});
    }
    KvGContextStroke(context);
    surface.unlockGraphics(area, context);
    return true;
}
