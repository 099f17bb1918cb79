// The surface one repaint of a stand-in window goes through: the engine
// draws into a pixel buffer over the update region's bounds (device
// pixels, allocated on first lock), which is copied into the window's
// drawing context when the surface ends, or draws straight into that
// context (lockTarget, composite). A window mask makes the window's pixels
// outside it transparent.
#pragma once

#include <cstdint>

#include "graphics/kv_g_region.h"
#include "graphics/stack_surface.h"
#include "platform/macos/standin/cg_standin.h"

class KvMacWindowSurface : public KvStackSurface {
public:
    // The region is in points and stays the caller's; the context is the
    // window's (y up, device pixels), retained for the surface's life, as
    // is the mask (device pixels from the window's top-left, or none).
    KvMacWindowSurface(CGContextRef window, uint32_t windowHeightPixels, KvGRegionRef region, float scale,
                       bool opaque, CGImageRef mask = nullptr);
    ~KvMacWindowSurface() override;
    KvMacWindowSurface(const KvMacWindowSurface &) = delete;
    KvMacWindowSurface &operator=(const KvMacWindowSurface &) = delete;

    bool lockGraphics(const KvGIntegerRectangle &area, KvGContextRef &r_context) override;
    void unlockGraphics(const KvGIntegerRectangle &area, KvGContextRef context) override;
    bool lockPixels(const KvGIntegerRectangle &area, KvGRaster &r_raster, KvGIntegerRectangle &r_locked) override;
    void unlockPixels(const KvGIntegerRectangle &area, const KvGRaster &raster) override;
    bool lockTarget(int32_t kind, void *&r_target) override;
    void unlockTarget() override;
    bool composite(const KvGRectangle &destination, KvGImageRef image, const KvGRectangle &source, float opacity,
                   int32_t blendMode) override;
    bool lock() override;
    void unlock() override;
    float getBackingScaleFactor() const { return m_scale; }

private:
    void flush();
    void applyMask();
    // A rectangle of device pixels (y down) in the window context's y-up terms.
    CGRect flipped(double x, double y, double width, double height) const;

    CGContextRef m_window;
    CGImageRef m_mask;
    bool m_maskPending = true;
    uint32_t m_windowHeight;
    float m_scale;
    bool m_opaque;
    // The region's bounds in device pixels, and the buffer over them.
    KvGIntegerRectangle m_bounds{};
    KvGRaster m_raster{};
};
