// One repaint of a stand-in window.
#include "platform/macos/engine/mac_window_surface.h"

#include <cmath>
#include <cstdlib>

#include "platform/macos/engine/mac_cg_images.h"

namespace {

// Points to the device pixels that cover them.
KvGIntegerRectangle ToPixels(const KvGIntegerRectangle &points, float scale) {
    int64_t left = int64_t(std::floor(points.x * double(scale)));
    int64_t top = int64_t(std::floor(points.y * double(scale)));
    int64_t right = int64_t(std::ceil((int64_t(points.x) + points.width) * double(scale)));
    int64_t bottom = int64_t(std::ceil((int64_t(points.y) + points.height) * double(scale)));
    if (right <= left || bottom <= top)
        return KvGIntegerRectangleMake(0, 0, 0, 0);
    return KvGIntegerRectangleMake(int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top));
}

} // namespace

KvMacWindowSurface::KvMacWindowSurface(CGContextRef window, uint32_t windowHeightPixels, KvGRegionRef region,
                                       float scale, bool opaque)
    : m_window(CGContextRetain(window)), m_windowHeight(windowHeightPixels), m_scale(scale),
      m_opaque(opaque) {
    m_bounds = ToPixels(KvGRegionGetBounds(region), scale);
    CGContextSaveGState(m_window);
}

KvMacWindowSurface::~KvMacWindowSurface() {
    flush();
    CGContextRestoreGState(m_window);
    CGContextRelease(m_window);
}

bool KvMacWindowSurface::lock() { return m_window != nullptr; }
void KvMacWindowSurface::unlock() {}

bool KvMacWindowSurface::lockPixels(const KvGIntegerRectangle &area, KvGRaster &r_raster,
                                    KvGIntegerRectangle &r_locked) {
    if (m_bounds.width == 0 || m_bounds.height == 0)
        return false;
    if (m_raster.pixels == nullptr) {
        uint64_t bytes = uint64_t(m_bounds.width) * m_bounds.height * 4;
        if (bytes > UINT32_MAX)
            return false;
        void *pixels = std::calloc(1, size_t(bytes));
        if (pixels == nullptr)
            return false;
        m_raster = KvGRaster{m_opaque ? kKvGRasterFormatXRGB : kKvGRasterFormatPremultipliedARGB, m_bounds.width,
                             m_bounds.height, m_bounds.width * 4, pixels};
    }
    KvGIntegerRectangle locked = KvGIntegerRectangleIntersection(area, m_bounds);
    if (locked.width == 0 || locked.height == 0)
        return false;
    r_raster = m_raster;
    r_raster.width = locked.width;
    r_raster.height = locked.height;
    r_raster.pixels = static_cast<uint8_t *>(m_raster.pixels) + size_t(locked.x - m_bounds.x) * 4 +
                      size_t(m_raster.stride) * size_t(locked.y - m_bounds.y);
    r_locked = locked;
    return true;
}

void KvMacWindowSurface::unlockPixels(const KvGIntegerRectangle &, const KvGRaster &) {}

bool KvMacWindowSurface::lockGraphics(const KvGIntegerRectangle &area, KvGContextRef &r_context) {
    KvGRaster raster;
    KvGIntegerRectangle locked;
    if (!lockPixels(area, raster, locked))
        return false;
    KvGContextRef context;
    if (!KvGContextCreateWithRaster(raster, &context))
        return false;
    KvGContextTranslateCTM(context, -float(locked.x), -float(locked.y));
    KvGContextClipToRect(context, KvGRectangle{float(locked.x), float(locked.y), float(locked.width),
                                               float(locked.height)});
    r_context = context;
    return true;
}

void KvMacWindowSurface::unlockGraphics(const KvGIntegerRectangle &, KvGContextRef context) {
    KvGContextRelease(context);
}

bool KvMacWindowSurface::lockTarget(int32_t, void *&) { return false; }
void KvMacWindowSurface::unlockTarget() {}

bool KvMacWindowSurface::composite(const KvGRectangle &destination, KvGImageRef image, const KvGRectangle &source,
                                   float opacity, int32_t blendMode) {
    return KvStackSurfaceCompositeThroughGraphics(*this, destination, image, source, opacity, blendMode);
}

void KvMacWindowSurface::flush() {
    if (m_raster.pixels == nullptr)
        return;
    CGColorSpaceRef space = KvMacCreateSRGBColorSpace();
    CGImageRef image = space != nullptr
                           ? KvMacRasterCreateCGImage(m_raster,
                                                      KvGIntegerRectangleMake(0, 0, m_raster.width, m_raster.height),
                                                      space, false, false)
                           : nullptr;
    if (image != nullptr) {
        // The window's context has its origin at the bottom left.
        CGRect bounds = CGRectMake(m_bounds.x, double(m_windowHeight) - (double(m_bounds.y) + m_bounds.height),
                                   m_bounds.width, m_bounds.height);
        CGContextSaveGState(m_window);
        CGContextClipToRect(m_window, bounds);
        CGContextSetAlpha(m_window, 1);
        CGContextSetBlendMode(m_window, kCGBlendModeCopy);
        CGContextDrawImage(m_window, bounds, image);
        CGContextRestoreGState(m_window);
        CGImageRelease(image);
    }
    CGColorSpaceRelease(space);
    std::free(m_raster.pixels);
    m_raster.pixels = nullptr;
}
