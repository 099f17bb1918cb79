// Rasters and GDI bitmaps: an alpha mask applied to a raster, a rectangle
// cleared, 32-bit top-down DIB sections, icons and cursors drawn from a
// raster, alpha recovered from a drawing made over black and over white,
// and a raster as the colour and mask bitmaps GDI output takes.
#pragma once

#include <cstdint>

#include "graphics/kv_image_bitmap.h"
#include "platform/windows/standin/win_gdi.h"

struct KvWinAlphaMask {
    uint32_t width, height, stride;
    const uint8_t *alpha;
};

// Pixels outside the mask placed at (dx, dy) become 0; inside, each takes
// the mask's alpha and its colour scaled by it (its own alpha unused).
void KvWinApplyAlphaMask(KvImageBitmap &raster, const KvWinAlphaMask &mask, int32_t dx, int32_t dy);
// The rectangle cut to the raster, its bytes set to 0.
void KvWinClearRect(KvImageBitmap &raster, int32_t x, int32_t y, uint32_t width, uint32_t height);
// 0xFF0000, 0xFF00, 0xFF, 0xFF000000 masks; false with nothing made.
bool KvWinCreateDibSection(HDC dc, uint32_t width, uint32_t height, HBITMAP &r_bitmap, uint32_t *&r_pixels);
// The raster drawn (scaled when its size differs) into an icon, or a
// cursor with the hot spot; null on failure.
HICON KvWinIconFromRaster(const KvImageBitmap &raster, uint32_t width, uint32_t height, bool cursor,
                          uint32_t hotX, uint32_t hotY);
// The current frame of the image of the id in an open stack as an icon of
// the system's icon size; null when there is no such image.
HICON KvWinIconFromImageId(uint32_t id);
// Draws twice into a width x height DC, over black then over white, and
// keeps alpha from the difference; null when a step fails.
typedef void (*KvWinDrawFunction)(HDC dc, void *data);
KvImageBitmap *KvWinDrawWithAlpha(uint32_t width, uint32_t height, KvWinDrawFunction draw, void *data);
// A 32-bit DIB of the raster (transparent pixels over white when it has
// alpha) and, when it has transparency, a 1-bit mask of its opaque pixels.
bool KvWinImageToGdiBitmaps(HDC dc, const KvImageBitmap &raster, HBITMAP &r_colour, HBITMAP &r_mask);
