/*
 * Exercises the tile cache from layer submission to composited pixels, first with a back end that
 * logs calls and then with the software one. A frame helper flushes an invalid cache, submits
 * layers front to back and ends the frame; the layers count their render calls, so a test can tell
 * reused tiles from redrawn ones. Compositing then walks the finished display list back to front,
 * which the tests read from the log or from an in-memory surface. The fake back end is reached
 * through a global and a process-wide registration, so setup and teardown must keep their order.
 * Further tests cover size limits, platform support and the range arithmetic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/platform_record.h"
#include "graphics/kv_g_png.h"
#include "graphics/kv_tile_cache.h"
#include "graphics/memory_stack_surface.h"
#include "graphics/tile_cache_internal.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

// A back end that logs its calls and keeps stored tiles in memory.
struct FakeBackEnd {
    // Holds the frame, layer and tile calls in the order they came; allocation and release are not
    // logged.
    std::vector<std::string> log;
    // Pixels of the tiles currently stored, by handle. Release erases the entry, so a missing
    // handle means that the cache gave the tile up.
    std::map<uint64_t, std::vector<uint32_t>> tiles;
    uint64_t next_handle = 1;
    // Grows with each stored tile and is not lowered by release; a test sets it to 0 to count
    // afresh.
    int allocations = 0;
    int32_t tile_size = 0;
    bool refuse_begin_frame = false;
};
// The configure function receives no context of its own, so the fixture publishes its fake here
// before the cache can ask for the back end.
FakeBackEnd *g_fake = nullptr;

// Resets the table before filling it, so no entry is left over from an earlier use. The lambdas
// capture nothing and find the fake through the context passed to them.
bool FakeConfigure(KvTileCacheRef, KvTileCacheCompositor &r) {
    r = KvTileCacheCompositor{};
    r.context = g_fake;
    r.allocateTile = [](void *c, int32_t t, const uint32_t *pixels, uint32_t stride, uint64_t *r_handle) {
        FakeBackEnd &fake = *static_cast<FakeBackEnd *>(c);
        std::vector<uint32_t> copy(size_t(t) * t);
        // Copies row by row because the source stride is in bytes and may exceed the t x 4 bytes
        // of a tile row; the copy is tightly packed.
        for (int32_t row = 0; row < t; row++)
            std::memcpy(&copy[size_t(row) * t], reinterpret_cast<const uint8_t *>(pixels) + size_t(row) * stride,
                        size_t(t) * 4);
        fake.tile_size = t;
        fake.allocations++;
        *r_handle = fake.next_handle++;
        fake.tiles[*r_handle] = copy;
        return true;
    };
    r.deallocateTile = [](void *c, uint64_t handle) { static_cast<FakeBackEnd *>(c)->tiles.erase(handle); };
    r.beginFrame = [](void *c, KvStackSurface *, KvGRegionRef) {
        FakeBackEnd &fake = *static_cast<FakeBackEnd *>(c);
        fake.log.push_back("beginFrame");
        return !fake.refuse_begin_frame;
    };
    r.endFrame = [](void *c, KvStackSurface *) {
        static_cast<FakeBackEnd *>(c)->log.push_back("endFrame");
        return true;
    };
    // Logs the clip, then opacity, then ink, for example "beginLayer 42,9,300,15 200 39". Tests
    // compare these strings whole.
    r.beginLayer = [](void *c, const KvGIntegerRectangle &clip, uint32_t opacity, uint32_t ink) {
        static_cast<FakeBackEnd *>(c)->log.push_back("beginLayer " + std::to_string(clip.x) + "," +
                                                     std::to_string(clip.y) + "," + std::to_string(clip.width) + "," +
                                                     std::to_string(clip.height) + " " + std::to_string(opacity) +
                                                     " " + std::to_string(ink));
        return true;
    };
    r.endLayer = [](void *c) {
        static_cast<FakeBackEnd *>(c)->log.push_back("endLayer");
        return true;
    };
    // The handle is left out of the log, so two composites compare equal by tile position and
    // order.
    r.compositeTile = [](void *c, int32_t x, int32_t y, uint64_t) {
        static_cast<FakeBackEnd *>(c)->log.push_back("tile " + std::to_string(x) + "," + std::to_string(y));
        return true;
    };
    r.compositeColor = [](void *c, int32_t x, int32_t y, uint32_t pixel) {
        char text[64];
        std::snprintf(text, sizeof text, "color %d,%d %08X", x, y, pixel);
        static_cast<FakeBackEnd *>(c)->log.push_back(text);
        return true;
    };
    return true;
}

// A layer that fills its region (or, with a second colour, its left half
// and right half) and counts its renders.
struct TestLayer {
    // The cache writes the id it assigns into this structure, so the same object has to be
    // submitted again for its tiles to be found again.
    KvTileCacheLayer layer{};
    bool sprite = false;
    uint32_t colour = 0xFFFFFFFF;
    // Zero means that there is no second colour and the whole region gets the first.
    uint32_t second = 0;
    int renders = 0;

    TestLayer(KvGIntegerRectangle region, uint32_t fill, bool opaque, bool is_sprite = false) {
        sprite = is_sprite;
        colour = fill;
        layer.region = region;
        layer.clip = region;
        layer.opaque = opaque;
        layer.opacity = 255;
        // Ink 3 is source-over, the value an ink beyond the table also ends up as.
        layer.ink = 3;
        layer.render = Render;
        // The callback gets this object's address, so a copy of a TestLayer would still render
        // through, and count on, the original.
        layer.render_context = this;
    }

    // Takes a premultiplied colour, but the context wants straight components, so each is divided
    // by alpha. 0x80800000 has alpha 128/255 and red 128/255, which gives full red at about half
    // opacity.
    static void Fill(KvGContextRef context, KvGRectangle r, uint32_t colour) {
        // Premultiplied words back to straight components.
        float a = float(colour >> 24) / 255;
        // Alpha 0 has no straight colour; returning 0 avoids dividing by zero.
        auto c = [&](int shift) { return a == 0 ? 0.f : float((colour >> shift) & 0xFF) / 255 / a; };
        KvGContextSetFillRGBAColor(context, c(16), c(8), c(0), a);
        KvGContextBeginPath(context);
        KvGContextAddRectangle(context, r);
        KvGContextFill(context);
    }

    // Called by the cache for new tiles. It ignores the rectangle it is offered and fills the
    // whole region, leaving the cut to the context. The count is of calls, not tiles: one call may
    // serve many tiles.
    static bool Render(void *context, KvGContextRef graphics, const KvGIntegerRectangle &) {
        TestLayer &self = *static_cast<TestLayer *>(context);
        self.renders++;
        // Smoothed edges would blend colours along the borders and spoil the exact pixel
        // comparisons.
        KvGContextSetShouldAntialias(graphics, false);
        // A sprite draws in its own space from (0, 0), so moving it needs no new pixels; scenery
        // draws at its window position.
        float x = self.sprite ? 0 : float(self.layer.region.x), y = self.sprite ? 0 : float(self.layer.region.y);
        float w = float(self.layer.region.width), h = float(self.layer.region.height);
        if (self.second == 0) {
            Fill(graphics, KvGRectangle{x, y, w, h}, self.colour);
        } else {
            Fill(graphics, KvGRectangle{x, y, w / 2, h}, self.colour);
            Fill(graphics, KvGRectangle{x + w / 2, y, w - w / 2, h}, self.second);
        }
        return true;
    }
};

// Runs one complete update. Layers are listed front to back, so the window background comes last.
// An invalid cache is flushed first, which is how a test recovers from a frame that failed.
void Frame(KvTileCacheRef cache, const std::vector<TestLayer *> &layers) {
    if (!KvTileCacheIsValid(cache))
        KvTileCacheFlush(cache);
    KvTileCacheBeginFrame(cache);
    for (TestLayer *layer : layers) {
        if (layer->sprite)
            KvTileCacheRenderSprite(cache, layer->layer);
        else
            KvTileCacheRenderScenery(cache, layer->layer);
    }
    KvTileCacheEndFrame(cache);
}

// Returns the renders since the last call and sets the counts to zero. Several tests call it just
// for that reset.
int Renders(const std::vector<TestLayer *> &layers) {
    int total = 0;
    for (TestLayer *layer : layers) {
        total += layer->renders;
        layer->renders = 0;
    }
    return total;
}

// Copies the words, so a list taken now can be compared with that of a later frame.
std::vector<uint16_t> DisplayList(KvTileCacheRef cache) {
    const uint16_t *words = KvTileCacheGetDisplayList(cache);
    return std::vector<uint16_t>(words, words + KvTileCacheGetDisplayListCount(cache));
}

// A cache of 32-pixel tiles over a 128 x 96 window with the fake back end.
class TileCacheTest : public ::testing::Test {
protected:
    FakeBackEnd fake;
    KvTileCacheRef cache = nullptr;
    // Far larger than the viewport, so it lies behind every cell and no cell is left without a
    // layer.
    TestLayer window{KvGIntegerRectangle{0, 0, 8192, 8192}, 0xFFFFFFFF, true};

    void SetUp() override {
        // The fake is published first, then registered, and only then is the compositor type
        // selected, so the back end can be found when the cache needs it.
        g_fake = &fake;
        KvTileCacheRegisterCompositor(kKvTileCacheCompositorTypeCoreGraphics, FakeConfigure);
        ASSERT_TRUE(KvTileCacheCreate(32, 32 * 1024 * 1024, &cache));
        // 128 / 32 by 96 / 32 gives 4 x 3 cells, the twelve window tiles that the tests count.
        KvTileCacheSetViewport(cache, KvGIntegerRectangle{0, 0, 128, 96});
        KvTileCacheSetCompositorType(cache, kKvTileCacheCompositorTypeCoreGraphics);
    }
    void TearDown() override {
        // The cache goes first, while the global still points to a live fake that can take the
        // release of stored tiles.
        KvTileCacheDestroy(cache);
        // The registration belongs to the process, not to the cache. Left in place it would reach
        // later tests, one of which needs this type to have no back end.
        KvTileCacheRegisterCompositor(kKvTileCacheCompositorTypeCoreGraphics, nullptr);
        g_fake = nullptr;
    }
    // Returns the log of this composite alone. The fake's callbacks ignore the surface and the
    // region, so both can be null here.
    std::vector<std::string> Composite() {
        fake.log.clear();
        KvTileCacheComposite(cache, nullptr, nullptr);
        return fake.log;
    }
};

TEST_F(TileCacheTest, SecondIdenticalFrameRendersNothingNew) {
    TestLayer button({10, 10, 50, 20}, 0xFF0000FF, true);
    button.second = 0xFF00FF00;
    TestLayer sprite({40, 30, 40, 40}, 0x80800000, false, true);
    std::vector<TestLayer *> layers = {&sprite, &button, &window};
    Frame(cache, layers);
    ASSERT_TRUE(KvTileCacheIsValid(cache));
    // Reading the count also resets it, so the check after the second frame sees that frame alone.
    EXPECT_GT(Renders(layers), 0);
    EXPECT_GT(fake.allocations, 0);
    std::vector<uint16_t> first = DisplayList(cache);
    std::vector<std::string> first_log = Composite();
    fake.allocations = 0;
    Frame(cache, layers);
    EXPECT_TRUE(KvTileCacheIsValid(cache));
    EXPECT_EQ(Renders(layers), 0);
    EXPECT_EQ(fake.allocations, 0);
    // Equal words mean that the very same tiles were chosen again, not just tiles that look alike.
    EXPECT_EQ(DisplayList(cache), first);
    EXPECT_EQ(Composite(), first_log);
}

TEST_F(TileCacheTest, SpriteIsBracketedByItsZeroWordAndHeader) {
    TestLayer sprite({40, 8, 20, 20}, 0x80800000, false, true);
    // The clip reaches far beyond the window on purpose: the log below must show it unchanged, so
    // the cache passes it on uncut.
    sprite.layer.clip = {42, 9, 300, 15};
    sprite.layer.opacity = 200;
    sprite.layer.ink = 39;
    Frame(cache, {&sprite, &window});
    std::vector<uint16_t> words = DisplayList(cache);
    // 0, the sprite's tiles, the 14-word header, then the 12 window tiles.
    ASSERT_GE(words.size(), 1u + 14 + 12);
    EXPECT_EQ(words[0], 0);
    // The header is found from the end, since the number of sprite tiles before it is not assumed:
    // 12 window words and 14 header words are stepped back over.
    size_t header = words.size() - 12 - 14;
    // Opacity takes the high byte and ink the low one: 200 x 256 + 39 = 51239.
    EXPECT_EQ(words[header], 200 << 8 | 39);
    EXPECT_EQ(words[header + 13], 0);
    // Zero marks the border of a sprite's group, so no tile in between may have the number 0.
    for (size_t i = 1; i < header; i++)
        EXPECT_NE(words[i], 0) << i;
    // The offset is a signed 32-bit value split over two words, high half first. Here 40 - 4096 =
    // -4056, stored as 0xFFFF and 0xF028.
    int32_t x_offset = int32_t(uint32_t(words[header + 11]) << 16 | words[header + 12]);
    EXPECT_EQ(x_offset, 40 - 128 * 32);
    std::vector<std::string> log = Composite();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "beginFrame");
    EXPECT_EQ(log.back(), "endFrame");
    // Back to front: the window's twelve solid tiles, then the sprite.
    for (size_t i = 1; i <= 12; i++)
        EXPECT_EQ(log[i].rfind("color ", 0), 0u) << log[i];
    // The window is the rearmost group of the list and comes out first, so entries 1 to 12 are its
    // tiles and the sprite opens at 13.
    EXPECT_EQ(log[13], "beginLayer 42,9,300,15 200 39");
    EXPECT_EQ(log[log.size() - 2], "endLayer");
    for (size_t i = 14; i < log.size() - 2; i++)
        EXPECT_EQ(log[i].rfind("tile ", 0), 0u) << log[i];
}

TEST_F(TileCacheTest, TwoSpritesKeepTheirOwnTilesAndHeaders) {
    TestLayer a({0, 0, 20, 20}, 0x80800000, false, true);
    // A 20 x 20 sprite fits in one 32-pixel tile. That tile starts at the sprite's own corner,
    // (64, 40), not on the window's grid, where 40 is no multiple of 32.
    TestLayer b({64, 40, 20, 20}, 0x40004000, false, true);
    b.layer.opacity = 100;
    b.layer.ink = 41;
    Frame(cache, {&a, &b, &window});
    std::vector<std::string> log = Composite();
    std::vector<std::string> layers;
    for (const std::string &line : log)
        if (line.rfind("beginLayer", 0) == 0 || line == "endLayer" || line.rfind("tile", 0) == 0)
            layers.push_back(line);
    // The second sprite was submitted behind the first, so it is composited first, each between
    // its own begin and end.
    std::vector<std::string> expected = {"beginLayer 64,40,20,20 100 41", "tile 64,40", "endLayer",
                                         "beginLayer 0,0,20,20 255 3", "tile 0,0", "endLayer"};
    EXPECT_EQ(layers, expected);
}

TEST_F(TileCacheTest, InkPastTheTableCompositesSourceOverWithItsOpacityIntact) {
    TestLayer sprite({0, 0, 20, 20}, 0x80800000, false, true);
    sprite.layer.opacity = 128;
    // Ink shares a word with opacity and has 8 bits. Packed as it is, 300 would spill over: 128 x
    // 256 + 300 = 33068 reads back as opacity 129 and ink 44.
    sprite.layer.ink = 300;
    Frame(cache, {&sprite, &window});
    std::vector<std::string> log = Composite();
    EXPECT_NE(std::find(log.begin(), log.end(), "beginLayer 0,0,20,20 128 3"), log.end());
}

TEST_F(TileCacheTest, SolidTilesOfAlphaZeroAreSkippedAndOpaqueOnesGoThroughCompositeColor) {
    TestLayer clear({0, 0, 32, 32}, 0x00000000, false);
    Frame(cache, {&clear, &window});
    std::vector<std::string> log = Composite();
    int colours = 0;
    // Adds 1 for each matching line. A composited transparent tile in cell (0, 0) would bring the
    // total to 13.
    for (const std::string &line : log)
        colours += line.rfind("color ", 0) == 0;
    // Cell (0, 0) holds the transparent span and the window behind it.
    EXPECT_EQ(colours, 12);
    EXPECT_NE(std::find(log.begin(), log.end(), "color 0,0 FFFFFFFF"), log.end());
    EXPECT_EQ(fake.allocations, 0);
}

TEST_F(TileCacheTest, BudgetBelowOneFrameInvalidatesAndEvictionSparesTheFrame) {
    // Two-coloured layers make stored (non-solid) tiles of 4 KiB each.
    TestLayer left({0, 0, 64, 32}, 0xFF0000FF, true);
    left.second = 0xFF00FF00;
    TestLayer right({64, 0, 64, 32}, 0xFF0000FF, true);
    right.second = 0xFF00FF00;
    // Room for two stored tiles: each layer makes... its cells are 32 wide, so
    // two halves meet inside each 64-pixel layer's first cell only.
    left.layer.region = {16, 0, 32, 32};
    // Over x 80 to 112 the colours change at 96, a cell border. Cells 2 and 3 therefore each hold
    // half a cell of colour and half of white window, which makes two stored tiles. The left layer
    // does the same to cells 0 and 1.
    right.layer.region = {80, 0, 32, 32};
    KvTileCacheSetCacheLimit(cache, 2 * 4096);
    Frame(cache, {&left, &window});
    ASSERT_TRUE(KvTileCacheIsValid(cache));
    EXPECT_EQ(KvTileCacheGetCacheSize(cache), 2u * 4096);
    // The next frame needs two other stored tiles: the old ones are evicted.
    Frame(cache, {&right, &window});
    ASSERT_TRUE(KvTileCacheIsValid(cache));
    EXPECT_EQ(KvTileCacheGetCacheSize(cache), 2u * 4096);
    for (uint16_t word : DisplayList(cache)) {
        // With no sprite in the frame the list has no header words, so every word is a tile number
        // and can index the array.
        const KvTileCacheTile &tile = cache->tiles[word];
        if (!tile.solid) {
            // For a stored tile the data is the back end's handle; for a solid one it is the pixel
            // colour, hence the test above.
            EXPECT_NE(fake.tiles.count(tile.data), 0u) << "a tile the frame uses was evicted";
        }
    }
    // Both layers at once need four: the cache gives up within the frame.
    Frame(cache, {&left, &right, &window});
    // Tiles of the current frame cannot be evicted to make room, so the third stored tile has
    // nowhere to go.
    EXPECT_FALSE(KvTileCacheIsValid(cache));
    // The next update flushes and starts again.
    KvTileCacheSetCacheLimit(cache, 4 * 4096);
    Frame(cache, {&left, &right, &window});
    EXPECT_TRUE(KvTileCacheIsValid(cache));
}

TEST_F(TileCacheTest, SettingTheSameTileSizeDropsSceneryButKeepsSprites) {
    TestLayer sprite({40, 30, 40, 40}, 0x80800000, false, true);
    TestLayer button({10, 10, 50, 20}, 0xFF0000FF, true);
    Frame(cache, {&sprite, &button, &window});
    Renders({&sprite, &button, &window});
    // Setting the size it already has is not a no-op: scenery must be drawn again, while the
    // sprite's tiles survive.
    KvTileCacheSetTileSize(cache, 32);
    EXPECT_FALSE(KvTileCacheIsFlushed(cache));
    Frame(cache, {&sprite, &button, &window});
    EXPECT_EQ(sprite.renders, 0);
    EXPECT_GT(button.renders + window.renders, 0);
    // Another size flushes: everything renders again.
    Renders({&sprite, &button, &window});
    // Tiles of 32 pixels cannot serve a 16-pixel grid, so sprites go as well.
    KvTileCacheSetTileSize(cache, 16);
    EXPECT_TRUE(KvTileCacheIsFlushed(cache));
    Frame(cache, {&sprite, &button, &window});
    EXPECT_GT(sprite.renders, 0);
}

TEST_F(TileCacheTest, DirtyMarkingDiscardsOnlyTheSpansOfTheLayer) {
    // Three layers over cell (0, 0) only, one tile of span 1-3 there; the
    // window alone elsewhere.
    TestLayer a({0, 0, 10, 10}, 0xFF0000FF, false);
    TestLayer b({4, 4, 10, 10}, 0xFF00FF00, false);
    TestLayer c({8, 8, 10, 10}, 0xFFFF0000, false);
    // Scenery ids follow the order of submission from 1, so the three small layers are 1 to 3 and
    // the window is 4. The marks below use these numbers.
    std::vector<TestLayer *> layers = {&a, &b, &c, &window};
    struct Case {
        const char *what;
        // Each case applies one mark to a fully cached frame. A mark matters if it changes what
        // lies within the cell's span: an insertion in front of the span leaves its pixels alone,
        // one inside it does not.
        void (*mark)(KvTileCacheRef);
        bool rerenders;
    } cases[] = {
        {"update of layer 2 there", [](KvTileCacheRef t) { KvTileCacheUpdateSceneryLayer(t, 2, {0, 0, 32, 32}); },
         true},
        {"update of layer 2 elsewhere",
         [](KvTileCacheRef t) { KvTileCacheUpdateSceneryLayer(t, 2, {64, 64, 32, 32}); }, false},
        {"insert at 1", [](KvTileCacheRef t) { KvTileCacheInsertSceneryLayer(t, 1, {0, 0, 128, 96}); }, false},
        {"insert at 3 (inside the span)",
         [](KvTileCacheRef t) { KvTileCacheInsertSceneryLayer(t, 3, {0, 0, 128, 96}); }, true},
        {"remove layer 5 (no span holds it)",
         [](KvTileCacheRef t) { KvTileCacheRemoveSceneryLayer(t, 5, {0, 0, 128, 96}); }, false},
        {"reshape layer 1", [](KvTileCacheRef t) { KvTileCacheReshapeSceneryLayer(t, 1, {0, 0, 1, 1}, {90, 90, 1, 1}); },
         true},
    };
    Frame(cache, layers);
    for (const Case &test : cases) {
        // The cases share one cache, so the counts are cleared here; the frame that ended the
        // previous case has already filled in what was missing.
        Renders(layers);
        test.mark(cache);
        Frame(cache, layers);
        EXPECT_EQ(a.renders > 0, test.rerenders) << test.what;
        // The window is part of the picture in cell (0, 0), so it renders exactly when that tile
        // is rebuilt. A render in the other cases would mean that unrelated cells had been
        // dropped.
        EXPECT_EQ(window.renders > 0, test.rerenders) << test.what << ": only cell (0, 0) renders";
    }
}

TEST_F(TileCacheTest, SpriteMarking) {
    TestLayer sprite({10, 10, 60, 60}, 0x80800000, false, true);
    std::vector<TestLayer *> layers = {&sprite, &window};
    Frame(cache, layers);
    // The cache has written the id into the layer during the frame; the marking calls below
    // address the sprite by it.
    uint32_t id = sprite.layer.id;
    ASSERT_EQ(id, 1u);
    Renders(layers);

    // Its 2 x 2 tiles stay; the content moved in from the top and left
    // needs the 5 tiles of the new edge.
    std::vector<uint16_t> before = DisplayList(cache);
    // With the content moved by (5, 7), the old 2 x 2 tiles begin at (5, 7) and an extra row and
    // column are needed above and to the left: 3 x 3 = 9 tiles, 4 of them kept and 5 new.
    KvTileCacheScrollSprite(cache, id, 5, 7);
    Frame(cache, layers);
    EXPECT_EQ(cache->new_sprite.count, 5u);
    std::vector<uint16_t> after = DisplayList(cache);
    // Word 0 is the sprite's zero marker, so its four tiles are words 1 to 4.
    for (size_t i = 1; i <= 4; i++)
        EXPECT_NE(std::find(after.begin(), after.end(), before[i]), after.end()) << "tile " << before[i];

    // Scroll back, then update one corner: only the tiles it touches render.
    KvTileCacheScrollSprite(cache, id, -5, -7);
    Frame(cache, layers);
    Renders(layers);
    size_t stored = fake.tiles.size();
    // The rectangle is in the sprite's own space. In window pixels (0, 0) would miss the sprite,
    // which starts at (10, 10).
    KvTileCacheUpdateSprite(cache, id, {0, 0, 1, 1});
    Frame(cache, layers);
    EXPECT_EQ(sprite.renders, 1);
    EXPECT_EQ(fake.tiles.size(), stored);

    // Removal clears the grid and keeps the slot: a new sprite takes slot 2.
    KvTileCacheRemoveSprite(cache, id);
    // A layer that has not been submitted yet, so it gets a fresh id rather than the one just
    // vacated.
    TestLayer other({0, 0, 10, 10}, 0x80008000, false, true);
    Frame(cache, {&other, &window});
    EXPECT_EQ(other.layer.id, 2u);
    Renders(layers);
    // The removed sprite still carries its old id and is accepted under it, but its tiles have to
    // be drawn anew.
    Frame(cache, layers);
    EXPECT_EQ(sprite.layer.id, id);
    EXPECT_EQ(sprite.renders, 1) << "the removed sprite's tiles are gone";
}

TEST_F(TileCacheTest, LayerIdsTheCacheDidNotHandOutCountAsNew) {
    TestLayer button({10, 10, 50, 20}, 0xFF0000FF, true);
    Frame(cache, {&button, &window});
    Renders({&button, &window});
    // The id is read as well as written: numbers the cache never assigned are treated as new
    // layers and replaced, instead of being used as an index.
    button.layer.id = 999;
    window.layer.id = 0xFFFFFFFF;
    Frame(cache, {&button, &window});
    EXPECT_TRUE(KvTileCacheIsValid(cache));
    EXPECT_GT(button.renders, 0);
    EXPECT_EQ(button.layer.id, 1u);
    // Ids count up from 1 in order of submission, so the wrong values leave no gap.
    EXPECT_EQ(window.layer.id, 2u);
}

TEST_F(TileCacheTest, Viewports) {
    Frame(cache, {&window});
    Renders({&window});
    KvTileCacheSetViewport(cache, {0, 0, 128, 96});
    Frame(cache, {&window});
    EXPECT_EQ(window.renders, 0) << "the same viewport again does nothing";

    // Growing at the same origin keeps the twelve old cells.
    KvTileCacheSetViewport(cache, {0, 0, 160, 100});
    Frame(cache, {&window});
    EXPECT_EQ(window.renders, 1);
    size_t entries = fake.log.size();
    (void)entries;
    int colours = 0;
    for (const std::string &line : Composite())
        colours += line.rfind("color ", 0) == 0;
    EXPECT_EQ(colours, 5 * 4);

    struct Case {
        KvGIntegerRectangle viewport;
        bool valid;
    } cases[] = {
        {{0, 0, 256 * 32, 32}, true},
        {{0, 0, 256 * 32 + 1, 32}, false},
        {{0, 0, 32, 257 * 32}, false},
    };
    // The limits are 256 cells across and 256 down. One extra pixel of width already needs column
    // 257. A case that left the cache invalid does no harm to the next, as the frame helper
    // flushes first.
    for (const Case &test : cases) {
        KvTileCacheSetViewport(cache, test.viewport);
        // Larger than the shared window layer, whose 8192 pixels would end one short of the 8193
        // in the second case.
        TestLayer background({0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, 0xFF000000, true);
        Frame(cache, {&background});
        EXPECT_EQ(KvTileCacheIsValid(cache), test.valid) << test.viewport.width << " x " << test.viewport.height;
    }
}

TEST_F(TileCacheTest, CacheLimitAndCompaction) {
    TestLayer left({16, 0, 32, 32}, 0xFF0000FF, true);
    left.second = 0xFF00FF00;
    TestLayer right({80, 0, 32, 32}, 0xFF0000FF, true);
    right.second = 0xFF00FF00;
    Frame(cache, {&left, &window});
    Frame(cache, {&right, &window});
    // Each layer adds two mixed cells of 4 KiB. The budget of 32 MiB is far off, so nothing is
    // evicted and all four tiles remain.
    EXPECT_EQ(KvTileCacheGetCacheSize(cache), 4u * 4096) << "the first frame's tiles stay cached";
    KvTileCacheCompact(cache);
    EXPECT_EQ(KvTileCacheGetCacheSize(cache), 2u * 4096) << "compaction keeps the last frame's";
    EXPECT_EQ(fake.tiles.size(), 2u);
    // The two tiles left use 8192 bytes, below the new limit of 12288, so nothing has to go.
    KvTileCacheSetCacheLimit(cache, 3 * 4096);
    EXPECT_FALSE(KvTileCacheIsFlushed(cache));
    // Now the limit is below what is in use, and the cache is emptied as a whole rather than
    // trimmed. The fake's map shows that the stored tiles were really released.
    KvTileCacheSetCacheLimit(cache, 4096);
    EXPECT_TRUE(KvTileCacheIsFlushed(cache));
    EXPECT_EQ(KvTileCacheGetCacheSize(cache), 0u);
    EXPECT_TRUE(fake.tiles.empty());
}

TEST(TileCacheCompositors, SupportedTypesComeFromThePlatformRecord) {
    struct Case {
        const KvPlatformRecord *record;
        bool supported[6];
    } cases[] = {{&kKvPlatformRecordMac, {true, true, true, false, false, false}},
                 {&kKvPlatformRecordWin, {true, true, false, false, false, false}}};
    for (const Case &c : cases) {
        // Support is looked up in the installed record at the time of the call, so the answers
        // change with each installation.
        KvPlatformRecordInstall(*c.record);
        for (int32_t type = 0; type < 6; type++)
            EXPECT_EQ(KvTileCacheSupportsCompositorType(type), c.supported[type]) << c.record->platform << " " << type;
        EXPECT_FALSE(KvTileCacheSupportsCompositorType(-1));
    }
    // The record is process-wide; putting the Mac one back keeps the Windows answers away from
    // later tests.
    KvPlatformRecordInstall(kKvPlatformRecordMac);
}

// A type with no back end here: solid tiles need none, the first stored
// one makes the cache invalid.
TEST(TileCacheCompositors, AnEmptyTableFailsAtTheFirstStoredTile) {
    KvTileCacheRef cache;
    ASSERT_TRUE(KvTileCacheCreate(32, 1 << 20, &cache));
    KvTileCacheSetViewport(cache, {0, 0, 64, 64});
    // Selecting the type succeeds without a back end, since the fixture has taken its registration
    // away.
    KvTileCacheSetCompositorType(cache, kKvTileCacheCompositorTypeCoreGraphics);
    EXPECT_EQ(KvTileCacheGetCompositorType(cache), kKvTileCacheCompositorTypeCoreGraphics);
    TestLayer window({0, 0, 8192, 8192}, 0xFF000000, true);
    Frame(cache, {&window});
    EXPECT_TRUE(KvTileCacheIsValid(cache));
    // Exactly fills cell (0, 0), blue in columns 0 to 15 and green in 16 to 31. Two colours rule
    // out a solid tile, so the cache must ask the back end for storage.
    TestLayer stripes({0, 0, 32, 32}, 0xFF0000FF, true);
    stripes.second = 0xFF00FF00;
    Frame(cache, {&stripes, &window});
    EXPECT_FALSE(KvTileCacheIsValid(cache));
    KvTileCacheDestroy(cache);
}

TEST(TileCacheLimits, MoreThan65535LiveTilesInvalidate) {
    KvTileCacheRef cache;
    // Tiles of one pixel make the count easy to reach, and the largest byte limit keeps the budget
    // from being the reason for a failure.
    ASSERT_TRUE(KvTileCacheCreate(1, 0xFFFFFFFF, &cache));
    TestLayer background({0, 0, 8192, 8192}, 0xFF000000, true);
    // 256 x 256 = 65,536 tiles reaches the limit; 255 x 256 = 65,280 does not.
    KvTileCacheSetViewport(cache, {0, 0, 255, 256});
    KvTileCacheBeginFrame(cache);
    KvTileCacheRenderScenery(cache, background.layer);
    KvTileCacheEndFrame(cache);
    EXPECT_TRUE(KvTileCacheIsValid(cache));
    // One call draws all 65,280 tiles; a call per tile would make this test very slow.
    EXPECT_EQ(background.renders, 1);
    KvTileCacheSetViewport(cache, {0, 0, 256, 256});
    // Without the flush, cells kept from the smaller viewport could take part; this way all 65,536
    // tiles belong to one frame. Display list words have 16 bits and 0 is the sprite marker, so
    // that is one tile too many.
    KvTileCacheFlush(cache);
    KvTileCacheBeginFrame(cache);
    KvTileCacheRenderScenery(cache, background.layer);
    KvTileCacheEndFrame(cache);
    EXPECT_FALSE(KvTileCacheIsValid(cache));
    KvTileCacheDestroy(cache);
}

TEST(TileCacheLimits, MoreThan65535SceneryLayersInvalidate) {
    KvTileCacheRef cache;
    ASSERT_TRUE(KvTileCacheCreate(32, 1 << 20, &cache));
    KvTileCacheSetViewport(cache, {0, 0, 32, 32});
    // Separate objects, because the cache writes an id into each layer; one object submitted
    // repeatedly would carry the id it got before.
    std::vector<KvTileCacheLayer> layers(65536);
    KvTileCacheBeginFrame(cache);
    for (size_t i = 0; i < layers.size(); i++) {
        layers[i].region = {0, 0, 1, 1};
        layers[i].opacity = 255;
        KvTileCacheRenderScenery(cache, layers[i]);
        // Index 65534 is layer number 65,535, the last one allowed. The next must fail.
        if (i == 65534) {
            EXPECT_TRUE(KvTileCacheIsValid(cache));
        }
    }
    // Checked before the frame ends, so the failure has to come from adding the layer itself.
    EXPECT_FALSE(KvTileCacheIsValid(cache));
    KvTileCacheEndFrame(cache);
    KvTileCacheDestroy(cache);
}

TEST(TileCacheRanges, FloorAndCeilingAreExactForNegativeValues) {
    struct Case {
        // Integer division in C++ cuts towards zero, so -1 / 32 gives 0 where the floor is -1, and
        // -33 / 32 gives -1 where the floor is -2. Exact multiples must come out the same both
        // ways.
        int64_t a, b, floor, ceil;
    } cases[] = {{-1, 32, -1, 0},  {-32, 32, -1, -1}, {-33, 32, -2, -1}, {0, 32, 0, 0},
                 {31, 32, 0, 1},   {32, 32, 1, 1},    {33, 32, 1, 2},    {-64, 32, -2, -2}};
    for (const Case &c : cases) {
        EXPECT_EQ(KvTileCacheFloorDivide(c.a, c.b), c.floor) << c.a;
        EXPECT_EQ(KvTileCacheCeilDivide(c.a, c.b), c.ceil) << c.a;
    }
    // A bare structure with just the fields set here: a viewport that does not start at zero, and
    // 320 / 32 = 10 cells each way.
    KvTileCache cache{};
    cache.tile_size = 32;
    cache.viewport = {100, 100, 320, 320};
    cache.tiles_across = cache.tiles_down = 10;
    // Outer holds the cells a rectangle touches, inner those it covers fully, with right and
    // bottom exclusive. For {60, 60, 80, 80} the offsets from the viewport are -40 to 40: outer
    // runs from -2, cut to 0, up to 2, and inner from 0 to 1.
    struct RangeCase {
        KvGIntegerRectangle r;
        KvTileCacheRange outer, inner;
    } ranges[] = {
        {{90, 90, 20, 20}, {0, 0, 1, 1}, {0, 0, 0, 0}},
        {{60, 60, 80, 80}, {0, 0, 2, 2}, {0, 0, 1, 1}},
        {{132, 140, 64, 10}, {1, 1, 3, 2}, {1, 2, 3, 1}},
    };
    for (const RangeCase &c : ranges) {
        KvTileCacheRange outer = KvTileCacheOuterRange(cache, c.r), inner = KvTileCacheInnerRange(cache, c.r);
        EXPECT_EQ((std::vector<int32_t>{outer.left, outer.top, outer.right, outer.bottom}),
                  (std::vector<int32_t>{c.outer.left, c.outer.top, c.outer.right, c.outer.bottom}))
            << c.r.x;
        // An empty inner range may have any bounds, even bottom above top: rows 40 to 50 give top
        // 2 and bottom 1. So emptiness is compared first and the exact bounds just for ranges that
        // hold cells.
        EXPECT_EQ(inner.right - inner.left > 0 && inner.bottom - inner.top > 0,
                  c.inner.right - c.inner.left > 0 && c.inner.bottom - c.inner.top > 0)
            << c.r.x;
        if (c.inner.right > c.inner.left && c.inner.bottom > c.inner.top) {
            EXPECT_EQ((std::vector<int32_t>{inner.left, inner.top, inner.right, inner.bottom}),
                      (std::vector<int32_t>{c.inner.left, c.inner.top, c.inner.right, c.inner.bottom}));
        }
    }
}

// The software back end over an in-memory window.
class SoftwareTileCacheTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 96, kHeight = 64;
    KvTileCacheRef cache = nullptr;
    // 96 x 64 pixels make 3 x 2 cells of 32.
    KvMemoryStackSurface surface{kWidth, kHeight, true};
    TestLayer window{KvGIntegerRectangle{0, 0, 8192, 8192}, 0xFFFFFFFF, true};

    void SetUp() override {
        ASSERT_TRUE(KvTileCacheCreate(32, 4 * 1024 * 1024, &cache));
        KvTileCacheSetViewport(cache, KvGIntegerRectangle{0, 0, kWidth, kHeight});
        KvTileCacheSetCompositorType(cache, kKvTileCacheCompositorTypeSoftware);
        // A colour no layer uses, so pixels the composite left alone can be told from those it
        // wrote.
        std::fill(surface.getPixels(), surface.getPixels() + kWidth * kHeight, 0xFF123456);
    }
    void TearDown() override { KvTileCacheDestroy(cache); }

    // Runs one whole paint: the surface is locked around the composite and the region lives just
    // for the call. The result is the composite's own, so a test can also expect failure.
    bool Composite(KvGIntegerRectangle area = {0, 0, kWidth, kHeight}) {
        KvGRegionRef region;
        EXPECT_TRUE(KvGRegionCreate(&region));
        KvGRegionSetRect(region, area);
        EXPECT_TRUE(surface.lock());
        bool done = KvTileCacheComposite(cache, &surface, region);
        surface.unlock();
        KvGRegionDestroy(region);
        return done;
    }
    PixelGrid Pixels() {
        return PixelGridFromBytes(reinterpret_cast<const uint8_t *>(surface.getPixels()), kWidth, kHeight,
                                  kWidth * 4, false);
    }
};

// Premultiplied source-over, one channel at a time.
uint32_t Over(uint32_t s, uint32_t d) {
    uint32_t result = 0, inverse = 255 - (s >> 24);
    for (int shift = 0; shift < 32; shift += 8) {
        // Adding 128 and folding the high byte back in divides by 255 with rounding, without a
        // division. For 255 x 127: 32385 + 128 = 32513, plus 127 is 32640, and the top byte is
        // 127. The sum stays within a byte as long as s is premultiplied.
        uint32_t t = ((d >> shift) & 0xFF) * inverse + 128;
        result |= (((s >> shift) & 0xFF) + ((t + (t >> 8)) >> 8)) << shift;
    }
    return result;
}

// Works in 64 bits, so a far edge cannot overflow and a negative origin is not turned into an
// unsigned number.
bool Inside(uint32_t x, uint32_t y, KvGIntegerRectangle r) {
    return int64_t(x) >= r.x && int64_t(x) < int64_t(r.x) + r.width && int64_t(y) >= r.y &&
           int64_t(y) < int64_t(r.y) + r.height;
}

TEST_F(SoftwareTileCacheTest, AnOpaqueWindowBackgroundCompositesAsSolidTiles) {
    TestLayer black({0, 0, 8192, 8192}, 0xFF000000, true);
    Frame(cache, {&black});
    ASSERT_TRUE(Composite());
    for (uint16_t id : DisplayList(cache))
        EXPECT_TRUE(cache->tiles[id].solid && cache->tiles[id].data == 0xFF000000u) << id;
    EXPECT_EQ(DisplayList(cache).size(), 6u);
    // The size counts stored pixels; a solid tile keeps its colour in its own record and adds
    // nothing.
    EXPECT_EQ(KvTileCacheGetCacheSize(cache), 0u);
    PixelGrid expected(kWidth, kHeight, false);
    std::fill(expected.pixels.begin(), expected.pixels.end(), 0xFF000000);
    EXPECT_TRUE(PixelGridsMatch("tile_cache_black_window", Pixels(), expected));
}

// A front layer and the window behind a sprite share cells: each such cell
// gets two new tiles in one frame, rendered in one sweep.
TEST_F(SoftwareTileCacheTest, TwoNewTilesOfOneCellSplitByASpriteComeOutRight) {
    TestLayer front({8, 8, 60, 30}, 0x80800000, false);
    front.second = 0xFF0000C0;
    // The sprite cuts the scenery in two: the front layer needs tiles ahead of it, the middle
    // layer and the window need others behind it.
    TestLayer sprite({20, 16, 50, 40}, 0xFF00A000, true, true);
    TestLayer middle({0, 30, 96, 20}, 0x40002040, false);
    std::vector<TestLayer *> layers = {&front, &sprite, &middle, &window};
    Frame(cache, layers);
    ASSERT_TRUE(KvTileCacheIsValid(cache));
    ASSERT_TRUE(Composite());
    PixelGrid expected(kWidth, kHeight, false);
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++) {
            // The expected pixel is built back to front: window, middle, sprite, front.
            // Source-over depends on that order.
            uint32_t p = 0xFFFFFFFF;
            if (Inside(x, y, middle.layer.region))
                p = Over(middle.colour, p);
            if (Inside(x, y, sprite.layer.region))
                p = Over(sprite.colour, p);
            // The front layer is 60 wide and starts at 8, so its colours change at 8 + 30 = 38,
            // inside the second column of cells.
            if (Inside(x, y, front.layer.region))
                p = Over(x < 8 + 30 ? front.colour : front.second, p);
            expected.at(x, y) = p;
        }
    EXPECT_TRUE(PixelGridsMatch("tile_cache_split_cells", Pixels(), expected));
    // The same again from the stored tiles.
    std::fill(surface.getPixels(), surface.getPixels() + kWidth * kHeight, 0);
    Frame(cache, layers);
    // The count spans both frames: each of the four layers rendered once in the first and not at
    // all in the second.
    EXPECT_EQ(Renders(layers), 4);
    ASSERT_TRUE(Composite());
    EXPECT_TRUE(PixelGridsMatch("tile_cache_split_cells_again", Pixels(), expected));
}

// A sprite clip cutting through its tiles, a locked area smaller than the
// clip, and a front layer composited after the sprite's ink.
TEST_F(SoftwareTileCacheTest, SpriteClipsAndTheEndOfALayer) {
    TestLayer front({0, 0, 96, 8}, 0x80000080, false);
    // The fill colour does not show in the expected result, since the ink clears by opacity alone.
    TestLayer sprite({10, 0, 70, 64}, 0xFF00FF00, false, true);
    sprite.layer.clip = {15, 5, 50, 40};
    sprite.layer.ink = 26;  // blendClear
    sprite.layer.opacity = 128;
    Frame(cache, {&front, &sprite, &window});
    // Columns 0 to 40 end inside the second column of cells and inside the sprite's clip of 15 to
    // 65, so both are cut in mid-tile.
    KvGIntegerRectangle locked{0, 0, 40, 64};
    ASSERT_TRUE(Composite(locked));
    PixelGrid expected(kWidth, kHeight, false);
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++) {
            if (!Inside(x, y, locked)) {
                expected.at(x, y) = 0xFF123456;
                continue;
            }
            uint32_t p = 0xFFFFFFFF;
            // blendClear at 128: every channel r(D x 127).
            if (Inside(x, y, sprite.layer.clip))
                p = 0x7F7F7F7F;
            // Rows 5 to 8 lie in both the clip and the front layer. If the sprite's ink or opacity
            // outlasted its layer, these pixels would be cleared instead of tinted.
            if (Inside(x, y, front.layer.region))
                p = Over(front.colour, p);
            expected.at(x, y) = p;
        }
    EXPECT_TRUE(PixelGridsMatch("tile_cache_sprite_clip", Pixels(), expected));
}

TEST_F(SoftwareTileCacheTest, SnapshotFailsWithoutTouchingTheSurface) {
    Frame(cache, {&window});
    KvGImageRef image = nullptr;
    EXPECT_FALSE(KvTileCacheSnapshot(cache, {0, 0, 10, 10}, &image));
    EXPECT_EQ(image, nullptr);
    EXPECT_FALSE(surface.isLocked());
    // The surface is not locked at any point in this test, and its drawn region is still null
    // rather than an empty region.
    EXPECT_EQ(surface.getDrawnRegion(), nullptr);
    EXPECT_EQ(surface.getPixel(0, 0), 0xFF123456u);
    EXPECT_TRUE(KvTileCacheIsValid(cache));
}

TEST_F(SoftwareTileCacheTest, ASurfaceThatRefusesItsPixelsGetsNothing) {
    Frame(cache, {&window});
    // The area starts at (200, 200), beyond the 96 x 64 surface, so there is nothing to lock and
    // the composite must report failure.
    EXPECT_FALSE(Composite({200, 200, 10, 10}));
    EXPECT_EQ(surface.getPixel(0, 0), 0xFF123456u);
}

}  // namespace
