/*
 * Creates, clears, scans and converts 32-bit bitmaps whose pixels hold alpha in the top byte, then
 * red, green and blue. The transparency flags set by the clear and the scan steer later steps:
 * unpremultiplying returns at once when has_transparency is false, and the raster view picks its
 * format from it, so the scan has to follow pixel changes. Conversion to a 256-colour indexed
 * bitmap fills a fresh result through a small colour hash table and fails as a whole rather than
 * approximate colours. A separate routine thresholds alpha into 1-bit mask rows.
 */
#include "graphics/kv_image_bitmap.h"

#include <cstring>

#include "foundation/kv_memory.h"

bool KvImageBitmapCreate(uint32_t width, uint32_t height, KvImageBitmap *&r_bitmap) {
    // stride x height must stay a valid byte count for every row walk.
    uint64_t stride = uint64_t(width) * 4;
    // Testing stride alone first keeps the 64-bit product from wrapping. 32768 x 32768 gives
    // 131072 * 32768 = 2^32 bytes, one over the limit, and is refused.
    if (stride > UINT32_MAX || stride * height > UINT32_MAX)
        return false;
    void *record;
    if (!KvMemoryNew(sizeof(KvImageBitmap), &record))
        return false;
    void *pixels;
    // Pixels come from KvMemoryAllocate and the record from KvMemoryNew, so KvImageBitmapFree has
    // to release each with its own counterpart.
    if (!KvMemoryAllocate(size_t(stride * height), &pixels)) {
        KvMemoryDelete(record);
        return false;
    }
    KvImageBitmap *bitmap = static_cast<KvImageBitmap *>(record);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = uint32_t(stride);
    bitmap->data = static_cast<uint32_t *>(pixels);
    r_bitmap = bitmap;
    return true;
}

void KvImageBitmapClear(KvImageBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    std::memset(bitmap->data, 0, size_t(bitmap->stride) * bitmap->height);
    // Zeroed pixels have alpha 0, so the raster format must be one that carries alpha.
    bitmap->has_transparency = true;
}

void KvImageBitmapFree(KvImageBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    KvMemoryDeallocate(bitmap->data);
    KvMemoryDelete(bitmap);
}

// Recomputes both flags from the pixels: has_transparency means some alpha is below 255, has_alpha
// that some alpha lies strictly between 0 and 255.
void KvImageBitmapCheckTransparency(KvImageBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    bitmap->has_transparency = false;
    bitmap->has_alpha = false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t alpha = row[x] >> 24;
            if (alpha == 255)
                continue;
            bitmap->has_transparency = true;
            if (alpha != 0) {
                bitmap->has_alpha = true;
                // Both flags are now true and no later pixel can change them. A fully clear pixel
                // does not end the scan, since a partial one may follow.
                return;
            }
        }
    }
}

// Divides colour by alpha in place, so a second call would scale again: red 64 at alpha 128
// becomes 64 * 255 / 128 = 127, and another pass would make it 253.
void KvImageBitmapUnpremultiply(KvImageBitmap *bitmap) {
    if (bitmap == nullptr || !bitmap->has_transparency)
        return;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t pixel = row[x];
            uint32_t alpha = pixel >> 24;
            if (alpha == 255)
                continue;
            if (alpha == 0) {
                // Avoids dividing by zero and drops any colour left under a fully clear pixel.
                row[x] = 0;
                continue;
            }
            // The mask keeps a quotient above 255, which arises when a component exceeds its
            // alpha, from spilling into the neighbouring channel.
            uint32_t red = (((pixel >> 16) & 0xFF) * 255 / alpha) & 0xFF;
            uint32_t green = (((pixel >> 8) & 0xFF) * 255 / alpha) & 0xFF;
            uint32_t blue = ((pixel & 0xFF) * 255 / alpha) & 0xFF;
            row[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
}

// The raster borrows the bitmap's pixels, so it must not be used after KvImageBitmapFree. The
// premultiplied argument has no effect on an opaque bitmap; a null bitmap gives a zeroed raster.
KvGRaster KvImageBitmapGetRaster(const KvImageBitmap *bitmap, bool premultiplied) {
    KvGRaster raster{};
    if (bitmap == nullptr)
        return raster;
    raster.format = !bitmap->has_transparency ? kKvGRasterFormatXRGB
                    : premultiplied           ? kKvGRasterFormatPremultipliedARGB
                                              : kKvGRasterFormatUnpremultipliedARGB;
    raster.width = bitmap->width;
    raster.height = bitmap->height;
    raster.stride = bitmap->stride;
    raster.pixels = bitmap->data;
    return raster;
}

bool KvImageIndexedBitmapCreate(uint32_t width, uint32_t height, KvImageIndexedBitmap *&r_bitmap) {
    uint64_t bytes = uint64_t(width) * height;
    if (bytes > UINT32_MAX)
        return false;
    void *record;
    if (!KvMemoryNew(sizeof(KvImageIndexedBitmap), &record))
        return false;
    KvImageIndexedBitmap *bitmap = static_cast<KvImageIndexedBitmap *>(record);
    // Null at the start, because a failed first allocation skips the second and the shared failure
    // path still passes indices on.
    void *indices = nullptr;
    void *palette = nullptr;
    // The extra byte keeps the request above zero for a bitmap with no pixels. The palette has
    // room for all 256 entries up front, so adding colours never reallocates.
    if (!KvMemoryNew(size_t(bytes) + 1, &indices) || !KvMemoryNew(256 * sizeof(KvImagePaletteColour), &palette)) {
        KvMemoryDelete(indices);
        KvMemoryDelete(record);
        return false;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = width;
    bitmap->data = static_cast<uint8_t *>(indices);
    bitmap->colour_count = 0;
    // 256 stands for "none": colour_count never passes 256, so the test in
    // KvImageIndexedBitmapHasTransparentIndex cannot succeed with it.
    bitmap->transparent_index = 256;
    bitmap->palette = static_cast<KvImagePaletteColour *>(palette);
    r_bitmap = bitmap;
    return true;
}

void KvImageIndexedBitmapFree(KvImageIndexedBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    KvMemoryDelete(bitmap->palette);
    KvMemoryDelete(bitmap->data);
    KvMemoryDelete(bitmap);
}

bool KvImageIndexedBitmapHasTransparentIndex(const KvImageIndexedBitmap *bitmap) {
    return bitmap != nullptr && bitmap->transparent_index < bitmap->colour_count;
}

// Reuses an existing transparent entry, else appends a white one at the end of the palette; false
// when all 256 entries are taken.
bool KvImageIndexedBitmapAddTransparentIndex(KvImageIndexedBitmap *bitmap) {
    if (KvImageIndexedBitmapHasTransparentIndex(bitmap))
        return true;
    if (bitmap->colour_count == 256)
        return false;
    bitmap->transparent_index = bitmap->colour_count;
    bitmap->palette[bitmap->colour_count++] = KvImagePaletteColour{65535, 65535, 65535};
    return true;
}

namespace {

constexpr uint32_t kPaletteBuckets = 719;

// Chains of at most 256 entries live in a fixed pool, so the table needs no
// allocation.
struct PaletteTable {
    struct Entry {
        uint32_t colour;
        uint32_t index;
        int32_t next;
    };
    int32_t heads[kPaletteBuckets];
    Entry entries[256];
    uint32_t used = 0;

    PaletteTable() {
        for (int32_t &head : heads)
            head = -1;
    }
    bool find(uint32_t colour, uint32_t &r_index) const {
        for (int32_t at = heads[colour % kPaletteBuckets]; at >= 0; at = entries[at].next)
            if (entries[at].colour == colour) {
                r_index = entries[at].index;
                return true;
            }
        return false;
    }
    // Does no bounds or duplicate check: the caller adds only after a failed find and while the
    // palette has room, which keeps used within 256.
    void add(uint32_t colour, uint32_t index) {
        uint32_t bucket = colour % kPaletteBuckets;
        entries[used] = Entry{colour, index, heads[bucket]};
        heads[bucket] = int32_t(used++);
    }
};

// Gives up on the first partly transparent pixel or when the palette overflows, leaving the output
// half filled for the caller to free.
bool ConvertToIndexed(const KvImageBitmap *bitmap, bool transparent_as_zero, KvImageIndexedBitmap *indexed) {
    PaletteTable table;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = bitmap->data + size_t(y) * (bitmap->stride / 4);
        uint8_t *out = indexed->data + size_t(y) * indexed->stride;
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t pixel = row[x];
            uint32_t alpha = pixel >> 24;
            if (alpha != 0 && alpha != 255)
                return false;
            if (alpha == 0) {
                // Index 0 is written without reserving an entry, so it can also be the first
                // opaque colour's index. Otherwise transparency takes one of the 256 entries,
                // leaving 255 for colours.
                if (transparent_as_zero) {
                    out[x] = 0;
                    continue;
                }
                if (!KvImageIndexedBitmapAddTransparentIndex(indexed))
                    return false;
                out[x] = uint8_t(indexed->transparent_index);
                continue;
            }
            uint32_t index;
            if (!table.find(pixel, index)) {
                if (indexed->colour_count == 256)
                    return false;
                index = indexed->colour_count++;
                // Multiplying by 257 repeats the byte, spreading 0..255 over the full 16-bit
                // range: 0x80 becomes 0x8080 and 255 becomes 65535.
                indexed->palette[index] = KvImagePaletteColour{uint16_t(((pixel >> 16) & 0xFF) * 257),
                                                               uint16_t(((pixel >> 8) & 0xFF) * 257),
                                                               uint16_t((pixel & 0xFF) * 257)};
                table.add(pixel, index);
            }
            out[x] = uint8_t(index);
        }
    }
    return true;
}

} // namespace

// r_indexed is written only on success; the caller then releases it with KvImageIndexedBitmapFree.
bool KvImageBitmapToIndexed(const KvImageBitmap *bitmap, bool transparent_as_zero,
                            KvImageIndexedBitmap *&r_indexed) {
    if (bitmap == nullptr)
        return false;
    KvImageIndexedBitmap *indexed;
    if (!KvImageIndexedBitmapCreate(bitmap->width, bitmap->height, indexed))
        return false;
    if (!ConvertToIndexed(bitmap, transparent_as_zero, indexed)) {
        KvImageIndexedBitmapFree(indexed);
        return false;
    }
    r_indexed = indexed;
    return true;
}

// Both strides are in bytes. A bit is set only for alpha strictly above the threshold, so 255
// gives an empty mask and 0 marks every pixel not fully clear.
void KvImageAlphaToMaskRows(const uint32_t *pixels, uint32_t pixel_stride, uint8_t *mask, uint32_t mask_stride,
                            uint32_t width, uint32_t height, uint8_t threshold) {
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t *row = pixels + size_t(y) * (pixel_stride / 4);
        uint8_t *bits = mask + size_t(y) * mask_stride;
        // Clears just the bytes that hold pixels, 2 for a width of 10; further row padding is left
        // untouched.
        std::memset(bits, 0, (size_t(width) + 7) / 8);
        for (uint32_t x = 0; x < width; x++)
            if ((row[x] >> 24) > threshold)
                bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}
