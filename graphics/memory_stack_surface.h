// A stack surface over pixels in memory: the window buffer of a test, or of
// a stack drawn without a real window. It paints everything unless given a
// region to paint, and keeps the region drawn by the last paint.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/kv_g_region.h"
#include "graphics/stack_surface.h"

class KvMemoryStackSurface : public KvStackSurface {
public:
    // Cleared pixels; opaque surfaces lock as format 0, others as 1.
    KvMemoryStackSurface(uint32_t width, uint32_t height, bool opaque);
    ~KvMemoryStackSurface() override;
    KvMemoryStackSurface(const KvMemoryStackSurface &) = delete;
    KvMemoryStackSurface &operator=(const KvMemoryStackSurface &) = delete;

    // The region to paint (copied; null paints the whole surface). Applies
    // from the next lock.
    bool setUpdateRegion(KvGRegionRef region);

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

    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    uint32_t getStride() const { return m_width * 4; }
    bool isLocked() const { return m_locked; }
    uint32_t getPixel(uint32_t x, uint32_t y) const { return m_pixels[size_t(y) * m_width + x]; }
    uint32_t *getPixels() { return m_pixels.data(); }
    // Every area locked since the last lock (empty before any).
    KvGRegionRef getDrawnRegion() const { return m_drawn; }

private:
    uint32_t m_width;
    uint32_t m_height;
    bool m_opaque;
    bool m_locked = false;
    std::vector<uint32_t> m_pixels;
    KvGRegionRef m_update = nullptr;
    KvGRegionRef m_drawn = nullptr;
};
