// A field's pattern origin after its scroll offsets: the reduction keeps
// the sign of the difference, a list's hilite adds its row offset, and a
// field without its own pattern, or a tile with no extent, leaves the fill.
#include "tests/support/open_field_fixture.h"

#include "engine/objects/model/object_colours.h"
#include "engine/drawing/graphics_context.h"
#include "engine/drawing/pattern.h"
#include "graphics/kv_g_image.h"

namespace {

class ScrolledField : public KvField {
public:
    void scrollTo(int32_t h, int32_t v) {
        m_hScroll = h;
        m_vScroll = v;
    }
};

class FieldPatternOriginTest : public OpenFieldFixture {
protected:
    void SetUp() override {
        OpenFieldFixture::SetUp();
        field = placeField(new ScrolledField(), {0, 0, 100, 40});
    }
    void TearDown() override {
        KvPatternRelease(pattern);
        OpenFieldFixture::TearDown();
    }
    // A width x height tile (scale 0 gives a tile of no extent).
    void makePattern(uint32_t width, uint32_t height, float scale = 1) {
        pixels.assign(size_t(width) * height, 0xFF0000FF);
        ASSERT_TRUE(KvPatternCreateWithImage(
            KvGRaster{kKvGRasterFormatPremultipliedARGB, width, height, width * 4, pixels.data()}, scale, 0,
            pattern));
    }
    // The origin the fill has after the adjustment from (x, y).
    std::pair<int16_t, int16_t> adjusted(int16_t x, int16_t y, uint16_t slot, int32_t offset) {
        KvGraphicsContext context(16, 16, true);
        context.setFillStyle(kKvFillStyleTiled, pattern, x, y);
        field->adjustPatternOrigin(&context, slot, offset);
        uint16_t style = 0;
        KvPattern *now = nullptr;
        int16_t ox = 0, oy = 0;
        context.getFillStyle(style, now, ox, oy);
        EXPECT_EQ(style, kKvFillStyleTiled);
        EXPECT_EQ(now, pattern);
        return {ox, oy};
    }
    ScrolledField *field = nullptr;
    KvPattern *pattern = nullptr;
    std::vector<uint32_t> pixels;
};

TEST_F(FieldPatternOriginTest, ReducesTheScrolledOriginKeepingItsSign) {
    makePattern(5, 8);
    field->insertPatternSlot(kKvColorSlotBackground);
    struct Case {
        int16_t x, y;
        int32_t hscroll, vscroll, offset;
        int16_t wantX, wantY;
    } cases[] = {
        {0, 0, 7, 20, 0, -2, -4},   // -7 over width 5; scrolled down 20 over height 8
        {0, 0, -7, 16, 0, 2, 0},    // 7 gives 2; a whole number of tiles gives 0
        {3, 0, 3, 0, 0, 0, 0},      // the difference is 0
        {10, 10, 0, 0, 0, 0, 2},    // unscrolled, still reduced
        {0, 0, 0, 20, 30, 0, 2},    // the offset adds: -20 + 30
        {0, 0, INT32_MIN + 1, INT32_MIN + 1, 0, 2, 7},
    };
    for (const Case &c : cases) {
        field->scrollTo(c.hscroll, c.vscroll);
        EXPECT_EQ(adjusted(c.x, c.y, kKvColorSlotBackground, c.offset), std::make_pair(c.wantX, c.wantY))
            << c.x << "," << c.y << " scrolled " << c.hscroll << "," << c.vscroll << " offset " << c.offset;
    }
}

TEST_F(FieldPatternOriginTest, LeavesTheFillWithoutAPatternOfItsOwn) {
    makePattern(5, 8);
    field->insertPatternSlot(kKvColorSlotHilite);
    field->scrollTo(7, 20);
    EXPECT_EQ(adjusted(9, 11, kKvColorSlotBackground, 0), std::make_pair(int16_t(9), int16_t(11)));
    EXPECT_EQ(adjusted(9, 11, kKvColorSlotHilite, 0), std::make_pair(int16_t(2), int16_t(-1)));
}

TEST_F(FieldPatternOriginTest, LeavesTheFillWhenTheTileHasNoExtent) {
    makePattern(4, 4, 0);
    uint32_t width = 1, height = 1;
    ASSERT_TRUE(KvPatternGetSize(pattern, width, height));
    ASSERT_EQ(width, 0u);
    field->insertPatternSlot(kKvColorSlotBackground);
    field->scrollTo(7, 20);
    EXPECT_EQ(adjusted(9, 11, kKvColorSlotBackground, 0), std::make_pair(int16_t(9), int16_t(11)));
}

} // namespace
