// The keyboard side of the application stand-in: keyboard layouts (input
// sources) over xkbcommon keymaps, what a key types in a layout, and the
// state of the physical keys. Mac virtual key codes name the keys by their
// place on the keyboard.
#pragma once

#include <cstdint>

struct KvStandinInputSource;
typedef KvStandinInputSource *TISInputSourceRef;

// The selected layout with a reference for the caller; none when no keymap
// could be made. Main thread only, as the selection.
TISInputSourceRef TISCopyCurrentKeyboardInputSource(void);
void KvStandinInputSourceRelease(TISInputSourceRef source);
// Selects a layout by its xkb name ("us", "fr"; a variant may be none) and
// tells the observers; false, with the selection kept, when the layout
// cannot be made.
bool KvStandinSelectKeyboardLayout(const char *layout, const char *variant);
// Called on the main thread after each change of the selected layout.
void KvStandinAddInputSourceObserver(void (*callback)(void *), void *context);
void KvStandinRemoveInputSourceObserver(void (*callback)(void *), void *context);

// Modifier states of a translation.
enum : uint32_t {
    kKvStandinKeyModifierNone = 0,
    kKvStandinKeyModifierShift = 2,
};
// The UTF-16 units the key types in the layout with the modifiers, at
// most `capacity` of them; 0 for a key that types nothing (or a dead key).
uint32_t KvStandinKeyTranslate(TISInputSourceRef source, uint16_t macKeyCode, uint32_t modifiers, char16_t *r_units,
                               uint32_t capacity);

// Whether the key is down; any thread. The state is what the window server
// last reported (KvStandinSetKeyState), or what a installed source answers.
bool CGEventSourceKeyState(int32_t stateId, uint16_t macKeyCode);
void KvStandinSetKeyState(uint16_t macKeyCode, bool down);
// A source that answers the key state instead (the X server's keymap); none
// goes back to the reported state. Its function may run on any thread.
void KvStandinSetKeyStateSource(bool (*isDown)(uint16_t macKeyCode));

// The xkb name of the key at the place of a Mac virtual key code ("AB09"
// for the period key of a US keyboard); none for a code without one.
const char *KvStandinMacKeyName(uint16_t macKeyCode);
// The Mac virtual key code of an xkb key name; -1 for none.
int32_t KvStandinMacKeyCodeForName(const char *name);
