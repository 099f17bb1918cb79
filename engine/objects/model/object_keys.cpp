// The base key handling every object shares: raw key presses become the
// script's key messages, Tab moves the focus, unhandled keys try the
// keyboard accelerators and the control-key editing shortcuts. Only a
// status of exactly 1 counts as handled, so a handler that passes leaves
// the key to the engine.
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_keys.h"
#include "engine/objects/model/object_popup_menu.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

// Key codes as X11 keysyms. The arrow keys must stay consecutive, because keyDown uses their
// distance from kKeyLeft as an index. A code from kKeyUnicode up is that base plus a character's
// code point.
enum : uint32_t {
    kKeyBackSpace = 65288,
    kKeyTab = 65289,
    kKeyReturn = 65293,
    kKeyEscape = 65307,
    kKeyLeft = 65361,
    kKeyUp = 65362,
    kKeyRight = 65363,
    kKeyDown = 65364,
    kKeyInsert = 65379,
    kKeyEnter = 65421,
    kKeyF1 = 65470,
    kKeyF35 = 65504,
    kKeyDelete = 65535,
    kKeyPadFirst = 0xff80,
    kKeyPadLast = 0xffbd,
    kKeyUnicode = 0x1000000,
    kKeyCopy = 0x1004ff02,
    kKeyCut = 0x1004ff03,
    kKeyPaste = 0x1004ff04,
    kKeyUndo = 0x1004ff65,
    kKeyHelp = 0x1004ff6a,
};

// Bits tested in g_lastModifiers.
constexpr uint16_t kModifierShift = 0x01;
constexpr uint16_t kModifierControl = 0x02;
constexpr uint16_t kModifierAlternate = 0x04;

bool Handled(KvEngineStatus status) { return status == kKvEngineStatusNormal; }

bool Send(KvObject *object, KvNameRef name) { return Handled(object->message(name, nullptr)); }

// Handlers receive an empty string in place of a null text.
bool SendText(KvObject *object, KvNameRef name, KvStringRef text) {
    return Handled(object->messageWithValue(name, text != nullptr ? text : kKvEmptyString));
}

// The code goes out as decimal text, so Return is sent as "65293". If the text cannot be made, the
// message counts as not handled and the key carries on.
bool SendNumber(KvObject *object, KvNameRef name, uint32_t number) {
    KvAutoString text;
    return KvStringFormat(text.OutRef(), "%u", number) && SendText(object, name, text);
}

bool SendWord(KvObject *object, KvNameRef name, const char *word) {
    KvAutoString text;
    return KvStringCreateWithCString(word, text.OutRef()) && SendText(object, name, text);
}

KvCard *CurrentCardOf(KvObject *object) {
    KvObject *stack = object->getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

bool TryAccelerators(uint32_t key) { return g_stackList != nullptr && g_stackList->handleAccelerator(key); }

// The message of an ordinary key: the code for named keys, the character
// under control, else the text.
bool SendOrdinaryKey(KvObject *object, KvStringRef text, uint32_t key, bool control, bool alternate) {
    KvAutoString parameter;
    // Keypad codes are left out of the named range, so without control they are sent as the text
    // they type. Code 65366 is named and becomes "65366", while 0xffb1 is not.
    bool named = key >= 256 && key < kKeyUnicode && (key < kKeyPadFirst || key > kKeyPadLast);
    if (named) {
        if (!KvStringFormat(parameter.OutRef(), "%u", key))
            return false;
    } else if (control) {
        // Built from the key code and not from the text: code 99 with control held sends "c".
        char character[2] = {char(key & 0xff), 0};
        if (!KvStringCreateWithCString(character, parameter.OutRef()))
            return false;
    } else {
        parameter.Retain(text != nullptr ? text : kKvEmptyString);
    }
    // Control wins when alternate is held as well.
    if (control)
        return SendText(object, g_commandKeyDownName, parameter);
    if (alternate)
        return SendText(object, g_optionKeyDownName, parameter);
    // Without a modifier, a key that types nothing has no message here, even if a code was
    // prepared for it above.
    if (text == nullptr || KvStringIsEmpty(text))
        return false;
    return SendText(object, g_keyDownName, text);
}

} // namespace

// Offers the key in stages, each reached only if the one before did not handle it: the raw
// message, function keys, the message for the particular key, accelerators, control-key shortcuts,
// and last an open popup menu. Returns true when the key needs no further handling.
bool KvObject::keyDown(KvStringRef text, uint32_t key) {
    if (SendNumber(this, g_rawKeyDownName, key))
        return true;
    // A handler that passes the key may still have deleted this object. The handle reads null from
    // then on, so it is tested before later stages use the object.
    KvAutoObjectHandle self(this);
    bool shift = (g_lastModifiers & kModifierShift) != 0;
    bool control = (g_lastModifiers & kModifierControl) != 0;
    bool alternate = (g_lastModifiers & kModifierAlternate) != 0;
    if (key >= kKeyF1 && key <= kKeyF35) {
        // Function keys are numbered from 1: code 65470 sends 65470 - 65469 = 1, and 65471 sends
        // 2.
        if (SendNumber(this, g_functionKeyName, key - (kKeyF1 - 1)))
            return true;
        if (key == kKeyF1 && self.isValid() && SendText(this, g_helpName, text))
            return true;
    }
    // With the object gone the key is reported as handled, so nothing more is tried on it.
    if (!self.isValid())
        return true;

    // Set once the accelerators have been tried early, to keep them from being tried a second time
    // below.
    bool acceleratorsNext = false;
    switch (key) {
    case kKeyBackSpace:
        if (Send(this, alternate ? g_undoKeyName : g_backspaceKeyName))
            return true;
        break;
    case kKeyTab:
        if (Send(this, g_tabKeyName))
            return true;
        // Moving the focus does not count as handling: Tab goes on to the accelerators afterwards.
        if (self.isValid())
            if (KvCard *card = CurrentCardOf(this)) {
                if (shift)
                    card->takeFocusPrevious(false);
                else
                    card->takeFocusNext(false);
            }
        break;
    case kKeyReturn:
        if (Send(this, g_returnKeyName))
            return true;
        break;
    case kKeyEscape:
        if (Send(this, g_escapeKeyName))
            return true;
        break;
    case kKeyEnter:
        if (Send(this, g_enterKeyName))
            return true;
        break;
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown: {
        static const char *const kDirections[] = {"left", "up", "right", "down"};
        // Up gives 65362 - 65361 = 1, the second word.
        if (SendWord(this, g_arrowKeyName, kDirections[key - kKeyLeft]))
            return true;
        break;
    }
    case kKeyInsert:
        // Control with Insert copies and shift with Insert pastes; control wins if both are down,
        // and Insert alone sends nothing.
        if (control ? Send(this, g_copyKeyName) : shift && Send(this, g_pasteKeyName))
            return true;
        break;
    case kKeyDelete:
        if (Send(this, shift ? g_cutKeyName : g_deleteKeyName))
            return true;
        break;
    case kKeyCopy:
    case kKeyCut:
    case kKeyPaste:
    case kKeyUndo:
    case kKeyHelp: {
        KvNameRef name = key == kKeyCopy    ? g_copyKeyName
                         : key == kKeyCut   ? g_cutKeyName
                         : key == kKeyPaste ? g_pasteKeyName
                         : key == kKeyUndo  ? g_undoKeyName
                                            : g_helpName;
        if (Send(this, name))
            return true;
        // These keys try the accelerators whether or not the object survived its message, as the
        // lookup does not use it.
        if (TryAccelerators(key))
            return true;
        acceleratorsNext = true;
        break;
    }
    default:
        if (SendOrdinaryKey(this, text, key, control, alternate))
            return true;
        break;
    }
    if (!self.isValid())
        return true;

    // Codes below 256 without control or alternate are plain typing and never trigger an
    // accelerator.
    if (!acceleratorsNext && (key >= 256 || control || alternate) && TryAccelerators(key))
        return true;

    // The fallback editing shortcuts, reached only after the control-key message was passed and no
    // accelerator took the key.
    if (!g_emacsKeyBindings && control) {
        // Setting bit 0x20 lowers ASCII letters, so 'C' (67) becomes 'c' (99) and shift or caps
        // lock makes no difference.
        uint32_t lowered = key < 128 ? uint32_t(key | 0x20) : key;
        KvNameRef name = lowered == 'c'   ? g_copyKeyName
                         : lowered == 'v' ? g_pasteKeyName
                         : lowered == 'x' ? g_cutKeyName
                         : lowered == 'z' ? g_undoKeyName
                                          : nullptr;
        if (name != nullptr && Send(this, name))
            return true;
    }
    if ((m_state & kKvObjectStateMenuShowing) == 0 || !self.isValid())
        return false;
    // The popup menu the object opened takes the keys it did not handle.
    return KvObjectPopupMenuTakesKey(this, text, key);
}

bool KvObject::keyUp(KvStringRef text, uint32_t key) {
    if (SendNumber(this, g_rawKeyUpName, key))
        return true;
    // Arrow keys send no key-up message of their own even when they come with text; the raw
    // message above is all they get.
    if (text == nullptr || KvStringIsEmpty(text) || (key >= kKeyLeft && key <= kKeyDown))
        return false;
    KvUnichar first = KvStringGetCharAtIndex(text, 0);
    // Control characters and delete (127) are not typed text. Only the first character is
    // examined.
    if (first < 32 || first == 127)
        return false;
    return SendText(this, g_keyUpName, text);
}

// Lowers only the letters A to Z, in plain form or offset by kKeyUnicode: 65 gives 97, and
// 0x1000041 gives 0x1000061. Other codes, including accented capitals and named keys, come back
// unchanged.
uint32_t KvKeysymToLowerCase(uint32_t key) {
    if (key < 128)
        return key >= 'A' && key <= 'Z' ? key + 32 : key;
    if (key < kKeyUnicode || key > 0x1ffffff)
        return key;
    uint32_t codepoint = key - kKeyUnicode;
    if (codepoint < 128 && codepoint >= 'A' && codepoint <= 'Z')
        return key + 32;
    return key;
}
