// Object snapshots and pixel intersection over controls that fill a
// rectangle of their own: areas, sizes, opacity, opening for the duration,
// and overlap by drawn pixels against overlap by rectangles.
#include <gtest/gtest.h>

#include "engine/objects/stacks/bitmap_effects.h"
#include "engine/objects/controls/control.h"
#include "engine/drawing/drawing_context.h"
#include "graphics/kv_image_bitmap.h"

namespace {

// The rectangle the control claims and the area it paints are given separately, in the same
// coordinates, so a test can tell an overlap of bounds from an overlap of drawn pixels.
class FilledControl : public KvControl {
public:
    FilledControl(KvRectangle rect, KvRectangle fill) : m_fill(fill) { applyRect(rect); }
    uint32_t getType() override { return kKvObjectTypeGraphic; }
    // The open state and the opacity exist only during the drawing, so they are recorded here for
    // the test to read afterwards. The area to redraw is ignored and m_fill is painted whole.
    void draw(KvDrawingContext *context, const KvRectangle &, bool, bool) override {
        openWhileDrawing = getOpenCount() != 0;
        drawnOpacity = context->getOpacity();
        context->setForeground(KvColor{65535, 0, 0});
        context->fillRect(m_fill, false);
    }
    KvRectangle m_fill;
    bool openWhileDrawing = false;
    uint8_t drawnOpacity = 0;
};

TEST(ObjectSnapshot, AClosedControlIsDrawnOpenAndLeftClosed) {
    FilledControl control({10, 10, 20, 10}, {10, 10, 5, 5});
    KvImageBitmap *bitmap = control.snapshot(nullptr, nullptr, 1.0, false);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(control.openWhileDrawing);
    EXPECT_EQ(control.getOpenCount(), 0u);
    EXPECT_EQ(bitmap->width, 20u);
    EXPECT_EQ(bitmap->height, 10u);
    EXPECT_EQ(bitmap->data[0], 0xFFFF0000u);
    // The fill covers the first five of the row's twenty pixels, so pixel 0 is opaque red and
    // pixel 6 is still fully transparent.
    EXPECT_EQ(bitmap->data[6], 0u);
    KvImageBitmapFree(bitmap);
}

TEST(ObjectSnapshot, AreaSizeAndScaleShapeTheBitmap) {
    FilledControl control({10, 10, 20, 10}, {10, 10, 20, 10});
    struct Case {
        bool region;
        KvRectangle area;
        bool sized;
        KvPoint size;
        double scale;
        uint32_t width, height;
    };
    // An area is cut to the control: from 15,12 to the control's edge at 30,20 leaves 15 by 8. A
    // size replaces the control's own, and the scale multiplies the result, so 10 by 10 at 1.5
    // gives 15 by 15.
    const Case cases[] = {
        {true, {15, 12, 100, 100}, false, {0, 0}, 1, 15, 8},
        {false, {}, true, {40, 5}, 1, 40, 5},
        {false, {}, false, {0, 0}, 2, 40, 20},
        {false, {}, true, {10, 10}, 1.5, 15, 15},
    };
    for (const Case &c : cases) {
        KvImageBitmap *bitmap =
            control.snapshot(c.region ? &c.area : nullptr, c.sized ? &c.size : nullptr, c.scale, false);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
        // Filled everywhere: the area's corner lands on the bitmap's.
        EXPECT_EQ(bitmap->data[0], 0xFFFF0000u);
        EXPECT_EQ(bitmap->data[size_t(c.width) * c.height - 1], 0xFFFF0000u);
        KvImageBitmapFree(bitmap);
    }
    // An area that misses the control, a zero width and a negative height each leave nothing to
    // draw, and the result is null instead of an empty bitmap.
    KvRectangle outside{100, 100, 5, 5};
    KvPoint zero{0, 4};
    KvPoint negative{4, -4};
    EXPECT_EQ(control.snapshot(&outside, nullptr, 1, false), nullptr);
    EXPECT_EQ(control.snapshot(nullptr, &zero, 1, false), nullptr);
    EXPECT_EQ(control.snapshot(nullptr, &negative, 1, false), nullptr);
}

TEST(ObjectSnapshot, BlendLevelSetsTheDrawingOpacity) {
    // No blend is the whole 255, not the 254 that 100 × 2.55 in floating
    // point rounds down to.
    const struct {
        uint32_t blendLevel;
        uint8_t opacity;
    } cases[] = {{0, 255}, {1, 252}, {50, 127}, {99, 2}, {100, 0}};
    // The opacity is the unblended share of 255, rounded down: level 1 gives 99 × 255 / 100 =
    // 252.45, so 252, and level 50 gives 127.
    for (const auto &c : cases) {
        FilledControl control({0, 0, 4, 4}, {0, 0, 4, 4});
        control.setBlendLevel(c.blendLevel);
        KvImageBitmap *bitmap = control.snapshot(nullptr, nullptr, 1, false);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(control.drawnOpacity, c.opacity) << "blend level " << c.blendLevel;
        KvImageBitmapFree(bitmap);
    }
}

TEST(ObjectSnapshot, WithEffectsTheAreaGrowsByTheirExtentAndShowsThem) {
    FilledControl control({10, 10, 20, 10}, {10, 10, 20, 10});
    KvBitmapEffects glow{};
    glow.mask = 1u << kKvBitmapEffectOuterGlow;
    // Opaque blue, normal blend, size 4.
    glow.effects[kKvBitmapEffectOuterGlow].color = 0xFF0000FF;
    glow.effects[kKvBitmapEffectOuterGlow].params = 4u << 7;
    KvBitmapEffects *effects = nullptr;
    // The control is handed a copy made by KvBitmapEffects::copy, not the address of the local
    // glow; the test does not free that copy itself.
    ASSERT_TRUE(KvBitmapEffects::copy(effects, &glow));
    control.setBitmapEffects(effects);
    KvImageBitmap *plain = control.snapshot(nullptr, nullptr, 1, false);
    KvImageBitmap *glowing = control.snapshot(nullptr, nullptr, 1, true);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(glowing, nullptr);
    EXPECT_EQ(plain->width, 20u);
    // A glow of size 4 adds four pixels on each side: 20 + 8 = 28 wide and 10 + 8 = 18 high. The
    // control's own pixels thus start at column 4, row 4.
    EXPECT_EQ(glowing->width, 28u);
    EXPECT_EQ(glowing->height, 18u);
    // The control's own pixels sit inside the glow, which shows beside them.
    uint32_t inside = glowing->data[size_t(9) * 28 + 14];
    // Row 9, column 14 is the middle of the control. Alpha is the top byte, and the low 16 bits
    // are green and blue, which must be zero where the red covers the glow.
    EXPECT_GE(inside >> 24, 250u) << std::hex << inside;
    EXPECT_EQ(inside & 0xFFFF, 0u) << std::hex << inside;
    // Column 3 is the last one left of the control, so whatever shows there comes from the blue
    // glow and may hold no red.
    uint32_t beside = glowing->data[size_t(9) * 28 + 3];
    EXPECT_GT(beside >> 24, 0u) << std::hex << beside;
    EXPECT_EQ(beside & 0x00FF0000, 0u) << std::hex << beside;
    KvImageBitmapFree(plain);
    KvImageBitmapFree(glowing);
}

TEST(ObjectIntersection, DrawnPixelsDecideAboveThresholdZero) {
    // Rectangles overlap in 10..20; the drawn pixels do not.
    FilledControl left({0, 0, 20, 10}, {0, 0, 10, 10});
    FilledControl right({10, 0, 20, 10}, {20, 0, 10, 10});
    FilledControl middle({5, 0, 20, 10}, {12, 0, 4, 10});
    struct Case {
        KvObject *a;
        KvObject *b;
        uint32_t threshold;
        bool expected;
    };
    // Threshold 0 compares rectangles alone, so left and right meet in 10..20. From 1 on, drawn
    // pixels must coincide: left paints 0..10, middle 12..16 and right 20..30, so no pair does.
    const Case cases[] = {
        {&left, &right, 0, true}, {&left, &right, 1, false}, {&left, &right, 255, false},
        {&middle, &right, 1, false}, {&middle, &left, 255, false}, {&left, &right, 256, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a->intersects(c.b, c.threshold), c.expected) << c.threshold;
    // This one paints 12..22 and shares the opaque columns 20 and 21 with right. That satisfies
    // thresholds up to 255, while 300 is more than an 8-bit alpha can reach.
    FilledControl overlapping({0, 0, 22, 10}, {12, 0, 10, 10});
    EXPECT_TRUE(overlapping.intersects(&right, 1));
    EXPECT_TRUE(overlapping.intersects(&right, 255));
    EXPECT_FALSE(overlapping.intersects(&right, 300));
}

} // namespace
