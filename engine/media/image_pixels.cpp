// Pixel operations, frames and signature tests.
#include "engine/media/image_pixels.h"

#include <algorithm>
#include <cstring>

#include "engine/core/colour_names.h"
#include "engine/media/image_palette.h"
#include "foundation/kv_memory.h"
#include "graphics/kv_pixel_combiners.h"

namespace {

// The stride is in bytes, so dividing by 4 gives the step in pixels: a stride of 40 moves 10
// pixels per row. The row is writable even when the bitmap is const, and y is not checked, so
// callers must keep it below the height.
uint32_t *Row(const KvImageBitmap *bitmap, uint32_t y) {
    return bitmap->data + size_t(y) * (bitmap->stride / 4);
}

// Turns one premultiplied pixel back to straight colours by channel x 255 / alpha, rounded down:
// alpha 128 with channel 64 gives 127. A channel above its alpha has no straight value; clamp
// makes it 255, while without clamp the quotient keeps its low 8 bits, so channel 200 at alpha 100
// gives 510 and then 254.
uint32_t Unpremultiply(uint32_t pixel, bool clamp) {
    uint32_t alpha = pixel >> 24;
    // Alpha 0 must leave here, since the loop divides by alpha.
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return pixel;
    uint32_t result = alpha << 24;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        uint32_t channel = (pixel >> shift) & 0xFF;
        uint32_t value = clamp && channel > alpha ? 255 : (channel * 255 / alpha) & 0xFF;
        result |= value << shift;
    }
    return result;
}

} // namespace

bool KvImageSizeIsWithinCap(uint64_t width, uint64_t height, uint64_t frames) {
    // Bounding each factor at 2^28 first keeps the products below within 2^56, so the 64-bit
    // multiplications cannot wrap round to a small number that would pass.
    if (width > kKvImageMaxPixels || height > kKvImageMaxPixels || frames > kKvImageMaxPixels)
        return false;
    uint64_t pixels = width * height;
    // A frame count of 0 is judged by the size of one picture alone.
    return pixels <= kKvImageMaxPixels && (frames == 0 || pixels * frames <= kKvImageMaxPixels);
}

bool KvImageFramesCreate(uint32_t count, KvImageFrame *&r_frames) {
    void *block = nullptr;
    // A count of 0 still allocates one record, so success gives a real block for
    // KvImageFramesFree.
    if (!KvMemoryNew(sizeof(KvImageFrame) * (count == 0 ? 1 : size_t(count)), &block))
        return false;
    r_frames = static_cast<KvImageFrame *>(block);
    return true;
}

// The count must be the one the array was created with, because the array does not store its own
// length. The bitmaps go first, as their pointers live in the array.
void KvImageFramesFree(KvImageFrame *frames, uint32_t count) {
    if (frames == nullptr)
        return;
    for (uint32_t i = 0; i < count; i++)
        KvImageBitmapFree(frames[i].image);
    KvMemoryDelete(frames);
}

// Allocates the record alone, with no pixels. KvImageBitmapFromRaster fills such a record to view
// pixels held elsewhere.
bool KvImageBitmapCreateEmpty(KvImageBitmap *&r_bitmap) {
    void *record = nullptr;
    if (!KvMemoryNew(sizeof(KvImageBitmap), &record))
        return false;
    r_bitmap = static_cast<KvImageBitmap *>(record);
    return true;
}

bool KvImageBitmapCopy(const KvImageBitmap *bitmap, KvImageBitmap *&r_copy) {
    if (bitmap == nullptr)
        return false;
    KvImageBitmap *copy = nullptr;
    if (!KvImageBitmapCreate(bitmap->width, bitmap->height, copy))
        return false;
    // Equal strides allow one block copy, row padding included. Otherwise the rows are copied
    // singly, and just width x 4 bytes of each.
    if (bitmap->stride == copy->stride)
        std::memcpy(copy->data, bitmap->data, size_t(bitmap->stride) * bitmap->height);
    else
        KvImageCopyRows(copy->data, copy->stride, bitmap->data, bitmap->stride, bitmap->width, bitmap->height);
    // The pixels are identical, so the flags are carried over rather than found by a new scan.
    copy->has_transparency = bitmap->has_transparency;
    copy->has_alpha = bitmap->has_alpha;
    r_copy = copy;
    return true;
}

// A rectangle covering the whole bitmap goes through KvImageBitmapCopy, which keeps the flags as
// they are. Any other rectangle gives a bitmap of the rectangle's full size, even where it reaches
// past the source.
bool KvImageBitmapCopyRect(const KvImageBitmap *bitmap, const KvRectangle &rect, KvImageBitmap *&r_copy) {
    if (bitmap == nullptr)
        return false;
    if (rect.x == 0 && rect.y == 0 && rect.width == bitmap->width && rect.height == bitmap->height)
        return KvImageBitmapCopy(bitmap, r_copy);
    KvImageBitmap *copy = nullptr;
    if (!KvImageBitmapCreate(rect.width, rect.height, copy))
        return false;
    // Parts outside the source stay defined.
    std::memset(copy->data, 0, size_t(copy->stride) * copy->height);
    // The blit raises a negative origin to 0 without moving the target side, so with rect.x = -2
    // source column 0 lands in column 0 of the copy, not column 2.
    KvImageBitmapBlit(bitmap, copy, rect.x, rect.y, 0, 0, rect.width, rect.height);
    // The blit returns before its own flag check when nothing overlaps; this check also covers a
    // copy that stayed all zero.
    if (bitmap->has_transparency)
        KvImageBitmapCheckTransparency(copy);
    r_copy = copy;
    return true;
}

// Does nothing when the rectangle crosses an edge; it is not clipped. The sign tests come first
// because the casts to unsigned would turn a negative origin into a huge number.
void KvImageBitmapClearRect(KvImageBitmap *bitmap, const KvRectangle &rect) {
    if (bitmap == nullptr || rect.x < 0 || rect.y < 0 || uint32_t(rect.x) + rect.width > bitmap->width ||
        uint32_t(rect.y) + rect.height > bitmap->height)
        return;
    for (uint32_t y = 0; y < rect.height; y++)
        std::memset(Row(bitmap, rect.y + y) + rect.x, 0, size_t(rect.width) * 4);
    // Set without a scan, as the cleared pixels have alpha 0. KvImageBitmapPremultiply and others
    // skip bitmaps without this flag.
    bitmap->has_transparency = true;
}

// The flags stay as they were, so a caller that fills with a pixel of alpha below 255 has to bring
// has_transparency up to date itself.
void KvImageFillRect(KvImageBitmap *bitmap, const KvRectangle &rect, uint32_t pixel) {
    if (bitmap == nullptr || rect.x < 0 || rect.y < 0 || uint32_t(rect.x) + rect.width > bitmap->width ||
        uint32_t(rect.y) + rect.height > bitmap->height)
        return;
    for (uint32_t y = 0; y < rect.height; y++)
        std::fill_n(Row(bitmap, rect.y + y) + rect.x, rect.width, pixel);
}

// Fills row by row, which leaves the padding between rows alone. As with KvImageFillRect, the
// flags are not touched.
void KvImageBitmapFill(KvImageBitmap *bitmap, uint32_t pixel) {
    if (bitmap == nullptr)
        return;
    for (uint32_t y = 0; y < bitmap->height; y++)
        std::fill_n(Row(bitmap, y), bitmap->width, pixel);
}

// Outside the bitmap, or with no bitmap, the answer is 0, which cannot be told apart from a stored
// fully transparent pixel.
uint32_t KvImageBitmapGetPixel(const KvImageBitmap *bitmap, int32_t x, int32_t y) {
    if (bitmap == nullptr || x < 0 || y < 0 || uint32_t(x) >= bitmap->width || uint32_t(y) >= bitmap->height)
        return 0;
    return Row(bitmap, uint32_t(y))[x];
}

// Writes outside the bitmap are dropped. The flags are not updated, which keeps single writes
// cheap but leaves them to the caller.
void KvImageBitmapSetPixel(KvImageBitmap *bitmap, int32_t x, int32_t y, uint32_t pixel) {
    if (bitmap == nullptr || x < 0 || y < 0 || uint32_t(x) >= bitmap->width || uint32_t(y) >= bitmap->height)
        return;
    Row(bitmap, uint32_t(y))[x] = pixel;
}

bool KvImageBitmapHasTransparency(const KvImageBitmap *bitmap) {
    return bitmap != nullptr && bitmap->has_transparency;
}

// Returns has_transparency and hands has_alpha back through the reference; for a null bitmap both
// are false, so r_has_alpha is set in either case.
bool KvImageBitmapGetFlags(const KvImageBitmap *bitmap, bool &r_has_alpha) {
    r_has_alpha = bitmap != nullptr && bitmap->has_alpha;
    return bitmap != nullptr && bitmap->has_transparency;
}

void KvImageBitmapBlit(const KvImageBitmap *source, KvImageBitmap *target, int32_t source_x, int32_t source_y,
                       int32_t target_x, int32_t target_y, int32_t width, int32_t height) {
    if (source == nullptr || target == nullptr)
        return;
    // Raising a negative origin to 0 does not shorten the width: source_x = -3 with width 10 reads
    // columns 0 to 9 when both bitmaps are wide enough. KvImageBitmapBlendRect trims instead, so
    // the two are not interchangeable for negative origins.
    int64_t sx = std::max(source_x, 0), sy = std::max(source_y, 0);
    int64_t tx = std::max(target_x, 0), ty = std::max(target_y, 0);
    // The 64-bit differences may go negative when an origin lies past the far edge; the test below
    // then ends the call, as it does for a negative width.
    int64_t w = std::min<int64_t>({width, int64_t(source->width) - sx, int64_t(target->width) - tx});
    int64_t h = std::min<int64_t>({height, int64_t(source->height) - sy, int64_t(target->height) - ty});
    if (w < 1 || h < 1)
        return;
    // memmove permits the two parts of a row to overlap when source and target are the same
    // bitmap.
    for (int64_t y = 0; y < h; y++)
        std::memmove(Row(target, uint32_t(ty + y)) + tx, Row(source, uint32_t(sy + y)) + sx, size_t(w) * 4);
    // The scan is skipped when neither side was marked transparent, as opaque pixels copied over
    // opaque ones cannot change the flags.
    if (source->has_transparency || target->has_transparency)
        KvImageBitmapCheckTransparency(target);
}

void KvImageBitmapCopyRegion(KvImageBitmap *target, const KvImageBitmap *source, const KvPoint &target_point,
                             const KvRectangle &source_rect) {
    if (source == nullptr || target == nullptr)
        return;
    int64_t left = std::max<int64_t>(source_rect.x, 0), top = std::max<int64_t>(source_rect.y, 0);
    // The right edge comes from the unraised origin, so a negative source origin shortens the
    // copy, unlike in KvImageBitmapBlit: x = -3 with width 10 gives columns 0 to 6. The target
    // point is not shifted to match, and a negative one simply rises to 0.
    int64_t right = std::min<int64_t>(int64_t(source_rect.x) + source_rect.width, source->width);
    int64_t bottom = std::min<int64_t>(int64_t(source_rect.y) + source_rect.height, source->height);
    int64_t tx = std::max<int64_t>(target_point.x, 0), ty = std::max<int64_t>(target_point.y, 0);
    int64_t w = std::min<int64_t>(right - left, int64_t(target->width) - tx);
    int64_t h = std::min<int64_t>(bottom - top, int64_t(target->height) - ty);
    if (w < 1 || h < 1)
        return;
    for (int64_t y = 0; y < h; y++)
        std::memmove(Row(target, uint32_t(ty + y)) + tx, Row(source, uint32_t(top + y)) + left, size_t(w) * 4);
    if (source->has_transparency || target->has_transparency)
        KvImageBitmapCheckTransparency(target);
}

// Strides are in bytes and width is in pixels of 4 bytes. Padding is neither read nor written, so
// both sides may have different strides.
void KvImageCopyRows(void *target, uint32_t target_stride, const void *source, uint32_t source_stride,
                     uint32_t width, uint32_t rows) {
    uint8_t *to = static_cast<uint8_t *>(target);
    const uint8_t *from = static_cast<const uint8_t *>(source);
    for (uint32_t y = 0; y < rows; y++)
        std::memmove(to + size_t(y) * target_stride, from + size_t(y) * source_stride, size_t(width) * 4);
}

namespace {

// The part of (x, y, width, rows) inside the bitmap, as [left, right) x [top, bottom).
struct Clip {
    int64_t left, top, right, bottom;
    // Uses >= rather than ==, because a rectangle wholly outside the bitmap comes out with left
    // beyond right.
    bool empty() const { return left >= right || top >= bottom; }
};

// Taking 64-bit arguments lets x + width be formed without overflow from the callers' 32-bit or
// smaller values.
Clip ClipToBitmap(const KvImageBitmap *bitmap, int64_t x, int64_t y, int64_t width, int64_t height) {
    Clip clip{std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min<int64_t>(x + width, bitmap->width),
              std::min<int64_t>(y + height, bitmap->height)};
    return clip;
}

} // namespace

// Buffer bytes that stand for places outside the bitmap are left untouched, so a caller that needs
// them defined must fill the buffer beforehand.
void KvImageBitmapGetRows(const KvImageBitmap *bitmap, uint32_t x, uint32_t y, uint32_t width, uint32_t rows,
                          uint32_t buffer_stride, void *buffer) {
    if (bitmap == nullptr || buffer == nullptr)
        return;
    Clip clip = ClipToBitmap(bitmap, x, y, width, rows);
    if (clip.empty())
        return;
    uint8_t *to = static_cast<uint8_t *>(buffer) + size_t(clip.top - y) * buffer_stride + size_t(clip.left - x) * 4;
    KvImageCopyRows(to, buffer_stride, Row(bitmap, uint32_t(clip.top)) + clip.left, bitmap->stride,
                    uint32_t(clip.right - clip.left), uint32_t(clip.bottom - clip.top));
}

void KvImageBitmapSetRows(KvImageBitmap *bitmap, const KvRectangle &rect, const void *buffer,
                          uint32_t buffer_stride) {
    if (bitmap == nullptr || buffer == nullptr)
        return;
    Clip clip = ClipToBitmap(bitmap, rect.x, rect.y, rect.width, rect.height);
    if (clip.empty())
        return;
    // Skips the buffer pixels that fall before the bitmap's edges. With rect.x = -2 and width 5
    // the clip is columns 0 to 2, and reading starts 8 bytes into each buffer row.
    const uint8_t *from = static_cast<const uint8_t *>(buffer) + size_t(clip.top - rect.y) * buffer_stride +
                          size_t(clip.left - rect.x) * 4;
    KvImageCopyRows(Row(bitmap, uint32_t(clip.top)) + clip.left, bitmap->stride, from, buffer_stride,
                    uint32_t(clip.right - clip.left), uint32_t(clip.bottom - clip.top));
    KvImageBitmapCheckTransparency(bitmap);
}

void KvImageBitmapBlendRect(KvImageBitmap *target, int32_t target_x, int32_t target_y, const KvImageBitmap *source,
                            int32_t source_x, int32_t source_y, int32_t width, int32_t height) {
    if (target == nullptr || source == nullptr || width <= 0 || height <= 0)
        return;
    // Clip the source rectangle to the source, then its moved image to the target.
    int64_t sx = source_x, sy = source_y, tx = target_x, ty = target_y, w = width, h = height;
    // Cuts the larger overhang off both sides at once, so that source and target pixels stay
    // paired. A source start of -2, target start of -5 and size 20 give a cut of 5, hence starts
    // of 3 and 0 and a size of 15.
    auto trim_start = [](int64_t &a, int64_t &b, int64_t &size) {
        int64_t cut = std::max<int64_t>({0, -a, -b});
        a += cut;
        b += cut;
        size -= cut;
    };
    trim_start(sx, tx, w);
    trim_start(sy, ty, h);
    w = std::min({w, int64_t(source->width) - sx, int64_t(target->width) - tx});
    h = std::min({h, int64_t(source->height) - sy, int64_t(target->height) - ty});
    if (w <= 0 || h <= 0)
        return;
    uint32_t *work = nullptr;
    // The row buffer is obtained before the target is changed, so running out of memory leaves the
    // target as it was.
    if (!KvMemoryNewArray(size_t(w), work))
        return;
    // The blend works on premultiplied pixels, so the whole target is converted, not just the
    // rectangle, and converted back after the loop. The source is left alone: its rows are
    // premultiplied into the work row.
    KvImageBitmapPremultiply(target);
    for (int64_t y = 0; y < h; y++) {
        const uint32_t *from = Row(source, uint32_t(sy + y)) + sx;
        for (int64_t x = 0; x < w; x++)
            work[x] = KvImagePremultiplyPixel(from[x]);
        // Blends a single row of w pixels; 255 is full opacity.
        KvGCombineBlend(Row(target, uint32_t(ty + y)) + tx, int32_t(target->stride), work, uint32_t(w * 4),
                        uint32_t(w), 1, 255);
    }
    KvMemoryDeallocateArray(work);
    // Premultiplied pixels of a target that was opaque stay opaque; one with
    // transparency goes back to straight colours.
    KvImageBitmapUnpremultiply(target);
    // Must follow the return to straight colours, and is needed because blending can make
    // transparent target pixels opaque.
    if (target->has_transparency || source->has_transparency)
        KvImageBitmapCheckTransparency(target);
}

// Scales red and blue together in one 32-bit product and green in another. The alpha byte itself
// is kept.
uint32_t KvImagePremultiplyPixel(uint32_t pixel) {
    uint32_t alpha = pixel >> 24;
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return pixel;
    // Each lane is at most 254 x 255 + 128 = 64898, which fits in 16 bits, so blue cannot carry
    // into red. Adding 128 and then folding in the high byte divides by 255 with rounding: alpha
    // 128 and channel 200 give 25728, plus 100 is 25828, and shifting by 8 leaves 100.
    uint32_t t = alpha * (pixel & 0x00FF00FF) + 0x00800080;
    uint32_t rb = ((t + ((t >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    // Green stays in bits 8 to 15, so the same sum runs 8 bits higher and its rounding term is 128
    // << 8.
    uint32_t u = alpha * (pixel & 0x0000FF00) + 0x8000;
    uint32_t g = ((u + ((u >> 8) & 0xFF00)) >> 8) & 0xFF00;
    return (pixel & 0xFF000000) | rb | g;
}

// Relies on has_transparency being right: a bitmap not marked is taken as opaque and skipped.
// Nothing records that the pixels are now premultiplied, so a second call would scale the colours
// again.
void KvImageBitmapPremultiply(KvImageBitmap *bitmap) {
    if (bitmap == nullptr || !bitmap->has_transparency)
        return;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = Row(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++)
            row[x] = KvImagePremultiplyPixel(row[x]);
    }
}

// Leaves the bitmap straight and writes the scaled pixels to the buffer, whose first pixel stands
// for (x, y). With x = -2, bitmap column 0 goes to buffer column 2, and the buffer pixels outside
// the bitmap keep their contents. An empty overlap just runs no loop.
void KvImageBitmapCopyPremultiplied(const KvImageBitmap *bitmap, int32_t x, int32_t y, int32_t width,
                                    int32_t height, uint32_t *buffer, uint32_t buffer_stride) {
    if (bitmap == nullptr || buffer == nullptr)
        return;
    int64_t left = std::max(x, 0), top = std::max(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + width, bitmap->width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + height, bitmap->height);
    for (int64_t row = top; row < bottom; row++) {
        const uint32_t *from = Row(bitmap, uint32_t(row));
        uint32_t *to = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(buffer) +
                                                    size_t(row - y) * buffer_stride);
        for (int64_t column = left; column < right; column++)
            to[column - x] = KvImagePremultiplyPixel(from[column]);
    }
}

// Goes over the pixels whatever the flags say, unlike KvImageBitmapPremultiply. Channels above
// their alpha become 255 instead of wrapping.
void KvImageBitmapUnpremultiplyClamped(KvImageBitmap *bitmap) {
    if (bitmap == nullptr)
        return;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = Row(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++)
            row[x] = Unpremultiply(row[x], true);
    }
}

// Restores the rule of premultiplied pixels that no channel exceeds alpha, without rescaling:
// 0x80FF4020 becomes 0x80804020, and a pixel of alpha 0 becomes 0.
void KvImageBitmapClampToAlpha(KvImageBitmap *bitmap) {
    if (bitmap == nullptr || !bitmap->has_transparency)
        return;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = Row(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t pixel = row[x], alpha = pixel >> 24;
            if (alpha == 0) {
                row[x] = 0;
                continue;
            }
            uint32_t result = alpha << 24;
            for (uint32_t shift = 0; shift < 24; shift += 8)
                result |= std::min((pixel >> shift) & 0xFF, alpha) << shift;
            row[x] = result;
        }
    }
}

bool KvImageIndexedBitmapToBitmap(const KvImageIndexedBitmap *indexed, KvImageBitmap *&r_bitmap) {
    if (indexed == nullptr)
        return false;
    // The table has an entry for each possible byte, so a pixel index at or past the colour count
    // reads 0 instead of running off the palette.
    uint32_t table[256] = {};
    uint32_t count = std::min(indexed->colour_count, 256u);
    for (uint32_t i = 0; i < count; i++) {
        const KvImagePaletteColour &c = indexed->palette[i];
        // The high byte undoes the v x 257 widening: 0x80 is stored as 0x8080 and comes back as
        // 0x80.
        table[i] = 0xFF000000 | uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | uint32_t(c.blue >> 8);
    }
    // The transparent entry loses its colour as well as its alpha; an index outside the palette
    // changes nothing here.
    if (indexed->transparent_index < count)
        table[indexed->transparent_index] = 0;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(indexed->width, indexed->height, bitmap))
        return false;
    bool transparent = false;
    for (uint32_t y = 0; y < indexed->height; y++) {
        const uint8_t *from = indexed->data + size_t(y) * indexed->stride;
        uint32_t *to = Row(bitmap, y);
        for (uint32_t x = 0; x < indexed->width; x++) {
            to[x] = table[from[x]];
            // The flag depends on the pixels, so an image that declares a transparent index but
            // does not use it remains opaque.
            transparent |= from[x] == indexed->transparent_index;
        }
    }
    bitmap->has_transparency = transparent;
    bitmap->has_alpha = false;
    r_bitmap = bitmap;
    return true;
}

bool KvImageBitmapToIndexedForGif(const KvImageBitmap *bitmap, bool dither, KvImageIndexedBitmap *&r_indexed) {
    if (KvImageBitmapToIndexed(bitmap, false, r_indexed))
        return true;
    // Filled with 255 entries, which leaves one of the 256 values of an 8-bit index without a
    // palette colour.
    KvImagePaletteColour palette[255];
    for (uint32_t i = 0; i < 255; i++) {
        KvColor colour = KvColorImagePaletteEntry(i);
        palette[i] = {colour.red, colour.green, colour.blue};
    }
    return KvImageBitmapMapToPalette(bitmap, palette, 255, dither, true, r_indexed);
}

// The bitmap must not be null; it is read without a test.
void KvImageBitmapGetMask(const KvImageBitmap *bitmap, uint8_t *buffer, uint32_t buffer_stride, uint8_t threshold) {
    KvImageAlphaToMaskRows(bitmap->data, bitmap->stride, buffer, buffer_stride, bitmap->width, bitmap->height,
                           threshold);
}

void KvImageMaskRowsToAlpha(uint32_t *pixels, uint32_t pixel_stride, const uint8_t *mask, uint32_t mask_stride,
                            uint32_t first_bit, uint32_t width, uint32_t height) {
    // Rounds the stride down to a multiple of 4, so that each row starts a whole number of pixels
    // after the first.
    pixel_stride &= ~3u;
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(y) * pixel_stride);
        const uint8_t *bits = mask + size_t(y) * mask_stride;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t position = first_bit + x;
            // Bits run from the highest of each byte. With first_bit = 3 and x = 6 the position is
            // 9, which is byte 1, bit 0x40. A set bit makes the pixel opaque and keeps its colour;
            // a clear bit erases the colour too.
            if (bits[position / 8] & (0x80 >> (position % 8)))
                row[x] |= 0xFF000000;
            else
                row[x] = 0;
        }
    }
}

void KvImageBitmapApplyMaskRows(KvImageBitmap *bitmap, const uint8_t *mask, uint32_t mask_stride) {
    KvImageMaskRowsToAlpha(bitmap->data, bitmap->stride, mask, mask_stride, 0, bitmap->width, bitmap->height);
    bool clear = false;
    // Looks through the mask for a clear bit within the width, stopping at the first. Padding bits
    // at the end of a row are left out, since they would mark an opaque bitmap as transparent.
    for (uint32_t y = 0; y < bitmap->height && !clear; y++)
        for (uint32_t x = 0; x < bitmap->width && !clear; x++)
            clear = (mask[size_t(y) * mask_stride + x / 8] & (0x80 >> (x % 8))) == 0;
    bitmap->has_transparency = clear;
    // After the mask each pixel has alpha 0 or 255, so there is no partial alpha.
    bitmap->has_alpha = false;
}

// Takes straight colours and leaves premultiplied ones in place, so running it twice on the same
// pixels would scale the partly transparent ones twice. At alpha 128 a channel of 200 becomes 100.
// The fully clear and fully opaque cases need no multiplication.
void KvImageAlphaPlaneToPixels(uint32_t *pixels, uint32_t pixel_stride, const uint8_t *alpha, uint32_t alpha_stride,
                               uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + size_t(y) * pixel_stride);
        const uint8_t *plane = alpha + size_t(y) * alpha_stride;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t a = plane[x];
            if (a == 0)
                row[x] = 0;
            else if (a == 255)
                row[x] |= 0xFF000000;
            else
                row[x] = KvImagePremultiplyPixel((row[x] & 0x00FFFFFF) | a << 24);
        }
    }
}

// Reads just the top byte of each pixel. The alpha stride counts bytes, one per pixel, while the
// pixel stride counts bytes at four per pixel.
void KvImageAlphaPlaneFromPixels(const uint32_t *pixels, uint32_t pixel_stride, uint8_t *alpha,
                                 uint32_t alpha_stride, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * pixel_stride);
        for (uint32_t x = 0; x < width; x++)
            alpha[size_t(y) * alpha_stride + x] = uint8_t(row[x] >> 24);
    }
}

void KvImageUnpackRow(uint8_t *target, const uint8_t *source, uint32_t count, uint32_t bits, bool msb_first) {
    // Other bit depths leave the target untouched. The count test also covers an empty row.
    if (count == 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return;
    uint32_t per_byte = 8 / bits, mask = (1u << bits) - 1;
    // Sample i is read from byte i / per_byte, which is never above i, so going downwards
    // overwrites no byte that a later step still has to read. Going upwards in place would destroy
    // packed samples.
    for (uint32_t i = count; i-- > 0;) {
        uint32_t byte = source[i / per_byte], slot = i % per_byte;
        // For 2-bit samples, sample 5 is slot 1 of byte 1: the shift is 4 when the first sample
        // sits in the high bits and 2 when it sits in the low bits.
        uint32_t shift = msb_first ? 8 - bits * (slot + 1) : bits * slot;
        target[i] = uint8_t((byte >> shift) & mask);
    }
}

// Shrinks the full rectangle from its four sides until each side touches a pixel whose alpha
// exceeds the threshold. A single such pixel at (3, 2) gives {3, 2, 1, 1}. A bitmap not marked
// transparent is returned whole, with the threshold ignored.
KvRectangle KvImageBitmapGetOpaqueBounds(const KvImageBitmap *bitmap, uint8_t threshold) {
    if (bitmap == nullptr)
        return {0, 0, 0, 0};
    if (!bitmap->has_transparency)
        return {0, 0, uint16_t(bitmap->width), uint16_t(bitmap->height)};
    // The comparison is strict: threshold 0 accepts any alpha from 1 up, and threshold 255 accepts
    // nothing.
    auto qualifies = [&](uint32_t x, uint32_t y) { return (Row(bitmap, y)[x] >> 24) > threshold; };
    int64_t left = 0, top = 0, right = bitmap->width, bottom = bitmap->height;
    bool moved = true;
    // Each round takes at most one line off each side and ends the search when none moved. The
    // lambdas see the current bounds, so each test covers just what is left of the rectangle.
    while (moved && left < right && top < bottom) {
        moved = false;
        auto rowHas = [&](int64_t y) {
            for (int64_t x = left; x < right; x++)
                if (qualifies(uint32_t(x), uint32_t(y)))
                    return true;
            return false;
        };
        auto columnHas = [&](int64_t x) {
            for (int64_t y = top; y < bottom; y++)
                if (qualifies(uint32_t(x), uint32_t(y)))
                    return true;
            return false;
        };
        if (top < bottom && !rowHas(top))
            top++, moved = true;
        if (top < bottom && !rowHas(bottom - 1))
            bottom--, moved = true;
        // The bounds are tested again before each step because the one before may have emptied the
        // rectangle.
        if (left < right && top < bottom && !columnHas(left))
            left++, moved = true;
        if (left < right && top < bottom && !columnHas(right - 1))
            right--, moved = true;
    }
    // No pixel passed the threshold, so the answer is the zero rectangle, not an empty one at some
    // inner position.
    if (left >= right || top >= bottom)
        return {0, 0, 0, 0};
    return {int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

// Wants the start-of-image marker followed at once by a quantisation table (0xDB) or a JFIF-style
// APP0 segment (0xE0); any other marker in that place answers false. The length test comes first,
// so short data is not read.
bool KvImageDataIsJpeg(const uint8_t *bytes, uint32_t length) {
    return length > 8 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF &&
           (bytes[3] == 0xDB || bytes[3] == 0xE0);
}

bool KvImageDataIsPng(const uint8_t *bytes, uint32_t length) {
    static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // The length test guards the 8-byte comparison.
    return length > 7 && std::memcmp(bytes, kSignature, 8) == 0;
}

bool KvImageDataIsGif(const uint8_t *bytes, uint32_t length) {
    return length > 5 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0);
}

// Two letters are all that is compared, so other data beginning with BM passes too.
bool KvImageDataIsBmp(const uint8_t *bytes, uint32_t length) {
    return length > 1 && bytes[0] == 'B' && bytes[1] == 'M';
}

bool KvImageAlphaRasterCreate(uint32_t width, uint32_t height, KvGRaster &r_raster) {
    // The product is formed in 64 bits so that the limit below sees the true size and not a
    // wrapped one.
    uint64_t bytes = uint64_t(width) * height;
    void *pixels = nullptr;
    // An empty raster still gets one byte, so a successful call has storage to free.
    if (bytes > UINT32_MAX || !KvMemoryNew(size_t(bytes == 0 ? 1 : bytes), &pixels))
        return false;
    r_raster = KvGRaster{kKvGRasterFormatA8, width, height, width, pixels};
    return true;
}

void KvImageAlphaRasterFree(KvGRaster &raster) {
    KvMemoryDelete(raster.pixels);
    raster.pixels = nullptr;
}

// The view borrows the raster's pixels, so the raster must outlive it, and writes through either
// are seen by both.
bool KvImageBitmapFromRaster(const KvGRaster &raster, KvImageBitmap *&r_bitmap) {
    KvImageBitmap *view = nullptr;
    if (!KvImageBitmapCreateEmpty(view))
        return false;
    view->width = raster.width;
    view->height = raster.height;
    view->stride = raster.stride;
    view->data = static_cast<uint32_t *>(raster.pixels);
    // XRGB is the one format taken as opaque. For the others the flags come from the format,
    // without looking at the pixels.
    view->has_transparency = view->has_alpha = raster.format != kKvGRasterFormatXRGB;
    r_bitmap = view;
    return true;
}

// Frees the record alone; the pixels still belong to the raster.
void KvImageBitmapFreeView(KvImageBitmap *view) {
    KvMemoryDelete(view);
}

bool KvImageBitmapToGImage(const KvImageBitmap *bitmap, bool premultiplied, KvGImageRef &r_image) {
    if (bitmap == nullptr)
        return false;
    return KvGImageCreateWithRaster(KvImageBitmapGetRaster(bitmap, premultiplied), &r_image);
}

bool KvImageBitmapCopyAsGImage(KvImageFrame &frame, bool premultiplied, KvGImageRef &r_image) {
    if (frame.image == nullptr)
        return false;
    if (!KvGImageCreateWithRasterAndRelease(KvImageBitmapGetRaster(frame.image, premultiplied), &r_image))
        return false;
    // The image now owns the pixels, so just the record is deleted here. KvImageBitmapFree would
    // be the wrong call, as it is the one used for bitmaps that own their pixels.
    KvMemoryDelete(frame.image);
    // Clearing the pointer keeps a later KvImageFramesFree from being handed the deleted record.
    frame.image = nullptr;
    return true;
}
