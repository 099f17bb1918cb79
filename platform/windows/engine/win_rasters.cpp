/*
 * Moves pixels between the engine's 32-bit rasters and GDI bitmaps. KvWinCreateDibSection supplies
 * the pixel memory that icons, the alpha-recovering drawing and the colour bitmap are built in,
 * and each user writes to it directly through the returned pointer. Alpha is handled as
 * premultiplied: masks scale the colour by it, and flattening over white adds back what it left
 * out. The drawing DC is shared between calls, so whatever is selected into it has to be put back
 * before the bitmaps are deleted.
 */
#include "platform/windows/engine/win_rasters.h"

#include <algorithm>
#include <cstring>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_gradient_shader.h"
#include "graphics/kv_g_image.h"

namespace {

// The stride counts bytes, so the step to row y is made on a byte pointer before going back to
// pixels.
uint32_t *RowOf(KvImageBitmap &raster, uint32_t y) {
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(raster.data) + size_t(y) * raster.stride);
}

// Rounded channel * alpha / 255 without a division. 255 and 255 give t = 65153, then (65153 + 254)
// >> 8 = 255, so full alpha leaves a channel unchanged.
uint32_t Scaled(uint32_t channel, uint32_t alpha) {
    uint32_t t = channel * alpha + 0x80;
    return (t + (t >> 8)) >> 8;
}

// A memory DC the two renderings share, made once.
HDC DrawingDc() {
    static HDC s_dc = CreateCompatibleDC(nullptr);
    return s_dc;
}

} // namespace

// The edges are worked out in 64 bits so that x + width cannot wrap. x = -5 with width 10 clears
// columns 0 to 4; a rectangle wholly outside the raster leaves the loop with nothing to do.
void KvWinClearRect(KvImageBitmap &raster, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + width, raster.width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + height, raster.height);
    for (int64_t row = top; row < bottom && left < right; row++)
        std::memset(RowOf(raster, uint32_t(row)) + left, 0, size_t(right - left) * 4);
}

void KvWinApplyAlphaMask(KvImageBitmap &raster, const KvWinAlphaMask &mask, int32_t dx, int32_t dy) {
    int64_t left = std::max<int64_t>(dx, 0), top = std::max<int64_t>(dy, 0);
    int64_t right = std::min<int64_t>(int64_t(dx) + mask.width, raster.width);
    int64_t bottom = std::min<int64_t>(int64_t(dy) + mask.height, raster.height);
    raster.has_alpha = true;
    // With no overlap every pixel lies outside the mask, so the whole raster is cleared.
    if (right <= left || bottom <= top) {
        KvWinClearRect(raster, 0, 0, raster.width, raster.height);
        return;
    }
    // Four bands surround the overlap without touching it: above, below, left, right. A 4x4 mask
    // at (3, 2) on a 10x10 raster clears rows 0-1 and 6-9 in full, then columns 0-2 and 7-9 of
    // rows 2-5.
    KvWinClearRect(raster, 0, 0, raster.width, uint32_t(top));
    KvWinClearRect(raster, 0, int32_t(bottom), raster.width, uint32_t(raster.height - bottom));
    KvWinClearRect(raster, 0, int32_t(top), uint32_t(left), uint32_t(bottom - top));
    KvWinClearRect(raster, int32_t(right), int32_t(top), uint32_t(raster.width - right), uint32_t(bottom - top));
    for (int64_t y = top; y < bottom; y++) {
        uint32_t *row = RowOf(raster, uint32_t(y));
        // top is at least dy and left at least dx, so neither mask index goes negative when the
        // mask hangs over the upper or left edge.
        const uint8_t *alphas = mask.alpha + size_t(y - dy) * mask.stride;
        for (int64_t x = left; x < right; x++) {
            uint32_t a = alphas[x - dx], pixel = row[x];
            row[x] = a << 24 | Scaled((pixel >> 16) & 0xFF, a) << 16 | Scaled((pixel >> 8) & 0xFF, a) << 8 |
                     Scaled(pixel & 0xFF, a);
        }
    }
}

// The pixels belong to the bitmap and are gone once it is deleted. Both outputs are written only
// on success, so a caller that starts them at null can tell what was made.
bool KvWinCreateDibSection(HDC dc, uint32_t width, uint32_t height, HBITMAP &r_bitmap, uint32_t *&r_pixels) {
    BITMAPV4HEADER header{};
    header.bV4Size = sizeof header;
    header.bV4Width = LONG(width);
    // A negative height makes the section top-down: row 0 comes first in memory, as in the
    // engine's rasters.
    header.bV4Height = -LONG(height);
    header.bV4Planes = 1;
    header.bV4BitCount = 32;
    header.bV4V4Compression = BI_BITFIELDS;
    header.bV4SizeImage = width * height * 4;
    header.bV4RedMask = 0xFF0000;
    header.bV4GreenMask = 0xFF00;
    header.bV4BlueMask = 0xFF;
    header.bV4AlphaMask = 0xFF000000;
    void *bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO *>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr)
        return false;
    r_bitmap = bitmap;
    r_pixels = static_cast<uint32_t *>(bits);
    return true;
}

HICON KvWinIconFromRaster(const KvImageBitmap &raster, uint32_t width, uint32_t height, bool cursor,
                          uint32_t hotX, uint32_t hotY) {
    HDC screen = GetDC(nullptr);
    HBITMAP colour = nullptr;
    uint32_t *pixels = nullptr;
    bool made = KvWinCreateDibSection(screen, width, height, colour, pixels);
    ReleaseDC(nullptr, screen);
    if (!made)
        return nullptr;
    KvGContextRef context = nullptr;
    KvGImageRef image = nullptr;
    // The context draws straight into the section's memory. Rows of 32-bit pixels need no padding,
    // so the stride is exactly width * 4.
    KvGRaster target{kKvGRasterFormatPremultipliedARGB, width, height, width * 4, pixels};
    if (KvGContextCreateWithRaster(target, &context) &&
        KvGImageCreateWithRaster(KvImageBitmapGetRaster(&raster, true), &image))
        KvGContextDrawImage(context, image, KvGRectangle{0, 0, float(width), float(height)}, kKvGImageFilterHigh);
    KvGImageRelease(image);
    KvGContextRelease(context);
    HBITMAP mask = CreateBitmap(int(width), int(height), 1, 1, nullptr);
    HICON icon = nullptr;
    if (mask != nullptr) {
        // The hot spot counts only for a cursor. CreateIconIndirect copies both bitmaps, so they
        // are deleted here whether or not it succeeds.
        ICONINFO info{cursor ? FALSE : TRUE, cursor ? hotX : 0, cursor ? hotY : 0, mask, colour};
        icon = CreateIconIndirect(&info);
        DeleteObject(mask);
    }
    DeleteObject(colour);
    return icon;
}

KvImageBitmap *KvWinDrawWithAlpha(uint32_t width, uint32_t height, KvWinDrawFunction draw, void *data) {
    HDC dc = DrawingDc();
    HBITMAP black = nullptr, white = nullptr;
    uint32_t *onBlack = nullptr, *onWhite = nullptr;
    KvImageBitmap *result = nullptr;
    // The result raster is created last, so on any failure there are at most the two bitmaps to
    // delete.
    if (dc == nullptr || !KvWinCreateDibSection(dc, width, height, black, onBlack) ||
        !KvWinCreateDibSection(dc, width, height, white, onWhite) ||
        !KvImageBitmapCreate(width, height, result)) {
        DeleteObject(black);
        DeleteObject(white);
        return nullptr;
    }
    size_t count = size_t(width) * height;
    HGDIOBJ old = SelectObject(dc, black);
    // The background is written directly into the bitmap before each drawing. draw must produce
    // the same picture both times, because any other difference would be read as alpha.
    std::fill(onBlack, onBlack + count, 0xFF000000u);
    draw(dc, data);
    SelectObject(dc, white);
    std::fill(onWhite, onWhite + count, 0xFFFFFFFFu);
    draw(dc, data);
    // GDI may still hold batched drawing; it must reach the bitmaps before their memory is read
    // below.
    GdiFlush();
    // A bitmap cannot be deleted while selected, and the DC outlives this call.
    SelectObject(dc, old);
    bool transparency = false, alpha = false;
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(result->data) +
                                                     size_t(y) * result->stride);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t b = onBlack[size_t(y) * width + x], w = onWhite[size_t(y) * width + x];
            // Only red is compared. Over white a pixel gains 255 - alpha, so c is alpha + 1 modulo
            // 256: reds 64 and 191 give c = 129 and alpha 128, equal reds give c = 0 and alpha
            // 255, 0 and 255 give c = 1 and alpha 0.
            uint32_t c = (((b >> 16) & 0xFF) - ((w >> 16) & 0xFF)) & 0xFF;
            // The colour over black is already multiplied by alpha, so it is kept as it is.
            row[x] = ((c - 1) & 0xFF) << 24 | (b & 0xFFFFFF);
            transparency |= ((b >> 16) & 0xFF) != ((w >> 16) & 0xFF);
            // Only partial alpha counts here: c is 0 for an opaque pixel and 1 for a fully
            // transparent one.
            alpha |= c > 1;
        }
    }
    result->has_transparency = transparency;
    result->has_alpha = alpha;
    DeleteObject(black);
    DeleteObject(white);
    return result;
}

// The caller owns both bitmaps; r_mask is null when the raster has no transparency.
bool KvWinImageToGdiBitmaps(HDC dc, const KvImageBitmap &raster, HBITMAP &r_colour, HBITMAP &r_mask) {
    HBITMAP colour = nullptr;
    uint32_t *pixels = nullptr;
    if (!KvWinCreateDibSection(dc, raster.width, raster.height, colour, pixels))
        return false;
    for (uint32_t y = 0; y < raster.height; y++)
        std::memcpy(pixels + size_t(y) * raster.width,
                    reinterpret_cast<const uint8_t *>(raster.data) + size_t(y) * raster.stride,
                    size_t(raster.width) * 4);
    HBITMAP mask = nullptr;
    if (raster.has_transparency) {
        // BITMAPINFO has room for one colour, and a 1-bit bitmap needs two.
        struct MonoInfo {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } info{{sizeof(BITMAPINFOHEADER), LONG(raster.width), -LONG(raster.height), 1, 1, BI_RGB, 0, 0, 0, 2, 0},
               {{0, 0, 0, 0}, {255, 255, 255, 0}}};
        void *bits = nullptr;
        mask = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        if (mask == nullptr) {
            DeleteObject(colour);
            return false;
        }
        // Mask rows are padded to 32 bits: a width of 33 takes 8 bytes.
        size_t stride = (size_t(raster.width) + 31) / 32 * 4;
        uint8_t *rows = static_cast<uint8_t *>(bits);
        // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1. This must run before the
        // blending below, which turns transparent pixels into opaque white and loses their alpha.
        for (uint32_t y = 0; y < raster.height; y++)
            for (uint32_t x = 0; x < raster.width; x++)
                if ((pixels[size_t(y) * raster.width + x] >> 24) != 0)
                    rows[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8));
    }
    if (raster.has_alpha)
        for (size_t index = 0; index < size_t(raster.width) * raster.height; index++) {
            uint32_t pixel = pixels[index], a = pixel >> 24;
            if (a == 0) {
                pixels[index] = 0xFFFFFFFFu;
            } else if (a < 255) {
                uint32_t blended = 0xFF000000u;
                // Premultiplied colour over white is channel + 255 - alpha: 64 at alpha 128
                // becomes 191. The cap keeps a channel larger than its alpha from spilling into
                // the next one.
                for (int shift = 0; shift < 24; shift += 8)
                    blended |= std::min<uint32_t>(((pixel >> shift) & 0xFF) + 255 - a, 255) << shift;
                pixels[index] = blended;
            }
        }
    r_colour = colour;
    r_mask = mask;
    return true;
}
