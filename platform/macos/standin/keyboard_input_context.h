// The input context of a window's view: what a key-down becomes before
// the view sees it as a key. A composing key (a dead key) shows its marked
// text; the key that ends the sequence inserts the composed text in place
// of it; a key of the key-binding table is an editing command; any other
// key that types printable text inserts it. Keys with Command or Control
// and keys that type nothing are not taken. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/macos/standin/window_standin.h"

// What the view answers the input context with (its text input client).
// Texts are UTF-8; replacement is always the marked text when there is
// some, else the selection.
class KvStandinTextInputClient {
public:
    virtual void insertText(const std::string &text) = 0;
    // Empty text discards the marked text; the caret goes at the end.
    virtual void setMarkedText(const std::string &text) = 0;
    virtual bool hasMarkedText() = 0;
    virtual void doCommandBySelector(const char *selector) = 0;

protected:
    ~KvStandinTextInputClient() = default;
};

// True when the context took the key (the client has been told).
bool KvStandinInputContextHandleKeyDown(const KvStandinWindowEvent &event, KvStandinTextInputClient &client);

// The editing command bound to a Mac virtual key code with the stand-in's
// modifier bits (caps lock ignored); none for an unbound key.
const char *KvStandinKeyBindingSelector(uint32_t macKeyCode, uint16_t modifiers);
