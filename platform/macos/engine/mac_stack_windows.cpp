// The stack window platform over the stand-in's windows.
#include "platform/macos/engine/mac_stack_windows.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"

#include "engine/media/image.h"
#include "engine/objects/stacks/stack.h"
#include "graphics/kv_g_region.h"
#include "platform/macos/engine/mac_cg_images.h"
#include "platform/macos/engine/mac_window_look.h"
#include "platform/macos/engine/mac_window_masks.h"
#include "platform/macos/engine/mac_window_surface.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// The store pixels of a region in points (all of the store for none).
KvGIntegerRectangle DeviceArea(KvMemoryStackSurface &store, KvGRegionRef region, float scale) {
    // The whole store, which is both the answer for no region and the limit any other area is
    // clipped to.
    KvGIntegerRectangle all = KvGIntegerRectangleMake(0, 0, store.getWidth(), store.getHeight());
    if (region == nullptr)
        return all;
    KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
    // The near edges round down and the far edges up, so partly covered pixels are included. At
    // scale 1.5, x 3 and width 5 give left 4 (from 4.5) and right 12.
    int32_t left = int32_t(std::floor(bounds.x * scale));
    int32_t top = int32_t(std::floor(bounds.y * scale));
    // The sum is made in 64 bits, as position plus width could overflow 32.
    int32_t right = int32_t(std::ceil((int64_t(bounds.x) + bounds.width) * scale));
    int32_t bottom = int32_t(std::ceil((int64_t(bounds.y) + bounds.height) * scale));
    // Checked before the subtraction below, where a negative difference cast to unsigned would
    // become a huge size.
    if (right <= left || bottom <= top)
        return KvGIntegerRectangleMake(0, 0, 0, 0);
    // A region may reach past the store on any side; painting there would fall outside its pixels.
    return KvGIntegerRectangleIntersection(
        KvGIntegerRectangleMake(left, top, uint32_t(right - left), uint32_t(bottom - top)), all);
}

// The window's mask for the shape: its alpha plane, or the region the
// display made of its opaque pixels.
CGImageRef MaskFromShape(const KvImageWindowShape &shape) {
    // With the lowest flag bit set, handle is an image that belongs to the shape, so it is
    // retained. The caller therefore owns the result in both cases and must release it, unless it
    // is null.
    if ((shape.flags & 1) != 0)
        return shape.handle != nullptr ? CGImageRetain(static_cast<CGImageRef>(shape.handle)) : nullptr;
    return KvMacWindowMaskCreateFromAlpha(shape.alpha, shape.width, shape.height, shape.stride);
}

// The look a new window of the stack gets.
KvStandinWindowLook LookOfStack(const KvStack &stack) {
    // A stack with a shape record is described as shaped from the start, before its mask is
    // applied.
    KvMacWindowLookInput input{stack.getStoredMode(),
                               stack.getFlag(kKvStackFlagDecorationsGiven),
                               stack.getDecorations(),
                               stack.getFlag(kKvStackFlagResizable),
                               stack.getWindowShapeRecord() != nullptr,
                               g_hidePalettes};
    KvStandinWindowLook look = KvMacWindowLookFor(input);
    // The stack's percentage goes through a whole byte first, giving the same steps as
    // applyWindowAlpha: 50 becomes 127, then about 0.498.
    look.opacity = float(uint8_t(uint32_t(stack.getOpacity()) * 255 / 100)) / 255;
    look.modifiedMark = (stack.getState2() & kKvStackState2ModifiedMark) != 0;
    look.ignoreMouse = (stack.getState2() & kKvStackState2IgnoreMouse) != 0;
    look.opaque = stack.isOpaque();
    return look;
}

// Keeps no state of its own: each call works from the stack and the window id it is given, so one
// shared instance serves all stacks.
class KvMacStackWindows : public KvStackWindowPlatform {
public:
    // Creates the window, then sets its look, then its mask. A result of 0 means no window was
    // made, and nothing needs undoing.
    KvWindowId realizeWindow(KvStack *stack) override {
        KvWindowId window = KvWindowId(KvStandinWindowCreate(stack->getRect()));
        if (window == 0)
            return 0;
        KvStandinWindowSetLook(uint32_t(window), LookOfStack(*stack));
        if (stack->getWindowShapeRecord() != nullptr)
            applyWindowShape(stack, window, stack->getWindowShapeRecord());
        return window;
    }
    void applyWindowShape(KvStack *, KvWindowId window, const KvImageWindowShape *shape) override {
        CGImageRef mask = shape != nullptr ? MaskFromShape(*shape) : nullptr;
        KvStandinWindowSetMask(uint32_t(window), mask);
        // Gives back the reference that MaskFromShape handed over.
        if (mask != nullptr)
            CGImageRelease(mask);
    }
    void destroyWindow(KvStack *, KvWindowId window) override { KvStandinWindowDestroy(uint32_t(window)); }
    void setWindowRect(KvStack *, KvWindowId window, const KvRectangle &contentRect) override {
        KvStandinWindowSetContentFrame(uint32_t(window), contentRect);
    }
    void applyWindowOwner(KvStack *, KvWindowId) override {}
    // Reads the current look and changes only the opacity, so the other settings survive. Alpha
    // 255 is fully opaque; a window without a look is left alone.
    void applyWindowAlpha(KvStack *, KvWindowId window, uint8_t alpha) override {
        KvStandinWindowLook look;
        if (!KvStandinWindowGetLook(uint32_t(window), look))
            return;
        look.opacity = float(alpha) / 255;
        KvStandinWindowSetLook(uint32_t(window), look);
    }
    void disableScreenUpdates() override { NSDisableScreenUpdates(); }
    void enableScreenUpdates() override { NSEnableScreenUpdates(); }
    // Refreshes the same two state bits that LookOfStack sets for a new window, and keeps the rest
    // of the look.
    void applyWindowFlags(KvStack *stack, KvWindowId window) override {
        KvStandinWindowLook look;
        if (!KvStandinWindowGetLook(uint32_t(window), look))
            return;
        look.modifiedMark = (stack->getState2() & kKvStackState2ModifiedMark) != 0;
        look.ignoreMouse = (stack->getState2() & kKvStackState2IgnoreMouse) != 0;
        KvStandinWindowSetLook(uint32_t(window), look);
    }

    void updateWindow(KvStack *stack, KvWindowId window, KvGRegionRef region) override {
        // A stack that is not open is not drawn, even if it still has a window.
        if (stack->getOpenCount() == 0)
            return;
        // The window's redraw: the stack learns the backing scale and
        // renders the region's device pixels through its surface (its tile
        // cache when it has one).
        repaint(window, region, stack->isOpaque(),
                [stack](KvMacWindowSurface &surface, KvGRegionRef, KvGRegionRef pixels, float scale) {
                    // The scale is set before rendering, because the region passed next is in
                    // device pixels at that scale.
                    stack->setPixelScale(scale);
                    stack->renderToSurface(&surface, pixels);
                });
    }

    // The callback gets the region in points, unlike the stack's own rendering, which gets device
    // pixels. The content is treated as opaque, so only a mask makes it transparent.
    void updateWindowWithCallback(KvStack *, KvWindowId window, KvGRegionRef region, KvStackSurfaceCallback callback,
                                  void *state) override {
        if (callback == nullptr)
            return;
        repaint(window, region, true, [callback, state](KvMacWindowSurface &surface, KvGRegionRef points, KvGRegionRef,
                                                  float) { callback(surface, points, state); });
    }

private:
    // One repaint of the region (points; all of the window for none) on a
    // surface over the window's store; a stack that is not opaque keeps
    // the transparency its rendering leaves.
    template <typename Paint> void repaint(KvWindowId window, KvGRegionRef region, bool opaque, Paint paint) {
        // The store and the frame are both needed; without either there is nothing to paint on,
        // and no resources have been taken yet.
        KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(uint32_t(window));
        KvRectangle frame;
        if (store == nullptr || !KvStandinWindowGetContentFrame(uint32_t(window), frame))
            return;
        float scale = KvStandinWindowGetBackingScale(uint32_t(window));
        KvGRegionRef whole = nullptr;
        // No region means the whole window, so one is built from the content size. It stays in
        // whole as well, so that only this region is destroyed at the end and not one the caller
        // passed.
        if (region == nullptr) {
            if (!KvGRegionCreate(&whole) ||
                !KvGRegionAddRect(whole, KvGIntegerRectangleMake(0, 0, frame.width, frame.height))) {
                KvGRegionDestroy(whole);
                return;
            }
            region = whole;
        }
        // The bounding box in device pixels. A region made of separate parts is therefore rendered
        // and reported as one rectangle.
        KvGIntegerRectangle area = DeviceArea(*store, region, scale);
        KvGRegionRef pixels = nullptr;
        CGContextRef context = nullptr;
        // A masked window keeps the transparency outside its mask.
        CGImageRef mask = KvStandinWindowGetMask(uint32_t(window));
        // Either a mask or a stack that is not opaque needs the alpha channel; otherwise the
        // format ignores it.
        bool transparent = mask != nullptr || !opaque;
        // Describes the store's own pixels, with its stride, rather than a separate buffer.
        KvGRaster raster{transparent ? kKvGRasterFormatPremultipliedARGB : kKvGRasterFormatXRGB,
                         store->getWidth(), store->getHeight(), store->getStride(), store->getPixels()};
        // The checks run in order and stop at the first failure, so an empty area creates neither
        // a region nor a context.
        if (area.width != 0 && area.height != 0 && KvGRegionCreate(&pixels) && KvGRegionSetRect(pixels, area) &&
            KvMacCGBitmapContextCreateForRaster(raster, context)) {
            {
                // The inner block ends the surface's life before the context it draws on is
                // released.
                KvMacWindowSurface surface(context, store->getHeight(), region, scale, opaque, mask);
                if (surface.lock()) {
                    // Painting happens only between lock and unlock; when the lock fails, paint is
                    // not called.
                    paint(surface, region, pixels, scale);
                    surface.unlock();
                }
            }
            CGContextRelease(context);
            // Reports the changed area in device pixels, after the surface and context are gone.
            KvStandinWindowContentChanged(uint32_t(window), area);
        }
        // Reached whether or not anything was painted, so the regions made here are freed on both
        // paths.
        KvGRegionDestroy(pixels);
        KvGRegionDestroy(whole);
    }
};

KvMacStackWindows s_stackWindows;

} // namespace

// The object is static, so callers must not delete it.
KvStackWindowPlatform *KvMacStackWindowsGet(void) { return &s_stackWindows; }
