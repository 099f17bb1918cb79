/*
 * Turns the text of a menu into item records, one for each line, and hands them to a visitor:
 * start() first, item() in line order, end() last. ParseLine() takes the marks before the label,
 * then the label, then the part after a "/", whose key goes to ParseKey() and on to the key name
 * table. The menu mode decides which marks have a meaning. Nothing is kept between lines except
 * whether a tag was seen. Empty or null text still yields one empty item.
 */
#include "engine/objects/controls/menu_text.h"

#include <string>

#include "engine/objects/controls/button.h"
#include "engine/objects/controls/key_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"

namespace {

// The names must be in lower case, because MatchModifier() lowers only the text it compares them
// with.
struct ModifierName {
    const char16_t *name;
    uint8_t bits;
};

// Tried in this order, so the longer spellings win over their prefixes.
constexpr ModifierName kModifierNames[] = {
    {u"shift", kKvMenuModifierShift},     {u"@", kKvMenuModifierShift},       {u"option", kKvMenuModifierOption},
    {u"opt", kKvMenuModifierOption},      {u"alt", kKvMenuModifierOption},    {u"#", kKvMenuModifierOption},
    {u"control", kKvMenuModifierCommand}, {u"ctrl", kKvMenuModifierCommand},  {u"%", kKvMenuModifierCommand},
    {u"command", kKvMenuModifierCommand}, {u"cmd", kKvMenuModifierCommand},   {u"^", kKvMenuModifierCommand},
};

using Units = std::u16string;

// Only A to Z are changed, which is enough for the names in the table.
char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : c; }

// The length of the modifier name the text continues with at the index, and its bits.
uint32_t MatchModifier(const Units &text, size_t at, uint8_t &r_bits) {
    // The index must not lie beyond the end of the text, or the unsigned subtraction below would
    // wrap. When nothing matches the result is 0 and r_bits is left alone.
    for (const ModifierName &row : kModifierNames) {
        size_t length = std::char_traits<char16_t>::length(row.name);
        if (text.size() - at < length)
            continue;
        size_t index = 0;
        while (index < length && Lower(text[at + index]) == row.name[index])
            index++;
        if (index == length) {
            r_bits = row.bits;
            return uint32_t(length);
        }
    }
    return 0;
}

// The code point of a text of exactly one character (a surrogate pair counts as one); 0 otherwise.
uint32_t SingleCharacter(const Units &text) {
    if (text.size() == 1)
        return text[0];
    // Each half of the pair supplies 10 bits: for D83D DE00 the high half gives 0x3D << 10 =
    // 0xF400 and the low half 0x200, and with 0x10000 that makes 0x1F600.
    if (text.size() == 2 && text[0] >= 0xD800 && text[0] < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
        return 0x10000 + ((uint32_t(text[0]) - 0xD800) << 10) + (uint32_t(text[1]) - 0xDC00);
    return 0;
}

// What ParseLine() gathers for one line. The mnemonic is a position in the label counted from 1,
// with 0 for none, and a key of 0 means no accelerator.
struct Item {
    uint32_t depth = 0;
    uint8_t flags = 0;
    uint32_t mnemonic = 0;
    uint32_t key = 0;
    uint8_t modifiers = 0;
    Units label, keyName, tag;
    bool tagWritten = false;
};

// A lone character implies the command modifier, so "K" is command with K. Longer text gets just
// the modifiers it names: "control f5" gives the command bit and the code 65474.
void ParseKey(const Units &accelerator, Item &item) {
    uint32_t single = SingleCharacter(accelerator);
    if (single != 0) {
        item.key = single;
        item.modifiers = kKvMenuModifierCommand;
    } else {
        size_t at = 0;
        uint8_t modifiers = 0;
        for (;;) {
            while (at < accelerator.size() && accelerator[at] == ' ')
                at++;
            // The last character is left as the key even if it is also a modifier sign, so "^^"
            // means the key "^" with the command modifier.
            if (accelerator.size() - at <= 1)
                break;
            uint8_t bits = 0;
            uint32_t length = MatchModifier(accelerator, at, bits);
            if (length == 0)
                break;
            at += length;
            modifiers |= bits;
        }
        Units rest = accelerator.substr(at);
        single = SingleCharacter(rest);
        if (single != 0) {
            item.key = single;
        } else {
            KvAutoString name;
            uint32_t code = rest.empty() || !KvStringCreateWithChars(rest.data(), uint32_t(rest.size()), name.OutRef())
                                ? 0
                                : KvKeyCodeFromName(name.Get());
            // An empty rest, an unknown name and a failed string creation all end here. The
            // modifiers are dropped too, so "ctrl foo" leaves no accelerator at all.
            if (code == 0) {
                item.key = 0;
                modifiers = 0;
            } else {
                item.key = code;
                item.keyName = rest;
            }
        }
        item.modifiers = modifiers;
    }
    // Shift only counts with letters: "shift 5" is the key 5.
    if (item.key == 0 || item.key > 0x10FFFF || !KvUnicodeIsAlphabetic(KvCodepoint(item.key)))
        item.modifiers &= uint8_t(~kKvMenuModifierShift);
}

// In option mode "!", "&" and "/" are plain label text, though "(" still disables the item.
// Leading tabs set the depth except in the option and combo box modes, where they stay in the
// label.
void ParseLine(const char16_t *chars, size_t count, uint8_t mode, Item &item) {
    bool option = mode == kKvButtonMenuModeOption;
    bool nesting = !option && mode != kKvButtonMenuModeComboBox;
    size_t p = 0;

    // Marks before the label.
    while (p < count) {
        char16_t c = chars[p];
        if (c == '\t') {
            if (item.depth == 0 && nesting) {
                while (p < count && chars[p] == '\t') {
                    item.depth++;
                    p++;
                }
            } else {
                item.label.push_back('\t');
                p++;
            }
        } else if (c == '!') {
            // The mark needs text after it: "!cBold" is a marked item named Bold, but "!c" alone
            // is a label. Once a marked or radio flag is set, a further "!" starts the label.
            if ((item.flags & (kKvMenuItemFlagRadio | kKvMenuItemFlagMarked)) != 0 || option || count - p <= 2)
                break;
            char16_t state = chars[p + 1];
            p += 2;
            if (state == '!')
                item.label.push_back('!');
            else if (state == 'c')
                item.flags |= kKvMenuItemFlagMarked;
            else if (state == 'r')
                item.flags |= kKvMenuItemFlagRadio | kKvMenuItemFlagMarked;
            else if (state != 'n')
                item.flags |= kKvMenuItemFlagRadio;
        } else if (c == '(') {
            // A doubled "(" is a literal one and a single "(" disables the item, so "(((x" is a
            // disabled item labelled "(x".
            p++;
            if (p < count && chars[p] == '(') {
                p++;
                item.label.push_back('(');
            } else {
                bool was = (item.flags & kKvMenuItemFlagDisabled) != 0;
                item.flags |= kKvMenuItemFlagDisabled;
                if (was)
                    break;
            }
        } else {
            break;
        }
    }

    // The label, up to the accelerator part.
    bool escapes = count > 1;
    bool accelerator = false;
    bool mnemonicSeen = false;
    while (p < count) {
        char16_t c = chars[p];
        char16_t next = p + 1 < count ? chars[p + 1] : 0;
        // The character after a backslash is taken as it is, so it cannot start a mnemonic or
        // accelerator. A backslash at the end of the line is dropped.
        if (escapes && c == '\\') {
            if (p + 1 < count)
                item.label.push_back(next);
            p += 2;
            continue;
        }
        if (escapes && c == '(' && next == '(') {
            item.label.push_back('(');
            p += 2;
            continue;
        }
        if (escapes && !option && next == c && (c == '!' || c == '&' || c == '/')) {
            item.label.push_back(c);
            p += 2;
            continue;
        }
        // The position is that of the character about to be added: in "Sa&ve" the label holds two
        // characters, so the mnemonic is 3, the "v". A later single "&" stays in the label.
        if (!option && c == '&' && !mnemonicSeen && p + 1 < count) {
            mnemonicSeen = true;
            item.mnemonic = uint32_t(item.label.size()) + 1;
            p++;
            continue;
        }
        if (!option && c == '/') {
            p++;
            accelerator = true;
            break;
        }
        item.label.push_back(c);
        p++;
    }

    // An "&" just before the accelerator marks no character of the label.
    if (item.mnemonic > item.label.size())
        item.mnemonic = 0;
    if (accelerator) {
        size_t end = count;
        // The search runs from the end, so the last bar counts: "X|cut" gives the key X and the
        // tag "cut", and "a|b|c" gives the tag "c".
        for (size_t at = count; at > p; at--) {
            if (chars[at - 1] == '|') {
                if (at < count)
                    item.tag.assign(chars + at, count - at);
                // A line ending in the separator has no tag, nor is the bar part of the key.
                end = at - 1;
                break;
            }
        }
        // In other modes the accelerator text is cut from the label but sets no key; a tag is
        // still taken.
        if (mode == kKvButtonMenuModePulldown || mode == kKvButtonMenuModeTabbed)
            ParseKey(Units(chars + p, end - p), item);
    }
    // This must be noted before the label is used as the fallback, or a written tag could not be
    // told from a copied label.
    item.tagWritten = !item.tag.empty();
    if (item.tag.empty())
        item.tag = item.label;
}

bool MakeString(const Units &units, KvAutoString &r_string) {
    return KvStringCreateWithChars(units.data(), uint32_t(units.size()), r_string.OutRef());
}

} // namespace

void KvParseMenuString(KvStringRef text, KvMenuVisitor &visitor, uint8_t menuMode) {
    uint32_t length = text != nullptr ? KvStringGetLength(text) : 0;
    Units chars(length, u'\0');
    if (length > 0)
        KvStringGetChars(text, KvIndexRange{0, length}, chars.data());
    visitor.start();
    bool anyTag = false;
    size_t lineStart = 0;
    for (;;) {
        size_t lineEnd = chars.find(u'\n', lineStart);
        if (lineEnd == Units::npos)
            lineEnd = chars.size();
        Item item;
        ParseLine(chars.data() + lineStart, lineEnd - lineStart, menuMode, item);
        anyTag = anyTag || !item.tag.empty();
        // These hold the strings whose references go into the record. They are declared before the
        // visitor call so that they last through it, and they end with this pass of the loop.
        KvAutoString label, keyName, tag;
        // Out of memory leaves a field empty rather than stopping the menu.
        KvMenuItemRecord record;
        record.depth = item.depth;
        record.label = MakeString(item.label, label) ? label.Get() : kKvEmptyString;
        record.flags = item.flags;
        record.acceleratorKey = item.key;
        record.acceleratorKeyName = MakeString(item.keyName, keyName) ? keyName.Get() : kKvEmptyString;
        record.acceleratorModifiers = item.modifiers;
        record.mnemonic = item.mnemonic;
        record.tag = MakeString(item.tag, tag) ? tag.Get() : kKvEmptyString;
        record.tagWritten = item.tagWritten;
        record.menuMode = menuMode;
        visitor.item(record);
        // Reaching the end of the text finishes the loop, while a newline as the last character
        // leads to one more pass. "A\n" therefore gives two items, the second with an empty label.
        if (lineEnd >= chars.size())
            break;
        lineStart = lineEnd + 1;
    }
    visitor.end(anyTag);
}
