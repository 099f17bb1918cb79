// X key events as the stand-in's key events: the key by its xkb name to
// the Mac virtual key code of that place, its characters from xkbcommon
// with the event's modifiers, and Compose for dead keys: a dead key types
// nothing and composes, its accent shown as marked text; the key that ends
// the sequence types the composed character, or nothing when the sequence
// has none. Super is Command, Alt (Mod1) Option. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

struct xkb_keymap;
struct xkb_state;
struct xkb_compose_state;

struct KvX11Key {
    // -1 for a key without a Mac place; modifier keys are reported as such.
    int32_t macKeyCode = -1;
    bool isModifier = false;
    // The stand-in's modifier bits (0 shift, 1 command, 2 option, 3 control,
    // 4 caps lock).
    uint16_t modifiers = 0;
    std::string text;
    std::string unmodifiedText;
    // The press continues a sequence; markedText is what it shows so far
    // (the accents of its dead keys, the characters of the others).
    bool composing = false;
    std::string markedText;
};

class KvX11KeyTranslator {
public:
    // Keeps a reference to the keymap; the compose table of the locale
    // (LC_ALL, LC_CTYPE, LANG), none when it has none.
    explicit KvX11KeyTranslator(xkb_keymap *keymap);
    ~KvX11KeyTranslator();
    KvX11KeyTranslator(const KvX11KeyTranslator &) = delete;
    KvX11KeyTranslator &operator=(const KvX11KeyTranslator &) = delete;

    // An X keycode with the core event state (modifier bits, group in bits
    // 13-14); presses go through Compose, releases do not.
    KvX11Key translate(uint32_t keycode, uint32_t state, bool press);
    // Drops the sequence being composed.
    void resetComposing();
    // The X keycode at a Mac place; 0 for none.
    uint32_t keycodeOf(uint16_t macKeyCode) const;

private:
    void setState(xkb_state *state, uint32_t modifiers, uint32_t group) const;

    xkb_keymap *m_keymap;
    xkb_state *m_state;
    xkb_compose_state *m_compose = nullptr;
    std::string m_marked;
    // xkbcommon's indices of Shift, Lock, Control and Mod1-Mod5, by X bit.
    uint32_t m_modIndex[8];
};

// The stand-in's modifier bits of a core event state.
uint16_t KvX11ModifiersOfState(uint32_t state);
