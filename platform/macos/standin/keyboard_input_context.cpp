// The view's input context over the stand-in's key events and the key
// bindings of a Mac keyboard.
#include "platform/macos/standin/keyboard_input_context.h"

namespace {

// One bit for each modifier, so combinations are joined with |: Option and Shift together are 0x5.
constexpr uint16_t kShift = 0x1;
constexpr uint16_t kCommand = 0x2;
constexpr uint16_t kOption = 0x4;
constexpr uint16_t kControl = 0x8;
// Comes to 0xF. Masking with it drops higher bits, which would otherwise keep a binding from
// matching.
constexpr uint16_t kBindingModifiers = kShift | kCommand | kOption | kControl;

// The modifiers must match exactly, not just be included: Return is bound with Shift and with
// Control, but not with both.
struct KeyBinding {
    uint16_t macKeyCode;
    uint16_t modifiers;
    const char *selector;
};

// Mac virtual key codes of the bound keys.
enum : uint16_t {
    // The codes stand for key positions, not typed letters, which is why they follow no
    // alphabetical order.
    kKeyA = 0, kKeyB = 11, kKeyD = 2, kKeyE = 14, kKeyF = 3, kKeyH = 4, kKeyK = 40, kKeyN = 45, kKeyP = 35,
    kKeyT = 17, kKeyV = 9, kKeyY = 16,
    kKeyReturn = 36, kKeyTab = 48, kKeyDelete = 51, kKeyEscape = 53, kKeyEnter = 76, kKeyHome = 115,
    kKeyPageUp = 116, kKeyForwardDelete = 117, kKeyEnd = 119, kKeyPageDown = 121, kKeyLeft = 123,
    kKeyRight = 124, kKeyDown = 125, kKeyUp = 126,
};

// A Mac keyboard's standard bindings, the Emacs-like Control keys among
// them.
const KeyBinding kKeyBindings[] = {
    {kKeyReturn, 0, "insertNewline:"},
    {kKeyReturn, kShift, "insertNewline:"},
    {kKeyReturn, kControl, "insertLineBreak:"},
    {kKeyEnter, 0, "insertNewline:"},
    {kKeyTab, 0, "insertTab:"},
    {kKeyTab, kShift, "insertBacktab:"},
    {kKeyEscape, 0, "cancelOperation:"},
    {kKeyDelete, 0, "deleteBackward:"},
    {kKeyDelete, kShift, "deleteBackward:"},
    {kKeyDelete, kOption, "deleteWordBackward:"},
    {kKeyDelete, kCommand, "deleteToBeginningOfLine:"},
    {kKeyDelete, kControl, "deleteBackwardByDecomposingPreviousCharacter:"},
    {kKeyForwardDelete, 0, "deleteForward:"},
    {kKeyForwardDelete, kOption, "deleteWordForward:"},
    {kKeyLeft, 0, "moveLeft:"},
    {kKeyLeft, kShift, "moveLeftAndModifySelection:"},
    {kKeyLeft, kOption, "moveWordLeft:"},
    {kKeyLeft, kOption | kShift, "moveWordLeftAndModifySelection:"},
    {kKeyLeft, kCommand, "moveToLeftEndOfLine:"},
    {kKeyLeft, kCommand | kShift, "moveToLeftEndOfLineAndModifySelection:"},
    {kKeyRight, 0, "moveRight:"},
    {kKeyRight, kShift, "moveRightAndModifySelection:"},
    {kKeyRight, kOption, "moveWordRight:"},
    {kKeyRight, kOption | kShift, "moveWordRightAndModifySelection:"},
    {kKeyRight, kCommand, "moveToRightEndOfLine:"},
    {kKeyRight, kCommand | kShift, "moveToRightEndOfLineAndModifySelection:"},
    {kKeyUp, 0, "moveUp:"},
    {kKeyUp, kShift, "moveUpAndModifySelection:"},
    {kKeyUp, kOption, "moveToBeginningOfParagraph:"},
    {kKeyUp, kOption | kShift, "moveParagraphBackwardAndModifySelection:"},
    {kKeyUp, kCommand, "moveToBeginningOfDocument:"},
    {kKeyUp, kCommand | kShift, "moveToBeginningOfDocumentAndModifySelection:"},
    {kKeyDown, 0, "moveDown:"},
    {kKeyDown, kShift, "moveDownAndModifySelection:"},
    {kKeyDown, kOption, "moveToEndOfParagraph:"},
    {kKeyDown, kOption | kShift, "moveParagraphForwardAndModifySelection:"},
    {kKeyDown, kCommand, "moveToEndOfDocument:"},
    {kKeyDown, kCommand | kShift, "moveToEndOfDocumentAndModifySelection:"},
    {kKeyHome, 0, "scrollToBeginningOfDocument:"},
    {kKeyHome, kShift, "moveToBeginningOfDocumentAndModifySelection:"},
    {kKeyEnd, 0, "scrollToEndOfDocument:"},
    {kKeyEnd, kShift, "moveToEndOfDocumentAndModifySelection:"},
    {kKeyPageUp, 0, "scrollPageUp:"},
    {kKeyPageUp, kShift, "pageUpAndModifySelection:"},
    {kKeyPageDown, 0, "scrollPageDown:"},
    {kKeyPageDown, kShift, "pageDownAndModifySelection:"},
    {kKeyA, kControl, "moveToBeginningOfParagraph:"},
    {kKeyE, kControl, "moveToEndOfParagraph:"},
    {kKeyB, kControl, "moveBackward:"},
    {kKeyF, kControl, "moveForward:"},
    {kKeyP, kControl, "moveUp:"},
    {kKeyN, kControl, "moveDown:"},
    {kKeyD, kControl, "deleteForward:"},
    {kKeyH, kControl, "deleteBackward:"},
    {kKeyK, kControl, "deleteToEndOfParagraph:"},
    {kKeyT, kControl, "transpose:"},
    {kKeyV, kControl, "pageDown:"},
    {kKeyY, kControl, "yank:"},
};

// Text a key types into a field: no control characters, nor the private
// characters of function keys.
bool IsPrintable(const std::string &text) {
    // Only the first character is judged; what follows it is not looked at.
    if (text.empty())
        return false;
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
    // character, so "é", which starts with C3, would be refused.
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x20 || first == 0x7F)
        return false;
    // U+F700-U+F8FF are EF 9C 80 .. EF A3 BF in UTF-8.
    if (first == 0xEF && text.size() >= 2) {
        // The second byte is enough, as 9C to A3 covers exactly that range. U+F700 has 9C and is
        // refused; U+FF01, the bytes EF BC 81, has BC and passes.
        unsigned char second = static_cast<unsigned char>(text[1]);
        if (second >= 0x9C && second <= 0xA3)
            return false;
    }
    return true;
}

} // namespace

// No key and modifier pair appears twice in the table, so its order does not matter. Key 123 with
// 0x5 gives "moveWordLeftAndModifySelection:". The selector is a static string the caller must not
// free.
const char *KvStandinKeyBindingSelector(uint32_t macKeyCode, uint16_t modifiers) {
    modifiers &= kBindingModifiers;
    for (const KeyBinding &binding : kKeyBindings)
        if (binding.macKeyCode == macKeyCode && binding.modifiers == modifiers)
            return binding.selector;
    return nullptr;
}

// The order of the tests matters. Marked text is settled before the bindings are tried, so a
// Return that ends a sequence does not also insert a new line.
bool KvStandinInputContextHandleKeyDown(const KvStandinWindowEvent &event, KvStandinTextInputClient &client) {
    if (event.composing) {
        client.setMarkedText(event.markedText);
        return true;
    }
    // The key ends a sequence: its composed text, or none when the sequence
    // had no character, replaces the marked text.
    if (client.hasMarkedText()) {
        if (event.text.empty())
            client.setMarkedText(std::string());
        else
            client.insertText(event.text);
        // The key counts as taken even when it only cleared the marked text, so it is not handled
        // a second time as a command or plain key.
        return true;
    }
    // Bindings come before the text test because that test refuses Control: Control-A has to be
    // found here to move the caret.
    if (const char *selector = KvStandinKeyBindingSelector(event.keyCode, event.modifiers)) {
        client.doCommandBySelector(selector);
        return true;
    }
    // Shift and Option are let through, since they take part in typing characters. An unbound key
    // with Command or Control is left to the caller, even if it carries printable text.
    if ((event.modifiers & (kCommand | kControl)) != 0 || !IsPrintable(event.text))
        return false;
    client.insertText(event.text);
    return true;
}
