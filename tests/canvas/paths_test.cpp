// Path values: constructors from shapes and points, sub-paths, bounds and
// the edits that make changed copies.
#include <functional>

#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_path.h"
#include "tests/canvas/canvas_test_support.h"

using namespace canvas_test;
using value_test::Text;

namespace {

// The helpers build values and read paths back in three forms: the letters of the walk, the
// bounding box and the written text. Where a test compares Get() results it compares references,
// so it relies on equal paths being one shared value, however they were made.
class CanvasPathsTest : public CanvasTest {
protected:
    static Value Point(float x, float y) {
        Value made;
        KvCanvasPointMake(x, y, made.OutRef());
        return made;
    }
    static Value Rectangle(float left, float top, float right, float bottom) {
        Value made;
        KvCanvasRectangleMakeWithLTRB(left, top, right, bottom, made.OutRef());
        return made;
    }
    static Value PathOf(const char *data) {
        Value made;
        KvCanvasPathMakeWithInstructionsAsString(Text(data), made.OutRef());
        // A non-fatal check, because the fatal ASSERT macros need a function that returns void.
        // After a failure the null Value still goes back to the caller.
        EXPECT_NE(made.Get(), nullptr) << data;
        return made;
    }
    // The letters of the segments the path walk reports.
    static std::string Commands(KvCanvasPathRef path) {
        std::string letters;
        KvGPathIterate(
            KvCanvasPathGetGPath(path),
            [](void *context, KvGPathCommand command, const KvGPoint *, uint32_t) {
                static const char kLetters[] = "EMLCQZ";
                if (command != kKvGPathCommandEnd)
                    static_cast<std::string *>(context)->push_back(kLetters[command]);
                return true;
            },
            &letters);
        return letters;
    }
    static KvGRectangle Bounds(KvCanvasPathRef path) {
        Value box;
        KvCanvasPathGetBoundingBox(path, box.OutRef());
        EXPECT_NE(box.Get(), nullptr);
        // Without a box the fields are NAN, which fails the near, less-than and greater-than
        // checks of the callers, so a missing box can't pass as a zero rectangle.
        return box ? KvCanvasRectangleGetGRectangle(box) : KvGRectangle{NAN, NAN, NAN, NAN};
    }
    static void ExpectBounds(KvCanvasPathRef path, KvGRectangle expected, const char *what, float tolerance = 1e-4f) {
        KvGRectangle box = Bounds(path);
        EXPECT_NEAR(box.x, expected.x, tolerance) << what;
        EXPECT_NEAR(box.y, expected.y, tolerance) << what;
        EXPECT_NEAR(box.width, expected.width, tolerance) << what;
        EXPECT_NEAR(box.height, expected.height, tolerance) << what;
    }
    static std::string Instructions(KvCanvasPathRef path) {
        KvAutoString text;
        KvCanvasPathGetInstructionsAsString(path, text.OutRef());
        return text ? value_test::AsciiOf(text) : "<none>";
    }
};

TEST_F(CanvasPathsTest, ShapesTheirSegmentsAndBounds) {
    Value centre = Point(0, 0), far = Point(30, 40);
    Value box = Rectangle(0, 0, 20, 10);
    struct Row {
        const char *what;
        std::function<void(KvCustomValueRef &)> make;
        const char *commands;
        KvGRectangle bounds;
    };
    // Curves use one cubic per quarter turn: 90 degrees gives one C, 180 two and a full circle
    // four. Angle 0 points along positive x and angles grow toward positive y, so 0 to 180 with
    // radii 10 and 5 fills x from -10 to 10 and y from 0 to 5. A rounded rectangle has four
    // straight edges, each followed by a one-cubic corner.
    const Row rows[] = {
        {"rectangle", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithRectangle(box, r); }, "MLLLZ", {0, 0, 20, 10}},
        {"rounded rectangle",
         [&](KvCustomValueRef &r) { KvCanvasPathMakeWithRoundedRectangle(box, 2, r); },
         "MLCLCLCLCZ",
         {0, 0, 20, 10}},
        {"rounded rectangle with radii",
         [&](KvCustomValueRef &r) { KvCanvasPathMakeWithRoundedRectangleWithRadii(box, 4, 2, r); },
         "MLCLCLCLCZ",
         {0, 0, 20, 10}},
        {"rounded rectangle with a radii list",
         [&](KvCustomValueRef &r) {
             KvCanvasPathMakeWithRoundedRectangleWithRadiiAsList(box, Numbers({4, 2}), r);
         },
         "MLCLCLCLCZ",
         {0, 0, 20, 10}},
        {"ellipse",
         [&](KvCustomValueRef &r) { KvCanvasPathMakeWithEllipse(centre, 10, 5, r); },
         "MCCCCZ",
         {-10, -5, 20, 10}},
        {"ellipse with a radii list",
         [&](KvCustomValueRef &r) {
             KvCanvasPathMakeWithEllipseWithRadiiAsList(centre, Numbers({10, 5}), r);
         },
         "MCCCCZ",
         {-10, -5, 20, 10}},
        {"circle", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithCircle(centre, 3, r); }, "MCCCCZ", {-3, -3, 6, 6}},
        {"line", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithLine(centre, far, r); }, "ML", {0, 0, 30, 40}},
        {"arc",
         [&](KvCustomValueRef &r) { KvCanvasPathMakeWithArcWithRadius(centre, 10, 0, 90, r); },
         "MC",
         {0, 0, 10, 10}},
        {"arc with a radii list",
         [&](KvCustomValueRef &r) {
             KvCanvasPathMakeWithArcWithRadiiAsList(centre, Numbers({10, 5}), 0, 180, r);
         },
         "MCC",
         {-10, 0, 20, 5}},
        {"sector",
         [&](KvCustomValueRef &r) { KvCanvasPathMakeWithSectorWithRadius(centre, 10, 0, 90, r); },
         "MCLZ",
         {0, 0, 10, 10}},
        {"sector with a radii list",
         [&](KvCustomValueRef &r) {
             // A sector draws a line to the centre before closing, hence its L; a segment closes
             // straight across its chord and so has none.
             KvCanvasPathMakeWithSectorWithRadiiAsList(centre, Numbers({10, 5}), 0, 90, r);
         },
         "MCLZ",
         {0, 0, 10, 5}},
        {"segment",
         [&](KvCustomValueRef &r) { KvCanvasPathMakeWithSegmentWithRadius(centre, 10, 0, 90, r); },
         "MCZ",
         {0, 0, 10, 10}},
        {"segment with a radii list",
         [&](KvCustomValueRef &r) {
             KvCanvasPathMakeWithSegmentWithRadiiAsList(centre, Numbers({10, 5}), 180, 360, r);
         },
         "MCCZ",
         {-10, -5, 20, 5}},
    };
    for (const Row &row : rows) {
        KvCustomValueRef made = nullptr;
        row.make(made);
        Value path(made);
        ASSERT_NE(path.Get(), nullptr) << row.what;
        EXPECT_EQ(Commands(path), row.commands) << row.what;
        // The bounds include control points, yet the exact shape sizes fit: in a quarter arc from
        // (10,0) to (0,10) the control points lie on the tangents x = 10 and y = 10, inside the
        // same box.
        ExpectBounds(path, row.bounds, row.what);
    }
}

TEST_F(CanvasPathsTest, PathsThroughPointLists) {
    Value a = Point(0, 0), b = Point(10, 0), c = Point(5, 8);
    KvAutoProperList points = ListOf({a.Get(), b.Get(), c.Get()});
    Value closed, open;
    KvCanvasPathMakeWithPoints(1, points, closed.OutRef());
    KvCanvasPathMakeWithPoints(0, points, open.OutRef());
    EXPECT_EQ(Commands(closed), "MLLZ");
    EXPECT_EQ(Commands(open), "MLL");
    EXPECT_EQ(closed.Get(), PathOf("M0 0 L10 0 5 8 Z").Get());
    Value none;
    // An empty list gives the shared empty path even though closing is asked for, so no lone Z is
    // made.
    KvCanvasPathMakeWithPoints(1, ListOf({}), none.OutRef());
    EXPECT_EQ(none.Get(), KvCanvasGetEmptyPath());
}

TEST_F(CanvasPathsTest, SubpathsByIndex) {
    Value abc = PathOf("M0 0 L1 1 M10 10 L11 11 M20 20 L21 21");
    struct Row {
        int32_t first, last;
        const char *expected; // path data, or null for the empty path
    };
    // Indexes count from 0 and both ends are included. A range is cut to the sub-paths that exist:
    // 1 to 9 gives the last two and -3 to 0 gives the first. Cutting must not pull a range that
    // lies wholly outside back in, so 5 to 9 and -3 to -1 are empty, as is the reversed 2 to 1.
    const Row rows[] = {
        {1, 1, "M10 10 L11 11"},
        {0, 1, "M0 0 L1 1 M10 10 L11 11"},
        {1, 9, "M10 10 L11 11 M20 20 L21 21"},
        {5, 9, nullptr},
        {2, 1, nullptr},
        {-3, 0, "M0 0 L1 1"},
        {-3, -1, nullptr},
    };
    for (const Row &row : rows) {
        Value part;
        KvCanvasPathGetSubpaths(row.first, row.last, abc, part.OutRef());
        ASSERT_NE(part.Get(), nullptr) << row.first << ".." << row.last;
        EXPECT_EQ(part.Get(), row.expected ? PathOf(row.expected).Get() : KvCanvasGetEmptyPath())
            << row.first << ".." << row.last;
    }
    Value last;
    KvCanvasPathGetSubpath(2, abc, last.OutRef());
    EXPECT_EQ(last.Get(), PathOf("M20 20 L21 21").Get());
}

TEST_F(CanvasPathsTest, BoundsIncludeControlPoints) {
    // The curve itself peaks at half of the control point's height, 2 * 0.5 * 0.5 * 20 = 10, but
    // the box reaches 20.
    ExpectBounds(PathOf("M0 0 Q 5 20 10 0"), {0, 0, 10, 20}, "quadratic");
    ExpectBounds(KvCanvasGetEmptyPath(), {0, 0, 0, 0}, "empty");
}

TEST_F(CanvasPathsTest, EditsMakeChangedCopies) {
    // A quarter turn with exact components.
    Value turn;
    // With x' = -y and y' = x, (1,0) goes to (0,1) and (2,0) to (0,2). Whole numbers keep the
    // written texts equal, which a sine and cosine of 90 degrees need not do; the rotation at the
    // end is therefore checked by its bounds within a tolerance.
    KvCanvasTransformMakeWithMatrixValues(0, 1, -1, 0, 0, 0, turn.OutRef());
    Value p1 = Point(1, 1), p2 = Point(2, 2), p3 = Point(3, 0), corner = Point(10, 0), end = Point(10, 10);
    Value other = PathOf("M5 5 L6 6");
    struct Row {
        const char *what;
        const char *start;
        std::function<void(KvCustomValueRef &)> edit;
        const char *expected;
    };
    // A scale list with one number applies it to both axes, so 2 turns (1,1) into (2,2); scaling
    // by 2 and 3 turns (2,2) into (4,6).
    const Row rows[] = {
        {"transform", "M1 0 L2 0", [&](KvCustomValueRef &p) { KvCanvasPathTransform(p, turn); }, "M0 1 L0 2"},
        {"scale", "M1 1 L2 2", [](KvCustomValueRef &p) { KvCanvasPathScale(p, 2, 3); }, "M2 3 L4 6"},
        {"scale list", "M1 1 L2 2", [](KvCustomValueRef &p) { KvCanvasPathScaleWithList(p, Numbers({2})); },
         "M2 2 L4 4"},
        {"translate", "M1 1 L2 2", [](KvCustomValueRef &p) { KvCanvasPathTranslate(p, 1, -1); }, "M2 0 L3 1"},
        {"translate list", "M1 1 L2 2",
         [](KvCustomValueRef &p) {
             KvCanvasPathTranslateWithList(p, Numbers({1, -1}));
         },
         "M2 0 L3 1"},
        {"add path", "M0 0 L1 1", [&](KvCustomValueRef &p) { KvCanvasPathAddPath(other, p); }, "M0 0 L1 1 M5 5 L6 6"},
        {"move and line", "",
         [&](KvCustomValueRef &p) {
             KvCanvasPathMoveTo(p1, p);
             KvCanvasPathLineTo(p2, p);
         },
         "M1 1 L2 2"},
        {"quadratic", "M0 0", [&](KvCustomValueRef &p) { KvCanvasPathCurveThroughPoint(p1, p2, p); }, "M0 0 Q1 1 2 2"},
        {"cubic", "M0 0", [&](KvCustomValueRef &p) { KvCanvasPathCurveThroughPoints(p1, p2, p3, p); },
         "M0 0 C1 1 2 2 3 0"},
        {"close", "M0 0 L1 0 L1 1", [](KvCustomValueRef &p) { KvCanvasPathClosePath(p); }, "M0 0 L1 0 L1 1 Z"},
        // A right-angled corner of radius 0 is the corner itself.
        {"corner of radius 0", "M0 0", [&](KvCustomValueRef &p) { KvCanvasPathArcTo(corner, end, 0, p); },
         "M0 0 L10 0 L10 10"},
        // A zero radius draws a line.
        {"flagged arc of radius 0", "M0 0",
         [&](KvCustomValueRef &p) {
             // One zero among the two radii is enough: 0 and 5 still give a line.
             KvCanvasPathEllipticArcToWithFlagsWithRadiiAsList(end, Numbers({0, 5}), 0, 0, 1, p);
         },
         "M0 0 L10 10"},
    };
    for (const Row &row : rows) {
        Value start = PathOf(row.start);
        // The slot starts out with the same path as start, so an edit that replaces path.value
        // leaves start as it was.
        Slot path(start);
        row.edit(path.value);
        // Compared as written text, so both sides are rounded to six decimals and tiny float
        // differences from the edit don't matter.
        EXPECT_EQ(Instructions(path), Instructions(PathOf(row.expected))) << row.what;
        // The old value is never changed.
        EXPECT_EQ(start.Get(), PathOf(row.start).Get()) << row.what;
    }
    Slot turned(PathOf("M1 0 L2 0"));
    KvCanvasPathRotate(turned.value, 90);
    ExpectBounds(turned, {0, 1, 0, 1}, "rotate");
}

TEST_F(CanvasPathsTest, ArcsToPoints) {
    Value start = PathOf("M0 0");
    Value corner = Point(10, 0), end = Point(10, 10), across = Point(20, 0);
    Slot rounded(start);
    // With a right angle the tangent points lie one radius from the corner: the line runs to
    // (5,0), the curve to (10,5) and the last line to (10,10). If the path stopped at the curve's
    // end, the box would be 5 high, not 10.
    KvCanvasPathArcTo(corner, end, 5, rounded.value);
    // A line to the corner's start, a quarter circle, a line on.
    EXPECT_EQ(Commands(rounded), "MLCL");
    ExpectBounds(rounded, {0, 0, 10, 10}, "rounded corner");

    Slot half(start);
    // The chord from (0,0) to (20,0) is as long as the diameter, so the arc is exactly half a
    // circle around (10,0) and takes two cubics.
    KvCanvasPathEllipticArcToWithFlagsWithRadiiAsList(across, Numbers({10, 10}), 0, 0, 1, half.value);
    ASSERT_EQ(Commands(half), "MCC");
    KvGPoint last;
    // last has no value until this call succeeds, so the test must end here on failure before the
    // coordinates are read.
    ASSERT_TRUE(KvGPathGetCurrentPoint(KvCanvasPathGetGPath(half), &last));
    EXPECT_NEAR(last.x, 20, 1e-4);
    EXPECT_NEAR(last.y, 0, 1e-4);
    // The sweep flag picks the side of the chord: set, the arc turns
    // clockwise on a y-down surface, over the top.
    EXPECT_LT(Bounds(half).y, -9.9f);
    Slot other_side(start);
    KvCanvasPathEllipticArcToWithFlagsWithRadiiAsList(across, Numbers({10, 10}), 0, 0, 0, other_side.value);
    // y plus height is the box's far edge in y: with the flag clear the half circle reaches y = 10
    // instead of -10.
    EXPECT_GT(Bounds(other_side).y + Bounds(other_side).height, 9.9f);

    Slot smooth(start);
    KvCanvasPathEllipticArcToWithRadiiAsList(across, Numbers({10, 10}), 0, smooth.value);
    EXPECT_EQ(Commands(smooth), "MCC");
}

TEST_F(CanvasPathsTest, ListErrorsMakeNothingAndChangeNothing) {
    Value centre = Point(0, 0);
    Value box = Rectangle(0, 0, 1, 1);
    Value start = PathOf("M0 0 L1 1");
    KvAutoString word = Text("corner");
    struct Row {
        const char *what;
        std::function<void(KvCustomValueRef &)> call;
        // What the slot holds before the call: null for the constructors, start for the edits. It
        // is compared again afterwards, so start has to stay alive through the loop.
        KvCustomValueRef target;
        const char *error;
    };
    // Three numbers fit none of the lists: the tests above pass two for radii and translations,
    // and one for a scale. A fresh list is made on each call.
    auto bad = [] { return Numbers({1, 2, 3}); };
    const Row rows[] = {
        {"rounded rectangle",
         [&](KvCustomValueRef &r) { KvCanvasPathMakeWithRoundedRectangleWithRadiiAsList(box, bad(), r); }, nullptr,
         "RadiiListFormatError"},
        {"ellipse", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithEllipseWithRadiiAsList(centre, bad(), r); }, nullptr,
         "RadiiListFormatError"},
        {"arc", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithArcWithRadiiAsList(centre, bad(), 0, 90, r); }, nullptr,
         "RadiiListFormatError"},
        {"sector", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithSectorWithRadiiAsList(centre, bad(), 0, 90, r); },
         nullptr, "RadiiListFormatError"},
        {"segment", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithSegmentWithRadiiAsList(centre, bad(), 0, 90, r); },
         nullptr, "RadiiListFormatError"},
        {"points with a number",
         [&](KvCustomValueRef &r) {
             // The valid point in front doesn't help: one wrong element refuses the whole list,
             // and no partial path is left in the slot.
             KvCanvasPathMakeWithPoints(1, ListOf({centre.Get(), value_test::Real(1)}), r);
         },
         nullptr, "PathPointListFormatError"},
        {"points with a word", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithPoints(0, ListOf({word.Get()}), r); },
         nullptr, "PathPointListFormatError"},
        {"points with a rectangle", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithPoints(0, ListOf({box.Get()}), r); },
         nullptr, "PathPointListFormatError"},
        {"scale", [&](KvCustomValueRef &p) { KvCanvasPathScaleWithList(p, bad()); }, start, "ScaleListFormatError"},
        {"translate", [&](KvCustomValueRef &p) { KvCanvasPathTranslateWithList(p, bad()); }, start,
         "TranslationListFormatError"},
        {"elliptic arc", [&](KvCustomValueRef &p) { KvCanvasPathEllipticArcToWithRadiiAsList(centre, bad(), 0, p); },
         start, "RadiiListFormatError"},
        {"flagged elliptic arc",
         [&](KvCustomValueRef &p) { KvCanvasPathEllipticArcToWithFlagsWithRadiiAsList(centre, bad(), 0, 1, 1, p); },
         start, "RadiiListFormatError"},
        {"unparsable data", [&](KvCustomValueRef &r) { KvCanvasPathMakeWithInstructionsAsString(Text("L 1 1"), r); },
         nullptr, "SVGPathParseError"},
    };
    for (const Row &row : rows) {
        KvCustomValueRef slot = row.target;
        row.call(slot);
        EXPECT_EQ(slot, row.target) << row.what;
        EXPECT_EQ(CaughtErrorType(), Short(row.error)) << row.what;
    }
}

TEST_F(CanvasPathsTest, EmptyPaths) {
    Value empty;
    KvCanvasPathMakeEmpty(empty.OutRef());
    EXPECT_EQ(empty.Get(), KvCanvasGetEmptyPath());
    Slot moved(empty);
    // Translating the empty path must give the shared empty value itself, so that a comparison of
    // references still recognises it as empty.
    KvCanvasPathTranslate(moved.value, 5, 5);
    EXPECT_EQ(moved.value, KvCanvasGetEmptyPath());
    EXPECT_EQ(Instructions(empty), "");
    Slot built(empty);
    Value one = Point(1, 1), two = Point(2, 2);
    // Each edit works on what the previous one left in the slot, so the move must come first to
    // give the line its start.
    KvCanvasPathMoveTo(one, built.value);
    KvCanvasPathLineTo(two, built.value);
    EXPECT_EQ(Commands(built), "ML");
    EXPECT_EQ(Instructions(built), "M1.000000 1.000000L2.000000 2.000000");
}

} // namespace
