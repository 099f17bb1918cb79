// PNG files of rasters, images and masks, through cairo.
#include <cstring>

#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_png.h"

static bool WriteSurface(cairo_surface_t *surface, const char *file_path) {
    if (surface == nullptr)
        return false;
    bool written = cairo_surface_write_to_png(surface, file_path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

bool KvGRasterWritePNG(const KvGRaster &raster, const char *file_path) {
    return WriteSurface(KvGRasterCreateCairoSurface(raster), file_path);
}

bool KvGImageWritePNG(KvGImageRef image, const char *file_path) {
    return WriteSurface(KvGImageCreateCairoSurface(image), file_path);
}

bool KvGMaskWritePNG(const KvGMask &mask, const char *file_path) {
    int64_t width = int64_t(mask.bounds.right) - mask.bounds.left;
    int64_t height = int64_t(mask.bounds.bottom) - mask.bounds.top;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return false;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    uint8_t *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int64_t y = 0; y < height; y++)
        for (int64_t x = 0; x < width; x++) {
            uint32_t coverage = 0;
            if (mask.pixels != nullptr) {
                const uint8_t *row = mask.pixels + size_t(y) * mask.row_bytes;
                if (mask.format == kKvGMaskFormatByte)
                    coverage = row[x];
                else
                    coverage = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            }
            uint32_t pixel = 0xFF000000 | coverage * 0x010101;
            memcpy(data + size_t(y) * stride + 4 * size_t(x), &pixel, 4);
        }
    cairo_surface_mark_dirty(surface);
    return WriteSurface(surface, file_path);
}
