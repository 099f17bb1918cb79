/*
 * Collects the engine's drawing for a window in a pixel buffer and records which rectangles were
 * touched. A successful lock creates the region m_drawn, lockPixels and lockGraphics then add
 * their areas to it, and unlock applies the mask and drops the region. The paint surface also
 * makes its bitmap in lock and copies the drawn part to the paint DC in unlock, while the layered
 * surface works on pixels it was given. Without a region, requests for pixels are refused.
 */
#include "platform/windows/engine/win_paint_surface.h"

#include "graphics/kv_image_bitmap.h"
#include "platform/windows/engine/win_regions.h"

KvWinDrawnSurface::~KvWinDrawnSurface() { KvGRegionDestroy(m_drawn); }

bool KvWinDrawnSurface::lockPixels(const KvGIntegerRectangle &area, KvGRaster &r_raster,
                                   KvGIntegerRectangle &r_locked) {
    if (m_pixels == nullptr || m_drawn == nullptr)
        return false;
    KvGIntegerRectangle locked = KvGIntegerRectangleIntersection(area, m_bounds);
    if (locked.width == 0 || locked.height == 0)
        return false;
    // The whole locked rectangle counts as drawn, however little of it the caller then changes.
    KvGRegionAddRect(m_drawn, locked);
    // The raster starts at the locked corner inside the larger buffer, so it keeps the buffer's
    // stride. With bounds at (10, 20), 100 wide, an area locked at (15, 22) starts 5 * 4 + 2 * 400
    // = 820 bytes in.
    r_raster = KvGRaster{m_opaque ? kKvGRasterFormatXRGB : kKvGRasterFormatPremultipliedARGB, locked.width,
                         locked.height, m_stride,
                         reinterpret_cast<uint8_t *>(m_pixels) + size_t(locked.x - m_bounds.x) * 4 +
                             size_t(locked.y - m_bounds.y) * m_stride};
    r_locked = locked;
    return true;
}

bool KvWinDrawnSurface::lockGraphics(const KvGIntegerRectangle &area, KvGContextRef &r_context) {
    KvGRaster raster;
    KvGIntegerRectangle locked;
    if (!lockPixels(area, raster, locked))
        return false;
    KvGContextRef context = nullptr;
    if (!KvGContextCreateWithRaster(raster, &context))
        return false;
    // The raster's first pixel is the locked corner; the shift lets callers go on drawing in
    // window coordinates.
    KvGContextTranslateCTM(context, -float(locked.x), -float(locked.y));
    if (m_clip != nullptr)
        KvGContextClipToRegion(context, m_clip);
    KvGContextClipToRect(context,
                         KvGRectangle{float(locked.x), float(locked.y), float(locked.width), float(locked.height)});
    r_context = context;
    return true;
}

void KvWinDrawnSurface::unlockGraphics(const KvGIntegerRectangle &, KvGContextRef context) {
    KvGContextRelease(context);
}

bool KvWinDrawnSurface::composite(const KvGRectangle &destination, KvGImageRef image, const KvGRectangle &source,
                                  float opacity, int32_t blendMode) {
    return KvStackSurfaceCompositeThroughGraphics(*this, destination, image, source, opacity, blendMode);
}

void KvWinDrawnSurface::applyMask() {
    if (m_mask == nullptr || m_pixels == nullptr)
        return;
    KvImageBitmap raster{m_bounds.width, m_bounds.height, m_stride, m_pixels, false, false};
    // The buffer starts at the bounds' corner but the mask at the window's, hence the negative
    // offset: bounds at (10, 20) put the mask at (-10, -20).
    KvWinApplyAlphaMask(raster, *m_mask, -m_bounds.x, -m_bounds.y);
}

KvWinPaintSurface::KvWinPaintSurface(HDC paintDc, HDC blitDc, KvGRegionRef updateRegion, const KvWinAlphaMask *mask,
                                     bool opaque)
    : m_paintDc(paintDc), m_blitDc(blitDc) {
    m_clip = updateRegion;
    m_mask = mask;
    m_opaque = opaque && mask == nullptr;
}

KvWinPaintSurface::~KvWinPaintSurface() {
    if (m_locked)
        unlock();
}

bool KvWinPaintSurface::lock() {
    if (m_locked || m_clip == nullptr || KvGRegionIsEmpty(m_clip))
        return false;
    m_bounds = KvGRegionGetBounds(m_clip);
    if (m_bounds.width == 0 || m_bounds.height == 0 || !KvGRegionCreate(&m_drawn))
        return false;
    if (!KvWinCreateDibSection(m_paintDc, m_bounds.width, m_bounds.height, m_bitmap, m_pixels)) {
        // Dropping the region keeps lockPixels refusing and leaves nothing behind for a later
        // lock.
        KvGRegionDestroy(m_drawn);
        m_drawn = nullptr;
        return false;
    }
    m_stride = m_bounds.width * 4;
    m_locked = true;
    return true;
}

void KvWinPaintSurface::unlock() {
    if (!m_locked)
        return;
    m_locked = false;
    // Only what was drawn reaches the window.
    if (!KvGRegionIsEmpty(m_drawn)) {
        applyMask();
        HRGN clip = nullptr;
        if (KvWinGdiRegionFromRegion(m_drawn, clip)) {
            // The saved state brings back the DC's own clip, which the drawn region replaces for
            // the blit.
            int saved = SaveDC(m_paintDc);
            SelectClipRgn(m_paintDc, clip);
            HGDIOBJ old = SelectObject(m_blitDc, m_bitmap);
            BitBlt(m_paintDc, m_bounds.x, m_bounds.y, int(m_bounds.width), int(m_bounds.height), m_blitDc, 0, 0,
                   SRCCOPY);
            SelectObject(m_blitDc, old);
            RestoreDC(m_paintDc, saved);
            DeleteObject(clip);
        }
    }
    KvGRegionDestroy(m_drawn);
    m_drawn = nullptr;
    DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_pixels = nullptr;
}

KvWinLayeredSurface::KvWinLayeredSurface(uint32_t *pixels, uint32_t width, uint32_t height,
                                         const KvWinAlphaMask *mask) {
    m_pixels = pixels;
    m_stride = width * 4;
    m_bounds = KvGIntegerRectangleMake(0, 0, width, height);
    m_mask = mask;
    m_opaque = false;
}

bool KvWinLayeredSurface::lock() {
    // The region doubles as the lock flag here: non-null means locked.
    if (m_drawn != nullptr)
        return false;
    return KvGRegionCreate(&m_drawn);
}

void KvWinLayeredSurface::unlock() {
    applyMask();
    KvGRegionDestroy(m_drawn);
    m_drawn = nullptr;
}
