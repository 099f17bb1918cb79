// Drawing on canvases, looked at as pixels: fill rules, strokes, opacity,
// blend modes, clips, images, patterns, aligned text, layers with effects,
// and offscreen canvases with their pixel data.
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/media/image_rep.h"
#include "foundation/kv_data.h"
#include "engine/drawing/font_text.h"
#include "modules/canvas/kv_canvas_effect.h"
#include "modules/canvas/kv_canvas_image.h"
#include "tests/canvas/canvas_object_test_support.h"
#include "tests/support/vector_drawing_builder.h"

using namespace canvas_test;
using value_test::Text;

namespace {

// Draws small scenes through the canvas calls and compares chosen pixels with values worked out
// from the geometry, so a wrong state, transform or blend shows up as a wrong colour word (alpha
// in the top byte, then red, green, blue). NewCanvas from the base fixture supplies a fresh
// context and canvas state, the test sets state and draws, and the readers here fetch the result
// from that context. State has to be set before the draw it should affect. The text tests with a
// recording double swap a global table and put it back, and the offscreen tests read canvases of
// their own.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
                   kBlack = 0xFF000000;

class CanvasDrawTest : public CanvasObjectTest {
protected:
    // Builds a new grid from the context on each call, so it sees whatever was drawn just before.
    // Loops over many pixels should keep one Grid() instead.
    uint32_t At(uint32_t x, uint32_t y) const { return Grid().at(x, y); }
    // At least half covered.
    bool Inked(uint32_t x, uint32_t y) const { return (At(x, y) >> 24) >= 128; }
    static Value PixelImage(const std::vector<uint32_t> &words, uint32_t width, uint32_t height) {
        KvCachedImageRep *rep = PixelRep(words, width, height);
        Value made;
        // The rep is released right after this, yet callers draw the image later, so the image has
        // to hold the rep by itself.
        EXPECT_TRUE(KvCanvasImageCreateWithImageRep(rep, made.OutRef()));
        KvImageRepRelease(rep);
        return made;
    }
    // The caller owns the returned rep and must release it once an image or a density set has
    // taken it.
    static KvCachedImageRep *PixelRep(const std::vector<uint32_t> &words, uint32_t width, uint32_t height) {
        std::vector<uint8_t> bytes;
        // Bytes go out from the top of the word down, whatever the machine's byte order:
        // 0xFFFF0000 becomes FF FF 00 00, which is alpha, red, green, blue.
        for (uint32_t word : words)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(uint8_t(word >> shift));
        KvAutoData data;
        EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        KvCachedImageRep *rep = nullptr;
        EXPECT_TRUE(KvImageRepCreateWithPixels(data, width, height, 3, false, rep));
        return rep;
    }
    // Making the image does not prove that the bytes decode. Bytes that are no image still give a
    // non-null value here, and the error comes when the image is drawn.
    static Value DataImage(const std::vector<uint8_t> &bytes) {
        KvAutoData data;
        EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()));
        Value made;
        KvCanvasImageMakeWithData(data, made.OutRef());
        EXPECT_NE(made.Get(), nullptr);
        return made;
    }
    void Set(void (*setter)(KvStringRef, KvCanvasRef), const char *name) { setter(Text(name), canvas); }
    // Words run row by row from the top: a is top left, b top right, c bottom left, d bottom
    // right. A side of 2 gives one pixel to each colour, a side of 4 gives blocks of 2 by 2; the
    // side should be even for equal blocks.
    static std::vector<uint32_t> Quadrants(uint32_t side, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        std::vector<uint32_t> words;
        for (uint32_t y = 0; y < side; y++)
            for (uint32_t x = 0; x < side; x++)
                words.push_back(y < side / 2 ? (x < side / 2 ? a : b) : (x < side / 2 ? c : d));
        return words;
    }
};

TEST_F(CanvasDrawTest, BothFillRulesOverNestedSquares) {
    for (const char *rule : {"non zero", "even odd"}) {
        NewCanvas(12, 12);
        SetPaint(1, 0, 0);
        Set(KvCanvasSetFillRuleAsString, rule);
        // Both squares run in the same direction, so the inner one has winding 2: non zero fills
        // it, even odd leaves it open. The edges lie on whole pixels, which lets the whole grid be
        // compared exactly.
        KvCanvasFillPath(Path("M1 1 h10 v10 h-10 Z M4 4 h4 v4 h-4 Z"), canvas);
        PixelGrid expected(12, 12, false);
        bool hole = strcmp(rule, "even odd") == 0;
        for (uint32_t y = 1; y < 11; y++)
            for (uint32_t x = 1; x < 11; x++)
                expected.at(x, y) = hole && x >= 4 && x < 8 && y >= 4 && y < 8 ? 0 : kRed;
        EXPECT_TRUE(PixelGridsMatch(std::string("canvas fill rule ") + rule, Grid(), expected));
    }
}

TEST_F(CanvasDrawTest, JoinsCapsMiterLimitAndDashesWithPhase) {
    // near_corner is pixel (32, 32) and far_corner is pixel (33, 33), both on the diagonal out of
    // the corner.
    struct Join {
        const char *style;
        float limit;
        bool near_corner, far_corner;
    };
    // A right angle at (30, 30), 8 wide: the outer corner square reaches
    // (34, 34), the bevel cuts along x + y = 64, the round join at radius 4.
    const Join joins[] = {
        {"miter", 10, true, true}, {"round", 10, true, false}, {"bevel", 10, false, false}, {"miter", 1, false, false}};
    // Pixel (32, 32) has its centre 3.5 from the corner point, inside the round join's radius of
    // 4, while (33, 33) is 4.9 away and stays empty. A right angle needs a miter ratio of about
    // 1.41, so limit 10 keeps the point and limit 1 falls back to the bevel, which leaves both
    // pixels empty.
    for (const Join &join : joins) {
        NewCanvas(40, 40);
        Set(KvCanvasSetJoinStyleAsString, join.style);
        KvCanvasSetMiterLimit(join.limit, canvas);
        KvCanvasSetStrokeWidth(8, canvas);
        KvCanvasStrokePath(Path("M10 30 L30 30 L30 10"), canvas);
        std::string name = std::string("canvas join ") + join.style + " limit " + std::to_string(int(join.limit));
        Show(Grid(), name);
        EXPECT_EQ(Inked(32, 32), join.near_corner) << name;
        EXPECT_EQ(Inked(33, 33), join.far_corner) << name;
        // The middle of the horizontal limb covers y from 26 to 34, so this pixel is solid
        // whatever the join, in the black a new canvas paints with.
        EXPECT_EQ(At(25, 30), kBlack) << name;
    }
    // beyond is pixel (8, 10), just past the line's start at x = 10; corner is pixel (7, 7), the
    // far corner of a square cap.
    struct Cap {
        const char *style;
        bool beyond, corner;
    };
    const Cap caps[] = {{"butt", false, false}, {"round", true, false}, {"square", true, true}};
    for (const Cap &cap : caps) {
        NewCanvas(40, 20);
        Set(KvCanvasSetCapStyleAsString, cap.style);
        KvCanvasSetStrokeWidth(6, canvas);
        // Without antialiasing a pixel is either on or off, so the caps give clear answers. The
        // round cap has radius 3: the centre of (8, 10) is 1.6 from the line's end and is inked,
        // that of (7, 7) is 3.5 away and is not.
        KvCanvasSetAntialias(false, canvas);
        KvCanvasStrokePath(Path("M10 10 L30 10"), canvas);
        std::string name = std::string("canvas cap ") + cap.style;
        Show(Grid(), name);
        EXPECT_EQ(Inked(8, 10), cap.beyond) << name;
        EXPECT_EQ(Inked(7, 7), cap.corner) << name;
    }
    // on and off are x positions along the line that must fall in a dash and in a gap.
    struct Dash {
        float phase;
        uint32_t on, off;
    };
    // With 4 on and 4 off, phase 0 inks 0 to 4 and leaves 4 to 8 open, so pixel 1 is on and 5 is
    // off. Phase 2 starts two units into the first dash: ink 0 to 2, gap 2 to 6, ink 6 to 10, so 7
    // is on and 3 is off.
    for (const Dash &dash : {Dash{0, 1, 5}, Dash{2, 7, 3}}) {
        NewCanvas(40, 6);
        KvCanvasSetDashes(Numbers({4, 4}), canvas);
        KvCanvasSetDashPhase(dash.phase, canvas);
        KvCanvasSetStrokeWidth(2, canvas);
        // A width of 2 centred on y = 3 covers rows 2 and 3 completely, so the probes in row 3
        // read full black or nothing.
        KvCanvasStrokePath(Path("M0 3 L40 3"), canvas);
        Show(Grid(), "canvas dashes phase " + std::to_string(int(dash.phase)));
        EXPECT_EQ(At(dash.on, 3), kBlack) << dash.phase;
        EXPECT_EQ(At(dash.off, 3), 0u) << dash.phase;
    }
}

TEST_F(CanvasDrawTest, HalfOpacityBlendsAFilledShapeOnce) {
    NewCanvas(20, 10);
    SetPaint(1, 0, 0);
    KvCanvasSetOpacity(0.5f, canvas);
    // The two rectangles overlap from x = 8 to 12 and are collected into one path before a single
    // fill. Filling them one after the other would blend the overlap twice and give an alpha near
    // 191 instead of 128.
    KvCanvasAddPath(Path("M0 0 h12 v10 h-12 Z"), canvas);
    KvCanvasAddPath(Path("M8 0 h12 v10 h-12 Z"), canvas);
    KvCanvasFill(canvas);
    Show(Grid(), "canvas half opacity");
    EXPECT_EQ(At(2, 5), At(10, 5)) << "the overlap is drawn once";
    EXPECT_NEAR(double(At(10, 5) >> 24), 128, 1);
}

TEST_F(CanvasDrawTest, BlendModesCombineWithWhatIsThere) {
    struct Row {
        const char *mode;
        uint32_t expected;
    };
    const Row rows[] = {{"source over", kRed},         {"multiply", 0xFF000000}, {"destination over", kGreen},
                        {"screen", 0xFFFFFF00},        {"clear", 0},             {"lighten", 0xFFFFFF00}};
    // Red goes over an opaque green backdrop. Multiply leaves no channel that both have, hence
    // black; screen and lighten keep red and green, hence yellow; clear removes the alpha too. A
    // new canvas for each row keeps one row's mode away from the next row's green.
    for (const Row &row : rows) {
        NewCanvas(4, 4);
        SetPaint(0, 1, 0);
        FillRect(0, 0, 4, 4);
        SetPaint(1, 0, 0);
        Set(KvCanvasSetBlendModeAsString, row.mode);
        FillRect(0, 0, 4, 4);
        EXPECT_EQ(At(1, 1), row.expected) << row.mode;
    }
}

TEST_F(CanvasDrawTest, ClipsToARectangleAndToAPathWithTheAntialiasLastSent) {
    NewCanvas(10, 10);
    KvCanvasClipToRect(Rect(2, 3, 4, 5), canvas);
    SetPaint(0, 0, 1);
    FillRect(0, 0, 10, 10);
    PixelGrid expected(10, 10, false);
    for (uint32_t y = 3; y < 8; y++)
        for (uint32_t x = 2; x < 6; x++)
            expected.at(x, y) = kBlue;
    EXPECT_TRUE(PixelGridsMatch("canvas clip to rectangle", Grid(), expected));

    NewCanvas(20, 20);
    KvCanvasClipToPath(Path("M10 0 L20 10 L10 20 L0 10 Z"), canvas);
    SetPaint(0, 0, 1);
    FillRect(0, 0, 20, 20);
    Show(Grid(), "canvas clip to path");
    // The diamond holds the points within 10 of (10, 10), adding the x and y distances. The other
    // two probes are 17 away by that measure, well outside any soft edge.
    EXPECT_EQ(At(10, 10), kBlue);
    EXPECT_EQ(At(1, 1), 0u);
    EXPECT_EQ(At(18, 18), 0u);

    // A clip takes the antialias flag the context has, whatever is pending.
    struct Row {
        // sent is the flag a draw has already passed to the context, pending the one set on the
        // canvas afterwards, and soft_edge whether the clip's edge is partly covered.
        bool sent, pending, soft_edge;
    };
    for (const Row &row : {Row{true, false, true}, Row{false, true, false}}) {
        NewCanvas(4, 4);
        KvCanvasSetAntialias(row.sent, canvas);
        // An empty fill inks nothing but makes the canvas send its antialias flag to the context.
        // Without it the first flag would never get there before the second replaced it.
        FillRect(0, 0, 0, 0);
        KvCanvasSetAntialias(row.pending, canvas);
        KvCanvasClipToRect(Rect(0.5f, 0.5f, 3, 3), canvas);
        FillRect(0, 0, 4, 4);
        // The clip starts at x = 0.5, so it covers half of pixel (0, 1). A soft clip gives an
        // alpha between the extremes, a hard one gives 0 or 255. The fill may send the pending
        // flag, but the clip is already made by then.
        uint32_t alpha = At(0, 1) >> 24;
        EXPECT_EQ(alpha > 0 && alpha < 255, row.soft_edge) << row.sent << " then " << row.pending << ": " << alpha;
    }
}

TEST_F(CanvasDrawTest, ImagesAtQualitiesNoneAndHigh) {
    // Drawn into 16 by 16, each image pixel becomes a block of 8 by 8. Probes (1, 1) and (14, 14)
    // are far from the seams, and (7, 7) is the last red pixel before them.
    Value image = PixelImage(Quadrants(2, kRed, kGreen, kBlue, kWhite), 2, 2);
    for (const char *quality : {"none", "high"}) {
        NewCanvas(16, 16);
        Set(KvCanvasSetImageResizeQualityAsString, quality);
        KvCanvasDrawImage(image, Rect(0, 0, 16, 16), canvas);
        Show(Grid(), std::string("canvas image quality ") + quality);
        EXPECT_EQ(At(1, 1), kRed) << quality;
        EXPECT_EQ(At(14, 14), kWhite) << quality;
        if (strcmp(quality, "none") == 0) {
            EXPECT_EQ(At(7, 7), kRed);
        } else {
            EXPECT_NE(At(7, 7), kRed) << "high quality blends at the seam";
        }
    }
    NewCanvas(8, 8);
    // The source rectangle picks the bottom right image pixel alone, so white fills the whole
    // canvas.
    KvCanvasDrawRectOfImage(Rect(1, 1, 1, 1), image, Rect(0, 0, 8, 8), canvas);
    EXPECT_EQ(At(4, 4), kWhite) << "a source rectangle in image pixels";
}

TEST_F(CanvasDrawTest, UndecodableImagesRaiseAndDrawNothingAndLaterDrawingWorks) {
    NewCanvas(8, 8);
    Value broken = DataImage({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    // Decoding is first needed here, so the error is raised by the draw and not when the image was
    // made.
    KvCanvasDrawImage(broken, Rect(0, 0, 8, 8), canvas);
    EXPECT_EQ(CaughtErrorType(), Short("ImageRepGetGeometryError"));
    EXPECT_EQ(At(4, 4), 0u);
    SetPaint(1, 0, 0);
    // A failed draw must leave the canvas usable: the next fill still reaches the context with its
    // new paint.
    FillRect(0, 0, 8, 8);
    EXPECT_EQ(At(4, 4), kRed);
}

TEST_F(CanvasDrawTest, ADensityPairOnACanvasScaledByTwoDrawsTheDoubleMember) {
    // The members differ in colour as well as size, so the pixel drawn tells which one was chosen.
    KvCachedImageRep *members[2] = {PixelRep(std::vector<uint32_t>(4, kRed), 2, 2),
                                    PixelRep(std::vector<uint32_t>(16, kGreen), 4, 4)};
    const float scales[2] = {1, 2};
    KvCachedImageRep *set = nullptr;
    ASSERT_TRUE(KvImageRepCreateDensitySet(Text("pair"), members, scales, 2, set));
    Value image;
    ASSERT_TRUE(KvCanvasImageCreateWithImageRep(set, image.OutRef()));
    // All three references are dropped before drawing; the image has to keep the set, and the set
    // its members.
    for (KvCachedImageRep *rep : {members[0], members[1], set})
        KvImageRepRelease(rep);
    for (float scale : {1.0f, 2.0f}) {
        NewCanvas(4, 4);
        KvCanvasScale(canvas, scale, scale);
        // The rectangle is 2 by 2 in canvas units. At scale 1 it covers 2 device pixels a side and
        // the red member fits; at scale 2 it covers 4, which matches the green one. Pixel (1, 1)
        // lies inside it both times.
        KvCanvasDrawImage(image, Rect(0, 0, 2, 2), canvas);
        EXPECT_EQ(At(1, 1), scale == 2 ? kGreen : kRed) << scale;
    }
}

TEST_F(CanvasDrawTest, ADrawingImageGetsTheCanvasPaintAsTheCallersPaint) {
    VectorDrawingBuilder drawing;
    drawing.op({2, 5}).rect(0, 0, 10, 10).op({0});
    Value image = DataImage(drawing.bytes());
    NewCanvas(20, 20);
    SetPaint(0, 0, 1);
    KvCanvasDrawImage(image, Rect(0, 0, 20, 20), canvas);
    Show(Grid(), "canvas drawing image with canvas paint");
    // Blue is set on the canvas and nowhere else in this test, so blue pixels show that the
    // drawing was painted with the canvas paint. The second probe checks that it reaches the last
    // pixel of the destination.
    EXPECT_EQ(At(10, 10), kBlue);
    EXPECT_EQ(At(19, 19), kBlue);
}

TEST_F(CanvasDrawTest, APatternFollowsTheCanvasRotation) {
    Value image = PixelImage(Quadrants(4, kRed, kGreen, kBlue, kWhite), 4, 4);
    Value pattern;
    ASSERT_TRUE(KvCanvasPatternMakeWithImage(image, pattern.OutRef()));
    NewCanvas(8, 8);
    KvCanvasSetPaint(pattern, canvas);
    Set(KvCanvasSetImageResizeQualityAsString, "none");
    // This fill uses the pattern before the transform changes, so the later fill also shows that
    // the pattern does not stay at the transform it was first drawn with.
    FillRect(0, 0, 1, 1);
    KvCanvasTranslate(canvas, 8, 0);
    KvCanvasRotate(canvas, 90);
    FillRect(0, 0, 8, 8);
    Show(Grid(), "canvas pattern under rotation");
    // Device (x, y) shows pattern point (y, 8 - x).
    struct Probe {
        uint32_t x, y, colour;
    };
    // Worked for (1, 1): the pixel centre (1.5, 1.5) maps to pattern point (1.5, 6.5), and the
    // tile repeats each 4, giving (1.5, 2.5), the bottom left block, which is blue.
    for (const Probe &p : {Probe{1, 1, kBlue}, Probe{3, 1, kRed}, Probe{1, 3, kWhite}, Probe{3, 3, kGreen}})
        EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << "," << p.y;
}

// Text drawn through a double that records the baseline origin.
struct RecordedText {
    // NaN equals nothing, so comparing an origin fails when no draw took place.
    float x = NAN, y = NAN;
    // Lets a test prove that nothing was drawn, which the origin alone cannot.
    int draws = 0;
};
RecordedText g_text;

// The entries are matched by position, so their order must follow the fields of
// KvFontTextOperations. The metrics are fixed whatever the font or text, which makes the expected
// positions plain arithmetic. The lambdas cannot capture, hence the global record.
const KvFontTextOperations kTextDouble = {
    [](KvFont *) { return 9.0f; },
    [](KvFont *) { return 3.4f; },
    [](KvFont *, KvStringRef, KvIndexRange, const KvGAffineTransform &) { return int32_t(30); },
    [](KvGContextRef, float x, float y, KvStringRef, KvIndexRange, KvFont *, bool, bool) {
        g_text.x = x, g_text.y = y, g_text.draws++;
    },
};

TEST_F(CanvasDrawTest, AlignedTextLandsWhereTheTableSays) {
    NewCanvas(8, 8);
    // The table is global. Keep to EXPECT checks until it is restored at the end: an ASSERT would
    // return early and leave the double in place for later tests.
    const KvFontTextOperations *saved = g_fontTextOperations;
    g_fontTextOperations = &kTextDouble;
    struct Row {
        int32_t h, v;
        float x, y;
    };
    // Rectangle (10, 5, 100, 20), text 30 wide, ascent 9, descent 3.4.
    const Row rows[] = {{-1, -1, 10, 14}, {0, -1, 45, 14}, {1, -1, 80, 14}, {-1, 0, 10, 17}, {0, 0, 45, 17},
                        {1, 0, 80, 17},   {-1, 1, 10, 21}, {0, 1, 45, 21},  {1, 1, 80, 21}};
    // Across, the free 70 units go after, around or before the text: 10, 10 + 35 = 45, 10 + 70 =
    // 80. Down, the top row is 5 + 9 = 14. The others drop the fraction: the bottom is 25 - 3.4 =
    // 21.6, giving 21, and the middle is 5 + 3.8 + 9 = 17.8, giving 17.
    for (const Row &row : rows) {
        int32_t alignment = 0;
        KvCanvasAlignmentEvaluate(row.h, row.v, alignment);
        // Cleared for each row, so a draw that does not happen cannot pass on the row before.
        g_text = {};
        KvCanvasFillTextAligned(Text("words"), alignment, Rect(10, 5, 100, 20), canvas);
        EXPECT_EQ(g_text.x, row.x) << row.h << "," << row.v;
        EXPECT_EQ(g_text.y, row.y) << row.h << "," << row.v;
    }
    // The case of the description: right and bottom in (0, 0, 100, 20).
    g_text = {};
    KvCanvasFillTextAligned(Text("words"), 10, Rect(0, 0, 100, 20), canvas);
    EXPECT_EQ(g_text.x, 70);
    EXPECT_EQ(g_text.y, 16);
    // Each of these values has both of its two low bits or both of its next two bits set, unlike
    // the 10 above, which has one of each pair. Such an alignment draws nothing.
    for (int32_t alignment : {3, 7, 12, 13, 15}) {
        g_text = {};
        KvCanvasFillTextAligned(Text("words"), alignment, Rect(0, 0, 100, 20), canvas);
        EXPECT_EQ(g_text.draws, 0) << alignment;
    }
    struct Odd {
        KvGRectangle box;
        float x, y;
    };
    // Boxes that give no usable position still draw. NaN ends up at 0, and a huge size stops at
    // 2147483520, the largest float below 2 to the power 31.
    const Odd odd[] = {{{0, 0, NAN, NAN}, 0, 0}, {{0, 0, 1e30f, 1e30f}, 2147483520.0f, 2147483520.0f}};
    for (const Odd &row : odd) {
        g_text = {};
        KvCanvasFillTextAligned(Text("words"), 10, Rect(row.box.x, row.box.y, row.box.width, row.box.height),
                                canvas);
        EXPECT_EQ(g_text.x, row.x);
        EXPECT_EQ(g_text.y, row.y);
    }
    g_text = {};
    // A point is used directly as the baseline origin, with no ascent or alignment added.
    KvCanvasFillText(Text("words"), Point(3, 4), canvas);
    EXPECT_EQ(g_text.x, 3);
    EXPECT_EQ(g_text.y, 4);
    g_fontTextOperations = saved;
}

TEST_F(CanvasDrawTest, TextInTheNineAlignments) {
    NewCanvas(300, 90);
    SetPaint(1, 1, 1);
    FillRect(0, 0, 300, 90);
    SetPaint(0, 0, 0);
    for (int32_t v = -1; v <= 1; v++)
        for (int32_t h = -1; h <= 1; h++) {
            int32_t alignment = 0;
            KvCanvasAlignmentEvaluate(h, v, alignment);
            // The cells are 100 by 30 and tile the canvas, with h and v moved from -1..1 to
            // columns and rows 0..2.
            KvCanvasFillTextAligned(Text("Halvex"), alignment, Rect(float(h + 1) * 100, float(v + 1) * 30, 100, 30),
                                    canvas);
        }
    // Read once, since the loops below visit 27000 pixels and At would rebuild the grid for each.
    PixelGrid grid = Grid();
    Show(grid, "canvas text nine alignments");
    // Each cell's ink: its horizontal centre moves right with h, its
    // vertical centre down with v.
    for (int32_t v = -1; v <= 1; v++)
        for (int32_t h = -1; h <= 1; h++) {
            // Sums of the ink's positions measured from the cell's own corner, and the number of
            // inked pixels. Black on white makes the low byte alone enough to tell ink.
            double sx = 0, sy = 0, n = 0;
            for (uint32_t y = uint32_t(v + 1) * 30; y < uint32_t(v + 2) * 30; y++)
                for (uint32_t x = uint32_t(h + 1) * 100; x < uint32_t(h + 2) * 100; x++)
                    if ((grid.at(x, y) & 0xFF) < 128)
                        sx += x - (h + 1) * 100, sy += y - (v + 1) * 30, n++;
            // Stops before the divisions below when a cell has no ink.
            ASSERT_GT(n, 0) << h << "," << v;
            // Expected centres are 20, 50 and 80 across and 7, 15 and 23 down. The tolerances are
            // less than half those steps, so neighbouring alignments cannot be confused.
            EXPECT_NEAR(sx / n, 50 + h * 30, 8) << h << "," << v;
            EXPECT_NEAR(sy / n, 15 + v * 8, 4) << h << "," << v;
        }
}

TEST_F(CanvasDrawTest, MeasuringOnACanvasUsesItsFontUnderItsDeviceTransform) {
    NewCanvas(8, 8);
    KvCanvasScale(canvas, 2, 2);
    KvFont *font = KvCanvasFontGetFont(KvCanvasCurrentState(canvas).font);
    KvAutoString text = Text("Measured text");
    // The font is measured under the same scale of 2 the canvas has, so the widths can be compared
    // exactly; measuring under another transform need not give the same width.
    float scaled = KvFontMeasureTextFloat(font, text, KvGAffineTransformMakeScale(2, 2));
    Value bounds(KvCanvasMeasureText(text, canvas));
    ASSERT_NE(bounds.Get(), nullptr);
    KvGRectangle r = KvCanvasRectangleGetGRectangle(bounds);
    EXPECT_EQ(r.width, scaled);
    EXPECT_EQ(r.x, 0);
    // The rectangle is relative to the baseline origin with y growing downwards, so its top is the
    // ascent above zero.
    EXPECT_EQ(r.y, -KvFontGetAscent(font));
    EXPECT_FLOAT_EQ(r.height, KvFontGetAscent(font) + KvFontGetDescent(font));
    Value same;
    KvCanvasFontMeasureTextTypographicBoundsOnCanvas(text, canvas, same.OutRef());
    // Compares the objects themselves: the second call hands back the same rectangle, not an equal
    // copy.
    EXPECT_EQ(same.Get(), bounds.Get());
    Value ink;
    KvCanvasFontMeasureTextImageBoundsOnCanvas(text, canvas, ink.OutRef());
    ASSERT_NE(ink.Get(), nullptr);
    EXPECT_GT(KvCanvasRectangleGetGRectangle(ink).width, 0);
}

TEST_F(CanvasDrawTest, ALayerAtHalfOpacityCompositesOverlappingFillsOnce) {
    NewCanvas(30, 10);
    // Set before the layer begins, so it applies to the finished layer. Were it also applied to
    // the fills inside, the alpha would come out near 64.
    KvCanvasSetOpacity(0.5f, canvas);
    KvCanvasBeginLayer(canvas);
    SetPaint(1, 0, 0);
    FillRect(0, 0, 20, 10);
    SetPaint(0, 0, 1);
    FillRect(10, 0, 20, 10);
    KvCanvasEndLayer(canvas);
    Show(Grid(), "canvas layer half opacity");
    // Pixel 15 is in the overlap from 10 to 20. Blue covers red at full strength inside the layer,
    // and the result is then halved once.
    EXPECT_NEAR(double(At(15, 5) >> 24), 128, 1);
    EXPECT_EQ(At(15, 5) & 0x00FF0000, 0u) << "inside the layer blue covered red";
    // Colour is stored multiplied by alpha, so full red at half opacity reads about 128 and not
    // 255.
    EXPECT_NEAR(double(At(5, 5) >> 16 & 0xFF), 128, 1);
    Value paint;
    KvCanvasGetPaint(canvas, paint.OutRef());
    EXPECT_TRUE(KvValueIsEqualTo(paint, Solid(0, 0, 0))) << "the layer's end restored the paint";
}

TEST_F(CanvasDrawTest, ADropShadowFallsBelowItsShapeAndAnEffectOnlyLayerShowsItAlone) {
    Value effect;
    KvCanvasEffectMake(2, effect.OutRef());
    Slot shadow(effect);
    // Angle 90 with distance 10 moves the shadow straight down. Size 0 keeps its edges hard, so
    // pixels next to it read exactly empty.
    KvCanvasEffectSetAngle(90, shadow.value);
    KvCanvasEffectSetDistance(10, shadow.value);
    KvCanvasEffectSetSize(0, shadow.value);
    KvCanvasEffectSetKnockOut(false, shadow.value);
    {
        Value red;
        KvCanvasColorMakeRGBA(1, 0, 0, 1, red.OutRef());
        KvCanvasEffectSetColor(red, shadow.value);
    }
    // The shape covers 10 to 20 both ways and its shadow y from 20 to 30. (15, 25) is in the
    // shadow, (15, 31) below it and (5, 25) to its left. The effect only layer still needs the
    // fill, since the shadow is cast from it, but leaves the fill itself out.
    for (bool effect_only : {false, true}) {
        NewCanvas(30, 40);
        if (effect_only)
            KvCanvasBeginEffectOnlyLayerWithEffect(shadow, canvas);
        else
            KvCanvasBeginLayerWithEffect(shadow, canvas);
        SetPaint(0, 0, 1);
        FillRect(10, 10, 10, 10);
        KvCanvasEndLayer(canvas);
        Show(Grid(), effect_only ? "canvas effect only shadow" : "canvas drop shadow");
        EXPECT_EQ(At(15, 15), effect_only ? 0u : kBlue) << effect_only;
        EXPECT_EQ(At(15, 25), kRed) << effect_only;
        EXPECT_EQ(At(15, 31), 0u) << effect_only;
        EXPECT_EQ(At(5, 25), 0u) << effect_only;
    }
}

TEST_F(CanvasDrawTest, OffscreenCanvasSizes) {
    struct Row {
        std::vector<double> size;
        uint32_t width, height;
        const char *error;
    };
    // Fractions round up, and one number serves for both sides. A list of three is rejected for
    // its format, while NaN, negative and oversized numbers fail as contexts. 4294967296 is 2 to
    // the power 32, which would wrap to 0 in 32 bits.
    const Row rows[] = {
        {{100.2, 50}, 101, 50, nullptr},
        {{64}, 64, 64, nullptr},
        {{1, 2, 3}, 0, 0, "com.ombrelix.canvas.ScaleListFormatError"},
        {{NAN, 4}, 0, 0, "ombrelix.lang.GenericError"},
        {{-3, 4}, 0, 0, "ombrelix.lang.GenericError"},
        {{4, 1e30}, 0, 0, "ombrelix.lang.GenericError"},
        {{4294967296.0, 4}, 0, 0, "ombrelix.lang.GenericError"},
    };
    for (const Row &row : rows) {
        Value made;
        KvCanvasNewCanvasWithSize(Numbers(row.size), made.OutRef());
        CaughtError error = CatchError();
        if (row.error != nullptr) {
            EXPECT_EQ(made.Get(), nullptr);
            EXPECT_EQ(error.type, row.error);
            if (strcmp(row.error, "ombrelix.lang.GenericError") == 0) {
                EXPECT_NE(error.message.find("could not create gcontext"), std::string::npos) << error.message;
            }
            continue;
        }
        ASSERT_NE(made.Get(), nullptr);
        uint32_t width = 0, height = 0;
        KvCanvasGetPixelWidthOfCanvas(made, width);
        KvCanvasGetPixelHeightOfCanvas(made, height);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
    }
}

TEST_F(CanvasDrawTest, OffscreenPixelDataIsOpaqueAlphaRedGreenBlue) {
    Value offscreen;
    KvCanvasNewCanvasWithSize(Numbers({2, 1}), offscreen.OutRef());
    ASSERT_NE(offscreen.Get(), nullptr);
    auto Bytes = [&] {
        KvAutoData data;
        KvCanvasGetPixelDataOfCanvas(offscreen, data.OutRef());
        const uint8_t *bytes = KvDataGetBytePtr(data);
        // Copied out here because the data is released when the lambda returns.
        return std::vector<uint8_t>(bytes, bytes + KvDataGetLength(data));
    };
    // A new offscreen canvas starts as opaque black, not transparent.
    EXPECT_EQ(Bytes(), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0}));
    Value red = Solid(1, 0, 0);
    KvCanvasSetPaint(red, offscreen);
    KvCanvasFillPath(Path("M0 0 h2 v1 h-2 Z"), offscreen);
    EXPECT_EQ(Bytes(), (std::vector<uint8_t>{255, 255, 0, 0, 255, 255, 0, 0}));
    KvCanvasSetPaint(Solid(0, 1, 0), offscreen);
    // The rectangle from 0.5 to 1.5 covers half of each pixel, so green mixes evenly with the red
    // beneath.
    KvCanvasFillPath(Path("M0.5 0 h1 v1 h-1 Z"), offscreen);
    std::vector<uint8_t> half = Bytes();
    EXPECT_EQ(half[0], 255) << "half-covered pixels stay opaque";
    EXPECT_NEAR(half[1], 128, 1);
    EXPECT_NEAR(half[2], 127, 1);
}

TEST_F(CanvasDrawTest, PixelDataHonoursTheRowStride) {
    // Three pixels a row in rows of four.
    std::vector<uint32_t> pixels(4 * 2, 0xDEADBEEF);
    KvGContextRef padded = nullptr;
    // The context draws straight into the vector, whose rows are 16 bytes while three pixels need
    // 12. The filler word marks the fourth place, and the vector must not be resized while the
    // context lives.
    ASSERT_TRUE(KvGContextCreateWithPixels(3, 2, 16, pixels.data(), true, &padded));
    Value over;
    ASSERT_TRUE(KvCanvasCreate(padded, over.OutRef()));
    KvGContextRelease(padded);
    KvCanvasSetPaint(Solid(0, 0, 1), over);
    KvCanvasFillPath(Path("M0 0 h3 v1 h-3 Z"), over);
    KvCanvasSetPaint(Solid(1, 0, 0), over);
    KvCanvasFillPath(Path("M0 1 h3 v1 h-3 Z"), over);
    KvAutoData data;
    KvCanvasGetPixelDataOfCanvas(over, data.OutRef());
    // Three by two pixels at four bytes each: the padding is left out. Copying the memory straight
    // through would put a filler word in the fourth pixel, where red from the second row belongs.
    ASSERT_EQ(KvDataGetLength(data), 24u);
    const uint8_t *bytes = KvDataGetBytePtr(data);
    for (uint32_t i = 0; i < 6; i++) {
        bool top = i < 3;
        EXPECT_EQ(bytes[i * 4], 255) << i;
        EXPECT_EQ(bytes[i * 4 + 1], top ? 0 : 255) << i;
        EXPECT_EQ(bytes[i * 4 + 3], top ? 255 : 0) << i;
    }
    over.Reset();
    // Index 3 is the fourth word of the first row, just past its three pixels.
    EXPECT_EQ(pixels[3], 0xDEADBEEFu) << "the padding is not drawn";
}

} // namespace
