// halvex-mac's engine handlers of key presses and releases: each press
// goes to the dispatcher with its text and key, and is remembered until a
// release reports every press not yet released. Raw key-downs wait beside
// them for the text input that the key becomes (mac_text_input.h).
#pragma once

#include <cstdint>
#include <deque>

#include "engine/core/screen.h"

// A key as the window view reports it: the engine key symbol, the
// character (a code point, -1 none) and the platform key code. A record
// made by text insertion (typed is false) carries one native character in
// all three.
struct KvMacKeyRecord {
    int32_t keySymbol;
    int32_t character;
    uint32_t keyCode;
    bool typed = true;
};

// The key symbol and character (a code point, -1 none) of the window
// view's translation; the key code is the platform's.
void KvEngineOnKeyDown(KvWindowId window, int32_t keySymbol, int32_t character, uint32_t keyCode);
void KvEngineOnKeyUp(KvWindowId window);
// Every key-down, before text input sees it: the record waits for the text
// the key inserts. Without a composition going on, the earlier ones are
// forgotten first.
void KvEngineOnRawKeyDown(KvWindowId window, int32_t keySymbol, int32_t character, uint32_t keyCode);
// Forgets the presses not yet released and the raw key-downs (a display
// device that closes).
void KvMacKeyboardReset(void);

// For the text input handlers: the raw key-downs, oldest first; a press
// sent as "keyDown" with the record's text and key; a record whose
// release the next key-up reports.
std::deque<KvMacKeyRecord> &KvMacRawKeyDowns(void);
void KvMacSendKeyDown(KvWindowId window, const KvMacKeyRecord &record);
void KvMacQueueKeyUp(const KvMacKeyRecord &record);
