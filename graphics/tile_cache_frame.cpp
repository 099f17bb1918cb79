// Frames: gathering the layers of each cell into spans, finding or making
// their tiles, writing the display list, and rendering the new tiles.
#include <algorithm>
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/kv_image_bitmap.h"
#include "graphics/tile_cache_internal.h"

namespace {

// Divides the window into cells and works out, layer by layer from front to back, which tiles the
// cells need. Scenery layers extend a span in the cells they touch; a sprite first closes the open
// spans it overlaps, so that its own tiles follow them in the display list. A closed span reuses
// the tile that held the same layers last frame or queues a new one, and covered cells take
// nothing more. Drawing waits for the end of the frame: new sprite tiles, then new scenery tiles,
// then the renumbering of stored tiles. Failures clear the shared valid flag, which the later
// steps check first.
constexpr uint32_t kSpriteHeaderWords = 14;

KvTileCacheFrameCell &FrameCell(KvTileCache &cache, int32_t column, int32_t row) {
    return cache.frame_cells[int64_t(row) * cache.tiles_across + column];
}

// A real span has a lower of at least 1, so lower 0 with the top value of upper is free to mark a
// cell hidden by something opaque. All zeros is the empty cell.
bool IsCovered(const KvTileCacheFrameCell &cell) { return cell.lower == 0 && cell.upper == kKvTileCacheCovered; }

bool IsOpen(const KvTileCacheFrameCell &cell) {
    return cell.lower != 0 || (cell.upper >= 1 && cell.upper < kKvTileCacheCovered);
}

// Turns the cell's span into one tile. The search uses the previous frame's numbers because stored
// tiles are renumbered only at the end of the frame: if last frame's layers 2 and 3 are now 1 and
// 2, the span is 1 to 2 but the search is for a tile marked 2 to 3. A new tile takes the current
// numbers and waits in new_scenery for its pixels.
void CloseSpan(KvTileCache &cache, int32_t column, int32_t row, bool opaque) {
    KvTileCacheFrameCell &span = FrameCell(cache, column, row);
    KvTileCacheCell &cell = cache.cells[int64_t(row) * cache.tiles_across + column];
    uint16_t id = 0;
    // An old number of 0 means that the layer at that end is not known from the previous frame.
    // Stored tiles whose layers vanished also carry 0, so without this test the two could match by
    // accident.
    if (span.old_lower != 0 && span.old_upper != 0)
        for (uint32_t i = 0; i < cell.count && id == 0; i++) {
            const KvTileCacheTile &tile = cache.tiles[cell.ids[i]];
            if (tile.lower == span.old_lower && tile.upper == span.old_upper)
                id = cell.ids[i];
        }
    if (id != 0) {
        KvTileCacheTouch(cache, id);
    } else {
        id = KvTileCacheAllocateTile(cache);
        if (id == 0)
            return;
        KvTileCacheTile &tile = cache.tiles[id];
        tile.lower = span.lower;
        tile.upper = span.upper;
        tile.x = uint8_t(column);
        tile.y = uint8_t(row);
        tile.tile_class = opaque ? kKvTileClassOpaque : kKvTileClassTranslucent;
        if (!KvTileCacheIdListAppend(cache.new_scenery, id)) {
            cache.valid = false;
            return;
        }
    }
    const KvTileCacheTile &tile = cache.tiles[id];
    // A transparent tile adds nothing to the picture, so it stays cached without a display entry.
    if (tile.tile_class != kKvTileClassTransparent && !KvTileCacheDisplayAppend(cache, id))
        return;
    // The class comes from the tile and not from the argument, so a reused opaque tile covers the
    // cell even when a sprite closed the span. Otherwise the span is emptied and the next layer
    // behind starts a fresh one.
    if (tile.tile_class == kKvTileClassOpaque)
        span = KvTileCacheFrameCell{0, kKvTileCacheCovered, 0, 0};
    else
        span = KvTileCacheFrameCell{};
}

// Sprite tile ranges, (left, top) inclusive and (right, bottom) exclusive.
struct TileBox {
    // Wide and signed, because a box may start left of or above the grid until CoverSpriteGrid
    // shifts it.
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

// Makes the sprite's grid cover the box, shifting it into 0 .. 255 (the
// box moves with it).
bool CoverSpriteGrid(KvTileCache &cache, KvTileCacheSprite &sprite, TileBox &box) {
    // Starts from the box alone and grows only for occupied places, so empty rows and columns at
    // the old edges fall away.
    TileBox wanted = box;
    uint32_t width = uint32_t(sprite.right - sprite.left);
    if (sprite.grid != nullptr)
        for (uint32_t row = sprite.top; row < sprite.bottom; row++)
            for (uint32_t column = sprite.left; column < sprite.right; column++) {
                if (sprite.grid[(row - sprite.top) * width + (column - sprite.left)] == 0)
                    continue;
                // A column left of wanted.left also ends at or before it, so in that case the
                // right edge cannot need to move.
                if (column < wanted.left)
                    wanted.left = column;
                else
                    wanted.right = std::max<int64_t>(wanted.right, column + 1);
                if (row < wanted.top)
                    wanted.top = row;
                else
                    wanted.bottom = std::max<int64_t>(wanted.bottom, row + 1);
            }
    if (sprite.grid != nullptr && wanted.left == sprite.left && wanted.top == sprite.top &&
        wanted.right == sprite.right && wanted.bottom == sprite.bottom)
        return true;
    // The edges are stored in 8 bits, so the exclusive one stops at 255 and the last usable place
    // is 254. A range of -2 to 6 gives dx 2 and becomes 0 to 8; 250 to 260 gives dx -5 and becomes
    // 245 to 255. A range wider than 255 is cut.
    int64_t dx = 0, dy = 0;
    if (wanted.left < 0) {
        dx = -wanted.left;
        wanted.left = 0;
        wanted.right = std::min<int64_t>(wanted.right + dx, 255);
    } else if (wanted.right > 255) {
        dx = 255 - wanted.right;
        wanted.right = 255;
        wanted.left = std::max<int64_t>(wanted.left + dx, 0);
    }
    if (wanted.top < 0) {
        dy = -wanted.top;
        wanted.top = 0;
        wanted.bottom = std::min<int64_t>(wanted.bottom + dy, 255);
    } else if (wanted.bottom > 255) {
        dy = 255 - wanted.bottom;
        wanted.bottom = 255;
        wanted.top = std::max<int64_t>(wanted.top + dy, 0);
    }
    wanted.right = std::max(wanted.right, wanted.left);
    wanted.bottom = std::max(wanted.bottom, wanted.top);
    uint32_t new_width = uint32_t(wanted.right - wanted.left), new_height = uint32_t(wanted.bottom - wanted.top);
    uint16_t *grid;
    // The code counts on the new grid starting zeroed, since 0 in a place means no tile. One
    // element is requested even for an empty range.
    if (!KvMemoryNewArray(std::max<size_t>(size_t(new_width) * new_height, 1), grid)) {
        cache.valid = false;
        return false;
    }
    if (sprite.grid != nullptr)
        for (uint32_t row = sprite.top; row < sprite.bottom; row++)
            for (uint32_t column = sprite.left; column < sprite.right; column++) {
                uint16_t id = sprite.grid[(row - sprite.top) * width + (column - sprite.left)];
                if (id == 0)
                    continue;
                int64_t x = column + dx, y = row + dy;
                if (x < wanted.left || x >= wanted.right || y < wanted.top || y >= wanted.bottom || x > 254 ||
                    y > 254) {
                    // A tile pushed out by the cut loses its grid entry, so it goes to the discard
                    // list instead of being left where nothing can find it.
                    KvTileCacheDiscardTile(cache, id);
                    continue;
                }
                grid[(y - wanted.top) * new_width + (x - wanted.left)] = id;
                cache.tiles[id].x = uint8_t(x);
                cache.tiles[id].y = uint8_t(y);
            }
    KvMemoryDeallocate(sprite.grid);
    sprite.grid = grid;
    sprite.left = uint8_t(wanted.left);
    sprite.top = uint8_t(wanted.top);
    sprite.right = uint8_t(wanted.right);
    sprite.bottom = uint8_t(wanted.bottom);
    // Moving the offset with the tiles keeps each one over the same part of the sprite. With
    // 32-pixel tiles, tile 3 at offset 64 starts at 96 - 64 = 32; after dx 2 it is tile 5 at
    // offset 128, and 160 - 128 is still 32.
    sprite.x_offset += int32_t(cache.tile_size * dx);
    sprite.y_offset += int32_t(cache.tile_size * dy);
    box.left += dx;
    box.right += dx;
    box.top += dy;
    box.bottom += dy;
    return true;
}

// A new tile is queued here but not yet entered in the grid; RenderSpriteTiles does that after the
// sprite's callback has succeeded. A false result makes the caller stop adding tiles.
bool AddSpriteTile(KvTileCache &cache, uint16_t sprite_id, KvTileCacheSprite &sprite, int64_t tx, int64_t ty,
                   bool opaque) {
    uint16_t *place = KvTileCacheSpritePlace(sprite, tx, ty);
    uint16_t id = place != nullptr ? *place : 0;
    if (id != 0) {
        KvTileCacheTouch(cache, id);
    } else {
        id = KvTileCacheAllocateTile(cache);
        if (id == 0)
            return false;
        KvTileCacheTile &tile = cache.tiles[id];
        tile.lower = sprite_id;
        tile.upper = 0;
        tile.x = uint8_t(tx);
        tile.y = uint8_t(ty);
        tile.tile_class = opaque ? kKvTileClassOpaque : kKvTileClassTranslucent;
        if (!KvTileCacheIdListAppend(cache.new_sprite, id)) {
            cache.valid = false;
            return false;
        }
    }
    return cache.tiles[id].tile_class == kKvTileClassTransparent || KvTileCacheDisplayAppend(cache, id);
}

// High half first: 70000 is stored as 1 and 4464, since 65536 + 4464 = 70000. Negative values keep
// their two's complement bits, so -1 becomes two words of 0xFFFF.
void AppendWide(uint16_t *words, uint32_t &at, int64_t value) {
    uint32_t bits = uint32_t(value);
    words[at++] = uint16_t(bits >> 16);
    words[at++] = uint16_t(bits);
}

// Despite the name, the block is appended after the sprite's tile ids. Read from its end it gives
// the zero word, the x and y offsets, the clip's x, y, width and height, then opacity and ink. The
// one leading word, six wide values and closing zero must add up to kSpriteHeaderWords, or part of
// the array would be appended unset.
bool AppendSpriteHeader(KvTileCache &cache, int64_t x_offset, int64_t y_offset, const KvTileCacheLayer &sprite) {
    uint16_t words[kSpriteHeaderWords];
    uint32_t at = 0;
    // An ink past the table composites source-over; neither value may
    // spill into the other's byte.
    uint32_t ink = sprite.ink < 50 ? sprite.ink : 3;
    uint32_t opacity = std::min<uint32_t>(sprite.opacity, 255);
    // Opacity sits in the high byte and ink in the low one: opacity 128 with ink 3 gives 0x8003.
    words[at++] = uint16_t(opacity << 8 | ink);
    AppendWide(words, at, sprite.clip.height);
    AppendWide(words, at, sprite.clip.width);
    AppendWide(words, at, sprite.clip.y);
    AppendWide(words, at, sprite.clip.x);
    AppendWide(words, at, y_offset);
    AppendWide(words, at, x_offset);
    words[at++] = 0;
    for (uint16_t word : words)
        if (!KvTileCacheDisplayAppend(cache, word))
            return false;
    return true;
}

// A bitmap of the region's bounds with a context over it, translated so
// that the region's coordinates draw in place and clipped to the region.
struct RenderTarget {
    KvImageBitmap *bitmap = nullptr;
    KvGContextRef context = nullptr;
    KvGIntegerRectangle bounds{};
    // The context draws into the bitmap's memory, so it has to go before the bitmap does.
    ~RenderTarget() {
        KvGContextRelease(context);
        KvImageBitmapFree(bitmap);
    }
    // On failure, whatever was already made stays in the members and is released by the
    // destructor, so callers need no cleanup of their own.
    bool open(KvGRegionRef region) {
        bounds = KvGRegionGetBounds(region);
        if (!KvImageBitmapCreate(bounds.width, bounds.height, bitmap))
            return false;
        KvImageBitmapClear(bitmap);
        if (!KvGContextCreateWithPixels(bounds.width, bounds.height, bitmap->stride, bitmap->data, true, &context))
            return false;
        // Brings the corner of the bounds to pixel 0, 0: with bounds.x at 96, a point at x 100
        // lands in pixel column 4.
        KvGContextTranslateCTM(context, -float(bounds.x), -float(bounds.y));
        KvGContextClipToRegion(context, region);
        return true;
    }
    // Drawing reaches the pixels.
    void finish() {
        KvGContextRelease(context);
        context = nullptr;
    }
};

struct Region {
    KvGRegionRef region = nullptr;
    ~Region() { KvGRegionDestroy(region); }
};

// A sprite queues its new tiles in one call, so they lie next to each other in new_sprite. Each
// run with the same sprite id therefore shares one region, one bitmap and one callback.
void RenderSpriteTiles(KvTileCache &cache) {
    uint32_t t = cache.tile_size;
    uint32_t start = 0;
    while (start < cache.new_sprite.count && cache.valid) {
        uint16_t sprite_id = cache.tiles[cache.new_sprite.ids[start]].lower;
        uint32_t end = start;
        while (end < cache.new_sprite.count && cache.tiles[cache.new_sprite.ids[end]].lower == sprite_id)
            end++;
        // Sprite ids start at 1 so that 0 can mean none; the array index is one less.
        KvTileCacheSprite &sprite = cache.sprites[sprite_id - 1];
        Region region;
        if (!KvGRegionCreate(&region.region)) {
            cache.valid = false;
            return;
        }
        // The lowest column and row among the run's tiles mark the corner of the bitmap, and the
        // tile offsets passed to KvTileCacheStoreTile are counted from there.
        uint32_t min_x = 255, min_y = 255;
        for (uint32_t i = start; i < end; i++) {
            const KvTileCacheTile &tile = cache.tiles[cache.new_sprite.ids[i]];
            min_x = std::min<uint32_t>(min_x, tile.x);
            min_y = std::min<uint32_t>(min_y, tile.y);
            KvGRegionAddRect(region.region, KvGIntegerRectangle{int32_t(t * tile.x), int32_t(t * tile.y), t, t});
        }
        // The rectangles are built in grid pixels, and subtracting the offsets gives the sprite's
        // own coordinates, in which its callback draws. With 32-pixel tiles and an offset of 4096,
        // tile 129 begins at 4128 - 4096 = 32.
        KvGRegionOffset(region.region, -sprite.x_offset, -sprite.y_offset);
        RenderTarget target;
        if (!target.open(region.region) || !sprite.render(sprite.render_context, target.context, target.bounds)) {
            cache.valid = false;
            return;
        }
        target.finish();
        for (uint32_t i = start; i < end && cache.valid; i++) {
            uint16_t id = cache.new_sprite.ids[i];
            const KvTileCacheTile &tile = cache.tiles[id];
            uint16_t *place = KvTileCacheSpritePlace(sprite, tile.x, tile.y);
            if (place != nullptr)
                *place = id;
            KvTileCacheStoreTile(cache, id, target.bitmap->data, target.bitmap->width, target.bitmap->stride,
                                 tile.x - min_x, tile.y - min_y);
        }
        start = end;
    }
}

// Draws the new tiles in a single sweep over the layers, back to front, in one shared bitmap. A
// tile is being built from its upper layer to its lower one and is copied out right after the
// lower is drawn, so tiles of the same cell can use one place in turn. With spans 1 to 2 and 3 to
// 5 in a cell, the second is stored after layer 3 and the place then serves layers 2 and 1.
void RenderSceneryTiles(KvTileCache &cache) {
    KvTileCacheIdList &fresh = cache.new_scenery;
    if (fresh.count == 0)
        return;
    uint32_t t = cache.tile_size;
    uint16_t *by_upper, *by_lower;
    if (!KvMemoryNewArray(fresh.count, by_upper)) {
        cache.valid = false;
        return;
    }
    if (!KvMemoryNewArray(fresh.count, by_lower)) {
        KvMemoryDeallocate(by_upper);
        cache.valid = false;
        return;
    }
    std::memcpy(by_upper, fresh.ids, fresh.count * sizeof(uint16_t));
    // This list rises and is read from its end, while by_lower falls and is read from its start.
    // Both thus deliver tiles in step with the falling layer number k.
    std::sort(by_upper, by_upper + fresh.count,
              [&](uint16_t a, uint16_t b) { return cache.tiles[a].upper < cache.tiles[b].upper; });
    std::memcpy(by_lower, fresh.ids, fresh.count * sizeof(uint16_t));
    std::sort(by_lower, by_lower + fresh.count,
              [&](uint16_t a, uint16_t b) { return cache.tiles[a].lower > cache.tiles[b].lower; });
    {
        Region region;
        uint32_t min_x = 255, min_y = 255, max_x = 0, max_y = 0;
        bool made = KvGRegionCreate(&region.region);
        for (uint32_t i = 0; made && i < fresh.count; i++) {
            const KvTileCacheTile &tile = cache.tiles[fresh.ids[i]];
            min_x = std::min<uint32_t>(min_x, tile.x);
            min_y = std::min<uint32_t>(min_y, tile.y);
            max_x = std::max<uint32_t>(max_x, tile.x);
            max_y = std::max<uint32_t>(max_y, tile.y);
            made = KvGRegionAddRect(region.region, KvGIntegerRectangle{int32_t(cache.viewport.x + int64_t(t) * tile.x),
                                                                       int32_t(cache.viewport.y + int64_t(t) * tile.y),
                                                                       t, t});
        }
        // If the region could not be created these sums wrap, but the test on made below comes
        // first and leaves them unused.
        uint32_t box_width = max_x - min_x + 1, box_height = max_y - min_y + 1;
        uint8_t *states = nullptr;
        RenderTarget target;
        if (!made || !KvMemoryNewArray(size_t(box_width) * box_height, states) || !target.open(region.region)) {
            cache.valid = false;
        } else {
            KvImageBitmap &bitmap = *target.bitmap;
            uint32_t next_upper = fresh.count, next_lower = 0, finished = 0;
            int64_t k = cache.tiles[by_upper[fresh.count - 1]].upper;
            // Ends as soon as the last tile is stored, so layers in front of the remaining spans
            // are not drawn for nothing. With one new tile spanning 3 to 5, only layers 5, 4 and 3
            // are visited.
            for (; k >= 1 && finished < fresh.count && cache.valid; k--) {
                while (next_upper > 0 && cache.tiles[by_upper[next_upper - 1]].upper == k) {
                    const KvTileCacheTile &tile = cache.tiles[by_upper[--next_upper]];
                    uint8_t &state = states[(tile.y - min_y) * box_width + (tile.x - min_x)];
                    // State 0 is a place not yet used, 1 a place whose tile has been stored, 2 a
                    // place whose tile is being built. Callbacks paint across the whole region, so
                    // a place about to start a tile can hold pixels from layers behind its span.
                    // The context is released before the pixels are touched directly.
                    if (state < 2) {
                        KvGContextRelease(target.context);
                        target.context = nullptr;
                        for (uint32_t row = 0; row < t; row++)
                            std::memset(bitmap.data + size_t((tile.y - min_y) * t + row) * bitmap.width +
                                            size_t(tile.x - min_x) * t,
                                        0, size_t(t) * 4);
                    }
                    state = 2;
                }
                // Made again only after a release, so consecutive layers at which no tile starts
                // or ends share one context.
                if (target.context == nullptr) {
                    if (!KvGContextCreateWithPixels(bitmap.width, bitmap.height, bitmap.stride, bitmap.data, true,
                                                    &target.context)) {
                        cache.valid = false;
                        break;
                    }
                    KvGContextTranslateCTM(target.context, -float(target.bounds.x), -float(target.bounds.y));
                    KvGContextClipToRegion(target.context, region.region);
                }
                const KvTileCacheRenderer &renderer = cache.renderers[k];
                // A layer without a callback paints nothing but still counts as a step, so tiles
                // that end at it are stored below.
                if (renderer.render != nullptr &&
                    !renderer.render(renderer.context, target.context, target.bounds)) {
                    cache.valid = false;
                    break;
                }
                bool flushed = false;
                while (next_lower < fresh.count && cache.tiles[by_lower[next_lower]].lower == k) {
                    uint16_t id = by_lower[next_lower++];
                    const KvTileCacheTile &tile = cache.tiles[id];
                    // One release serves all the tiles that end at this layer, since nothing is
                    // drawn between the copies.
                    if (!flushed) {
                        KvGContextRelease(target.context);
                        target.context = nullptr;
                        flushed = true;
                    }
                    states[(tile.y - min_y) * box_width + (tile.x - min_x)] = 1;
                    finished++;
                    if (!KvTileCacheStoreTile(cache, id, bitmap.data, bitmap.width, bitmap.stride, tile.x - min_x,
                                              tile.y - min_y))
                        break;
                }
            }
        }
        KvMemoryDeallocate(states);
    }
    if (cache.valid) {
        // RemapAndAddSceneryTiles walks the cells row by row with one forward cursor, so the new
        // tiles have to be in the same order or it would stop at the first one out of place.
        std::sort(fresh.ids, fresh.ids + fresh.count, [&](uint16_t a, uint16_t b) {
            const KvTileCacheTile &ta = cache.tiles[a], &tb = cache.tiles[b];
            return ta.y != tb.y ? ta.y < tb.y : ta.x < tb.x;
        });
    }
    KvMemoryDeallocate(by_upper);
    KvMemoryDeallocate(by_lower);
}

// The cells' tiles take this frame's layer numbers; then the new tiles join
// their cells.
void RemapAndAddSceneryTiles(KvTileCache &cache) {
    int64_t cells = int64_t(cache.tiles_across) * cache.tiles_down;
    uint32_t next = 0;
    for (int64_t i = 0; i < cells && cache.valid; i++) {
        KvTileCacheCell &cell = cache.cells[i];
        for (uint32_t j = 0; j < cell.count; j++) {
            KvTileCacheTile &tile = cache.tiles[cell.ids[j]];
            // If layer 1 is gone and 2 and 3 became 1 and 2, a tile marked 2 to 3 turns into 1 to
            // 2, while one that began at layer 1 gets lower 0 and CloseSpan no longer finds it.
            // New tiles already carry this frame's numbers, so they must join the cell only after
            // this loop.
            tile.lower = tile.lower < cache.layer_map_count ? cache.layer_map[tile.lower] : 0;
            tile.upper = tile.upper < cache.layer_map_count ? cache.layer_map[tile.upper] : 0;
        }
        uint32_t first = next;
        while (next < cache.new_scenery.count) {
            const KvTileCacheTile &tile = cache.tiles[cache.new_scenery.ids[next]];
            if (int64_t(tile.y) * cache.tiles_across + tile.x != i)
                break;
            next++;
        }
        if (next == first)
            continue;
        void *block = cell.ids;
        // The cell stores no capacity, so its count stands in for it; the block may in fact be
        // larger.
        uint32_t capacity = cell.count;
        if (!KvTileCacheGrow(block, capacity, cell.count + (next - first), 1, sizeof(uint16_t))) {
            cache.valid = false;
            return;
        }
        cell.ids = static_cast<uint16_t *>(block);
        for (uint32_t j = first; j < next; j++)
            cell.ids[cell.count++] = cache.new_scenery.ids[j];
    }
}

}  // namespace

// Has to run before the frame's layers: the layer calls return at once while frame_cells is null.
// It also empties the display list and both queues of new tiles, keeping their storage for reuse.
void KvTileCacheBeginFrame(KvTileCacheRef cache) {
    if (!cache->valid)
        return;
    // Column and row numbers are 8-bit: a larger grid cannot be tiled.
    if (cache->cells == nullptr && (cache->tiles_across > 0 || cache->tiles_down > 0)) {
        cache->valid = false;
        return;
    }
    // Entries left over from earlier frames would renumber the tiles of
    // vanished layers onto layers that now hold something else: every frame
    // starts from an empty map.
    size_t map_count = cache->flushed ? 0 : size_t(cache->scenery_count) + 1;
    KvMemoryDeallocate(cache->layer_map);
    cache->layer_map = nullptr;
    cache->layer_map_count = 0;
    if (map_count > 0) {
        if (!KvMemoryNewArray(map_count, cache->layer_map)) {
            cache->valid = false;
            return;
        }
        cache->layer_map_count = uint32_t(map_count);
    }
    KvMemoryDeallocate(cache->frame_cells);
    cache->frame_cells = nullptr;
    if (!KvMemoryNewArray(std::max<size_t>(size_t(cache->tiles_across) * cache->tiles_down, 1), cache->frame_cells)) {
        cache->valid = false;
        return;
    }
    // Each call moves a tile from the discard list to the free list, which is what ends the loop.
    // The old display list is emptied in the same step, so no entry outlives the tile it names.
    while (cache->discarded.last != 0)
        KvTileCacheFreeTile(*cache, cache->discarded.last);
    cache->display_count = 0;
    cache->new_scenery.count = 0;
    cache->new_sprite.count = 0;
    cache->scenery_count = 0;
    // Taken before any tile is touched. Touching moves a tile to the front of the used list, so
    // the tiles this frame needs gather ahead of this point.
    cache->cursor = cache->used.first;
}

// Layers must arrive front to back, because the first to reach a cell becomes the span's lower end
// and an opaque one hides those that follow. The number written to layer.id is how the next frame
// links the layer to its stored tiles, so the caller has to keep it.
void KvTileCacheRenderScenery(KvTileCacheRef cache, KvTileCacheLayer &layer) {
    if (!cache->valid || cache->frame_cells == nullptr)
        return;
    uint32_t old_id = cache->flushed ? 0 : layer.id;
    // An id the previous frame did not hand out finds no tile.
    if (old_id >= cache->layer_map_count)
        old_id = 0;
    if (cache->scenery_count >= kKvTileCacheMaximumSceneryLayers) {
        cache->valid = false;
        return;
    }
    uint32_t n = cache->scenery_count + 1;
    void *block = cache->renderers;
    // Entry 0 stays unused so that layer numbers index the array directly, hence n + 1 entries.
    if (!KvTileCacheGrow(block, cache->renderer_capacity, n + 1, 4, sizeof(KvTileCacheRenderer))) {
        cache->valid = false;
        return;
    }
    cache->renderers = static_cast<KvTileCacheRenderer *>(block);
    cache->scenery_count = n;
    cache->renderers[n] = KvTileCacheRenderer{layer.render, layer.render_context};
    if (old_id != 0)
        cache->layer_map[old_id] = uint16_t(n);
    KvTileCacheRange outer = KvTileCacheOuterRange(*cache, layer.region);
    KvTileCacheRange inner = KvTileCacheInnerRange(*cache, layer.region);
    bool opaque = layer.opaque && layer.opacity >= 255;
    for (int32_t row = outer.top; row < outer.bottom && cache->valid; row++)
        for (int32_t column = outer.left; column < outer.right && cache->valid; column++) {
            KvTileCacheFrameCell &span = FrameCell(*cache, column, row);
            if (IsCovered(span))
                continue;
            // The lower end is set once and the upper moves with each layer that touches the cell:
            // if layers 2, 3 and 5 touch it, the span runs from 2 to 5.
            if (span.lower == 0) {
                span.lower = uint16_t(n);
                span.old_lower = uint16_t(old_id);
            }
            span.upper = uint16_t(n);
            span.old_upper = uint16_t(old_id);
            // Only an opaque layer that fills the whole cell ends the span here; where it covers
            // just part of the cell, layers behind it can still show.
            if (opaque && column >= inner.left && column < inner.right && row >= inner.top && row < inner.bottom)
                CloseSpan(*cache, column, row, true);
        }
    layer.id = n;
}

// Takes its turn among the scenery calls in front-to-back order. Its tiles belong to the sprite
// and not to the window's cells, so a sprite that only moves can show the same tiles at another
// offset.
void KvTileCacheRenderSprite(KvTileCacheRef cache, KvTileCacheLayer &layer) {
    if (!cache->valid || cache->frame_cells == nullptr)
        return;
    uint32_t id = cache->flushed ? 0 : layer.id;
    // An id beyond the array or naming an emptied slot is treated as new, so the sprite gets a
    // slot of its own.
    if (id > cache->sprite_count || (id != 0 && cache->sprites[id - 1].render == nullptr))
        id = 0;
    uint32_t t = cache->tile_size;
    if (id == 0) {
        uint32_t slot = 0;
        while (slot < cache->sprite_count && cache->sprites[slot].render != nullptr)
            slot++;
        if (slot == cache->sprite_count) {
            if (cache->sprite_count >= kKvTileCacheMaximumSpriteCount) {
                cache->valid = false;
                return;
            }
            uint32_t capacity = cache->sprite_count;
            void *block = cache->sprites;
            if (!KvTileCacheGrow(block, capacity, capacity + 1, 4, sizeof(KvTileCacheSprite))) {
                cache->valid = false;
                return;
            }
            cache->sprites = static_cast<KvTileCacheSprite *>(block);
            // The count takes in the spare slots from growing, which a null render marks as free.
            // The first growth gives four slots, and the next three new sprites fill the rest
            // without growing again.
            cache->sprite_count = std::min(capacity, kKvTileCacheMaximumSpriteCount);
        }
        KvTileCacheSprite &sprite = cache->sprites[slot];
        sprite = KvTileCacheSprite{};
        sprite.render = layer.render;
        sprite.render_context = layer.render_context;
        // Puts the sprite's origin well inside the grid, leaving room to grow both ways before
        // tiles must be shifted. With 32-pixel tiles the offset is 4096, so a fully visible sprite
        // 100 pixels wide uses tiles 128 to 131.
        sprite.x_offset = sprite.y_offset = int32_t((t >= 256 ? 64 : 128) * t);
        id = slot + 1;
    }
    layer.id = id;
    KvTileCacheSprite &sprite = cache->sprites[id - 1];
    KvGIntegerRectangle visible = KvGIntegerRectangleIntersection(
        KvGIntegerRectangleIntersection(layer.region, layer.clip), cache->viewport);
    KvTileCacheRange outer = KvTileCacheOuterRange(*cache, visible);
    if (visible.width == 0 || visible.height == 0)
        return;
    // Scenery met so far lies in front of the sprite and must be listed before it. If a span
    // stayed open, scenery behind the sprite would join it and end up in the same tile as scenery
    // in front.
    for (int32_t row = outer.top; row < outer.bottom && cache->valid; row++)
        for (int32_t column = outer.left; column < outer.right && cache->valid; column++)
            if (IsOpen(FrameCell(*cache, column, row)))
                CloseSpan(*cache, column, row, false);
    if (!cache->valid)
        return;
    int64_t x = int64_t(sprite.x_offset) + visible.x - layer.region.x;
    int64_t y = int64_t(sprite.y_offset) + visible.y - layer.region.y;
    TileBox box{KvTileCacheFloorDivide(x, t), KvTileCacheFloorDivide(y, t), KvTileCacheCeilDivide(x + visible.width, t),
                KvTileCacheCeilDivide(y + visible.height, t)};
    if (!CoverSpriteGrid(*cache, sprite, box))
        return;
    // Tiles beyond the 8-bit grid cannot be kept.
    box.left = std::max<int64_t>(box.left, sprite.left);
    box.top = std::max<int64_t>(box.top, sprite.top);
    box.right = std::min<int64_t>(box.right, sprite.right);
    box.bottom = std::min<int64_t>(box.bottom, sprite.bottom);
    bool opaque = layer.opaque && layer.opacity >= 255;
    bool shown = false;
    int64_t vx = cache->viewport.x, vy = cache->viewport.y;
    for (int64_t ty = box.top; ty < box.bottom && cache->valid; ty++)
        for (int64_t tx = box.left; tx < box.right && cache->valid; tx++) {
            // The tile's corner relative to the viewport. A tile need not line up with the cells:
            // with 32-pixel tiles, sx 40 covers pixels 40 to 71 and so cells 1 and 2, while sx 64
            // covers cell 2 alone. A tile outside the window leaves an empty range and counts as
            // hidden.
            int64_t sx = int64_t(t) * tx - sprite.x_offset + layer.region.x - vx;
            int64_t sy = int64_t(t) * ty - sprite.y_offset + layer.region.y - vy;
            int64_t c0 = std::max<int64_t>(KvTileCacheFloorDivide(sx, t), 0);
            int64_t c1 = std::min<int64_t>(KvTileCacheCeilDivide(sx, t), cache->tiles_across - 1);
            int64_t r0 = std::max<int64_t>(KvTileCacheFloorDivide(sy, t), 0);
            int64_t r1 = std::min<int64_t>(KvTileCacheCeilDivide(sy, t), cache->tiles_down - 1);
            bool hidden = true;
            for (int64_t r = r0; r <= r1 && hidden; r++)
                for (int64_t c = c0; c <= c1 && hidden; c++)
                    hidden = IsCovered(FrameCell(*cache, int32_t(c), int32_t(r)));
            if (hidden)
                continue;
            // The opening 0 waits for the first visible tile, so a fully hidden sprite leaves no
            // entry at all in the display list.
            if (!shown) {
                if (!KvTileCacheDisplayAppend(*cache, 0))
                    return;
                shown = true;
            }
            if (!AddSpriteTile(*cache, uint16_t(id), sprite, tx, ty, opaque))
                return;
        }
    // Adding these offsets to a tile's grid position in pixels gives its place in the viewport,
    // the same sum as sx and sy above.
    if (shown && !AppendSpriteHeader(*cache, int64_t(layer.region.x) - vx - sprite.x_offset,
                                     int64_t(layer.region.y) - vy - sprite.y_offset, layer))
        return;
    // Cells wholly inside an opaque sprite are closed to the layers behind it. Their open spans
    // were already turned into tiles above, so overwriting the records loses nothing.
    if (opaque) {
        KvTileCacheRange inner = KvTileCacheInnerRange(*cache, visible);
        for (int32_t row = inner.top; row < inner.bottom; row++)
            for (int32_t column = inner.left; column < inner.right; column++)
                FrameCell(*cache, column, row) = KvTileCacheFrameCell{0, kKvTileCacheCovered, 0, 0};
    }
}

// Produces the pixels for the tiles queued by the layer calls. Scenery is rendered before the
// renumbering step because that step needs the queue in cell order. Without a matching begin call
// there are no frame cells, and only the cleanup is done.
void KvTileCacheEndFrame(KvTileCacheRef cache) {
    KvMemoryDeallocate(cache->frame_cells);
    bool in_frame = cache->frame_cells != nullptr;
    cache->frame_cells = nullptr;
    if (cache->valid && in_frame) {
        if (cache->compositor.beginTiling != nullptr && !cache->compositor.beginTiling(cache->compositor.context))
            cache->valid = false;
        if (cache->valid)
            RenderSpriteTiles(*cache);
        if (cache->valid)
            RenderSceneryTiles(*cache);
        if (cache->valid)
            RemapAndAddSceneryTiles(*cache);
        if (cache->valid && cache->compositor.endTiling != nullptr &&
            !cache->compositor.endTiling(cache->compositor.context))
            cache->valid = false;
    }
    KvMemoryDeallocate(cache->scratch);
    cache->scratch = nullptr;
    // Cleared only here, so that every layer of the first frame after a flush has its old id
    // ignored.
    cache->flushed = false;
}
