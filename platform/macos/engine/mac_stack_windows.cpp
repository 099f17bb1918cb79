// The stack window platform over the stand-in's windows.
#include "platform/macos/engine/mac_stack_windows.h"

#include <algorithm>
#include <cmath>

#include "engine/core/geometry.h"

#include "engine/objects/stack.h"
#include "graphics/drawing/graphics_context.h"
#include "graphics/kv_g_region.h"
#include "platform/macos/engine/mac_cg_images.h"
#include "platform/macos/engine/mac_window_surface.h"
#include "platform/macos/standin/window_standin.h"

namespace {

// The store pixels of a region in points (all of the store for none).
KvGIntegerRectangle DeviceArea(KvMemoryStackSurface &store, KvGRegionRef region, float scale) {
    KvGIntegerRectangle all = KvGIntegerRectangleMake(0, 0, store.getWidth(), store.getHeight());
    if (region == nullptr)
        return all;
    KvGIntegerRectangle bounds = KvGRegionGetBounds(region);
    int32_t left = int32_t(std::floor(bounds.x * scale));
    int32_t top = int32_t(std::floor(bounds.y * scale));
    int32_t right = int32_t(std::ceil((int64_t(bounds.x) + bounds.width) * scale));
    int32_t bottom = int32_t(std::ceil((int64_t(bounds.y) + bounds.height) * scale));
    if (right <= left || bottom <= top)
        return KvGIntegerRectangleMake(0, 0, 0, 0);
    return KvGIntegerRectangleIntersection(
        KvGIntegerRectangleMake(left, top, uint32_t(right - left), uint32_t(bottom - top)), all);
}

bool PaintCard(KvStackSurface &surface, KvGRegionRef, void *state) {
    auto *job = static_cast<std::pair<KvStack *, KvGIntegerRectangle> *>(state);
    KvStack *stack = job->first;
    KvObject *card = stack->getCurrentCard();
    KvGContextRef library = nullptr;
    if (card == nullptr || !surface.lockGraphics(job->second, library))
        return false;
    float scale = KvStandinWindowGetBackingScale(uint32_t(stack->getWindow()));
    {
        KvGraphicsContext context(library);
        // Device pixels to points.
        KvGContextScaleCTM(library, scale, scale);
        KvRectangle cardRect = card->getRect();
        KvRectangle area{int16_t(std::floor(job->second.x / scale)), int16_t(std::floor(job->second.y / scale)),
                         uint16_t(std::ceil(job->second.width / scale)),
                         uint16_t(std::ceil(job->second.height / scale))};
        area = KvRectangleIntersect(area, cardRect);
        if (area.width != 0 && area.height != 0) {
            context.clipToRect(area);
            card->drawForSnapshot(context, area, false);
        }
    }
    surface.unlockGraphics(job->second, library);
    return true;
}

class KvMacStackWindows : public KvStackWindowPlatform {
public:
    KvWindowId realizeWindow(KvStack *stack) override {
        return KvWindowId(KvStandinWindowCreate(stack->getRect()));
    }
    void destroyWindow(KvStack *, KvWindowId window) override { KvStandinWindowDestroy(uint32_t(window)); }
    void setWindowRect(KvStack *, KvWindowId window, const KvRectangle &contentRect) override {
        KvStandinWindowSetContentFrame(uint32_t(window), contentRect);
    }
    void applyWindowOwner(KvStack *, KvWindowId) override {}
    void applyWindowAlpha(KvStack *, KvWindowId, uint8_t) override {}

    void updateWindow(KvStack *stack, KvWindowId window, KvGRegionRef region) override {
        KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(uint32_t(window));
        KvRectangle frame;
        if (store == nullptr || stack->getOpenCount() == 0 || !KvStandinWindowGetContentFrame(uint32_t(window), frame))
            return;
        float scale = KvStandinWindowGetBackingScale(uint32_t(window));
        KvGRegionRef whole = nullptr;
        if (region == nullptr) {
            if (!KvGRegionCreate(&whole) ||
                !KvGRegionAddRect(whole, KvGIntegerRectangleMake(0, 0, frame.width, frame.height))) {
                KvGRegionDestroy(whole);
                return;
            }
            region = whole;
        }
        std::pair<KvStack *, KvGIntegerRectangle> job{stack, DeviceArea(*store, region, scale)};
        CGContextRef context = nullptr;
        KvGRaster raster{kKvGRasterFormatXRGB, store->getWidth(), store->getHeight(), store->getStride(),
                         store->getPixels()};
        if (job.second.width != 0 && job.second.height != 0 &&
            KvMacCGBitmapContextCreateForRaster(raster, context)) {
            {
                KvMacWindowSurface surface(context, store->getHeight(), region, scale, true);
                if (surface.lock()) {
                    PaintCard(surface, region, &job);
                    surface.unlock();
                }
            }
            CGContextRelease(context);
        }
        KvGRegionDestroy(whole);
    }

    void updateWindowWithCallback(KvStack *, KvWindowId window, KvGRegionRef region, KvStackSurfaceCallback callback,
                                  void *state) override {
        KvMemoryStackSurface *store = KvStandinWindowGetBackingStore(uint32_t(window));
        if (store == nullptr || callback == nullptr || !store->setUpdateRegion(nullptr) || !store->lock())
            return;
        callback(*store, region, state);
        store->unlock();
    }
};

KvMacStackWindows s_stackWindows;

} // namespace

KvStackWindowPlatform *KvMacStackWindowsGet(void) { return &s_stackWindows; }
