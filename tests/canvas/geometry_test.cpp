// Rectangles, points, colours and transforms: constructors, accessors,
// setters, list forms and their errors, and transforms checked by the
// points they map.
#include <functional>

#include "foundation/kv_foreign.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "tests/canvas/canvas_test_support.h"

using namespace canvas_test;
using value_test::Text;

namespace {

class CanvasGeometryTest : public CanvasTest {
protected:
    // The constructor wants edges, so the width and height are added to the corner: 0, 0, 10, 10
    // passes right 10 and bottom 10.
    static Value Rectangle(float x, float y, float width, float height) {
        Value made;
        KvCanvasRectangleMakeWithLTRB(x, y, x + width, y + height, made.OutRef());
        return made;
    }
    static KvGRectangle Geometry(KvCanvasRectangleRef rectangle) { return KvCanvasRectangleGetGRectangle(rectangle); }
    static Value Transform(const KvGAffineTransform &t) {
        Value made;
        KvCanvasTransformMakeWithMatrixValues(t.a, t.b, t.c, t.d, t.tx, t.ty, made.OutRef());
        return made;
    }
    // Maps through the plain matrix, giving x' = a*x + c*y + tx and y' = b*x + d*y + ty. Tests
    // compare mapped points with this instead of matrix fields.
    static KvGPoint Map(KvCanvasTransformRef transform, float x, float y) {
        return KvGPointApplyAffineTransform(KvGPoint{x, y}, KvCanvasTransformGetGAffineTransform(transform));
    }
    // The two transforms take a few points to the same places.
    static void ExpectSameMapping(KvCanvasTransformRef actual, KvCanvasTransformRef expected, const char *what) {
        // The first three points already fix an affine map, since they are not on one line. The
        // two farther ones magnify small differences in the matrix, so they tighten the check.
        const KvGPoint probes[] = {{0, 0}, {1, 0}, {0, 1}, {-3, 7}, {10, -4}};
        for (const KvGPoint &p : probes) {
            KvGPoint a = Map(actual, p.x, p.y), e = Map(expected, p.x, p.y);
            EXPECT_NEAR(a.x, e.x, 1e-4) << what << " at " << p.x << "," << p.y;
            EXPECT_NEAR(a.y, e.y, 1e-4) << what << " at " << p.x << "," << p.y;
        }
    }
    // Reads one part of a transform as plain numbers. If the getter writes no list, the failure is
    // recorded and an empty vector returned, which then also fails the size check in ExpectNear.
    static std::vector<double> ListResult(void (*getter)(KvCanvasTransformRef, KvProperListRef &),
                                          KvCanvasTransformRef transform) {
        KvAutoProperList list;
        getter(transform, list.OutRef());
        EXPECT_NE(list.Get(), nullptr);
        return list ? NumbersOf(list) : std::vector<double>{};
    }
};

void ExpectNear(const std::vector<double> &actual, const std::vector<double> &expected, const char *what) {
    // The size check is fatal because the loop indexes both vectors by the length of the first. It
    // leaves this helper alone, and the calling test continues.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << " [" << i << "]";
}

TEST_F(CanvasGeometryTest, RectanglesFromListsAndEdges) {
    Value r;
    // The four numbers are left, top, right and bottom, not a corner and a size. Edges in the
    // wrong order are kept as given: 5 - 10 gives a width of -5 and 5 - 20 a height of -15.
    KvCanvasRectangleMakeWithList(Numbers({10, 20, 5, 5}), r.OutRef());
    ASSERT_NE(r.Get(), nullptr);
    KvGRectangle g = Geometry(r);
    EXPECT_EQ(g.x, 10);
    EXPECT_EQ(g.y, 20);
    EXPECT_EQ(g.width, -5);
    EXPECT_EQ(g.height, -15);
    float value;
    // Right and bottom are the corner plus the size, so the negative sizes lead back to the edges
    // given: 10 - 5 = 5 and 20 - 15 = 5.
    KvCanvasRectangleGetRight(r, value);
    EXPECT_EQ(value, 5);
    KvCanvasRectangleGetBottom(r, value);
    EXPECT_EQ(value, 5);

    struct Row {
        const char *what;
        void (*set)(float, KvCanvasRectangleRef &);
        float value;
        KvGRectangle expected;
    };
    // Each row starts from the square 0, 0, 10, 10. Edge setters move the rectangle and keep its
    // size, so right = 30 gives x = 30 - 10 = 20. The width and height setters keep the corner and
    // change the size.
    const Row rows[] = {
        {"left", KvCanvasRectangleSetLeft, 5, {5, 0, 10, 10}},
        {"top", KvCanvasRectangleSetTop, 5, {0, 5, 10, 10}},
        {"right", KvCanvasRectangleSetRight, 30, {20, 0, 10, 10}},
        {"bottom", KvCanvasRectangleSetBottom, 30, {0, 20, 10, 10}},
        {"width", KvCanvasRectangleSetWidth, 4, {0, 0, 4, 10}},
        {"height", KvCanvasRectangleSetHeight, 4, {0, 0, 10, 4}},
    };
    for (const Row &row : rows) {
        // A fresh square for each row, so that one setter's change does not reach the next row.
        Slot square(Rectangle(0, 0, 10, 10));
        row.set(row.value, square.value);
        KvGRectangle after = Geometry(square);
        EXPECT_EQ(after.x, row.expected.x) << row.what;
        EXPECT_EQ(after.y, row.expected.y) << row.what;
        EXPECT_EQ(after.width, row.expected.width) << row.what;
        EXPECT_EQ(after.height, row.expected.height) << row.what;
    }
    Slot moved(Rectangle(0, 0, 10, 10));
    // Moving the left edge to 5 carries the right edge from 10 to 15, because the width stays 10.
    KvCanvasRectangleSetLeft(5, moved.value);
    KvCanvasRectangleGetRight(moved, value);
    EXPECT_EQ(value, 15);
    KvCanvasRectangleGetWidth(moved, value);
    EXPECT_EQ(value, 10);
}

TEST_F(CanvasGeometryTest, PointsAndTheirCoordinates) {
    Value made;
    KvCanvasPointMakeWithList(Numbers({1.5, -2}), made.OutRef());
    ASSERT_NE(made.Get(), nullptr);
    Slot p(made);
    float value;
    KvCanvasPointGetX(p, value);
    // 1.5 has an exact binary form, so the float can be compared without a tolerance.
    EXPECT_EQ(value, 1.5f);
    KvCanvasPointGetY(p, value);
    EXPECT_EQ(value, -2);
    KvCanvasPointSetY(7, p.value);
    Value expected;
    KvCanvasPointMake(1.5f, 7, expected.OutRef());
    // Points are interned by value: (1.5, 7) reached through a setter must be the very object that
    // the constructor returns for the same coordinates.
    EXPECT_EQ(p.value, expected.Get());
    KvCanvasPointSetX(0, p.value);
    KvCanvasPointGetX(p, value);
    EXPECT_EQ(value, 0);
}

TEST_F(CanvasGeometryTest, ColoursFromListsAndComponents) {
    Value red;
    // Three numbers leave the alpha out, and it must then be 1, a fully opaque colour.
    KvCanvasColorMakeWithList(Numbers({1, 0, 0}), red.OutRef());
    ASSERT_NE(red.Get(), nullptr);
    float alpha;
    KvCanvasColorGetAlpha(red, alpha);
    EXPECT_EQ(alpha, 1);
    Value odd;
    // Components are not clamped to the range 0 to 1: the 2 and the -1 must come back as they were
    // given.
    KvCanvasColorMakeWithList(Numbers({2, -1, 0}), odd.OutRef());
    ASSERT_NE(odd.Get(), nullptr);
    float component;
    KvCanvasColorGetRed(odd, component);
    EXPECT_EQ(component, 2);
    KvCanvasColorGetGreen(odd, component);
    EXPECT_EQ(component, -1);

    // The same value gives back the same object, untouched.
    Slot same(red);
    KvCanvasColorSetRed(1, same.value);
    EXPECT_EQ(same.value, red.Get());
    // From here the slot changes one component at a time, from (1, 0, 0, 1) to (1, 0.25, 0.5,
    // 0.75). These fractions are exact in binary, so rounding cannot keep the result from being
    // the same object as the colour made in one call.
    KvCanvasColorSetBlue(0.5f, same.value);
    KvCanvasColorGetBlue(same, component);
    EXPECT_EQ(component, 0.5f);
    KvCanvasColorSetGreen(0.25f, same.value);
    KvCanvasColorSetAlpha(0.75f, same.value);
    Value expected;
    KvCanvasColorMakeRGBA(1, 0.25f, 0.5f, 0.75f, expected.OutRef());
    EXPECT_EQ(same.value, expected.Get());
}

// A foreign number converts; anything else is a list-format error.
TEST_F(CanvasGeometryTest, ListsAcceptForeignNumbers) {
    float half = 0.5f;
    KvAutoForeignValue foreign;
    ASSERT_TRUE(KvForeignValueCreate(KvForeignFloatTypeInfo(), &half, foreign.OutRef()));
    Value point;
    // Mixes a foreign float with an ordinary number, so the conversion has to be decided for each
    // element and not for the list as a whole.
    KvCanvasPointMakeWithList(ListOf({foreign.Get(), value_test::Real(2)}), point.OutRef());
    ASSERT_NE(point.Get(), nullptr);
    EXPECT_EQ(KvCanvasPointGetGPoint(point).x, 0.5f);
}

TEST_F(CanvasGeometryTest, FailingListsAndSettersLeaveTheirTargetsAlone) {
    Value start;
    // A rotation can be taken apart into its parts, so a setter that fails on this one fails
    // because of its list.
    KvCanvasTransformMakeRotation(30, start.OutRef());
    Value flat;
    // A scale of 0 in x squashes the plane onto a line. Such a matrix cannot be split into scale,
    // skew and rotation, so the part getters and setters report an error for it.
    KvCanvasTransformMakeScale(0, 1, flat.OutRef());
    Value square;
    KvCanvasRectangleMakeWithLTRB(0, 0, 1, 1, square.OutRef());
    // The row lambdas capture this string by reference and use it when they run, so it has to
    // outlive the table.
    KvAutoString word = Text("one");
    struct Row {
        const char *what;
        // Runs the call on the target slot, which the call may replace.
        std::function<void(KvCustomValueRef &)> call;
        // Null for the constructors, which must then write nothing, and an existing transform for
        // the setters and operations, which must then leave it in place.
        KvCustomValueRef target;
        const char *error;
    };
    auto list = [](std::vector<double> numbers) { return Numbers(numbers); };
    const Row rows[] = {
        {"rectangle of 3",
         [&](KvCustomValueRef &r) {
             KvCanvasRectangleMakeWithList(list({1, 2, 3}), r);
         },
         nullptr, "RectangleListFormatError"},
        {"rectangle of 5",
         [&](KvCustomValueRef &r) {
             KvCanvasRectangleMakeWithList(list({1, 2, 3, 4, 5}), r);
         },
         nullptr, "RectangleListFormatError"},
        {"rectangle with a word",
         [&](KvCustomValueRef &r) {
             // The count of four is right here, so it is the word in second place that has to be
             // refused, with the same error as a wrong count.
             KvCanvasRectangleMakeWithList(
                 ListOf({value_test::Real(1), word.Get(), value_test::Real(2), value_test::Real(3)}), r);
         },
         nullptr, "RectangleListFormatError"},
        {"point of 1", [&](KvCustomValueRef &r) { KvCanvasPointMakeWithList(list({1}), r); }, nullptr,
         "PointListFormatError"},
        {"point of 3",
         [&](KvCustomValueRef &r) {
             KvCanvasPointMakeWithList(list({1, 2, 3}), r);
         },
         nullptr, "PointListFormatError"},
        {"colour of 2",
         [&](KvCustomValueRef &r) {
             KvCanvasColorMakeWithList(list({1, 0}), r);
         },
         nullptr, "ColorListFormatError"},
        {"colour of 5",
         [&](KvCustomValueRef &r) {
             KvCanvasColorMakeWithList(list({1, 0, 0, 1, 0}), r);
         },
         nullptr, "ColorListFormatError"},
        {"colour with a word",
         [&](KvCustomValueRef &r) {
             // Three items would be enough for a colour; the word as the blue component makes the
             // list fail.
             KvCanvasColorMakeWithList(ListOf({value_test::Real(1), value_test::Real(0), word.Get()}), r);
         },
         nullptr, "ColorListFormatError"},
        {"scale of 0", [&](KvCustomValueRef &r) { KvCanvasTransformMakeScaleWithList(list({}), r); }, nullptr,
         "ScaleListFormatError"},
        {"scale of 3",
         [&](KvCustomValueRef &r) {
             // Scales take one number for both axes or two for x and y, so the empty list and this
             // one of three are the nearest counts on either side.
             KvCanvasTransformMakeScaleWithList(list({1, 2, 3}), r);
         },
         nullptr, "ScaleListFormatError"},
        {"translation of 1", [&](KvCustomValueRef &r) { KvCanvasTransformMakeTranslationWithList(list({1}), r); },
         nullptr, "TranslationListFormatError"},
        {"skew of 3",
         [&](KvCustomValueRef &r) {
             KvCanvasTransformMakeSkewWithList(list({1, 2, 3}), r);
         },
         nullptr, "SkewListFormatError"},
        {"matrix of 5",
         [&](KvCustomValueRef &r) {
             KvCanvasTransformMakeWithMatrixAsList(list({1, 0, 0, 1, 0}), r);
         },
         nullptr, "TransformMatrixListFormatError"},
        {"set matrix of 7",
         [&](KvCustomValueRef &r) {
             // From here on the rows start from a valid transform, and the check in the loop shows
             // that the failed call did not swap it for another.
             KvCanvasTransformSetMatrixAsList(list({1, 0, 0, 1, 0, 0, 0}), r);
         },
         start, "TransformMatrixListFormatError"},
        {"scale operation of 3",
         [&](KvCustomValueRef &r) {
             // Operations take the transform first and the list second, the reverse of the setters
             // around them.
             KvCanvasTransformScaleWithList(r, list({1, 2, 3}));
         },
         start, "ScaleListFormatError"},
        {"translate operation of 1", [&](KvCustomValueRef &r) { KvCanvasTransformTranslateWithList(r, list({1})); },
         start, "TranslationListFormatError"},
        {"skew operation of 1", [&](KvCustomValueRef &r) { KvCanvasTransformSkewWithList(r, list({1})); }, start,
         "SkewListFormatError"},
        {"set scale of 3",
         [&](KvCustomValueRef &r) {
             KvCanvasTransformSetScaleAsList(list({1, 2, 3}), r);
         },
         start, "ScaleListFormatError"},
        {"set skew of 1", [&](KvCustomValueRef &r) { KvCanvasTransformSetSkewAsList(list({1}), r); }, start,
         "SkewListFormatError"},
        {"set translation of 3",
         [&](KvCustomValueRef &r) {
             KvCanvasTransformSetTranslationAsList(list({1, 2, 3}), r);
         },
         start, "TranslationListFormatError"},
        {"set scale of a flat transform", [&](KvCustomValueRef &r) { KvCanvasTransformSetScaleAsList(list({2}), r); },
         flat, "TransformDecomposeError"},
        {"set rotation of a flat transform", [&](KvCustomValueRef &r) { KvCanvasTransformSetRotation(10, r); }, flat,
         "TransformDecomposeError"},
        {"set skew of a flat transform",
         [&](KvCustomValueRef &r) {
             // The list is well formed, so the flat transform alone causes this failure.
             KvCanvasTransformSetSkewAsList(list({1, 1}), r);
         },
         flat, "TransformDecomposeError"},
        {"set translation of a flat transform",
         [&](KvCustomValueRef &r) {
             // Even the translation cannot be set on a flat transform, although the matrix holds
             // it in fields of its own: the setter has to take the whole transform apart first.
             KvCanvasTransformSetTranslationAsList(list({1, 1}), r);
         },
         flat, "TransformDecomposeError"},
        {"set translation of a flat transform to a bad list",
         [&](KvCustomValueRef &r) { KvCanvasTransformSetTranslationAsList(list({1}), r); }, flat,
         "TransformDecomposeError"},
    };
    // The last row has two faults, a flat transform and a list of one number, and expects
    // TransformDecomposeError. The failure to decompose is therefore reported ahead of the list's
    // format.
    for (const Row &row : rows) {
        // The call works on a copy of the reference, so the row still holds the original to
        // compare with afterwards.
        KvCustomValueRef slot = row.target;
        row.call(slot);
        EXPECT_EQ(slot, row.target) << row.what;
        EXPECT_EQ(CaughtErrorType(), Short(row.error)) << row.what;
    }
    // The getters of a transform without parts write nothing.
    KvAutoProperList untouched;
    // All three getters share one empty list, so a write by one of them would show in the check
    // below.
    KvCanvasTransformGetScaleAsList(flat, untouched.OutRef());
    KvCanvasTransformGetSkewAsList(flat, untouched.OutRef());
    KvCanvasTransformGetTranslationAsList(flat, untouched.OutRef());
    EXPECT_EQ(untouched.Get(), nullptr);
    // A marker value: if the failing getter wrote an angle, 99 would be lost.
    float angle = 99;
    KvCanvasTransformGetRotation(flat, angle);
    EXPECT_EQ(angle, 99);
    // Takes away the error left by the failing getters, so that the next check sees the error of
    // the point list.
    CatchError();
    // The error messages are the types' own.
    KvCustomValueRef none = nullptr;
    KvCanvasPointMakeWithList(list({}), none);
    CaughtError error = CatchError();
    EXPECT_EQ(error.message, "Point parameter must be a list of 2 numbers.");
    EXPECT_EQ(error.domain, "canvas");
}

TEST_F(CanvasGeometryTest, ElementaryTransformsMapPoints) {
    Value scale, uniform, rotation, translation, skew, matrix;
    // A single number scales both axes, so (1, 2) goes to (3, 6). The list of two below scales x
    // and y apart, taking (1, 1) to (2, 4).
    KvCanvasTransformMakeScaleWithList(Numbers({3}), uniform.OutRef());
    KvCanvasTransformMakeScaleWithList(Numbers({2, 4}), scale.OutRef());
    // Angles are in degrees, and a quarter turn takes the x axis to the y axis: (1, 0) goes to (0,
    // 1).
    KvCanvasTransformMakeRotation(90, rotation.OutRef());
    KvCanvasTransformMakeTranslationWithList(Numbers({10, 20}), translation.OutRef());
    // The first skew number adds a share of y to x: (0, 2) goes to (0 + 0.5 * 2, 2) = (1, 2).
    KvCanvasTransformMakeSkewWithList(Numbers({0.5, 0}), skew.OutRef());
    // The six numbers are a, b, c, d, tx and ty. The point (1, 1) therefore goes to (1 + 3 + 5, 2
    // + 4 + 6) = (9, 12).
    KvCanvasTransformMakeWithMatrixAsList(Numbers({1, 2, 3, 4, 5, 6}), matrix.OutRef());
    struct Row {
        const char *what;
        KvCanvasTransformRef transform;
        KvGPoint from, to;
    };
    const Row rows[] = {
        {"uniform scale", uniform, {1, 2}, {3, 6}},
        {"scale", scale, {1, 1}, {2, 4}},
        {"rotation", rotation, {1, 0}, {0, 1}},
        {"translation", translation, {1, 1}, {11, 21}},
        {"skew", skew, {0, 2}, {1, 2}},
        {"matrix", matrix, {1, 1}, {9, 12}},
    };
    for (const Row &row : rows) {
        KvGPoint mapped = Map(row.transform, row.from.x, row.from.y);
        // The small tolerance leaves room for rounding in the rotation; the other rows use numbers
        // that floats hold exactly.
        EXPECT_NEAR(mapped.x, row.to.x, 1e-6) << row.what;
        EXPECT_NEAR(mapped.y, row.to.y, 1e-6) << row.what;
    }
    KvAutoProperList list;
    KvCanvasTransformGetMatrixAsList(matrix, list.OutRef());
    // The list gives the matrix back in the order it was made from. Small whole numbers pass
    // through floats unchanged, so the vectors can be compared exactly.
    EXPECT_EQ(NumbersOf(list), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    Value identity;
    KvCanvasTransformMakeIdentity(identity.OutRef());
    // An identity made by the constructor is the one shared object, not an equal copy of it.
    EXPECT_EQ(identity.Get(), KvCanvasGetIdentityTransform());
}

// Each operation follows the transform by its operand: the operand maps a
// point first.
TEST_F(CanvasGeometryTest, OperationsApplyTheirOperandFirst) {
    struct Row {
        const char *what;
        std::function<void(KvCustomValueRef &)> operate;
        KvGPoint from, to;
    };
    // Declared before the table because the concat row captures it by reference and uses it when
    // the loop runs.
    Value doubling;
    KvCanvasTransformMakeScale(2, 2, doubling.OutRef());
    // The transform operated on is a shift by (10, 0), which tells the two orders apart. Scaling
    // by 2, 3 first takes (1, 1) to (2, 3) and then to (12, 3); shifting first would give (22, 3).
    const Row rows[] = {
        {"scale", [](KvCustomValueRef &t) { KvCanvasTransformScale(t, 2, 3); }, {1, 1}, {12, 3}},
        {"scale list", [](KvCustomValueRef &t) { KvCanvasTransformScaleWithList(t, Numbers({2})); }, {1, 1}, {12, 2}},
        {"rotate", [](KvCustomValueRef &t) { KvCanvasTransformRotate(t, 90); }, {1, 0}, {10, 1}},
        {"translate", [](KvCustomValueRef &t) { KvCanvasTransformTranslate(t, 1, 2); }, {0, 0}, {11, 2}},
        {"translate list",
         [](KvCustomValueRef &t) {
             // Two translations give (11, 2) in either order, so this row checks the list form and
             // the amounts, not the order.
             KvCanvasTransformTranslateWithList(t, Numbers({1, 2}));
         },
         {0, 0},
         {11, 2}},
        {"skew", [](KvCustomValueRef &t) { KvCanvasTransformSkew(t, 1, 0); }, {0, 1}, {11, 1}},
        {"skew list",
         [](KvCustomValueRef &t) {
             // The second skew number adds a share of x to y: (1, 0) becomes (1, 1), and the shift
             // takes it to (11, 1).
             KvCanvasTransformSkewWithList(t, Numbers({0, 1}));
         },
         {1, 0},
         {11, 1}},
        {"concat", [&](KvCustomValueRef &t) { KvCanvasTransformConcat(t, doubling); }, {1, 1}, {12, 2}},
    };
    for (const Row &row : rows) {
        // Made anew for each row, so every operation starts from the same shift.
        Value shift;
        KvCanvasTransformMakeTranslation(10, 0, shift.OutRef());
        Slot transform(shift);
        row.operate(transform.value);
        KvGPoint mapped = Map(transform, row.from.x, row.from.y);
        EXPECT_NEAR(mapped.x, row.to.x, 1e-5) << row.what;
        EXPECT_NEAR(mapped.y, row.to.y, 1e-5) << row.what;
    }
    Value shift, product;
    KvCanvasTransformMakeTranslation(10, 0, shift.OutRef());
    // Multiply is concat with a separate result: the second operand maps first, so (1, 1) is
    // doubled to (2, 2) and then shifted to (12, 2).
    KvCanvasTransformMultiply(shift, doubling, product.OutRef());
    KvGPoint mapped = Map(product, 1, 1);
    EXPECT_EQ(mapped.x, 12);
    EXPECT_EQ(mapped.y, 2);
}

TEST_F(CanvasGeometryTest, InversesUndoAndSingularInversesAreNotChecked) {
    // The determinant is 2 * 3 - 1 * -1 = 7, so an inverse exists. The point (3, 4) goes to (6 - 4
    // + 5, 3 + 12 - 7) = (7, 8), and the inverse must bring it back.
    Value t = Transform(KvGAffineTransform{2, 1, -1, 3, 5, -7}), inverse;
    KvCanvasTransformGetInverse(t, inverse.OutRef());
    KvGPoint there = Map(t, 3, 4);
    KvGPoint back = Map(inverse, there.x, there.y);
    EXPECT_NEAR(back.x, 3, 1e-5);
    EXPECT_NEAR(back.y, 4, 1e-5);

    Value flat, flat_inverse;
    // With both scales 0 the determinant is 0. The inverse is still made as an object, and callers
    // have to expect infinite or NaN entries in it.
    KvCanvasTransformMakeScale(0, 0, flat.OutRef());
    KvCanvasTransformGetInverse(flat, flat_inverse.OutRef());
    ASSERT_NE(flat_inverse.Get(), nullptr);
    KvGAffineTransform m = KvCanvasTransformGetGAffineTransform(flat_inverse);
    // Holds as soon as one of the two diagonal entries is infinite or NaN.
    EXPECT_FALSE(std::isfinite(m.a) && std::isfinite(m.d));
}

TEST_F(CanvasGeometryTest, PartsOfTransforms) {
    Value turned;
    KvCanvasTransformMakeRotation(30, turned.OutRef());
    float angle = 0;
    KvCanvasTransformGetRotation(turned, angle);
    EXPECT_NEAR(angle, 30, 1e-4);
    // A pure rotation must not leak into the other parts: scale 1, 1 and no skew or translation.
    ExpectNear(ListResult(KvCanvasTransformGetScaleAsList, turned), {1, 1}, "rotation's scale");
    ExpectNear(ListResult(KvCanvasTransformGetSkewAsList, turned), {0, 0}, "rotation's skew");
    ExpectNear(ListResult(KvCanvasTransformGetTranslationAsList, turned), {0, 0}, "rotation's translation");

    Value mirror_y, mirror_x;
    KvCanvasTransformMakeScale(1, -1, mirror_y.OutRef());
    KvCanvasTransformMakeScale(-1, 1, mirror_x.OutRef());
    ExpectNear(ListResult(KvCanvasTransformGetScaleAsList, mirror_y), {1, -1}, "scale(1, -1)");
    // The variable still holds about 30 from the first read, so the 0 expected here has to be
    // written by this call.
    KvCanvasTransformGetRotation(mirror_y, angle);
    EXPECT_NEAR(angle, 0, 1e-5);
    // Mirroring is reported as a negative y scale. A scale of (-1, 1) therefore comes back as (1,
    // -1) with a half turn, since turning by 180 degrees flips both signs and gives (-1, 1) again.
    ExpectNear(ListResult(KvCanvasTransformGetScaleAsList, mirror_x), {1, -1}, "scale(-1, 1)");
    KvCanvasTransformGetRotation(mirror_x, angle);
    EXPECT_NEAR(angle, 180, 1e-4);

    Value flat;
    KvCanvasTransformMakeScale(0, 1, flat.OutRef());
    KvAutoProperList none;
    KvCanvasTransformGetScaleAsList(flat, none.OutRef());
    EXPECT_EQ(CaughtErrorType(), Short("TransformDecomposeError"));
    KvCanvasTransformGetTranslationAsList(flat, none.OutRef());
    EXPECT_EQ(CaughtErrorType(), Short("TransformDecomposeError"));
    EXPECT_EQ(none.Get(), nullptr);

    // A part set to a new value changes that part only.
    Slot moved(turned);
    // The origin has no rotation, scale or skew to feel, so where it lands is the translation
    // itself. The rotation is read again below to show that it is still 30.
    KvCanvasTransformSetTranslationAsList(Numbers({5, 6}), moved.value);
    KvGPoint origin = Map(moved, 0, 0);
    EXPECT_NEAR(origin.x, 5, 1e-5);
    EXPECT_NEAR(origin.y, 6, 1e-5);
    KvCanvasTransformGetRotation(moved, angle);
    EXPECT_NEAR(angle, 30, 1e-4);
    Slot spun(turned);
    // The new angle replaces the old one and is not added to it: (1, 0) goes to (0, 1), where a
    // sum of 120 degrees would put it near (-0.5, 0.87).
    KvCanvasTransformSetRotation(90, spun.value);
    KvGPoint x_axis = Map(spun, 1, 0);
    EXPECT_NEAR(x_axis.x, 0, 1e-5);
    EXPECT_NEAR(x_axis.y, 1, 1e-5);
    Slot grown(turned);
    // One number sets both scales, as in the constructor, and the getter gives both back.
    KvCanvasTransformSetScaleAsList(Numbers({2}), grown.value);
    ExpectNear(ListResult(KvCanvasTransformGetScaleAsList, grown), {2, 2}, "set scale");
    Slot sheared(turned);
    KvCanvasTransformSetSkewAsList(Numbers({0.5, 0}), sheared.value);
    ExpectNear(ListResult(KvCanvasTransformGetSkewAsList, sheared), {0.5, 0}, "set skew");
}

// Decomposing and setting each part to what it was gives the transform
// back, for transforms of every kind of part.
TEST_F(CanvasGeometryTest, DecompositionThenRecompositionGivesTheTransformBack) {
    struct Row {
        const char *what;
        KvGAffineTransform transform;
    };
    // Mixes a mirrored, uneven scale with skew, rotation and translation, so that a mistake in the
    // order in which the parts are put together again changes the mapping.
    KvGAffineTransform composed = KvGAffineTransformMakeScale(2, -3);
    composed = KvGAffineTransformSkew(composed, 0.25f, -0.5f);
    composed = KvGAffineTransformRotate(composed, 137);
    composed = KvGAffineTransformTranslate(composed, -40, 12.5f);
    const Row rows[] = {
        {"rotated", KvGAffineTransformMakeRotation(-75)},
        {"skewed", KvGAffineTransformMakeSkew(0.3f, 0.7f)},
        {"mirrored", KvGAffineTransformMakeScale(-2, 1)},
        {"translated", KvGAffineTransformMakeTranslation(3, -9)},
        {"all of them", composed},
        {"a plain matrix", {1.5f, 0.2f, -0.7f, 0.9f, 4, 5}},
    };
    for (const Row &row : rows) {
        Value original = Transform(row.transform);
        KvAutoProperList scale, skew, translation;
        float rotation = 0;
        KvCanvasTransformGetScaleAsList(original, scale.OutRef());
        KvCanvasTransformGetSkewAsList(original, skew.OutRef());
        KvCanvasTransformGetTranslationAsList(original, translation.OutRef());
        KvCanvasTransformGetRotation(original, rotation);
        // One check covers the four reads above. If one had failed, its part would be missing and
        // the rebuilding below would mean nothing.
        ASSERT_FALSE(KvErrorIsPending()) << row.what;

        Slot same(original);
        // Writing the scale back unchanged still takes the transform apart and puts it together
        // once, and that round trip must not alter the mapping.
        KvCanvasTransformSetScaleAsList(scale, same.value);
        ExpectSameMapping(same, original, row.what);
        // From the identity, part by part.
        Slot rebuilt(KvCanvasGetIdentityTransform());
        // Each setter takes the slot's current value apart and changes one part, so the transforms
        // in between must be decomposable too. A scale of 0 in this first step would make the ones
        // after it fail.
        KvCanvasTransformSetScaleAsList(scale, rebuilt.value);
        KvCanvasTransformSetSkewAsList(skew, rebuilt.value);
        KvCanvasTransformSetRotation(rotation, rebuilt.value);
        KvCanvasTransformSetTranslationAsList(translation, rebuilt.value);
        ASSERT_FALSE(KvErrorIsPending()) << row.what;
        // Compared by mapping and not by object, because rounding can change the last digits of
        // the matrix, and that alone would make another value.
        ExpectSameMapping(rebuilt, original, row.what);
    }
}

} // namespace
