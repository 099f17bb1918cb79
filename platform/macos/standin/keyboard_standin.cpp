// Keyboard layouts over xkbcommon and the key state table.
#include "platform/macos/standin/keyboard_standin.h"

#include "platform/shared/x11/xkb_library.h"


#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

// Counted so that a caller holding a copy can go on translating with it after another layout is
// selected. The count starts at 1 for the maker, and the keymap's own reference goes with the last
// one.
struct KvStandinInputSource {
    std::atomic<uint32_t> references{1};
    xkb_keymap *keymap = nullptr;
};

namespace {

// xkb key names by Mac virtual key code (an ANSI keyboard's places).
const char *const kKeyNames[128] = {
    "AC01", "AC02", "AC03", "AC04", "AC06", "AC05", "AB01", "AB02", // 0-7
    "AB03", "AB04", "LSGT", "AB05", "AD01", "AD02", "AD03", "AD04", // 8-15
    "AD06", "AD05", "AE01", "AE02", "AE03", "AE04", "AE06", "AE05", // 16-23
    "AE12", "AE09", "AE07", "AE11", "AE08", "AE10", "AD12", "AD09", // 24-31
    "AD07", "AD11", "AD08", "AD10", "RTRN", "AC09", "AC07", "AC11", // 32-39
    "AC08", "AC10", "BKSL", "AB08", "AB10", "AB06", "AB07", "AB09", // 40-47
    "TAB",  "SPCE", "TLDE", "BKSP", nullptr, "ESC", "RWIN", "LWIN", // 48-55
    "LFSH", "CAPS", "LALT", "LCTL", "RTSH", "RALT", "RCTL", nullptr, // 56-63
    "FK17", "KPDL", nullptr, "KPMU", nullptr, "KPAD", nullptr, "NMLK", // 64-71
    nullptr, nullptr, nullptr, "KPDV", "KPEN", nullptr, "KPSU", "FK18", // 72-79
    "FK19", "KPEQ", "KP0",  "KP1",  "KP2",  "KP3",  "KP4",  "KP5",  // 80-87
    "KP6",  "KP7",  "FK20", "KP8",  "KP9",  nullptr, nullptr, nullptr, // 88-95
    "FK05", "FK06", "FK07", "FK03", "FK08", "FK09", nullptr, "FK11", // 96-103
    nullptr, "FK13", "FK16", "FK14", nullptr, "FK10", nullptr, "FK12", // 104-111
    nullptr, "FK15", "INS",  "HOME", "PGUP", "DELE", "FK04", "END",  // 112-119
    "FK02", "PGDN", "FK01", "LEFT", "RGHT", "DOWN", "UP",   nullptr, // 120-127
};

// `context` and `current` stay null until first needed. `current` owns one reference of its
// source; the observers are plain callback and argument pairs, called in the order they were
// added.
struct Selection {
    xkb_context *context = nullptr;
    TISInputSourceRef current = nullptr;
    std::vector<std::pair<void (*)(void *), void *>> observers;
};

Selection &TheSelection() {
    static Selection selection;
    return selection;
}

xkb_context *Context() {
    Selection &selection = TheSelection();
    // KvXkbGet is tested before KvXkbLoaded is used, so a missing library gives a null context. A
    // failure is not remembered here: the next call tries again.
    if (selection.context == nullptr && KvXkbGet() != nullptr)
        selection.context = KvXkbLoaded().xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    return selection.context;
}

// Without a layout asked for, xkbcommon's own defaults (its environment
// variables, else "us").
TISInputSourceRef MakeSource(const char *layout, const char *variant) {
    xkb_context *context = Context();
    if (context == nullptr)
        return nullptr;
    // The members are rules, model, layout, variant and options; the null ones are left to
    // xkbcommon's defaults.
    xkb_rule_names names = {nullptr, nullptr, layout, variant, nullptr};
    xkb_keymap *keymap = KvXkbLoaded().xkb_keymap_new_from_names(context, layout != nullptr ? &names : nullptr,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr)
        return nullptr;
    TISInputSourceRef source = new KvStandinInputSource;
    source->keymap = keymap;
    return source;
}

// One bit per key code, 64 to a word, which covers codes 0 to 127. Atomic words let readers on
// other threads see whole values without a lock.
std::atomic<uint64_t> s_keyStates[2];
std::atomic<bool (*)(uint16_t)> s_keyStateSource{nullptr};

} // namespace

TISInputSourceRef TISCopyCurrentKeyboardInputSource(void) {
    Selection &selection = TheSelection();
    // The first call makes the default layout. If that fails, `current` stays null and a later
    // call tries again.
    if (selection.current == nullptr)
        selection.current = MakeSource(nullptr, nullptr);
    // The new source's count of 1 belongs to the selection, so the caller needs one more: a first
    // call leaves it at 2. The caller gives its own back with KvStandinInputSourceRelease.
    if (selection.current != nullptr)
        selection.current->references++;
    return selection.current;
}

void KvStandinInputSourceRelease(TISInputSourceRef source) {
    if (source == nullptr || --source->references != 0)
        return;
    KvXkbLoaded().xkb_keymap_unref(source->keymap);
    delete source;
}

bool KvStandinSelectKeyboardLayout(const char *layout, const char *variant) {
    // Made before the selection is touched, so that a failure leaves the old layout in place and
    // tells no observer.
    TISInputSourceRef source = MakeSource(layout != nullptr ? layout : "", variant);
    if (source == nullptr)
        return false;
    Selection &selection = TheSelection();
    // Drops the selection's reference alone; a caller that still holds the old source keeps its
    // keymap alive. The new source is stored before the observers run, so they already find it as
    // the current one.
    KvStandinInputSourceRelease(selection.current);
    selection.current = source;
    // A copy: an observer may remove itself.
    std::vector<std::pair<void (*)(void *), void *>> observers = selection.observers;
    for (const auto &observer : observers)
        observer.first(observer.second);
    return true;
}

void KvStandinAddInputSourceObserver(void (*callback)(void *), void *context) {
    TheSelection().observers.emplace_back(callback, context);
}

void KvStandinRemoveInputSourceObserver(void (*callback)(void *), void *context) {
    auto &observers = TheSelection().observers;
    // Both callback and context must match. A pair that was added twice is removed entirely by one
    // call.
    observers.erase(std::remove(observers.begin(), observers.end(), std::make_pair(callback, context)),
                    observers.end());
}

uint32_t KvStandinKeyTranslate(TISInputSourceRef source, uint16_t macKeyCode, uint32_t modifiers, char16_t *r_units,
                               uint32_t capacity) {
    const char *name = KvStandinMacKeyName(macKeyCode);
    if (source == nullptr || name == nullptr)
        return 0;
    // Key codes belong to a keymap, so the name is resolved in this source's own one.
    xkb_keycode_t key = KvXkbLoaded().xkb_keymap_key_by_name(source->keymap, name);
    if (key == XKB_KEYCODE_INVALID)
        return 0;
    // A new state for each call starts with no modifier or lock set, so nothing carries over from
    // an earlier translation.
    xkb_state *state = KvXkbLoaded().xkb_state_new(source->keymap);
    if (state == nullptr)
        return 0;
    // Compared as a whole value: anything other than exactly the shift value is translated as
    // unshifted. The index of Shift is asked of the keymap, and the mask sets it as a pressed
    // modifier.
    if (modifiers == kKvStandinKeyModifierShift) {
        xkb_mod_index_t shift = KvXkbLoaded().xkb_keymap_mod_get_index(source->keymap, XKB_MOD_NAME_SHIFT);
        if (shift != XKB_MOD_INVALID)
            KvXkbLoaded().xkb_state_update_mask(state, xkb_mod_mask_t(1) << shift, 0, 0, 0, 0, 0);
    }
    uint32_t c = KvXkbLoaded().xkb_state_key_get_utf32(state, key);
    KvXkbLoaded().xkb_state_unref(state);
    if (c == 0)
        return 0;
    if (c < 0x10000) {
        if (capacity < 1)
            return 0;
        r_units[0] = char16_t(c);
        return 1;
    }
    // A surrogate pair is written whole or not at all; with room for one unit the answer is 0.
    if (capacity < 2)
        return 0;
    // For example U+1F600: less 0x10000 it is 0xF600, whose upper bits 0x3D give 0xD83D and whose
    // low ten bits 0x200 give 0xDE00.
    r_units[0] = char16_t(0xD800 + ((c - 0x10000) >> 10));
    r_units[1] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    return 2;
}

bool CGEventSourceKeyState(int32_t, uint16_t macKeyCode) {
    // Loaded once into a local, so that another thread clearing the source between the test and
    // the call cannot turn it into a null call.
    if (bool (*source)(uint16_t) = s_keyStateSource.load())
        return source(macKeyCode);
    if (macKeyCode > 127)
        return false;
    // Code 70, for example, is bit 6 of the second word.
    return (s_keyStates[macKeyCode / 64].load() & (uint64_t(1) << (macKeyCode % 64))) != 0;
}

void KvStandinSetKeyState(uint16_t macKeyCode, bool down) {
    if (macKeyCode > 127)
        return;
    // The |= and &= below are atomic, so changes to two keys of the same word do not undo each
    // other. The table is updated even while a source is installed, and so is current when the
    // source is taken away.
    uint64_t bit = uint64_t(1) << (macKeyCode % 64);
    if (down)
        s_keyStates[macKeyCode / 64] |= bit;
    else
        s_keyStates[macKeyCode / 64] &= ~bit;
}

void KvStandinSetKeyStateSource(bool (*isDown)(uint16_t macKeyCode)) { s_keyStateSource = isDown; }

const char *KvStandinMacKeyName(uint16_t macKeyCode) { return macKeyCode < 128 ? kKeyNames[macKeyCode] : nullptr; }

int32_t KvStandinMacKeyCodeForName(const char *name) {
    if (name == nullptr)
        return -1;
    // A linear search for an exact, case-sensitive match: "SPCE" gives 49. Codes without a name
    // are null in the table and must be skipped before strcmp.
    for (int32_t code = 0; code < 128; code++)
        if (kKeyNames[code] != nullptr && std::strcmp(kKeyNames[code], name) == 0)
            return code;
    return -1;
}
