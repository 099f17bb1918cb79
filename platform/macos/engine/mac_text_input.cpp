// Text input into the focused field: typed characters, dead-key
// compositions and editing commands.
#include "platform/macos/engine/mac_text_input.h"

#include <algorithm>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/undo_list.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/macos/engine/mac_keyboard_events.h"

namespace {

// Every entry point for text input goes through this test. It answers null unless the active
// object is a field that has the focus and whose stack shows in the given window, so input meant
// for another window is dropped.
KvField *FocusedField(KvWindowId window) {
    KvField *field = KvFieldCast(KvObjectHandleGet(g_activeField));
    if (field == nullptr || !field->isFocused())
        return nullptr;
    KvObject *stack = field->getStack();
    if (stack == nullptr || stack->getType() != kKvObjectTypeStack || static_cast<KvStack *>(stack)->getWindow() != window)
        return nullptr;
    return field;
}

// r_native is set only when the answer is true; a unit with no native form leaves it alone.
bool NativeOf(char16_t unit, KvNativeChar &r_native) {
    KvAutoString text;
    if (!KvStringCreateWithChars(&unit, 1, text.OutRef()) || !KvStringCanBeNative(text))
        return false;
    r_native = KvStringGetNativeCharAtIndex(text, 0);
    return true;
}

// The last position is one less than the length of the paragraphs: 6 gives 5. An empty length is
// held at 0, so the result is usable as a clamp.
int32_t TextEnd(KvField *field) { return std::max(field->getParagraphsLength(nullptr) - 1, 0); }

bool Selection(KvField *field, int32_t &r_start, int32_t &r_end) {
    return field->getSelectionRange(false, r_start, r_end, false, false);
}

// Sends the press and its release in one go, without the queue of pending key-ups. Nothing is sent
// when there is no dispatcher.
void SendKeyPair(KvWindowId window, KvNativeChar c, uint32_t key) {
    KvAutoString text;
    if (g_dispatcher == nullptr || !KvStringCreateWithNativeChars(&c, 1, text.OutRef()))
        return;
    g_dispatcher->keyDown(window, text, key);
    g_dispatcher->keyUp(window, text, key);
}

// The native character in all three, as text insertion records a key.
KvMacKeyRecord NativeRecord(KvNativeChar n, bool typed) {
    // Going through uint8_t first keeps characters above 127 positive whether or not KvNativeChar
    // is signed: byte 0xE9 gives 233, not -23.
    return {int32_t(uint8_t(n)), int32_t(uint8_t(n)), uint8_t(n), typed};
}

// A typed character: the waiting raw keys go out as the presses that typed
// it (the field types it when the script passes "keyDown").
void SendRawKeysAsTyped(KvWindowId window) {
    std::deque<KvMacKeyRecord> &raw = KvMacRawKeyDowns();
    while (!raw.empty()) {
        // The record is copied and taken off the shared queue before it is sent, so whatever the
        // press sets off no longer finds it there. Its release is queued only after the press.
        KvMacKeyRecord record = raw.front();
        raw.pop_front();
        KvMacSendKeyDown(window, record);
        KvMacQueueKeyUp(record);
    }
}

// Chooses how the text reaches the field: as the one character a dead-key sequence made, as a
// composition still in progress, as a plain insertion, or as a key press carrying the text. The
// first unit is read without a check, so count must be at least 1.
void DeliverText(KvWindowId window, KvField *field, const char16_t *units, uint32_t count, bool mark,
                 bool composed, int32_t caret) {
    std::deque<KvMacKeyRecord> &raw = KvMacRawKeyDowns();
    KvNativeChar n = 0;
    // A dead-key sequence typed one character: that character is the key.
    if (!mark && units[0] > 127 && NativeOf(units[0], n) && raw.size() >= 2) {
        KvAutoString text;
        if (g_dispatcher != nullptr && KvStringCreateWithNativeChars(&n, 1, text.OutRef()))
            g_dispatcher->keyDown(window, text, uint8_t(n));
        // One raw key is used up by the press. No key-up is sent from here; after a composition
        // the caller has already queued one.
        raw.pop_front();
        return;
    }
    KvAutoString text;
    if (!KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(units), count, text.OutRef()))
        return;
    if (mark) {
        // composeText needs somewhere to put the caret's rectangle, which is not used here.
        KvRectangle caretRect;
        field->composeText(true, caret, text, caretRect);
        return;
    }
    // With no key waiting, no key press stands behind the text, so it goes straight into the field
    // without key messages.
    if (raw.empty()) {
        field->insertText(text);
        return;
    }
    KvMacKeyRecord record = raw.front();
    raw.pop_front();
    if (g_dispatcher == nullptr)
        return;
    // The press carries the whole text, but its key code is just the first unit. The raw record
    // was taken off before the dispatcher check, so it is used up even when nothing can be sent.
    g_dispatcher->keyDown(window, text, units[0]);
    if (composed)
        g_dispatcher->keyUp(window, text, units[0]);
    else
        KvMacQueueKeyUp({int32_t(units[0]), record.character, record.keyCode, true});
}

} // namespace

// A locked field can have the focus and still answers false here.
bool KvMacWindowTakesTextInput(KvWindowId window) {
    KvField *field = FocusedField(window);
    return field != nullptr && !field->getFlag(kKvFieldFlagLockText);
}

void KvEngineOnTextInputQueryTextRanges(KvWindowId window, KvMacTextRange &r_marked, KvMacTextRange &r_selected) {
    // Both ranges start as absent, and each early return leaves them so. The marked range is
    // filled only while a composition is open.
    r_marked = r_selected = {kKvMacTextRangeAbsent, 0};
    KvField *field = FocusedField(window);
    int32_t start = 0, end = 0;
    if (field == nullptr || !Selection(field, start, end))
        return;
    // Ranges are an offset and a length, while the field gives two positions: a selection from 3
    // to 7 becomes offset 3, length 4.
    r_selected = {uint32_t(start), uint32_t(end - start)};
    if (!g_composing)
        return;
    int32_t cursor = 0, length = 0;
    KvFieldGetComposition(start, length, cursor);
    r_marked = {uint32_t(start), uint32_t(length)};
}

// Replaces a range of the focused field with text, typed or still being composed. It first takes
// out any open composition and corrects the positions for that, then selects the range, delivers
// the text and sets the selection asked for. Calls into the field or dispatcher may delete or
// close the field, so it is checked again after them.
void KvEngineOnTextInputInsertText(KvWindowId window, const char16_t *units, uint32_t count, KvMacTextRange replace,
                                   KvMacTextRange selection, bool mark) {
    KvField *field = FocusedField(window);
    if (field == nullptr)
        return;
    // The handle is what shows later whether the field still exists; the bare pointer could not.
    KvAutoObjectHandle held(field);
    // Unmarking: the composed text stays, as typed.
    if (count == 0 && !mark) {
        field->endComposition(false, false);
        return;
    }
    int32_t end = TextEnd(field);
    int32_t r0 = 0, r1 = end;
    if (replace.offset != kKvMacTextRangeAbsent) {
        r0 = int32_t(std::min<uint32_t>(replace.offset, uint32_t(end)));
        // The sum is made in 64 bits so that a huge offset or length can't wrap, then both ends
        // are held to the text. With an end of 10, offset 8 and length 5 give 8 to 10.
        r1 = int32_t(std::min<uint64_t>(uint64_t(replace.offset) + replace.length, uint64_t(end)));
    }
    // The composed text goes: positions inside it fall to its start, those
    // after it move back by its length.
    bool composed = g_composing;
    if (composed) {
        int32_t c0 = 0, length = 0, cursor = 0;
        KvFieldGetComposition(c0, length, cursor);
        int32_t c1 = c0 + length;
        // With composed text from 5 to 8, position 4 stays 4, 6 falls to 5 and 10 becomes 7.
        auto removed = [&](int32_t at) { return at > c0 ? c0 + at - std::min(c1, at) : at; };
        r0 = removed(r0);
        r1 = removed(r1);
        // The composition's range has to be read before this call, which removes the composed
        // text. The field may be gone or closed afterwards.
        field->endComposition(true, false);
        if (!held.isValid() || !field->isLive())
            return;
    }
    // An empty marked text only cancels the composition, and that has been done by now.
    if (count == 0)
        return;
    std::deque<KvMacKeyRecord> &raw = KvMacRawKeyDowns();
    KvNativeChar n = 0;
    int32_t s0 = 0, s1 = 0;
    // True when the caret is wanted directly behind one character placed at r0, as plain typing
    // leaves it.
    bool caretAfterStart = selection.offset != kKvMacTextRangeAbsent && selection.length == 0 &&
                           uint64_t(selection.offset) == uint64_t(r0) + 1;
    // Plain typing: one native character replacing exactly the current selection, with no
    // composition open. The waiting keys are then sent as presses, and returning here keeps the
    // character from being inserted a second time.
    if (!mark && count == 1 && !composed && caretAfterStart && NativeOf(units[0], n) && Selection(field, s0, s1) &&
        s0 == r0 && s1 == r1) {
        SendRawKeysAsTyped(window);
        return;
    }
    if (composed && !mark && NativeOf(units[0], n) && !raw.empty()) {
        // The composed character stands for the key that ended the sequence.
        raw.front() = NativeRecord(n, true);
        KvMacQueueKeyUp(NativeRecord(n, false));
    }
    // DeliverText is given no range; the selection made here is what tells the field which text to
    // replace.
    field->selectRange(r0, r1, false, true);
    if (!held.isValid() || !field->isLive())
        return;
    // The caret is counted from the start of the new text: a selection at 7 with r0 at 5 gives 2.
    // Without a selection it goes behind the last unit, and an offset before r0 is held at 0 in
    // the call.
    int32_t caret = selection.offset != kKvMacTextRangeAbsent ? int32_t(selection.offset) - r0 : int32_t(count);
    DeliverText(window, field, units, count, mark, composed, std::max(caret, 0));
    // For marked text composeText has already been given the caret. Otherwise the delivery may
    // have moved the focus or removed the field, and then the selection must not be touched.
    if (mark || selection.offset == kKvMacTextRangeAbsent || !held.isValid() || !field->isLive() ||
        FocusedField(window) != field)
        return;
    // Clamped again because the text has changed since the first clamp; a script may have altered
    // or refused the input.
    int32_t t0 = std::min<int64_t>(selection.offset, TextEnd(field));
    int32_t t1 = std::min<int64_t>(int64_t(selection.offset) + selection.length, TextEnd(field));
    // Selects only when the range differs, sparing the field a needless change.
    if (Selection(field, s0, s1) && (s0 != t0 || s1 != t1))
        field->selectRange(t0, t1, false, true);
}

// Carries out one numbered editing command on the focused field. The text of an open composition
// is kept and its end may cost the field, hence the check before going on.
void KvEngineOnTextInputAction(KvWindowId window, uint32_t action) {
    KvField *field = FocusedField(window);
    if (field == nullptr)
        return;
    KvAutoObjectHandle held(field);
    // As a key does, a command keeps the composed text as typed.
    if (g_composing) {
        field->endComposition(false, true);
        if (!held.isValid() || !field->isLive())
            return;
    }
    bool locked = field->getFlag(kKvFieldFlagLockText);
    auto move = [&](uint32_t code, bool extend) { field->moveCursor(code, extend); };
    // Deletions to a boundary select up to it first.
    auto deleteTo = [&](uint32_t code) {
        // The cursor moves with the selection extended, so a selection that already exists is part
        // of what gets deleted. The move may close the field, so deletion waits for the check.
        field->moveCursor(code, true);
        if (held.isValid() && field->isLive())
            field->deleteSelection(false);
    };
    // The commands a locked field refuses: 2 to 10, 74, 76, 77 and 79. Copying (75) changes
    // nothing and stays allowed, as do moving and scrolling. A new command that alters text must
    // be added here.
    bool editing = (action >= 2 && action <= 10) || (action >= 74 && action <= 79 && action != 75 && action != 78);
    if (locked && editing)
        return;
    switch (action) {
    case 2:
    case 3:
        field->deleteCharacter(true);
        break;
    case 4:
        field->deleteCharacter(false);
        break;
    case 5:
        deleteTo(39);
        // The codes are those the plain moves use: command 5 deletes to the place command 41 moves
        // to, and 6, 7 and 8 match 42, 44 and 45.
        break;
    case 6:
        deleteTo(41);
        break;
    case 7:
        deleteTo(43);
        break;
    case 8:
        deleteTo(45);
        break;
    case 9:
    case 10:
        field->deleteWord(action == 9);
        break;
    case 13:
        // This command and 14 to 16 go to the dispatcher as key presses instead of changing the
        // field directly. They are outside the editing test above, so they are sent for a locked
        // field too.
        SendKeyPair(window, 11, 0);
        break;
    case 14:
    case 15:
        SendKeyPair(window, 10, 0xFF0D);
        break;
    case 16:
        SendKeyPair(window, 9, 0xFF09);
        break;
    case 18:
    case 19:
        // Several commands come in pairs sharing one cursor code: 18 moves with code 24, and 19
        // makes the same move while extending the selection.
        move(24, action == 19);
        break;
    case 20:
        move(32, true);
        break;
    case 21:
        move(27, true);
        break;
    case 22:
    case 23:
        // These extend the selection with codes 42 and 46; commands 40 and 43 use the same codes
        // without extending.
        move(action == 22 ? 42 : 46, true);
        break;
    case 24:
    case 29:
        move(39, true);
        break;
    case 25:
    case 31:
        move(43, true);
        break;
    case 26:
    case 27:
        move(action == 26 ? 41 : 45, true);
        break;
    case 28:
    case 41:
        move(39, false);
        break;
    case 30:
    case 44:
        move(43, false);
        break;
    case 32:
    case 33:
        move(34, action == 33);
        break;
    case 34:
    case 35:
        move(29, action == 35);
        break;
    case 36:
    case 37:
        move(23, action == 37);
        break;
    case 38:
    case 39:
        move(28, action == 39);
        break;
    case 40:
        move(42, false);
        break;
    case 42:
        move(41, false);
        break;
    case 43:
        move(46, false);
        break;
    case 45:
        move(45, false);
        break;
    case 46:
    case 47:
        move(33, action == 47);
        break;
    case 48:
    case 49:
        move(26, action == 49);
        break;
    case 50:
    case 51:
        move(31, action == 51);
        break;
    case 52:
    case 53:
        move(25, action == 53);
        break;
    case 54:
    case 55:
        move(30, action == 55);
        break;
    case 56:
    case 57:
        move(35, action == 57);
        break;
    case 58:
    case 59:
        move(36, action == 59);
        break;
    case 60:
        field->scrollByKey(53, false);
        break;
    case 61:
        field->scrollByKey(55, false);
        break;
    case 62:
        field->scrollByKey(50, false);
        break;
    case 63:
        field->scrollByKey(49, false);
        break;
    case 64:
        field->scrollByKey(54, false);
        break;
    case 65:
        field->scrollByKey(56, false);
        break;
    case 74:
        field->cutSelection();
        break;
    case 75:
        field->copySelection();
        break;
    case 76:
        if (g_dispatcher != nullptr) {
            KvObject *last = nullptr;
            // Pasting goes through the dispatcher and not the field. The object pointer is there
            // for the call's parameter and is not read afterwards.
            g_dispatcher->paste(last, false);
        }
        break;
    case 77:
        if (g_undoList != nullptr)
            g_undoList->undo();
        break;
    case 79:
        field->deleteSelection(false);
        break;
    // A number with no case, such as 78, does nothing more, but an open composition has already
    // been ended by then.
    default:
        break;
    }
}
