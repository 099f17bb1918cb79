// Engine regions and GDI regions: each converted to the other, a GDI
// region's rectangles visited, a DC clipped to an engine region, and the
// region of a raster's pixels whose
// alpha is not 0 (window shapes).
#pragma once

#include <cstdint>
#include <functional>

#include "graphics/kv_g_region.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/windows/standin/win_gdi.h"

// Coordinates are clamped to -32768..32767 and sizes to 0..65535 first;
// false with nothing made when a GDI call fails.
bool KvWinGdiRegionFromRegion(KvGRegionRef region, HRGN &r_region);
bool KvWinRegionFromGdiRegion(HRGN region, KvGRegionRef &r_region);
// Stops early when the visitor answers false; false when the region's data
// cannot be read.
bool KvWinGdiRegionIterate(HRGN region, const std::function<bool(const KvGIntegerRectangle &)> &visit);
// The DC's clip becomes the region, given in logical units: its rectangles
// in device units through the DC's mapping. False with the clip as it was
// when a GDI call fails.
bool KvWinClipDcToRegion(HDC dc, KvGRegionRef region);
// Each row's runs of pixels with alpha above 0, batched 2000 rectangles to
// an ExtCreateRegion; null when memory runs out.
HRGN KvWinRegionFromAlpha(const KvImageBitmap &raster);
