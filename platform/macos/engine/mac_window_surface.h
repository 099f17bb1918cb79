// The surface one repaint of a stand-in window goes through: the engine
// draws into a pixel buffer over the update region's bounds (device
// pixels, allocated on first lock), which is copied into the window's
// drawing context when the surface ends. Window masks, drawing targets and
// platform compositing are not part of the stand-in's windows.
#pragma once

#include <cstdint>

#include "graphics/kv_g_region.h"
#include "graphics/stack_surface.h"
#include "platform/macos/standin/cg_standin.h"

class KvMacWindowSurface : public KvStackSurface {
public:
    // The region is in points and stays the caller's; the context is the
    // window's (y up, device pixels), retained for the surface's life.
    KvMacWindowSurface(CGContextRef window, uint32_t windowHeightPixels, KvGRegionRef region, float scale,
                       bool opaque);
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

    CGContextRef m_window;
    uint32_t m_windowHeight;
    float m_scale;
    bool m_opaque;
    // The region's bounds in device pixels, and the buffer over them.
    KvGIntegerRectangle m_bounds{};
    KvGRaster m_raster{};
};
