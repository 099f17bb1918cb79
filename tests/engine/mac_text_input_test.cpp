// Text input of the window view into a focused field: keys that type go
// out as the key that typed them, a dead key shows its accent as marked
// text that the composed character then replaces (over xkbcommon's compose
// tables), bound keys are key presses, and editing commands that come
// outside a key are the field's own actions.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "foundation/kv_auto.h"
#include "platform/macos/engine/mac_view_text_input.h"
#include "platform/macos/standin/keyboard_input_context.h"
#include "platform/macos/standin/x11/x11_mac_keys.h"
#include "tests/support/window_event_support.h"

namespace {

const char kScript[] =
    "script \"TextInput\"\n"
    "on startUp\n  send \"setUp\" to me in 10 milliseconds\nend startUp\n"
    "on setUp\n"
    "  global gReady\n"
    "  create field \"Entry\"\n"
    "  set the rect of field \"Entry\" to 10,10,300,40\n"
    "  set the script of field \"Entry\" to \"on keyDown k\" & cr & \"global gLog\" & cr & "
    "\"put \" & quote & \"keyDown \" & quote & \" & k & return after gLog\" & cr & \"pass keyDown\" & cr & "
    "\"end keyDown\" & cr & \"on keyUp k\" & cr & \"global gLog\" & cr & "
    "\"put \" & quote & \"keyUp \" & quote & \" & k & return after gLog\" & cr & \"end keyUp\" & cr & "
    "\"on returnInField\" & cr & \"global gLog\" & cr & "
    "\"put \" & quote & \"returnInField\" & quote & \" & return after gLog\" & cr & \"end returnInField\"\n"
    "  put \"ab\" into field \"Entry\"\n"
    "  select after text of field \"Entry\"\n"
    "  put \"yes\" into gReady\n"
    "end setUp\n";

constexpr uint32_t kMacKeyLeft = 123, kMacKeyDelete = 51;

class MacTextInputTest : public EngineWindowTest {
protected:
    // The engine started, the field focused with "ab" and the caret after.
    bool startWithField() {
        if (!start(kScript))
            return false;
        m_window = windowOf(mainStack());
        post(event(kKvStandinWindowFocusIn, m_window));
        // The set-up runs 10 ms after start-up: wait for it by the clock,
        // since a pass of the event loop with nothing to do takes no time.
        for (int i = 0; i < 2000 && global("gReady") != "yes"; i++) {
            pump();
            g_screen->wait(0.005, true, true);
        }
        return m_window != 0 && field() != nullptr;
    }
    static KvField *field() { return KvFieldCast(KvObjectHandleGet(g_activeField)); }
    static std::string text() {
        KvAutoString string;
        char *bytes = nullptr;
        if (field() == nullptr || !field()->exportAsPlainText(0, 0, 0x7FFFFFFF, string.OutRef()) ||
            !KvStringConvertToUTF8String(string, bytes))
            return "<none>";
        std::string result(bytes);
        KvMemoryDeallocate(bytes);
        return result;
    }
    static int32_t caret() {
        int32_t start = -1, end = -1;
        return field() != nullptr && field()->getSelectionRange(false, start, end, false, false) ? start : -1;
    }
    void postKeyEvent(KvStandinWindowEventKind kind, const KvX11Key &key) {
        KvStandinWindowEvent record = event(kind, m_window, KvX11MacModifiersOfState(key.state));
        record.keyCode = uint32_t(KvX11MacKeyCodeOf(key));
        record.text = key.text;
        record.composing = key.composing;
        record.markedText = key.markedText;
        post(record);
    }

    uint32_t m_window = 0;
};

struct KeymapRelease {
    void operator()(xkb_keymap *keymap) const { xkb_keymap_unref(keymap); }
};

TEST_F(MacTextInputTest, ADeadKeyIsMarkedTextThatTheComposedCharacterReplaces) {
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(context, nullptr);
    xkb_compose_table *table =
        xkb_compose_table_new_from_locale(context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_rule_names names = {"evdev", "pc105", "us", "intl", nullptr};
    std::unique_ptr<xkb_keymap, KeymapRelease> keymap(
        xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    xkb_context_unref(context);
    if (table == nullptr || keymap == nullptr) {
        xkb_compose_table_unref(table);
        GTEST_SKIP() << "no en_US.UTF-8 compose table or us(intl) keymap here (libx11-data, xkb-data)";
    }
    xkb_compose_table_unref(table);
    KvX11KeyTranslator translator(keymap.get());
    uint32_t quote = xkb_keymap_key_by_name(keymap.get(), "AC11"), e = xkb_keymap_key_by_name(keymap.get(), "AD03");

    ASSERT_TRUE(startWithField());
    KvX11Key dead = translator.translate(quote, 0, true);
    ASSERT_TRUE(dead.composing);
    EXPECT_EQ(dead.markedText, "\xC2\xB4");
    postKeyEvent(kKvStandinWindowKeyDown, dead);
    postKeyEvent(kKvStandinWindowKeyUp, translator.translate(quote, 0, false));
    pump();
    // The accent is in the field as composed text; no script saw a key.
    EXPECT_EQ(text(), "ab\xC2\xB4");
    int32_t start = 0, length = 0, cursor = 0;
    KvFieldGetComposition(start, length, cursor);
    EXPECT_TRUE(g_composing);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(log(), "");

    KvX11Key composed = translator.translate(e, 0, true);
    EXPECT_FALSE(composed.composing);
    EXPECT_EQ(composed.text, "\xC3\xA9");
    postKeyEvent(kKvStandinWindowKeyDown, composed);
    postKeyEvent(kKvStandinWindowKeyUp, translator.translate(e, 0, false));
    pump();
    // One key of the composed character replaced the accent.
    EXPECT_FALSE(g_composing);
    EXPECT_EQ(text(), "ab\xC3\xA9");
    EXPECT_EQ(caret(), 3);
    EXPECT_EQ(log(), "keyDown \xC3\xA9\nkeyUp \xC3\xA9\n");

    // A sequence that composes nothing takes its accent away again.
    postKeyEvent(kKvStandinWindowKeyDown, translator.translate(quote, 0, true));
    pump();
    EXPECT_EQ(text(), "ab\xC3\xA9\xC2\xB4");
    postKeyEvent(kKvStandinWindowKeyDown, translator.translate(xkb_keymap_key_by_name(keymap.get(), "AE01"), 0, true));
    pump();
    EXPECT_FALSE(g_composing);
    EXPECT_EQ(text(), "ab\xC3\xA9");
    EXPECT_EQ(log(), "");
}

TEST_F(MacTextInputTest, TypedKeysGoOutAsTheirKeysAndBoundKeysAsPresses) {
    ASSERT_TRUE(startWithField());
    postKeyPress(m_window, "x", kMacKeyX);
    postKeyPress(m_window, "\r", kMacKeyReturn);
    postKeyPress(m_window, "", kMacKeyLeft);
    pump();
    EXPECT_EQ(text(), "abx");
    EXPECT_EQ(caret(), 2);
    EXPECT_EQ(log(), "keyDown x\nkeyUp x\nreturnInField\n");
    postKeyPress(m_window, "\x7F", kMacKeyDelete);
    pump();
    EXPECT_EQ(text(), "ax");
}

TEST_F(MacTextInputTest, MarkedTextReplacesTheMarkedTextNeverTheSelection) {
    ASSERT_TRUE(startWithField());
    KvMacViewSetMarkedText(m_window, u"k", {1, 0}, {kKvMacTextRangeAbsent, 0});
    KvMacViewSetMarkedText(m_window, u"ka", {2, 0}, {kKvMacTextRangeAbsent, 0});
    EXPECT_EQ(text(), "abka");
    EXPECT_TRUE(KvMacViewHasMarkedText(m_window));
    // Unmarking keeps the composed text as typed.
    KvMacViewUnmarkText(m_window);
    EXPECT_FALSE(KvMacViewHasMarkedText(m_window));
    EXPECT_EQ(text(), "abka");
    EXPECT_EQ(caret(), 4);
    // An emoji comes as one insertion of two units.
    KvMacViewInsertText(m_window, u"\U0001F600", {kKvMacTextRangeAbsent, 0});
    EXPECT_EQ(text(), "abka\xF0\x9F\x98\x80");
}

TEST_F(MacTextInputTest, CommandsOutsideAKeyAreTheFieldsActions) {
    ASSERT_TRUE(startWithField());
    // Return with the text of a line feed: the field's Return, which the
    // handler takes.
    KvMacViewDoCommandBySelector(m_window, "insertNewline:");
    EXPECT_EQ(log(), "returnInField\n");
    KvMacViewDoCommandBySelector(m_window, "deleteBackward:");
    EXPECT_EQ(text(), "a");
    KvMacViewDoCommandBySelector(m_window, "moveToBeginningOfDocument:");
    EXPECT_EQ(caret(), 0);
    KvMacViewDoCommandBySelector(m_window, "moveRightAndModifySelection:");
    int32_t start = 0, end = 0;
    ASSERT_TRUE(field()->getSelectionRange(false, start, end, false, false));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1);
    // A selector that is no text action does nothing.
    KvMacViewDoCommandBySelector(m_window, "noSuchCommand:");
    EXPECT_EQ(text(), "a");
    KvMacViewDoCommandBySelector(m_window, "delete:");
    EXPECT_EQ(text(), "");
}

TEST(MacTextActions, SelectorsHaveTheirNumbersAndKeysTheirBindings) {
    const struct {
        const char *selector;
        int32_t action;
    } actions[] = {{"capitalizeWord:", 0}, {"deleteBackward:", 2}, {"insertNewline:", 14},
                   {"moveLeft:", 36},      {"scrollPageDown:", 65}, {"delete:", 79},
                   {"cancelOperation:", -1}, {nullptr, -1}};
    for (const auto &c : actions)
        EXPECT_EQ(KvMacTextActionOfSelector(c.selector), c.action) << (c.selector ? c.selector : "none");

    const struct {
        uint32_t key;
        uint16_t modifiers;
        const char *selector;
    } bindings[] = {
        {36, 0, "insertNewline:"},
        {76, 0, "insertNewline:"},
        {48, kStandinShift, "insertBacktab:"},
        {51, 0, "deleteBackward:"},
        {51, kStandinOption, "deleteWordBackward:"},
        {123, kStandinShift, "moveLeftAndModifySelection:"},
        {124, kStandinCommand, "moveToRightEndOfLine:"},
        {126, kStandinCommand | kStandinShift, "moveToBeginningOfDocumentAndModifySelection:"},
        {0, kStandinControl, "moveToBeginningOfParagraph:"},
        // Caps lock changes no binding.
        {51, kStandinCapsLock, "deleteBackward:"},
        {0, 0, nullptr},
        {0, kStandinCommand, nullptr},
    };
    for (const auto &c : bindings) {
        const char *selector = KvStandinKeyBindingSelector(c.key, c.modifiers);
        EXPECT_STREQ(selector, c.selector) << c.key << " with " << c.modifiers;
    }
}

} // namespace
