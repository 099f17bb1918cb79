// Drawing images and rasters, nine-patches, and the snapshot of a layer.
#include <cmath>

#include "graphics/context_internal.h"
#include "graphics/image_internal.h"
#include "graphics/kv_g_cairo.h"

namespace {

// Paints images into the context's cairo target and wraps that target's pixels as an image. The
// drawing entry points all lead to DrawImage, which makes a cairo surface and calls DrawSurface
// once, or up to nine times for a nine-patch. DrawSurface treats an A8 surface as a stencil for
// the fill paint and others as colour pixels, and uses IsPixelExact to choose unfiltered sampling.
// A fill that cannot be prepared passes back as false and makes the context invalid.
bool IsPixelExact(KvGAffineTransform total, KvGRectangle source) {
    if (total.b != 0 || total.c != 0)
        return false;
    if (total.a == 1 && total.d == 1)
        return true;
    // Compares the rounded device edges with the source size. A width of 10 at scale 1.04 ends at
    // floor(10.9) = 10 and counts as exact; at 1.06 it ends at floor(11.1) = 11 and does not.
    double left = std::floor(total.tx + source.x * total.a + 0.5);
    double right = std::floor(total.tx + (source.x + source.width) * total.a + 0.5);
    double top = std::floor(total.ty + source.y * total.d + 0.5);
    double bottom = std::floor(total.ty + (source.y + source.height) * total.d + 0.5);
    return right - left == source.width && bottom - top == source.height;
}

// One image rectangle into a destination; false only when an 8-bit image's
// fill paint cannot be prepared.
bool DrawSurface(KvGContextRef context, cairo_surface_t *surface, bool is_mask, KvGRectangle source,
                 KvGRectangle destination, int32_t filter) {
    cairo_t *cairo = context->cairo;
    // Empty or inverted rectangles count as drawn. This keeps a nine-patch going past its empty
    // cells and keeps zero sizes out of the rectangle mapping below.
    if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0)
        return true;
    KvGAffineTransform to_destination = KvGAffineTransformMakeRectToRect(source, destination);
    // Maps source coordinates through the destination to device pixels, which is what IsPixelExact
    // needs to judge the final scale.
    KvGAffineTransform total = KvGAffineTransformConcat(KvGContextGetDeviceTransform(context), to_destination);
    cairo_save(cairo);
    uint8_t alpha = 255;
    bool none = false;
    if (is_mask) {
        // The mask branch sets no source of its own further down, so it relies on this call for
        // the paint and its alpha. Each early return must restore the cairo state saved above.
        if (!KvGContextPrepareFill(context, &alpha, &none)) {
            cairo_restore(cairo);
            return false;
        }
        if (none) {
            cairo_restore(cairo);
            return true;
        }
    } else {
        alpha = uint8_t(context->state->opacity * 255);
        cairo_set_operator(cairo, KvGBlendModeToCairo(context->state->blend_mode));
    }
    cairo_filter_t cairo_filter = CAIRO_FILTER_GOOD;
    cairo_antialias_t antialias = context->state->antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    // An exact fit overrides the requested filter, as smoothing would only blur it. A filter
    // outside the None to High range keeps the good filter and the state's antialiasing.
    if (IsPixelExact(total, source)) {
        cairo_filter = CAIRO_FILTER_NEAREST;
        antialias = CAIRO_ANTIALIAS_NONE;
    } else if (filter >= kKvGImageFilterNone && filter <= kKvGImageFilterHigh) {
        cairo_filter = KvGImageFilterToCairo(filter);
        antialias = filter >= kKvGImageFilterMedium ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
    }
    // Sampling stays inside the source rectangle.
    cairo_surface_t *part = cairo_surface_create_for_rectangle(surface, source.x, source.y, source.width,
                                                               source.height);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(part);
    // The pattern holds its own reference to the part, so ours can be dropped at once.
    cairo_surface_destroy(part);
    // Padding repeats the border pixels; otherwise a smoothing filter would mix transparency into
    // the edges.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, cairo_filter);
    // The part begins at 0, 0, so its pixels are first shifted back to the source position and
    // then mapped to the destination. Cairo wants the opposite direction, from user space to
    // pattern, hence the inversion.
    cairo_matrix_t matrix = KvGAffineTransformToCairoMatrix(KvGAffineTransformConcat(
        to_destination, KvGAffineTransformMakeTranslation(source.x, source.y)));
    cairo_matrix_invert(&matrix);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_antialias(cairo, antialias);
    // A path left over from earlier would otherwise be added to the clip. The antialias mode is
    // set beforehand because cairo_clip uses it for the edges.
    cairo_new_path(cairo);
    cairo_rectangle(cairo, destination.x, destination.y, destination.width, destination.height);
    cairo_clip(cairo);
    if (is_mask) {
        if (alpha == 255) {
            cairo_mask(cairo, pattern);
        } else {
            // cairo_mask takes no alpha, so a translucent fill is masked into a group first and
            // the group is painted with the alpha.
            cairo_push_group(cairo);
            cairo_mask(cairo, pattern);
            cairo_pop_group_to_source(cairo);
            cairo_paint_with_alpha(cairo, alpha / 255.0);
        }
    } else {
        cairo_set_source(cairo, pattern);
        cairo_paint_with_alpha(cairo, alpha / 255.0);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cairo);
    return true;
}

void DrawImage(KvGContextRef context, KvGImageRef image, const KvGRectangle *source, const KvGRectangle *centre,
               KvGRectangle destination, int32_t filter) {
    if (!KvGContextIsValid(context) || !KvGImageIsValid(image) || !KvGContextApplyMatrix(context))
        return;
    cairo_surface_t *surface = KvGImageCreateCairoSurface(image);
    if (surface == nullptr)
        return;
    bool is_mask = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8;
    float width = float(KvGImageGetWidth(image)), height = float(KvGImageGetHeight(image));
    KvGRectangle whole = {0, 0, width, height};
    bool drawn = true;
    if (centre == nullptr) {
        drawn = DrawSurface(context, surface, is_mask, source != nullptr ? *source : whole, destination, filter);
    } else {
        // Columns and rows of the nine-patch in the image and the destination.
        float sx[4] = {0, std::ceil(centre->x), std::floor(centre->x + centre->width), width};
        float sy[4] = {0, std::ceil(centre->y), std::floor(centre->y + centre->height), height};
        // The outer columns keep their image size and the middle one stretches. Image width 40
        // with the centre at 10.3, 20 wide, gives columns 0, 11, 30, 40; in a destination 100 wide
        // at 0 they land at 0, 11, 90, 100.
        float dx[4] = {destination.x, destination.x + sx[1], destination.x + destination.width - (width - sx[2]),
                       destination.x + destination.width};
        float dy[4] = {destination.y, destination.y + sy[1], destination.y + destination.height - (height - sy[2]),
                       destination.y + destination.height};
        for (int row = 0; row < 3 && drawn; row++)
            for (int column = 0; column < 3 && drawn; column++)
                drawn = DrawSurface(context, surface, is_mask,
                                    {sx[column], sy[row], sx[column + 1] - sx[column], sy[row + 1] - sy[row]},
                                    {dx[column], dy[row], dx[column + 1] - dx[column], dy[row + 1] - dy[row]},
                                    filter);
    }
    cairo_surface_destroy(surface);
    // The context was valid on entry, so this only changes it when a fill failed; the loops above
    // stop at the first such cell.
    context->valid = drawn;
    KvGContextDidDraw(context);
}

} // namespace

void KvGContextDrawImage(KvGContextRef context, KvGImageRef image, KvGRectangle destination, int32_t filter) {
    DrawImage(context, image, nullptr, nullptr, destination, filter);
}

void KvGContextDrawRectOfImage(KvGContextRef context, KvGImageRef image, KvGRectangle source,
                               KvGRectangle destination, int32_t filter) {
    DrawImage(context, image, &source, nullptr, destination, filter);
}

bool KvGContextDrawImageWithCenter(KvGContextRef context, KvGImageRef image, KvGRectangle centre,
                                   KvGRectangle destination, int32_t filter) {
    DrawImage(context, image, nullptr, &centre, destination, filter);
    // Reports the state of the context, not whether pixels appeared: an invalid image leaves a
    // valid context and returns true.
    return KvGContextIsValid(context);
}

void KvGContextDrawPixels(KvGContextRef context, const KvGRaster &raster, KvGRectangle destination,
                          int32_t filter) {
    if (!KvGContextIsValid(context))
        return;
    // A copy only for unpremultiplied pixels.
    KvGImageRef image;
    bool made = raster.format == kKvGRasterFormatUnpremultipliedARGB ? KvGImageCreateWithRaster(raster, &image)
                                                                      : KvGImageCreateWithRasterNoCopy(raster, &image);
    if (!made) {
        context->valid = false;
        return;
    }
    DrawImage(context, image, nullptr, nullptr, destination, filter);
    // The image lives only for this call, so pixels wrapped without a copy need to stay valid just
    // until here.
    KvGImageRelease(image);
}

bool KvGContextCopyImage(KvGContextRef context, KvGImageRef *r_image) {
    *r_image = nullptr;
    if (!KvGContextIsValid(context))
        return false;
    // While a group is open this is the group's surface, so inside a layer the image shows that
    // layer alone. The flush completes pending drawing before the pixels are accessed directly.
    cairo_surface_t *target = cairo_get_group_target(context->cairo);
    cairo_surface_flush(target);
    // Only image surfaces expose their pixels in memory; for other targets r_image stays null and
    // the context remains valid.
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    cairo_format_t format = cairo_image_surface_get_format(target);
    KvGRaster raster;
    raster.format = format == CAIRO_FORMAT_RGB24    ? kKvGRasterFormatXRGB
                    : format == CAIRO_FORMAT_ARGB32 ? kKvGRasterFormatPremultipliedARGB
                                                    : kKvGRasterFormatA8;
    raster.width = uint32_t(cairo_image_surface_get_width(target));
    raster.height = uint32_t(cairo_image_surface_get_height(target));
    raster.stride = uint32_t(cairo_image_surface_get_stride(target));
    raster.pixels = cairo_image_surface_get_data(target);
    return KvGImageCreateWithRasterNoCopy(raster, r_image);
}
