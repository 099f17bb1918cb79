/*
 * Translates keys between X and Mac key codes by way of the key's name, and the modifier state bit
 * by bit; nothing is kept between calls.
 */
#include "platform/macos/standin/x11/x11_mac_keys.h"

#include "platform/macos/standin/keyboard_standin.h"

int32_t KvX11MacKeyCodeOf(const KvX11Key &key) {
    return key.keyName.empty() ? -1 : KvStandinMacKeyCodeForName(key.keyName.c_str());
}

uint16_t KvX11MacModifiersOfState(uint32_t state) {
    uint16_t modifiers = 0;
    if (state & kKvX11ShiftBit)
        modifiers |= 0x1;
    if (state & kKvX11Mod4Bit)
        modifiers |= 0x2;
    if (state & kKvX11Mod1Bit)
        modifiers |= 0x4;
    if (state & kKvX11ControlBit)
        modifiers |= 0x8;
    if (state & kKvX11LockBit)
        modifiers |= 0x10;
    // Shift with Mod4 gives 0x1 | 0x2 = 0x3; other state bits are dropped.
    return modifiers;
}

uint32_t KvX11MacKeycodeAt(const KvX11KeyTranslator &translator, uint16_t macKeyCode) {
    return translator.keycodeOf(KvStandinMacKeyName(macKeyCode));
}
