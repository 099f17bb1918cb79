// halvex-mac's engine handlers of text input: the window view's text input
// client asks for the focused field's selection and composition, inserts
// typed or composed text (a typed character goes out as the key that typed
// it, composed text replaces the marked text) and runs editing commands as
// the field's own key actions. Without a focused field the queries answer
// the absent range and the rest does nothing. Ranges are in UTF-16 code
// units of the field's text. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/screen.h"

struct KvMacTextRange {
    uint32_t offset;
    uint32_t length;
};
constexpr uint32_t kKvMacTextRangeAbsent = 0xFFFFFFFF;

// Whether the window holds the focused field and it takes typing: the
// window's text input is on.
bool KvMacWindowTakesTextInput(KvWindowId window);
void KvEngineOnTextInputQueryTextRanges(KvWindowId window, KvMacTextRange &r_marked, KvMacTextRange &r_selected);
// The units replace the replace range (absent: the whole text) and the
// selection becomes the selection range; marked text is composed.
void KvEngineOnTextInputInsertText(KvWindowId window, const char16_t *units, uint32_t count, KvMacTextRange replace,
                                   KvMacTextRange selection, bool mark);
// The text actions of the window view's command table (0-79).
void KvEngineOnTextInputAction(KvWindowId window, uint32_t action);
