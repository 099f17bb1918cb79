// Small routines other parts of the engine lean on: the export palette
// settings and the visual-effect records with their release routines, the
// key-binding tables of text editing and the image formats' storage flags.
#include "engine/script/exec/interface_value_types.h"

#include <string>

#include "engine/objects/stacks/image_storage_flags.h"
#include "engine/objects/stacks/key_bindings.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "foundation/kv_memory.h"
#include "tests/support/script_object_support.h"

namespace {

// Calls the palette, visual effect, key binding and image flag routines directly and compares the
// records or answers they leave behind. The fixture tests share one execution context: a routine
// reports a refusal by throwing into it, and ThrownCode then reads the code and resets the context
// so that the next call starts clean. Records that own memory are finalized twice, since a
// finalizer has to leave the record in a state that can be finalized again. The key binding,
// storage flag and type record tests need no context and use no fixture.
class InterfaceRecordsTest : public ObjectModelTest {
protected:
    void SetUp() override {
        ObjectModelTest::SetUp();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    // The code of the first execution error, or "none".
    std::string ThrownCode() {
        // The error text starts with its code followed by a comma, so the part before the first
        // comma is the code. Text without a comma is returned whole.
        std::string all = executionErrors();
        // The list and the status are reset together. Left as they were, the error would be
        // reported again by the next ThrownCode and the context would still carry the error status
        // into the next call.
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        return all.empty() ? "none" : all.substr(0, all.find(','));
    }
    KvExecutionContext context{};
};

TEST_F(InterfaceRecordsTest, ColourCountsOutsideOneTo256AreRefusedKeepingTheSettings) {
    struct Case {
        // False passes a null pointer instead of a count, which selects the default of 256 colours
        // and is no error, unlike a count of 0.
        bool given;
        uint32_t count;
        const char *thrown;
        uint32_t kind;
        uint32_t kept;
    } cases[] = {
        {false, 0, "none", kKvImagePaletteOptimized, 256},
        {true, 1, "none", kKvImagePaletteOptimized, 1},
        {true, 256, "none", kKvImagePaletteOptimized, 256},
        {true, 0, "706", kKvImagePaletteNone, 0},
        {true, 257, "706", kKvImagePaletteNone, 0},
    };
    for (const Case &c : cases) {
        KvImagePaletteSettings settings{};
        KvImagePaletteSettingsClear(context, settings);
        KvImagePaletteSettingsSetColorCount(context, c.given ? &c.count : nullptr, settings);
        EXPECT_EQ(ThrownCode(), c.thrown) << c.count;
        EXPECT_EQ(settings.kind, c.kind) << c.count;
        // The count is compared only when the kind selects it, so the kept value 0 in the refused
        // rows is a filler.
        if (settings.kind == kKvImagePaletteOptimized) {
            EXPECT_EQ(settings.optimized.count, c.kept) << c.count;
        }
        KvImagePaletteSettingsFinalize(context, settings);
    }
    // A refused count leaves settings of another kind as they were.
    KvImagePaletteSettings settings{};
    uint32_t twelve = 12, none = 0;
    KvImagePaletteSettingsSetColorCount(context, &twelve, settings);
    KvImagePaletteSettingsSetColorCount(context, &none, settings);
    EXPECT_EQ(ThrownCode(), "706");
    EXPECT_EQ(settings.kind, kKvImagePaletteOptimized);
    EXPECT_EQ(settings.optimized.count, 12u);
}

TEST_F(InterfaceRecordsTest, CustomColoursPassToTheSettingsWhichFreeThemOnce) {
    KvImagePaletteSettings settings{};
    KvImagePaletteSettingsClear(context, settings);
    KvColor *colours = nullptr;
    ASSERT_TRUE(KvMemoryAllocate(sizeof(KvColor), reinterpret_cast<void **>(&colours)));
    colours[0] = KvColor{0xFFFF, 0, 0};
    // A count of 0 is refused with 705 and the array stays with the caller, which is why the same
    // pointer can be passed again below.
    KvImagePaletteSettingsSetColors(context, colours, 0, settings);
    EXPECT_EQ(ThrownCode(), "705");
    EXPECT_EQ(settings.kind, kKvImagePaletteNone);
    KvImagePaletteSettingsSetColors(context, colours, 1, settings);
    EXPECT_EQ(ThrownCode(), "none");
    ASSERT_EQ(settings.kind, kKvImagePaletteCustom);
    EXPECT_EQ(settings.custom.count, 1u);
    // The same address shows that the array was adopted and not copied, so the test must not free
    // it.
    EXPECT_EQ(settings.custom.colors, colours);
    // Through the type record, as the interface library releases it; the
    // sanitizer catches a second free.
    kKvImagePaletteSettingsType.finalize(context, &settings);
    KvImagePaletteSettingsFinalize(context, settings);
    EXPECT_EQ(settings.custom.colors, nullptr);
}

TEST_F(InterfaceRecordsTest, VisualEffectRecordsReleaseWhatTheyHold) {
    KvVisualEffectArgument *arguments = nullptr;
    // The array comes from the engine's allocator because finalizing the effect releases it along
    // with the strings in its rows.
    ASSERT_TRUE(KvMemoryNewArray(2, arguments));
    KvVisualEffectRequest effect{};
    effect.effectName = TestString("dissolve");
    effect.sound = TestString("");
    effect.arguments = arguments;
    effect.argumentCount = 2;
    for (uint32_t i = 0; i < 2; i++) {
        arguments[i].name = TestString("key");
        arguments[i].value = TestString("value");
    }
    KvVisualEffectArgument single{TestString("angle"), TestString("90")};
    // The leak checker fails the suite if anything is left retained.
    kKvVisualEffectArgumentType.finalize(context, &single);
    EXPECT_EQ(single.name, nullptr);
    kKvVisualEffectType.finalize(context, &effect);
    EXPECT_EQ(effect.arguments, nullptr);
    EXPECT_EQ(effect.argumentCount, 0u);
    // With no arguments and a count of 0 left, a second release has nothing to walk through.
    KvVisualEffectFinalize(context, effect);
}

TEST(InterfaceValueTypes, AreNamedWithTheSizeOfTheirRecord) {
    const struct {
        const KvInterfaceValueType &type;
        const char *name;
        uint32_t size;
    } cases[] = {
        {kKvImagePaletteSettingsType, "Interface.ImagePaletteSettings", sizeof(KvImagePaletteSettings)},
        {kKvVisualEffectType, "Interface.VisualEffect", sizeof(KvVisualEffectRequest)},
        {kKvVisualEffectArgumentType, "Interface.VisualEffectArgument", sizeof(KvVisualEffectArgument)},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(c.type.name, c.name);
        EXPECT_EQ(c.type.size, c.size) << c.name;
        EXPECT_NE(c.type.finalize, nullptr) << c.name;
    }
}

TEST(KeyBindings, AnswerTheFirstRowOfTheKeyInTheModifierColumn) {
    // The row with key 0 ends the table, which puts 'z' out of reach. The second 0xff51 row is
    // shadowed by the first.
    const KvKeyBinding table[] = {
        {0xff51, {1, 2, 0, 4}},
        {0xff51, {9, 9, 9, 9}},
        {'a', {0, 5, 6, 0}},
        {0, {7, 7, 7, 7}},
        {'z', {8, 8, 8, 8}},
    };
    const struct {
        uint32_t keysym;
        uint16_t column;
        // An action of 0 stands both for a missing key and for an empty column. Key 0xff51 in
        // column 2 gives 0 from its first row, and the search does not go on to the 9 in the
        // second.
        uint8_t action;
    } cases[] = {
        {0xff51, 0, 1}, {0xff51, 1, 2}, {0xff51, 2, 0}, {0xff51, 3, 4}, {'a', 0, 0}, {'a', 2, 6},
        // Rows past the end row are not part of the table.
        {'z', 0, 0}, {'q', 0, 0}, {'q', 1, 0}, {'q', 2, 0}, {'q', 3, 0}, {'a', 4, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KvKeyBindingLookup(table, c.keysym, c.column), c.action) << c.keysym << " " << c.column;
}

TEST(ImageStorageFlags, FollowTheSniffedFormat) {
    const struct {
        uint32_t format;
        bool known;
        uint32_t flags;
    } cases[] = {
        {1, true, 0x20000}, {2, true, 0x60000}, {3, true, 0x40000}, {4, true, 0x400000},
        {0, false, 0xDEAD}, {5, false, 0xDEAD},
    };
    for (const auto &c : cases) {
        // The marker value shows that an unknown format, such as 0 or 5, leaves the caller's flags
        // untouched.
        uint32_t flags = 0xDEAD;
        EXPECT_EQ(KvImageFormatToStorageFlags(c.format, flags), c.known) << c.format;
        EXPECT_EQ(flags, c.flags) << c.format;
    }
}

} // namespace
