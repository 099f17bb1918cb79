// The in-memory stack surface.
#include "graphics/memory_stack_surface.h"

// Serves paint requests from a vector of 32-bit pixels. A paint starts with lock, which empties
// the drawn region; lockPixels then clips the requested area, adds it to that region and hands out
// a raster pointing straight into the vector, so unlocking has nothing to write back. lockGraphics
// wraps such a raster in a context that draws in window coordinates, limited to the update region.
KvMemoryStackSurface::KvMemoryStackSurface(uint32_t width, uint32_t height, bool opaque)
    : m_width(width), m_height(height), m_opaque(opaque), m_pixels(size_t(width) * height, 0) {}

KvMemoryStackSurface::~KvMemoryStackSurface() {
    KvGRegionDestroy(m_update);
    KvGRegionDestroy(m_drawn);
}

// The old region is destroyed before the copy, so it is gone even when this returns false.
bool KvMemoryStackSurface::setUpdateRegion(KvGRegionRef region) {
    KvGRegionDestroy(m_update);
    m_update = nullptr;
    return region == nullptr || KvGRegionCopy(region, &m_update);
}

// Locks do not nest. The flag is set last, so a failed lock needs no unlock.
bool KvMemoryStackSurface::lock() {
    if (m_locked)
        return false;
    if (m_drawn == nullptr && !KvGRegionCreate(&m_drawn))
        return false;
    KvGRegionSetEmpty(m_drawn);
    m_locked = true;
    return true;
}

void KvMemoryStackSurface::unlock() { m_locked = false; }

bool KvMemoryStackSurface::lockPixels(const KvGIntegerRectangle &area, KvGRaster &r_raster,
                                      KvGIntegerRectangle &r_locked) {
    KvGIntegerRectangle locked = KvGIntegerRectangleIntersection(area, KvGIntegerRectangleMake(0, 0, m_width, m_height));
    if (locked.width == 0 || locked.height == 0)
        return false;
    // No drawn region exists before the first lock; pixels can be locked even then, but nothing is
    // recorded.
    if (m_drawn != nullptr && !KvGRegionAddRect(m_drawn, locked))
        return false;
    r_raster.format = m_opaque ? kKvGRasterFormatXRGB : kKvGRasterFormatPremultipliedARGB;
    r_raster.width = locked.width;
    r_raster.height = locked.height;
    r_raster.stride = getStride();
    // The stride remains that of the whole surface: at width 100, an area at (10, 2) starts at
    // pixel 210 and its rows lie 400 bytes apart.
    r_raster.pixels = m_pixels.data() + size_t(locked.y) * m_width + uint32_t(locked.x);
    r_locked = locked;
    return true;
}

void KvMemoryStackSurface::unlockPixels(const KvGIntegerRectangle &, const KvGRaster &) {}

bool KvMemoryStackSurface::lockGraphics(const KvGIntegerRectangle &area, KvGContextRef &r_context) {
    KvGRaster raster;
    KvGIntegerRectangle locked;
    if (!lockPixels(area, raster, locked))
        return false;
    KvGContextRef context;
    if (!KvGContextCreateWithRaster(raster, &context))
        return false;
    // Window point (locked.x, locked.y) now lands on the raster's first pixel.
    KvGContextTranslateCTM(context, -float(locked.x), -float(locked.y));
    if (m_update != nullptr) {
        // The region is in window pixels; the context's device starts at the
        // locked area.
        KvGRegionRef shifted;
        if (!KvGRegionCopy(m_update, &shifted)) {
            KvGContextRelease(context);
            return false;
        }
        KvGRegionOffset(shifted, -locked.x, -locked.y);
        KvGContextClipToDeviceRegion(context, shifted);
        KvGRegionDestroy(shifted);
    }
    KvGContextClipToRect(context, KvGRectangle{float(locked.x), float(locked.y), float(locked.width),
                                               float(locked.height)});
    r_context = context;
    return true;
}

void KvMemoryStackSurface::unlockGraphics(const KvGIntegerRectangle &area, KvGContextRef context) {
    KvGContextRelease(context);
    // An empty raster is enough because unlockPixels ignores its arguments.
    KvGRaster raster{};
    unlockPixels(area, raster);
}

bool KvMemoryStackSurface::lockTarget(int32_t, void *&r_target) {
    r_target = nullptr;
    return false;
}

void KvMemoryStackSurface::unlockTarget() {}

bool KvMemoryStackSurface::composite(const KvGRectangle &destination, KvGImageRef image, const KvGRectangle &source,
                                     float opacity, int32_t blendMode) {
    return KvStackSurfaceCompositeThroughGraphics(*this, destination, image, source, opacity, blendMode);
}
