// Bitmap effects: the properties scripts read and write (defaults, clamping,
// keys that do not apply), the area a drop shadow and a glow reach, and the
// packed record of stack files.
#include "engine/objects/stacks/bitmap_effects.h"

#include <string>

#include "engine/core/object_stream.h"
#include "engine/core/stack_file_read_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "foundation/kv_array.h"
#include "foundation/kv_number.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"
#include "tests/support/system_test_support.h"

namespace {

// The property ids of the effects follow one another in the order of the effect kinds, so an id is
// the first one plus the kind. The loop over all kinds further down relies on this too.
constexpr uint32_t kDropShadow = kKvPropertyIdFirstBitmapEffect + kKvBitmapEffectDropShadow;
constexpr uint32_t kOuterGlow = kKvPropertyIdFirstBitmapEffect + kKvBitmapEffectOuterGlow;

// Drives the property functions as a script would. The record pointer starts null and is passed by
// reference: the first successful set creates the record, and removing the last effect sets the
// pointer back to null. Set and Get take a null key to mean the whole effect rather than one of
// its fields.
class BitmapEffectsTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvExecutionContextInit(m_context, nullptr, nullptr, nullptr);
        // The error list is global, so it is emptied to keep errors of earlier tests out of
        // LastError.
        g_executionErrors->clear();
    }
    void TearDown() override {
        // The pointer may be null by now, as after the test that removes the only effect.
        KvBitmapEffectsDestroy(m_effects);
        ObjectModelTest::TearDown();
    }

    bool Set(uint32_t property, const char *key, KvValueRef value, bool *r_changed = nullptr) {
        bool changed = false;
        bool ok = KvBitmapEffectsSetProperty(m_context, m_effects, key != nullptr ? KvNAME(key) : nullptr, property,
                                             value, changed);
        if (r_changed != nullptr)
            *r_changed = changed;
        return ok;
    }
    bool SetNumber(uint32_t property, const char *key, int32_t number) {
        KvAutoNumber value;
        KvNumberCreateWithInteger(number, value.OutRef());
        return Set(property, key, value);
    }
    // A failed read gives "<error>", which keeps it apart from the empty text that an absent
    // effect gives.
    std::string Get(uint32_t property, const char *key) {
        KvAutoValue value;
        if (!KvBitmapEffectsGetProperty(m_context, m_effects, key != nullptr ? KvNAME(key) : nullptr, property,
                                        value.OutRef()))
            return "<error>";
        return TextOf(value);
    }
    // atoi stops at the first character that is no digit, so this yields the number the error text
    // opens with. A test that provokes a second error clears the list in between.
    uint16_t LastError() {
        KvAutoString text;
        g_executionErrors->copyText(text.OutRef());
        std::string all = TextOf(text);
        return uint16_t(atoi(all.c_str()));
    }

    KvExecutionContext m_context{};
    KvBitmapEffects *m_effects = nullptr;
};

TEST_F(BitmapEffectsTest, SettingOneKeyCreatesTheEffectWithDefaults) {
    // 300 is more than the field can hold and is stored as 255. The other keys read below were
    // never set, so they show the defaults of a new effect.
    ASSERT_TRUE(SetNumber(kOuterGlow, "opacity", 300));
    ASSERT_NE(m_effects, nullptr);
    EXPECT_EQ(Get(kOuterGlow, "opacity"), "255");
    EXPECT_EQ(Get(kOuterGlow, "size"), "5");
    EXPECT_EQ(Get(kOuterGlow, "range"), "255");
    EXPECT_EQ(Get(kOuterGlow, "filter"), "box3pass");
    EXPECT_EQ(Get(kOuterGlow, "blendmode"), "normal");
    EXPECT_EQ(Get(kOuterGlow, "color"), "0,0,0");
    EXPECT_EQ(Get(kDropShadow, "size"), "") << "other effects stay absent";
}

TEST_F(BitmapEffectsTest, ValuesAreClampedAsStored) {
    // The angle wraps around the circle, so 400 becomes 400 - 360 = 40, while distance and size
    // stop at their upper limits of 32767 and 255. A spread of 7 is in range and stays as it is.
    struct Case {
        const char *key;
        int32_t value;
        const char *stored;
    } cases[] = {
        {"angle", 400, "40"}, {"distance", 40000, "32767"}, {"size", 999, "255"}, {"spread", 7, "7"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(SetNumber(kDropShadow, row.key, row.value));
        EXPECT_EQ(Get(kDropShadow, row.key), row.stored);
    }
    KvAutoString name(MakeString("multiply"));
    // The key is written with a capital here and read back without one, so keys are matched
    // regardless of case.
    ASSERT_TRUE(Set(kDropShadow, "blendMode", name));
    EXPECT_EQ(Get(kDropShadow, "blendmode"), "multiply");
    KvAutoString unknown(MakeString("sideways"));
    // Setting an unknown name still returns true. The multiply set before must survive it.
    ASSERT_TRUE(Set(kDropShadow, "blendmode", unknown));
    EXPECT_EQ(Get(kDropShadow, "blendmode"), "multiply") << "an unknown name keeps the field";
}

TEST_F(BitmapEffectsTest, BadKeysRaiseTheirErrors) {
    ASSERT_TRUE(SetNumber(kDropShadow, "size", 3));
    // The key range exists, as the outer glow shows, but a drop shadow has none. The misspelt
    // colour below belongs to no effect and gives a different error.
    EXPECT_EQ(Get(kDropShadow, "range"), "<error>");
    EXPECT_EQ(LastError(), kKvErrorBitmapEffectKeyNotApplicable);
    g_executionErrors->clear();
    EXPECT_EQ(Get(kDropShadow, "colour"), "<error>");
    EXPECT_EQ(LastError(), kKvErrorBitmapEffectBadKey);
}

TEST_F(BitmapEffectsTest, AnEmptyValueRemovesTheEffect) {
    ASSERT_TRUE(SetNumber(kDropShadow, "size", 3));
    bool changed = false;
    // With no key, an empty value addresses the whole effect and takes it away.
    ASSERT_TRUE(Set(kDropShadow, nullptr, kKvEmptyString, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(m_effects, nullptr) << "no effect left frees the record";
    // Reading from a null record is allowed and gives empty text.
    EXPECT_EQ(Get(kDropShadow, nullptr), "");
}

TEST_F(BitmapEffectsTest, AnArraySetsTheKeysItHolds) {
    KvAutoArray array;
    ASSERT_TRUE(KvArrayCreateMutable(array.OutRef()));
    KvAutoNumber distance;
    KvNumberCreateWithInteger(9, distance.OutRef());
    KvAutoString colour(MakeString("255,0,0"));
    // The array key has a capital letter and must still reach the distance field.
    ASSERT_TRUE(KvArrayStoreValue(array, false, KvNAME("Distance"), distance));
    ASSERT_TRUE(KvArrayStoreValue(array, false, KvNAME("color"), colour));
    ASSERT_TRUE(Set(kDropShadow, nullptr, array));
    EXPECT_EQ(Get(kDropShadow, "distance"), "9");
    EXPECT_EQ(Get(kDropShadow, "color"), "255,0,0");
    EXPECT_EQ(Get(kDropShadow, "angle"), "60") << "absent keys keep the defaults";
    EXPECT_EQ(Get(kDropShadow, "knockout"), "true");
}

TEST_F(BitmapEffectsTest, DropShadowAndGlowGrowTheArea) {
    ASSERT_TRUE(SetNumber(kDropShadow, "size", 5));
    // The shadow's offset comes from 5 * cos 60 = 2.5, rounded to 3, and 5 * sin 60 = 4.33,
    // rounded to 4. The left edge is then 100 + 3 - 5 = 98 and the top 100 + 4 - 5 = 99. The right
    // edge is 150 + 3 + 5 = 158 and the bottom 140 + 4 + 5 = 149.
    KvRectangle grown = m_effects->growRect(KvRectangle{100, 100, 50, 40});
    // Distance 5 at 60 degrees moves the shadow by (3, 4), then its size 5.
    EXPECT_EQ(grown.x, 98);
    EXPECT_EQ(grown.y, 99);
    EXPECT_EQ(grown.x + grown.width, 158);
    EXPECT_EQ(grown.y + grown.height, 149);
    EXPECT_TRUE(m_effects->hasOuterEffects());
    ASSERT_TRUE(SetNumber(kOuterGlow, "size", 20));
    // The glow spreads evenly, so it reaches 100 - 20 = 80 on the left and 140 + 20 = 160 at the
    // bottom. Both lie beyond the shadow, and the result must cover the two effects together.
    grown = m_effects->growRect(KvRectangle{100, 100, 50, 40});
    EXPECT_EQ(grown.x, 80);
    EXPECT_EQ(grown.y + grown.height, 160);
}

TEST_F(BitmapEffectsTest, RecordWithAllFiveIs45BytesAndReadsBack) {
    for (uint32_t kind = 0; kind < kKvBitmapEffectKindCount; kind++)
        ASSERT_TRUE(SetNumber(kKvPropertyIdFirstBitmapEffect + kind, "opacity", int32_t(100 + kind)));
    // Neither value is a default (60 and 5), so fields that were lost in writing or reading could
    // not pass the comparison by chance.
    ASSERT_TRUE(SetNumber(kDropShadow, "angle", 359));
    ASSERT_TRUE(SetNumber(kDropShadow, "distance", 1234));
    KvAutoString center(MakeString("center"));
    ASSERT_TRUE(Set(kKvPropertyIdFirstBitmapEffect + kKvBitmapEffectInnerGlow, "source", center));
    // The size is worked out without writing. It has to agree with the number of bytes that write
    // produces, checked below.
    EXPECT_EQ(m_effects->measure(), 45u);

    Bytes bytes = WrittenBytes([&](KvIoHandle *handle) {
        KvObjectOutputStream stream(handle);
        KvIoStatus status = m_effects->write(stream);
        // The stream is flushed only after a good write, so a write error is reported and not
        // hidden by the flush.
        return status == kKvIoStatusNormal ? stream.flush() : status;
    });
    ASSERT_EQ(bytes.size(), 45u);
    ReadHandle handle(bytes);
    KvObjectInputStream stream(handle, uint32_t(bytes.size()), false, KvStackFileReadState{});
    // read creates the record through this pointer. The copy belongs to the test, since TearDown
    // frees only m_effects.
    KvBitmapEffects *copy = nullptr;
    ASSERT_EQ(KvBitmapEffects::read(copy, stream), kKvIoStatusNormal);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mask, m_effects->mask);
    for (uint32_t kind = 0; kind < kKvBitmapEffectKindCount; kind++) {
        SCOPED_TRACE(kind);
        // The stored fields are compared directly, not through the property functions, so a
        // difference that a script could not see would also show.
        EXPECT_EQ(copy->effects[kind].color, m_effects->effects[kind].color);
        EXPECT_EQ(copy->effects[kind].params, m_effects->effects[kind].params);
        EXPECT_EQ(copy->effects[kind].distance, m_effects->effects[kind].distance);
        EXPECT_EQ(copy->effects[kind].flags, m_effects->effects[kind].flags);
    }
    KvBitmapEffectsDestroy(copy);

    // A record cut short leaves the target untouched.
    Bytes cut(bytes.begin(), bytes.begin() + 20);
    // 20 of the 45 bytes are left, so reading starts well and runs out partway. The half-read
    // record must not reach the caller's pointer.
    ReadHandle shortHandle(cut);
    KvObjectInputStream shortStream(shortHandle, uint32_t(cut.size()), false, KvStackFileReadState{});
    KvBitmapEffects *untouched = nullptr;
    EXPECT_NE(KvBitmapEffects::read(untouched, shortStream), kKvIoStatusNormal);
    EXPECT_EQ(untouched, nullptr);
}

} // namespace
