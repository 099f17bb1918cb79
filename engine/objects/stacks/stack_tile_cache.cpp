// A stack drawing through a tile cache: making and configuring the cache,
// a frame of the current card's layers over the black scenery, and the
// frame composited onto the window's surface.
#include <cmath>

#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_region.h"
#include "graphics/kv_tile_cache.h"

namespace {

// Side of a tile when a cache is made; setCompositorTileSize can change it on an existing cache.
constexpr uint32_t kTileSize = 32;
// 32 * 1024 * 1024 bytes, against 4 * 1024 * 1024 for the compositor limit below. Whichever setter
// makes the cache decides the limit; the other then reuses that cache and leaves its limit alone.
constexpr uint32_t kAcceleratedCacheLimit = 33554432;
constexpr uint32_t kCompositorCacheLimit = 4194304;
// A fixed extent, so the scenery region does not follow the window size: 8192 / 32 = 256 tiles a
// side at the initial tile size.
constexpr uint32_t kSceneryExtent = 8192;
constexpr uint32_t kInkBlendSrcOver = 29;

// Paints only the area asked for. The alpha of 1 is what lets the scenery layer be declared
// opaque.
bool FillBlack(void *, KvGContextRef context, const KvGIntegerRectangle &area) {
    KvGContextSetFillRGBAColor(context, 0.0f, 0.0f, 0.0f, 1.0f);
    KvGContextAddRectangle(context,
                           KvGRectangle{float(area.x), float(area.y), float(area.width), float(area.height)});
    KvGContextFill(context);
    return true;
}

} // namespace

void KvStack::destroyTileCache() {
    if (m_view.tileCache == nullptr)
        return;
    KvTileCacheDestroy(m_view.tileCache);
    m_view.tileCache = nullptr;
    // The layer id came from the cache just destroyed, so a later cache must start again from 0.
    m_view.sceneryLayerId = 0;
}

void KvStack::setAcceleratedRendering(bool on) {
    if (on) {
        // An existing cache is kept. If creation fails the pointer stays null, which the other
        // methods here treat as having no cache.
        if (m_view.tileCache == nullptr && !KvTileCacheCreate(kTileSize, kAcceleratedCacheLimit, &m_view.tileCache))
            m_view.tileCache = nullptr;
        if (m_view.tileCache != nullptr) {
            updateTileCacheViewport();
            KvTileCacheSetCompositorType(m_view.tileCache, kKvTileCacheCompositorTypeSoftware);
        }
    } else {
        destroyTileCache();
    }
    dirtyAll();
}

void KvStack::setCompositorType(int32_t type) {
    if (type == kKvTileCacheCompositorTypeNone) {
        // Both setters share one cache, so choosing no compositor also ends accelerated rendering.
        destroyTileCache();
    } else {
        if (m_view.tileCache == nullptr && !KvTileCacheCreate(kTileSize, kCompositorCacheLimit, &m_view.tileCache))
            m_view.tileCache = nullptr;
        if (m_view.tileCache != nullptr) {
            updateTileCacheViewport();
            KvTileCacheSetCompositorType(m_view.tileCache, type);
        }
    }
    dirtyAll();
}

void KvStack::setCompositorCacheLimit(uint32_t bytes) {
    // Without a cache the value is dropped, not remembered: a cache made later starts from the
    // constants above.
    if (m_view.tileCache != nullptr)
        KvTileCacheSetCacheLimit(m_view.tileCache, bytes);
}

void KvStack::setCompositorTileSize(uint32_t pixels) {
    if (m_view.tileCache != nullptr)
        KvTileCacheSetTileSize(m_view.tileCache, pixels);
}

int32_t KvStack::getCompositorType() const {
    return m_view.tileCache != nullptr ? KvTileCacheGetCompositorType(m_view.tileCache) : 0;
}

uint32_t KvStack::getCompositorCacheLimit() const {
    return m_view.tileCache != nullptr ? KvTileCacheGetCacheLimit(m_view.tileCache) : 0;
}

uint32_t KvStack::getCompositorTileSize() const {
    return m_view.tileCache != nullptr ? KvTileCacheGetTileSize(m_view.tileCache) : 0;
}

void KvStack::updateTileCacheViewport() {
    if (m_view.tileCache == nullptr)
        return;
    // A scale that is not positive counts as 1. Rounding up keeps a partly covered last pixel
    // inside the viewport: a width of 101 at scale 1.5 is 151.5 and becomes 152.
    double scale = m_view.pixelScale > 0.0f ? m_view.pixelScale : 1.0;
    KvTileCacheSetViewport(m_view.tileCache,
                           KvGIntegerRectangleMake(0, 0, uint32_t(std::ceil(m_view.windowRect.width * scale)),
                                                   uint32_t(std::ceil(m_view.windowRect.height * scale))));
}

void KvStack::renderTileCacheFrame() {
    KvTileCacheRef cache = m_view.tileCache;
    if (cache == nullptr)
        return;
    // An invalid cache is flushed before the frame begins, so the frame does not build on its old
    // contents.
    if (!KvTileCacheIsValid(cache))
        KvTileCacheFlush(cache);
    KvTileCacheBeginFrame(cache);
    KvObject *card = getCurrentCard();
    // The card's layers are brought up to date inside the frame, before the scenery is rendered.
    if (card != nullptr && card->getType() == kKvObjectTypeCard)
        static_cast<KvCard *>(card)->recomputeLayers();
    KvTileCacheLayer scenery{};
    // The id goes in from the last frame, 0 at first, and is stored again after rendering, so the
    // cache can recognise the same layer from frame to frame.
    scenery.id = m_view.sceneryLayerId;
    scenery.region = scenery.clip = KvGIntegerRectangleMake(0, 0, kSceneryExtent, kSceneryExtent);
    scenery.opaque = true;
    scenery.opacity = 255;
    scenery.ink = kInkBlendSrcOver;
    scenery.render = FillBlack;
    scenery.render_context = nullptr;
    KvTileCacheRenderScenery(cache, scenery);
    m_view.sceneryLayerId = scenery.id;
    KvTileCacheEndFrame(cache);
}

void KvStack::flushTileCache() {
    if (m_view.tileCache != nullptr)
        KvTileCacheFlush(m_view.tileCache);
}

void KvStack::deactivateTileCache() {
    if (m_view.tileCache != nullptr)
        KvTileCacheDeactivate(m_view.tileCache);
}

bool KvStack::renderTileCacheToSurface(KvStackSurface *surface, KvGRegionRef region) {
    KvTileCacheRef cache = m_view.tileCache;
    if (cache == nullptr || surface == nullptr || region == nullptr)
        return false;
    renderTileCacheFrame();
    // Validity is asked again because rendering the frame may have changed it; on false nothing
    // has been composited onto the surface.
    if (!KvTileCacheIsValid(cache))
        return false;
    return KvTileCacheComposite(cache, surface, region);
}
