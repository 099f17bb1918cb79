/*
 * Finds the Windows virtual key for an XKB key name such as AC01 or RTRN. The name tells where a
 * key sits, not what it types, so the result follows the US arrangement whatever layout is active.
 * Irregular names come from a table, and regular rows, function keys and keypad digits are
 * computed.
 */
#include "platform/windows/standin/x11/win_x11_keys.h"

#include <cstring>

#include "platform/windows/standin/win_user.h"

namespace {

struct Place {
    const char *name;
    uint32_t key;
    // Tells apart keys that share a code: RTRN and KPEN are both VK_RETURN, and only the keypad's
    // is extended.
    bool extended;
};

const Place kPlaces[] = {
    {"TLDE", VK_OEM_3, false},  {"AE11", VK_OEM_MINUS, false}, {"AE12", VK_OEM_PLUS, false},
    {"BKSP", VK_BACK, false},   {"TAB", VK_TAB, false},        {"AD11", VK_OEM_4, false},
    {"AD12", VK_OEM_6, false},  {"BKSL", VK_OEM_5, false},     {"CAPS", VK_CAPITAL, false},
    {"AC10", VK_OEM_1, false},  {"AC11", VK_OEM_7, false},     {"RTRN", VK_RETURN, false},
    {"LFSH", VK_SHIFT, false},  {"LSGT", 0xE2, false},         {"AB08", VK_OEM_COMMA, false},
    {"AB09", VK_OEM_PERIOD, false}, {"AB10", VK_OEM_2, false}, {"RTSH", VK_SHIFT, false},
    {"LCTL", VK_CONTROL, false}, {"LWIN", VK_LWIN, true},      {"LALT", VK_MENU, false},
    {"SPCE", VK_SPACE, false},  {"RALT", VK_MENU, true},       {"RWIN", VK_RWIN, true},
    {"COMP", VK_APPS, true},    {"MENU", VK_APPS, true},       {"RCTL", VK_CONTROL, true},
    {"ESC", VK_ESCAPE, false},  {"PRSC", VK_SNAPSHOT, true},   {"SCLK", VK_SCROLL, false},
    {"PAUS", VK_PAUSE, false},  {"INS", VK_INSERT, true},      {"HOME", VK_HOME, true},
    {"PGUP", VK_PRIOR, true},   {"DELE", VK_DELETE, true},     {"END", VK_END, true},
    {"PGDN", VK_NEXT, true},    {"UP", VK_UP, true},           {"LEFT", VK_LEFT, true},
    {"DOWN", VK_DOWN, true},    {"RGHT", VK_RIGHT, true},      {"NMLK", VK_NUMLOCK, true},
    {"KPDV", VK_DIVIDE, true},  {"KPMU", VK_MULTIPLY, false},  {"KPSU", 0x6D, false},
    {"KPAD", 0x6B, false},      {"KPEN", VK_RETURN, true},     {"KPDL", 0x6E, false},
};

// The rows of letters and digits, left to right.
const char *const kDigits = "1234567890";
// Letters and digits serve as their own virtual key codes, so these strings must stay upper case.
// Each row pairs with the letter at the same index in kRowLetters.
const char *const kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
const char kRowLetters[] = {'D', 'C', 'B'};

} // namespace

KvWinX11VirtualKey KvWinX11VirtualKeyOf(const std::string &name) {
    // Must come first: AE11 or AC10 also fit the pattern below but lie past the end of their rows
    // there.
    for (const Place &place : kPlaces)
        if (name == place.name)
            return KvWinX11VirtualKey{place.key, place.extended};
    // AE01..AE10, AD01.., AC01.., AB01..; FK01..FK24; KP0..KP9.
    if (name.size() == 4 && name[0] == 'A' && name[2] >= '0' && name[2] <= '9' && name[3] >= '0' && name[3] <= '9') {
        // Columns count from 1: AD03 is the third key of QWERTYUIOP, 'E', and AE10 is '0'.
        size_t column = size_t((name[2] - '0') * 10 + (name[3] - '0'));
        // Column 0 would make the index below wrap around.
        if (column == 0)
            return {};
        if (name[1] == 'E')
            return column <= 10 ? KvWinX11VirtualKey{uint32_t(kDigits[column - 1]), false} : KvWinX11VirtualKey{};
        for (size_t row = 0; row < 3; row++)
            if (name[1] == kRowLetters[row])
                return column <= std::strlen(kRows[row]) ? KvWinX11VirtualKey{uint32_t(kRows[row][column - 1]), false}
                                                          : KvWinX11VirtualKey{};
        return {};
    }
    if (name.size() == 4 && name.compare(0, 2, "FK") == 0) {
        int number = (name[2] - '0') * 10 + (name[3] - '0');
        // F1 to F24 have consecutive codes, so FK05 gives VK_F1 + 4, which is VK_F5.
        return number >= 1 && number <= 24 ? KvWinX11VirtualKey{uint32_t(VK_F1 + number - 1), false}
                                           : KvWinX11VirtualKey{};
    }
    // The length keeps this to the digits; KPDV and its like have four letters and were found in
    // the table.
    if (name.size() == 3 && name.compare(0, 2, "KP") == 0 && name[2] >= '0' && name[2] <= '9')
        return KvWinX11VirtualKey{uint32_t(VK_NUMPAD0 + (name[2] - '0')), false};
    return {};
}
