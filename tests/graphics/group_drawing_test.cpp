// A group drawn into a raster: an opaque group's background, children
// clipped to its content rect, plain and three-dimensional borders, and a
// group without border, name or background drawing only its children.
#include <gtest/gtest.h>

#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_colours.h"
#include "engine/drawing/graphics_context.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

constexpr uint32_t kSize = 64;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kClear = 0;

constexpr KvColor kRedColor{0xFFFF, 0, 0};
constexpr KvColor kBlueColor{0, 0, 0xFFFF};
constexpr KvColor kGreenColor{0, 0xFFFF, 0};
constexpr KvColor kBlackColor{0, 0, 0};
constexpr KvColor kWhiteColor{0xFFFF, 0xFFFF, 0xFFFF};

class GroupDrawingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvGInitialize()); }
    static void TearDownTestSuite() { KvGFinalize(); }

    // A group at (10, 10, 40, 40) holding an opaque blue child that reaches
    // past its lower right corner.
    void SetUp() override {
        group.changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
        group.applyRect(KvRectangle{10, 10, 40, 40});
        group.setColor(kKvColorSlotBackground, kRedColor, nullptr);
        group.setColor(kKvColorSlotBorder, kGreenColor, nullptr);
        group.setColor(kKvColorSlotTop, kWhiteColor, nullptr);
        group.setColor(kKvColorSlotBottom, kBlackColor, nullptr);
        KvGroup *child = new KvGroup();
        child->changeFlags(kKvObjectFlagLockLocation | kKvObjectFlagOpaque,
                           kKvObjectFlagLockLocation | kKvObjectFlagOpaque);
        child->applyRect(KvRectangle{30, 30, 30, 30});
        child->setColor(kKvColorSlotBackground, kBlueColor, nullptr);
        group.appendControl(child);
    }

    PixelGrid draw() {
        KvGraphicsContext context(kSize, kSize, true);
        group.draw(&context, KvRectangle{0, 0, kSize, kSize}, false, false);
        KvGContextRef g = context.getGContext();
        PixelGrid grid = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)), kSize, kSize,
                                            kSize * 4, false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        return grid;
    }

    KvGroup group;
};

struct Probe {
    uint32_t x, y, expected;
};

void ExpectPixels(const PixelGrid &grid, std::initializer_list<Probe> probes) {
    for (const Probe &p : probes)
        EXPECT_EQ(grid.at(p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
}

TEST_F(GroupDrawingTest, WithoutBorderNameOrBackgroundOnlyTheChildrenDraw) {
    PixelGrid grid = draw();
    ExpectPixels(grid, {{15, 15, kClear}, {10, 10, kClear}, {35, 35, kBlue}, {49, 49, kBlue},
                        // The child is clipped to the group.
                        {50, 50, kClear}, {55, 40, kClear}});
}

TEST_F(GroupDrawingTest, AnOpaqueGroupFillsItsBackgroundUnderItsChildren) {
    group.changeFlags(kKvObjectFlagOpaque, kKvObjectFlagOpaque);
    PixelGrid grid = draw();
    ExpectPixels(grid, {{10, 10, kRed}, {29, 29, kRed}, {30, 30, kBlue}, {49, 49, kBlue}, {50, 50, kClear},
                        {9, 9, kClear}});
}

TEST_F(GroupDrawingTest, BordersAreDrawnOverTheContentAndClipIt) {
    group.changeFlags(kKvObjectFlagOpaque | kKvObjectFlagShowBorder,
                      kKvObjectFlagOpaque | kKvObjectFlagShowBorder | kKvObjectFlagThreeD);
    PixelGrid plain = draw();
    // A border of width 2 in the border colour; the children show inside it.
    ExpectPixels(plain, {{10, 10, kGreen}, {11, 11, kGreen}, {12, 12, kRed}, {48, 48, kGreen}, {49, 30, kGreen},
                         {47, 47, kBlue}});
    group.changeFlags(kKvObjectFlagThreeD, kKvObjectFlagThreeD);
    PixelGrid threeD = draw();
    // Top and left in the top colour, bottom and right in the bottom one.
    ExpectPixels(threeD, {{20, 10, kWhite}, {10, 20, kWhite}, {20, 49, kBlack}, {49, 20, kBlack}, {12, 12, kRed}});
}

} // namespace
