// Buttons: records in every stack-file version and damaged ones, per-card
// hilites, families and radio groups, clicks and keys, and the key names.

#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/stack_file_format.h"
#include "engine/media/image.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/button_radio_mark_data.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/controls/key_names.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_services.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/engine_system_support.h"
#include "tests/support/generated_stack_files.h"
#include "tests/support/script_object_support.h"
#include "tests/support/stack_file_test_support.h"

namespace {

// The helpers turn linked structures into vectors, so a test can index the buttons and compare
// hilites in one expectation. Each helper reads the stack without changing it.
class ButtonRecordTest : public GeneratedStackFilesTest {
protected:
    // Keeps the order of the stack's control list, so buttons[n] in the tests below means the nth
    // button there. Reordering the generated records would move the expectations to other buttons.
    static std::vector<KvButton *> Buttons(KvStack *stack) {
        std::vector<KvButton *> out;
        KvDLListEach(stack->getControls(), [&](KvControl *control) {
            // A control that is no button casts to null and is left out of the result.
            if (KvButton *button = KvButtonCast(control))
                out.push_back(button);
            return true;
        });
        return out;
    }
    // The per-card records form a ring. The walk therefore ends on coming back to the head, and
    // the test sits at the bottom because the first record already equals the head. A button
    // without records has a null head and gives an empty vector.
    static std::vector<std::pair<uint32_t, bool>> Hilites(KvButton *button) {
        std::vector<std::pair<uint32_t, bool>> out;
        KvCardData *head = button->getCardHilites(), *record = head;
        if (record != nullptr) {
            do {
                out.push_back({record->getCardId(), record->getHilite()});
                record = record->next();
            } while (record != head);
        }
        return out;
    }
};

TEST_F(ButtonRecordTest, EveryVersionLoadsAndSavesBackByteForByte) {
    for (uint32_t version : {2400u, 2700u, 5500u, 7000u, 8100u}) {
        SCOPED_TRACE(version);
        KvStack *stack = Load("buttons_" + std::to_string(version) + ".kvb");
        ASSERT_NE(stack, nullptr);
        std::vector<KvButton *> buttons = Buttons(stack);
        ASSERT_EQ(buttons.size(), 12u);
        // The 2400 file brings neither the sixth icon id nor the icon gravity, so both are
        // expected as 0 there. The five earlier icon slots do not depend on the version.
        bool extended = version >= 2700;
        KvButton *first = buttons[0];
        EXPECT_EQ(TextOf(first->label), "Label");
        EXPECT_EQ(first->labelWidth, 20);
        EXPECT_EQ(first->getLeftMargin(), 2);
        EXPECT_EQ(first->getRightMargin(), 4);
        ASSERT_NE(first->icons, nullptr);
        EXPECT_EQ(first->icons->ids[3], 14u);
        EXPECT_EQ(first->icons->ids[5], extended ? 16u : 0u);
        EXPECT_EQ(first->iconGravity, extended ? 9 : 0);
        EXPECT_EQ(TextOf(first->acceleratorText), "Ctrl+Q");
        // 0x51 is the code of the letter Q, the key part of "Ctrl+Q" without its modifier.
        EXPECT_EQ(first->acceleratorKey, 0x51u);
        EXPECT_EQ(Hilites(first), (std::vector<std::pair<uint32_t, bool>>{{0, true}}));
        EXPECT_EQ(buttons[1]->family, 3);
        EXPECT_EQ(Hilites(buttons[1]), (std::vector<std::pair<uint32_t, bool>>{{1002, true}, {1003, false}}));
        EXPECT_TRUE(buttons[2]->getFlag(kKvButtonFlagDefaultMargins));
        EXPECT_EQ(buttons[2]->getLeftMargin(), 4);
        // Menu modes above 5 are stored one lower.
        std::vector<uint32_t> modes;
        // Buttons 3 to 8 cover both sides of that shift: mode 1 is in the file as 1, while 7, 8,
        // 9, 10 and 11 are there as 6, 7, 8, 9 and 10.
        for (size_t i = 3; i < 9; i++)
            modes.push_back(buttons[i]->menuMode);
        EXPECT_EQ(modes, (std::vector<uint32_t>{7, 1, 9, 8, 10, 11}));
        EXPECT_EQ(TextOf(KvNameGetString(buttons[3]->menuName)), "Menus");
        EXPECT_EQ(buttons[3]->menuLines, 7);
        EXPECT_EQ(buttons[4]->menuHistory, 2);
        // An empty menu name is none: the button's own text is its menu.
        EXPECT_EQ(buttons[4]->menuName, nullptr);
        EXPECT_EQ(buttons[5]->menuHistory, 3);
        // A Mac OS Roman a-umlaut stays on this player.
        EXPECT_EQ(buttons[9]->acceleratorKey, 0x8Au);
        // The same code that the key table below gives for "f1".
        EXPECT_EQ(buttons[10]->acceleratorKey, 65470u);
        // The 8100 stack is saved in the 7000 format and so has to equal buttons_7000.kvb. The two
        // generated files must therefore describe the same buttons. The other versions are
        // compared with the file they came from.
        uint32_t saveVersion = version == 8100 ? 7000 : version;
        std::string expected = ReadFile(Path("buttons_" + std::to_string(saveVersion) + ".kvb"));
        // Comparing the whole file also catches fields that no expectation above names.
        EXPECT_EQ(Save(stack, saveVersion), expected);
    }
}

TEST_F(ButtonRecordTest, CutRecordsFailAsCorrupted) {
    // The explicit length of 5 keeps the zero bytes. Built from the literal alone, the string
    // would end after \x08.
    ExpectCutRecordsFail("buttons_", 4, "buttons_7000.kvb", std::string("\x08\x00\x00\x03\xf2", 5));
}

// Margins, keys and per-card records as the saver writes them.
TEST_F(ButtonRecordTest, SavingFollowsTheButtonsFields) {
    KvStack *stack = Load("buttons_7000.kvb");
    ASSERT_NE(stack, nullptr);
    std::vector<KvButton *> buttons = Buttons(stack);
    ASSERT_EQ(buttons.size(), 12u);
    // "help" is beyond 16 bits: memory keeps it, the record its low word.
    KvAutoString help(MakeString("help"));
    buttons[0]->acceleratorKey = KvKeyCodeFromName(help);
    // A margin off the default clears defaultMargins at the save.
    buttons[2]->setLeftMargin(9);
    KvStack *again = LoadBytes(Save(stack, 7000));
    ASSERT_NE(again, nullptr);
    std::vector<KvButton *> reloaded = Buttons(again);
    // In memory the code is 0x1004FF6A, and its low 16 bits are what come back.
    EXPECT_EQ(reloaded[0]->acceleratorKey, 0xFF6Au);
    EXPECT_FALSE(reloaded[2]->getFlag(kKvButtonFlagDefaultMargins));
    EXPECT_EQ(reloaded[2]->getLeftMargin(), 9);
}

// --- key names --------------------------------------------------------------------

TEST(ButtonKeyNames, NamesAndCodesFollowTheTableOrder) {
    // "back" is the name expected from the reverse lookup. Several names can share a code, and
    // then one of them answers for both: "l1" and "F11" give 65480, which reads back as "f11". The
    // row "F11" also shows that case does not matter.
    struct Case {
        const char *name;
        uint32_t code;
        const char *back;
    } cases[] = {
        {"f1", 65470, "f1"},           {"F11", 65480, "f11"},      {"l1", 65480, "f11"},
        {"r13", 65502, "r13"},         {"f33", 65502, "r13"},      {"help", 0x1004FF6A, "help"},
        {"kp_enter", 65421, "kp_enter"}, {"enter", 65421, "kp_enter"}, {"pgup", 65365, "page_up"},
        {"space", 32, "space"},         {"delete", 65535, "delete"}, {"nosuch", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvAutoString name(MakeString(c.name));
        EXPECT_EQ(KvKeyCodeFromName(name), c.code);
        // An unknown name gives 0, which is not looked up again. EXPECT_STREQ takes two null
        // pointers as equal, so the "nosuch" row passes with a null "back".
        const char *back = c.code != 0 ? KvKeyNameFromCode(c.code) : nullptr;
        EXPECT_STREQ(back, c.back);
    }
}

// --- radio marks ------------------------------------------------------------------

TEST(ButtonRadioMarks, FourSixteenBySixteenGifs) {
    for (uint32_t index = 0; index < 4; index++) {
        uint32_t length = 0;
        const uint8_t *data = KvButtonRadioMarkData(index, length);
        ASSERT_NE(data, nullptr);
        // A GIF starts with a 6-byte signature and a 7-byte screen descriptor, 13 bytes together.
        // Asserting more than that makes the fixed offsets below valid to read.
        ASSERT_GT(length, 13u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), 6), "GIF89a");
        // GIF sizes are 16-bit with the low byte first, width at offset 6 and height at 8: the
        // bytes 16, 0 give 16 + 0 * 256.
        EXPECT_EQ(data[6] | data[7] << 8, 16);
        EXPECT_EQ(data[8] | data[9] << 8, 16);
        EXPECT_NE(data[10] & 0x80, 0) << "global colour table";
        // 0x3B is the GIF trailer, so the length reported must end exactly on the last byte of the
        // image.
        EXPECT_EQ(data[length - 1], 0x3B);
    }
    // Four open, hidden 16 x 16 images of no stack; a second set takes the
    // first one's place (nothing leaks), and destroying empties the globals.
    KvButtonCreateRadioMarkImages();
    KvButtonCreateRadioMarkImages();
    // These are the images of the second call, since the globals are read after it.
    for (KvImage *mark : {g_radioMarkOff, g_radioMarkOffPressed, g_radioMarkOn, g_radioMarkOnPressed}) {
        ASSERT_NE(mark, nullptr);
        EXPECT_GT(mark->getOpenCount(), 0u);
        EXPECT_FALSE(mark->getFlag(kKvObjectFlagVisible));
        EXPECT_EQ(mark->getStack(), nullptr);
        EXPECT_EQ(mark->getRect().width, 16);
        EXPECT_EQ(mark->getRect().height, 16);
    }
    KvButtonDestroyRadioMarkImages();
    EXPECT_EQ(g_radioMarkOn, nullptr);
    EXPECT_EQ(g_radioMarkOffPressed, nullptr);
}

} // namespace
