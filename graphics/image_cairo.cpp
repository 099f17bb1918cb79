// Image and raster pixels lent to cairo as image surfaces.
#include <cstring>

#include "graphics/image_internal.h"
#include "graphics/kv_g_cairo.h"

// Wraps the caller's memory when cairo accepts its layout, else copies into a surface cairo owns.
// Wrapped pixels must outlive the surface.
static cairo_surface_t *SurfaceOverPixels(cairo_format_t format, uint8_t *pixels, uint32_t width, uint32_t height,
                                          uint32_t row_bytes, bool premultiply) {
    if (width > INT32_MAX || height > INT32_MAX)
        return nullptr;
    int cairo_stride = cairo_format_stride_for_width(format, int(width));
    if (cairo_stride < 0)
        return nullptr;
    cairo_surface_t *surface;
    // Premultiplying forces a copy so the source stays unmodified. An A8 row of width 5 needs a
    // stride of 8: row_bytes 8 is wrapped, 5 is copied.
    if (!premultiply && row_bytes % 4 == 0 && row_bytes <= INT32_MAX && int(row_bytes) >= cairo_stride) {
        surface = cairo_image_surface_create_for_data(pixels, format, int(width), int(height), int(row_bytes));
    } else {
        surface = cairo_image_surface_create(format, int(width), int(height));
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            // Cairo requires a flush before its pixels are touched directly and mark_dirty
            // afterwards.
            cairo_surface_flush(surface);
            uint8_t *target = cairo_image_surface_get_data(surface);
            int stride = cairo_image_surface_get_stride(surface);
            // Copies only the pixels of a row, as source padding may be longer than the target
            // row.
            size_t bytes = format == CAIRO_FORMAT_A8 ? width : size_t(width) * 4;
            for (uint32_t y = 0; y < height; y++) {
                uint8_t *to = target + size_t(y) * stride;
                memcpy(to, pixels + size_t(y) * row_bytes, bytes);
                if (premultiply)
                    for (uint32_t x = 0; x < width; x++) {
                        uint32_t pixel;
                        memcpy(&pixel, to + 4 * size_t(x), 4);
                        pixel = KvGPixelPremultiply(pixel);
                        memcpy(to + 4 * size_t(x), &pixel, 4);
                    }
            }
            cairo_surface_mark_dirty(surface);
        }
    }
    // Cairo reports failure through an error surface, not null, so both branches are checked here.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// Indexed by KvGImagePixelKind; the order must match that enum.
static const cairo_format_t kCairoFormats[] = {CAIRO_FORMAT_RGB24, CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_A8};

cairo_surface_t *KvGImageCreateCairoSurface(KvGImage *image) {
    if (!KvGImageIsValid(image))
        return nullptr;
    return SurfaceOverPixels(kCairoFormats[image->kind], image->pixels, image->width, image->height,
                             image->row_bytes, false);
}

cairo_surface_t *KvGRasterCreateCairoSurface(const KvGRaster &raster) {
    cairo_format_t format;
    switch (raster.format) {
    case kKvGRasterFormatXRGB:
        format = CAIRO_FORMAT_RGB24;
        break;
    case kKvGRasterFormatPremultipliedARGB:
    case kKvGRasterFormatUnpremultipliedARGB:
        format = CAIRO_FORMAT_ARGB32;
        break;
    // Formats other than the three 32-bit ones are read as one alpha byte per pixel.
    default:
        format = CAIRO_FORMAT_A8;
        break;
    }
    // Only straight-alpha rasters need converting, because cairo's ARGB32 is premultiplied.
    return SurfaceOverPixels(format, static_cast<uint8_t *>(raster.pixels), raster.width, raster.height,
                             raster.stride, raster.format == kKvGRasterFormatUnpremultipliedARGB);
}
