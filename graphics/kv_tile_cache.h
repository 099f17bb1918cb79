// The tile cache of a stack window drawn with accelerated rendering. The
// window is cut into square tiles; each frame the stack passes its layers
// front to back (scenery layers, flattened into the window's tiles, and
// sprites, kept in tiles of their own), the cache renders only the tiles it
// does not hold yet, within a memory budget, and writes a display list that
// a compositor back end replays onto the window surface.
//
// There are no error codes: every failure clears the valid flag, frame and
// composite steps then do nothing and the stack draws without the cache
// until its next update flushes it. Main thread only.
//
// Rectangles are the library's integer ones; where the cache stands for the
// engine's 16-bit rectangles (sprite clips of the display list, the frame
// area of a back end) their values are clamped to x, y in -32768 .. 32767
// and width, height in 0 .. 65535.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "graphics/kv_g_context.h"
#include "graphics/kv_g_geometry.h"
#include "graphics/kv_g_image.h"
#include "graphics/kv_g_region.h"
#include "graphics/stack_surface.h"

typedef struct KvTileCache *KvTileCacheRef;

// Compositor types (Interface.CompositorType).
enum KvTileCacheCompositorType : int32_t {
    kKvTileCacheCompositorTypeNone = 0,
    kKvTileCacheCompositorTypeSoftware = 1,
    kKvTileCacheCompositorTypeCoreGraphics = 2,
    kKvTileCacheCompositorTypeOpenGL = 3,
    kKvTileCacheCompositorTypeStaticOpenGL = 4,
    kKvTileCacheCompositorTypeDynamicOpenGL = 5,
};

// The back end: a null operation is skipped and counts as success, except
// allocateTile (storing a tile fails without it) and the snapshot pair (a
// snapshot needs both).
struct KvTileCacheCompositor {
    void *context;
    void (*destroy)(void *context);
    void (*flush)(void *context);
    bool (*beginTiling)(void *context);
    bool (*endTiling)(void *context);
    // tile size x tile size pixels at pixels, rows stride bytes apart.
    bool (*allocateTile)(void *context, int32_t tile_size, const uint32_t *pixels, uint32_t stride,
                         uint64_t *r_handle);
    void (*deallocateTile)(void *context, uint64_t handle);
    bool (*beginFrame)(void *context, KvStackSurface *surface, KvGRegionRef region);
    bool (*endFrame)(void *context, KvStackSurface *surface);
    bool (*beginLayer)(void *context, const KvGIntegerRectangle &clip, uint32_t opacity, uint32_t ink);
    bool (*endLayer)(void *context);
    // (x, y) is the tile's top-left in window coordinates.
    bool (*compositeTile)(void *context, int32_t x, int32_t y, uint64_t handle);
    bool (*compositeColor)(void *context, int32_t x, int32_t y, uint32_t pixel);
    bool (*beginSnapshot)(void *context, const KvGIntegerRectangle &area, KvGRaster &raster);
    bool (*endSnapshot)(void *context, const KvGIntegerRectangle &area, KvGRaster &raster);
};

// Draws a layer into the context, which is clipped to the tiles being
// rendered; bounds is their bounding box. Scenery draws in window
// coordinates, a sprite relative to the top-left of its region. False makes
// the cache invalid.
typedef bool (*KvTileCacheRenderCallback)(void *context, KvGContextRef graphics, const KvGIntegerRectangle &bounds);

// One scenery layer or sprite of a frame.
struct KvTileCacheLayer {
    // In: the number (scenery) or sprite id the layer got in the previous
    // frame, 0 when new; out: the one it has now, to pass next frame.
    uint32_t id;
    KvGIntegerRectangle region;
    // Every pixel of the region is painted opaquely.
    bool opaque;
    // Sprites: the area the sprite may show through.
    KvGIntegerRectangle clip;
    // 0-255; scenery uses it only in the opaque test.
    uint32_t opacity;
    // Sprites: the ink (0-49) it is composited with; larger inks composite
    // source-over.
    uint32_t ink;
    KvTileCacheRenderCallback render;
    void *render_context;
};

KV_API bool KvTileCacheCreate(uint32_t tile_size, uint32_t cache_limit, KvTileCacheRef *r_cache);
KV_API void KvTileCacheDestroy(KvTileCacheRef cache);

// Flushes, replaces the back end; type 1 installs the software compositor.
// A supported type without a back end here leaves the table empty, so the
// first stored tile makes the cache invalid.
KV_API void KvTileCacheSetCompositorType(KvTileCacheRef cache, int32_t type);
KV_API int32_t KvTileCacheGetCompositorType(KvTileCacheRef cache);
// From the installed platform record.
KV_API bool KvTileCacheSupportsCompositorType(int32_t type);
// The back end of the recorded type again, valid, without a flush.
KV_API void KvTileCacheActivate(KvTileCacheRef cache);
KV_API void KvTileCacheDeactivate(KvTileCacheRef cache);

KV_API bool KvTileCacheIsValid(KvTileCacheRef cache);
KV_API bool KvTileCacheIsFlushed(KvTileCacheRef cache);
KV_API void KvTileCacheInvalidate(KvTileCacheRef cache);
KV_API uint32_t KvTileCacheGetCacheLimit(KvTileCacheRef cache);
// Flushes first when the limit falls below the bytes held.
KV_API void KvTileCacheSetCacheLimit(KvTileCacheRef cache, uint32_t limit);
// Bytes held by stored (non-solid) tiles.
KV_API uint32_t KvTileCacheGetCacheSize(KvTileCacheRef cache);
KV_API uint32_t KvTileCacheGetTileSize(KvTileCacheRef cache);
// A new size flushes; the grid is rebuilt through an empty viewport even
// for the current size, so scenery tiles go and sprite tiles stay.
KV_API void KvTileCacheSetTileSize(KvTileCacheRef cache, uint32_t size);
KV_API KvGIntegerRectangle KvTileCacheGetViewport(KvTileCacheRef cache);
// Flushes an invalid cache first; the same viewport again does nothing; a
// viewport grown at the same origin keeps every fully covered old cell.
// Over 256 tiles across or down, each frame invalidates the cache.
KV_API void KvTileCacheSetViewport(KvTileCacheRef cache, const KvGIntegerRectangle &viewport);
// Drops every tile and sprite; valid and flushed until the end of the next
// frame.
KV_API void KvTileCacheFlush(KvTileCacheRef cache);
// Drops every tile the last frame did not use.
KV_API void KvTileCacheCompact(KvTileCacheRef cache);

// Dirty marking of scenery layer n in an area (window coordinates).
KV_API void KvTileCacheInsertSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &area);
KV_API void KvTileCacheRemoveSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &area);
KV_API void KvTileCacheUpdateSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &area);
KV_API void KvTileCacheReshapeSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &old_area,
                                           const KvGIntegerRectangle &new_area);
// Sprite marking; nothing while invalid or flushed, or for id 0. A removed
// sprite's grid is cleared; its slot stays taken until the next flush.
KV_API void KvTileCacheRemoveSprite(KvTileCacheRef cache, uint32_t id);
// The area is relative to the sprite's origin.
KV_API void KvTileCacheUpdateSprite(KvTileCacheRef cache, uint32_t id, const KvGIntegerRectangle &area);
KV_API void KvTileCacheScrollSprite(KvTileCacheRef cache, uint32_t id, int32_t dx, int32_t dy);

// One frame: begin, the layers front to back, end (which renders the new
// tiles). The last layers must be opaque and cover the viewport.
KV_API void KvTileCacheBeginFrame(KvTileCacheRef cache);
KV_API void KvTileCacheRenderScenery(KvTileCacheRef cache, KvTileCacheLayer &layer);
KV_API void KvTileCacheRenderSprite(KvTileCacheRef cache, KvTileCacheLayer &layer);
KV_API void KvTileCacheEndFrame(KvTileCacheRef cache);

// Replays the display list onto the surface through the back end; false
// when a back-end step refused (the cache stays valid).
KV_API bool KvTileCacheComposite(KvTileCacheRef cache, KvStackSurface *surface, KvGRegionRef region);
// The display list replayed into a new image of the area; needs the back
// end's snapshot pair.
KV_API bool KvTileCacheSnapshot(KvTileCacheRef cache, const KvGIntegerRectangle &area, KvGImageRef *r_image);

// What a test or a statistics reader can see of the display list.
KV_API uint32_t KvTileCacheGetDisplayListCount(KvTileCacheRef cache);
KV_API const uint16_t *KvTileCacheGetDisplayList(KvTileCacheRef cache);

// Fills the table of a back end for the cache; false leaves it as it was.
typedef bool (*KvTileCacheCompositorConfigure)(KvTileCacheRef cache, KvTileCacheCompositor &r_compositor);
// The back end that setting a compositor type installs: type 1 starts as
// the software compositor; a platform layer registers its own types (and
// tests their doubles). Null removes one.
KV_API void KvTileCacheRegisterCompositor(int32_t type, KvTileCacheCompositorConfigure configure);

// Compositor type 1: stored tiles are blocks of memory composited into the
// locked pixels of the surface with the pixel combiners.
KV_API bool KvTileCacheSoftwareCompositorConfigure(KvTileCacheRef cache, KvTileCacheCompositor &r_compositor);
