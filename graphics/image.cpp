// Images from rasters (wrapped, adopted or copied, premultiplied on the way
// in) and their queries.
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/kv_memory.h"
#include "graphics/image_internal.h"

// Builds reference-counted images from caller rasters and answers queries about them. One routine
// serves the three create functions, which differ in who owns the pixels: a copy is freed with
// KvMemoryDeallocate, adopted pixels with free, and wrapped ones stay the caller's and must
// outlive the image. Unpremultiplied ARGB is converted on the way in, so later readers meet only
// opaque, premultiplied or alpha-only pixels. The conversion scales each colour by alpha / 255,
// rounded by shifts instead of a division: 200 at alpha 128 gives 25728, then 25828 >> 8 = 100.
uint32_t KvGPixelPremultiply(uint32_t pixel) {
    uint32_t alpha = pixel >> 24;
    // Red and blue share a word, one 16-bit lane each.
    uint32_t red_blue = (pixel & 0x00FF00FF) * alpha + 0x00800080;
    red_blue = ((red_blue + ((red_blue >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    uint32_t green = ((pixel >> 8) & 0xFF) * alpha + 0x80;
    green = ((green + (green >> 8)) >> 8) & 0xFF;
    return (pixel & 0xFF000000) | red_blue | green << 8;
}

static KvGImagePixelKind KindOfFormat(int32_t format) {
    switch (format) {
    case kKvGRasterFormatXRGB:
        return kKvGImagePixelsOpaque;
    case kKvGRasterFormatPremultipliedARGB:
    case kKvGRasterFormatUnpremultipliedARGB:
        return kKvGImagePixelsPremultiplied;
    // Every other format value, known or not, is treated as one alpha byte per pixel.
    default:
        return kKvGImagePixelsAlpha;
    }
}

static uint32_t BytesPerPixel(KvGImagePixelKind kind) {
    return kind == kKvGImagePixelsAlpha ? 1 : 4;
}

static void PremultiplyRows(const KvGRaster &raster, const uint8_t *source, uint32_t source_stride, uint8_t *target,
                            uint32_t target_stride) {
    for (uint32_t y = 0; y < raster.height; y++) {
        const uint8_t *from = source + size_t(y) * source_stride;
        uint8_t *to = target + size_t(y) * target_stride;
        for (uint32_t x = 0; x < raster.width; x++) {
            uint32_t pixel;
            // Copying the bytes avoids any alignment demand on the rows. Reading a pixel before
            // writing it back also lets source and target be the same memory.
            memcpy(&pixel, from + 4 * size_t(x), 4);
            pixel = KvGPixelPremultiply(pixel);
            memcpy(to + 4 * size_t(x), &pixel, 4);
        }
    }
}

enum RasterMode { kWrap, kAdopt, kCopy };

static bool CreateImage(const KvGRaster &raster, RasterMode mode, KvGImageRef *r_image) {
    *r_image = nullptr;
    KvGImagePixelKind kind = KindOfFormat(raster.format);
    bool unpremultiplied = raster.format == kKvGRasterFormatUnpremultipliedARGB;
    // Conversion writes to the pixels, and wrapped memory belongs to the caller, so this case
    // takes a private copy instead.
    if (unpremultiplied && mode == kWrap)
        mode = kCopy;
    uint32_t row_bytes = raster.stride;
    uint8_t *pixels = static_cast<uint8_t *>(raster.pixels);
    // A stride shorter than a row describes no pixel memory.
    uint64_t packed = uint64_t(raster.width) * BytesPerPixel(kind);
    // With at most one row the stride is never used to reach another, so any value passes.
    if (raster.height > 1 && raster.stride < packed)
        return false;
    if (mode == kCopy) {
        size_t bytes;
        // The row size must fit the 32-bit row_bytes: 2^30 pixels of 4 bytes are already one too
        // many.
        if (packed > UINT32_MAX || __builtin_mul_overflow(size_t(packed), size_t(raster.height), &bytes))
            return false;
        // A copy drops row padding: 3 colour pixels with stride 16 are stored in 12 bytes per row.
        row_bytes = uint32_t(packed);
        void *block;
        if (!KvMemoryAllocate(bytes, &block))
            return false;
        pixels = static_cast<uint8_t *>(block);
    }
    void *record;
    if (!KvMemoryNew(sizeof(KvGImage), &record)) {
        // Only the block allocated here is freed. On failure an adopted raster's pixels still
        // belong to the caller.
        if (mode == kCopy)
            KvMemoryDeallocate(pixels);
        return false;
    }
    // Constructed in place because the record holds an atomic count; the release function runs the
    // destructor by hand to match.
    KvGImage *image = new (record) KvGImage{};
    image->pixels = pixels;
    image->width = raster.width;
    image->height = raster.height;
    image->row_bytes = row_bytes;
    image->kind = kind;
    image->owns_copy = mode == kCopy;
    image->owns_adopted = mode == kAdopt;
    image->valid = true;
    image->references.store(1);
    const uint8_t *source = static_cast<const uint8_t *>(raster.pixels);
    // Adopted pixels are converted in place, since source and target are then the same memory with
    // the same stride.
    if (unpremultiplied)
        PremultiplyRows(raster, source, raster.stride, pixels, row_bytes);
    else if (mode == kCopy)
        for (uint32_t y = 0; y < raster.height; y++)
            memcpy(pixels + size_t(y) * row_bytes, source + size_t(y) * raster.stride, row_bytes);
    *r_image = image;
    return true;
}

bool KvGImageCreateWithRaster(const KvGRaster &raster, KvGImageRef *r_image) {
    return CreateImage(raster, kCopy, r_image);
}

bool KvGImageCreateWithRasterNoCopy(const KvGRaster &raster, KvGImageRef *r_image) {
    return CreateImage(raster, kWrap, r_image);
}

bool KvGImageCreateWithRasterAndRelease(const KvGRaster &raster, KvGImageRef *r_image) {
    return CreateImage(raster, kAdopt, r_image);
}

KvGImageRef KvGImageRetain(KvGImageRef image) {
    // Relaxed order is enough because the caller already holds a reference that keeps the image
    // alive.
    if (image != nullptr)
        image->references.fetch_add(1, std::memory_order_relaxed);
    return image;
}

void KvGImageRelease(KvGImageRef image) {
    // fetch_sub returns the old count, so 1 marks the last reference. Acquire-release order makes
    // other threads' earlier use of the image visible before its memory is freed.
    if (image == nullptr || image->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (image->owns_copy)
        KvMemoryDeallocate(image->pixels);
    if (image->owns_adopted)
        free(image->pixels);
    image->~KvGImage();
    KvMemoryDelete(image);
}

bool KvGImageIsValid(KvGImageRef image) {
    return image != nullptr && image->valid;
}

int32_t KvGImageGetWidth(KvGImageRef image) {
    // The image must not be null here or in the height query; the size query accepts null and
    // returns 0 x 0.
    return int32_t(image->width);
}

int32_t KvGImageGetHeight(KvGImageRef image) {
    return int32_t(image->height);
}

KvGSize KvGImageGetSize(KvGImageRef image) {
    if (!KvGImageIsValid(image))
        return KvGSize{0, 0};
    return KvGSize{float(image->width), float(image->height)};
}

bool KvGImageIsOpaque(KvGImageRef image) {
    return image != nullptr && image->kind == kKvGImagePixelsOpaque;
}

bool KvGImageHasPartialAlpha(KvGImageRef image) {
    if (!KvGImageIsValid(image) || image->kind == kKvGImagePixelsOpaque)
        return false;
    // Alpha-only images answer true without a scan, whatever their values.
    if (image->kind == kKvGImagePixelsAlpha)
        return true;
    for (uint32_t y = 0; y < image->height; y++) {
        const uint8_t *row = image->pixels + size_t(y) * image->row_bytes;
        for (uint32_t x = 0; x < image->width; x++) {
            // The alpha of 0xAARRGGBB is byte 3 in little-endian memory. Only values 1..254 count
            // as partial, so an image of fully clear and fully solid pixels is scanned to the end
            // and gives false.
            uint8_t alpha = row[4 * size_t(x) + 3];
            if (alpha != 0 && alpha != 255)
                return true;
        }
    }
    return false;
}

bool KvGImageGetRaster(KvGImageRef image, KvGRaster *r_raster) {
    if (!KvGImageIsValid(image))
        return false;
    // Indexed by the pixel kind, so the order must follow that enumeration. The raster handed out
    // points at the image's own pixels and is usable only while they live.
    static const int32_t kFormats[] = {kKvGRasterFormatXRGB, kKvGRasterFormatPremultipliedARGB, kKvGRasterFormatA8};
    *r_raster = KvGRaster{kFormats[image->kind], image->width, image->height, image->row_bytes, image->pixels};
    return true;
}

bool KvGImageGetPixel(KvGImageRef image, int32_t x, int32_t y, uint32_t *r_pixel) {
    // The cast turns a negative coordinate into a huge one, -1 into 4294967295, so one comparison
    // rejects both ends.
    if (!KvGImageIsValid(image) || uint32_t(x) >= image->width || uint32_t(y) >= image->height)
        return false;
    const uint8_t *row = image->pixels + size_t(uint32_t(y)) * image->row_bytes;
    // Alpha-only images yield the bare value 0..255, not a colour with alpha in the top byte.
    if (image->kind == kKvGImagePixelsAlpha) {
        *r_pixel = row[uint32_t(x)];
        return true;
    }
    uint32_t pixel;
    memcpy(&pixel, row + 4 * size_t(uint32_t(x)), 4);
    *r_pixel = pixel;
    return true;
}
