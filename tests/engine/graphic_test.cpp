// The graphic object's geometry (resizing by reference, moves, flips, the
// stroke extent at the 16-bit edge, gradients following the shape) and its
// stack-file records: the generator's files of every version load and save
// back byte for byte, the oldest formats' rules hold, and damaged records
// fail as corrupted.

#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/graphic.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_services.h"
#include "engine/drawing/gradient_fill.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// Plain int pairs let the expected lists be written without casts; SetPoints narrows each value to
// 16 bits.
typedef std::vector<std::pair<int, int>> PointList;

// Points from pairs; (-32768, -32768) is a break.
void SetPoints(KvGraphic &graphic, const PointList &list) {
    // The array is handed to replacePoints and not freed here, so the graphic owns it from then
    // on. It comes from malloc, so it must not be released with delete.
    KvPoint *points = static_cast<KvPoint *>(malloc(list.size() * sizeof(KvPoint)));
    for (size_t i = 0; i < list.size(); i++)
        points[i] = KvPoint{int16_t(list[i].first), int16_t(list[i].second)};
    graphic.replacePoints(points, uint16_t(list.size()));
    // The tests read getRect() right after this helper and use the result as the starting
    // rectangle for their moves and resizes, so the rectangle has to match the new points first.
    graphic.fitRectToPoints();
}

// Copies the points out, so a list taken before a resize can still be compared after the graphic
// has changed its own array. Breaks are copied like other entries.
PointList Points(const KvGraphic &graphic) {
    PointList out;
    for (uint32_t i = 0; i < graphic.pointCount; i++)
        out.push_back({graphic.points[i].x, graphic.points[i].y});
    return out;
}

// One string shows all four numbers when a comparison fails. Position is signed and size unsigned,
// which the clamping test relies on.
std::string RectText(const KvRectangle &r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

class GraphicGeometryTest : public ObjectModelTest {};

TEST_F(GraphicGeometryTest, NewGraphicIsAnUnfilledStrokedRectangle) {
    KvGraphic graphic;
    EXPECT_EQ(graphic.getType(), 55u);
    EXPECT_EQ(graphic.getKind(), 0u);
    EXPECT_EQ(graphic.getRect().width, 128);
    EXPECT_EQ(graphic.getRect().height, 32);
    EXPECT_FALSE(graphic.getFlag(kKvGraphicFlagFilled));
    EXPECT_FALSE(graphic.getFlag(kKvObjectFlagShowBorder));
    EXPECT_FALSE(graphic.getFlag(kKvGraphicFlagShowName));
    EXPECT_TRUE(graphic.getFlag(kKvGraphicFlagAntialiased));
    EXPECT_EQ(graphic.getCapStyle(), 2u);
    EXPECT_EQ(graphic.getJoinStyle(), 0u);
    EXPECT_EQ(graphic.getFillRule(), 0u);
    EXPECT_EQ(graphic.lineSize, 1);
}

// With the size unchanged, setRect must shift points by the plain offset, with no scaling or
// rounding: (30, 30) moved by (100, -7) becomes (130, 23). The break entry has to be skipped,
// since adding 100 to -32768 would turn it into an ordinary point.
TEST_F(GraphicGeometryTest, MovingOffsetsPointsExactlyAndKeepsBreaks) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindPolygon, kKvGraphicFlagKindMask);
    SetPoints(graphic, {{0, 0}, {30, 0}, {-32768, -32768}, {30, 30}});
    KvRectangle r = graphic.getRect();
    graphic.setRect(KvRectangle{int16_t(r.x + 100), int16_t(r.y - 7), r.width, r.height});
    EXPECT_EQ(Points(graphic), (PointList{{100, -7}, {130, -7}, {-32768, -32768}, {130, 23}}));
}

// The kinds differ in what they stress: a polygon with a break, a curve with uneven spacing, and a
// line whose points span no width at all. After several resizes, going back to the first rectangle
// must give the first points exactly. Scaling the current points each time would pile up rounding
// errors and fail.
TEST_F(GraphicGeometryTest, ResizesScaleFromTheFirstReference) {
    struct Case {
        const char *name;
        uint32_t kind;
        PointList points;
    } cases[] = {
        {"polygon", kKvGraphicKindPolygon, {{0, 0}, {37, 5}, {-32768, -32768}, {11, 29}, {3, 3}}},
        {"curve", kKvGraphicKindCurve, {{5, 5}, {6, 9}, {13, 2}, {40, 40}}},
        {"vertical line", kKvGraphicKindLine, {{10, 10}, {10, 50}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvGraphic graphic;
        graphic.changeFlags(c.kind, kKvGraphicFlagKindMask);
        SetPoints(graphic, c.points);
        PointList original = Points(graphic);
        KvRectangle r = graphic.getRect();
        // Odd sizes round differently each time; the reference undoes that.
        for (int step : {3, 7, 11})
            graphic.setRect(KvRectangle{r.x, r.y, uint16_t(r.width * step / 2 + 1), uint16_t(r.height * step / 3 + 1)});
        // Each size in the loop is computed from r, not from the size before. A width of 39 would
        // go to 59, 137 and 215, and then back to 39 here.
        graphic.setRect(r);
        EXPECT_EQ(Points(graphic), original);
    }
}

// Both points share x 10, so there is no horizontal extent to divide by. The expected result keeps
// the first point at the left edge and puts the second at the right, while y stays as it was
// because the height did not change.
TEST_F(GraphicGeometryTest, TwoPointVerticalLineScalesAsOnePixelWide) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindLine, kKvGraphicFlagKindMask);
    SetPoints(graphic, {{10, 10}, {10, 50}});
    KvRectangle r = graphic.getRect();
    graphic.setRect(KvRectangle{r.x, r.y, uint16_t(r.width + 20), r.height});
    PointList points = Points(graphic);
    EXPECT_EQ(points[0].first, 10);
    // The inner rectangle is 20 wide: the line spans it.
    EXPECT_EQ(points[1].first, 10 + 20);
    EXPECT_EQ(points[1].second, 50);
}

// The points are checked only after the resize that follows a flip. Horizontally x becomes 40 - x,
// so (40, 10) lands on (0, 10). The vertical flip then works on the already mirrored shape, y
// becoming 20 - y, so (40, 0) ends at (40, 20) and the first flip is kept.
TEST_F(GraphicGeometryTest, FlipsMirrorTheNextResize) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindPolygon, kKvGraphicFlagKindMask);
    SetPoints(graphic, {{0, 0}, {40, 10}, {0, 20}});
    KvRectangle r = graphic.getRect();
    // One extra pixel of width makes the later setRect(r) a real change of size. Without it that
    // call would pass the rectangle the graphic already has.
    graphic.setRect(KvRectangle{r.x, r.y, uint16_t(r.width + 1), r.height});
    graphic.flipHorizontal();
    graphic.setRect(r);
    EXPECT_EQ(Points(graphic), (PointList{{40, 0}, {0, 10}, {40, 20}}));
    graphic.setRect(KvRectangle{r.x, r.y, r.width, uint16_t(r.height + 1)});
    graphic.flipVertical();
    graphic.setRect(r);
    EXPECT_EQ(Points(graphic), (PointList{{40, 20}, {0, 10}, {40, 0}}));
}

TEST_F(GraphicGeometryTest, GradientsFollowMovesAndResizes) {
    KvGraphic graphic;
    graphic.setRect(KvRectangle{100, 100, 80, 40});
    graphic.fillGradient = KvGradientFillCreateDefault(graphic.getRect());
    graphic.strokeGradient = KvGradientFillCreateDefault(graphic.getRect());
    graphic.setRect(KvRectangle{110, 90, 80, 40});
    // The default gradient starts at the rectangle's centre, and a pure move carries it along: 110
    // + 80 / 2 is 150 and 90 + 40 / 2 is 110.
    EXPECT_EQ(graphic.fillGradient->from.x, 150);
    EXPECT_EQ(graphic.fillGradient->from.y, 110);
    // Twice the size about the same corner: the inner rectangle doubles.
    graphic.setRect(KvRectangle{110, 90, 158, 78});
    // Scaling runs on the rectangle inset by one pixel on each side, so 80 becomes 78 and 158
    // becomes 156, a factor of exactly two. The fill's end goes from 180 to 111 + 69 * 2 = 249,
    // and below, the stroke's via point goes from 125 to 91 + 34 * 2 = 159.
    EXPECT_EQ(graphic.fillGradient->to.x, 111 + (180 - 111) * 156 / 78);
    EXPECT_EQ(graphic.strokeGradient->via.y, 91 + (125 - 91) * 76 / 38);
    // Returning to the earlier size must restore the gradient points exactly, as it does for the
    // shape's own points.
    graphic.setRect(KvRectangle{110, 90, 80, 40});
    EXPECT_EQ(graphic.fillGradient->to.x, 180);
    EXPECT_EQ(graphic.strokeGradient->via.y, 125);
}

TEST_F(GraphicGeometryTest, PolygonRectangleNeverBelowEightWithoutMarkers) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindPolygon, kKvGraphicFlagKindMask);
    SetPoints(graphic, {{5, 5}, {5, 5}});
    // Both points coincide, so the extent comes from the minimum alone: 8 by 8 around (5, 5)
    // starts at 5 - 4 = 1.
    EXPECT_EQ(RectText(graphic.getRect()), "1,1,8,8");
}

// Extents near the 16-bit edge clamp instead of wrapping.
TEST_F(GraphicGeometryTest, HugeStrokesClampTheRectangle) {
    // Each row pushes one input of the extent to its limit, and one row combines two. The miter
    // row matters because 30 times 1e30 fits no integer type, so the value has to be limited
    // before it is converted.
    struct Case {
        const char *name;
        uint16_t lineSize, arrowSize;
        float miterLimit;
        bool arrows;
    } cases[] = {
        {"line size", 65535, 3, 10, false},
        {"arrow size", 1, 65535, 10, true},
        {"both", 65535, 65535, 10, true},
        {"miter", 30, 3, 1e30f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvGraphic graphic;
        graphic.changeFlags(kKvGraphicKindPolygon, kKvGraphicFlagKindMask);
        graphic.setJoinStyle(1);
        graphic.lineSize = c.lineSize;
        graphic.arrowSize = c.arrowSize;
        graphic.miterLimit = c.miterLimit;
        if (c.arrows)
            graphic.changeFlags(kKvGraphicFlagEndArrow, kKvGraphicFlagEndArrow);
        SetPoints(graphic, {{30000, 30000}, {-30000, -30000}});
        // The largest rectangle the fields can hold: x and y at the lowest signed 16-bit value and
        // sizes at the highest unsigned one. Its far edge is -32768 + 65535 = 32767, the top of
        // the signed range.
        EXPECT_EQ(RectText(graphic.getRect()), "-32768,-32768,65535,65535");
        EXPECT_LE(graphic.arrowLength(), 65535);
    }
}

// Each run between breaks is closed by repeating its own first point, so two open runs grow the
// count from 7 to 9. The trailing break stays last and starts no new run. The graphic's own array
// and count are passed in, and the result is read back from them.
TEST_F(GraphicGeometryTest, ClosingRunsRespectsTheSixteenBitCount) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindPolygon, kKvGraphicFlagKindMask);
    PointList open = {{0, 0}, {5, 0}, {5, 5}, {-32768, -32768}, {9, 9}, {9, 12}, {-32768, -32768}};
    SetPoints(graphic, open);
    ASSERT_TRUE(graphic.closePolygons(graphic.points, graphic.pointCount));
    EXPECT_EQ(Points(graphic), (PointList{{0, 0}, {5, 0}, {5, 5}, {0, 0}, {-32768, -32768}, {9, 9}, {9, 12}, {9, 9},
                                          {-32768, -32768}}));
    // The count is already at the 16-bit maximum, and the last point, (34, 655), differs from the
    // first, so closing would need a 65536th entry. The call must refuse and leave the count alone
    // instead of wrapping to zero.
    PointList full;
    for (int i = 0; i < 65535; i++)
        full.push_back({i % 100, i / 100});
    SetPoints(graphic, full);
    EXPECT_FALSE(graphic.closePolygons(graphic.points, graphic.pointCount));
    EXPECT_EQ(graphic.pointCount, 65535);
}

TEST_F(GraphicGeometryTest, RegularPolygonSideCountIsHeldForTheCache) {
    // The vertex count is the side count held between 3 and 65534, plus one for the closing point.
    // So 0 and 2 both give 4, and 65535 gives 65535 instead of overflowing.
    struct Case {
        uint16_t sides;
        uint32_t vertices;
    } cases[] = {{0, 4}, {2, 4}, {3, 4}, {6, 7}, {65534, 65535}, {65535, 65535}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sides);
        KvGraphic graphic;
        graphic.changeFlags(kKvGraphicKindRegular, kKvGraphicFlagKindMask);
        graphic.polySides = c.sides;
        KvPoint *points = nullptr;
        uint32_t count = 0;
        ASSERT_TRUE(graphic.computeRegularPolygon(points, count));
        EXPECT_EQ(count, c.vertices);
        EXPECT_EQ(points[0].x, points[count - 1].x);
        // The caller owns the returned array and frees it. The limit applies only to the computed
        // outline; polySides keeps the value that was set.
        free(points);
        EXPECT_EQ(graphic.polySides, c.sides);
    }
}

// --- records ----------------------------------------------------------------

class GraphicRecordTest : public GeneratedStackFilesTest {
protected:
    // Collects the graphics in list order, which the callers rely on when they index the result.
    // The type check makes the cast valid, and returning true continues the walk.
    static std::vector<KvGraphic *> Graphics(KvStack *stack) {
        std::vector<KvGraphic *> out;
        KvDLListEach(stack->getControls(), [&](KvControl *control) {
            if (control->getType() == kKvObjectTypeGraphic)
                out.push_back(static_cast<KvGraphic *>(control));
            return true;
        });
        return out;
    }
};

TEST_F(GraphicRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        std::string name = "graphics_" + std::to_string(version) + ".kvb";
        std::string bytes = ReadFile(Path(name));
        KvStack *stack = LoadBytes(bytes);
        ASSERT_NE(stack, nullptr);
        std::vector<KvGraphic *> graphics = Graphics(stack);
        ASSERT_EQ(graphics.size(), 7u);
        // The generated files hold one graphic of each kind in kind order, so the index serves as
        // the expected kind and label number.
        for (uint32_t kind = 0; kind < 7; kind++) {
            KvGraphic *graphic = graphics[kind];
            EXPECT_EQ(graphic->getKind(), kind);
            EXPECT_EQ(TextOf(graphic->label), "Label " + std::to_string(kind));
            EXPECT_EQ(graphic->dashCount, 3);
            EXPECT_EQ(graphic->getFlag(kKvGraphicFlagAntialiased), version >= 2700);
            // Files from 2700 on carry the miter limit, gradients and separate margins. For 2400
            // the loaded graphic must fall back to a limit of 10, no gradients and margins of 4,
            // and antialiasing must be off although a new graphic has it on.
            bool extended = version >= 2700;
            EXPECT_EQ(graphic->miterLimit, extended ? 4.0f : 10.0f);
            EXPECT_EQ(graphic->fillGradient != nullptr, extended);
            EXPECT_EQ(graphic->getLeftMargin(), extended ? 2 : 4);
            if (extended) {
                EXPECT_EQ(graphic->fillGradient->kind, 4u);
                EXPECT_EQ(graphic->fillGradient->stopCount, 2u);
                EXPECT_EQ(graphic->strokeGradient->stops[1].color, 0xFF00FF00u);
                EXPECT_EQ(graphic->getBottomMargin(), 5);
            }
        }
        EXPECT_EQ(graphics[2]->markerPointCount, 4);
        EXPECT_EQ(graphics[2]->pointCount, 6);
        EXPECT_EQ(graphics[2]->points[3].x, kKvGraphicBreak);
        EXPECT_EQ(graphics[4]->arcAngle, 270);
        EXPECT_EQ(graphics[5]->polySides, 6);
        EXPECT_EQ(graphics[6]->arrowSize, 5);
        // The 8100 file is saved as 7000 and compared with the 7000 file; the other versions are
        // compared with their own input.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        std::string expected = ReadFile(Path("graphics_" + std::to_string(saveVersion) + ".kvb"));
        EXPECT_EQ(Save(stack, saveVersion), expected);
    }
}

TEST_F(GraphicRecordTest, CutRecordsFailAsCorrupted) {
    // The length 5 is passed explicitly because the string contains zero bytes, which would
    // otherwise end it after the first byte. That first byte is 18, the tag that Read checks
    // below.
    ExpectCutRecordsFail("graphics_", 4, "graphics_7000.kvb", std::string("\x12\x00\x00\x03\xf2", 5));
}

TEST_F(GraphicRecordTest, ScrolledGroupsSaveTheirGraphicsUnscrolled) {
    for (uint32_t version : {2400u, 7000u}) {
        SCOPED_TRACE(version);
        std::string name = "graphics_scrolled_" + std::to_string(version) + ".kvb";
        KvStack *stack = Load(name);
        ASSERT_NE(stack, nullptr);
        KvGroup *view = KvAsGroup(stack->getControls());
        ASSERT_NE(view, nullptr);
        // The casts depend on the file's order: the group's first child is the line and the second
        // is the polygon.
        KvGraphic *line = static_cast<KvGraphic *>(view->getChildren());
        KvGraphic *polygon = static_cast<KvGraphic *>(line->Next());
        view->open();
        ASSERT_TRUE(view->scrollVertically(40, false));
        ASSERT_TRUE(view->scrollHorizontally(-7, false));
        EXPECT_EQ(line->points[0].x, 17);
        EXPECT_EQ(line->points[0].y, -20);
        EXPECT_EQ(polygon->points[3].x, kKvGraphicBreak) << "breaks stay breaks";
        EXPECT_EQ(polygon->markerPoints[0].x, -2) << "markers are relative to their vertex";
        if (version >= 2700) {
            ASSERT_NE(line->fillGradient, nullptr);
            EXPECT_EQ(line->fillGradient->from.y, 0);
        }
        // Saving happens while the group is still open and scrolled, with its children's points
        // shifted. Matching the input bytes proves that the scroll is taken out of what is
        // written.
        EXPECT_EQ(Save(stack, version), ReadFile(Path(name)));
        view->close();
    }
}

// The record of one graphic, written at a version and read back.
class GraphicOldRecordTest : public GraphicRecordTest {
protected:
    // Saves into memory with a fresh context, so the bytes are one complete record, starting with
    // its tag.
    static Bytes Record(KvGraphic &graphic, uint32_t version) {
        KvStackFileContext context;
        return WrittenBytes([&](KvIoHandle *handle) { return graphic.save(handle, 0, false, version, context); });
    }
    // Load expects the tag to have been consumed already, so it is read and checked here first.
    // The caller gets the load status and decides whether failure is expected.
    static KvIoStatus Read(KvGraphic &graphic, const Bytes &record, uint32_t version) {
        ReadHandle handle(record);
        KvStackFileContext context;
        uint8_t tag = 0;
        EXPECT_EQ(KvIoReadUInt8(tag, handle), kKvIoStatusNormal);
        EXPECT_EQ(tag, 18);
        return graphic.load(handle, version, context);
    }
};

TEST_F(GraphicOldRecordTest, Version1400ResetsTheArrowSize) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindLine, kKvGraphicFlagKindMask);
    graphic.arrowSize = 12;
    SetPoints(graphic, {{1, 1}, {20, 20}});
    for (uint32_t version : {1300u, 1400u, 2400u}) {
        SCOPED_TRACE(version);
        KvGraphic copy;
        // A 1300 point kind always carries a dash count.
        Bytes record = Record(graphic, version);
        // The saved record has no dash count, but a 1300 reader wants one. Two zero bytes supply a
        // count of zero; without them the reader would run past the end.
        if (version < 1400)
            record = Concat({record, Bytes{0, 0}});
        ASSERT_EQ(Read(copy, record, version), kKvIoStatusNormal);
        // Reading at 1300 or 1400 gives the default of 3 whatever was saved; at 2400 the 12
        // survives.
        EXPECT_EQ(copy.arrowSize, version <= 1400 ? 3 : 12);
        EXPECT_EQ(copy.pointCount, 2);
    }
}

TEST_F(GraphicOldRecordTest, Version1300PointKindsAlwaysCarryTheDashCount) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindPolygon, kKvGraphicFlagKindMask);
    SetPoints(graphic, {{1, 1}, {20, 20}, {1, 20}});
    Bytes record = Record(graphic, 1300);
    // Without the dash flag a 1300 reader still expects a count: append
    // "two dashes, 5 and 0" before the custom properties (none, so at the end).
    Bytes withDashes = Concat({record, Bytes{0, 2, 5, 0}});
    KvGraphic copy;
    ASSERT_EQ(Read(copy, withDashes, 1300), kKvIoStatusNormal);
    EXPECT_EQ(copy.dashCount, 2);
    EXPECT_TRUE(copy.getFlag(kKvGraphicFlagHasDashes));
    // A list of zeros is no list.
    KvGraphic zeros;
    // A count of 2 followed by two zero lengths must load as no dashes at all, with a null
    // pointer, rather than as a pattern that has no length.
    ASSERT_EQ(Read(zeros, Concat({record, Bytes{0, 2, 0, 0}}), 1300), kKvIoStatusNormal);
    EXPECT_EQ(zeros.dashCount, 0);
    EXPECT_EQ(zeros.dashes, nullptr);
    // Later versions read the count only behind the flag.
    KvGraphic plain;
    // The same 1300 bytes with nothing appended load at 1400, because the dash flag is not set and
    // no count is looked for.
    ASSERT_EQ(Read(plain, record, 1400), kKvIoStatusNormal);
    EXPECT_EQ(plain.dashCount, 0);
}

TEST_F(GraphicOldRecordTest, CountsBeyondTheInputFail) {
    KvGraphic graphic;
    graphic.changeFlags(kKvGraphicKindCurve, kKvGraphicFlagKindMask);
    SetPoints(graphic, {{1, 1}, {2, 2}});
    Bytes record = Record(graphic, 7000);
    // The point count sits just before the eight bytes of points.
    size_t countAt = record.size() - 8 - 2;
    ASSERT_EQ(record[countAt + 1], 2);
    // The count now claims 65535 points, or 262140 bytes, while only eight follow. Load must
    // report a failure instead of accepting a partly filled array.
    record[countAt] = 0xFF;
    record[countAt + 1] = 0xFF;
    KvGraphic copy;
    EXPECT_NE(Read(copy, record, 7000), kKvIoStatusNormal);
}

} // namespace
