// The window surface the engine paints a stack into: a platform window's
// buffer, a layered window's bitmap, or memory in tests. Areas are in the
// window's device pixels. Each lock pairs with its unlock; lock and unlock
// bracket one paint of the surface.
#pragma once

#include <cstdint>

#include "graphics/kv_g_context.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_image.h"
#include "graphics/kv_g_region.h"

// lockTarget kinds: 3 is a platform drawing context (bottom-left origin).
constexpr int32_t kKvStackSurfaceTargetPlatformContext = 3;

class KvStackSurface {
public:
    virtual ~KvStackSurface() = default;
    // A library context over the pixels of the area (lockPixels), whose
    // user space is the window's device pixels, clipped to the area and to
    // the region being painted. False when nothing of the area can be drawn.
    virtual bool lockGraphics(const KvGIntegerRectangle &area, KvGContextRef &r_context) = 0;
    virtual void unlockGraphics(const KvGIntegerRectangle &area, KvGContextRef context) = 0;
    // The area cut to the surface; false when nothing is left. The locked
    // area counts as drawn; the raster addresses its top-left pixel.
    virtual bool lockPixels(const KvGIntegerRectangle &area, KvGRaster &r_raster,
                            KvGIntegerRectangle &r_locked) = 0;
    virtual void unlockPixels(const KvGIntegerRectangle &area, const KvGRaster &raster) = 0;
    // A platform drawing target of the kind; false when there is none.
    virtual bool lockTarget(int32_t kind, void *&r_target) = 0;
    virtual void unlockTarget() = 0;
    // Draws the source rectangle of the image (image pixels) scaled into the
    // destination with the opacity (0..1) and blend mode.
    virtual bool composite(const KvGRectangle &destination, KvGImageRef image, const KvGRectangle &source,
                           float opacity, int32_t blendMode) = 0;
    // False when the surface cannot be painted (or is already locked).
    virtual bool lock() = 0;
    virtual void unlock() = 0;
};

// Paints a region of a window on its surface in place of the window's own
// rendering (visual effects); the region is in window coordinates.
typedef bool (*KvStackSurfaceCallback)(KvStackSurface &surface, KvGRegionRef region, void *state);

// The composite every surface with a graphics lock shares: lockGraphics over
// the destination's integer bounds, then the image drawn unfiltered. Only
// the part of the source inside the image is drawn, into the matching part
// of the destination.
bool KvStackSurfaceCompositeThroughGraphics(KvStackSurface &surface, const KvGRectangle &destination,
                                            KvGImageRef image, const KvGRectangle &source, float opacity,
                                            int32_t blendMode);
