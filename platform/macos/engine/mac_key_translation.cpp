// The key-code table and the character rules of key events.
#include "platform/macos/engine/mac_key_translation.h"

#include <array>

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// A Mac virtual key code's engine key code without and with Shift or Caps
// Lock.
struct KeyEntry {
    // Must stay below 128, as it indexes the arrays of KeyTables.
    uint8_t mac;
    uint16_t plain;
    uint16_t shifted;
};

// Rows may come in any order, since Tables() files each under its mac code. Two equal codes in a
// row mean that Shift and Caps Lock make no difference.
constexpr KeyEntry kKeyTable[] = {
    // Letters.
    {0, 'a', 'A'}, {1, 's', 'S'}, {2, 'd', 'D'}, {3, 'f', 'F'}, {4, 'h', 'H'}, {5, 'g', 'G'}, {6, 'z', 'Z'},
    {7, 'x', 'X'}, {8, 'c', 'C'}, {9, 'v', 'V'}, {11, 'b', 'B'}, {12, 'q', 'Q'}, {13, 'w', 'W'}, {14, 'e', 'E'},
    {15, 'r', 'R'}, {16, 'y', 'Y'}, {17, 't', 'T'}, {31, 'o', 'O'}, {32, 'u', 'U'}, {34, 'i', 'I'}, {35, 'p', 'P'},
    {37, 'l', 'L'}, {38, 'j', 'J'}, {40, 'k', 'K'}, {45, 'n', 'N'}, {46, 'm', 'M'},
    // Digits and punctuation.
    {18, '1', '!'}, {19, '2', '@'}, {20, '3', '#'}, {21, '4', '$'}, {23, '5', '%'}, {22, '6', '^'}, {26, '7', '&'},
    {28, '8', '*'}, {25, '9', '('}, {29, '0', ')'}, {27, '-', '_'}, {24, '=', '+'}, {33, '[', '{'}, {30, ']', '}'},
    {42, '\\', '|'}, {41, ';', ':'}, {39, '\'', '"'}, {43, ',', '<'}, {47, '.', '>'}, {44, '/', '?'}, {50, '`', '~'},
    {49, 0x20, 0x20}, {10, 0xA7, 0xA7},
    // Return, Tab, Delete, Escape; the modifier keys.
    {36, 0xFF0D, 0xFF0D}, {48, 0xFF09, 0xFF09}, {51, 0xFF08, 0xFF08}, {53, 0xFF1B, 0xFF1B}, {55, 0xFFE7, 0xFFE7},
    {54, 0xFFE8, 0xFFE8}, {56, 0xFFE1, 0xFFE1}, {60, 0xFFE2, 0xFFE2}, {59, 0xFFE3, 0xFFE3}, {62, 0xFFE4, 0xFFE4},
    {57, 0xFFE5, 0xFFE5}, {58, 0xFFE9, 0xFFE9}, {61, 0xFFEA, 0xFFEA},
    // Function keys.
    {122, 0xFFBE, 0xFFBE}, {120, 0xFFBF, 0xFFBF}, {99, 0xFFC0, 0xFFC0}, {118, 0xFFC1, 0xFFC1}, {96, 0xFFC2, 0xFFC2},
    {97, 0xFFC3, 0xFFC3}, {98, 0xFFC4, 0xFFC4}, {100, 0xFFC5, 0xFFC5}, {101, 0xFFC6, 0xFFC6}, {109, 0xFFC7, 0xFFC7},
    {103, 0xFFC8, 0xFFC8}, {111, 0xFFC9, 0xFFC9}, {106, 0xFFCD, 0xFFCD}, {64, 0xFFCE, 0xFFCE}, {79, 0xFFCF, 0xFFCF},
    {80, 0xFFD0, 0xFFD0}, {90, 0xFFD1, 0xFFD1},
    // Navigation.
    {114, 0xFF6A, 0xFF6A}, {115, 0xFF50, 0xFF50}, {123, 0xFF51, 0xFF51}, {126, 0xFF52, 0xFF52}, {124, 0xFF53, 0xFF53},
    {125, 0xFF54, 0xFF54}, {116, 0xFF55, 0xFF55}, {121, 0xFF56, 0xFF56}, {119, 0xFF57, 0xFF57}, {117, 0xFFFF, 0xFFFF},
    // Keypad operators.
    {71, 0xFF7F, 0xFF7F}, {76, 0xFF8D, 0xFF8D}, {67, 0xFFAA, 0xFFAA}, {69, 0xFFAB, 0xFFAB}, {78, 0xFFAD, 0xFFAD},
    {75, 0xFFAF, 0xFFAF}, {81, 0xFFBD, 0xFFBD},
    // Keys the engine knows only as "some key".
    {63, 0xFFFE, 0xFFFE}, {72, 0xFFFE, 0xFFFE}, {73, 0xFFFE, 0xFFFE}, {74, 0xFFFE, 0xFFFE}, {93, 0xFFFE, 0xFFFE},
    {94, 0xFFFE, 0xFFFE}, {95, 0xFFFE, 0xFFFE}, {102, 0xFFFE, 0xFFFE}, {104, 0xFFFE, 0xFFFE},
    // Keypad digits and the rest that change with Shift.
    {65, 0xFF9F, 0xFFAE}, {82, 0xFF9E, 0xFFB0}, {83, 0xFF9C, 0xFFB1}, {84, 0xFF99, 0xFFB2}, {85, 0xFF9B, 0xFFB3},
    {86, 0xFF96, 0xFFB4}, {87, 0xFF9D, 0xFFB5}, {88, 0xFF98, 0xFFB6}, {89, 0xFF95, 0xFFB7}, {91, 0xFF97, 0xFFB8},
    {92, 0xFF9A, 0xFFB9}, {105, 0xFFCA, 0xFF62}, {107, 0xFF14, 0xFF20}, {113, 0xFF13, 0xFF6B},
};

// The arrays start out zeroed, so a key code with no row in kKeyTable reads as 0.
struct KeyTables {
    std::array<uint16_t, 128> plain{};
    std::array<uint16_t, 128> shifted{};
};

const KeyTables &Tables() {
    // Built on the first call and constant afterwards, so a lookup is a plain array read; the
    // language guards the initialisation against concurrent first calls.
    static const KeyTables tables = [] {
        KeyTables built;
        for (const KeyEntry &entry : kKeyTable) {
            built.plain[entry.mac] = entry.plain;
            built.shifted[entry.mac] = entry.shifted;
        }
        return built;
    }();
    return tables;
}

// One code point of a string of one unit or one surrogate pair; -1 for
// anything else.
int32_t CodePointOf(const std::u16string &text) {
    if (text.size() == 1)
        return text[0];
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A pair in the wrong
    // order, like empty or longer text, gives -1.
    if (text.size() == 2 && text[0] >= 0xD800 && text[0] < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
        return 0x10000 + ((int32_t(text[0]) - 0xD800) << 10) + (int32_t(text[1]) - 0xDC00);
    return -1;
}

} // namespace

uint32_t KvPlatformMapKeyCode(uint32_t macKeyCode, uint32_t flags) {
    // Keeps the index inside the 128-entry arrays.
    if (macKeyCode > 127)
        return 0;
    // Caps Lock counts as Shift for every key, not just for letters: key 18 gives '!' under
    // either.
    bool shifted = (flags & (kKvMacKeyFlagShift | kKvMacKeyFlagCapsLock)) != 0;
    return shifted ? Tables().shifted[macKeyCode] : Tables().plain[macKeyCode];
}

// Codes 82 to 92 are in except 90, which the key table lists among the function keys.
bool KvMacKeyIsOnKeypad(uint32_t macKeyCode) {
    switch (macKeyCode) {
    case 65: case 67: case 69: case 71: case 75: case 76: case 78: case 81: case 82: case 83: case 84: case 85:
    case 86: case 87: case 88: case 89: case 91: case 92:
        return true;
    default:
        return false;
    }
}

// Modifiers 0x3 on key 82 give 0x20000 | 0x100000 | 0x200000 = 0x320000. Bits above 0x10 are
// ignored.
uint32_t KvMacKeyFlags(uint16_t modifiers, uint32_t macKeyCode) {
    uint32_t flags = 0;
    if (modifiers & 0x1)
        flags |= kKvMacKeyFlagShift;
    if (modifiers & 0x2)
        flags |= kKvMacKeyFlagCommand;
    if (modifiers & 0x4)
        flags |= kKvMacKeyFlagOption;
    if (modifiers & 0x8)
        flags |= kKvMacKeyFlagControl;
    if (modifiers & 0x10)
        flags |= kKvMacKeyFlagCapsLock;
    if (KvMacKeyIsOnKeypad(macKeyCode))
        flags |= kKvMacKeyFlagNumericPad;
    return flags;
}

KvMacTranslatedKey KvMacTranslateKey(uint32_t macKeyCode, uint32_t flags, const std::u16string &characters,
                                     const std::u16string &charactersIgnoringModifiers) {
    KvMacTranslatedKey key = {int32_t(KvPlatformMapKeyCode(macKeyCode, flags)), -1, -1};
    // Has to come before the range test below: keypad key 82 maps to 0xFF9E, which lies in that
    // range, and would lose its character. The test goes by the flag, so the caller must have set
    // it, as KvMacKeyFlags does.
    if ((flags & kKvMacKeyFlagNumericPad) != 0) {
        key.unmapped = CodePointOf(characters);
        key.mapped = key.unmapped;
        return key;
    }
    // Return, the arrows, the modifier keys and their like leave with both characters at -1; the
    // key code alone tells what they are.
    if (key.keyCode >= 0xFF01 && key.keyCode <= 0xFFFF)
        return key;
    // With Command held, mapped takes the character typed without modifiers and unmapped the
    // event's own; without Command it is the other way round.
    if ((flags & kKvMacKeyFlagCommand) != 0) {
        key.mapped = CodePointOf(charactersIgnoringModifiers);
        key.unmapped = CodePointOf(characters);
    } else {
        key.mapped = CodePointOf(characters);
        key.unmapped = CodePointOf(charactersIgnoringModifiers);
        // Control turns A into character 1, a control code; mapped then goes back to the character
        // without modifiers, here 'a'.
        if ((flags & kKvMacKeyFlagControl) != 0 && key.mapped >= 0 && key.mapped < 32)
            key.mapped = key.unmapped;
    }
    // Cocoa's private function-key characters are no text.
    if (key.mapped >= 0xF700 && key.mapped <= 0xF8FE) {
        key.mapped = -1;
        key.unmapped = -1;
    }
    // When the text behind mapped is empty or holds several characters, the other one stands in;
    // if that has none either, both stay -1.
    if (key.mapped == -1)
        key.mapped = key.unmapped;
    return key;
}

std::u16string KvMacUtf16OfUtf8(const std::string &text) {
    KvAutoString string;
    if (!KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                 kKvTextEncodingUTF8, false, string.OutRef()))
        return std::u16string();
    // Sized by the string's UTF-16 length and not by the bytes given: an accented letter of two
    // UTF-8 bytes takes one unit, a character beyond U+FFFF takes two.
    std::u16string units(KvStringGetLength(string), u'\0');
    if (!units.empty())
        KvStringGetChars(string, KvIndexRange{0, uint32_t(units.size())}, reinterpret_cast<KvUnichar *>(units.data()));
    return units;
}
