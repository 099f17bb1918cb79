// The window view as the input context's text input client.
#include "platform/macos/engine/mac_view_text_input.h"

#include <cstring>

#include "platform/macos/engine/mac_keyboard_events.h"
#include "platform/macos/standin/keyboard_input_context.h"

namespace {

// In the order of their action numbers.
const char *const kTextActionSelectors[] = {
    "capitalizeWord:", "changeCaseOfLetter:", "deleteBackward:", "deleteBackwardByDecomposingPreviousCharacter:",
    "deleteForward:", "deleteToBeginningOfLine:", "deleteToBeginningOfParagraph:", "deleteToEndOfLine:",
    "deleteToEndOfParagraph:", "deleteWordBackward:", "deleteWordForward:", "insertBacktab:",
    "insertContainerBreak:", "insertLineBreak:", "insertNewline:", "insertParagraphSeparator:", "insertTab:",
    "lowercaseWord:", "moveBackward:", "moveBackwardAndModifySelection:",
    "moveParagraphForwardAndModifySelection:", "moveParagraphBackwardAndModifySelection:",
    "moveToBeginningOfDocumentAndModifySelection:", "moveToEndOfDocumentAndModifySelection:",
    "moveToBeginningOfLineAndModifySelection:", "moveToEndOfLineAndModifySelection:",
    "moveToBeginningOfParagraphAndModifySelection:", "moveToEndOfParagraphAndModifySelection:",
    "moveToLeftEndOfLine:", "moveToLeftEndOfLineAndModifySelection:", "moveToRightEndOfLine:",
    "moveToRightEndOfLineAndModifySelection:", "moveDown:", "moveDownAndModifySelection:", "moveForward:",
    "moveForwardAndModifySelection:", "moveLeft:", "moveLeftAndModifySelection:", "moveRight:",
    "moveRightAndModifySelection:", "moveToBeginningOfDocument:", "moveToBeginningOfLine:",
    "moveToBeginningOfParagraph:", "moveToEndOfDocument:", "moveToEndOfLine:", "moveToEndOfParagraph:",
    "moveUp:", "moveUpAndModifySelection:", "moveWordBackward:", "moveWordBackwardAndModifySelection:",
    "moveWordForward:", "moveWordForwardAndModifySelection:", "moveWordLeft:", "moveWordLeftAndModifySelection:",
    "moveWordRight:", "moveWordRightAndModifySelection:", "pageUp:", "pageUpAndModifySelection:", "pageDown:",
    "pageDownAndModifySelection:", "scrollToBeginningOfDocument:", "scrollToEndOfDocument:", "scrollLineUp:",
    "scrollLineDown:", "scrollPageUp:", "scrollPageDown:", "selectAll:", "selectLine:", "selectParagraph:",
    "selectWord:", "transpose:", "transposeWords:", "uppercaseWord:", "yank:", "cut:", "copy:", "paste:", "undo:",
    "redo:", "delete:",
};
// The index is the action number the engine receives. The assert catches a changed count but not a
// changed order, so entries must not be moved.
static_assert(sizeof kTextActionSelectors / sizeof kTextActionSelectors[0] == 80, "80 text actions");

constexpr KvMacTextRange kAbsent = {kKvMacTextRangeAbsent, 0};

// The key-down the input context is handling, while it does.
const KvStandinWindowEvent *s_inputMethodEvent = nullptr;

// The range text replaces: the one asked for, else the marked text, else
// the selection.
KvMacTextRange Replacement(uint32_t window, KvMacTextRange asked) {
    if (asked.offset != kKvMacTextRangeAbsent)
        return asked;
    KvMacTextRange marked, selected;
    KvEngineOnTextInputQueryTextRanges(KvWindowId(window), marked, selected);
    // The result can still be absent, as both queried ranges are without a focused field. Callers
    // test the offset before they add to it.
    return marked.offset != kKvMacTextRangeAbsent ? marked : selected;
}

// Sends the key as an ordinary key-down, with the same arguments DeliverKeyDown passes for a key
// the input context leaves alone.
void KeyPress(const KvStandinWindowEvent &event) {
    KvMacTranslatedKey key = KvMacTranslateKeyEvent(event);
    KvEngineOnKeyDown(KvWindowId(event.window), key.keyCode, key.mapped, event.keyCode);
}

// Passes the input context's calls on to the view functions of one window. It lives only for the
// one key-down KvMacViewOfferKeyToInputContext is offering.
class ViewClient final : public KvStandinTextInputClient {
public:
    explicit ViewClient(uint32_t window) : m_window(window) {}
    void insertText(const std::string &text) override { KvMacViewInsertText(m_window, KvMacUtf16OfUtf8(text), kAbsent); }
    void setMarkedText(const std::string &text) override {
        std::u16string units = KvMacUtf16OfUtf8(text);
        // The caret goes to the end of the composed text: three units give {3, 0}, counted from
        // the start of that text.
        KvMacViewSetMarkedText(m_window, units, {uint32_t(units.size()), 0}, kAbsent);
    }
    bool hasMarkedText() override { return KvMacViewHasMarkedText(m_window); }
    void doCommandBySelector(const char *selector) override { KvMacViewDoCommandBySelector(m_window, selector); }

private:
    uint32_t m_window;
};

} // namespace

KvMacTranslatedKey KvMacTranslateKeyEvent(const KvStandinWindowEvent &event) {
    std::u16string characters = KvMacUtf16OfUtf8(event.text);
    // When the event has no unmodified text, the typed characters stand in for it.
    std::u16string unmodified = event.unmodifiedText.empty() ? characters : KvMacUtf16OfUtf8(event.unmodifiedText);
    return KvMacTranslateKey(event.keyCode, KvMacKeyFlags(event.modifiers, event.keyCode), characters, unmodified);
}

bool KvMacViewOfferKeyToInputContext(const KvStandinWindowEvent &event) {
    ViewClient client(event.window);
    // Set only around the call, so that a command arriving meanwhile is taken as this key's press.
    // The event belongs to the caller, so the pointer must not outlive the call.
    s_inputMethodEvent = &event;
    bool taken = KvStandinInputContextHandleKeyDown(event, client);
    s_inputMethodEvent = nullptr;
    return taken;
}

void KvMacViewInsertText(uint32_t window, const std::u16string &text, KvMacTextRange replacement) {
    KvMacTextRange range = Replacement(window, replacement);
    // The caret lands after the new text, whatever length was replaced: three units put in at
    // offset 5 leave it at 8. An absent range stays absent, since adding to 0xFFFFFFFF would wrap
    // to a small offset.
    uint32_t at = range.offset != kKvMacTextRangeAbsent ? range.offset + uint32_t(text.size()) : kKvMacTextRangeAbsent;
    KvEngineOnTextInputInsertText(KvWindowId(window), text.data(), uint32_t(text.size()), range, {at, 0}, false);
}

void KvMacViewSetMarkedText(uint32_t window, const std::u16string &text, KvMacTextRange selected,
                            KvMacTextRange replacement) {
    KvMacTextRange range = Replacement(window, replacement);
    KvMacTextRange selection = kAbsent;
    // Moves the selection from the marked text's units to the field's: {2, 1} in text placed at
    // offset 10 becomes {12, 1}.
    if (range.offset != kKvMacTextRangeAbsent)
        selection = {range.offset + selected.offset, selected.length};
    KvEngineOnTextInputInsertText(KvWindowId(window), text.data(), uint32_t(text.size()), range, selection, true);
}

void KvMacViewUnmarkText(uint32_t window) {
    KvMacTextRange marked, selected;
    KvEngineOnTextInputQueryTextRanges(KvWindowId(window), marked, selected);
    // No units over the empty range {0, 0} leave the text as it is. The call passes mark as false
    // and hands the current selection back so that it is kept.
    KvEngineOnTextInputInsertText(KvWindowId(window), nullptr, 0, {0, 0}, selected, false);
}

bool KvMacViewHasMarkedText(uint32_t window) {
    KvMacTextRange marked, selected;
    KvEngineOnTextInputQueryTextRanges(KvWindowId(window), marked, selected);
    return marked.offset != kKvMacTextRangeAbsent;
}

void KvMacViewDoCommandBySelector(uint32_t window, const char *selector) {
    // During a key-down the selector is ignored and the key itself is pressed, in the event's own
    // window. The pointer is cleared before the press, so one key-down gives at most one press
    // here, and a command that comes while the press is handled goes to the action table.
    if (s_inputMethodEvent != nullptr) {
        const KvStandinWindowEvent *event = s_inputMethodEvent;
        s_inputMethodEvent = nullptr;
        KeyPress(*event);
        return;
    }
    int32_t action = KvMacTextActionOfSelector(selector);
    if (action >= 0)
        KvEngineOnTextInputAction(KvWindowId(window), uint32_t(action));
}

// Compares whole selectors, colon included, and returns the index: "capitalizeWord:" gives 0 and
// "delete:" gives 79. Null gives -1, as an unknown selector does.
int32_t KvMacTextActionOfSelector(const char *selector) {
    if (selector == nullptr)
        return -1;
    for (int32_t action = 0; action < 80; action++)
        if (std::strcmp(kTextActionSelectors[action], selector) == 0)
            return action;
    return -1;
}
