// Virtual keys to engine key codes: the AltGr detector, the modifier state
// and the key table with its normal and shifted columns.
#include "platform/windows/engine/win_screen.h"

namespace {

// One key's codes without and with shift; a key that shift does not change repeats its code in
// both columns.
struct KeyRow {
    uint32_t virtualKey;
    uint32_t normal;
    uint32_t shifted;
};

const KeyRow kRows[] = {
    {VK_BACK, 0xFF08, 0xFF08},      {VK_TAB, 0xFF09, 0xFF09},       {VK_RETURN, 0xFF0D, 0xFF0D},
    {VK_ESCAPE, 0xFF1B, 0xFF1B},    {VK_CLEAR, 0xFFBD, 0xFFB5},     {VK_SHIFT, 0xFFE1, 0xFFE1},
    {VK_CONTROL, 0xFFE3, 0xFFE3},   {VK_MENU, 0xFFE9, 0xFFE9},      {VK_CAPITAL, 0xFFE5, 0xFFE5},
    {VK_PAUSE, 0xFF13, 0xFF6B},     {VK_SPACE, 0x20, 0x20},         {VK_PRIOR, 0xFF55, 0xFF55},
    {VK_NEXT, 0xFF56, 0xFF56},      {VK_END, 0xFF57, 0xFF57},       {VK_HOME, 0xFF50, 0xFF50},
    {VK_LEFT, 0xFF51, 0xFF51},      {VK_UP, 0xFF52, 0xFF52},        {VK_RIGHT, 0xFF53, 0xFF53},
    {VK_DOWN, 0xFF54, 0xFF54},      {VK_SELECT, 0xFF60, 0xFF60},    {VK_PRINT, 0xFF61, 0xFF61},
    {VK_EXECUTE, 0xFF62, 0xFF62},   {VK_SNAPSHOT, 0xFF61, 0xFF61},  {VK_INSERT, 0xFF63, 0xFF63},
    {VK_DELETE, 0xFFFF, 0xFFFF},    {VK_HELP, 0xFF6A, 0xFF6A},      {VK_LWIN, 0xFF6C, 0xFF6C},
    {VK_RWIN, 0xFF6D, 0xFF6D},      {VK_APPS, 0xFF67, 0xFF67},      {VK_NUMLOCK, 0xFF7F, 0xFF7F},
    {VK_SCROLL, 0xFF14, 0xFF20},    {VK_OEM_1, ';', ':'},           {VK_OEM_PLUS, '=', '+'},
    {VK_OEM_COMMA, ',', '<'},       {VK_OEM_MINUS, '-', '_'},       {VK_OEM_PERIOD, '.', '>'},
    {VK_OEM_2, '/', '?'},           {VK_OEM_3, '`', '~'},           {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},          {VK_OEM_6, ']', '}'},           {VK_OEM_7, '\'', '"'},
};

// Indexed by the digit on the key, following the US layout: shift with 2 gives 0x40, the at sign.
const uint32_t kShiftedDigits[10] = {0x29, 0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x28};
// Indexed by the keypad digit, so 7 gives 0xFF95 and 0 gives 0xFF9E.
const uint32_t kShiftedKeypad[10] = {0xFF9E, 0xFF9C, 0xFF99, 0xFF9B, 0xFF96, 0xFF9D, 0xFF98, 0xFF95, 0xFF97, 0xFF9A};

// Bit 24 of a key message's lParam marks an extended key, which tells right Ctrl and right Alt
// from the left ones and keypad Enter from the main one.
constexpr LPARAM kExtended = LPARAM(1) << 24;
constexpr uint16_t kShift = 1, kControl = 2, kAlt = 4, kCapsLock = 128;

} // namespace

// Contiguous key ranges are computed first and the rest looked up in kRows. Keys above 222, the
// value of VK_OEM_7, come back unchanged; a key at or below it that nothing covers gives 0.
uint32_t KvWinKeyTableCode(uint32_t key, bool shifted) {
    if (key > 222)
        return key;
    if (key >= '0' && key <= '9')
        return shifted ? kShiftedDigits[key - '0'] : key;
    // Virtual letter keys equal the ASCII capitals, so adding 32 gives the small letter: 65
    // becomes 97.
    if (key >= 'A' && key <= 'Z')
        return shifted ? key : key + 32;
    // Keypad 3 gives 0xFFB3 unshifted and 0xFF9B shifted.
    if (key >= uint32_t(VK_NUMPAD0) && key <= uint32_t(VK_NUMPAD0) + 9)
        return shifted ? kShiftedKeypad[key - VK_NUMPAD0] : 0xFFB0 + key - VK_NUMPAD0;
    if (key >= uint32_t(VK_MULTIPLY) && key <= uint32_t(VK_DIVIDE))
        return 0xFFAA + key - VK_MULTIPLY;
    // F1 gives 0xFFBE and F24, 23 further on, 0xFFD5.
    if (key >= uint32_t(VK_F1) && key <= uint32_t(VK_F24))
        return 0xFFBE + key - VK_F1;
    for (const KeyRow &row : kRows)
        if (row.virtualKey == key)
            return shifted ? row.shifted : row.normal;
    return 0;
}

// Also updates the screen's AltGr and modifier state, so it depends on seeing key presses in the
// order they came.
uint32_t KvWinKeyTranslate(KvWinScreen &screen, WPARAM virtualKey, LPARAM lParam) {
    KvWinInputState &input = screen.input();
    bool extended = (lParam & kExtended) != 0;
    // Windows reports AltGr as a left Ctrl followed by a right Alt. State 1 means that Ctrl was
    // seen, 2 that the Alt came directly after it, and 3 that a further key is being pressed; any
    // other key in state 1 starts over.
    switch (input.altGrState) {
    case 0: input.altGrState = virtualKey == WPARAM(VK_CONTROL) && !extended ? 1 : 0; break;
    case 1: input.altGrState = virtualKey == WPARAM(VK_MENU) && extended ? 2 : 0; break;
    default: input.altGrState = 3; break;
    }
    // GetKeyState tells about the real keyboard, so for a current event that is not live the
    // modifiers already in the input state are kept. A negative result means the key is down; the
    // low bit of Caps Lock means it is switched on.
    if (g_winCurrentEvent == nullptr || g_winCurrentEvent->live) {
        uint16_t modifiers = 0;
        if (GetKeyState(VK_SHIFT) < 0)
            modifiers |= kShift;
        if (GetKeyState(VK_CONTROL) < 0)
            modifiers |= kControl;
        if (GetKeyState(VK_MENU) < 0)
            modifiers |= kAlt;
        if ((GetKeyState(VK_CAPITAL) & 1) != 0)
            modifiers |= kCapsLock;
        input.modifiers = modifiers;
    }
    // While AltGr is held, its Ctrl and Alt are taken out so that the key counts as typed text and
    // not as a shortcut: modifiers 7 become 1. Once the two are no longer both down, AltGr was let
    // go and detection starts again.
    if (input.altGrState == 3) {
        if ((input.modifiers & (kControl | kAlt)) == (kControl | kAlt))
            input.modifiers &= uint16_t(~(kControl | kAlt));
        else
            input.altGrState = 0;
    }
    bool shifted = (input.modifiers & (kShift | kCapsLock)) != 0;
    uint32_t code = KvWinKeyTableCode(uint32_t(virtualKey), shifted);
    // Both Enter keys share VK_RETURN; the extended one is on the keypad and has its own code.
    if (code == 0xFF0D && extended)
        code = 0xFF8D;
    return code;
}
