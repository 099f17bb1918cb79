// The two surfaces halvex-win's stack windows are drawn through. A paint
// surface serves one WM_PAINT: the engine draws into a DIB section over
// the update region's bounds, which is blitted to the paint DC inside the
// region drawn; a layered surface draws straight into the stack's layered
// bitmap. Either applies the alpha mask, when there is one, to what it
// drew. Areas are the window's device pixels.
#pragma once

#include <cstdint>

#include "graphics/kv_g_region.h"
#include "graphics/stack_surface.h"
#include "platform/windows/engine/win_rasters.h"
#include "platform/windows/standin/win_gdi.h"

class KvWinDrawnSurface : public KvStackSurface {
public:
    ~KvWinDrawnSurface() override;
    bool lockGraphics(const KvGIntegerRectangle &area, KvGContextRef &r_context) override;
    void unlockGraphics(const KvGIntegerRectangle &area, KvGContextRef context) override;
    bool lockPixels(const KvGIntegerRectangle &area, KvGRaster &r_raster, KvGIntegerRectangle &r_locked) override;
    void unlockPixels(const KvGIntegerRectangle &, const KvGRaster &) override {}
    bool lockTarget(int32_t, void *&) override { return false; }
    void unlockTarget() override {}
    bool composite(const KvGRectangle &destination, KvGImageRef image, const KvGRectangle &source, float opacity,
                   int32_t blendMode) override;

protected:
    // The mask (placed at the window's origin) applied to the pixels drawn.
    void applyMask();

    const KvWinAlphaMask *m_mask = nullptr;
    bool m_opaque = true;
    // The pixels over the bounds, in window device pixels.
    KvGIntegerRectangle m_bounds{};
    uint32_t *m_pixels = nullptr;
    uint32_t m_stride = 0;
    // What the graphics are clipped to besides the locked area; none for
    // no further clip.
    KvGRegionRef m_clip = nullptr;
    KvGRegionRef m_drawn = nullptr;
};

class KvWinPaintSurface final : public KvWinDrawnSurface {
public:
    // The region stays the caller's.
    KvWinPaintSurface(HDC paintDc, HDC blitDc, KvGRegionRef updateRegion, const KvWinAlphaMask *mask, bool opaque);
    ~KvWinPaintSurface() override;
    bool lock() override;
    void unlock() override;

private:
    HDC m_paintDc, m_blitDc;
    HBITMAP m_bitmap = nullptr;
    bool m_locked = false;
};

class KvWinLayeredSurface final : public KvWinDrawnSurface {
public:
    KvWinLayeredSurface(uint32_t *pixels, uint32_t width, uint32_t height, const KvWinAlphaMask *mask);
    bool lock() override;
    void unlock() override;
};
