// Effect values: the defaults of each kind, property arrays and their
// errors, the properties each kind has, equality, and the graphics
// library's effects record.
#include <cmath>
#include <functional>

#include "foundation/kv_array.h"
#include "foundation/kv_hash.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_effect.h"
#include "modules/canvas/kv_canvas_geometry.h"
#include "tests/canvas/canvas_test_support.h"

using namespace canvas_test;
using value_test::Text;

namespace {

// Checks effect values from creation to the record handed to the graphics library. Effects are
// made from a kind number or from a kind with a property array, and setters work on a slot whose
// reference they replace with a changed effect, leaving the original as it was. Effects with equal
// fields are expected to be one shared object, so many checks compare pointers. Tests read the
// stored fields directly through the payload and convert an effect to a record to see clamping,
// packed colours and shadow offsets. This table is indexed by kind number, and expected error
// messages are built from it, so its order must match the kinds.
const char *const kKindNames[] = {"color overlay", "inner shadow", "outer shadow", "inner glow", "outer glow"};

class CanvasEffectsTest : public CanvasTest {
protected:
    // Also used with numbers outside the five named kinds, such as 7 and 9: creation does not
    // check the kind, and those effects must still come out non-null.
    static Value Effect(int32_t kind) {
        Value made;
        KvCanvasEffectMake(kind, made.OutRef());
        EXPECT_NE(made.Get(), nullptr);
        return made;
    }
    // Returns a reference into the effect's own storage, good only while that effect is held. A
    // setter that replaces a slot's value leaves an earlier reference pointing at the old effect,
    // so take it after the last setter.
    static const KvCanvasEffectPayload &Fields(KvCanvasEffectRef effect) {
        return KvCanvasPayload<KvCanvasEffectPayload>(effect);
    }
    static Value Color(float red, float green, float blue, float alpha = 1) {
        Value made;
        KvCanvasColorMakeRGBA(red, green, blue, alpha, made.OutRef());
        return made;
    }
    // An array of the pairs, keys as given.
    static KvAutoArray Properties(const std::vector<std::pair<const char *, KvValueRef>> &pairs) {
        KvAutoArray array;
        EXPECT_TRUE(KvArrayCreateMutable(array.OutRef()));
        for (const auto &[key, value] : pairs) {
            // The name keeps the case of the key, so a test can pass "BLEND MODE" in capitals and
            // check that the lookup ignores case.
            KvAutoName name;
            EXPECT_TRUE(KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(key),
                                                    uint32_t(strlen(key)), name.OutRef()));
            EXPECT_TRUE(KvArrayStoreValue(array, false, name, value));
        }
        return array;
    }
    static KvGBitmapEffects Record(KvCanvasEffectRef effect) {
        KvGBitmapEffects record;
        // Filled with a non-zero pattern so that a field the conversion forgets to write shows up
        // as junk rather than as a zero that happens to match.
        memset(&record, 0xA5, sizeof record);
        EXPECT_TRUE(KvCanvasEffectGetBitmapEffects(effect, record));
        return record;
    }
    static std::string StringResult(void (*getter)(KvCanvasEffectRef, KvStringRef &), KvCanvasEffectRef effect) {
        KvAutoString text;
        getter(effect, text.OutRef());
        return text ? value_test::AsciiOf(text) : "<none>";
    }
};

TEST_F(CanvasEffectsTest, EachKindStartsWithItsDefaults) {
    struct Row {
        int32_t kind;
        float size, spread, distance, angle;
        uint8_t knockout;
    };
    // The columns are kind, size, spread, distance, angle and knockout. The two shadows share size
    // 5, distance 5 and angle 60 and differ in knockout, which just the outer shadow turns on; the
    // glows have a size and nothing else.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0}, {1, 5, 0, 5, 60, 0}, {2, 5, 0, 5, 60, 1}, {3, 5, 0, 0, 0, 0}, {4, 5, 0, 0, 0, 0},
        // Not checked: an unnamed kind has the shared defaults only.
        {9, 0, 0, 0, 0, 0},
    };
    for (const Row &row : rows) {
        Value effect = Effect(row.kind);
        const KvCanvasEffectPayload &e = Fields(effect);
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_EQ(e.blend_mode, 2) << row.kind;
        // Compared by pointer: a new effect refers to the shared default colour rather than to an
        // equal copy.
        EXPECT_EQ(e.color, KvCanvasGetDefaultColor()) << row.kind;
        EXPECT_EQ(e.size, row.size) << row.kind;
        EXPECT_EQ(e.spread, row.spread) << row.kind;
        EXPECT_EQ(e.distance, row.distance) << row.kind;
        EXPECT_EQ(e.angle, row.angle) << row.kind;
        EXPECT_EQ(e.knockout, row.knockout) << row.kind;
        EXPECT_EQ(e.source, 0) << row.kind;
        // The bound keeps kind 9 from reading past the end of the name table; such a kind has no
        // type name, though its blend mode still has one.
        EXPECT_EQ(StringResult(KvCanvasEffectGetTypeAsString, effect), row.kind < 5 ? kKindNames[row.kind] : "<none>");
        EXPECT_EQ(StringResult(KvCanvasEffectGetBlendModeAsString, effect), "source over") << row.kind;
    }
    Value shadow = Effect(2);
    // Starts as the opposite of the expected default, so the getter has to write it.
    bool knockout = false;
    KvCanvasEffectGetKnockOut(shadow, knockout);
    EXPECT_TRUE(knockout);
    int32_t kind = -1;
    KvCanvasEffectEvaluateType(3, kind);
    EXPECT_EQ(kind, 3);
}

// Which of the getters each kind answers: size, spread, distance, angle,
// knockout, source.
TEST_F(CanvasEffectsTest, PropertiesApplyToTheirKindsOnly) {
    struct Property {
        const char *name;
        std::function<void(KvCanvasEffectRef)> get;
        std::function<void(KvCanvasEffectRef &)> set;
        bool kinds[5];
    };
    // These just receive what the getters write. The test looks at the errors, not at the values.
    float number;
    bool flag;
    KvAutoString text;
    // Each setter uses a value other than the default, such as size 7 against 5, angle 7 against
    // 60 or "Center" against the default source. Equal effects are one object, so setting a
    // default again would return the same pointer and fail the check that an allowed setter
    // replaces the slot.
    const Property properties[] = {
        {"size", [&](KvCanvasEffectRef e) { KvCanvasEffectGetSize(e, number); },
         [](KvCanvasEffectRef &e) { KvCanvasEffectSetSize(7, e); }, {false, true, true, true, true}},
        {"spread", [&](KvCanvasEffectRef e) { KvCanvasEffectGetSpread(e, number); },
         [](KvCanvasEffectRef &e) { KvCanvasEffectSetSpread(0.5f, e); }, {false, true, true, true, true}},
        {"distance", [&](KvCanvasEffectRef e) { KvCanvasEffectGetDistance(e, number); },
         [](KvCanvasEffectRef &e) { KvCanvasEffectSetDistance(7, e); }, {false, true, true, false, false}},
        {"angle", [&](KvCanvasEffectRef e) { KvCanvasEffectGetAngle(e, number); },
         [](KvCanvasEffectRef &e) { KvCanvasEffectSetAngle(7, e); }, {false, true, true, false, false}},
        {"knockout", [&](KvCanvasEffectRef e) { KvCanvasEffectGetKnockOut(e, flag); },
         [](KvCanvasEffectRef &e) { KvCanvasEffectSetKnockOut(false, e); }, {false, false, true, false, false}},
        {"source", [&](KvCanvasEffectRef e) { KvCanvasEffectGetSourceAsString(e, text.OutRef()); },
         [](KvCanvasEffectRef &e) { KvCanvasEffectSetSourceAsString(Text("Center"), e); },
         {false, false, false, true, false}},
    };
    for (const Property &property : properties)
        for (int32_t kind = 0; kind < 5; kind++) {
            std::string what = std::string(property.name) + " of " + kKindNames[kind];
            std::string message = std::string("Property \"") + property.name + "\" not valid for effect type " +
                                  kKindNames[kind];
            Value effect = Effect(kind);
            property.get(effect);
            // Caught before the setter runs, so that the getter's and the setter's errors are
            // judged separately.
            CaughtError got = CatchError();
            // The slot takes its own reference, which the setter may release. The original stays
            // alive in effect, so the pointers can still be compared afterwards.
            Slot slot(effect);
            property.set(slot.value);
            CaughtError set = CatchError();
            if (property.kinds[kind]) {
                EXPECT_EQ(got.type, "") << what;
                EXPECT_EQ(set.type, "") << what;
                EXPECT_NE(slot.value, effect.Get()) << what;
            } else {
                EXPECT_EQ(got.type, Short("EffectPropertyNotAvailableError")) << what;
                EXPECT_EQ(got.message, message) << what;
                EXPECT_EQ(set.type, Short("EffectPropertyNotAvailableError")) << what;
                // A refused setter must leave the slot holding the original effect.
                EXPECT_EQ(slot.value, effect.Get()) << what;
            }
        }

    // A kind without a name fails with nothing pending.
    Value unnamed = Effect(7);
    KvCanvasEffectGetDistance(unnamed, number);
    EXPECT_FALSE(KvErrorIsPending());
}

TEST_F(CanvasEffectsTest, SettersChangeOneFieldAndNamesAreLookedUpWithoutCase) {
    Value shadow = Effect(1);
    Slot slot(shadow);
    Value red = Color(1, 0, 0);
    // The setters run one after another on the same slot, each starting from the previous result,
    // so the final effect must carry all six changes.
    KvCanvasEffectSetColor(red, slot.value);
    KvCanvasEffectSetBlendModeAsString(Text("Color Burn"), slot.value);
    KvCanvasEffectSetSize(3, slot.value);
    KvCanvasEffectSetSpread(3, slot.value);
    KvCanvasEffectSetDistance(2, slot.value);
    KvCanvasEffectSetAngle(-45, slot.value);
    const KvCanvasEffectPayload &e = Fields(slot);
    EXPECT_EQ(e.color, red.Get());
    // 19 is the stored number for "color burn", as the name read back below confirms.
    EXPECT_EQ(e.blend_mode, 19);
    EXPECT_EQ(e.size, 3);
    // The spread is kept as given.
    EXPECT_EQ(e.spread, 3);
    EXPECT_EQ(e.distance, 2);
    EXPECT_EQ(e.angle, -45);
    Value color;
    KvCanvasEffectGetColor(slot, color.OutRef());
    EXPECT_EQ(color.Get(), red.Get());
    EXPECT_EQ(StringResult(KvCanvasEffectGetBlendModeAsString, slot), "color burn");

    // A plain pointer without a reference of its own. It stays good because a failed setter leaves
    // the slot, and with it the slot's reference, unchanged.
    KvCustomValueRef before = slot.value;
    // Letter case is ignored but punctuation is not: the hyphen makes this an unknown name, and
    // the message quotes it as given.
    KvCanvasEffectSetBlendModeAsString(Text("color-burn"), slot.value);
    CaughtError error = CatchError();
    EXPECT_EQ(error.type, Short("EffectPropertyInvalidValueError"));
    EXPECT_EQ(error.message, "Invalid value for effect property \"blend mode\" - color-burn");
    EXPECT_EQ(slot.value, before);

    Value glow = Effect(3);
    Slot glow_slot(glow);
    KvCanvasEffectSetSourceAsString(Text("CENTER"), glow_slot.value);
    // The name comes back in its own lower-case spelling, not in the capitals that were passed in.
    EXPECT_EQ(StringResult(KvCanvasEffectGetSourceAsString, glow_slot), "center");
    before = glow_slot.value;
    KvCanvasEffectSetSourceAsString(Text("middle"), glow_slot.value);
    EXPECT_EQ(CatchError().message, "Invalid value for effect property \"source\" - middle");
    EXPECT_EQ(glow_slot.value, before);
}

TEST_F(CanvasEffectsTest, PropertyArraysApplyEachEntry) {
    Value red = Color(1, 0, 0);
    // Keys and mode names are in mixed case on purpose, and the distance is an integer number to
    // show that numeric properties are not limited to reals.
    KvAutoArray properties = Properties({{"BLEND MODE", Text("MULTIPLY")},
                                         {"Color", red},
                                         {"size", value_test::Real(9)},
                                         {"spread", value_test::Real(0.25)},
                                         {"distance", value_test::Integer(4)},
                                         {"angle", value_test::Real(90)},
                                         {"knockout", kKvFalse}});
    Value effect;
    KvCanvasEffectMakeWithPropertyArray(2, properties, effect.OutRef());
    // Stops the test here, as reading the fields of a null effect would crash.
    ASSERT_NE(effect.Get(), nullptr);
    const KvCanvasEffectPayload &e = Fields(effect);
    EXPECT_EQ(e.blend_mode, 13);
    EXPECT_EQ(e.color, red.Get());
    EXPECT_EQ(e.size, 9);
    EXPECT_EQ(e.spread, 0.25f);
    EXPECT_EQ(e.distance, 4);
    EXPECT_EQ(e.angle, 90);
    // The outer shadow starts with knockout on, so a 0 here proves that the entry was applied.
    EXPECT_EQ(e.knockout, 0);

    Value glow;
    KvCanvasEffectMakeWithPropertyArray(3, Properties({{"source", Text("Center")}}), glow.OutRef());
    ASSERT_NE(glow.Get(), nullptr);
    // 1 stands for the center source; the default is 0.
    EXPECT_EQ(Fields(glow).source, 1);
    Value empty;
    KvCanvasEffectMakeWithPropertyArray(4, Properties({}), empty.OutRef());
    // With no entries the result is the plain default effect, and being equal it is the same
    // object as one made from the kind alone.
    EXPECT_EQ(empty.Get(), Effect(4).Get());
}

TEST_F(CanvasEffectsTest, PropertyArrayFailures) {
    // A row owns its value through the holder, which is why the values are retained when the table
    // is built. An empty error name means that making the effect fails with no error pending.
    struct Row {
        const char *what;
        int32_t kind;
        const char *key;
        KvAutoValue value;
        const char *error;
        const char *message; // null: not checked
    };
    // Values are not converted between types: the string "5" is no size, a list of three numbers
    // is no colour and the integer 1 is no knockout flag. A known property on the wrong kind gives
    // a different error from a bad value, and a kind without a name gives none.
    Row rows[] = {
        {"unknown key", 1, "shadow", KvAutoValue(KvValueRetain(value_test::Real(1))), "EffectInvalidPropertyError",
         "Unrecognised effect property \"shadow\"."},
        {"size as a string of a number", 1, "size", KvAutoValue(KvValueRetain(Text("5"))),
         "EffectPropertyInvalidValueError", nullptr},
        {"colour as a list", 0, "color", KvAutoValue(KvValueRetain(Numbers({1, 0, 0}))),
         "EffectPropertyInvalidValueError", nullptr},
        {"blend mode unknown", 0, "blend mode", KvAutoValue(KvValueRetain(Text("brighten"))),
         "EffectPropertyInvalidValueError", "Invalid value for effect property \"blend mode\" - brighten"},
        {"knockout as a number", 2, "knockout", KvAutoValue(KvValueRetain(value_test::Integer(1))),
         "EffectPropertyInvalidValueError", nullptr},
        {"source unknown", 3, "source", KvAutoValue(KvValueRetain(Text("rim"))), "EffectPropertyInvalidValueError",
         nullptr},
        {"distance of a glow", 4, "distance", KvAutoValue(KvValueRetain(value_test::Real(3))),
         "EffectPropertyNotAvailableError", "Property \"distance\" not valid for effect type outer glow"},
        {"source of a shadow", 1, "source", KvAutoValue(KvValueRetain(Text("edge"))),
         "EffectPropertyNotAvailableError", nullptr},
        {"size of an unnamed kind", 8, "size", KvAutoValue(KvValueRetain(value_test::Real(3))), "", nullptr},
    };
    for (Row &row : rows) {
        Value effect;
        KvCanvasEffectMakeWithPropertyArray(row.kind, Properties({{row.key, row.value}}), effect.OutRef());
        // No effect may come out of a failed call, including the row that expects no error.
        EXPECT_EQ(effect.Get(), nullptr) << row.what;
        CaughtError error = CatchError();
        // Tests the first character, so that an empty name is compared with "" and not with the
        // bare prefix that Short would return.
        EXPECT_EQ(error.type, *row.error ? Short(row.error) : "") << row.what;
        if (row.message != nullptr) {
            EXPECT_EQ(error.message, row.message) << row.what;
        }
    }
}

TEST_F(CanvasEffectsTest, EqualityComparesTheFieldsOfTheKindNumerically) {
    Value zero = Effect(1), negative_zero = Effect(1);
    Slot a(zero), b(negative_zero);
    // 0.0 and -0.0 are numerically equal but differ in their sign bit. Both must lead to the same
    // object and the same hash, which comparing or hashing the raw bytes would break.
    KvCanvasEffectSetSpread(0.0f, a.value);
    KvCanvasEffectSetSpread(-0.0f, b.value);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(KvValueHash(a), KvValueHash(b));

    Slot nan_one(zero), nan_two(zero);
    // NaN is unequal even to itself, so two effects with a NaN size stay separate objects although
    // they were made the same way.
    KvCanvasEffectSetSize(NAN, nan_one.value);
    KvCanvasEffectSetSize(NAN, nan_two.value);
    EXPECT_NE(nan_one.value, nan_two.value);
    EXPECT_FALSE(KvValueIsEqualTo(nan_one, nan_two));

    // Fields a kind does not use take no part.
    KvCanvasEffectPayload overlay = Fields(Effect(0));
    // The expected hash combines the colour's hash with the integers 2, the blend mode, and 0,
    // with no term for size, spread, distance or angle. Adding a term to the hash breaks this
    // line.
    EXPECT_EQ(KvValueHash(Effect(0)), KvValueHash(overlay.color) ^ KvHashInteger(2) ^ KvHashInteger(0));
    Slot moved(Effect(2));
    // One degree away from the default of 60 is enough to make a different effect, because a
    // shadow does use its angle.
    KvCanvasEffectSetAngle(61, moved.value);
    EXPECT_NE(moved.value, Effect(2).Get());
}

TEST_F(CanvasEffectsTest, TheRecordHoldsExactlyTheOneEffect) {
    Slot overlay(Effect(0)), inner_shadow(Effect(1)), drop_shadow(Effect(2)), inner_glow(Effect(3)),
        outer_glow(Effect(4));
    for (Slot *slot : {&overlay, &inner_shadow, &drop_shadow, &inner_glow, &outer_glow})
        KvCanvasEffectSetColor(Color(1.5f, 0.5f, -1, 0.999f), slot->value);
    // Alpha, red, green and blue take a byte each, from the top down. Components are clamped to 0
    // to 1, scaled by 255 and cut off: 1.5 gives FF, 0.5 gives 127.5 and so 7F, -1 gives 00, and
    // 0.999 gives 254.7 and so FE. Rounding would give 80 and FF instead.
    const KvGColor packed = 0xFEFF7F00;
    for (Slot *slot : {&inner_shadow, &drop_shadow, &inner_glow, &outer_glow})
        KvCanvasEffectSetSpread(3, slot->value);
    // Replaces the 3 set by the loop, so that the outer glow tests the lower bound while the other
    // three test the upper one.
    KvCanvasEffectSetSpread(-2, outer_glow.value);

    KvGBitmapEffects r = Record(overlay);
    EXPECT_TRUE(r.has_color_overlay);
    EXPECT_FALSE(r.has_inner_glow || r.has_inner_shadow || r.has_outer_glow || r.has_drop_shadow || r.hide_layer);
    EXPECT_EQ(r.color_overlay.color, packed);
    EXPECT_EQ(r.color_overlay.blend_mode, 2);

    r = Record(inner_shadow);
    EXPECT_TRUE(r.has_inner_shadow);
    EXPECT_FALSE(r.has_color_overlay || r.has_inner_glow || r.has_outer_glow || r.has_drop_shadow || r.hide_layer);
    EXPECT_EQ(r.inner_shadow.color, packed);
    EXPECT_EQ(r.inner_shadow.size, 5);
    EXPECT_EQ(r.inner_shadow.spread, 1);
    // The spread is limited to 1 in the record alone; the effect keeps the 3 it was given.
    EXPECT_EQ(Fields(inner_shadow).spread, 3);

    r = Record(drop_shadow);
    // The outer shadow kind fills the record's drop shadow member.
    EXPECT_TRUE(r.has_drop_shadow);
    EXPECT_FALSE(r.has_color_overlay || r.has_inner_glow || r.has_inner_shadow || r.has_outer_glow || r.hide_layer);
    EXPECT_EQ(r.drop_shadow.color, packed);
    EXPECT_EQ(r.drop_shadow.spread, 1);
    EXPECT_TRUE(r.drop_shadow.knockout);
    KvCanvasEffectSetKnockOut(false, drop_shadow.value);
    EXPECT_FALSE(Record(drop_shadow).drop_shadow.knockout);

    r = Record(inner_glow);
    EXPECT_TRUE(r.has_inner_glow);
    EXPECT_FALSE(r.has_color_overlay || r.has_inner_shadow || r.has_outer_glow || r.has_drop_shadow || r.hide_layer);
    EXPECT_EQ(r.inner_glow.size, 5);
    // The default source, 0, means from the edge; choosing "center" below turns the flag off.
    EXPECT_TRUE(r.inner_glow.from_edge);
    KvCanvasEffectSetSourceAsString(Text("center"), inner_glow.value);
    EXPECT_FALSE(Record(inner_glow).inner_glow.from_edge);

    r = Record(outer_glow);
    EXPECT_TRUE(r.has_outer_glow);
    EXPECT_FALSE(r.has_color_overlay || r.has_inner_glow || r.has_inner_shadow || r.has_drop_shadow || r.hide_layer);
    EXPECT_EQ(r.outer_glow.color, packed);
    EXPECT_EQ(r.outer_glow.spread, 0);

    KvGBitmapEffects untouched{};
    // Called directly because Record expects success, while a kind outside the five has no record
    // and must return false.
    EXPECT_FALSE(KvCanvasEffectGetBitmapEffects(Effect(5), untouched));
}

TEST_F(CanvasEffectsTest, ShadowOffsetsFollowTheAngleInAYDownSpace) {
    struct Row {
        float angle;
        float x, y;
    };
    // The offset is distance times cosine for x and distance times sine for y. At distance 10 and
    // angle 60 that is 10 * 0.5 = 5 and 10 * 0.8660254 = 8.660254. At 90 degrees y is +10, which
    // points down.
    const Row rows[] = {{0, 10, 0}, {90, 0, 10}, {180, -10, 0}, {270, 0, -10}, {60, 5, 8.660254f}};
    for (int32_t kind : {1, 2})
        for (const Row &row : rows) {
            Slot shadow(Effect(kind));
            KvCanvasEffectSetDistance(10, shadow.value);
            KvCanvasEffectSetAngle(row.angle, shadow.value);
            KvGBitmapEffects r = Record(shadow);
            // The two shadow kinds fill different members of the record, so the offsets must be
            // read from the one that matches the kind.
            float x = kind == 1 ? r.inner_shadow.x_offset : r.drop_shadow.x_offset;
            float y = kind == 1 ? r.inner_shadow.y_offset : r.drop_shadow.y_offset;
            // A tolerance is needed because the cosine of 90 degrees does not come out as exactly
            // 0 in floating point.
            EXPECT_NEAR(x, row.x, 1e-5) << kind << " at " << row.angle;
            EXPECT_NEAR(y, row.y, 1e-5) << kind << " at " << row.angle;
        }
}

} // namespace
