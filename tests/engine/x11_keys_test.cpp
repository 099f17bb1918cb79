// X key events through the X11 layer and halvex-mac's mapping of them,
// over xkbcommon keymaps made by layout name (the keycodes are X's, as
// under the evdev rules): the Mac place of the key, its characters with the
// event's modifiers and without, modifier keys, and dead keys through
// Compose.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "platform/macos/standin/x11/x11_mac_keys.h"

namespace {

// X core state bits.
constexpr uint32_t kShift = 1, kLock = 2, kControl = 4, kAlt = 8, kSuper = 64;

struct KeymapRelease {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};

std::unique_ptr<xkb_keymap, KeymapRelease> Keymap(const char *layout, const char *variant = nullptr) {
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {"evdev", "pc105", layout, variant, nullptr};
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    return std::unique_ptr<xkb_keymap, KeymapRelease>(keymap);
}

uint32_t Keycode(xkb_keymap *keymap, const char *name) { return xkb_keymap_key_by_name(keymap, name); }

struct KeyCase {
    const char *layout;
    const char *key;
    uint32_t state;
    int32_t macKeyCode;
    uint16_t modifiers;
    const char *text;
    const char *unmodified;
};

class X11KeysTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(X11KeysTest, AKeyGivesItsPlaceAndCharacters) {
    const KeyCase &c = GetParam();
    auto keymap = Keymap(c.layout);
    ASSERT_NE(keymap, nullptr);
    KvX11KeyTranslator translator(keymap.get());
    KvX11Key key = translator.translate(Keycode(keymap.get(), c.key), c.state, true);
    EXPECT_EQ(KvX11MacKeyCodeOf(key), c.macKeyCode);
    EXPECT_EQ(KvX11MacModifiersOfState(key.state), c.modifiers);
    EXPECT_EQ(key.keyName, c.key);
    EXPECT_FALSE(key.isModifier);
    EXPECT_EQ(key.text, c.text);
    EXPECT_EQ(key.unmodifiedText, c.unmodified);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, X11KeysTest,
    ::testing::Values(
        KeyCase{"us", "AC01", 0, 0, 0, "a", "a"},
        KeyCase{"us", "AC01", kShift, 0, 0x1, "A", "A"},
        KeyCase{"us", "AC01", kLock, 0, 0x10, "A", "A"},
        // Command types what the key types; the characters stay plain.
        KeyCase{"us", "AC01", kSuper, 0, 0x2, "a", "a"},
        // Control makes a control character; without it the letter.
        KeyCase{"us", "AC01", kControl, 0, 0x8, "\x01", "a"},
        KeyCase{"us", "AB09", 0, 47, 0, ".", "."},
        KeyCase{"us", "AB09", kSuper, 47, 0x2, ".", "."},
        KeyCase{"us", "AE01", kShift | kAlt, 18, 0x5, "!", "!"},
        KeyCase{"us", "RTRN", 0, 36, 0, "\r", "\r"},
        KeyCase{"us", "LEFT", 0, 123, 0, "", ""},
        // The first key of the top letter row is Q on a US keyboard and A
        // on a French one, at the same Mac place.
        KeyCase{"fr", "AD01", 0, 12, 0, "a", "a"},
        // The French "." needs Shift, on the key of the US ";".
        KeyCase{"fr", "AB09", kShift, 47, 0x1, "/", "/"},
        KeyCase{"fr", "AB08", kShift, 43, 0x1, ".", "."}));

TEST(X11KeysModifiers, ModifierKeysAreReportedAsSuch) {
    auto keymap = Keymap("us");
    ASSERT_NE(keymap, nullptr);
    KvX11KeyTranslator translator(keymap.get());
    for (const char *name : {"LFSH", "LCTL", "LALT", "LWIN", "CAPS"}) {
        KvX11Key key = translator.translate(Keycode(keymap.get(), name), 0, true);
        EXPECT_TRUE(key.isModifier) << name;
    }
    EXPECT_EQ(KvX11MacKeyCodeOf(translator.translate(Keycode(keymap.get(), "LWIN"), 0, true)), 55);
}

TEST(X11KeysModifiers, StateBitsBecomeTheStandinsBits) {
    EXPECT_EQ(KvX11MacModifiersOfState(0), 0);
    EXPECT_EQ(KvX11MacModifiersOfState(kShift | kLock | kControl | kAlt | kSuper), 0x1F);
    // Num Lock (Mod2) and the pointer buttons are none of them.
    EXPECT_EQ(KvX11MacModifiersOfState(16 | 256 | 512), 0);
}

TEST(X11KeysCompose, ADeadKeyTypesNothingAndTheNextKeyTheComposedCharacter) {
    auto keymap = Keymap("us", "intl");
    ASSERT_NE(keymap, nullptr);
    KvX11KeyTranslator translator(keymap.get());
    uint32_t apostrophe = Keycode(keymap.get(), "AC11"), e = Keycode(keymap.get(), "AD03");
    KvX11Key dead = translator.translate(apostrophe, 0, true);
    EXPECT_EQ(KvX11MacKeyCodeOf(dead), 39);
    EXPECT_EQ(dead.text, "");
    // Its release types nothing either and leaves the sequence going.
    EXPECT_EQ(translator.translate(apostrophe, 0, false).text, "");
    KvX11Key composed = translator.translate(e, 0, true);
    EXPECT_EQ(KvX11MacKeyCodeOf(composed), 14);
    EXPECT_EQ(composed.text, "\xC3\xA9");
    // The sequence is over: the next key types itself.
    EXPECT_EQ(translator.translate(e, 0, true).text, "e");
    // A key that continues no sequence cancels it and types nothing.
    translator.translate(apostrophe, 0, true);
    EXPECT_EQ(translator.translate(Keycode(keymap.get(), "AE01"), 0, true).text, "");
    EXPECT_EQ(translator.translate(e, 0, true).text, "e");
    // A sequence dropped from outside (the field's composition cancelled).
    EXPECT_TRUE(translator.translate(apostrophe, 0, true).composing);
    translator.resetComposing();
    EXPECT_EQ(translator.translate(e, 0, true).text, "e");
}

TEST(X11KeysPlaces, TheKeycodeOfAMacPlace) {
    auto keymap = Keymap("us");
    ASSERT_NE(keymap, nullptr);
    KvX11KeyTranslator translator(keymap.get());
    EXPECT_EQ(KvX11MacKeycodeAt(translator, 47), Keycode(keymap.get(), "AB09"));
    EXPECT_EQ(KvX11MacKeycodeAt(translator, 55), Keycode(keymap.get(), "LWIN"));
    // A Mac code without a place has none.
    EXPECT_EQ(KvX11MacKeycodeAt(translator, 52), 0u);
    EXPECT_EQ(translator.keycodeOf("NOSUCHKEY"), 0u);
}

} // namespace
