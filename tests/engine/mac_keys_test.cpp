// Key events of the window view: Mac virtual key codes and their characters
// turned into the engine's key codes and texts, presses remembered until a
// release reports them.
#include <gtest/gtest.h>

#include "platform/macos/engine/mac_key_translation.h"
#include "tests/support/window_event_support.h"

namespace {

constexpr uint32_t kShift = kKvMacKeyFlagShift;
constexpr uint32_t kCaps = kKvMacKeyFlagCapsLock;
constexpr uint32_t kControl = kKvMacKeyFlagControl;
constexpr uint32_t kCommand = kKvMacKeyFlagCommand;
constexpr uint32_t kKeypad = kKvMacKeyFlagNumericPad;

TEST(MacKeyTranslation, KeyCodesAndCharactersFollowTheTableAndTheModifiers) {
    struct Case {
        const char *name;
        uint32_t mac;
        uint32_t flags;
        std::u16string characters, ignoring;
        KvMacTranslatedKey expected;
    };
    // The expected values are the key code, the mapped character and the unmapped one; 0 means no
    // key code and -1 no character. Shift or caps lock moves keypad 5 from 0xFF9D to 0xFFB5. A
    // surrogate pair is joined into one code point, 0x1F600. Code 200 lies past the table, so it
    // has no key code but keeps its character "x".
    const Case cases[] = {
        {"a", 0, 0, u"a", u"a", {'a', 'a', 'a'}},
        {"shift a", 0, kShift, u"A", u"A", {'A', 'A', 'A'}},
        {"caps lock a", 0, kCaps, u"A", u"a", {'A', 'A', 'a'}},
        {"shift 2", 19, kShift, u"@", u"@", {'@', '@', '@'}},
        {"control a takes the plain character", 0, kControl, u"\x01", u"a", {'a', 'a', 'a'}},
        {"command shift a maps what the key types unmodified", 0, kCommand | kShift, u"a", u"A", {'A', 'A', 'a'}},
        {"return has no characters", 36, 0, u"\r", u"\r", {0xFF0D, -1, -1}},
        {"left arrow's private character is none", 123, 0, u"\xF702", u"\xF702", {0xFF51, -1, -1}},
        {"keypad 5", 87, kKeypad, u"5", u"5", {0xFF9D, '5', '5'}},
        {"keypad 5 with shift", 87, kKeypad | kShift, u"5", u"5", {0xFFB5, '5', '5'}},
        {"keypad 5 with caps lock", 87, kKeypad | kCaps, u"5", u"5", {0xFFB5, '5', '5'}},
        {"section sign", 10, 0, u"\u00A7", u"\u00A7", {0xA7, 0xA7, 0xA7}},
        {"emoji as a surrogate pair", 0, 0, u"\U0001F600", u"a", {'a', 0x1F600, 'a'}},
        {"two characters are none", 0, 0, u"ab", u"a", {'a', 'a', 'a'}},
        {"a key without a code", 52, 0, u"", u"", {0, -1, -1}},
        {"a code beyond the table", 200, 0, u"x", u"x", {0, 'x', 'x'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvMacTranslatedKey key = KvMacTranslateKey(c.mac, c.flags, c.characters, c.ignoring);
        EXPECT_EQ(key.keyCode, c.expected.keyCode);
        EXPECT_EQ(key.mapped, c.expected.mapped);
        EXPECT_EQ(key.unmapped, c.expected.unmapped);
    }
}

TEST(MacKeyTranslation, OnlyTheKeypadKeysCarryTheKeypadFlag) {
    // The flag comes from the key and not from the modifier state: 87 has it and 47 does not. The
    // five low bits of 0x1F each turn on one modifier flag.
    EXPECT_EQ(KvMacKeyFlags(0, 87) & kKeypad, kKeypad);
    EXPECT_EQ(KvMacKeyFlags(0, 47) & kKeypad, 0u);
    EXPECT_EQ(KvMacKeyFlags(0x1F, 0), kShift | kCommand | kKvMacKeyFlagOption | kControl | kCaps);
}

// Each handler adds a line to gLog, so the log shows both which messages arrived and their order.
// The keyDown handler passes its message on after logging.
const char kKeyScript[] =
    "script \"Keys\"\n"
    "on keyDown k\n  global gLog\n  put \"keyDown\" && k & return after gLog\n  pass keyDown\nend keyDown\n"
    "on keyUp k\n  global gLog\n  put \"keyUp\" && k & return after gLog\nend keyUp\n"
    "on returnKey\n  global gLog\n  put \"returnKey\" & return after gLog\nend returnKey\n";

class MacKeyEventsTest : public EngineWindowTest {};

TEST_F(MacKeyEventsTest, TypedKeysReachTheCardWithTheirTextAndAReleaseReportsEveryPress) {
    ASSERT_TRUE(start(kKeyScript));
    uint32_t window = windowOf(mainStack());
    ASSERT_NE(window, 0u);
    // Focus is queued ahead of the keys, so the window already has it when they arrive.
    post(event(kKvStandinWindowFocusIn, window));
    postKeyPress(window, "A", kMacKeyA, kStandinShift);
    // Two keys go down before either comes up.
    postKey(kKvStandinWindowKeyDown, window, "x", kMacKeyX);
    // The text is the UTF-8 form of one accented letter, which must come through to the script
    // unchanged.
    postKey(kKvStandinWindowKeyDown, window, "\xC3\xA9", kMacKeyK);
    // Only x is released, yet the log ends with a keyUp for both keys: a release reports each
    // remembered press, in the order they went down.
    postKey(kKvStandinWindowKeyUp, window, "x", kMacKeyX);
    pump();
    EXPECT_EQ(log(), "keyDown A\nkeyUp A\nkeyDown x\nkeyDown \xC3\xA9\nkeyUp x\nkeyUp \xC3\xA9\n");
    postKeyPress(window, "\r", kMacKeyReturn);
    pump();
    // Return arrives as returnKey, with no keyDown line. The earlier lines are gone, so reading
    // the log also empties it.
    EXPECT_EQ(log(), "returnKey\n");
}

} // namespace
