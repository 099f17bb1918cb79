// The window view's text input: a key-down offered to the input context,
// the text input client it answers (insert, marked text, unmark, the
// ranges) and the editing commands, which become the engine's numbered
// text actions. A command that comes while the input context handles a
// key is that key's press instead. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/macos/engine/mac_key_translation.h"
#include "platform/macos/engine/mac_text_input.h"
#include "platform/macos/standin/window_standin.h"

// The key event's translation as the view reports it.
KvMacTranslatedKey KvMacTranslateKeyEvent(const KvStandinWindowEvent &event);
// True when the input context took the key-down.
bool KvMacViewOfferKeyToInputContext(const KvStandinWindowEvent &event);

// A replacement range that is absent replaces the marked text when there
// is some, else the selection.
void KvMacViewInsertText(uint32_t window, const std::u16string &text, KvMacTextRange replacement);
// The selected range is within the marked text.
void KvMacViewSetMarkedText(uint32_t window, const std::u16string &text, KvMacTextRange selected,
                            KvMacTextRange replacement);
void KvMacViewUnmarkText(uint32_t window);
bool KvMacViewHasMarkedText(uint32_t window);
void KvMacViewDoCommandBySelector(uint32_t window, const char *selector);

// The text action of an editing command (0-79); -1 for another selector.
int32_t KvMacTextActionOfSelector(const char *selector);
