// The software compositor (type 1): tiles are plain blocks of pixels,
// composited into the surface's locked pixels with the pixel combiners.
#include <algorithm>
#include <cstring>

#include "foundation/kv_memory.h"
#include "graphics/kv_pixel_combiners.h"
#include "graphics/tile_cache_internal.h"

namespace {

// State that the compositor callbacks share through their opaque context. BeginFrame fills in the
// surface, pixels and area, BeginLayer narrows the clip and picks combiner and opacity, and the
// composite calls draw with whatever is set, so they are valid only between a successful
// BeginFrame and its EndFrame.
struct SoftwareCompositor {
    KvTileCache *cache;
    KvStackSurface *surface;
    int32_t tile_size;
    // The area lockPixels reported. FrameAddress subtracts its origin, so frame_pixels must start
    // at its top left corner.
    KvGIntegerRectangle frame_area;
    KvGRaster frame_pixels;
    KvGIntegerRectangle clip;
    KvPixelCombiner combiner;
    uint32_t opacity;
    // One tile-wide row of a single colour, made by the first CompositeColor of a frame and kept
    // until the next BeginFrame or Destroy.
    uint32_t *colour_row;
    uint32_t colour_row_value;
};

SoftwareCompositor &State(void *context) { return *static_cast<SoftwareCompositor *>(context); }

void ForgetColourRow(SoftwareCompositor &state) {
    KvMemoryDeallocate(state.colour_row);
    state.colour_row = nullptr;
    state.colour_row_value = 0;
}

void Destroy(void *context) {
    ForgetColourRow(State(context));
    KvMemoryDelete(context);
}

// Packs t rows of t pixels into a new block, dropping any padding in the source stride, which is
// in bytes. The block's address becomes the handle, and DeallocateTile must get it back. On
// failure r_handle is left unset.
bool AllocateTile(void *, int32_t t, const uint32_t *pixels, uint32_t stride, uint64_t *r_handle) {
    void *block;
    if (!KvMemoryAllocate(size_t(t) * t * 4, &block))
        return false;
    uint8_t *target = static_cast<uint8_t *>(block);
    for (int32_t row = 0; row < t; row++)
        std::memcpy(target + size_t(row) * t * 4, reinterpret_cast<const uint8_t *>(pixels) + size_t(row) * stride,
                    size_t(t) * 4);
    *r_handle = reinterpret_cast<uintptr_t>(block);
    return true;
}

void DeallocateTile(void *, uint64_t handle) { KvMemoryDeallocate(reinterpret_cast<void *>(uintptr_t(handle))); }

// The engine's 16-bit rectangle ranges.
KvGIntegerRectangle ClampToFrameRange(const KvGIntegerRectangle &r) {
    // Each field is limited on its own: a width of 70000 becomes 65535, an x of -40000 becomes
    // -32768.
    return KvGIntegerRectangle{std::clamp(r.x, -32768, 32767), std::clamp(r.y, -32768, 32767),
                               std::min<uint32_t>(r.width, 65535), std::min<uint32_t>(r.height, 65535)};
}

// The defaults for tiles drawn with no layer open: whole frame, source over, full opacity. It
// reads frame_area, so BeginFrame must set that first.
void OutsideLayer(SoftwareCompositor &state) {
    state.clip = state.frame_area;
    state.combiner = KvPixelCombinerTable[kKvPixelCombinerSourceOverInk];
    state.opacity = 255;
}

bool BeginFrame(void *context, KvStackSurface *surface, KvGRegionRef region) {
    SoftwareCompositor &state = State(context);
    KvGIntegerRectangle locked;
    KvGRaster raster;
    if (surface == nullptr || !surface->lockPixels(KvGRegionGetBounds(region), raster, locked))
        return false;
    state.surface = surface;
    state.frame_pixels = raster;
    // The row is tile_size pixels long and the cache's tile size is read afresh below, so a row
    // from an earlier frame may have the wrong length.
    ForgetColourRow(state);
    state.tile_size = int32_t(state.cache->tile_size);
    state.frame_area = ClampToFrameRange(locked);
    OutsideLayer(state);
    return true;
}

bool EndFrame(void *context, KvStackSurface *surface) {
    SoftwareCompositor &state = State(context);
    surface->unlockPixels(state.frame_area, state.frame_pixels);
    state.surface = nullptr;
    return true;
}

bool BeginLayer(void *context, const KvGIntegerRectangle &clip, uint32_t opacity, uint32_t ink) {
    SoftwareCompositor &state = State(context);
    // Cut against the frame, not the previous clip: layers do not nest, and EndLayer goes back to
    // the frame defaults.
    state.clip = KvGIntegerRectangleIntersection(state.frame_area, clip);
    state.opacity = opacity;
    state.combiner = KvPixelCombinerForInk(ink);
    return true;
}

bool EndLayer(void *context) {
    OutsideLayer(State(context));
    return true;
}

uint8_t *FrameAddress(const SoftwareCompositor &state, int32_t x, int32_t y) {
    // With the area at (10, 20) and a stride of 400, point (12, 21) lies 400 + 8 = 408 bytes in.
    // The point must be inside frame_area.
    return static_cast<uint8_t *>(state.frame_pixels.pixels) +
           int64_t(y - state.frame_area.y) * state.frame_pixels.stride + int64_t(x - state.frame_area.x) * 4;
}

bool CompositeTile(void *context, int32_t x, int32_t y, uint64_t handle) {
    SoftwareCompositor &state = State(context);
    int32_t t = state.tile_size;
    KvGIntegerRectangle r = KvGIntegerRectangleIntersection(KvGIntegerRectangle{x, y, uint32_t(t), uint32_t(t)},
                                                            state.clip);
    if (r.width == 0 || r.height == 0)
        return true;
    // Skips the clipped-off part of the tile: with t = 256, a tile at (-10, -3) clipped to (0, 0)
    // starts at pixel 3 * 256 + 10 = 778.
    const uint32_t *source = reinterpret_cast<const uint32_t *>(uintptr_t(handle)) +
                             (int64_t(r.y - y) * t + (r.x - x));
    state.combiner(reinterpret_cast<uint32_t *>(FrameAddress(state, r.x, r.y)), int32_t(state.frame_pixels.stride),
                   source, uint32_t(t) * 4, r.width, r.height, uint8_t(state.opacity));
    return true;
}

bool CompositeColor(void *context, int32_t x, int32_t y, uint32_t colour) {
    SoftwareCompositor &state = State(context);
    int32_t t = state.tile_size;
    if (state.colour_row == nullptr) {
        if (!KvMemoryNewArray(size_t(t), state.colour_row))
            return false;
        // A fresh row holds zeros: a zero colour needs no fill.
        state.colour_row_value = 0;
    }
    // Neighbouring tiles of the same colour reuse the row without a refill.
    if (colour != state.colour_row_value) {
        std::fill(state.colour_row, state.colour_row + t, colour);
        state.colour_row_value = colour;
    }
    KvGIntegerRectangle r = KvGIntegerRectangleIntersection(KvGIntegerRectangle{x, y, uint32_t(t), uint32_t(t)},
                                                            state.clip);
    // The source is a single row, so the combiner is called once per line with a height of 1.
    for (uint32_t i = 0; i < r.height; i++)
        state.combiner(reinterpret_cast<uint32_t *>(FrameAddress(state, r.x, r.y + int32_t(i))),
                       int32_t(state.frame_pixels.stride), state.colour_row, uint32_t(t) * 4, r.width, 1,
                       uint8_t(state.opacity));
    return true;
}

}  // namespace

bool KvTileCacheSoftwareCompositorConfigure(KvTileCacheRef cache, KvTileCacheCompositor &r_compositor) {
    SoftwareCompositor *state;
    if (!KvMemoryNewArray(1, state))
        return false;
    // The new state is zeroed like the colour row, so colour_row starts out null.
    state->cache = cache;
    r_compositor = KvTileCacheCompositor{};
    // The compositor now owns the state, and Destroy frees it.
    r_compositor.context = state;
    r_compositor.destroy = Destroy;
    r_compositor.allocateTile = AllocateTile;
    r_compositor.deallocateTile = DeallocateTile;
    r_compositor.beginFrame = BeginFrame;
    r_compositor.endFrame = EndFrame;
    r_compositor.beginLayer = BeginLayer;
    r_compositor.endLayer = EndLayer;
    r_compositor.compositeTile = CompositeTile;
    r_compositor.compositeColor = CompositeColor;
    return true;
}
