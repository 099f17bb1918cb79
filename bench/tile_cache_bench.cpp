// Tile cache speeds, in one run: compositing a 1920 x 1080 display list of
// stored 32-pixel tiles should stay within 3x of pixman's OVER of the same
// pixels; an unchanged frame of that viewport (30 scenery layers, 4
// sprites) should take at most 5% of the first frame, which renders every
// tile.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <vector>

#include "graphics/kv_tile_cache.h"
#include "graphics/memory_stack_surface.h"

namespace {

// Drives a tile cache with a scene of striped layers and times its frames and its compositing,
// next to a plain pixman blend of the same number of pixels. Scene owns the layers, and frame()
// passes them to the cache in vector order between the begin and end calls; RenderStripes draws a
// layer when the cache asks for it. Compositing works on what the latest frame left in the cache,
// so a frame has to come first. Each tile benchmark makes its own cache and scene, so no tiles
// carry over between them.
constexpr uint32_t kWidth = 1920, kHeight = 1080;

// The layer's render_context points back at the struct that holds it, which is how RenderStripes
// finds the colour and the sprite flag. A copied or moved BenchLayer still carries the old address
// and must have the pointer set again.
struct BenchLayer {
    KvTileCacheLayer layer{};
    bool sprite = false;
    float red = 0;
    float alpha = 1;
};

// Two shades in each tile keep every tile stored (not solid).
bool RenderStripes(void *context, KvGContextRef graphics, const KvGIntegerRectangle &bounds) {
    BenchLayer &self = *static_cast<BenchLayer *>(context);
    KvGContextSetShouldAntialias(graphics, false);
    // Sprites draw in their own coordinates from 0, 0, scenery in those of the window. The second
    // sprite sits at 500, 250 but draws its 250 x 250 pixels from the origin.
    KvGIntegerRectangle r = self.sprite ? KvGIntegerRectangle{0, 0, self.layer.region.width, self.layer.region.height}
                                        : self.layer.region;
    (void)bounds;
    KvGContextSetFillRGBAColor(graphics, self.red, 0.5f, 0.25f, self.alpha);
    KvGContextBeginPath(graphics);
    KvGContextAddRectangle(graphics, {float(r.x), float(r.y), float(r.width), float(r.height)});
    KvGContextFill(graphics);
    KvGContextSetFillRGBAColor(graphics, 0, 0, 1, 1);
    KvGContextBeginPath(graphics);
    for (uint32_t x = 0; x < r.width; x += 16)
        KvGContextAddRectangle(graphics, {float(r.x + int32_t(x)), float(r.y), 1, float(r.height)});
    KvGContextFill(graphics);
    return true;
}

struct Scene {
    std::vector<BenchLayer> layers;
    Scene() {
        // 30 scenery layers: a grid of panels in front of the window.
        for (int i = 0; i < 29; i++) {
            BenchLayer panel;
            // Six panels to a row. The last, i = 28, lands at 4 * 320 = 1280 and 4 * 216 = 864 and
            // ends at 1064, so the whole grid fits in the 1920 x 1080 viewport.
            panel.layer.region = {int32_t((i % 6) * 320), int32_t((i / 6) * 216), 300, 200};
            panel.layer.opaque = true;
            panel.layer.opacity = 255;
            panel.red = float(i) / 30;
            panel.layer.render = RenderStripes;
            layers.push_back(panel);
        }
        for (int i = 0; i < 4; i++) {
            BenchLayer sprite;
            sprite.sprite = true;
            sprite.layer.region = {int32_t(100 + i * 400), int32_t(100 + i * 150), 250, 250};
            sprite.layer.clip = sprite.layer.region;
            sprite.layer.opacity = 200;
            sprite.layer.ink = 3;
            sprite.alpha = 0.5f;
            sprite.layer.render = RenderStripes;
            // Earlier inserts have already shifted the panels, so the sprites end up at indexes 0,
            // 3, 6 and 9 with two panels between neighbours.
            layers.insert(layers.begin() + i * 3, sprite);
        }
        // Pushed last because the layers run from front to back. It is larger than the viewport
        // and so lies behind all the panels.
        BenchLayer window;
        window.layer.region = {0, 0, 8192, 8192};
        window.layer.opaque = true;
        window.layer.opacity = 255;
        window.layer.render = RenderStripes;
        layers.push_back(window);
        // Only now are the addresses final: push_back and insert move the elements. Copying a
        // Scene would leave the pointers aimed at the old one.
        for (BenchLayer &layer : layers)
            layer.layer.render_context = &layer;
    }
    void frame(KvTileCacheRef cache) {
        // The flush of an invalid cache has to happen before the frame begins.
        if (!KvTileCacheIsValid(cache))
            KvTileCacheFlush(cache);
        KvTileCacheBeginFrame(cache);
        for (BenchLayer &layer : layers) {
            if (layer.sprite)
                KvTileCacheRenderSprite(cache, layer.layer);
            else
                KvTileCacheRenderScenery(cache, layer.layer);
        }
        KvTileCacheEndFrame(cache);
    }
};

KvTileCacheRef MakeCache() {
    KvTileCacheRef cache;
    KvTileCacheCreate(32, 256 * 1024 * 1024, &cache);
    // 1920 / 32 is 60 columns; 1080 / 32 is 33.75, hence 34 rows, the last of them partly below
    // the viewport.
    KvTileCacheSetViewport(cache, {0, 0, kWidth, kHeight});
    KvTileCacheSetCompositorType(cache, kKvTileCacheCompositorTypeSoftware);
    return cache;
}

// The window layer alone, translucent pixels in every tile: a display list
// of 60 x 34 stored tiles, each composited source-over.
void BM_TileCacheComposite(benchmark::State &state) {
    KvTileCacheRef cache = MakeCache();
    Scene scene;
    scene.layers.erase(scene.layers.begin(), scene.layers.end() - 1);
    // The erase moved the window layer to the front of the vector, while its pointer still held
    // the address of its former slot.
    scene.layers.back().layer.render_context = &scene.layers.back();
    scene.layers.back().alpha = 0.5f;
    // The tiles are rendered here, outside the timing and after alpha is set, so the loop measures
    // compositing alone.
    scene.frame(cache);
    KvMemoryStackSurface surface(kWidth, kHeight, true);
    KvGRegionRef region;
    KvGRegionCreate(&region);
    KvGRegionSetRect(region, {0, 0, kWidth, kHeight});
    for (auto _ : state) {
        surface.lock();
        // There is no early return on failure, so the surface is still unlocked and the region and
        // cache are still destroyed.
        if (!KvTileCacheComposite(cache, &surface, region))
            state.SkipWithError("nothing composited");
        surface.unlock();
    }
    KvGRegionDestroy(region);
    KvTileCacheDestroy(cache);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_TileCacheComposite)->Unit(benchmark::kMillisecond);

void BM_PixmanOver(benchmark::State &state) {
    // Premultiplied colour: alpha 0x80 with no channel above it, as pixman expects of a source
    // with alpha.
    std::vector<uint32_t> source(size_t(kWidth) * kHeight, 0x80402010), destination(size_t(kWidth) * kHeight);
    // Opaque blue in every 16th pixel imitates the stripes of RenderStripes. The width is a
    // multiple of 16, so they line up as columns.
    for (size_t i = 0; i < source.size(); i += 16)
        source[i] = 0xFF0000FF;
    // The images use the vectors' memory directly, so the vectors must outlive them. The stride is
    // in bytes, four to a pixel.
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, source.data(), kWidth * 4);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, destination.data(), kWidth * 4);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond);

void BM_TileCacheFirstFrame(benchmark::State &state) {
    KvTileCacheRef cache = MakeCache();
    Scene scene;
    for (auto _ : state) {
        // Dropping the tiles in each iteration makes every frame a first one; the flush is part of
        // the measured time.
        KvTileCacheFlush(cache);
        scene.frame(cache);
    }
    KvTileCacheDestroy(cache);
}
BENCHMARK(BM_TileCacheFirstFrame)->Unit(benchmark::kMillisecond);

void BM_TileCacheUnchangedFrame(benchmark::State &state) {
    KvTileCacheRef cache = MakeCache();
    Scene scene;
    // This frame renders the tiles before timing starts, so the timed frames find the scene as the
    // cache last saw it.
    scene.frame(cache);
    for (auto _ : state)
        scene.frame(cache);
    KvTileCacheDestroy(cache);
}
BENCHMARK(BM_TileCacheUnchangedFrame)->Unit(benchmark::kMillisecond);

}  // namespace
