// Key events of the window view in the engine's terms: Mac virtual key
// codes become engine key codes (the X11 keysym numbering), with the typed
// characters beside them.
#pragma once

#include <cstdint>
#include <string>

// Modifier flags of a key event, as the window server reports them.
enum : uint32_t {
    kKvMacKeyFlagCapsLock = 0x10000,
    kKvMacKeyFlagShift = 0x20000,
    kKvMacKeyFlagControl = 0x40000,
    kKvMacKeyFlagOption = 0x80000,
    kKvMacKeyFlagCommand = 0x100000,
    kKvMacKeyFlagNumericPad = 0x200000,
};

// Code points; -1 means none.
struct KvMacTranslatedKey {
    int32_t keyCode;
    int32_t mapped;
    int32_t unmapped;
};

// The engine key code of a Mac virtual key code; 0 for a key without one.
uint32_t KvPlatformMapKeyCode(uint32_t macKeyCode, uint32_t flags);
// Whether the key sits on the numeric keypad.
bool KvMacKeyIsOnKeypad(uint32_t macKeyCode);
// The platform's modifier bits (0 shift, 1 command, 2 option, 3 control,
// 4 caps lock) as key flags, with the keypad flag for a keypad key.
uint32_t KvMacKeyFlags(uint16_t modifiers, uint32_t macKeyCode);
// The key with the event's characters and its characters as typed without
// modifiers (UTF-16).
KvMacTranslatedKey KvMacTranslateKey(uint32_t macKeyCode, uint32_t flags, const std::u16string &characters,
                                     const std::u16string &charactersIgnoringModifiers);
// UTF-8 text of a key event as UTF-16; empty when it is not UTF-8.
std::u16string KvMacUtf16OfUtf8(const std::string &text);
