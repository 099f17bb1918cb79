// The tile cache's records and the steps its frames, display list and
// dirty marking share: tile lists, allocation, the budget, tile ranges and
// storing a tile's pixels.
#pragma once

#include <cstdint>

#include "graphics/kv_tile_cache.h"

constexpr uint32_t kKvTileCacheMaximumTileCount = 65536;
constexpr uint32_t kKvTileCacheMaximumSpriteCount = 65536;
// Grid columns and rows are 8-bit.
constexpr uint32_t kKvTileCacheMaximumTilesAcross = 256;
// Layer numbers are 16-bit; 0 means none.
constexpr uint32_t kKvTileCacheMaximumSceneryLayers = 65535;
constexpr uint16_t kKvTileCacheCovered = 0xFFFF;

enum : uint8_t {
    kKvTileClassTransparent = 0,
    kKvTileClassTranslucent = 0x7F,
    kKvTileClassOpaque = 0xFF,
};

struct KvTileCacheTile {
    // Scenery: front-most and back-most layer of the span; sprite: lower is
    // the sprite id and upper 0.
    uint16_t lower;
    uint16_t upper;
    uint16_t next;
    uint16_t previous;
    // Scenery: grid column and row; sprite: place in the sprite's grid.
    uint8_t x;
    uint8_t y;
    uint8_t tile_class;
    uint8_t solid;
    // Which list holds the tile (KvTileCacheListKind), so that no tile is
    // unlinked from a list it is not in.
    uint8_t list;
    // Solid: the pixel; otherwise the back end's handle (0: none).
    uint64_t data;
};

enum KvTileCacheListKind : uint8_t {
    kKvTileCacheInNoList = 0,
    kKvTileCacheInUsedList = 1,
    kKvTileCacheInDiscardList = 2,
    kKvTileCacheInFreeList = 3,
};

struct KvTileCacheCell {
    uint16_t *ids;
    uint32_t count;
};

struct KvTileCacheSprite {
    KvTileCacheRenderCallback render;
    void *render_context;
    int32_t x_offset;
    int32_t y_offset;
    uint8_t left;
    uint8_t top;
    uint8_t right;
    uint8_t bottom;
    uint16_t *grid;
};

struct KvTileCacheList {
    uint16_t first;
    uint16_t last;
};

struct KvTileCacheFrameCell {
    uint16_t lower;
    uint16_t upper;
    uint16_t old_lower;
    uint16_t old_upper;
};

struct KvTileCacheRenderer {
    KvTileCacheRenderCallback render;
    void *context;
};

// A growable array of ids.
struct KvTileCacheIdList {
    uint16_t *ids;
    uint32_t count;
    uint32_t capacity;
};

struct KvTileCache {
    bool valid;
    bool flushed;
    uint32_t tile_size;
    uint32_t cache_size;
    uint32_t cache_limit;
    int32_t compositor_type;
    KvTileCacheCompositor compositor;
    KvGIntegerRectangle viewport;
    int32_t tiles_across;
    int32_t tiles_down;
    KvTileCacheCell *cells;

    KvTileCacheSprite *sprites;
    uint32_t sprite_count;

    KvTileCacheTile *tiles;
    uint32_t tile_count;
    uint32_t tile_capacity;
    KvTileCacheList used;
    KvTileCacheList discarded;
    KvTileCacheList free;
    uint32_t cursor;

    uint16_t *display;
    uint32_t display_count;
    uint32_t display_capacity;

    uint16_t *layer_map;
    uint32_t layer_map_count;
    KvTileCacheRenderer *renderers;
    uint32_t scenery_count;
    uint32_t renderer_capacity;
    KvTileCacheIdList new_scenery;
    KvTileCacheIdList new_sprite;
    KvTileCacheFrameCell *frame_cells;
    uint32_t *scratch;
};

// Growth by doubling from the first capacity; false (and nothing changed)
// when memory runs out.
bool KvTileCacheGrow(void *&x_block, uint32_t &x_capacity, uint32_t needed, uint32_t first, size_t element_size);
bool KvTileCacheIdListAppend(KvTileCacheIdList &list, uint16_t id);
bool KvTileCacheDisplayAppend(KvTileCache &cache, uint16_t word);

// Moves the tile to the front of the used list.
void KvTileCacheTouch(KvTileCache &cache, uint16_t id);
// A touched new tile, or 0 (the cache made invalid).
uint16_t KvTileCacheAllocateTile(KvTileCache &cache);
// Into the discard list; its pixels stay until the next frame begins.
void KvTileCacheDiscardTile(KvTileCache &cache, uint16_t id);
// Releases the stored pixels.
void KvTileCacheDropTilePixels(KvTileCache &cache, uint16_t id);
// Pixels released, into the free list (a tile no cell or grid names).
void KvTileCacheFreeTile(KvTileCache &cache, uint16_t id);
// Out of its cell or sprite grid, pixels released, into the free list.
void KvTileCacheDropTileCompletely(KvTileCache &cache, uint16_t id);
// The grid place of a sprite tile, or null when outside the grid.
uint16_t *KvTileCacheSpritePlace(KvTileCacheSprite &sprite, int64_t tx, int64_t ty);
// Evicts least recently used tiles the frame has not touched until one
// more stored tile fits; false (invalid) when it cannot.
bool KvTileCacheMakeRoom(KvTileCache &cache);
// The tile's t x t pixels at tile offset (ox, oy) of a bitmap's pixels.
bool KvTileCacheStoreTile(KvTileCache &cache, uint16_t id, const uint32_t *pixels, uint32_t width,
                          uint32_t stride, uint32_t ox, uint32_t oy);

// Cells of a window rectangle: outer (touched) and inner (wholly inside)
// ranges, clamped to the grid.
struct KvTileCacheRange {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
KvTileCacheRange KvTileCacheOuterRange(const KvTileCache &cache, const KvGIntegerRectangle &r);
KvTileCacheRange KvTileCacheInnerRange(const KvTileCache &cache, const KvGIntegerRectangle &r);
int64_t KvTileCacheFloorDivide(int64_t a, int64_t b);
int64_t KvTileCacheCeilDivide(int64_t a, int64_t b);

bool KvTileCacheReplay(KvTileCache &cache);
void KvTileCacheRemapCells(KvTileCache &cache);
