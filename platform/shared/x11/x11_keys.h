// X key events through xkbcommon: the key's xkb name (its place on the
// keyboard, "AC01"), its characters with the event's modifiers and with
// Shift and Caps Lock only, whether it is a modifier key, and Compose for
// dead keys: a dead key types nothing and composes, its accent shown as
// marked text; the key that ends the sequence types the composed
// character, or nothing when the sequence has none. Each adapter maps the
// place and the state to its own key codes and modifier bits. One thread
// at a time.
#pragma once

#include <cstdint>
#include <string>

struct xkb_keymap;
struct xkb_state;
struct xkb_compose_state;

struct KvX11Key {
    uint32_t keycode = 0;
    // Empty for a keycode the keymap does not name.
    std::string keyName;
    uint32_t keysym = 0;
    bool isModifier = false;
    // The core event state: modifier bits, buttons, group in bits 13-14.
    uint32_t state = 0;
    std::string text;
    std::string unmodifiedText;
    // The press continues a sequence; markedText is what it shows so far
    // (the accents of its dead keys, the characters of the others).
    bool composing = false;
    std::string markedText;
};

// X's core state bits.
constexpr uint32_t kKvX11ShiftBit = 1u << 0;
constexpr uint32_t kKvX11LockBit = 1u << 1;
constexpr uint32_t kKvX11ControlBit = 1u << 2;
constexpr uint32_t kKvX11Mod1Bit = 1u << 3;
constexpr uint32_t kKvX11Mod4Bit = 1u << 6;
constexpr uint32_t kKvX11Mod5Bit = 1u << 7;

class KvX11KeyTranslator {
public:
    // Keeps a reference to the keymap; the compose table of the locale
    // (LC_ALL, LC_CTYPE, LANG), none when it has none.
    explicit KvX11KeyTranslator(xkb_keymap *keymap);
    ~KvX11KeyTranslator();
    KvX11KeyTranslator(const KvX11KeyTranslator &) = delete;
    KvX11KeyTranslator &operator=(const KvX11KeyTranslator &) = delete;

    // An X keycode with the core event state; presses go through Compose,
    // releases do not.
    KvX11Key translate(uint32_t keycode, uint32_t state, bool press);
    // Drops the sequence being composed.
    void resetComposing();
    // The X keycode of an xkb key name; 0 for none.
    uint32_t keycodeOf(const char *keyName) const;

private:
    void setState(xkb_state *state, uint32_t modifiers, uint32_t group) const;

    xkb_keymap *m_keymap;
    xkb_state *m_state;
    xkb_compose_state *m_compose = nullptr;
    std::string m_marked;
    // xkbcommon's indices of Shift, Lock, Control and Mod1-Mod5, by X bit.
    uint32_t m_modIndex[8];
};
