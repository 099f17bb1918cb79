// The canvas's drawing state: the defaults, the setters and their ignored
// names, the state stack, what each drawing sends to the context (counted
// through the canvas's table of context calls), transforms and the current
// canvas.
#include <functional>

#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "modules/canvas/kv_canvas_image.h"
#include "tests/canvas/canvas_object_test_support.h"

using namespace canvas_test;
using value_test::Text;

namespace {

// Checks a canvas's drawing state from outside: a test changes it through the public calls, draws,
// and compares what the getters return or what the context was sent. The fixture makes an 8 by 8
// canvas before the test body runs, and small readers turn getters with out arguments into plain
// values. The tally g_counts is shared and keeps adding up across drawings. Tests that count
// therefore draw once to flush pending properties, call ResetCounts, make their change and draw
// again, so that the tally shows that change alone.
class CanvasStateTest : public CanvasObjectTest {
protected:
    void SetUp() override {
        CanvasObjectTest::SetUp();
        NewCanvas(8, 8);
    }
    // The value starts at -1, which no test here expects, so a getter that leaves its argument
    // unwritten fails the comparison.
    float Float(void (*getter)(KvCanvasRef, float &)) const {
        float value = -1;
        getter(canvas, value);
        return value;
    }
    bool Flag(void (*getter)(KvCanvasRef, bool &)) const {
        bool value = false;
        getter(canvas, value);
        return value;
    }
    std::vector<double> Dashes() const {
        KvAutoProperList dashes;
        KvCanvasGetDashes(canvas, dashes.OutRef());
        return NumbersOf(dashes);
    }
    // Draws something so that pending properties are sent.
    void Draw() { FillRect(0, 0, 1, 1); }
};

TEST_F(CanvasStateTest, ANewCanvasHasTheDefaults) {
    EXPECT_EQ(Named(KvCanvasGetFillRuleAsString), "non zero");
    EXPECT_EQ(Named(KvCanvasGetBlendModeAsString), "source over");
    EXPECT_EQ(Named(KvCanvasGetImageResizeQualityAsString), "medium");
    EXPECT_EQ(Named(KvCanvasGetJoinStyleAsString), "bevel");
    EXPECT_EQ(Named(KvCanvasGetCapStyleAsString), "butt");
    EXPECT_EQ(Float(KvCanvasGetStrokeWidth), 0);
    EXPECT_EQ(Float(KvCanvasGetMiterLimit), 0);
    EXPECT_EQ(Float(KvCanvasGetOpacity), 1);
    EXPECT_EQ(Float(KvCanvasGetDashPhase), 0);
    EXPECT_TRUE(Flag(KvCanvasGetAntialias));
    EXPECT_FALSE(Flag(KvCanvasGetStippled));
    EXPECT_TRUE(Dashes().empty());
    Value paint, font, expected_font;
    // The paint is compared by value because Solid builds a separate one, while the font below is
    // compared by pointer: a new canvas must hold the very same object as the default font.
    KvCanvasGetPaint(canvas, paint.OutRef());
    EXPECT_TRUE(KvValueIsEqualTo(paint, Solid(0, 0, 0)));
    KvCanvasGetFont(canvas, font.OutRef());
    ASSERT_TRUE(KvCanvasGetDefaultFont(expected_font.OutRef()));
    EXPECT_EQ(font.Get(), expected_font.Get());
    Value bounds;
    KvCanvasGetClipBounds(canvas, bounds.OutRef());
    KvGRectangle clip = KvCanvasRectangleGetGRectangle(bounds);
    EXPECT_EQ(clip.width, 8);
    EXPECT_EQ(clip.height, 8);
}

TEST_F(CanvasStateTest, NamedSettersTakeKnownNamesCaselesslyAndIgnoreOthers) {
    struct Row {
        void (*set)(KvStringRef, KvCanvasRef);
        void (*get)(KvCanvasRef, KvStringRef &);
        const char *name;
        const char *reads;
    };
    // The rows share one canvas and come in pairs, so their order matters. The first of a pair
    // sets a known name that differs from the default, and the second tries an unknown name and
    // must still read what the first left. For example, "Even Odd" reads back as "even odd", and
    // after "winding" the rule is still "even odd".
    const Row rows[] = {
        {KvCanvasSetFillRuleAsString, KvCanvasGetFillRuleAsString, "Even Odd", "even odd"},
        {KvCanvasSetFillRuleAsString, KvCanvasGetFillRuleAsString, "winding", "even odd"},
        {KvCanvasSetBlendModeAsString, KvCanvasGetBlendModeAsString, "multiply", "multiply"},
        {KvCanvasSetBlendModeAsString, KvCanvasGetBlendModeAsString, "no such mode", "multiply"},
        {KvCanvasSetImageResizeQualityAsString, KvCanvasGetImageResizeQualityAsString, "HIGH", "high"},
        {KvCanvasSetImageResizeQualityAsString, KvCanvasGetImageResizeQualityAsString, "best", "high"},
        {KvCanvasSetJoinStyleAsString, KvCanvasGetJoinStyleAsString, "miter", "miter"},
        {KvCanvasSetJoinStyleAsString, KvCanvasGetJoinStyleAsString, "sharp", "miter"},
        {KvCanvasSetCapStyleAsString, KvCanvasGetCapStyleAsString, "square", "square"},
        {KvCanvasSetCapStyleAsString, KvCanvasGetCapStyleAsString, "flat", "square"},
    };
    for (const Row &row : rows) {
        row.set(Text(row.name), canvas);
        EXPECT_EQ(Named(row.get), row.reads) << row.name;
    }
    // Unknown names are dropped silently; the setters must not raise an error for them.
    EXPECT_FALSE(KvErrorIsPending());
}

TEST_F(CanvasStateTest, DashListsHoldingAnythingButNumbersChangeNothing) {
    KvCanvasSetDashes(Numbers({4, 2}), canvas);
    // The first element is a valid number on purpose: a setter that stored numbers while still
    // checking the list would leave 1 behind instead of the old 4, 2.
    KvAutoProperList mixed = ListOf({value_test::Real(1), Text("two")});
    KvCanvasSetDashes(mixed, canvas);
    EXPECT_EQ(Dashes(), (std::vector<double>{4, 2}));
    EXPECT_FALSE(KvErrorIsPending());
}

TEST_F(CanvasStateTest, TheStateStackRestoresWhatWasSavedAndIgnoresExtraRestores) {
    // Nothing has been saved yet, so this restore has to stop in the canvas. Passing it on would
    // unbalance the context's own stack, which the validity check below looks for.
    KvCanvasRestoreState(canvas);
    EXPECT_EQ(Named(KvCanvasGetFillRuleAsString), "non zero");
    EXPECT_TRUE(KvGContextIsValid(context)) << "a restore without a save reached the context";

    KvCanvasSetFillRuleAsString(Text("even odd"), canvas);
    KvCanvasSaveState(canvas);
    KvCanvasSetFillRuleAsString(Text("non zero"), canvas);
    KvCanvasSetStrokeWidth(3, canvas);
    KvCanvasRestoreState(canvas);
    EXPECT_EQ(Named(KvCanvasGetFillRuleAsString), "even odd");
    EXPECT_EQ(Float(KvCanvasGetStrokeWidth), 0);
    // Reset after the restore, so the counts below come from the single drawing that follows. That
    // drawing must send the restored rule again, and the value 1 is the one for "even odd".
    ResetCounts();
    Draw();
    EXPECT_EQ(g_counts["fill rule"], 1);
    EXPECT_EQ(g_counts.last_fill_rule, 1);

    // Each pass saves the width i and then sets i + 1, so the tenth pass leaves 10 on top of a
    // saved 9. The loop below reads 10, restores, reads 9 and so on, until the last restore brings
    // back the original 0.
    for (int i = 0; i < 10; i++) {
        KvCanvasSaveState(canvas);
        KvCanvasSetStrokeWidth(float(i + 1), canvas);
    }
    for (int i = 10; i > 0; i--) {
        EXPECT_EQ(Float(KvCanvasGetStrokeWidth), float(i));
        KvCanvasRestoreState(canvas);
    }
    EXPECT_EQ(KvCanvasObjectOf(canvas).current, 0u);
    EXPECT_EQ(Float(KvCanvasGetStrokeWidth), 0);
    // Ending a layer that was not begun is ignored like an extra restore: the state index stays at
    // 0 and the context remains valid.
    KvCanvasEndLayer(canvas);
    EXPECT_EQ(KvCanvasObjectOf(canvas).current, 0u);
    EXPECT_TRUE(KvGContextIsValid(context));
}

TEST_F(CanvasStateTest, EachDrawingSendsOnlyTheChangedPropertiesOnce) {
    Draw();
    EXPECT_EQ(g_counts["stroke width"], 1) << "a new canvas sends everything";
    EXPECT_EQ(g_counts["dashes"], 1);
    EXPECT_EQ(g_counts["paint made"], 1);

    ResetCounts();
    Draw();
    EXPECT_EQ(g_counts.total(), 0) << "nothing changed";

    // Ten changes without a drawing between them must cost one call, because setters only mark the
    // property as pending and the next drawing sends its final value, here 9.
    for (int i = 0; i < 10; i++)
        KvCanvasSetStrokeWidth(float(i), canvas);
    Draw();
    EXPECT_EQ(g_counts["stroke width"], 1);
    EXPECT_EQ(g_counts.total(), 1);

    ResetCounts();
    KvCanvasSetFillRuleAsString(Text("sideways"), canvas);
    KvCanvasSetBlendModeAsString(Text("sideways"), canvas);
    KvCanvasSetJoinStyleAsString(Text("sideways"), canvas);
    KvCanvasSetCapStyleAsString(Text("sideways"), canvas);
    KvCanvasSetDashes(ListOf({Text("x")}), canvas);
    // Sets the font the state already holds, which has to count as no change.
    KvCanvasSetFont(KvCanvasCurrentState(canvas).font, canvas);
    Draw();
    EXPECT_EQ(g_counts.total(), 0) << "ignored names, dash lists and fonts send nothing";

    for (auto end : {KvCanvasRestoreState, KvCanvasEndLayer}) {
        if (end == KvCanvasRestoreState)
            KvCanvasSaveState(canvas);
        else
            KvCanvasBeginLayer(canvas);
        // Flushes what the save or the new layer left pending, so that the counts after the reset
        // come from the end call and the drawing after it.
        Draw();
        ResetCounts();
        end(canvas);
        Draw();
        // No property was set since the save or the begin, yet ten kinds of call are expected
        // once. Ending a state therefore marks the properties as unsent, even where their values
        // are the same as before.
        for (const char *name : {"fill paint", "fill rule", "antialias", "opacity", "blend mode", "stroke width",
                                 "join", "cap", "miter", "dashes"})
            EXPECT_EQ(g_counts[name], 1) << name << " after an end resends everything";
    }
}

TEST_F(CanvasStateTest, ThePaintIsRebuiltOnlyWhenItsInputsChange) {
    Value image;
    {
        // The byte array and the data holder both end with this block while the image is used
        // later, so the image must keep what it needs by itself.
        uint8_t bytes[4] = {255, 255, 0, 0};
        KvAutoData pixels;
        ASSERT_TRUE(KvDataCreateWithBytes(bytes, 4, pixels.OutRef()));
        KvCanvasImageMakeWithPixels(1, 1, pixels, image.OutRef());
    }
    Value pattern;
    ASSERT_TRUE(KvCanvasPatternMakeWithImage(image, pattern.OutRef()));
    struct Row {
        const char *what;
        bool pattern_paint;
        std::function<void(KvCanvasRef)> change;
        int rebuilt;
    };
    // Stippling matters to a solid paint but not to a pattern; resize quality and the transform
    // matter to a pattern but not to a solid paint. A rebuild is expected just where the change is
    // an input of the paint in use, so an ignored quality name or a stroke width gives 0.
    const Row rows[] = {
        {"a new solid paint", false, [](KvCanvasRef c) { KvCanvasSetPaint(Solid(1, 0, 0), c); }, 1},
        {"stippling a solid paint", false, [](KvCanvasRef c) { KvCanvasSetStippled(true, c); }, 1},
        {"stippling a pattern", true, [](KvCanvasRef c) { KvCanvasSetStippled(true, c); }, 0},
        {"the quality of a pattern", true,
         [](KvCanvasRef c) { KvCanvasSetImageResizeQualityAsString(Text("none"), c); }, 1},
        {"the quality of a solid paint", false,
         [](KvCanvasRef c) { KvCanvasSetImageResizeQualityAsString(Text("none"), c); }, 0},
        {"an unknown quality under a pattern", true,
         [](KvCanvasRef c) { KvCanvasSetImageResizeQualityAsString(Text("best"), c); }, 0},
        {"a transform under a pattern", true, [](KvCanvasRef c) { KvCanvasRotate(c, 30); }, 1},
        {"a transform under a solid paint", false, [](KvCanvasRef c) { KvCanvasScale(c, 2, 2); }, 0},
        {"a stroke width", true, [](KvCanvasRef c) { KvCanvasSetStrokeWidth(2, c); }, 0},
    };
    for (const Row &row : rows) {
        // A new canvas for the row keeps earlier changes out. The first drawing builds the paint,
        // and the reset drops that from the count.
        NewCanvas(8, 8);
        KvCanvasSetPaint(row.pattern_paint ? pattern.Get() : Solid(0, 0, 1), canvas);
        Draw();
        ResetCounts();
        row.change(canvas);
        Draw();
        EXPECT_EQ(g_counts["paint made"], row.rebuilt) << row.what;
    }
}

TEST_F(CanvasStateTest, TransformsReachTheContextAtOnceAndListFormsCheckTheirLists) {
    KvCanvasTranslate(canvas, 2, 3);
    // A list of one number scales both axes. Since the translation came first, its offsets stay 2
    // and 3; scaling first would have given 4 and 6. No drawing is needed before reading the
    // context, as transforms are not held back.
    KvCanvasScaleWithList(canvas, Numbers({2}));
    KvGAffineTransform t = KvGContextGetDeviceTransform(context);
    EXPECT_FLOAT_EQ(t.a, 2);
    EXPECT_FLOAT_EQ(t.d, 2);
    EXPECT_FLOAT_EQ(t.tx, 2);
    EXPECT_FLOAT_EQ(t.ty, 3);
    struct Row {
        std::function<void()> call;
        const char *error;
    };
    const Row rows[] = {
        {[&] { KvCanvasScaleWithList(canvas, Numbers({1, 2, 3})); }, "ScaleListFormatError"},
        {[&] { KvCanvasScaleWithList(canvas, Numbers({})); }, "ScaleListFormatError"},
        {[&] { KvCanvasTranslateWithList(canvas, Numbers({1})); }, "TranslationListFormatError"},
    };
    for (const Row &row : rows) {
        row.call();
        // Catching the error also clears it, so the next row starts with none pending.
        EXPECT_EQ(CaughtErrorType(), Short(row.error));
    }
    KvGAffineTransform after = KvGContextGetDeviceTransform(context);
    // Exact comparison, because a rejected list must leave the transform untouched.
    EXPECT_EQ(after.a, t.a);
    EXPECT_EQ(after.tx, t.tx);
}

TEST_F(CanvasStateTest, NestedCurrentCanvasesEachSeeTheirOwn) {
    Value none;
    KvCanvasThisCanvas(none.OutRef());
    CaughtError error = CatchError();
    EXPECT_EQ(error.type, "ombrelix.lang.GenericError");
    EXPECT_NE(error.message.find("no current canvas"), std::string::npos) << error.message;

    KvGContextRef inner_context = nullptr;
    ASSERT_TRUE(KvGContextCreate(4, 4, true, &inner_context));
    KvCanvasRef outer_previous = nullptr, inner_previous = nullptr;
    // The second argument receives the canvas that was current before, null at the outermost
    // level. The caller keeps it and hands it back to KvCanvasRestoreCurrent, which is how nesting
    // works without a separate stack in the test.
    ASSERT_TRUE(KvCanvasCreateCurrent(context, outer_previous));
    EXPECT_EQ(outer_previous, nullptr);
    Value outer;
    KvCanvasThisCanvas(outer.OutRef());
    ASSERT_NE(outer.Get(), nullptr);
    EXPECT_EQ(KvCanvasContextOf(outer), context);

    ASSERT_TRUE(KvCanvasCreateCurrent(inner_context, inner_previous));
    EXPECT_EQ(inner_previous, outer.Get());
    Value inner;
    KvCanvasThisCanvas(inner.OutRef());
    EXPECT_EQ(KvCanvasContextOf(inner), inner_context);
    KvCanvasRestoreCurrent(inner_previous);

    Value again;
    KvCanvasThisCanvas(again.OutRef());
    EXPECT_EQ(again.Get(), outer.Get());
    // Drops the extra reference to the outer canvas, which would otherwise make its retain count 2
    // at the end.
    again.Reset();
    KvCanvasRestoreCurrent(outer_previous);
    Value after;
    KvCanvasThisCanvas(after.OutRef());
    EXPECT_EQ(after.Get(), nullptr);
    // Asking without a current canvas left an error pending again. Its text was checked at the
    // start of the test, so here it is just cleared before TearDown looks for leftovers.
    KvErrorReset();
    // Only this suite's holders keep the canvases now.
    EXPECT_EQ(KvValueGetRetainCount(inner), 1u);
    EXPECT_EQ(KvValueGetRetainCount(outer), 1u);
    KvGContextRelease(inner_context);
}

} // namespace
