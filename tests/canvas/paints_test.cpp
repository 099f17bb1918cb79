// Paint values: solid paints, patterns, gradient stops and gradients, their
// ramps and errors, the from, to and via points, and the conversion into
// the graphics library's paints.
#include <cmath>
#include <functional>

#include "engine/media/image_rep.h"
#include "foundation/kv_data.h"
#include "foundation/kv_hash.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_paint.h"
#include "tests/canvas/canvas_test_support.h"

using namespace canvas_test;
using value_test::Text;

namespace {

// The helpers make paint values and read them back. Values with equal fields come out as one
// shared object, so many checks here compare pointers. A setter takes a reference to a handle and
// puts a different object there when a field changes; a Slot holds such a handle, and the value it
// was started from stays as it was.
class CanvasPaintsTest : public CanvasTest {
protected:
    static Value Color(float red, float green, float blue, float alpha = 1) {
        Value made;
        KvCanvasColorMakeRGBA(red, green, blue, alpha, made.OutRef());
        return made;
    }
    // Offsets go in unchecked, so stops with bad offsets can be built here and handed to the ramp
    // checks.
    static Value Stop(float offset, KvCanvasColorRef color = KvCanvasGetDefaultColor()) {
        Value made;
        EXPECT_TRUE(KvCanvasGradientStopMake(offset, color, made.OutRef()));
        return made;
    }
    static KvAutoProperList Ramp(const std::vector<float> &offsets) {
        // Keeps the stops alive while the raw references in elements are in use. The list has to
        // hold its own references once this function returns.
        std::vector<Value> stops;
        std::vector<KvValueRef> elements;
        for (float offset : offsets)
            stops.push_back(Stop(offset));
        for (Value &stop : stops)
            elements.push_back(stop.Get());
        return ListOf(elements);
    }
    static std::vector<float> OffsetsOf(KvCanvasGradientRef gradient) {
        KvAutoProperList ramp;
        KvCanvasGradientGetRamp(gradient, ramp.OutRef());
        std::vector<float> offsets;
        for (uint32_t i = 0; i < KvProperListGetLength(ramp); i++) {
            float offset;
            // The cast relies on the ramp holding nothing but stops, which gradient creation
            // enforces by refusing other elements.
            KvCanvasGradientStopGetOffset(reinterpret_cast<KvCustomValueRef>(KvProperListFetchElementAtIndex(ramp, i)), offset);
            offsets.push_back(offset);
        }
        return offsets;
    }
    // The kind is not checked at creation: tests pass 7 and -1 and still expect a gradient.
    static Value Gradient(const std::vector<float> &offsets, int32_t kind = 0) {
        Value made;
        KvCanvasGradientMakeWithRamp(kind, Ramp(offsets), made.OutRef());
        EXPECT_NE(made.Get(), nullptr);
        return made;
    }
    static Value Point(float x, float y) {
        Value made;
        KvCanvasPointMake(x, y, made.OutRef());
        return made;
    }
    // Taking the getter as a parameter lets one helper read the from, to and via points. If no
    // point comes back the result is NaN, which makes a later EXPECT_NEAR fail instead of
    // following a null reference.
    static KvGPoint PointOf(void (*getter)(KvCanvasGradientRef, KvCanvasPointRef &), KvCanvasGradientRef gradient) {
        Value point;
        getter(gradient, point.OutRef());
        EXPECT_NE(point.Get(), nullptr);
        return point ? KvCanvasPointGetGPoint(point) : KvGPoint{NAN, NAN};
    }
    // A 2 x 2 picture of raw pixels.
    static Value PixelImage() {
        KvAutoData pixels;
        std::vector<uint8_t> bytes(2 * 2 * 4, 0xFF);
        EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), pixels.OutRef()));
        KvCachedImageRep *rep = nullptr;
        EXPECT_TRUE(KvImageRepCreateWithPixels(pixels, 2, 2, 3, false, rep));
        Value made;
        EXPECT_TRUE(KvCanvasImageCreateWithImageRep(rep, made.OutRef()));
        KvImageRepRelease(rep);
        return made;
    }
    static KvGAffineTransform MatrixOf(KvCanvasTransformRef transform) {
        return KvCanvasTransformGetGAffineTransform(transform);
    }
    static KvGAffineTransform PatternMatrix(KvCanvasPatternRef pattern) {
        Value transform;
        KvCanvasPatternGetTransform(pattern, transform.OutRef());
        return MatrixOf(transform);
    }
};

// Points are read back through float matrix arithmetic, where a cosine of 90 degrees may not be
// exactly 0, so an exact comparison would be too strict.
void ExpectPoint(KvGPoint actual, float x, float y, const char *what) {
    EXPECT_NEAR(actual.x, x, 1e-4) << what;
    EXPECT_NEAR(actual.y, y, 1e-4) << what;
}

void ExpectMatrix(const KvGAffineTransform &actual, const KvGAffineTransform &expected, const char *what) {
    // Laid out as arrays so that a failure names the element by its index: 0 to 3 are a to d, 4
    // and 5 the translation.
    const float a[] = {actual.a, actual.b, actual.c, actual.d, actual.tx, actual.ty};
    const float e[] = {expected.a, expected.b, expected.c, expected.d, expected.tx, expected.ty};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(a[i], e[i], 1e-4) << what << " [" << i << "]";
}

TEST_F(CanvasPaintsTest, SolidPaintsHoldTheirColour) {
    Value red = Color(1, 0, 0), blue = Color(0, 0, 1);
    Value paint, same;
    ASSERT_TRUE(KvCanvasSolidPaintMakeWithColor(red, paint.OutRef()));
    ASSERT_TRUE(KvCanvasSolidPaintMakeWithColor(red, same.OutRef()));
    // Two separate calls with the same colour must give the same object, not merely an equal one.
    EXPECT_EQ(paint.Get(), same.Get());
    EXPECT_TRUE(KvTypeInfoConforms(KvValueGetTypeInfo(paint), kKvCanvasPaintTypeInfo));

    Slot changed(paint);
    KvCanvasSolidPaintSetColor(blue, changed.value);
    EXPECT_NE(changed.value, paint.Get());
    Value color;
    KvCanvasSolidPaintGetColor(changed, color.OutRef());
    EXPECT_EQ(color.Get(), blue.Get());
    // Reads the starting paint again: had the setter changed the shared object in place, this
    // would now be blue.
    KvCanvasSolidPaintGetColor(paint, color.OutRef());
    EXPECT_EQ(color.Get(), red.Get());
}

TEST_F(CanvasPaintsTest, PatternConstructorsMakeTheirTransforms) {
    Value image = PixelImage();
    Value turned;
    KvCanvasTransformMakeRotation(30, turned.OutRef());
    struct Row {
        const char *what;
        std::function<void(KvCanvasPatternRef &)> make;
        KvGAffineTransform expected;
    };
    // The lambdas refer to image and turned, which outlive the table. The matrix row has six
    // different entries, so two swapped fields would show. A scale list of one number sets both
    // axes, so {4} must give a scale of (4, 4).
    const Row rows[] = {
        {"image", [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithImage(image, r); },
         KvGAffineTransformMakeIdentity()},
        {"transformed", [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithTransformedImage(image, turned, r); },
         KvGAffineTransformMakeRotation(30)},
        {"matrix",
         [&](KvCanvasPatternRef &r) {
             KvCanvasPatternMakeWithImageTransformedByMatrix(image, KvGAffineTransform{1, 2, 3, 4, 5, 6}, r);
         },
         KvGAffineTransform{1, 2, 3, 4, 5, 6}},
        {"scaled", [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithScaledImage(image, 2, 3, r); },
         KvGAffineTransformMakeScale(2, 3)},
        {"scaled by a list of 1",
         [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithImageScaledWithList(image, Numbers({4}), r); },
         KvGAffineTransformMakeScale(4, 4)},
        {"rotated", [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithRotatedImage(image, 90, r); },
         KvGAffineTransformMakeRotation(90)},
        {"translated", [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithTranslatedImage(image, 7, -8, r); },
         KvGAffineTransformMakeTranslation(7, -8)},
        {"translated by a list",
         [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithImageTranslatedWithList(image, Numbers({7, -8}), r); },
         KvGAffineTransformMakeTranslation(7, -8)},
    };
    for (const Row &row : rows) {
        Value pattern;
        row.make(pattern.OutRef());
        ASSERT_NE(pattern.Get(), nullptr) << row.what;
        ExpectMatrix(PatternMatrix(pattern), row.expected, row.what);
        Value held;
        KvCanvasPatternGetImage(pattern, held.OutRef());
        EXPECT_EQ(held.Get(), image.Get()) << row.what;
    }
}

TEST_F(CanvasPaintsTest, PatternListsOfTheWrongShapeMakeNothing) {
    Value image = PixelImage();
    struct Row {
        const char *what;
        std::function<void(KvCanvasPatternRef &)> make;
        const char *error;
    };
    // A scale list may hold one or two numbers and a translation list two, so these lengths fall
    // outside what is accepted.
    const Row rows[] = {
        {"scale of 3", [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithImageScaledWithList(image, Numbers({1, 2, 3}), r); },
         "ScaleListFormatError"},
        {"scale of 0", [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithImageScaledWithList(image, Numbers({}), r); },
         "ScaleListFormatError"},
        {"translation of 1",
         [&](KvCanvasPatternRef &r) { KvCanvasPatternMakeWithImageTranslatedWithList(image, Numbers({1}), r); },
         "TranslationListFormatError"},
    };
    for (const Row &row : rows) {
        Value pattern;
        row.make(pattern.OutRef());
        EXPECT_EQ(pattern.Get(), nullptr) << row.what;
        EXPECT_EQ(CaughtErrorType(), Short(row.error)) << row.what;
    }
}

TEST_F(CanvasPaintsTest, PatternOperationsFollowTheTransformByTheOperand) {
    Value image = PixelImage(), other = PixelImage();
    Value pattern;
    KvCanvasPatternMakeWithImage(image, pattern.OutRef());

    // Translating after scaling by 2 moves pattern space by 20 user units.
    Slot moved(pattern);
    // The newer operation reaches a point first: x goes to 2 * (x + 10) = 2x + 20, hence a tx of
    // 20. Composed the other way round, tx would be 10.
    KvCanvasPatternScale(moved.value, 2, 2);
    KvCanvasPatternTranslate(moved.value, 10, 0);
    ExpectMatrix(PatternMatrix(moved), KvGAffineTransform{2, 0, 0, 2, 20, 0}, "scale then translate");

    Slot listed(pattern);
    // The list calls must end in the very object the plain calls made, so a list of one number has
    // to scale x and y alike.
    KvCanvasPatternScaleWithList(listed.value, Numbers({2}));
    KvCanvasPatternTranslateWithList(listed.value, Numbers({10, 0}));
    EXPECT_EQ(listed.value, moved.value);

    Slot turned(pattern);
    KvCanvasPatternRotate(turned.value, 90);
    Value rotation;
    KvCanvasTransformMakeRotation(90, rotation.OutRef());
    Slot transformed(pattern);
    // Rotating has to give exactly the transform that a made rotation gives, since the pointers
    // are compared and no tolerance applies.
    KvCanvasPatternTransform(transformed.value, rotation);
    EXPECT_EQ(turned.value, transformed.value);

    // A set keeps the other field.
    Slot replaced(moved.value);
    // The slot starts from the scaled and translated pattern, so a setter that dropped the
    // transform would be noticed.
    KvCanvasPatternSetImage(other, replaced.value);
    Value held;
    KvCanvasPatternGetImage(replaced, held.OutRef());
    EXPECT_EQ(held.Get(), other.Get());
    ExpectMatrix(PatternMatrix(replaced), KvGAffineTransform{2, 0, 0, 2, 20, 0}, "image set");
    // The reverse check: the image just set has to survive, while the old matrix is replaced and
    // not multiplied by the new one.
    KvCanvasPatternSetTransform(rotation, replaced.value);
    KvCanvasPatternGetImage(replaced, held.OutRef());
    EXPECT_EQ(held.Get(), other.Get());
    ExpectMatrix(PatternMatrix(replaced), KvGAffineTransformMakeRotation(90), "transform set");

    // A list of the wrong shape leaves the pattern the same object.
    Slot kept(pattern);
    // Both refused calls act on the same slot, so the pointer check at the end covers them
    // together.
    KvCanvasPatternScaleWithList(kept.value, Numbers({1, 2, 3}));
    EXPECT_EQ(CaughtErrorType(), Short("ScaleListFormatError"));
    KvCanvasPatternTranslateWithList(kept.value, Numbers({}));
    EXPECT_EQ(CaughtErrorType(), Short("TranslationListFormatError"));
    EXPECT_EQ(kept.value, pattern.Get());
}

TEST_F(CanvasPaintsTest, GradientStopsKeepTheOtherFieldWhenSet) {
    Value red = Color(1, 0, 0);
    // The offset is not checked here.
    Value stop = Stop(1.5f, red);
    float offset;
    KvCanvasGradientStopGetOffset(stop, offset);
    EXPECT_EQ(offset, 1.5f);
    Slot changed(stop);
    // Offset and colour are set one after the other on the same slot, so the second setter works
    // on the result of the first.
    KvCanvasGradientStopSetOffset(0.25f, changed.value);
    KvCanvasGradientStopGetOffset(changed, offset);
    EXPECT_EQ(offset, 0.25f);
    Value color;
    KvCanvasGradientStopGetColor(changed, color.OutRef());
    EXPECT_EQ(color.Get(), red.Get());
    KvCanvasGradientStopSetColor(KvCanvasGetDefaultColor(), changed.value);
    KvCanvasGradientStopGetOffset(changed, offset);
    EXPECT_EQ(offset, 0.25f);
    // A stop reached through setters is the same object as one made outright with equal fields.
    // The temporary stop lives until the comparison is done.
    EXPECT_EQ(changed.value, Stop(0.25f).Get());
}

TEST_F(CanvasPaintsTest, RampsAreCheckedInOrder) {
    struct Row {
        std::vector<float> offsets;
        const char *error; // null: valid
    };
    // Offsets must lie in 0..1 and must not fall, but equal neighbours are allowed, and a ramp
    // need not start at 0, end at 1 or have two stops. In {0.5, 0.2, 2} the drop at the second
    // stop is met before the 2, so the order error is the one reported.
    const Row rows[] = {
        {{0.5f}, nullptr},
        {{0.2f, 0.2f, 0.3f}, nullptr},
        {{0, 1}, nullptr},
        {{0.2f, 0.1f}, "GradientStopOrderError"},
        {{1.5f}, "GradientStopRangeError"},
        {{-0.1f, 0.5f}, "GradientStopRangeError"},
        // The first failure found wins.
        {{0.5f, 0.2f, 2}, "GradientStopOrderError"},
        {{}, "GradientInvalidRampError"},
    };
    for (const Row &row : rows) {
        std::string what = ::testing::PrintToString(row.offsets);
        Value made;
        KvCanvasGradientMakeWithRamp(0, Ramp(row.offsets), made.OutRef());
        if (row.error == nullptr) {
            ASSERT_NE(made.Get(), nullptr) << what;
            // Offsets come back exactly as given, with no sorting and no end stops added.
            EXPECT_EQ(OffsetsOf(made), row.offsets) << what;
            EXPECT_EQ(CaughtErrorType(), "") << what;
        } else {
            EXPECT_EQ(made.Get(), nullptr) << what;
            // Reading the error also has to clear it: for the empty ramp, the check after the set
            // further down expects none.
            EXPECT_EQ(CaughtErrorType(), Short(row.error)) << what;
        }

        // The set takes the empty ramp; failures leave the gradient as it was.
        Value gradient = Gradient({0, 1});
        Slot slot(gradient);
        KvCanvasGradientSetRamp(Ramp(row.offsets), slot.value);
        // The empty ramp has an error in the table because creation refuses it, yet the set
        // accepts it. Rows with a null error count as valid, so the null is not passed to Short
        // below.
        bool valid = row.error == nullptr || row.offsets.empty();
        EXPECT_EQ(CaughtErrorType(), valid ? "" : Short(row.error)) << what;
        if (valid)
            EXPECT_EQ(OffsetsOf(slot), row.offsets) << what;
        else
            EXPECT_EQ(slot.value, gradient.Get()) << what;
    }
}

TEST_F(CanvasPaintsTest, RampElementsThatAreNotStopsFailWithNoError) {
    Value stop = Stop(0.5f);
    // The first element is a good stop and the second a plain number, so a check that looked at
    // the first element alone would let this list through.
    KvAutoProperList ramp = ListOf({stop.Get(), value_test::Real(0.7)});
    Value made;
    KvCanvasGradientMakeWithRamp(0, ramp, made.OutRef());
    EXPECT_EQ(made.Get(), nullptr);
    // A null result comes with no pending error here, so callers have to test the result and
    // cannot rely on the error state.
    EXPECT_FALSE(KvErrorIsPending());

    Value gradient = Gradient({0, 1});
    Slot slot(gradient);
    KvCanvasGradientSetRamp(ramp, slot.value);
    EXPECT_FALSE(KvErrorIsPending());
    // For the set, the unchanged object is the sign of failure that remains.
    EXPECT_EQ(slot.value, gradient.Get());
}

TEST_F(CanvasPaintsTest, AddedStopsGoAfterEveryStopThatIsNotGreater) {
    struct Row {
        float offset;
        std::vector<float> expected; // empty: GradientStopRangeError
    };
    // An offset equal to one already present goes behind it, so adding 0 gives the second stop and
    // not the first. The ends 0 and 1 are in range; 1.2 and -0.5 are refused.
    const Row rows[] = {
        {0.5f, {0, 0.5f, 0.5f, 1}}, {0, {0, 0, 0.5f, 1}},  {1, {0, 0.5f, 1, 1}},
        {0.25f, {0, 0.25f, 0.5f, 1}}, {1.2f, {}},           {-0.5f, {}},
    };
    // Equal stops are one shared object, so the added stop needs a colour of its own to be told
    // apart from an existing stop at the same offset.
    Value red = Color(1, 0, 0);
    for (const Row &row : rows) {
        Value gradient = Gradient({0, 0.5f, 1});
        Slot slot(gradient);
        Value added = Stop(row.offset, red);
        KvCanvasGradientAddStop(added, slot.value);
        // An empty list can stand for failure because a successful add leaves four stops.
        if (row.expected.empty()) {
            EXPECT_EQ(CaughtErrorType(), Short("GradientStopRangeError")) << row.offset;
            EXPECT_EQ(slot.value, gradient.Get()) << row.offset;
            continue;
        }
        EXPECT_EQ(OffsetsOf(slot), row.expected) << row.offset;
        // The new stop is the red one, after the existing equal offsets.
        KvAutoProperList ramp;
        KvCanvasGradientGetRamp(slot, ramp.OutRef());
        // Counts the offsets up to and including the added one. For 0.5 in {0, 0.5, 0.5, 1} the
        // loop ends at 3, so the new stop must sit at index 2. The added offset is itself in the
        // list, so the count is at least 1 and at - 1 cannot wrap.
        size_t at = 0;
        while (at < row.expected.size() && row.expected[at] <= row.offset)
            at++;
        EXPECT_EQ(KvProperListFetchElementAtIndex(ramp, uint32_t(at - 1)), added.Get()) << row.offset;
    }
}

TEST_F(CanvasPaintsTest, NewGradientsHaveTheDefaults) {
    Value gradient = Gradient({0.5f}, 3);
    // Starts as the opposite of the expected answer, so a getter that writes nothing fails the
    // check.
    bool flag = true;
    KvCanvasGradientGetMirror(gradient, flag);
    EXPECT_FALSE(flag);
    flag = true;
    KvCanvasGradientGetWrap(gradient, flag);
    EXPECT_FALSE(flag);
    int32_t repeat = 0;
    KvCanvasGradientGetRepeat(gradient, repeat);
    EXPECT_EQ(repeat, 1);
    Value transform;
    KvCanvasGradientGetTransform(gradient, transform.OutRef());
    // The default transform is the shared identity object itself, so a pointer comparison is
    // enough.
    EXPECT_EQ(transform.Get(), KvCanvasGetIdentityTransform());
    EXPECT_EQ(KvCanvasPayload<KvCanvasGradientPayload>(gradient).filter, 0);
    // A gradient's points are the images of (0, 0), (1, 0) and (0, 1) under its transform, and the
    // identity leaves them there.
    ExpectPoint(PointOf(KvCanvasGradientGetFrom, gradient), 0, 0, "from");
    ExpectPoint(PointOf(KvCanvasGradientGetTo, gradient), 1, 0, "to");
    ExpectPoint(PointOf(KvCanvasGradientGetVia, gradient), 0, 1, "via");
    KvAutoString kind;
    KvCanvasGradientGetTypeAsString(gradient, kind.OutRef());
    EXPECT_EQ(value_test::AsciiOf(kind), "diamond");
    int32_t evaluated = -1;
    KvCanvasGradientEvaluateType(5, evaluated);
    EXPECT_EQ(evaluated, 5);
}

TEST_F(CanvasPaintsTest, KindsByNameWithoutRegardToCase) {
    Value gradient = Gradient({0, 1});
    Slot slot(gradient);
    KvCanvasGradientSetTypeAsString(Text("Radial"), slot.value);
    // Reads the stored number from the payload, so that the name lookup is checked without going
    // back through the string getter.
    EXPECT_EQ(KvCanvasPayload<KvCanvasGradientPayload>(slot.value).kind, 1);
    KvCanvasGradientSetTypeAsString(Text("SQRTXY"), slot.value);
    EXPECT_EQ(KvCanvasPayload<KvCanvasGradientPayload>(slot.value).kind, 6);
    KvCustomValueRef before = slot.value;
    KvCanvasGradientSetTypeAsString(Text("angular"), slot.value);
    EXPECT_EQ(CaughtErrorType(), Short("GradientTypeError"));
    EXPECT_EQ(slot.value, before);

    // A kind outside the table has no name and raises nothing.
    for (int32_t kind : {7, -1}) {
        Value unnamed = Gradient({0}, kind);
        KvAutoString name;
        KvCanvasGradientGetTypeAsString(unnamed, name.OutRef());
        EXPECT_EQ(name.Get(), nullptr) << kind;
        EXPECT_FALSE(KvErrorIsPending()) << kind;
    }
}

TEST_F(CanvasPaintsTest, FlagsAndRepeatAreSetOneByOne) {
    Value gradient = Gradient({0, 1});
    Slot slot(gradient);
    KvCanvasGradientSetMirror(true, slot.value);
    KvCanvasGradientSetWrap(true, slot.value);
    // A negative repeat is stored as given, neither clamped nor refused.
    KvCanvasGradientSetRepeat(-3, slot.value);
    EXPECT_EQ(KvCanvasPayload<KvCanvasGradientPayload>(slot.value).flags,
              kKvCanvasGradientFlagMirror | kKvCanvasGradientFlagWrap);
    // Cleared while wrap is still set, to show that the setter changes its own bit and leaves the
    // other alone.
    KvCanvasGradientSetMirror(false, slot.value);
    bool mirror = true, wrap = false;
    int32_t repeat = 0;
    KvCanvasGradientGetMirror(slot, mirror);
    KvCanvasGradientGetWrap(slot, wrap);
    KvCanvasGradientGetRepeat(slot, repeat);
    EXPECT_FALSE(mirror);
    EXPECT_TRUE(wrap);
    EXPECT_EQ(repeat, -3);
    // Mirror is already off, so these two calls bring the fields back to their defaults, and the
    // result must be the starting object again.
    KvCanvasGradientSetWrap(false, slot.value);
    KvCanvasGradientSetRepeat(1, slot.value);
    EXPECT_EQ(slot.value, gradient.Get());
}

TEST_F(CanvasPaintsTest, EachPointSetterKeepsTheOtherTwo) {
    struct Row {
        const char *what;
        void (*set)(KvCanvasPointRef, KvCanvasGradientRef &);
        KvGPoint from, to, via;
    };
    // Starting from from (10, 20), to (30, 20), via (10, 50); each sets (100, 0).
    const Row rows[] = {
        {"from", KvCanvasGradientSetFrom, {100, 0}, {30, 20}, {10, 50}},
        {"to", KvCanvasGradientSetTo, {10, 20}, {100, 0}, {10, 50}},
        {"via", KvCanvasGradientSetVia, {10, 20}, {30, 20}, {100, 0}},
    };
    Value start = Gradient({0, 1});
    Slot placed(start);
    // In matrix terms a and b are to minus from, c and d are via minus from, and the translation
    // is from. The three points placed here give {20, 0, 0, 30, 10, 20}.
    KvCanvasGradientSetTo(Point(30, 20), placed.value);
    KvCanvasGradientSetVia(Point(10, 50), placed.value);
    KvCanvasGradientSetFrom(Point(10, 20), placed.value);
    ExpectPoint(PointOf(KvCanvasGradientGetFrom, placed), 10, 20, "placed from");
    ExpectPoint(PointOf(KvCanvasGradientGetTo, placed), 30, 20, "placed to");
    ExpectPoint(PointOf(KvCanvasGradientGetVia, placed), 10, 50, "placed via");
    for (const Row &row : rows) {
        // Starting again from placed keeps one row's change out of the next. Moving from alone to
        // (100, 0) has to rewrite the whole matrix, to {-70, 20, -90, 50, 100, 0}; changing just
        // the translation would drag to and via along.
        Slot slot(placed.value);
        row.set(Point(100, 0), slot.value);
        ExpectPoint(PointOf(KvCanvasGradientGetFrom, slot), row.from.x, row.from.y, row.what);
        ExpectPoint(PointOf(KvCanvasGradientGetTo, slot), row.to.x, row.to.y, row.what);
        ExpectPoint(PointOf(KvCanvasGradientGetVia, slot), row.via.x, row.via.y, row.what);
    }

    // From the defaults: to (100, 0) keeps from and via.
    Slot simple(start);
    KvCanvasGradientSetTo(Point(100, 0), simple.value);
    ExpectPoint(PointOf(KvCanvasGradientGetFrom, simple), 0, 0, "from after to");
    ExpectPoint(PointOf(KvCanvasGradientGetVia, simple), 0, 1, "via after to");
}

TEST_F(CanvasPaintsTest, GradientOperationsFollowTheTransformByTheOperand) {
    Value gradient = Gradient({0, 1});
    Slot moved(gradient);
    // Composes as patterns do: x becomes 2 * (x + 10), so the translation ends up as 20 and not
    // 10.
    KvCanvasGradientScale(moved.value, 2, 2);
    KvCanvasGradientTranslate(moved.value, 10, 0);
    Value transform;
    KvCanvasGradientGetTransform(moved, transform.OutRef());
    ExpectMatrix(MatrixOf(transform), KvGAffineTransform{2, 0, 0, 2, 20, 0}, "scale then translate");

    Slot listed(gradient);
    // Uses the two-number form of the scale list, one for each axis, where the pattern test gives
    // a single number.
    KvCanvasGradientScaleWithList(listed.value, Numbers({2, 2}));
    KvCanvasGradientTranslateWithList(listed.value, Numbers({10, 0}));
    EXPECT_EQ(listed.value, moved.value);

    Slot turned(gradient), transformed(gradient);
    KvCanvasGradientRotate(turned.value, 90);
    Value rotation;
    KvCanvasTransformMakeRotation(90, rotation.OutRef());
    KvCanvasGradientTransform(transformed.value, rotation);
    EXPECT_EQ(turned.value, transformed.value);
    // Turning by 90 degrees carries (1, 0) to (0, 1), which shows that the to point follows the
    // transform.
    ExpectPoint(PointOf(KvCanvasGradientGetTo, turned), 0, 1, "rotated to");

    Slot set(gradient);
    // Starting from the identity, setting a rotation and applying it come to the same transform,
    // and so to the same object.
    KvCanvasGradientSetTransform(rotation, set.value);
    EXPECT_EQ(set.value, turned.value);

    Slot kept(gradient);
    // An empty scale list and a translation list of three are both refused, and neither call may
    // replace the gradient in the slot.
    KvCanvasGradientScaleWithList(kept.value, Numbers({}));
    EXPECT_EQ(CaughtErrorType(), Short("ScaleListFormatError"));
    KvCanvasGradientTranslateWithList(kept.value, Numbers({1, 2, 3}));
    EXPECT_EQ(CaughtErrorType(), Short("TranslationListFormatError"));
    EXPECT_EQ(kept.value, gradient.Get());
}

TEST_F(CanvasPaintsTest, GradientEqualityAndHash) {
    Value base = Gradient({0, 1});
    // Built from a ramp list of its own, so ending up as the same object depends on ramps being
    // compared by content.
    Value same = Gradient({0, 1});
    EXPECT_EQ(base.Get(), same.Get());
    EXPECT_EQ(KvValueHash(base), KvValueHash(same));
    struct Row {
        const char *what;
        std::function<void(KvCanvasGradientRef &)> change;
    };
    // Each row changes a single field, so an equality test that forgot that field would hand back
    // the base object and fail the first check.
    const Row rows[] = {
        {"kind", [](KvCanvasGradientRef &g) { KvCanvasGradientSetTypeAsString(Text("radial"), g); }},
        {"ramp", [](KvCanvasGradientRef &g) { KvCanvasGradientSetRamp(Ramp({0, 0.5f}), g); }},
        {"mirror", [](KvCanvasGradientRef &g) { KvCanvasGradientSetMirror(true, g); }},
        {"wrap", [](KvCanvasGradientRef &g) { KvCanvasGradientSetWrap(true, g); }},
        {"repeat", [](KvCanvasGradientRef &g) { KvCanvasGradientSetRepeat(2, g); }},
        {"transform", [](KvCanvasGradientRef &g) { KvCanvasGradientTranslate(g, 1, 0); }},
    };
    for (const Row &row : rows) {
        Slot changed(base);
        row.change(changed.value);
        EXPECT_NE(changed.value, base.Get()) << row.what;
        // The same change made again is the same object.
        Slot again(base);
        row.change(again.value);
        EXPECT_EQ(again.value, changed.value) << row.what;
    }
    // The filter quality takes part in equality.
    KvCanvasGradientPayload fields = KvCanvasPayload<KvCanvasGradientPayload>(base);
    // Set in a copy of the payload, which then goes through the creation call; the base gradient
    // keeps its filter of 0.
    fields.filter = 2;
    Value filtered;
    ASSERT_TRUE(KvCanvasGradientCreate(fields, filtered.OutRef()));
    EXPECT_NE(filtered.Get(), base.Get());
    // The hash: (mirror or not wrap), repeat, ramp and transform.
    const KvCanvasGradientPayload &g = KvCanvasPayload<KvCanvasGradientPayload>(base);
    // With mirror and wrap both off the first term is 1, and repeat is also 1, so the two integer
    // hashes cancel under XOR and leave those of the ramp and the transform. Kind and filter have
    // no term: gradients that differ just there may share a hash and are told apart by equality.
    EXPECT_EQ(KvValueHash(base), KvHashInteger(1) ^ KvHashInteger(1) ^ KvValueHash(g.ramp) ^ KvValueHash(g.transform));
}

TEST_F(CanvasPaintsTest, LaterChangesOfTheCallersListDoNotReachTheGradient) {
    Value stop = Stop(0.5f);
    KvAutoProperList ramp;
    // Built by hand as a mutable list, because the test has to change it after the gradient
    // exists.
    ASSERT_TRUE(KvProperListCreateMutable(ramp.OutRef()));
    ASSERT_TRUE(KvProperListPushElementOntoBack(ramp, stop));
    Value gradient;
    KvCanvasGradientMakeWithRamp(0, ramp, gradient.OutRef());
    ASSERT_NE(gradient.Get(), nullptr);
    // 0.1 after 0.5 would be an order error at creation. If the gradient shared the caller's list,
    // it would now hold a ramp that the checks refuse.
    ASSERT_TRUE(KvProperListPushElementOntoBack(ramp, Stop(0.1f)));
    EXPECT_EQ(OffsetsOf(gradient), std::vector<float>{0.5f});
}

TEST_F(CanvasPaintsTest, SolidAndGradientPaintsConvert) {
    KvGContextRef context = nullptr;
    ASSERT_TRUE(KvGContextCreate(4, 4, true, &context));
    struct Row {
        const char *what;
        Value paint;
    };
    Value solid;
    ASSERT_TRUE(KvCanvasSolidPaintMakeWithColor(Color(1, 0, 0), solid.OutRef()));
    // The solid paint is moved because the table owns its values. Kinds 0 and 6 are the two ends
    // of the range of named kinds.
    Row rows[] = {{"solid", std::move(solid)}, {"gradient", Gradient({0, 1})}, {"sqrtxy", Gradient({0, 1}, 6)}};
    for (Row &row : rows) {
        KvGPaintRef paint = nullptr;
        EXPECT_TRUE(KvCanvasCreatePaint(row.paint, context, 0, paint)) << row.what;
        EXPECT_NE(paint, nullptr) << row.what;
        KvGPaintRelease(paint);
    }
    // A negative kind draws nothing, as the graphics library has it.
    KvGPaintRef none = reinterpret_cast<KvGPaintRef>(1);
    // True with a null paint means that the conversion went through and there is nothing to draw,
    // unlike the false further down. The pointer starts out as a non-null dummy, so the null must
    // have been written by the call.
    EXPECT_TRUE(KvCanvasCreatePaint(Gradient({0, 1}, -1), context, 0, none));
    EXPECT_EQ(none, nullptr);
    // A value that is no paint makes none.
    KvGPaintRef paint = reinterpret_cast<KvGPaintRef>(1);
    // A bare colour has to be wrapped in a solid paint before it can be converted. The out
    // parameter is overwritten on failure too, so the dummy does not survive the call.
    EXPECT_FALSE(KvCanvasCreatePaint(Color(1, 0, 0), context, 0, paint));
    EXPECT_EQ(paint, nullptr);
    KvGContextRelease(context);
}

} // namespace
