// Paints as cairo sources. Pattern matrices map user to pattern space, the
// inverse of a paint's transform. Sweep and generalized gradients, which
// cairo lacks, are shaded into an image over the clip's device pixels.
#include <cmath>

#include "graphics/kv_g_cairo.h"
#include "graphics/paint_internal.h"

namespace {

// Builds the cairo source for a paint by switching on its kind. Solid paints return at once,
// image, linear and circle gradients become native patterns that share one tail for stops, extend
// and matrix, and sweep and generalized gradients are computed pixel by pixel. The shaded kinds
// take an image from MakeShadeTarget, fill it row by row and pass it to PatternOverShadeTarget,
// which takes over the surface. Their result is tied to the matrix and clip the context has during
// the call, so it has to be used under the same ones. Failures come back as null with the partial
// objects destroyed.
cairo_extend_t ExtendOfTileMode(int32_t tile_mode) {
    switch (tile_mode) {
    case kKvGTileModeMirror:
        return CAIRO_EXTEND_REFLECT;
    case kKvGTileModeRepeat:
        return CAIRO_EXTEND_REPEAT;
    default:
        return CAIRO_EXTEND_PAD;
    }
}

// Colours are packed with alpha in the top byte, then red, green and blue, and go to cairo
// unpremultiplied. For example 0x80ff0000 becomes red 1, green 0, blue 0 and alpha 128/255, about
// 0.5.
void AddStops(cairo_pattern_t *pattern, KvGGradientStopsRef stops) {
    for (uint32_t k = 0; k < stops->count; k++) {
        KvGColor color = stops->colors[k];
        cairo_pattern_add_color_stop_rgba(pattern, stops->offsets[k], ((color >> 16) & 0xff) / 255.0,
                                          ((color >> 8) & 0xff) / 255.0, (color & 0xff) / 255.0,
                                          (color >> 24) / 255.0);
    }
}

// False for a transform with no inverse.
bool SetPatternTransform(cairo_pattern_t *pattern, KvGAffineTransform transform) {
    cairo_matrix_t matrix = KvGAffineTransformToCairoMatrix(transform);
    // On failure the pattern is left as it was and still belongs to the caller, which must destroy
    // it.
    if (cairo_matrix_invert(&matrix) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_pattern_set_matrix(pattern, &matrix);
    return true;
}

// Blends the one 8-bit channel at shift and returns it in place, so four results can be ORed into
// a colour. Working in double lets vb - va be negative. With t in 0..1 the result stays within the
// byte: 0 to 255 at 0.5 gives 127.5, rounded to 128.
uint32_t Lerp(uint32_t a, uint32_t b, double t, int shift) {
    double va = (a >> shift) & 0xff, vb = (b >> shift) & 0xff;
    return uint32_t(std::lround(va + (vb - va) * t)) << shift;
}

// The stops' colour at t, premultiplied.
uint32_t SampleStops(KvGGradientStopsRef stops, double t) {
    // There must be at least one stop, since count - 1 would wrap at zero. CreateSweep checks this
    // before it shades.
    uint32_t count = stops->count;
    KvGColor color;
    if (t <= stops->offsets[0])
        color = stops->colors[0];
    else if (t >= stops->offsets[count - 1])
        color = stops->colors[count - 1];
    else {
        // Finds the first stop at or past t, going no further than the last one. With offsets 0,
        // 0.25 and 1, t = 0.5 stops at k = 2 and f is 0.25 / 0.75, about 0.33.
        uint32_t k = 1;
        while (k < count - 1 && stops->offsets[k] < t)
            k++;
        double span = stops->offsets[k] - stops->offsets[k - 1];
        // A span that is not positive cannot be divided by, so stop k's colour is taken whole.
        double f = span > 0 ? (t - stops->offsets[k - 1]) / span : 1;
        KvGColor a = stops->colors[k - 1], b = stops->colors[k];
        color = Lerp(a, b, f, 24) | Lerp(a, b, f, 16) | Lerp(a, b, f, 8) | Lerp(a, b, f, 0);
    }
    // Blending is done on unpremultiplied channels and the result multiplied afterwards, because
    // an ARGB32 cairo image holds premultiplied pixels.
    return KvGPixelPremultiply(color);
}

// The image's top left pixel is device pixel (left, top). The surface is a reference that must be
// given up once, either by PatternOverShadeTarget or by the caller after a failure.
struct ShadeTarget {
    cairo_surface_t *surface;
    int32_t left, top, width, height;
};

// An image covering the device clip, or null when the clip is empty.
bool MakeShadeTarget(cairo_t *context, ShadeTarget &target) {
    cairo_matrix_t saved;
    cairo_get_matrix(context, &saved);
    // Clip extents are reported in user space, so the matrix is set to identity for the query to
    // get device units and then put back.
    cairo_identity_matrix(context);
    double x1, y1, x2, y2;
    cairo_clip_extents(context, &x1, &y1, &x2, &y2);
    cairo_set_matrix(context, &saved);
    // Rounds outwards so partly covered pixels are included: a clip from 10.3 to 20.1 gives left
    // 10 and width 11.
    target.left = int32_t(std::floor(x1));
    target.top = int32_t(std::floor(y1));
    target.width = int32_t(std::ceil(x2)) - target.left;
    target.height = int32_t(std::ceil(y2)) - target.top;
    // An empty clip gets a 1 by 1 image instead of counting as a failure.
    if (target.width <= 0 || target.height <= 0)
        target.width = target.height = 1;
    target.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.width, target.height);
    // Cairo returns a surface object even on error, which is why callers destroy it when this is
    // false.
    return cairo_surface_status(target.surface) == CAIRO_STATUS_SUCCESS;
}

cairo_pattern_t *PatternOverShadeTarget(ShadeTarget &target, const cairo_matrix_t &device) {
    // The pixels were written directly, so cairo must be told before it reads the surface again.
    cairo_surface_mark_dirty(target.surface);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(target.surface);
    // The pattern holds its own reference, so this one can be dropped here.
    cairo_surface_destroy(target.surface);
    cairo_matrix_t matrix = device;
    // The context's matrix takes user space to device space, and subtracting the origin then lands
    // on image pixels: with left = 10, device x = 12 reads column 2.
    matrix.x0 -= target.left;
    matrix.y0 -= target.top;
    cairo_pattern_set_matrix(pattern, &matrix);
    // Image and device pixels correspond one to one, so no blending between neighbours is needed.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

cairo_pattern_t *CreateSweep(KvGPaintRef paint, cairo_t *context) {
    if (paint->stops->count == 0)
        return nullptr;
    cairo_matrix_t device;
    cairo_get_matrix(context, &device);
    // Takes gradient space through the paint's transform and then the context's matrix to device
    // space. Its inverse brings each device pixel back to where the angle is measured.
    KvGAffineTransform total = KvGAffineTransformConcat(KvGAffineTransformFromCairoMatrix(device), paint->transform);
    cairo_matrix_t inverse = KvGAffineTransformToCairoMatrix(total);
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    ShadeTarget target;
    if (!MakeShadeTarget(context, target)) {
        cairo_surface_destroy(target.surface);
        return nullptr;
    }
    uint8_t *data = cairo_image_surface_get_data(target.surface);
    int stride = cairo_image_surface_get_stride(target.surface);
    cairo_surface_flush(target.surface);
    for (int32_t y = 0; y < target.height; y++) {
        // The stride counts bytes and may exceed width * 4, so the row address is worked out on
        // the byte pointer.
        uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
        for (int32_t x = 0; x < target.width; x++) {
            // Samples at the pixel's centre, hence the half.
            double px = target.left + x + 0.5, py = target.top + y + 0.5;
            cairo_matrix_transform_point(&inverse, &px, &py);
            // The angle divided by a full turn lies in -0.5..0.5, and adding 1 to negative values
            // gives 0..1. The direction (0, -1) yields -0.25 and so 0.75.
            double t = std::atan2(py - paint->points[0].y, px - paint->points[0].x) / (2 * M_PI);
            if (t < 0)
                t += 1;
            row[x] = SampleStops(paint->stops, t);
        }
    }
    return PatternOverShadeTarget(target, device);
}

cairo_pattern_t *CreateGeneralized(KvGPaintRef paint, cairo_t *context) {
    KvGGradientDescription description = {};
    description.kind = KvGGradientKind(paint->gradient_kind);
    // The description points at the paint's own stop arrays and makes no copy here.
    description.stops = {paint->stops->offsets, paint->stops->colors, paint->stops->count};
    description.transform = paint->transform;
    description.mirror = paint->mirror;
    description.wrap = paint->wrap;
    description.repeat = uint32_t(paint->repeat);
    description.quality = KvGImageFilter(paint->filter);
    KvGGeneralizedGradientShaderRef shader;
    if (!KvGGeneralizedGradientShaderCreate(description, &shader))
        return nullptr;
    cairo_matrix_t device;
    cairo_get_matrix(context, &device);
    KvGGeneralizedGradientContextRef shading;
    bool made = KvGGeneralizedGradientContextCreate(shader, KvGAffineTransformFromCairoMatrix(device), &shading);
    // Released before made is tested, so both outcomes drop this reference.
    KvGGeneralizedGradientShaderRelease(shader);
    if (!made)
        return nullptr;
    ShadeTarget target;
    if (!MakeShadeTarget(context, target)) {
        cairo_surface_destroy(target.surface);
        KvGGeneralizedGradientContextDestroy(shading);
        return nullptr;
    }
    cairo_surface_flush(target.surface);
    uint8_t *data = cairo_image_surface_get_data(target.surface);
    int stride = cairo_image_surface_get_stride(target.surface);
    // Each row is one span, starting at device pixel (left, top + y).
    for (int32_t y = 0; y < target.height; y++)
        KvGGeneralizedGradientContextShadeSpan(shading, target.left, target.top + y,
                                               reinterpret_cast<uint32_t *>(data + size_t(y) * stride),
                                               uint32_t(target.width));
    KvGGeneralizedGradientContextDestroy(shading);
    return PatternOverShadeTarget(target, device);
}

cairo_filter_t FilterOfQuality(int32_t filter) {
    switch (filter) {
    case kKvGImageFilterLow:
        return CAIRO_FILTER_BILINEAR;
    case kKvGImageFilterMedium:
        return CAIRO_FILTER_GOOD;
    case kKvGImageFilterHigh:
        return CAIRO_FILTER_BEST;
    default:
        return CAIRO_FILTER_NEAREST;
    }
}

// Takes ownership: a pattern in an error state is destroyed and becomes null. Null passes through,
// so results of CreateSweep and CreateGeneralized can be handed in directly.
cairo_pattern_t *Checked(cairo_pattern_t *pattern) {
    if (pattern != nullptr && cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return nullptr;
    }
    return pattern;
}

} // namespace

cairo_filter_t KvGImageFilterToCairo(int32_t filter) {
    return FilterOfQuality(filter);
}

cairo_pattern_t *KvGPaintCreateCairoPattern(KvGPaintRef paint, cairo_t *context) {
    cairo_pattern_t *pattern = nullptr;
    switch (paint->kind) {
    case kKvGPaintKindSolid: {
        KvGColor color = paint->color;
        return Checked(cairo_pattern_create_rgba(((color >> 16) & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0,
                                                 (color & 0xff) / 255.0, (color >> 24) / 255.0));
    }
    case kKvGPaintKindPattern: {
        cairo_surface_t *surface = KvGImageCreateCairoSurface(paint->image);
        if (surface == nullptr)
            return nullptr;
        pattern = cairo_pattern_create_for_surface(surface);
        cairo_surface_destroy(surface);
        // Image paints repeat whatever their tile_mode says. A filter value outside the known
        // range leaves cairo's default filter in place.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        if (paint->filter >= kKvGImageFilterNone && paint->filter <= kKvGImageFilterHigh)
            cairo_pattern_set_filter(pattern, FilterOfQuality(paint->filter));
        break;
    }
    case kKvGPaintKindLinear:
        pattern = cairo_pattern_create_linear(paint->points[0].x, paint->points[0].y, paint->points[1].x,
                                              paint->points[1].y);
        break;
    case kKvGPaintKindRadial:
        // The inner circle has radius 0 at the same centre, so offset 0 falls on the centre and
        // offset 1 on the circle of radii[0].
        pattern = cairo_pattern_create_radial(paint->points[0].x, paint->points[0].y, 0, paint->points[0].x,
                                              paint->points[0].y, paint->radii[0]);
        break;
    case kKvGPaintKindConical:
        pattern = cairo_pattern_create_radial(paint->points[0].x, paint->points[0].y, paint->radii[0],
                                              paint->points[1].x, paint->points[1].y, paint->radii[1]);
        break;
    case kKvGPaintKindSweep:
        return Checked(CreateSweep(paint, context));
    case kKvGPaintKindGeneralized:
        return Checked(CreateGeneralized(paint, context));
    }
    // Image patterns have no stops and set their extend above. A gradient without stops yields
    // null.
    if (paint->kind != kKvGPaintKindPattern) {
        if (paint->stops->count == 0) {
            cairo_pattern_destroy(pattern);
            return nullptr;
        }
        AddStops(pattern, paint->stops);
        cairo_pattern_set_extend(pattern, ExtendOfTileMode(paint->tile_mode));
    }
    // Fails when the transform flattens the plane, such as a scale of 0 along one axis.
    if (!SetPatternTransform(pattern, paint->transform)) {
        cairo_pattern_destroy(pattern);
        return nullptr;
    }
    return Checked(pattern);
}
