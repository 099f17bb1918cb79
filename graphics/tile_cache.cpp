/*
 * Keeps rendered square tiles of a viewport and of sprites, so that only changed areas need
 * rendering again. Tiles live in one table and are named by 16-bit ids, with 0 meaning no tile;
 * viewport cells and sprite grids refer to them by id. A listed tile is in the used, discarded or
 * free list: updates discard tiles, while eviction frees them from the old end of the used list.
 * Storing a tile keeps a single colour in the record itself and hands other pixels to the
 * compositor, counted against the cache limit. Failures clear the valid flag, and a flush empties
 * the cache and sets it again.
 */
#include <algorithm>
#include <cstring>

#include "foundation/kv_memory.h"
#include "foundation/platform_record.h"
#include "graphics/tile_cache_internal.h"

namespace {

// The largest tile takes 4096 * 4096 * 4 = 67108864 bytes, so the 32-bit size products in
// StoreTile and DropTilePixels cannot overflow.
constexpr uint32_t kMaximumTileSize = 4096;

KvTileCacheCompositorConfigure g_configures[kKvTileCacheCompositorTypeDynamicOpenGL + 1];
bool g_configuresStarted = false;

// The software entry is filled in on the first call; types with nothing registered stay null, as
// does the answer for a type out of range.
KvTileCacheCompositorConfigure ConfigureFor(int32_t type) {
    if (!g_configuresStarted) {
        g_configures[kKvTileCacheCompositorTypeSoftware] = KvTileCacheSoftwareCompositorConfigure;
        g_configuresStarted = true;
    }
    if (type < 0 || type > kKvTileCacheCompositorTypeDynamicOpenGL)
        return nullptr;
    return g_configures[type];
}

// Links of the three lists.
KvTileCacheList &ListOf(KvTileCache &cache, uint8_t kind) {
    switch (kind) {
    case kKvTileCacheInDiscardList:
        return cache.discarded;
    case kKvTileCacheInFreeList:
        return cache.free;
    default:
        return cache.used;
    }
}

// Takes a tile out of whichever list holds it, and does nothing for an unlisted one. Links are
// ids, with 0 ending a list in both directions.
void Unlink(KvTileCache &cache, uint16_t id) {
    KvTileCacheTile &tile = cache.tiles[id];
    if (tile.list == kKvTileCacheInNoList)
        return;
    // Eviction runs only while the cursor is non-zero, so the cursor must move on before its tile
    // leaves. With the used list 5, 3, 8 and the cursor on 3, dropping 8 and then 3 sets the
    // cursor to 0 and leaves 5 in place.
    if (tile.list == kKvTileCacheInUsedList && cache.cursor == id)
        cache.cursor = tile.next;
    KvTileCacheList &list = ListOf(cache, tile.list);
    if (tile.previous != 0)
        cache.tiles[tile.previous].next = tile.next;
    else
        list.first = tile.next;
    if (tile.next != 0)
        cache.tiles[tile.next].previous = tile.previous;
    else
        list.last = tile.previous;
    tile.next = tile.previous = 0;
    tile.list = kKvTileCacheInNoList;
}

// The tile must be unlinked first, since its old links are overwritten without repairing its
// neighbours. In an empty list the tile becomes both first and last.
void PushFront(KvTileCache &cache, uint8_t kind, uint16_t id) {
    KvTileCacheList &list = ListOf(cache, kind);
    KvTileCacheTile &tile = cache.tiles[id];
    tile.previous = 0;
    tile.next = list.first;
    if (list.first != 0)
        cache.tiles[list.first].previous = id;
    else
        list.last = id;
    list.first = id;
    tile.list = kind;
}

void FreeCells(KvTileCacheCell *cells, int64_t count) {
    if (cells == nullptr)
        return;
    for (int64_t i = 0; i < count; i++)
        KvMemoryDeallocate(cells[i].ids);
    KvMemoryDeallocate(cells);
}

// A viewport too large for a grid has column and row counts but no cells, hence the null test.
int64_t CellCount(const KvTileCache &cache) {
    return cache.cells == nullptr ? 0 : int64_t(cache.tiles_across) * cache.tiles_down;
}

void DestroyCompositor(KvTileCache &cache) {
    if (cache.compositor.destroy != nullptr)
        cache.compositor.destroy(cache.compositor.context);
    // Clearing the callbacks keeps a second call from destroying the same context again.
    cache.compositor = KvTileCacheCompositor{};
}

// If no configure function exists or it fails, the cache keeps the empty compositor that the
// callers left after DestroyCompositor. Users of the callbacks therefore test them for null.
void InstallCompositor(KvTileCache &cache) {
    KvTileCacheCompositorConfigure configure = ConfigureFor(cache.compositor_type);
    KvTileCacheCompositor compositor{};
    if (configure != nullptr && configure(&cache, compositor))
        cache.compositor = compositor;
}

// Keeps the tiles whose span does not contain both a and b.
void DiscardSceneryTiles(KvTileCache &cache, uint32_t a, uint32_t b, const KvGIntegerRectangle &area) {
    if (cache.cells == nullptr)
        return;
    // The outer range is used because a tile that the area only partly covers is stale as well.
    KvTileCacheRange range = KvTileCacheOuterRange(cache, area);
    for (int32_t row = range.top; row < range.bottom; row++)
        for (int32_t column = range.left; column < range.right; column++) {
            KvTileCacheCell &cell = cache.cells[int64_t(row) * cache.tiles_across + column];
            uint32_t kept = 0;
            for (uint32_t i = 0; i < cell.count; i++) {
                uint16_t id = cell.ids[i];
                const KvTileCacheTile &tile = cache.tiles[id];
                // Spans include both ends. A tile spanning 2 to 5 is discarded for a = b = 4, but
                // kept for a = 5, b = 6 because it does not reach 6.
                if (a < tile.lower || tile.upper < b)
                    cell.ids[kept++] = id;
                else
                    KvTileCacheDiscardTile(cache, id);
            }
            cell.count = kept;
            if (kept == 0) {
                KvMemoryDeallocate(cell.ids);
                cell.ids = nullptr;
            }
        }
}

// Sprite ids start at 1, so sprite id sits at index id - 1. Null tells the callers there is
// nothing to mark: the cache is invalid or flushed, the id is out of range, or the record has no
// render function.
KvTileCacheSprite *MarkableSprite(KvTileCache *cache, uint32_t id) {
    if (cache == nullptr || !cache->valid || cache->flushed || id == 0 || id > cache->sprite_count)
        return nullptr;
    KvTileCacheSprite &sprite = cache->sprites[id - 1];
    return sprite.render != nullptr ? &sprite : nullptr;
}

}  // namespace

// Doubles the capacity until needed fits, starting from first for an empty array: with first = 16,
// a need of 17 gives 32. The block and capacity are written back only on success, so a failure
// leaves the caller's array as it was. A successful call may move the block, which makes earlier
// pointers and references into it stale.
bool KvTileCacheGrow(void *&x_block, uint32_t &x_capacity, uint32_t needed, uint32_t first, size_t element_size) {
    if (needed <= x_capacity)
        return true;
    // Held in 64 bits so that doubling past UINT32_MAX is detected instead of wrapping to a small
    // number.
    uint64_t capacity = x_capacity == 0 ? first : x_capacity;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > UINT32_MAX)
        return false;
    void *block = x_block;
    size_t count = x_capacity;
    if (!KvMemoryReallocateArray(size_t(capacity), element_size, &block, &count))
        return false;
    x_block = block;
    x_capacity = uint32_t(capacity);
    return true;
}

bool KvTileCacheIdListAppend(KvTileCacheIdList &list, uint16_t id) {
    void *block = list.ids;
    if (!KvTileCacheGrow(block, list.capacity, list.count + 1, 2, sizeof(uint16_t)))
        return false;
    list.ids = static_cast<uint16_t *>(block);
    list.ids[list.count++] = id;
    return true;
}

bool KvTileCacheDisplayAppend(KvTileCache &cache, uint16_t word) {
    void *block = cache.display;
    if (!KvTileCacheGrow(block, cache.display_capacity, cache.display_count + 1, 16, sizeof(uint16_t))) {
        // A display list that lacks a word would be misread on replay, so the cache is given up.
        cache.valid = false;
        return false;
    }
    cache.display = static_cast<uint16_t *>(block);
    cache.display[cache.display_count++] = word;
    return true;
}

// C++ division truncates towards zero, which is wrong for coordinates left of or above the origin.
// For -5 / 4 the quotient is -1 with a remainder, and the differing signs lower it to -2. b must
// not be 0.
int64_t KvTileCacheFloorDivide(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Rounds up only when the signs agree: 5 / 4 gives 2, while -5 / 4 stays at the truncated -1.
int64_t KvTileCacheCeilDivide(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) == (b < 0)) ? q + 1 : q;
}

namespace {
KvTileCacheRange ClampRange(const KvTileCache &cache, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    left = std::max<int64_t>(left, 0);
    top = std::max<int64_t>(top, 0);
    right = std::min<int64_t>(right, cache.tiles_across);
    bottom = std::min<int64_t>(bottom, cache.tiles_down);
    // Left and top are pulled back to right and bottom, so a range outside the grid comes out
    // empty. With 10 columns, 12 to 15 becomes 10 to 10 and a loop over it does not run.
    return KvTileCacheRange{int32_t(std::min(left, right)), int32_t(std::min(top, bottom)), int32_t(right),
                            int32_t(bottom)};
}
}  // namespace

// Covers the tiles that the rectangle touches at all, relative to the viewport origin. With
// 256-pixel tiles and the viewport at 0, x = 100 and width = 500 give columns 0 to 3, the end
// being exclusive.
KvTileCacheRange KvTileCacheOuterRange(const KvTileCache &cache, const KvGIntegerRectangle &r) {
    int64_t t = cache.tile_size, x = int64_t(r.x) - cache.viewport.x, y = int64_t(r.y) - cache.viewport.y;
    return ClampRange(cache, KvTileCacheFloorDivide(x, t), KvTileCacheFloorDivide(y, t),
                      KvTileCacheCeilDivide(x + r.width, t), KvTileCacheCeilDivide(y + r.height, t));
}

// Covers only tiles lying wholly inside the rectangle. The same x = 100 and width = 500 give
// columns 1 to 2, so just column 1.
KvTileCacheRange KvTileCacheInnerRange(const KvTileCache &cache, const KvGIntegerRectangle &r) {
    int64_t t = cache.tile_size, x = int64_t(r.x) - cache.viewport.x, y = int64_t(r.y) - cache.viewport.y;
    return ClampRange(cache, KvTileCacheCeilDivide(x, t), KvTileCacheCeilDivide(y, t),
                      KvTileCacheFloorDivide(x + r.width, t), KvTileCacheFloorDivide(y + r.height, t));
}

// Moving the tile to the front keeps the used list ordered by last use, which is what makes
// used.last the tile to evict. A discarded tile that is touched returns to use this way.
void KvTileCacheTouch(KvTileCache &cache, uint16_t id) {
    if (id == 0)
        return;
    Unlink(cache, id);
    PushFront(cache, kKvTileCacheInUsedList, id);
}

uint16_t KvTileCacheAllocateTile(KvTileCache &cache) {
    uint16_t id = cache.free.last;
    if (id != 0) {
        // Must come before the record is reset below, which would wipe the links that the list
        // still needs.
        Unlink(cache, id);
    } else {
        // Index 0 is skipped because id 0 stands for no tile.
        if (cache.tile_count == 0)
            cache.tile_count = 1;
        if (cache.tile_count >= kKvTileCacheMaximumTileCount) {
            cache.valid = false;
            return 0;
        }
        void *block = cache.tiles;
        if (!KvTileCacheGrow(block, cache.tile_capacity, cache.tile_count + 1, 4, sizeof(KvTileCacheTile))) {
            cache.valid = false;
            return 0;
        }
        cache.tiles = static_cast<KvTileCacheTile *>(block);
        id = uint16_t(cache.tile_count++);
    }
    cache.tiles[id] = KvTileCacheTile{};
    PushFront(cache, kKvTileCacheInUsedList, id);
    return id;
}

// Only moves the tile to the discard list: its pixels stay allocated and counted in cache_size
// until they are dropped. Id 0 is ignored, so callers can pass an empty sprite place.
void KvTileCacheDiscardTile(KvTileCache &cache, uint16_t id) {
    if (id == 0 || cache.tiles[id].list == kKvTileCacheInDiscardList || cache.tiles[id].list == kKvTileCacheInFreeList)
        return;
    Unlink(cache, id);
    PushFront(cache, kKvTileCacheInDiscardList, id);
}

void KvTileCacheDropTilePixels(KvTileCache &cache, uint16_t id) {
    KvTileCacheTile &tile = cache.tiles[id];
    // For a solid tile data is a colour, not a compositor handle, and no bytes were counted for
    // it.
    if (tile.solid || tile.data == 0)
        return;
    cache.cache_size -= cache.tile_size * cache.tile_size * 4;
    if (cache.compositor.deallocateTile != nullptr)
        cache.compositor.deallocateTile(cache.compositor.context, tile.data);
    // Clearing the handle keeps a later drop from subtracting the size and deallocating again.
    tile.data = 0;
}

uint16_t *KvTileCacheSpritePlace(KvTileCacheSprite &sprite, int64_t tx, int64_t ty) {
    if (sprite.grid == nullptr || tx < sprite.left || tx >= sprite.right || ty < sprite.top || ty >= sprite.bottom)
        return nullptr;
    // The grid is stored row by row and starts at tile (left, top), which need not be 0. With left
    // = -1, right = 3 and top = 0, tile (1, 2) is at 2 * 4 + 2 = 10.
    return &sprite.grid[(ty - sprite.top) * (sprite.right - sprite.left) + (tx - sprite.left)];
}

// Removes the reference to the tile before freeing it; otherwise the cell or grid would go on
// naming an id that AllocateTile can hand out again. An upper of 0 marks a sprite tile, whose
// lower is the sprite id; other tiles belong to a viewport cell.
void KvTileCacheDropTileCompletely(KvTileCache &cache, uint16_t id) {
    KvTileCacheTile &tile = cache.tiles[id];
    if (tile.upper == 0) {
        if (tile.lower != 0 && tile.lower <= cache.sprite_count) {
            uint16_t *place = KvTileCacheSpritePlace(cache.sprites[tile.lower - 1], tile.x, tile.y);
            // The place may have been given to another tile since, so it is cleared only if it
            // still names this one.
            if (place != nullptr && *place == id)
                *place = 0;
        }
    } else if (cache.cells != nullptr && tile.x < cache.tiles_across && tile.y < cache.tiles_down) {
        KvTileCacheCell &cell = cache.cells[int64_t(tile.y) * cache.tiles_across + tile.x];
        uint32_t kept = 0;
        for (uint32_t i = 0; i < cell.count; i++)
            if (cell.ids[i] != id)
                cell.ids[kept++] = cell.ids[i];
        cell.count = kept;
        if (kept == 0) {
            KvMemoryDeallocate(cell.ids);
            cell.ids = nullptr;
        }
    }
    KvTileCacheFreeTile(cache, id);
}

void KvTileCacheFreeTile(KvTileCache &cache, uint16_t id) {
    // The pixels go first because AllocateTile resets a reused record, and the handle would be
    // lost with it.
    KvTileCacheDropTilePixels(cache, id);
    Unlink(cache, id);
    PushFront(cache, kKvTileCacheInFreeList, id);
}

// Evicts the least recently used tiles until one more unsolid tile fits. With 256-pixel tiles of
// 262144 bytes and a limit of 1048576, four fit and a fifth evicts one. Solid tiles free no bytes,
// so several may go in one call. When the cursor reaches 0 nothing more may be evicted, and the
// cache is invalidated.
bool KvTileCacheMakeRoom(KvTileCache &cache) {
    uint64_t tile_bytes = uint64_t(cache.tile_size) * cache.tile_size * 4;
    while (cache.cache_size + tile_bytes > cache.cache_limit) {
        if (cache.cursor == 0 || cache.used.last == 0) {
            cache.valid = false;
            return false;
        }
        KvTileCacheDropTileCompletely(cache, cache.used.last);
    }
    return true;
}

bool KvTileCacheStoreTile(KvTileCache &cache, uint16_t id, const uint32_t *pixels, uint32_t width, uint32_t stride,
                          uint32_t ox, uint32_t oy) {
    uint32_t t = cache.tile_size;
    // ox and oy count tiles while stride counts bytes. For t = 256, ox = 1, oy = 2 and a stride of
    // 3072, the tile starts at 512 * 3072 + 1024 = 1573888 bytes.
    const uint8_t *start = reinterpret_cast<const uint8_t *>(pixels) + size_t(t) * oy * stride + size_t(t) * ox * 4;
    const uint32_t *tile_pixels = reinterpret_cast<const uint32_t *>(start);
    uint32_t tile_stride = stride;
    if (width != t) {
        if (cache.scratch == nullptr && !KvMemoryNewArray(size_t(t) * t, cache.scratch)) {
            cache.valid = false;
            return false;
        }
        for (uint32_t row = 0; row < t; row++)
            std::memcpy(cache.scratch + size_t(row) * t, start + size_t(row) * stride, size_t(t) * 4);
        tile_pixels = cache.scratch;
        tile_stride = t * 4;
    }
    // The OR and the AND of the pixels agree only if the pixels are identical. 0xFF0000FF and
    // 0xFF0000FE give an OR ending in FF and an AND ending in FE, so that tile is not solid.
    uint32_t any = 0, all = 0xFFFFFFFF;
    for (uint32_t row = 0; row < t; row++) {
        const uint32_t *line = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(tile_pixels) +
                                                                  size_t(row) * tile_stride);
        for (uint32_t column = 0; column < t; column++) {
            any |= line[column];
            all &= line[column];
        }
    }
    KvTileCacheTile &tile = cache.tiles[id];
    if (any == all) {
        // A single colour needs neither compositor memory nor room in the cache. The class is its
        // alpha byte, so 0x80112233 gives 0x80.
        tile.solid = 1;
        tile.data = any;
        tile.tile_class = uint8_t(any >> 24);
        return true;
    }
    if (!KvTileCacheMakeRoom(cache))
        return false;
    // Eviction may have grown nothing, but re-read the record after it.
    KvTileCacheTile &stored = cache.tiles[id];
    stored.solid = 0;
    // The AND has an alpha of 0xFF only if no pixel has a lower one, so one translucent pixel
    // makes the tile translucent.
    stored.tile_class = (all >> 24) == 0xFF ? kKvTileClassOpaque : kKvTileClassTranslucent;
    uint64_t handle = 0;
    if (cache.compositor.allocateTile == nullptr ||
        !cache.compositor.allocateTile(cache.compositor.context, int32_t(t), tile_pixels, tile_stride, &handle)) {
        cache.valid = false;
        return false;
    }
    stored.data = handle;
    // Counted only once the compositor holds the tile, matching what DropTilePixels subtracts.
    cache.cache_size += t * t * 4;
    return true;
}

// On failure *r_cache is left untouched. No compositor is installed here; that takes
// SetCompositorType or Activate.
bool KvTileCacheCreate(uint32_t tile_size, uint32_t cache_limit, KvTileCacheRef *r_cache) {
    if (tile_size == 0 || tile_size > kMaximumTileSize)
        return false;
    KvTileCache *cache;
    if (!KvMemoryNewArray(1, cache))
        return false;
    cache->valid = true;
    cache->tile_size = tile_size;
    cache->cache_limit = cache_limit;
    *r_cache = cache;
    return true;
}

void KvTileCacheDestroy(KvTileCacheRef cache) {
    if (cache == nullptr)
        return;
    // The flush returns tile handles through the compositor, so it must run before the compositor
    // is destroyed.
    KvTileCacheFlush(cache);
    DestroyCompositor(*cache);
    FreeCells(cache->cells, CellCount(*cache));
    KvMemoryDeallocate(cache->sprites);
    KvMemoryDeallocate(cache->tiles);
    KvMemoryDeallocate(cache->display);
    KvMemoryDeallocate(cache->layer_map);
    KvMemoryDeallocate(cache->renderers);
    KvMemoryDeallocate(cache->new_scenery.ids);
    KvMemoryDeallocate(cache->new_sprite.ids);
    KvMemoryDeallocate(cache->frame_cells);
    KvMemoryDeallocate(cache->scratch);
    KvMemoryDeallocate(cache);
}

void KvTileCacheRegisterCompositor(int32_t type, KvTileCacheCompositorConfigure configure) {
    // Called for its side effect: the software default is filled in first, so it cannot later
    // overwrite a function registered for that type.
    ConfigureFor(type);
    if (type >= 0 && type <= kKvTileCacheCompositorTypeDynamicOpenGL)
        g_configures[type] = configure;
}

void KvTileCacheSetCompositorType(KvTileCacheRef cache, int32_t type) {
    // The stored handles belong to the old compositor and must be given back while it still
    // exists.
    KvTileCacheFlush(cache);
    DestroyCompositor(*cache);
    cache->compositor_type = type;
    InstallCompositor(*cache);
}

int32_t KvTileCacheGetCompositorType(KvTileCacheRef cache) { return cache->compositor_type; }

// Answers from the platform record's exclusive limit alone, not from whether a configure function
// is registered.
bool KvTileCacheSupportsCompositorType(int32_t type) {
    return type >= 0 && type < int32_t(KvPlatformRecordGet().compositorTypeLimit);
}

void KvTileCacheActivate(KvTileCacheRef cache) {
    DestroyCompositor(*cache);
    InstallCompositor(*cache);
    cache->valid = true;
}

void KvTileCacheDeactivate(KvTileCacheRef cache) {
    KvTileCacheFlush(cache);
    DestroyCompositor(*cache);
    // Must come last, because the flush sets valid to true.
    cache->valid = false;
}

bool KvTileCacheIsValid(KvTileCacheRef cache) { return cache->valid; }
bool KvTileCacheIsFlushed(KvTileCacheRef cache) { return cache->flushed; }
void KvTileCacheInvalidate(KvTileCacheRef cache) { cache->valid = false; }
uint32_t KvTileCacheGetCacheLimit(KvTileCacheRef cache) { return cache->cache_limit; }
uint32_t KvTileCacheGetCacheSize(KvTileCacheRef cache) { return cache->cache_size; }
uint32_t KvTileCacheGetTileSize(KvTileCacheRef cache) { return cache->tile_size; }
KvGIntegerRectangle KvTileCacheGetViewport(KvTileCacheRef cache) { return cache->viewport; }
uint32_t KvTileCacheGetDisplayListCount(KvTileCacheRef cache) { return cache->display_count; }
const uint16_t *KvTileCacheGetDisplayList(KvTileCacheRef cache) { return cache->display; }

void KvTileCacheSetCacheLimit(KvTileCacheRef cache, uint32_t limit) {
    // Tiles that still fit under the new limit are kept; otherwise the whole cache is emptied
    // rather than evicted piece by piece.
    if (limit < cache->cache_size)
        KvTileCacheFlush(cache);
    cache->cache_limit = limit;
}

void KvTileCacheSetTileSize(KvTileCacheRef cache, uint32_t size) {
    if (size == 0 || size > kMaximumTileSize)
        return;
    // Flushed while the old size is still set, since DropTilePixels works out the bytes to
    // subtract from tile_size.
    if (size != cache->tile_size)
        KvTileCacheFlush(cache);
    cache->tile_size = size;
    KvGIntegerRectangle viewport = cache->viewport;
    // SetViewport returns early for an unchanged rectangle, so it is emptied and then restored to
    // force a new grid. A 1000-pixel-wide viewport goes from 4 columns of 256 to 2 columns of 512.
    KvTileCacheSetViewport(cache, KvGIntegerRectangle{0, 0, 0, 0});
    KvTileCacheSetViewport(cache, viewport);
}

void KvTileCacheSetViewport(KvTileCacheRef cache, const KvGIntegerRectangle &viewport) {
    if (!cache->valid)
        KvTileCacheFlush(cache);
    const KvGIntegerRectangle &old = cache->viewport;
    if (viewport.x == old.x && viewport.y == old.y && viewport.width == old.width && viewport.height == old.height)
        return;
    int64_t t = cache->tile_size;
    int64_t across = KvTileCacheCeilDivide(viewport.width, t), down = KvTileCacheCeilDivide(viewport.height, t);
    // A grid beyond 8-bit columns or rows is never built: its frames
    // invalidate the cache.
    bool buildable = across <= kKvTileCacheMaximumTilesAcross && down <= kKvTileCacheMaximumTilesAcross;
    KvTileCacheCell *cells = nullptr;
    if (buildable && !KvMemoryNewArray(size_t(across * down), cells)) {
        cache->valid = false;
        return;
    }
    // Taken before the column and row counts change, because the old cells are still walked and
    // freed with it.
    int64_t old_count = CellCount(*cache);
    // Cells can move to the new grid only if the origin is the same; otherwise a cell would cover
    // different pixels.
    if (cells != nullptr && cache->cells != nullptr && viewport.x == old.x && viewport.y == old.y) {
        // Dividing downwards leaves out a partly visible last column or row, whose tiles are
        // discarded. With t = 256, going from width 1000 to 1200 moves 3 of the 4 old columns into
        // a grid of 5.
        int64_t columns = std::min<int64_t>(old.width / t, across), rows = std::min<int64_t>(old.height / t, down);
        for (int64_t row = 0; row < rows; row++)
            for (int64_t column = 0; column < columns; column++) {
                KvTileCacheCell &from = cache->cells[row * cache->tiles_across + column];
                cells[row * across + column] = from;
                // Emptying the source keeps the loops below from discarding the moved tiles or
                // freeing their id array.
                from = KvTileCacheCell{};
            }
    }
    for (int64_t i = 0; i < old_count; i++)
        for (uint32_t j = 0; j < cache->cells[i].count; j++)
            KvTileCacheDiscardTile(*cache, cache->cells[i].ids[j]);
    FreeCells(cache->cells, old_count);
    cache->cells = cells;
    cache->viewport = viewport;
    // Without a grid these counts have no other bound: a very wide viewport with 1-pixel tiles
    // could exceed 32 signed bits.
    cache->tiles_across = int32_t(std::min<int64_t>(across, INT32_MAX));
    cache->tiles_down = int32_t(std::min<int64_t>(down, INT32_MAX));
}

// Sprite grids and tile pixels are released before their records are zeroed, since the records
// hold the only pointers and handles used to do it. The tables keep their capacity for reuse, and
// the viewport and its empty cells remain.
void KvTileCacheFlush(KvTileCacheRef cache) {
    int64_t cell_count = CellCount(*cache);
    for (int64_t i = 0; i < cell_count; i++) {
        KvMemoryDeallocate(cache->cells[i].ids);
        cache->cells[i] = KvTileCacheCell{};
    }
    for (uint32_t i = 0; i < cache->sprite_count; i++)
        KvMemoryDeallocate(cache->sprites[i].grid);
    for (uint32_t id = 1; id < cache->tile_count; id++)
        KvTileCacheDropTilePixels(*cache, uint16_t(id));
    if (cache->compositor.flush != nullptr)
        cache->compositor.flush(cache->compositor.context);
    if (cache->sprites != nullptr)
        std::memset(cache->sprites, 0, sizeof(KvTileCacheSprite) * cache->sprite_count);
    if (cache->tiles != nullptr) {
        std::memset(cache->tiles, 0, sizeof(KvTileCacheTile) * cache->tile_capacity);
        // Keeps index 0 reserved, so the next new tile gets id 1.
        cache->tile_count = 1;
    }
    cache->valid = true;
    cache->flushed = true;
    cache->used = cache->discarded = cache->free = KvTileCacheList{};
    cache->cursor = 0;
    cache->display_count = 0;
    cache->cache_size = 0;
}

void KvTileCacheCompact(KvTileCacheRef cache) {
    // Evicts regardless of the limit, stopping once the cursor's own tile has gone; tiles used
    // more recently than it stay.
    while (cache->cursor != 0 && cache->used.last != 0)
        KvTileCacheDropTileCompletely(*cache, cache->used.last);
    if (cache->compositor.flush != nullptr)
        cache->compositor.flush(cache->compositor.context);
}

void KvTileCacheInsertSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &area) {
    // Only tiles holding both neighbours of the insertion point are discarded. For n = 3 a tile
    // spanning 1 to 4 goes, while 1 to 2 and 3 to 5 stay. For n of 0 or 1 there is no such pair.
    if (n > 1)
        DiscardSceneryTiles(*cache, n - 1, n, area);
}

void KvTileCacheRemoveSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &area) {
    DiscardSceneryTiles(*cache, n, n, area);
}

void KvTileCacheUpdateSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &area) {
    DiscardSceneryTiles(*cache, n, n, area);
}

void KvTileCacheReshapeSceneryLayer(KvTileCacheRef cache, uint32_t n, const KvGIntegerRectangle &old_area,
                                    const KvGIntegerRectangle &new_area) {
    DiscardSceneryTiles(*cache, n, n, old_area);
    // In the new area a tile goes only if it spans both n and n + 1. For n = 4 a tile spanning 2
    // to 5 is discarded and one ending at 4 is kept.
    if (n != 0)
        DiscardSceneryTiles(*cache, n, n + 1, new_area);
}

// Discards the tiles but keeps the grid, with its places set to 0 so that they no longer name
// discarded ids.
void KvTileCacheRemoveSprite(KvTileCacheRef cache, uint32_t id) {
    KvTileCacheSprite *sprite = MarkableSprite(cache, id);
    if (sprite == nullptr || sprite->grid == nullptr)
        return;
    uint32_t places = uint32_t(sprite->right - sprite->left) * uint32_t(sprite->bottom - sprite->top);
    for (uint32_t i = 0; i < places; i++) {
        KvTileCacheDiscardTile(*cache, sprite->grid[i]);
        sprite->grid[i] = 0;
    }
}

void KvTileCacheUpdateSprite(KvTileCacheRef cache, uint32_t id, const KvGIntegerRectangle &area) {
    KvTileCacheSprite *sprite = MarkableSprite(cache, id);
    if (sprite == nullptr || sprite->grid == nullptr)
        return;
    // The offset turns the area into the sprite's tile space. With t = 256, x = 300, an x_offset
    // of -50 and width 10, it covers 250 to 260 and so touches columns 0 and 1. Clamping to the
    // grid bounds means SpritePlace below cannot return null.
    int64_t t = cache->tile_size, x = int64_t(area.x) + sprite->x_offset, y = int64_t(area.y) + sprite->y_offset;
    int64_t left = std::max<int64_t>(KvTileCacheFloorDivide(x, t), sprite->left);
    int64_t top = std::max<int64_t>(KvTileCacheFloorDivide(y, t), sprite->top);
    int64_t right = std::min<int64_t>(KvTileCacheCeilDivide(x + area.width, t), sprite->right);
    int64_t bottom = std::min<int64_t>(KvTileCacheCeilDivide(y + area.height, t), sprite->bottom);
    for (int64_t ty = top; ty < bottom; ty++)
        for (int64_t tx = left; tx < right; tx++) {
            uint16_t *place = KvTileCacheSpritePlace(*sprite, tx, ty);
            KvTileCacheDiscardTile(*cache, *place);
            *place = 0;
        }
}

void KvTileCacheScrollSprite(KvTileCacheRef cache, uint32_t id, int32_t dx, int32_t dy) {
    KvTileCacheSprite *sprite = MarkableSprite(cache, id);
    if (sprite == nullptr)
        return;
    // Only the offset moves; the tiles are kept. After a scroll by dx = 10, a point at x = 110
    // maps to the same tile position that x = 100 had before.
    sprite->x_offset -= dx;
    sprite->y_offset -= dy;
}
