// PNG files of rasters, images and masks, through the one PNG encoder.
#include <cstdio>
#include <cstring>

#include "graphics/kv_g_cairo.h"
#include "graphics/kv_g_png.h"
#include "graphics/kv_image_png.h"

namespace {

// Writes rasters, images and masks to PNG files by bringing each to a KvImageBitmap, which
// WriteBitmap encodes with WriteToFile as the byte sink. An image becomes a cairo surface, is
// described as a raster and continues through KvGRasterWritePNG; a mask is expanded straight into
// an opaque grey bitmap. WriteBitmap leaves the bitmap to its callers, which free it whether or
// not the write succeeded.
bool WriteToFile(void *context, const void *bytes, size_t length) {
    return std::fwrite(bytes, 1, length, static_cast<FILE *>(context)) == length;
}

bool WriteBitmap(KvImageBitmap *bitmap, const char *file_path) {
    KvImageBitmapCheckTransparency(bitmap);
    FILE *file = std::fopen(file_path, "wb");
    if (file == nullptr)
        return false;
    uint64_t bytes = 0;
    bool written = KvImagePNGEncodeBitmap(bitmap, 1 / 2.2, nullptr, WriteToFile, file, bytes);
    // fclose stands first so that the file is closed even after a failed encode. Its result counts
    // because buffered bytes may fail to reach the file only then.
    return std::fclose(file) == 0 && written;
}

// A straight-alpha copy of any raster; alpha-only rasters become grey.
bool BitmapFromRaster(const KvGRaster &raster, KvImageBitmap *&r_bitmap) {
    if (raster.pixels == nullptr || !KvImageBitmapCreate(raster.width, raster.height, r_bitmap))
        return false;
    for (uint32_t y = 0; y < raster.height; y++) {
        const uint8_t *row = static_cast<const uint8_t *>(raster.pixels) + size_t(y) * raster.stride;
        uint32_t *out = r_bitmap->data + size_t(y) * raster.width;
        for (uint32_t x = 0; x < raster.width; x++) {
            uint32_t word;
            if (raster.format == kKvGRasterFormatA8) {
                // The multiplication repeats the byte in three channels: 0x80 gives 0xFF808080.
                word = 0xFF000000 | row[x] * 0x010101u;
            } else {
                // Copying four bytes avoids relying on the row being aligned for 32-bit reads.
                std::memcpy(&word, row + 4 * size_t(x), 4);
                if (raster.format == kKvGRasterFormatXRGB)
                    word |= 0xFF000000;
            }
            out[x] = word;
        }
    }
    // The other two formats were given an alpha of 255 above, so unpremultiplying leaves their
    // colours as they are.
    r_bitmap->has_transparency = raster.format == kKvGRasterFormatPremultipliedARGB;
    KvImageBitmapUnpremultiply(r_bitmap);
    return true;
}

} // namespace

bool KvGRasterWritePNG(const KvGRaster &raster, const char *file_path) {
    KvImageBitmap *bitmap = nullptr;
    if (!BitmapFromRaster(raster, bitmap))
        return false;
    bool written = WriteBitmap(bitmap, file_path);
    KvImageBitmapFree(bitmap);
    return written;
}

bool KvGImageWritePNG(KvGImageRef image, const char *file_path) {
    cairo_surface_t *surface = KvGImageCreateCairoSurface(image);
    if (surface == nullptr)
        return false;
    cairo_surface_flush(surface);
    // The raster borrows the surface's pixels, so the surface is destroyed only after the write. A
    // format other than the two tested below is read as premultiplied ARGB.
    KvGRaster raster{kKvGRasterFormatPremultipliedARGB, uint32_t(cairo_image_surface_get_width(surface)),
                     uint32_t(cairo_image_surface_get_height(surface)),
                     uint32_t(cairo_image_surface_get_stride(surface)), cairo_image_surface_get_data(surface)};
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24)
        raster.format = kKvGRasterFormatXRGB;
    else if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8)
        raster.format = kKvGRasterFormatA8;
    bool written = KvGRasterWritePNG(raster, file_path);
    cairo_surface_destroy(surface);
    return written;
}

bool KvGMaskWritePNG(const KvGMask &mask, const char *file_path) {
    // Subtracting in 64 bits keeps extreme bounds from overflowing before the limit check.
    int64_t width = int64_t(mask.bounds.right) - mask.bounds.left;
    int64_t height = int64_t(mask.bounds.bottom) - mask.bounds.top;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return false;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(uint32_t(width), uint32_t(height), bitmap))
        return false;
    for (int64_t y = 0; y < height; y++)
        for (int64_t x = 0; x < width; x++) {
            // A mask without pixels keeps this zero throughout and is written as solid black.
            uint32_t coverage = 0;
            if (mask.pixels != nullptr) {
                const uint8_t *row = mask.pixels + size_t(y) * mask.row_bytes;
                // Other formats are read as one bit a pixel, leftmost in the high bit: x = 10
                // reads byte 1 shifted right by 5.
                if (mask.format == kKvGMaskFormatByte)
                    coverage = row[x];
                else
                    coverage = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            }
            bitmap->data[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000 | coverage * 0x010101;
        }
    bool written = WriteBitmap(bitmap, file_path);
    KvImageBitmapFree(bitmap);
    return written;
}
