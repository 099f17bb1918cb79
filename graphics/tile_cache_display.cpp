// Replaying the display list: onto a surface through the back end, or into
// a snapshot image.
#include <algorithm>
#include <cstdlib>

#include "graphics/tile_cache_internal.h"

namespace {

// Joins two words, high one first, into a signed number: 0xFFFF and 0xFFF0 give -16. The cast to
// unsigned keeps the shift out of the sign bit of an int.
int32_t Wide(const uint16_t *words, uint32_t at) { return int32_t(uint32_t(words[at]) << 16 | words[at + 1]); }

}  // namespace

// Reads the list from its end to its start. A non-zero word is a tile id; a zero outside a layer
// has a 13-word header just before it, and a zero inside a layer ends it. So in memory a layer
// with tile 7 is 0, 7, the header, 0: 16 words. A missing callback counts as success, while a
// refused one stops the replay.
bool KvTileCacheReplay(KvTileCache &cache) {
    const KvTileCacheCompositor &back = cache.compositor;
    int64_t offset_x = cache.viewport.x, offset_y = cache.viewport.y;
    int64_t t = cache.tile_size;
    bool in_layer = false;
    for (uint32_t at = cache.display_count; at > 0;) {
        uint16_t word = cache.display[--at];
        if (word != 0) {
            const KvTileCacheTile &tile = cache.tiles[word];
            // Outside a layer the tile is placed from the viewport origin, inside one from the
            // offsets in the layer's header.
            int32_t x = int32_t(offset_x + t * tile.x), y = int32_t(offset_y + t * tile.y);
            bool done = true;
            if (!tile.solid) {
                if (back.compositeTile != nullptr)
                    done = back.compositeTile(back.context, x, y, tile.data);
            } else if (tile.tile_class != kKvTileClassTransparent) {
                if (back.compositeColor != nullptr)
                    done = back.compositeColor(back.context, x, y, uint32_t(tile.data));
            }
            if (!done)
                return false;
            continue;
        }
        if (in_layer) {
            if (back.endLayer != nullptr && !back.endLayer(back.context))
                return false;
            // The viewport origin therefore applies only to tiles read before the first layer.
            offset_x = offset_y = 0;
            in_layer = false;
            continue;
        }
        // A header: its 13 words end here.
        if (at < 13)
            return false;
        at -= 13;
        const uint16_t *header = cache.display + at;
        uint32_t opacity_ink = header[0];
        int64_t height = Wide(header, 1), width = Wide(header, 3), clip_y = Wide(header, 5),
                clip_x = Wide(header, 7);
        // Clamped in 64 bits before narrowing, so a width of 70000 becomes 65535 and a negative
        // one 0 instead of wrapping.
        KvGIntegerRectangle clip{int32_t(std::clamp<int64_t>(clip_x, -32768, 32767)),
                                 int32_t(std::clamp<int64_t>(clip_y, -32768, 32767)),
                                 uint32_t(std::clamp<int64_t>(width, 0, 65535)),
                                 uint32_t(std::clamp<int64_t>(height, 0, 65535))};
        // The first header word packs opacity in its high byte and ink in its low byte: 0x8003
        // gives 128 and 3.
        if (back.beginLayer != nullptr && !back.beginLayer(back.context, clip, opacity_ink >> 8, opacity_ink & 0xFF))
            return false;
        offset_y = Wide(header, 9);
        offset_x = Wide(header, 11);
        in_layer = true;
    }
    return true;
}

bool KvTileCacheComposite(KvTileCacheRef cache, KvStackSurface *surface, KvGRegionRef region) {
    if (!cache->valid)
        return false;
    const KvTileCacheCompositor &back = cache->compositor;
    // If the back end refuses to begin, neither the replay nor endFrame runs.
    if (back.beginFrame != nullptr && !back.beginFrame(back.context, surface, region))
        return false;
    // A refused step ends the replay, but the frame still ends: the
    // back end unlocks the surface there.
    bool replayed = KvTileCacheReplay(*cache);
    bool ended = back.endFrame == nullptr || back.endFrame(back.context, surface);
    return replayed && ended;
}

bool KvTileCacheSnapshot(KvTileCacheRef cache, const KvGIntegerRectangle &area, KvGImageRef *r_image) {
    const KvTileCacheCompositor &back = cache->compositor;
    if (!cache->valid || back.beginSnapshot == nullptr || back.endSnapshot == nullptr)
        return false;
    uint64_t stride = uint64_t(area.width) * 4;
    // Refuses images above UINT32_MAX bytes: 20000 by 20000 pixels take 1600000000 and pass, 40000
    // by 40000 take 6400000000 and do not.
    if (stride * area.height > UINT32_MAX)
        return false;
    // At least one byte is requested, because calloc may return null for size 0 and an empty area
    // would look like a failed allocation. The pixels start as zero.
    KvGRaster raster{kKvGRasterFormatXRGB, area.width, area.height, uint32_t(stride),
                     std::calloc(std::max<size_t>(size_t(stride * area.height), 1), 1)};
    if (raster.pixels == nullptr)
        return false;
    // The steps run in this order and stop at the first failure. The pixels pass to the image only
    // if its creation succeeds, so on the other paths they are freed here.
    if (!back.beginSnapshot(back.context, area, raster) || !KvTileCacheReplay(*cache) ||
        !back.endSnapshot(back.context, area, raster) || !KvGImageCreateWithRasterAndRelease(raster, r_image)) {
        std::free(raster.pixels);
        return false;
    }
    return true;
}
