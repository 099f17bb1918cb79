// Canvas paints turned into the graphics library's paints.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/media/image_rep.h"
#include "foundation/kv_error.h"
#include "foundation/kv_proper_list.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_paint.h"

namespace {

// Turns a canvas paint into a graphics library paint by testing its type and handing it to the
// matching solid, pattern or gradient routine. Only patterns use the context and the filter passed
// in; a gradient carries its own filter, and a solid paint needs just its colour. Success travels
// back as a bool with the new paint in r_paint. Temporary resources, a locked image frame or the
// stop arrays, are given up before the routine that took them returns.
const KvCanvasColorPayload &ColorOf(KvCanvasColorRef color) {
    return KvCanvasPayload<KvCanvasColorPayload>(color);
}

bool CreateSolidPaint(KvCanvasSolidPaintRef paint, KvGPaintRef &r_paint) {
    const KvCanvasColorPayload &c = ColorOf(KvCanvasPayload<KvCanvasSolidPaintPayload>(paint).color);
    return KvGPaintCreateWithRGBAColor(c.red, c.green, c.blue, c.alpha, &r_paint);
}

// The picture is taken at the density the pattern needs on the device,
// then scaled back so that it keeps its size in pattern space.
bool CreatePatternPaint(KvCanvasPatternRef pattern, KvGContextRef context, int32_t filter, KvGPaintRef &r_paint) {
    const KvCanvasPatternPayload &p = KvCanvasPayload<KvCanvasPatternPayload>(pattern);
    KvGAffineTransform transform = KvCanvasTransformGetGAffineTransform(p.transform);
    // Pattern space to device space: the pattern's transform, then the device's.
    KvGAffineTransform m = KvGAffineTransformConcat(KvGContextGetDeviceTransform(context), transform);
    // The larger row sum bounds how far a unit square of the pattern spreads along a device axis.
    // A plain doubling gives 2; a 45 degree turn gives about 0.707 + 0.707 = 1.414.
    float scale = std::max(std::fabs(m.a) + std::fabs(m.c), std::fabs(m.b) + std::fabs(m.d));
    KvCachedImageRep *rep = KvCanvasImageGetImageRep(p.image);
    KvGImageRef image = nullptr;
    float x_scale, y_scale;
    // When the lock fails no frame is held, so this return skips the unlock.
    if (!rep->lockFrame(0, scale, image, x_scale, y_scale))
        return false;
    // The inverse scale applies first, then the pattern's transform: with x_scale 2, a picture 200
    // pixels wide covers 100 pattern units.
    bool made = KvGPaintCreateWithPattern(
        image, KvGAffineTransformConcat(transform, KvGAffineTransformMakeScale(1 / x_scale, 1 / y_scale)), filter,
        &r_paint);
    // Runs whether or not the paint was made; the result waits in a local so that the lock is
    // always paired.
    rep->unlockFrame(0, image);
    return made;
}

// Each component times 255, limited to 0..255 and truncated.
KvGColor PackColor(KvCanvasColorRef color) {
    const KvCanvasColorPayload &c = ColorOf(color);
    return KvGColorMakeWithComponents(c.red, c.green, c.blue, c.alpha);
}

bool CreateGradientPaint(KvCanvasGradientRef gradient, KvGPaintRef &r_paint) {
    const KvCanvasGradientPayload &g = KvCanvasPayload<KvCanvasGradientPayload>(gradient);
    uint32_t count = KvProperListGetLength(g.ramp);
    float *offsets = new (std::nothrow) float[count];
    KvGColor *colors = new (std::nothrow) KvGColor[count];
    // One array may exist without the other, so failure runs on to the shared cleanup, where
    // deleting null does nothing.
    bool made = offsets != nullptr && colors != nullptr;
    if (!made)
        KvErrorThrowOutOfMemory();
    // Testing made first keeps the loop from writing through a null array.
    for (uint32_t i = 0; made && i < count; i++) {
        const KvCanvasGradientStopPayload &stop =
            KvCanvasPayload<KvCanvasGradientStopPayload>(KvProperListFetchElementAtIndex(g.ramp, i));
        offsets[i] = stop.offset;
        colors[i] = PackColor(stop.color);
    }
    made = made && KvGPaintCreateWithGradient(g.kind, offsets, colors, count,
                                              (g.flags & kKvCanvasGradientFlagMirror) != 0,
                                              (g.flags & kKvCanvasGradientFlagWrap) != 0, g.repeat,
                                              KvCanvasTransformGetGAffineTransform(g.transform), g.filter, &r_paint);
    delete[] offsets;
    delete[] colors;
    return made;
}

} // namespace

bool KvCanvasCreatePaint(KvCanvasPaintRef paint, KvGContextRef context, int32_t filter, KvGPaintRef &r_paint) {
    // Cleared before the type tests, so a paint of none of the three types returns false with a
    // null result.
    r_paint = nullptr;
    if (KvCanvasValueIsOfType(paint, kKvCanvasSolidPaintTypeInfo))
        return CreateSolidPaint(paint, r_paint);
    if (KvCanvasValueIsOfType(paint, kKvCanvasPatternTypeInfo))
        return CreatePatternPaint(paint, context, filter, r_paint);
    if (KvCanvasValueIsOfType(paint, kKvCanvasGradientTypeInfo))
        return CreateGradientPaint(paint, r_paint);
    return false;
}
