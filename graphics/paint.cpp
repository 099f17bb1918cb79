// Paint and stop records, gradient stop unrolling.
#include <cmath>
#include <new>

#include "foundation/kv_memory.h"
#include "graphics/paint_internal.h"

namespace {

// Builds reference-counted paints and gradient stop lists. The public constructors null their
// result, obtain a record holding one reference, then fill in what their kind needs. A gradient
// paint retains its stops and a pattern paint its image, so callers may release their own
// references, and the paint's last release drops what it held. KvGPaintCreateWithGradient takes
// raw arrays instead: it either unrolls repeats and mirroring into a longer stop list for a simple
// gradient, or passes the settings on to a generalized paint.
bool NewPaint(KvGPaintKind kind, KvGPaintRef *r_paint) {
    void *block;
    if (!KvMemoryNew(sizeof(KvGPaint), &block))
        return false;
    KvGPaint *paint = static_cast<KvGPaint *>(block);
    paint->kind = kind;
    paint->references = 1;
    paint->transform = KvGAffineTransformMakeIdentity();
    *r_paint = paint;
    return true;
}

bool NewGradient(KvGPaintKind kind, KvGGradientStopsRef stops, int32_t tile_mode, KvGAffineTransform transform,
                 KvGPaintRef *r_paint) {
    // The stops are tested first so that a refused call allocates nothing; once NewPaint succeeds,
    // no later step can fail.
    if (stops == nullptr || !NewPaint(kind, r_paint))
        return false;
    (*r_paint)->stops = KvGGradientStopsRetain(stops);
    (*r_paint)->tile_mode = tile_mode;
    (*r_paint)->transform = transform;
    return true;
}

bool NewStops(uint32_t count, KvGGradientStopsRef *r_stops) {
    void *block;
    if (!KvMemoryNew(sizeof(KvGGradientStopRecord), &block))
        return false;
    KvGGradientStopRecord *stops = static_cast<KvGGradientStopRecord *>(block);
    void *offsets = nullptr, *colors = nullptr;
    // A count of zero is valid and leaves both arrays null. Colors are allocated last, so on
    // failure only the offsets can need freeing.
    if (count > 0 && (!KvMemoryAllocateArray(count, sizeof(float), &offsets) ||
                      !KvMemoryAllocateArray(count, sizeof(KvGColor), &colors))) {
        KvMemoryDeallocate(offsets);
        KvMemoryDelete(stops);
        return false;
    }
    stops->offsets = static_cast<float *>(offsets);
    stops->colors = static_cast<KvGColor *>(colors);
    stops->count = count;
    stops->references = 1;
    *r_stops = stops;
    return true;
}

// n copies of the stops over [i/n, (i+1)/n], odd copies reversed when
// mirrored.
bool UnrollStops(const float *offsets, const KvGColor *colors, uint32_t count, uint32_t copies, bool mirror,
                 KvGGradientStopsRef *r_stops) {
    // The product is taken in 64 bits: 65536 stops times 65536 copies would wrap to 0 in 32 bits
    // and pass the test, while here it exceeds 536870911 and is refused.
    if (uint64_t(count) * copies > UINT32_MAX / 8 || !NewStops(count * copies, r_stops))
        return false;
    for (uint32_t i = 0; i < copies; i++)
        for (uint32_t k = 0; k < count; k++) {
            uint32_t entry = i * count + k;
            // Reversing both the order and the offsets keeps them ascending. Offsets 0, 0.25, 1 in
            // two mirrored copies become 0, 0.125, 0.5 and then 0.5, 0.875, 1.
            if (mirror && (i & 1) != 0) {
                (*r_stops)->colors[entry] = colors[count - 1 - k];
                (*r_stops)->offsets[entry] = (1 - offsets[count - 1 - k]) / copies + float(i) / copies;
            } else {
                (*r_stops)->colors[entry] = colors[k];
                (*r_stops)->offsets[entry] = offsets[k] / copies + float(i) / copies;
            }
        }
    return true;
}

} // namespace

bool KvGGradientStopsCreate(const float *offsets, const KvGColor *colors, uint32_t count,
                            KvGGradientStopsRef *r_stops) {
    *r_stops = nullptr;
    if (count > 0 && (offsets == nullptr || colors == nullptr))
        return false;
    // A single unmirrored copy leaves each offset as it was, so this is a plain copy of the
    // arrays.
    return UnrollStops(offsets, colors, count, 1, false, r_stops);
}

bool KvGGradientStopsCreateWithRGBAColors(const float *offsets, const float *colors, uint32_t count,
                                          KvGGradientStopsRef *r_stops) {
    *r_stops = nullptr;
    if (count > 0 && (offsets == nullptr || colors == nullptr))
        return false;
    if (!NewStops(count, r_stops))
        return false;
    // Colors are packed four floats to a stop, in the order red, green, blue, alpha; stop 2 starts
    // at index 8.
    for (uint32_t k = 0; k < count; k++) {
        (*r_stops)->offsets[k] = offsets[k];
        (*r_stops)->colors[k] =
            KvGColorMakeWithComponents(colors[4 * k], colors[4 * k + 1], colors[4 * k + 2], colors[4 * k + 3]);
    }
    return true;
}

KvGGradientStopsRef KvGGradientStopsRetain(KvGGradientStopsRef stops) {
    if (stops != nullptr)
        stops->references++;
    return stops;
}

// Null is accepted, which lets creation paths release stops that were never made.
void KvGGradientStopsRelease(KvGGradientStopsRef stops) {
    if (stops == nullptr || --stops->references > 0)
        return;
    KvMemoryDeallocate(stops->offsets);
    KvMemoryDeallocate(stops->colors);
    KvMemoryDelete(stops);
}

bool KvGPaintCreateWithRGBAColor(float red, float green, float blue, float alpha, KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    if (!NewPaint(kKvGPaintKindSolid, r_paint))
        return false;
    (*r_paint)->color = KvGColorMakeWithComponents(red, green, blue, alpha);
    return true;
}

bool KvGPaintCreateWithPattern(KvGImageRef image, KvGAffineTransform transform, int32_t filter,
                               KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    // The image is checked before the paint is allocated, so an invalid one leaves nothing to
    // free.
    if (!KvGImageIsValid(image) || !NewPaint(kKvGPaintKindPattern, r_paint))
        return false;
    (*r_paint)->image = KvGImageRetain(image);
    (*r_paint)->transform = transform;
    (*r_paint)->filter = filter;
    return true;
}

bool KvGPaintCreateWithImage(KvGImageRef image, KvGAffineTransform transform, int32_t filter,
                             KvGPaintRef *r_paint) {
    return KvGPaintCreateWithPattern(image, transform, filter, r_paint);
}

bool KvGPaintCreateLinearGradient(KvGPoint start, KvGPoint end, KvGGradientStopsRef stops, int32_t tile_mode,
                                  KvGAffineTransform transform, KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    if (!NewGradient(kKvGPaintKindLinear, stops, tile_mode, transform, r_paint))
        return false;
    (*r_paint)->points[0] = start;
    (*r_paint)->points[1] = end;
    return true;
}

bool KvGPaintCreateRadialGradient(KvGPoint centre, float radius, KvGGradientStopsRef stops, int32_t tile_mode,
                                  KvGAffineTransform transform, KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    if (!NewGradient(kKvGPaintKindRadial, stops, tile_mode, transform, r_paint))
        return false;
    (*r_paint)->points[0] = centre;
    (*r_paint)->radii[0] = radius;
    return true;
}

bool KvGPaintCreateTwoPointConicalGradient(KvGPoint start_centre, float start_radius, KvGPoint end_centre,
                                           float end_radius, KvGGradientStopsRef stops, int32_t tile_mode,
                                           KvGAffineTransform transform, KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    if (!NewGradient(kKvGPaintKindConical, stops, tile_mode, transform, r_paint))
        return false;
    (*r_paint)->points[0] = start_centre;
    (*r_paint)->points[1] = end_centre;
    (*r_paint)->radii[0] = start_radius;
    (*r_paint)->radii[1] = end_radius;
    return true;
}

bool KvGPaintCreateSweepGradient(KvGPoint centre, KvGGradientStopsRef stops, int32_t, KvGAffineTransform transform,
                                 KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    // The caller's tile mode is ignored: a sweep paint records clamp, even when
    // KvGPaintCreateWithGradient passes repeat for a wrapped gradient.
    if (!NewGradient(kKvGPaintKindSweep, stops, kKvGTileModeClamp, transform, r_paint))
        return false;
    (*r_paint)->points[0] = centre;
    return true;
}

// Mirror, wrap and repeat are stored as given instead of being unrolled into the stops, and the
// tile mode stays at clamp. A negative kind is refused here, unlike in KvGPaintCreateWithGradient.
bool KvGPaintCreateGeneralizedGradient(int32_t kind, KvGGradientStopsRef stops, bool mirror, bool wrap,
                                       int32_t repeat, KvGAffineTransform transform, int32_t filter,
                                       KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    if (kind < 0 || !NewGradient(kKvGPaintKindGeneralized, stops, kKvGTileModeClamp, transform, r_paint))
        return false;
    (*r_paint)->gradient_kind = kind;
    (*r_paint)->mirror = mirror;
    (*r_paint)->wrap = wrap;
    (*r_paint)->repeat = repeat;
    (*r_paint)->filter = filter;
    return true;
}

bool KvGPaintCreateWithGradient(int32_t kind, const float *offsets, const KvGColor *colors, uint32_t count,
                                bool mirror, bool wrap, int32_t repeat, KvGAffineTransform transform,
                                int32_t filter, KvGPaintRef *r_paint) {
    *r_paint = nullptr;
    // A negative kind succeeds with a null paint, so callers must check the pointer as well as the
    // result.
    if (kind < 0)
        return true;
    if (count > 0 && (offsets == nullptr || colors == nullptr))
        return false;
    // Only negative counts change here; zero reaches a generalized paint as zero, while the simple
    // kinds below treat it as one copy.
    if (repeat < 0)
        repeat = 1;
    KvGGradientStopsRef stops = nullptr;
    // Kinds beyond conical, and any kind with a filter, keep their settings in a generalized
    // paint.
    if (kind > kKvGGradientKindConical || filter != kKvGImageFilterNone) {
        bool made = UnrollStops(offsets, colors, count, 1, false, &stops) &&
                    KvGPaintCreateGeneralizedGradient(kind, stops, mirror, wrap, repeat, transform, filter, r_paint);
        // The paint holds its own reference, so this drops only the local one; if the paint was
        // not made, it frees the stops.
        KvGGradientStopsRelease(stops);
        return made;
    }
    int32_t tile_mode = wrap ? kKvGTileModeRepeat : kKvGTileModeClamp;
    uint32_t copies = repeat == 0 ? 1 : uint32_t(repeat);
    float span = 1;
    if (copies > 1 || mirror) {
        // A wrapped mirror repeats after one forward and one reversed copy, so two copies suffice
        // and the tile mode supplies the rest. With repeat 4 the span is 0.5 and each copy covers
        // 0.25, the same quarter as four copies over a span of 1. Conical is excluded because a
        // sweep has no length to shorten, so its copies are all unrolled.
        if (wrap && mirror && kind != kKvGGradientKindConical) {
            span = 2.0f / copies;
            copies = 2;
        }
    }
    if (!UnrollStops(offsets, colors, count, copies, mirror, &stops))
        return false;
    bool made = false;
    switch (kind) {
    case kKvGGradientKindLinear:
        made = KvGPaintCreateLinearGradient({0, 0}, {span, 0}, stops, tile_mode, transform, r_paint);
        break;
    case kKvGGradientKindRadial:
        made = KvGPaintCreateRadialGradient({0, 0}, span, stops, tile_mode, transform, r_paint);
        break;
    // The conical kind ends here as a sweep about the origin, not as a two-point conical paint.
    default:
        made = KvGPaintCreateSweepGradient({0, 0}, stops, tile_mode, transform, r_paint);
        break;
    }
    KvGGradientStopsRelease(stops);
    return made;
}

KvGPaintRef KvGPaintRetain(KvGPaintRef paint) {
    if (paint != nullptr)
        paint->references++;
    return paint;
}

void KvGPaintRelease(KvGPaintRef paint) {
    if (paint == nullptr || --paint->references > 0)
        return;
    // Image and stops are released whatever the kind, so a field that a kind does not use has to
    // be null from creation on.
    KvGImageRelease(paint->image);
    KvGGradientStopsRelease(paint->stops);
    KvMemoryDelete(paint);
}

// A solid paint's alpha is the top byte of its color, so 0x80FF0000 gives 128. Other kinds report
// 255 even if their stops or image are translucent. The paint must not be null.
uint8_t KvGPaintGetAlpha(KvGPaintRef paint) {
    return paint->kind == kKvGPaintKindSolid ? uint8_t(paint->color >> 24) : 255;
}
