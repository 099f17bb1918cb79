// Drawing a graphic point by point as the graphic tool hands it the mouse:
// polygons closed on their start or ended by a double click, curves bounded
// by the display's point count; and the secondary point's rule.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/screen.h"
#include "engine/objects/controls/graphic.h"
#include "engine/objects/controls/graphic_edit_tools.h"
#include "engine/drawing/gradient_fill.h"
#include "engine/drawing/graphics_context.h"
#include "graphics/kv_g_context.h"
#include "tests/support/control_edit_support.h"
#include "tests/support/graphics_pixel_test.h"

namespace {

class PointsScreen : public KvScreen {
public:
    explicit PointsScreen(uint16_t most) : KvScreen(TestClock), m_most(most) {}
    uint16_t getMaxPoints() override { return m_most; }

private:
    uint16_t m_most;
};

constexpr uint32_t kToolGraphic = 9;

class GraphicToolsTest : public ControlEditFixture {
protected:
    void useMaxPoints(uint16_t most) {
        delete g_screen;
        g_screen = new PointsScreen(most);
    }
    // A graphic of the kind as the graphic tool's press leaves it.
    KvGraphic *drawn(uint32_t kind) {
        KvGraphic *graphic = new KvGraphic();
        graphic->setNameFromCString("G");
        graphic->setId(stack->newObjectId());
        stack->appendControl(graphic);
        card->appendControl(graphic);
        graphic->setOwner(card);
        graphic->changeFlags(kind, kKvGraphicFlagKindMask);
        graphic->applyRect(KvRectangle{10, 10, 1, 1});
        graphic->open();
        g_currentTool = kToolGraphic;
        graphic->changeState(kKvControlStatePressed | kKvControlStateBeingCreated,
                             kKvControlStatePressed | kKvControlStateBeingCreated);
        graphic->mouseMove(10, 10);
        return graphic;
    }
    // The press and release of a click at the point.
    static void clickAt(KvGraphic *graphic, int32_t x, int32_t y) {
        graphic->mouseMove(x, y);
        graphic->mouseDown(1);
        graphic->mouseUp(1, false);
    }
    static std::vector<std::string> Points(KvGraphic *graphic) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < graphic->pointCount; i++)
            out.push_back(std::to_string(graphic->points[i].x) + "," + std::to_string(graphic->points[i].y));
        return out;
    }
    void TearDown() override {
        g_grid = true;
        ControlEditFixture::TearDown();
    }
    void SetUp() override {
        ControlEditFixture::SetUp();
        g_grid = false;
    }
};

TEST_F(GraphicToolsTest, APolygonClosesOnItsStartOrEndsAtADoubleClick) {
    useMaxPoints(100);
    KvGraphic *closed = drawn(kKvGraphicKindPolygon);
    clickAt(closed, 50, 10);
    clickAt(closed, 50, 50);
    closed->mouseMove(10, 10);
    TestLog().clear();
    closed->mouseDown(1);
    EXPECT_EQ(Points(closed), (std::vector<std::string>{"10,10", "50,10", "50,50", "10,10"}));
    EXPECT_FALSE(closed->getStateFlag(kKvControlStatePressed));
    std::vector<std::string> log = TestLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "G mouseUp(1)"), log.end());
    // Moves after the end no longer change the points.
    closed->mouseMove(80, 80);
    EXPECT_EQ(closed->pointCount, 4);

    KvGraphic *open = drawn(kKvGraphicKindPolygon);
    clickAt(open, 50, 10);
    clickAt(open, 50, 50);
    // A double click at a new vertex: its first press adds a point, which
    // the double click takes away again.
    open->mouseMove(30, 60);
    open->mouseDown(1);
    open->mouseUp(1, false);
    open->mouseDoubleUp(1);
    EXPECT_EQ(Points(open), (std::vector<std::string>{"10,10", "50,10", "50,50", "30,60"}));
}

TEST_F(GraphicToolsTest, CollectionIsBoundedByTheDisplaysPointCount) {
    // A curve takes every move up to the display's count.
    useMaxPoints(5);
    KvGraphic *curve = drawn(kKvGraphicKindCurve);
    for (int32_t i = 0; i < 10; i++)
        curve->mouseMove(20 + i, 20);
    EXPECT_EQ(curve->pointCount, 5);
    curve->mouseUp(1, false);

    // The base device answers 1: a line still gets its two points, and a
    // polygon's press appends nothing once they are there.
    useMaxPoints(1);
    KvGraphic *line = drawn(kKvGraphicKindLine);
    line->mouseMove(60, 30);
    EXPECT_EQ(Points(line), (std::vector<std::string>{"10,10", "60,30"}));
    line->mouseUp(1, false);
    KvGraphic *polygon = drawn(kKvGraphicKindPolygon);
    clickAt(polygon, 50, 10);
    polygon->mouseMove(70, 70);
    EXPECT_EQ(Points(polygon), (std::vector<std::string>{"10,10", "70,70"}));
}

TEST_F(GraphicToolsTest, TheHandlesFollowTheEditMode) {
    ASSERT_TRUE(KvGInitialize());
    g_selectionHandleColor = KvColor{0xFFFF, 0, 0};
    g_selectionHandleSize = 8;
    KvGraphic *graphic = drawn(kKvGraphicKindPolygon);
    graphic->mouseDoubleUp(1);
    KvPoint *list = static_cast<KvPoint *>(std::malloc(3 * sizeof(KvPoint)));
    list[0] = {10, 10}, list[1] = {50, 10}, list[2] = {30, 40};
    graphic->replacePoints(list, 3);
    graphic->fillGradient = KvGradientFillCreateDefault(KvRectangle{10, 10, 40, 30});
    auto draw = [&](const std::string &name) {
        KvGraphicsContext context(64, 64, true);
        graphic->drawSelectionHandles(&context);
        KvGContextRef g = context.getGContext();
        PixelGrid grid = PixelGridFromBytes(static_cast<const uint8_t *>(KvGContextGetPixelPointer(g)),
                                            KvGContextGetWidth(g), KvGContextGetHeight(g), KvGContextGetWidth(g) * 4,
                                            false);
        if (PixelTestWantsPictures())
            PixelGridWritePNG(grid, PixelTestPNGPath(name));
        return grid;
    };
    constexpr uint32_t kRed = 0xFFFF0000;
    EXPECT_EQ(draw("handles_none").at(30, 40), 0u);
    graphic->setEditMode(kKvGraphicEditModeFillGradient);
    KvGradientFill *gradient = graphic->fillGradient;
    PixelGrid gradientHandles = draw("handles_gradient");
    EXPECT_EQ(gradientHandles.at(uint32_t(gradient->from.x), uint32_t(gradient->from.y)), kRed);
    EXPECT_EQ(gradientHandles.at(uint32_t(gradient->to.x), uint32_t(gradient->to.y)), kRed);
    EXPECT_EQ(gradientHandles.at(30, 40), 0u) << "no vertex handle";
    graphic->setEditMode(kKvGraphicEditModePolygon);
    PixelGrid vertexHandles = draw("handles_polygon");
    EXPECT_EQ(vertexHandles.at(30, 40), kRed);
    EXPECT_EQ(vertexHandles.at(50, 10), kRed);
    EXPECT_NE(vertexHandles.at(uint32_t(gradient->to.x), uint32_t(gradient->to.y)), kRed) << "no gradient handle";
    KvGFinalize();
}

TEST(GradientToolFollow, RotatesAndScalesInSixtyFourBits) {
    struct Case {
        KvPoint o, p0, s0, p;
        bool follows;
        KvPoint expected;
    } cases[] = {
        // A quarter turn: the secondary turns with the primary.
        {{140, 120}, {170, 120}, {140, 135}, {140, 150}, true, {125, 120}},
        // Twice as long: the secondary doubles.
        {{0, 0}, {10, 0}, {0, 5}, {20, 0}, true, {0, 10}},
        // Truncating toward zero on both sides.
        {{0, 0}, {3, 0}, {1, 1}, {-4, 0}, true, {-1, -1}},
        // Products far past 32 bits, held to 16 bits.
        {{-32768, -32768}, {32767, 32767}, {32767, -32768}, {-32768, 32767}, true, {-1, -1}},
        {{0, 0}, {1, 0}, {32767, 32767}, {32767, 32767}, true, {0, 32767}},
        {{0, 0}, {1, 0}, {-32768, 32767}, {-32768, -32768}, true, {32767, 32767}},
        // Nothing follows a primary sitting on the origin.
        {{5, 5}, {5, 5}, {9, 9}, {20, 20}, false, {0, 0}},
    };
    for (const Case &c : cases) {
        KvPoint got{0, 0};
        EXPECT_EQ(KvGradientToolFollow(c.o, c.p0, c.s0, c.p, got), c.follows);
        if (c.follows) {
            EXPECT_EQ(got.x, c.expected.x);
            EXPECT_EQ(got.y, c.expected.y);
        }
    }
}

} // namespace
