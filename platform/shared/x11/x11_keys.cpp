/*
 * Turns an X keycode and its core state into a key name, a keysym and text, and runs presses
 * through a Compose sequence. translate loads the event's own state into m_state each time, so
 * modifiers do not build up from earlier events; what carries over from press to press is
 * m_compose with m_marked, and these two are cleared together. When the xkb state or the compose
 * table cannot be made, a translator still answers with what it has.
 */
#include "platform/shared/x11/x11_keys.h"

#include <cstdlib>

#include "platform/shared/x11/xkb_library.h"

namespace {

const char *const kModNames[8] = {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL, "Mod1",
                                  "Mod2", "Mod3", "Mod4", "Mod5"};

// The first of the three that is set and not empty wins: with LC_ALL empty, LC_CTYPE unset and
// LANG de_DE.UTF-8, the result is de_DE.UTF-8.
const char *LocaleName() {
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

xkb_compose_table *ComposeTable(xkb_context *context) {
    xkb_compose_table *table = KvXkbLoaded().xkb_compose_table_new_from_locale(context, LocaleName(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    // The C locale has no sequences of its own; the dead keys still compose.
    if (table == nullptr)
        table = KvXkbLoaded().xkb_compose_table_new_from_locale(context, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    return table;
}

// The library returns the length the whole text needs even when it had to cut it, so a length of
// 64 or more gives an empty string rather than a truncated one.
std::string Utf8Of(xkb_state *state, xkb_keycode_t keycode) {
    char buffer[64];
    int length = KvXkbLoaded().xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
    return length > 0 && size_t(length) < sizeof buffer ? std::string(buffer, size_t(length)) : std::string();
}

// The accent a dead key shows while it composes; its own character for
// the other keys of a sequence.
std::string MarkOf(xkb_keysym_t keysym, const std::string &text) {
    struct DeadKey {
        xkb_keysym_t keysym;
        const char *accent;
    };
    static const DeadKey kDeadKeys[] = {
        {XKB_KEY_dead_grave, "`"},          {XKB_KEY_dead_acute, "\xC2\xB4"},
        {XKB_KEY_dead_circumflex, "^"},     {XKB_KEY_dead_tilde, "~"},
        {XKB_KEY_dead_macron, "\xC2\xAF"},  {XKB_KEY_dead_breve, "\xCB\x98"},
        {XKB_KEY_dead_abovedot, "\xCB\x99"}, {XKB_KEY_dead_diaeresis, "\xC2\xA8"},
        {XKB_KEY_dead_abovering, "\xCB\x9A"}, {XKB_KEY_dead_doubleacute, "\xCB\x9D"},
        {XKB_KEY_dead_caron, "\xCB\x87"},    {XKB_KEY_dead_cedilla, "\xC2\xB8"},
        {XKB_KEY_dead_ogonek, "\xCB\x9B"},
    };
    for (const DeadKey &dead : kDeadKeys)
        if (dead.keysym == keysym)
            return dead.accent;
    return text;
}

// Covers Shift, Control, Alt and their kin, and the ISO level and group keys such as AltGr.
// translate keeps these out of Compose, so pressing Shift for the second key leaves a sequence
// intact.
bool IsModifierKeysym(xkb_keysym_t keysym) {
    return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||
           (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) || keysym == XKB_KEY_Mode_switch ||
           keysym == XKB_KEY_Num_Lock;
}

} // namespace

KvX11KeyTranslator::KvX11KeyTranslator(xkb_keymap *keymap)
    : m_keymap(KvXkbLoaded().xkb_keymap_ref(keymap)), m_state(KvXkbLoaded().xkb_state_new(keymap)) {
    // A name the keymap lacks gives XKB_MOD_INVALID, which setState skips, since shifting by it
    // would be undefined.
    for (uint32_t bit = 0; bit < 8; bit++)
        m_modIndex[bit] = KvXkbLoaded().xkb_keymap_mod_get_index(keymap, kModNames[bit]);
    xkb_context *context = KvXkbLoaded().xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr)
        return;
    if (xkb_compose_table *table = ComposeTable(context)) {
        m_compose = KvXkbLoaded().xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        // The compose state holds its own reference to the table, so the local one can go.
        KvXkbLoaded().xkb_compose_table_unref(table);
    }
    KvXkbLoaded().xkb_context_unref(context);
}

KvX11KeyTranslator::~KvX11KeyTranslator() {
    KvXkbLoaded().xkb_compose_state_unref(m_compose);
    KvXkbLoaded().xkb_state_unref(m_state);
    KvXkbLoaded().xkb_keymap_unref(m_keymap);
}

// The modifiers all go in as depressed and the group as the locked layout, because a core event
// does not tell held from locked.
void KvX11KeyTranslator::setState(xkb_state *state, uint32_t modifiers, uint32_t group) const {
    xkb_mod_mask_t mask = 0;
    for (uint32_t bit = 0; bit < 8; bit++)
        if ((modifiers & (1u << bit)) != 0 && m_modIndex[bit] != XKB_MOD_INVALID)
            mask |= xkb_mod_mask_t(1) << m_modIndex[bit];
    KvXkbLoaded().xkb_state_update_mask(state, mask, 0, 0, 0, 0, group);
}

KvX11Key KvX11KeyTranslator::translate(uint32_t keycode, uint32_t state, bool press) {
    KvX11Key key;
    key.keycode = keycode;
    key.state = state;
    if (m_state == nullptr)
        return key;
    // Bits 13 and 14: a state of 0x2001 is group 1 with Shift.
    uint32_t group = (state >> 13) & 3;
    if (const char *name = KvXkbLoaded().xkb_keymap_key_get_name(m_keymap, keycode))
        key.keyName = name;
    // Without modifiers but Shift and Caps Lock.
    setState(m_state, state & (kKvX11ShiftBit | kKvX11LockBit), group);
    key.unmodifiedText = Utf8Of(m_state, keycode);
    // The full state replaces the reduced one before the keysym and the text are read, as both
    // depend on it.
    setState(m_state, state, group);
    xkb_keysym_t keysym = KvXkbLoaded().xkb_state_key_get_one_sym(m_state, keycode);
    key.keysym = keysym;
    key.isModifier = IsModifierKeysym(keysym);
    key.text = Utf8Of(m_state, keycode);
    if (!press || key.isModifier || m_compose == nullptr)
        return key;
    if (KvXkbLoaded().xkb_compose_state_feed(m_compose, keysym) != XKB_COMPOSE_FEED_ACCEPTED)
        return key;
    switch (KvXkbLoaded().xkb_compose_state_get_status(m_compose)) {
    case XKB_COMPOSE_COMPOSING:
        // After dead_acute the marked text is the accent and text is empty; an e pressed next ends
        // in the COMPOSED case with é.
        m_marked += MarkOf(keysym, key.text);
        key.composing = true;
        key.markedText = m_marked;
        key.text.clear();
        break;
    case XKB_COMPOSE_COMPOSED: {
        char buffer[64];
        int length = KvXkbLoaded().xkb_compose_state_get_utf8(m_compose, buffer, sizeof buffer);
        key.text = length > 0 && size_t(length) < sizeof buffer ? std::string(buffer, size_t(length)) : std::string();
        KvXkbLoaded().xkb_compose_state_reset(m_compose);
        m_marked.clear();
        break;
    }
    case XKB_COMPOSE_CANCELLED:
        key.text.clear();
        KvXkbLoaded().xkb_compose_state_reset(m_compose);
        m_marked.clear();
        break;
    case XKB_COMPOSE_NOTHING:
        break;
    }
    return key;
}

void KvX11KeyTranslator::resetComposing() {
    if (m_compose != nullptr)
        KvXkbLoaded().xkb_compose_state_reset(m_compose);
    m_marked.clear();
}

uint32_t KvX11KeyTranslator::keycodeOf(const char *keyName) const {
    if (keyName == nullptr)
        return 0;
    // X keycodes start at 8, so 0 is free to mean none.
    xkb_keycode_t keycode = KvXkbLoaded().xkb_keymap_key_by_name(m_keymap, keyName);
    return keycode != XKB_KEYCODE_INVALID ? keycode : 0;
}
