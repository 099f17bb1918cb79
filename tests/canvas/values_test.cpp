// The canvas value types: interning of every type, descriptions, the name
// tables, the named error types, and the library's start and stop.
#include <cstring>

#include "engine/media/image_rep.h"
#include "engine/text/font_cache.h"
#include "foundation/kv_data.h"
#include "foundation/kv_hash.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_object.h"
#include "modules/canvas/canvas_names.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "modules/canvas/kv_canvas_path.h"
#include "tests/canvas/canvas_test_support.h"

using namespace canvas_test;
using value_test::Describe;
using value_test::Text;

namespace {

// Checks that canvas values with equal contents come back as one shared object, so the interning
// tests compare raw pointers from Get() instead of fields. The static helpers build values through
// the library's own calls and return them in an owning Value, and the tests combine those into
// paints, patterns, gradients and tables of expected results. Other tests read the name tables,
// error types and type accessors that the library sets up when it starts. That started state is
// shared, so the last test, which stops the library, has to start it again before it ends.
class CanvasValuesTest : public CanvasTest {
protected:
    static Value Rectangle(float x, float y, float width, float height) {
        Value made;
        // ASSERT_TRUE can only be used in a function that returns void. The helpers that return a
        // Value therefore use EXPECT_TRUE: a failed creation is reported, and the test goes on
        // with whatever the holder contains.
        EXPECT_TRUE(KvCanvasRectangleCreateWithGRectangle(KvGRectangle{x, y, width, height}, made.OutRef()));
        return made;
    }
    static Value Color(float red, float green, float blue, float alpha) {
        Value made;
        EXPECT_TRUE(KvCanvasColorCreateWithRGBA(red, green, blue, alpha, made.OutRef()));
        return made;
    }
    static Value Transform(const KvGAffineTransform &t) {
        Value made;
        EXPECT_TRUE(KvCanvasTransformCreateWithGAffineTransform(t, made.OutRef()));
        return made;
    }
    static Value PathOf(const char *data) {
        Value made;
        // The call's own outcome is not looked at here, so the null check below is what reports
        // unreadable path data, with the text itself in the message.
        KvCanvasPathMakeWithInstructionsAsString(Text(data), made.OutRef());
        EXPECT_NE(made.Get(), nullptr) << data;
        return made;
    }
    // A 2 x 3 picture of raw pixels.
    static KvCachedImageRep *PixelRep() {
        // 2 * 3 * 4 gives 24 bytes, four for each of the six pixels, all 0xFF. Each call makes a
        // separate rep with the same bytes, which the image test relies on. The caller owns the
        // result and must pass it to KvImageRepRelease.
        KvAutoData pixels;
        std::vector<uint8_t> bytes(2 * 3 * 4, 0xFF);
        EXPECT_TRUE(KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), pixels.OutRef()));
        KvCachedImageRep *rep = nullptr;
        EXPECT_TRUE(KvImageRepCreateWithPixels(pixels, 2, 3, 3, false, rep));
        return rep;
    }
    static Value Image(KvCachedImageRep *rep) {
        Value made;
        EXPECT_TRUE(KvCanvasImageCreateWithImageRep(rep, made.OutRef()));
        return made;
    }
    static Value Gradient(int32_t kind, KvProperListRef ramp, uint8_t flags, KvCanvasTransformRef transform) {
        Value made;
        // The payload is a temporary that lives until the call has finished. Ramp and transform go
        // in without an added reference, unlike the colour in Effect, which is written straight
        // into a value. The two constants stay the same for each gradient, so tests vary only
        // kind, ramp, flags and transform.
        EXPECT_TRUE(KvCanvasGradientCreate(KvCanvasGradientPayload{kind, ramp, flags, 1, transform, 2}, made.OutRef()));
        return made;
    }
    // A canvas over a small context of its own.
    static Value NewCanvas() {
        KvGContextRef context = nullptr;
        EXPECT_TRUE(KvGContextCreate(2, 2, true, &context));
        Value made;
        EXPECT_TRUE(KvCanvasCreate(context, made.OutRef()));
        // Drops the reference that creation gave this helper. From here on only what the canvas
        // itself holds can keep the context alive.
        KvGContextRelease(context);
        return made;
    }
    static Value Effect(int32_t kind, float size, float distance, uint8_t knockout) {
        KvValueRef value = nullptr;
        // Builds the effect by hand in three steps: make a blank value of the effect type, fill
        // its payload, then intern it. The size passed here must be that of the payload struct
        // used to fill it, and the filling must come first because interning compares the
        // contents.
        EXPECT_TRUE(KvCanvasValueCreate(kKvCanvasEffectTypeInfo, sizeof(KvCanvasEffectPayload), value));
        // The value holds a reference to its colour, so the shared default colour is retained
        // before it is stored. Without that, letting go of the effect would take away a reference
        // it never had.
        KvCanvasPayload<KvCanvasEffectPayload>(value) = {
            kind, 2, KvRetain(KvCanvasGetDefaultColor()), size, 0, distance, 60, knockout, 0};
        Value made;
        // Interning uses up the reference passed in, so value is neither released nor used
        // afterwards. Tests that want to keep their own reference pass KvRetain(...) instead.
        EXPECT_TRUE(KvCanvasValueIntern(value, made.OutRef()));
        return made;
    }
};

TEST_F(CanvasValuesTest, EqualGeometryValuesAreOneObjectAndBitwiseDifferencesAreNot) {
    // Both temporaries live until the whole comparison is done. Equal pointers therefore mean one
    // shared object, not a freed address that was used again.
    EXPECT_EQ(Rectangle(1, 2, 3, 4).Get(), Rectangle(1, 2, 3, 4).Get());
    // 0.0f == -0.0f is true, but the sign bit differs, so a comparison by bytes keeps two
    // rectangles. A change to numeric comparison would merge them and fail here.
    EXPECT_NE(Rectangle(1, 2, 0.0f, 4).Get(), Rectangle(1, 2, -0.0f, 4).Get());
    Value point, other;
    ASSERT_TRUE(KvCanvasPointCreateWithGPoint(KvGPoint{5, 6}, point.OutRef()));
    ASSERT_TRUE(KvCanvasPointCreateWithGPoint(KvGPoint{5, 6}, other.OutRef()));
    EXPECT_EQ(point.Get(), other.Get());
    EXPECT_EQ(Color(0.5f, 0, 1, 1).Get(), Color(0.5f, 0, 1, 1).Get());
    EXPECT_NE(Color(0.5f, 0, 1, 1).Get(), Color(0.5f, 0, 1, 0.5f).Get());
    // A NaN equals an identical NaN: the bytes decide.
    EXPECT_EQ(Color(NAN, 0, 0, 1).Get(), Color(NAN, 0, 0, 1).Get());
    // A transform built from plain numbers must come back as the library's own shared identity
    // object. The same holds below for opaque black and the default colour, so code may test for
    // these defaults by pointer.
    EXPECT_EQ(Transform(KvGAffineTransformMakeIdentity()).Get(), KvCanvasGetIdentityTransform());
    Value black;
    KvCanvasColorMakeRGBA(0, 0, 0, 1, black.OutRef());
    EXPECT_EQ(black.Get(), KvCanvasGetDefaultColor());
}

TEST_F(CanvasValuesTest, ValuesHoldingOthersInternByWhatTheyHold) {
    Value red = Color(1, 0, 0, 1);
    Value paint, same;
    ASSERT_TRUE(KvCanvasSolidPaintCreateWithColor(red, paint.OutRef()));
    // The colour comes from a second call, yet it is the same interned object as red, so the paint
    // built on it is also found again.
    ASSERT_TRUE(KvCanvasSolidPaintCreateWithColor(Color(1, 0, 0, 1), same.OutRef()));
    EXPECT_EQ(paint.Get(), same.Get());

    Value stop, same_stop, other_stop;
    ASSERT_TRUE(KvCanvasGradientStopCreate(0.25f, red, stop.OutRef()));
    ASSERT_TRUE(KvCanvasGradientStopCreate(0.25f, red, same_stop.OutRef()));
    ASSERT_TRUE(KvCanvasGradientStopCreate(0.5f, red, other_stop.OutRef()));
    EXPECT_EQ(stop.Get(), same_stop.Get());
    EXPECT_NE(stop.Get(), other_stop.Get());

    KvCachedImageRep *rep = PixelRep();
    Value image = Image(rep), same_image = Image(rep);
    EXPECT_EQ(image.Get(), same_image.Get());
    KvCachedImageRep *other_rep = PixelRep();
    // Images are told apart by their rep, not by their pixels: other_rep has the same size and the
    // same 24 bytes, and still gives a different image.
    EXPECT_NE(Image(other_rep).Get(), image.Get());
    Value pattern, same_pattern, turned;
    // The two equal patterns share image and transform. The third changes only the transform,
    // which shows that the transform counts when patterns are compared.
    ASSERT_TRUE(KvCanvasPatternCreateWithImage(image, KvCanvasGetIdentityTransform(), pattern.OutRef()));
    ASSERT_TRUE(KvCanvasPatternCreateWithImage(image, KvCanvasGetIdentityTransform(), same_pattern.OutRef()));
    Value rotation = Transform(KvGAffineTransformMakeRotation(30));
    ASSERT_TRUE(KvCanvasPatternCreateWithImage(image, rotation, turned.OutRef()));
    EXPECT_EQ(pattern.Get(), same_pattern.Get());
    EXPECT_NE(pattern.Get(), turned.Get());
    // The values hold the pictures, whose last references go with them.
    KvImageRepRelease(rep);
    KvImageRepRelease(other_rep);

    // The stops stand at offsets 0.25 and 0.5, in increasing order.
    KvAutoProperList ramp = ListOf({stop.Get(), other_stop.Get()});
    Value gradient = Gradient(0, ramp, kKvCanvasGradientFlagMirror, KvCanvasGetIdentityTransform());
    // The ramp comes from a second ListOf call with the same stops, so an equal list is enough to
    // find the first gradient again. The two checks that follow change one thing each: first the
    // kind, then the flags.
    EXPECT_EQ(gradient.Get(), Gradient(0, ListOf({stop.Get(), other_stop.Get()}), kKvCanvasGradientFlagMirror,
                                       KvCanvasGetIdentityTransform())
                                  .Get());
    EXPECT_NE(gradient.Get(), Gradient(1, ramp, kKvCanvasGradientFlagMirror, KvCanvasGetIdentityTransform()).Get());
    EXPECT_NE(gradient.Get(), Gradient(0, ramp, kKvCanvasGradientFlagWrap, KvCanvasGetIdentityTransform()).Get());

    // Effects compare only the fields their kind uses, numerically.
    EXPECT_EQ(Effect(0, 5, 5, 1).Get(), Effect(0, 7, 9, 0).Get());
    // For kind 2 knockout counts, so 1 and 0 give two effects. For kind 0 above, size, distance
    // and knockout all differed and the effects were still one object.
    EXPECT_NE(Effect(2, 5, 5, 1).Get(), Effect(2, 5, 5, 0).Get());
    // Effects compare sizes as numbers, so 0.0f and -0.0f give one object here, while rectangles
    // that differ in the same way stay apart. For kind 1 the distance also counts: 5 and 6 below
    // give two effects.
    EXPECT_EQ(Effect(1, 0.0f, 5, 0).Get(), Effect(1, -0.0f, 5, 0).Get());
    EXPECT_NE(Effect(1, 5, 5, 0).Get(), Effect(1, 5, 6, 0).Get());

    KvFont *font = nullptr;
    ASSERT_TRUE(KvFontCreate(KvNAME("Helvetica"), 0, 12, font));
    Value font_value, same_font;
    ASSERT_TRUE(KvCanvasFontCreateWithFont(font, font_value.OutRef()));
    ASSERT_TRUE(KvCanvasFontCreateWithFont(font, same_font.OutRef()));
    EXPECT_EQ(font_value.Get(), same_font.Get());
    // The value gives back the very font it was made from, so the comparison is by pointer. It
    // comes before the release, while the test still holds its own reference.
    EXPECT_EQ(KvCanvasFontGetFont(font_value), font);
    KvFontRelease(font);
}

TEST_F(CanvasValuesTest, PathsTracingTheSameSegmentsAreOneObject) {
    Value rectangle = Rectangle(0, 0, 10, 20), from_rectangle;
    KvCanvasPathMakeWithRectangle(rectangle, from_rectangle.OutRef());
    // The rectangle 0, 0, 10, 20 is traced from its origin along the top edge to (10, 0), then to
    // (10, 20) and (0, 20), and closed. The relative form below reaches the same corners: h10 goes
    // to x = 10, v20 to y = 20 and h-10 back to x = 0. Starting at another corner or turning the
    // other way would break both checks.
    EXPECT_EQ(from_rectangle.Get(), PathOf("M0 0 L10 0 L10 20 L0 20 Z").Get());
    EXPECT_EQ(from_rectangle.Get(), PathOf("m0 0 h10 v20 h-10 z").Get());
    // Without the closing Z the same three lines make a different path, so closing counts as a
    // segment of its own.
    EXPECT_NE(from_rectangle.Get(), PathOf("M0 0 L10 0 L10 20 L0 20").Get());
    // Spaces, commas and a missing space before C only separate numbers. They leave no trace in
    // the parsed path.
    EXPECT_EQ(PathOf("M1 2 C3 4 5 6 7 8").Get(), PathOf("M1,2C3,4,5,6,7,8").Get());
    Value empty;
    KvCanvasPathMakeEmpty(empty.OutRef());
    EXPECT_EQ(empty.Get(), PathOf("").Get());
    // Equal paths hash alike, whatever the sign of a zero.
    EXPECT_EQ(KvValueHash(PathOf("M0 0 L1 1").Get()), KvValueHash(PathOf("M-0 -0 L1 1").Get()));
}

TEST_F(CanvasValuesTest, DescriptionsPerType) {
    struct Row {
        const char *type;
        Value value;
        const char *description;
    };
    KvCachedImageRep *rep = PixelRep();
    const uint8_t not_a_picture[] = {1, 2, 3, 4};
    KvCachedImageRep *unreadable = nullptr;
    // Making the rep succeeds even though the four bytes are no picture. The problem shows only
    // when the size is needed, which is why this image is described as "<image>" without
    // dimensions.
    ASSERT_TRUE(KvImageRepCreateWithEncodedBytes(not_a_picture, sizeof not_a_picture, unreadable));
    Value paint, stop, pattern, canvas_cell, canvas;
    ASSERT_TRUE(KvCanvasSolidPaintCreateWithColor(KvCanvasGetDefaultColor(), paint.OutRef()));
    ASSERT_TRUE(KvCanvasGradientStopCreate(0, KvCanvasGetDefaultColor(), stop.OutRef()));
    Value image = Image(rep);
    ASSERT_TRUE(KvCanvasPatternCreateWithImage(image, KvCanvasGetIdentityTransform(), pattern.OutRef()));
    canvas_cell = NewCanvas();
    // Passes the canvas through interning with an extra reference, because the call uses one up
    // and canvas_cell still owns its own.
    ASSERT_TRUE(KvCanvasValueIntern(KvRetain(canvas_cell.Get()), canvas.OutRef()));
    KvFont *font = nullptr;
    ASSERT_TRUE(KvFontCreate(KvNAME("Helvetica"), 0, 12, font));
    Value font_value;
    ASSERT_TRUE(KvCanvasFontCreateWithFont(font, font_value.OutRef()));
    KvFontRelease(font);

    // Paint, pattern, stop, font and canvas are moved into the table, so those locals must not be
    // used after it. The rectangle is described by two opposite corners: x = 1 and width 3 give 4,
    // and y = 2 and height -4 give -2, with no swapping for the negative height. A colour shows
    // its alpha only when it is not 1.
    Row rows[] = {
        {"rectangle", Rectangle(1, 2, 3, -4), "<rectangle (1, 2) - (4, -2)>"},
        {"point", Value(), "(1.5, -2)"},
        {"opaque colour", Color(1, 0.5f, 0, 1), "<color: 1, 0.5, 0>"},
        {"translucent colour", Color(1, 0.5f, 0, 0.25f), "<color: 1, 0.5, 0, 0.25>"},
        {"image", Image(rep), "<image 2x3>"},
        {"unreadable image", Image(unreadable), "<image>"},
        {"transform", Transform(KvGAffineTransformMakeScale(2, 2)), "<no description>"},
        {"solid paint", std::move(paint), "<no description>"},
        {"pattern", std::move(pattern), "<no description>"},
        {"gradient", Gradient(0, ListOf({stop.Get()}), 0, KvCanvasGetIdentityTransform()), "<no description>"},
        {"gradient stop", std::move(stop), "<no description>"},
        {"path", PathOf("M0 0 L1 1"), "<no description>"},
        {"effect", Effect(0, 0, 0, 0), "<no description>"},
        {"font", std::move(font_value), "<no description>"},
        {"canvas", std::move(canvas), "<no description>"},
    };
    // The point row starts with an empty Value and is filled in here by position. Index 1 must
    // stay the point row when rows are added or moved.
    KvCanvasPointMake(1.5f, -2, rows[1].value.OutRef());
    for (Row &row : rows) {
        EXPECT_EQ(Describe(row.value), row.description) << row.type;
        // Describing a value must not leave an error behind, neither for types without a
        // description nor for the image that cannot be read.
        EXPECT_FALSE(KvErrorIsPending()) << row.type;
    }
    KvImageRepRelease(rep);
    KvImageRepRelease(unreadable);
}

TEST_F(CanvasValuesTest, CanvasesAreUniqueAndComparedByIdentity) {
    // Both canvases are made the same way over contexts of the same size, so only their identity
    // can tell them apart.
    Value first = NewCanvas(), second = NewCanvas(), interned;
    ASSERT_TRUE(KvCanvasValueIntern(KvRetain(first.Get()), interned.OutRef()));
    // Interning a canvas gives back the canvas itself instead of looking for an equal one.
    EXPECT_EQ(interned.Get(), first.Get());
    EXPECT_FALSE(KvValueIsEqualTo(first, second));
    // Equality goes by identity, so the hash is taken from the address and does not depend on what
    // has been drawn.
    EXPECT_EQ(KvValueHash(first), KvHashPointer(first.Get()));
}

TEST_F(CanvasValuesTest, NameTablesMatchTheFirstNameWithoutRegardToCase) {
    struct Row {
        KvCanvasNameTable table;
        const char *text;
        int64_t index; // -1: not found
    };
    // Only letter case is forgiven. "SOURCE OVER" finds entry 2, but "source-over", "blendmode"
    // and "evenodd" fail because spaces and punctuation must match exactly. The same text can be
    // valid in one table and not in another: "round" is both a join and a cap style, while "miter"
    // is not a cap style.
    const Row rows[] = {
        {kKvCanvasNameTableBlendModes, "source over", 2},
        {kKvCanvasNameTableBlendModes, "SOURCE OVER", 2},
        {kKvCanvasNameTableBlendModes, "source-over", -1},
        {kKvCanvasNameTableBlendModes, "luminosity", 27},
        {kKvCanvasNameTableBlendModes, "Color", 26},
        {kKvCanvasNameTableBlendModes, "", -1},
        {kKvCanvasNameTableEffectKinds, "Outer Glow", 4},
        {kKvCanvasNameTableEffectProperties, "blend mode", 1},
        {kKvCanvasNameTableEffectProperties, "blendmode", -1},
        {kKvCanvasNameTableEffectSources, "CENTER", 1},
        {kKvCanvasNameTableGradientKinds, "sqrtxy", 6},
        {kKvCanvasNameTableFillRules, "even odd", 1},
        {kKvCanvasNameTableFillRules, "evenodd", -1},
        {kKvCanvasNameTableImageResizeQualities, "High", 3},
        {kKvCanvasNameTableJoinStyles, "round", 1},
        {kKvCanvasNameTableCapStyles, "round", 1},
        {kKvCanvasNameTableCapStyles, "miter", -1},
    };
    for (const Row &row : rows) {
        // 99 is an index that no row expects, so a lookup that reports success without setting
        // index is caught.
        uint32_t index = 99;
        bool found = KvCanvasNameTableLookup(row.table, Text(row.text), index);
        // Widening to int64_t leaves room for -1, which no uint32_t index can equal, so "not
        // found" never looks like a match.
        EXPECT_EQ(found ? int64_t(index) : -1, row.index) << row.text;
    }
    // The size counts places, not names. Of the places 0 to 53, number 28 has no name, and 54 is
    // just past the end; both give null. Code that walks a table up to its size must therefore be
    // ready for a null name.
    EXPECT_EQ(KvCanvasNameTableGetSize(kKvCanvasNameTableBlendModes), 54u);
    EXPECT_EQ(KvCanvasNameTableGetName(kKvCanvasNameTableBlendModes, 28), nullptr);
    EXPECT_EQ(KvCanvasNameTableGetName(kKvCanvasNameTableBlendModes, 54), nullptr);
    // Names are compared by pointer here, so the table must hold the same name object that KvNAME
    // yields for this text.
    EXPECT_EQ(KvCanvasNameTableGetName(kKvCanvasNameTableCapStyles, 2), KvNAME("square"));
}

TEST_F(CanvasValuesTest, ErrorTypesByNameDomainAndMessage) {
    struct Row {
        // Holds the address of the library's global, not its value, so the type is read when the
        // loop reaches the row.
        KvTypeInfoRef *type;
        const char *name;
        const char *message;
    };
    // The texts are message templates. Placeholders such as %{property} and %{position} stay
    // unfilled, because the message is read from the type and not from a raised error.
    const Row rows[] = {
        {&kKvCanvasRectangleListFormatErrorTypeInfo, "RectangleListFormatError",
         "Rectangle parameter must be a list of 4 numbers."},
        {&kKvCanvasPointListFormatErrorTypeInfo, "PointListFormatError",
         "Point parameter must be a list of 2 numbers."},
        {&kKvCanvasColorListFormatErrorTypeInfo, "ColorListFormatError",
         "Color parameter must be a list of 3 or 4 numbers between 0 and 1."},
        {&kKvCanvasScaleListFormatErrorTypeInfo, "ScaleListFormatError",
         "Scale parameter must be a list of 1 or 2 numbers."},
        {&kKvCanvasTranslationListFormatErrorTypeInfo, "TranslationListFormatError",
         "Translation parameter must be a list of 2 numbers."},
        {&kKvCanvasSkewListFormatErrorTypeInfo, "SkewListFormatError", "Skew parameter must be a list of 2 numbers."},
        {&kKvCanvasRadiiListFormatErrorTypeInfo, "RadiiListFormatError",
         "Radii parameter must be a list of 2 numbers."},
        {&kKvCanvasImageSizeListFormatErrorTypeInfo, "ImageSizeListFormatError",
         "image size parameter must be a list of 2 integers greater than 0."},
        {&kKvCanvasTransformMatrixListFormatErrorTypeInfo, "TransformMatrixListFormatError",
         "transform matrix parameter must be a list of 6 numbers."},
        {&kKvCanvasTransformDecomposeErrorTypeInfo, "TransformDecomposeError", "Unable to decompose transform matrix."},
        {&kKvCanvasImageRepReferencedErrorTypeInfo, "ImageRepReferencedError",
         "Unable to create image from reference."},
        {&kKvCanvasImageRepDataErrorTypeInfo, "ImageRepDataError", "Unable to create image from data."},
        {&kKvCanvasImageRepPixelsErrorTypeInfo, "ImageRepPixelsError", "Unable to create image with pixels."},
        {&kKvCanvasImageRepGetGeometryErrorTypeInfo, "ImageRepGetGeometryError", "Unable to get image geometry."},
        {&kKvCanvasImageRepGetMetadataErrorTypeInfo, "ImageRepGetMetadataError", "Unable to get image metadata."},
        {&kKvCanvasImageRepGetDensityErrorTypeInfo, "ImageRepGetDensityError", "Unable to get image density."},
        {&kKvCanvasImageRepLockErrorTypeInfo, "ImageRepLockError", "Unable to lock image pixels."},
        {&kKvCanvasGradientInvalidRampErrorTypeInfo, "GradientInvalidRampError",
         "Gradient ramps must have at least one stop."},
        {&kKvCanvasGradientStopRangeErrorTypeInfo, "GradientStopRangeError",
         "Gradient stop offset must be between 0 and 1."},
        {&kKvCanvasGradientStopOrderErrorTypeInfo, "GradientStopOrderError",
         "Gradient stops must be provided in order of increasing offset."},
        {&kKvCanvasGradientTypeErrorTypeInfo, "GradientTypeError", "Unrecognised gradient type."},
        {&kKvCanvasEffectInvalidPropertyErrorTypeInfo, "EffectInvalidPropertyError",
         "Unrecognised effect property \"%{property}\"."},
        {&kKvCanvasEffectPropertyNotAvailableErrorTypeInfo, "EffectPropertyNotAvailableError",
         "Property \"%{property}\" not valid for effect type %{type}"},
        {&kKvCanvasEffectPropertyInvalidValueErrorTypeInfo, "EffectPropertyInvalidValueError",
         "Invalid value for effect property \"%{property}\" - %{value}"},
        {&kKvCanvasPathPointListFormatErrorTypeInfo, "PathPointListFormatError", "Invalid value in list of points."},
        {&kKvCanvasSVGPathParseErrorTypeInfo, "SVGPathParseError",
         "Unable to parse path data: \"%{reason}\" at position %{position}"},
    };
    // Ties the table to a fixed count, so a row that is dropped or added by accident fails the
    // test. Change the number together with the table.
    EXPECT_EQ(sizeof rows / sizeof rows[0], 26u);
    for (const Row &row : rows) {
        std::string name = Short(row.name);
        KvAutoTypeInfo named;
        // Asking for a named type whose name is already in use gives back the existing object.
        // That is how the pointer comparison below proves that the global carries this name.
        ASSERT_TRUE(KvNamedTypeInfoCreate(KvNAME(name.c_str()), named.OutRef()));
        EXPECT_EQ(named.Get(), *row.type) << name;
        // The named type is a wrapper, so whether it is an error is asked of the type bound to it.
        // Domain and message are read through the named type itself.
        EXPECT_TRUE(KvTypeInfoIsError(KvNamedTypeInfoGetBoundTypeInfo(named))) << name;
        EXPECT_EQ(value_test::AsciiOf(KvNameGetString(KvErrorTypeInfoGetDomain(named))), "canvas") << name;
        EXPECT_EQ(value_test::AsciiOf(KvErrorTypeInfoGetMessage(named)), row.message) << name;
    }
}

TEST_F(CanvasValuesTest, TypeAccessorsGiveTheNamedTypes) {
    struct Row {
        KvTypeInfoRef (*accessor)(void);
        const char *name;
    };
    const Row rows[] = {
        {KvCanvasRectangleTypeInfo, "Rectangle"},
        {KvCanvasPointTypeInfo, "Point"},
        {KvCanvasColorTypeInfo, "Color"},
        {KvCanvasTransformTypeInfo, "Transform"},
        {KvCanvasImageTypeInfo, "Image"},
        {KvCanvasPaintTypeInfo, "Paint"},
        {KvCanvasSolidPaintTypeInfo, "SolidPaint"},
        {KvCanvasPatternTypeInfo, "Pattern"},
        {KvCanvasGradientTypeInfo, "Gradient"},
        {KvCanvasGradientStopTypeInfo, "GradientStop"},
        {KvCanvasPathTypeInfo, "Path"},
        {KvCanvasEffectTypeInfo, "Effect"},
        {KvCanvasFontTypeInfo, "Font"},
        {KvCanvasTypeInfo, "Canvas"},
    };
    for (const Row &row : rows) {
        KvTypeInfoRef type = row.accessor();
        // Stops the test at the first null type, since the next lines pass the type on to read its
        // name and its bound type.
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(value_test::AsciiOf(KvNameGetString(KvNamedTypeInfoGetName(type))), Short(row.name));
        EXPECT_TRUE(KvTypeInfoIsCustom(KvNamedTypeInfoGetBoundTypeInfo(type))) << row.name;
    }
    // The three paint kinds are paints; nothing else is.
    EXPECT_TRUE(KvTypeInfoConforms(kKvCanvasSolidPaintTypeInfo, kKvCanvasPaintTypeInfo));
    EXPECT_TRUE(KvTypeInfoConforms(kKvCanvasPatternTypeInfo, kKvCanvasPaintTypeInfo));
    EXPECT_TRUE(KvTypeInfoConforms(kKvCanvasGradientTypeInfo, kKvCanvasPaintTypeInfo));
    EXPECT_FALSE(KvTypeInfoConforms(kKvCanvasColorTypeInfo, kKvCanvasPaintTypeInfo));
    // Clears any error left pending by the calls above, so that none is carried out of this test.
    KvErrorReset();
}

// Stopping gives every type, name and error type back, so the library
// starts again (a name still bound would refuse the second start).
TEST_F(CanvasValuesTest, StartsAgainAfterStopping) {
    // This rectangle stays alive while the library stops and starts, so stopping has to cope with
    // values that are still held. It is let go only at the end of the test, when the library is
    // running again.
    Value kept = Rectangle(1, 1, 1, 1);
    KvCanvasModuleFinalize();
    // Stopping sets the globals back to null, so a pointer to a type or a shared value read
    // earlier must not be used across a stop.
    EXPECT_EQ(kKvCanvasRectangleTypeInfo, nullptr);
    EXPECT_EQ(KvCanvasGetEmptyPath(), nullptr);
    ASSERT_TRUE(KvCanvasModuleInitialize());
    Value again = Rectangle(1, 1, 1, 1);
    // Checked only against null: whether the new rectangle is the same object as kept is left
    // open.
    EXPECT_NE(again.Get(), nullptr);
    KvCanvasModuleFinalize();
    // The second stop in a row finds the library already stopped, and must neither fail nor keep
    // it from starting again.
    KvCanvasModuleFinalize();
    // Leaves the library started, as it was when the test began, for whatever runs afterwards.
    ASSERT_TRUE(KvCanvasModuleInitialize());
}

} // namespace
