// The menu text parser: marks, escapes, mnemonics, accelerators and tags
// line by line, and the visitor's calls over a whole text.

#include <string>
#include <vector>

#include "engine/objects/controls/button.h"
#include "engine/objects/controls/menu_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "tests/support/script_object_support.h"

namespace {

// One parsed item with its strings copied, so that the expected rows can be written as plain
// literals and compared field by field.
struct Seen {
    uint32_t depth;
    std::string label;
    uint32_t flags;
    uint32_t key;
    // Filled only for a named key such as "f3", with the spelling of the text: "F3" stays "F3"
    // though the key code is the same. A key of one character leaves it empty.
    std::string keyName;
    // Bits: 1 is shift, 2 control, 4 alt.
    uint32_t modifiers;
    // The position in the finished label, counted from 1, with 0 for none. "Print&er" becomes
    // "Printer" and gives 6, the place of the "e".
    uint32_t mnemonic;
    // Equal to the label when the line names no tag, or an empty one as in "Bar/S|".
    std::string tag;
};

// Writes the visitor's calls into one string, so that a single comparison checks their number and
// their order.
class Collector : public KvMenuVisitor {
public:
    void start() override { calls += "start "; }
    void item(const KvMenuItemRecord &record) override {
        calls += "item ";
        items.push_back(Seen{record.depth, TextOf(record.label), record.flags, record.acceleratorKey,
                             TextOf(record.acceleratorKeyName), record.acceleratorModifiers, record.mnemonic,
                             TextOf(record.tag)});
    }
    void end(bool anyTagNotEmpty) override { calls += anyTagNotEmpty ? "end(tags)" : "end(none)"; }
    std::string calls;
    std::vector<Seen> items;
};

// Each call uses a new collector, and calls is overwritten rather than extended, so a test can
// pass the same string again.
std::vector<Seen> Parse(const std::string &text, uint8_t mode, std::string *calls = nullptr) {
    KvAutoString string;
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(KvStringCreateWithCString(text.c_str(), string.OutRef()));
    Collector collector;
    KvParseMenuString(string.Get(), collector, mode);
    if (calls != nullptr)
        *calls = collector.calls;
    return collector.items;
}

constexpr uint8_t kPulldown = kKvButtonMenuModePulldown;
constexpr uint8_t kPopup = kKvButtonMenuModePopup;
constexpr uint8_t kOption = kKvButtonMenuModeOption;
constexpr uint8_t kCombo = kKvButtonMenuModeComboBox;
constexpr uint8_t kTabbed = kKvButtonMenuModeTabbed;
constexpr uint32_t D = kKvMenuItemFlagDisabled, R = kKvMenuItemFlagRadio, M = kKvMenuItemFlagMarked;

// The mode belongs to the row because it changes the reading: "!cMarked" is a marked item in a
// pulldown and plain text in an option menu.
struct Row {
    const char *line;
    uint8_t mode;
    Seen expected;
};

// In "(((Paren" the first two parentheses give one literal "(" and the third disables. A single
// character without modifiers gets control, so "/S" has 2, and a lone "%" is the key itself. Shift
// is dropped for "5" and return but kept for left. Joining with "+" is not understood, so
// "ctrl+left" gives no key. In "Pipes/S|a|b" the tag starts after the last bar, which leaves
// "S|a", and that names no key.
const Row kRows[] = {
    // Nesting, disabled, key and tag together; a popup keeps the tag but no key.
    {"\t\t(Save/S|save", kPulldown, {2, "Save", D, 'S', "", 2, 0, "save"}},
    {"\t\t(Save/S|save", kPopup, {2, "Save", D, 0, "", 0, 0, "save"}},
    {"\t\t(Save/S|save", kTabbed, {2, "Save", D, 'S', "", 2, 0, "save"}},
    // Check and radio marks; a mark once set ends the marks.
    {"!cMarked", kPulldown, {0, "Marked", M, 0, "", 0, 0, "Marked"}},
    {"!nPlain", kPulldown, {0, "Plain", 0, 0, "", 0, 0, "Plain"}},
    {"!rChosen", kPulldown, {0, "Chosen", R | M, 0, "", 0, 0, "Chosen"}},
    {"!uOther", kPulldown, {0, "Other", R, 0, "", 0, 0, "Other"}},
    {"!c!rTwice", kPulldown, {0, "!rTwice", M, 0, "", 0, 0, "!rTwice"}},
    {"!!Bang", kPulldown, {0, "!Bang", 0, 0, "", 0, 0, "!Bang"}},
    {"!c", kPulldown, {0, "!c", 0, 0, "", 0, 0, "!c"}},
    {"!!", kPulldown, {0, "!", 0, 0, "", 0, 0, "!"}},
    {"!", kPulldown, {0, "!", 0, 0, "", 0, 0, "!"}},
    {"!cMarked", kOption, {0, "!cMarked", 0, 0, "", 0, 0, "!cMarked"}},
    // Parentheses: a pair is text, a third disables.
    {"((Paren", kPulldown, {0, "(Paren", 0, 0, "", 0, 0, "(Paren"}},
    {"(((Paren", kPulldown, {0, "(Paren", D, 0, "", 0, 0, "(Paren"}},
    {"(!c(X", kPulldown, {0, "X", D | M, 0, "", 0, 0, "X"}},
    {"(!cBoth", kPulldown, {0, "Both", D | M, 0, "", 0, 0, "Both"}},
    // Mnemonics and escapes.
    {"Print&er", kPulldown, {0, "Printer", 0, 0, "", 0, 6, "Printer"}},
    {"Save && Quit", kPulldown, {0, "Save & Quit", 0, 0, "", 0, 0, "Save & Quit"}},
    {"&A&B", kPulldown, {0, "A&B", 0, 0, "", 0, 1, "A&B"}},
    {"Amp&", kPulldown, {0, "Amp&", 0, 0, "", 0, 0, "Amp&"}},
    {"Save&/S", kPulldown, {0, "Save", 0, 'S', "", 2, 0, "Save"}},
    {"a\\/b\\", kPulldown, {0, "a/b", 0, 0, "", 0, 0, "a/b"}},
    {"\\", kPulldown, {0, "\\", 0, 0, "", 0, 0, "\\"}},
    {"Either//or", kPulldown, {0, "Either/or", 0, 0, "", 0, 0, "Either/or"}},
    {"In((side", kPulldown, {0, "In(side", 0, 0, "", 0, 0, "In(side"}},
    // Option menus: "/", "&" and tabs are text; combo boxes keep tabs as text too.
    {"\tA/B&C", kOption, {0, "\tA/B&C", 0, 0, "", 0, 0, "\tA/B&C"}},
    {"a//b", kOption, {0, "a//b", 0, 0, "", 0, 0, "a//b"}},
    {"\tA", kCombo, {0, "\tA", 0, 0, "", 0, 0, "\tA"}},
    // Accelerators: modifier names, named keys and the shift rule.
    {"Quit/ctrl shift q", kPulldown, {0, "Quit", 0, 'q', "", 3, 0, "Quit"}},
    {"Five/shift 5", kPulldown, {0, "Five", 0, '5', "", 0, 0, "Five"}},
    {"Three/f3", kPulldown, {0, "Three", 0, 65472, "f3", 0, 0, "Three"}},
    {"Three/F3", kPulldown, {0, "Three", 0, 65472, "F3", 0, 0, "Three"}},
    {"Left/ctrl+left", kPulldown, {0, "Left", 0, 0, "", 0, 0, "Left"}},
    {"Left/shift left", kPulldown, {0, "Left", 0, 65361, "left", 1, 0, "Left"}},
    {"Go/shift return", kPulldown, {0, "Go", 0, 65293, "return", 0, 0, "Go"}},
    {"Help/cmd help", kPulldown, {0, "Help", 0, 0x1004FF6A, "help", 2, 0, "Help"}},
    {"All/@#%x", kPulldown, {0, "All", 0, 'x', "", 7, 0, "All"}},
    {"Opt/option alt o", kPulldown, {0, "Opt", 0, 'o', "", 4, 0, "Opt"}},
    {"Word/commandcontrolw", kPulldown, {0, "Word", 0, 'w', "", 2, 0, "Word"}},
    {"Wrong/ctrl nosuchkey", kPulldown, {0, "Wrong", 0, 0, "", 0, 0, "Wrong"}},
    {"Trail/ctrl ", kPulldown, {0, "Trail", 0, 0, "", 0, 0, "Trail"}},
    {"One/%", kPulldown, {0, "One", 0, '%', "", 2, 0, "One"}},
    // Tags.
    {"Named/|word", kPulldown, {0, "Named", 0, 0, "", 0, 0, "word"}},
    {"Bar/S|", kPulldown, {0, "Bar", 0, 'S', "", 2, 0, "Bar"}},
    {"Pipes/S|a|b", kPulldown, {0, "Pipes", 0, 0, "", 0, 0, "b"}},
    {"No/|", kPulldown, {0, "No", 0, 0, "", 0, 0, "No"}},
    {"a|b", kPulldown, {0, "a|b", 0, 0, "", 0, 0, "a|b"}},
    {"", kPulldown, {0, "", 0, 0, "", 0, 0, ""}},
};

TEST(MenuText, EachLineGivesItsItem) {
    for (const Row &row : kRows) {
        // Many rows share a label or a line, so a failure is reported with both the line and the
        // mode.
        SCOPED_TRACE(std::string(row.line) + " mode " + std::to_string(row.mode));
        std::vector<Seen> items = Parse(row.line, row.mode);
        // Checked before the first element is used; a line without a line break gives exactly one
        // item, even the empty one.
        ASSERT_EQ(items.size(), 1u);
        const Seen &seen = items[0], &want = row.expected;
        EXPECT_EQ(seen.depth, want.depth);
        EXPECT_EQ(seen.label, want.label);
        EXPECT_EQ(seen.flags, want.flags);
        EXPECT_EQ(seen.key, want.key);
        EXPECT_EQ(seen.keyName, want.keyName);
        EXPECT_EQ(seen.modifiers, want.modifiers);
        EXPECT_EQ(seen.mnemonic, want.mnemonic);
        EXPECT_EQ(seen.tag, want.tag);
    }
}

TEST(MenuText, VisitorSeesEveryLineBetweenStartAndEnd) {
    std::string calls;
    // The line break at the end opens a fifth, empty line, and the empty line in the middle counts
    // as well. Blank lines are thus items of their own and keep their place in the numbering.
    std::vector<Seen> items = Parse("File\n\tOpen\n\n\t\tDeep\n", kPulldown, &calls);
    EXPECT_EQ(calls, "start item item item item item end(tags)");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].depth, 1u);
    EXPECT_EQ(items[2].label, "");
    EXPECT_EQ(items[3].depth, 2u);
    // One line break gives two empty items. Neither has a tag, as an empty label leaves nothing to
    // fall back on, so the end reports none.
    Parse("\n", kPulldown, &calls);
    EXPECT_EQ(calls, "start item item end(none)");
    // Depth is counted however deep the text goes; the panel builder caps it.
    items = Parse(std::string(40, '\t') + "Far", kPulldown);
    EXPECT_EQ(items[0].depth, 40u);
}

} // namespace
