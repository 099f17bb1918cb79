// The paint tools on an editable picture, driven by presses, moves and
// releases: brush strokes continuous in every octant, a soft shape building
// up as the steps repeat, shape previews that touch nothing outside the
// area they restore, the ways a polygon ends (its first vertex, the other
// button, a double click, a tool switch), a picture resized while it is
// painted, and every tool's step undone pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/paint_test_support.h"

namespace {

class PaintToolsTest : public PaintFixture {};

struct Octant {
    const char *name;
    int16_t x, y;
};

TEST_F(PaintToolsTest, BrushStrokesAreContinuousInEveryOctant) {
    setShape(0, 1, 1, {0xFF000000}, 1, 1);
    g_currentTool = kKvPaintBrush;
    const Octant ends[] = {{"east, shallow", 80, 60},  {"south, steep", 60, 80},  {"south, steep left", 40, 80},
                           {"west, shallow", 20, 60},  {"west, rising", 20, 40},  {"north, steep left", 40, 20},
                           {"north, steep", 60, 20},   {"east, rising", 80, 40},  {"horizontal", 80, 50},
                           {"vertical", 50, 20},       {"diagonal", 20, 20}};
    for (const Octant &end : ends) {
        SCOPED_TRACE(end.name);
        KvImage *image = makeWhiteImage(KvRectangle{0, 0, 100, 100});
        drag(image, {{50, 50}, {end.x, end.y}});
        std::vector<std::pair<int32_t, int32_t>> painted;
        for (int32_t y = 0; y < 100; y++)
            for (int32_t x = 0; x < 100; x++)
                if (At(image, x, y) != kPaintWhite) {
                    EXPECT_EQ(At(image, x, y), kPaintBlue);
                    painted.emplace_back(x, y);
                }
        int32_t dx = end.x - 50, dy = end.y - 50;
        bool steep = std::abs(dy) > std::abs(dx);
        int32_t major = std::max(std::abs(dx), std::abs(dy));
        // One stamp for each step along the longer axis, both ends included,
        // each within a pixel of the ideal line.
        EXPECT_EQ(painted.size(), size_t(major + 1));
        EXPECT_NE(At(image, 50, 50), kPaintWhite);
        EXPECT_NE(At(image, end.x, end.y), kPaintWhite);
        std::vector<int> perStep(size_t(major + 1), 0);
        for (auto [x, y] : painted) {
            int32_t along = steep ? std::abs(y - 50) : std::abs(x - 50);
            ASSERT_LE(along, major);
            perStep[size_t(along)] += 1;
            double ideal = steep ? 50 + double(dx) * (y - 50) / dy : 50 + double(dy) * (x - 50) / dx;
            EXPECT_LE(std::fabs((steep ? x : y) - ideal), 1.0) << x << "," << y;
        }
        EXPECT_EQ(std::count(perStep.begin(), perStep.end(), 1), major + 1);
        discard(image);
    }
}

TEST_F(PaintToolsTest, ASoftShapeBuildsUpWithEveryStep) {
    // Black at half coverage: the paint goes down half strength, then more
    // with every step that lays the whole mask again.
    setShape(0, 1, 1, {0x80000000}, 1, 1);
    g_currentTool = kKvPaintBrush;
    KvImage *image = makeWhiteImage(KvRectangle{0, 0, 20, 20});
    press(image, 10, 10);
    std::vector<uint32_t> reds{(At(image, 10, 10) >> 16) & 0xFF};
    for (int step = 0; step < 3; step++) {
        image->mouseMove(10, 10);
        reds.push_back((At(image, 10, 10) >> 16) & 0xFF);
    }
    release(image);
    EXPECT_GT(reds[0], 100u);
    EXPECT_LT(reds[0], 160u);
    for (size_t i = 1; i < reds.size(); i++)
        EXPECT_LT(reds[i], reds[i - 1]) << i;
    EXPECT_EQ(At(image, 10, 10) & 0xFF, 0xFFu);
    EXPECT_EQ(At(image, 11, 10), kPaintWhite);
    EXPECT_EQ(At(image, 10, 11), kPaintWhite);
}

// Every pixel a preview step changes lies in the old and new shapes' area
// grown by half the line size plus one, and one more to the right and below.
TEST_F(PaintToolsTest, PreviewsTouchOnlyTheAreaTheyRestore) {
    struct Step {
        int16_t x, y;
    };
    const struct {
        const char *name;
        uint32_t tool;
        uint16_t lineSize;
        bool filled;
        std::vector<Step> steps;
    } cases[] = {
        {"rectangle shrinking", kKvPaintRectangle, 1, false, {{40, 40}, {20, 25}, {15, 15}}},
        {"filled oval growing", kKvPaintOval, 3, true, {{20, 20}, {45, 30}, {50, 50}}},
        {"thick line turning", kKvPaintLine, 5, false, {{40, 12}, {12, 40}, {30, 30}}},
        {"round rectangle", kKvPaintRoundRect, 2, false, {{30, 40}, {40, 30}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_currentTool = c.tool;
        g_lineSize = c.lineSize;
        g_filled = c.filled;
        // A dot far off and one the first shape will cover.
        KvImage *image = makeImage(KvRectangle{0, 0, 64, 64}, [](uint32_t x, uint32_t y) {
            return (x == 60 && y == 60) || (x == 14 && y == 16) ? kPaintRed : kPaintWhite;
        });
        press(image, 10, 10);
        KvRectangle previous{10, 10, 1, 1};
        for (const Step &step : c.steps) {
            std::vector<uint32_t> before;
            for (int32_t y = 0; y < 64; y++)
                for (int32_t x = 0; x < 64; x++)
                    before.push_back(At(image, x, y));
            image->mouseMove(step.x, step.y);
            KvRectangle shape = KvRectangleFromPoints(10, 10, step.x, step.y);
            KvRectangle both = KvRectangleUnion(previous, shape);
            int32_t grow = c.lineSize / 2 + 1;
            int32_t left = both.x - grow, top = both.y - grow;
            int32_t right = both.x + both.width + grow, bottom = both.y + both.height + grow;
            for (int32_t y = 0; y < 64; y++)
                for (int32_t x = 0; x < 64; x++)
                    if (At(image, x, y) != before[size_t(y) * 64 + size_t(x)])
                        EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom)
                            << "changed " << x << "," << y << " at step " << step.x << "," << step.y;
            previous = shape;
        }
        release(image);
        EXPECT_EQ(At(image, 60, 60), kPaintRed);
        discard(image);
    }
    g_filled = false;
}

TEST_F(PaintToolsTest, APreviewGivesBackWhatTheLargerShapeCovered) {
    g_currentTool = kKvPaintRectangle;
    KvImage *image = makeImage(KvRectangle{0, 0, 40, 40},
                               [](uint32_t x, uint32_t y) { return x == 30 && y == 20 ? kPaintRed : kPaintWhite; });
    drag(image, {{10, 10}, {30, 30}, {20, 20}});
    // The first outline ran through 30,20 and is gone; the red dot is back.
    EXPECT_EQ(At(image, 30, 20), kPaintRed);
    EXPECT_EQ(At(image, 30, 25), kPaintWhite);
    EXPECT_EQ(At(image, 20, 15), kPaintRed);
    EXPECT_EQ(At(image, 15, 15), kPaintWhite);
}

// The bitmap keeps its size when the image is resized: the tools follow the
// new rectangle and stay inside the bitmap, smaller or larger.
TEST_F(PaintToolsTest, AResizedImageIsPaintedThroughItsNewRectangle) {
    g_currentTool = kKvPaintPencil;
    KvImage *image = makeWhiteImage(KvRectangle{0, 0, 40, 40});
    drag(image, {{1, 1}, {2, 1}});
    ASSERT_NE(Pixels(image), nullptr);

    image->applyRect(KvRectangle{100, 100, 20, 20});
    drag(image, {{105, 105}, {110, 105}});
    EXPECT_EQ(At(image, 5, 5), kPaintRed);
    EXPECT_EQ(At(image, 10, 5), kPaintRed);
    g_currentTool = kKvPaintBucket;
    drag(image, {{115, 115}});
    EXPECT_EQ(At(image, 39, 39), kPaintBlue);
    EXPECT_EQ(At(image, 7, 5), kPaintRed);

    image->applyRect(KvRectangle{0, 0, 80, 80});
    // Outside the bitmap: nothing to fill.
    drag(image, {{60, 60}}, 3);
    EXPECT_EQ(At(image, 39, 39), kPaintBlue);
    g_currentTool = kKvToolSelect;
    drag(image, {{30, 30}, {79, 79}});
    KvEditableImageRep *rep = KvImageEditableRep(image);
    EXPECT_EQ(rep->getSelection().x, 30);
    EXPECT_EQ(rep->getSelection().width, 10);
    EXPECT_EQ(rep->getSelection().height, 10);
    rep->deleteSelection();
    EXPECT_EQ(At(image, 39, 39), 0u);
    EXPECT_EQ(At(image, 29, 29), kPaintBlue);
    rep->endSelection();
    rep->selectAll();
    EXPECT_EQ(rep->getSelection().width, 40);
    EXPECT_EQ(rep->getSelection().height, 40);
    rep->deleteSelection();
    EXPECT_EQ(At(image, 0, 0), 0u);
    EXPECT_EQ(Pixels(image)->width, 40u);
}

// Every pixel of the editable picture, rows top first.
std::vector<uint32_t> AllPixels(const KvImageBitmap *bitmap) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; bitmap != nullptr && y < bitmap->height; y++)
        for (uint32_t x = 0; x < bitmap->width; x++)
            pixels.push_back(KvImageBitmapGetPixel(bitmap, int32_t(x), int32_t(y)));
    return pixels;
}

// The transparency flags a look at every pixel gives.
std::pair<bool, bool> ExactFlags(const KvImageBitmap *bitmap) {
    KvImageBitmap *copy = nullptr;
    if (!KvImageBitmapCopy(bitmap, copy))
        return {false, false};
    KvImageBitmapCheckTransparency(copy);
    std::pair<bool, bool> flags{copy->has_transparency, copy->has_alpha};
    KvImageBitmapFree(copy);
    return flags;
}

// A step of each tool, undone, gives back every pixel as its press found
// it, and undone again the painted ones; its transparency flags are exact.
TEST_F(PaintToolsTest, UndoGivesBackEveryPixelAStepChanged) {
    setShape(0, 3, 3, std::vector<uint32_t>(9, 0xFF000000), 2, 2);
    setShape(2, 3, 3, std::vector<uint32_t>(9, 0xFF000000), 2, 2);
    const struct {
        const char *name;
        uint32_t tool;
        uint32_t button;
        uint16_t lineSize;
        std::vector<KvPoint> points;
    } cases[] = {
        {"brush", kKvPaintBrush, 1, 1, {{5, 5}, {40, 30}, {70, 8}}},
        {"eraser", kKvPaintEraser, 1, 1, {{5, 5}, {40, 30}}},
        {"pencil", kKvPaintPencil, 1, 1, {{3, 40}, {60, 2}}},
        {"thick line", kKvPaintLine, 1, 9, {{10, 10}, {70, 20}, {50, 40}}},
        {"rectangle shrinking", kKvPaintRectangle, 1, 3, {{10, 10}, {70, 40}, {20, 15}}},
        {"oval erasing", kKvPaintOval, 3, 2, {{10, 10}, {60, 40}}},
        {"regular polygon", kKvPaintRegularPolygon, 1, 4, {{40, 25}, {60, 40}, {55, 10}}},
        {"curve", kKvPaintCurve, 1, 5, {{5, 5}, {30, 40}, {75, 10}}},
        {"bucket", kKvPaintBucket, 1, 1, {{2, 2}}},
        {"bucket over the see-through half", kKvPaintBucket, 1, 1, {{45, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // White on the left; on the right red bands with see-through ones.
        KvImage *image = makeImage(KvRectangle{0, 0, 80, 50}, [](uint32_t x, uint32_t y) {
            return x < 40 ? kPaintWhite : (y / 5) % 2 != 0 ? kPaintRed : 0u;
        });
        ASSERT_TRUE(image->ensureEditable());
        std::vector<uint32_t> before = AllPixels(Pixels(image));
        g_currentTool = c.tool;
        g_lineSize = c.lineSize;
        drag(image, c.points, c.button);
        std::vector<uint32_t> after = AllPixels(Pixels(image));
        EXPECT_NE(after, before);
        EXPECT_EQ(std::make_pair(Pixels(image)->has_transparency, Pixels(image)->has_alpha), ExactFlags(Pixels(image)));
        ASSERT_TRUE(g_undoList->undo());
        EXPECT_TRUE(AllPixels(Pixels(image)) == before);
        ASSERT_TRUE(g_undoList->undo());
        EXPECT_TRUE(AllPixels(Pixels(image)) == after);
        discard(image);
    }
}

// The vertices 10,10 30,10 30,30 and a fourth press or gesture.
class PolygonTest : public PaintFixture {
protected:
    KvImage *threeVertices() {
        g_currentTool = kKvPaintPolygon;
        KvImage *image = makeWhiteImage(KvRectangle{0, 0, 40, 40});
        for (auto [x, y] : {std::pair{10, 10}, {30, 10}, {30, 30}}) {
            press(image, x, y);
            release(image);
        }
        return image;
    }
    bool active() { return g_paintState.points != nullptr; }
};

TEST_F(PolygonTest, APressOnTheFirstVertexClosesIt) {
    KvImage *image = threeVertices();
    EXPECT_TRUE(active());
    EXPECT_TRUE(screen->grabbed);
    press(image, 10, 10);
    release(image);
    EXPECT_FALSE(active());
    EXPECT_FALSE(screen->grabbed);
    EXPECT_EQ(At(image, 20, 10), kPaintRed);
    EXPECT_EQ(At(image, 30, 20), kPaintRed);
    EXPECT_NE(At(image, 20, 20), kPaintWhite);
    EXPECT_EQ(At(image, 25, 15), kPaintWhite);
}

TEST_F(PolygonTest, ADoubleClickEndsItOpenUnlessFilled) {
    for (bool filled : {false, true}) {
        SCOPED_TRACE(filled);
        g_filled = filled;
        KvImage *image = threeVertices();
        image->mouseMove(30, 30);
        EXPECT_TRUE(image->mouseDoubleDown(1));
        EXPECT_TRUE(image->mouseDoubleUp(1));
        EXPECT_FALSE(active());
        EXPECT_EQ(At(image, 30, 20), kPaintRed);
        EXPECT_EQ(At(image, 20, 20) != kPaintWhite, filled);
        EXPECT_EQ(At(image, 25, 15), filled ? kPaintBlue : kPaintWhite);
        discard(image);
    }
    g_filled = false;
}

TEST_F(PolygonTest, APressWithTheOtherButtonEndsIt) {
    KvImage *image = threeVertices();
    image->mouseMove(20, 35);
    image->mouseDown(3);
    EXPECT_FALSE(active());
    image->mouseUp(3, false);
    EXPECT_FALSE(g_paintState.erase);
    EXPECT_EQ(At(image, 30, 20), kPaintRed);
    EXPECT_EQ(At(image, 25, 32), kPaintWhite);
}

TEST_F(PolygonTest, ClicksBeyondTheCapacityAddNoVertex) {
    delete g_screen;
    g_screen = screen = nullptr;
    // Without a device of more points the list holds the first vertex and
    // the closing one only.
    g_screen = new KvScreen(TestClock);
    g_currentTool = kKvPaintPolygon;
    KvImage *image = makeWhiteImage(KvRectangle{0, 0, 40, 40});
    press(image, 10, 10);
    release(image);
    press(image, 30, 10);
    release(image);
    EXPECT_EQ(g_paintState.pointCount, 1u);
    press(image, 10, 10);
    release(image);
    EXPECT_FALSE(active());
}

TEST_F(PolygonTest, ASwitchOfToolEndsItAndDrawsIt) {
    KvImage *image = threeVertices();
    KvObjectHandleAssign(g_selectedImage, image);
    alignas(KvExecutionContext) unsigned char storage[sizeof(KvExecutionContext)] = {};
    KvExecutionContext &ctxt = *reinterpret_cast<KvExecutionContext *>(storage);
    KvExecutionContextInit(ctxt, stack, nullptr, nullptr);
    KvEngineSetToolByIndex(ctxt, nullptr, kKvToolBrowse);
    ctxt.~KvExecutionContext();
    EXPECT_EQ(g_currentTool, kKvToolBrowse);
    EXPECT_FALSE(active());
    EXPECT_FALSE(screen->grabbed);
    EXPECT_EQ(At(image, 30, 20), kPaintRed);
    EXPECT_EQ(At(image, 20, 20), kPaintWhite);
}

} // namespace
