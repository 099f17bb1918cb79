// A field's keys: the messages a key sends before the field acts, the two
// key tables that turn a key and the control and option keys into an
// action, and the actions that edit, select or move the focus.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/undo_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/platform_record.h"

namespace {

// The order of some values matters: keyDown tests for the wheel keys as the range 0xff1c to 0xff1f
// and for the arrows as 0xff51 to 0xff54, so no other key may be given a value inside either
// range.
enum : uint32_t {
    kKeyBackSpace = 0xff08,
    kKeyTab = 0xff09,
    kKeyReturn = 0xff0d,
    kKeyEscape = 0xff1b,
    kKeyWheelDown = 0xff1c,
    kKeyWheelUp = 0xff1d,
    kKeyWheelRight = 0xff1e,
    kKeyWheelLeft = 0xff1f,
    kKeyHome = 0xff50,
    kKeyLeft = 0xff51,
    kKeyUp = 0xff52,
    kKeyRight = 0xff53,
    kKeyDown = 0xff54,
    kKeyPageUp = 0xff55,
    kKeyPageDown = 0xff56,
    kKeyEnd = 0xff57,
    kKeySelect = 0xff60,
    kKeyInsert = 0xff63,
    kKeyPadTab = 0xff89,
    kKeyEnter = 0xff8d,
    kKeyDelete = 0xffff,
    kKeyCopy = 0x1004ff02,
    kKeyCut = 0x1004ff03,
    kKeyPaste = 0x1004ff04,
    kKeyUndo = 0x1004ff65,
    kKeyHelp = 0x1004ff6a,
};

constexpr uint16_t kModifierShift = 0x01;
constexpr uint16_t kModifierControl = 0x02;
constexpr uint16_t kModifierOption = 0x04;

// Actions.
enum : uint8_t {
    // These numbers are the cells of the key tables below. Many cells have no name here: 23 to 46
    // go to moveCursor and 49 to 56 to scrollByKey as plain numbers. Zero is both "type the text"
    // and "no entry".
    kActionType = 0,
    kActionDeleteBackward = 1,
    kActionDeleteWordBackward = 3,
    kActionDeleteForward = 4,
    kActionDeleteWordForward = 5,
    kActionHelp = 10,
    kActionUndo = 11,
    kActionCut = 12,
    kActionCopy = 14,
    kActionPaste = 15,
    kActionTab = 16,
    kActionFocusNextTop = 17,
    kActionFocusPreviousTop = 18,
    kActionFocusNext = 19,
    kActionFocusPrevious = 20,
    kActionReturn = 21,
    kActionMoveFirst = 23,
    kActionMoveLast = 46,
    kActionCentre = 47,
    kActionScrollFirst = 49,
    kActionScrollLast = 56,
    kActionSelectAll = 58,
};

// One key with its action for each state of control and option. LookUp computes the column, so the
// order of the four cells is fixed.
struct KeyRow {
    // Zero marks the end of a table, so both tables must finish with such a row.
    uint32_t key;
    // No modifier, control, option, control and option.
    uint8_t actions[4];
};

// Letters appear in both cases because LookUp compares key codes exactly. Control with 'c' reads
// column 1 and gives 14, copy; a plain 'c' reads column 0 and gives 0, typing.
const KeyRow kDefaultKeys[] = {
    {kKeyHome, {39, 42, 42, 17}},   {kKeyLeft, {23, 25, 23, 20}},     {kKeyUp, {33, 42, 33, 20}},
    {kKeyRight, {28, 30, 28, 19}},  {kKeyDown, {34, 46, 34, 19}},     {kKeyPageUp, {35, 35, 35, 35}},
    {kKeyPageDown, {36, 36, 36, 36}}, {kKeySelect, {38, 18, 38, 18}}, {kKeyEnd, {43, 46, 46, 18}},
    {kKeyBackSpace, {1, 3, 11, 0}}, {kKeyDelete, {4, 5, 11, 0}},      {kKeyInsert, {0, 14, 0, 0}},
    {kKeyTab, {16, 16, 16, 16}},    {kKeyReturn, {21, 19, 21, 19}},   {kKeyEnter, {21, 19, 21, 19}},
    {'A', {0, 58, 0, 0}},           {'a', {0, 58, 0, 0}},             {'C', {0, 14, 0, 0}},
    {'c', {0, 14, 0, 0}},           {'V', {0, 15, 0, 0}},             {'v', {0, 15, 0, 0}},
    {'X', {0, 12, 0, 0}},           {'x', {0, 12, 0, 0}},             {'Z', {0, 11, 0, 0}},
    {'z', {0, 11, 0, 0}},           {kKeyHelp, {10, 10, 10, 10}},     {kKeyCut, {12, 12, 12, 12}},
    {kKeyCopy, {14, 14, 14, 14}},   {kKeyPaste, {15, 15, 15, 15}},    {kKeyUndo, {11, 11, 11, 11}},
    {kKeyWheelUp, {49, 0, 0, 0}},   {kKeyWheelDown, {50, 0, 0, 0}},   {kKeyWheelRight, {51, 0, 0, 0}},
    {kKeyWheelLeft, {52, 0, 0, 0}}, {0, {0, 0, 0, 0}},
};

// Here control with a letter mostly moves or deletes. Control with 'v' gives 36 where the default
// table has 15, paste, and paste is on control with 'y'. Delete has the same cells as Backspace,
// so it too deletes backward.
const KeyRow kEmacsKeys[] = {
    {kKeyHome, {37, 17, 37, 17}},   {kKeyLeft, {23, 25, 23, 20}},     {kKeyUp, {33, 20, 33, 20}},
    {kKeyRight, {28, 30, 28, 19}},  {kKeyDown, {34, 19, 34, 19}},     {kKeyPageUp, {35, 35, 35, 35}},
    {kKeyPageDown, {36, 36, 36, 36}}, {kKeySelect, {38, 18, 38, 18}}, {kKeyEnd, {38, 18, 38, 18}},
    {kKeyBackSpace, {1, 3, 11, 0}}, {kKeyDelete, {1, 3, 11, 0}},      {kKeyInsert, {0, 14, 0, 0}},
    {kKeyTab, {16, 16, 16, 16}},    {kKeyPadTab, {16, 16, 16, 16}},   {kKeyReturn, {21, 19, 21, 19}},
    {kKeyEnter, {21, 19, 21, 19}},  {'A', {0, 39, 40, 27}},           {'a', {0, 39, 40, 27}},
    {'B', {0, 23, 0, 25}},          {'b', {0, 23, 0, 25}},            {'D', {0, 4, 5, 0}},
    {'d', {0, 4, 5, 0}},            {'E', {0, 43, 44, 32}},           {'e', {0, 43, 44, 32}},
    {'F', {0, 28, 0, 30}},          {'f', {0, 28, 0, 30}},            {'H', {0, 1, 0, 3}},
    {'h', {0, 1, 0, 3}},            {'K', {0, 13, 0, 0}},             {'k', {0, 13, 0, 0}},
    {'L', {0, 47, 0, 0}},           {'l', {0, 47, 0, 0}},             {'N', {0, 34, 0, 34}},
    {'n', {0, 34, 0, 34}},          {'P', {0, 33, 0, 33}},            {'p', {0, 33, 0, 33}},
    {'V', {0, 36, 35, 42}},         {'v', {0, 36, 35, 42}},           {'Y', {0, 15, 0, 0}},
    {'y', {0, 15, 0, 0}},           {'[', {0, 39, 27, 42}},           {']', {0, 43, 32, 46}},
    {kKeyHelp, {10, 10, 10, 10}},   {kKeyCut, {12, 12, 12, 12}},      {kKeyCopy, {14, 14, 14, 14}},
    {kKeyPaste, {15, 15, 15, 15}},  {kKeyUndo, {11, 11, 11, 11}},     {kKeyWheelUp, {49, 0, 0, 0}},
    {kKeyWheelDown, {50, 0, 0, 0}}, {kKeyWheelRight, {51, 0, 0, 0}},  {kKeyWheelLeft, {52, 0, 0, 0}},
    {0, {0, 0, 0, 0}},
};

uint8_t LookUp(const KeyRow *table, uint32_t key, uint16_t modifiers) {
    // Control counts 1 and option 2, so both together give column 3. Shift has no column; keyDown
    // looks at it separately.
    uint32_t column = (modifiers & kModifierControl ? 1 : 0) + (modifiers & kModifierOption ? 2 : 0);
    for (const KeyRow *row = table; row->key != 0; row++)
        if (row->key == key)
            return row->actions[column];
    // A key with no row is treated as typing, which is how ordinary characters reach insertText.
    return 0;
}

bool IsEditing(uint8_t action) {
    // Decides what a locked field swallows. Help, Tab, the focus changes, cursor movement,
    // scrolling and select all lie outside these ranges and still work there.
    return action <= 9 || (action >= kActionUndo && action <= kActionPaste) || action == kActionReturn;
}

// Only exactly handled counts; a passed message leaves the key to the field.
bool Handled(KvEngineStatus status) { return status == kKvEngineStatusNormal; }

KvCard *CurrentCardOf(KvObject *object) {
    KvObject *stack = object->getStack();
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    // The type test is what makes the cast valid. An object with no stack, or a stack with no
    // current card, gives null.
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

} // namespace

uint8_t KvFieldKeyAction(uint32_t keyCode, uint16_t modifiers, bool emacs) {
    return LookUp(emacs ? kEmacsKeys : kDefaultKeys, keyCode, modifiers);
}

// True means the key is used up, false that the caller may do something else with it. Scripts get
// their messages first; then the key becomes an action, the lock is applied and the action is
// carried out.
bool KvField::keyDown(KvStringRef text, uint32_t keyCode) {
    // While a setter is replacing the text, no message goes out and no edit is made.
    if (getStateFlag(kKvFieldStateSettingText))
        return false;
    // A message handler may delete this field, so the handle is asked after each message before a
    // member is touched again. A deleted field reports the key as used.
    KvAutoObjectHandle held(this);
    // These three keys do not go through KvObject::keyDown. They send the raw key message from
    // here, and Return and Enter then a message of their own.
    bool special = keyCode == kKeyTab || keyCode == kKeyReturn || keyCode == kKeyEnter;
    if (special) {
        KvAutoString code;
        // The code goes out as decimal text: Return, 0xff0d, is sent as "65293".
        if (KvStringFormat(code.OutRef(), "%u", keyCode) && Handled(messageWithValue(g_rawKeyDownName, code)))
            return true;
        if (!held.isValid())
            return true;
        if (keyCode != kKeyTab) {
            KvEngineStatus status = message(keyCode == kKeyReturn ? g_returnInFieldName : g_enterInFieldName, nullptr);
            // An error in the handler ends the key as well, so no line is broken after a failed
            // script.
            if (Handled(status) || status == kKvEngineStatusError || !held.isValid())
                return true;
        }
    } else {
        // With g_textArrows off, the arrows belong entirely to the base class, whose answer is
        // final. Other keys, and arrows with it on, come back to the field when the base class
        // declines them.
        bool arrow = keyCode >= kKeyLeft && keyCode <= kKeyDown;
        if (arrow && !g_textArrows)
            return KvObject::keyDown(text, keyCode);
        if (KvObject::keyDown(text, keyCode))
            return true;
        if (!held.isValid())
            return true;
    }
    // The wheel scrolls a field that has no focus; other keys need this to be the active field
    // with a focused paragraph, or a list.
    bool wheel = keyCode >= kKeyWheelDown && keyCode <= kKeyWheelLeft;
    bool takesKeys = (KvObjectHandleGet(g_activeField) == this && m_focusedParagraph != nullptr) ||
                     getFlag(kKvFieldFlagListBehavior);
    if (!wheel && !takesKeys)
        return false;
    uint16_t modifiers = g_lastModifiers;
    uint8_t action = KvFieldKeyAction(keyCode, modifiers, g_emacsKeyBindings);
    // The lookup ignores Shift, so Shift with Insert has to be turned into paste here, whatever
    // the table gave.
    if (keyCode == kKeyInsert && (modifiers & kModifierShift))
        action = kActionPaste;
    // Left to the caller before the composition code below, so Escape does not end a composition
    // here.
    if (keyCode == kKeyEscape)
        return false;
    if (action == kActionType) {
        // A chord is a shortcut, never typing: also the control key where it
        // has a bit of its own (halvex-mac's, beside Command).
        if ((modifiers & (kModifierControl | kModifierOption | KvPlatformRecordGet().controlKeyModifier)) != 0)
            return false;
        if (text == nullptr || KvStringGetLength(text) == 0)
            return false;
    }
    if (g_composing && (action != kActionType || (text != nullptr && KvStringGetLength(text) != 0))) {
        // Pending input is finished before the action changes or moves through the text. The field
        // may not survive that, hence the second check.
        endComposition(false, true);
        if (!held.isValid() || !isLive())
            return true;
    }
    // The key still counts as used, so a locked field ignores it and the caller does not try it
    // elsewhere.
    if (getFlag(kKvFieldFlagLockText) && IsEditing(action))
        return true;
    switch (action) {
    case kActionType:
        insertText(text);
        return true;
    case kActionDeleteBackward:
    case kActionDeleteForward:
        // Both directions share one call; the flag is true for backward, as in the word deletion
        // below.
        deleteCharacter(action == kActionDeleteBackward);
        return true;
    case kActionDeleteWordBackward:
    case kActionDeleteWordForward:
        deleteWord(action == kActionDeleteWordBackward);
        return true;
    case kActionCentre:
        centreCursor();
        return true;
    case kActionHelp:
        message(g_helpName, nullptr);
        return true;
    case kActionUndo:
        if (g_undoList != nullptr)
            g_undoList->undo();
        return true;
    case kActionCut:
        cutSelection();
        return true;
    case kActionCopy:
        copySelection();
        return true;
    case kActionPaste:
        if (g_dispatcher != nullptr) {
            KvObject *last = nullptr;
            g_dispatcher->paste(last, false);
        }
        return true;
    case kActionTab:
        tabKey(text);
        return true;
    case kActionFocusNextTop:
    case kActionFocusPreviousTop:
    case kActionFocusNext:
    case kActionFocusPrevious:
        // The move is made by the card, not the field. With no current card nothing moves, yet the
        // key is used. The top variants, 17 and 18, differ only in the flag passed on.
        if (KvCard *card = CurrentCardOf(this)) {
            bool top = action == kActionFocusNextTop || action == kActionFocusPreviousTop;
            if (action == kActionFocusNextTop || action == kActionFocusNext)
                card->takeFocusNext(top);
            else
                card->takeFocusPrevious(top);
        }
        return true;
    case kActionReturn:
        returnKey();
        return true;
    case kActionSelectAll:
        selectRange(0, getParagraphsLength(nullptr), false, true);
        return true;
    default:
        // The named cases above come first; only the numbers left over reach these ranges. Shift
        // is passed along as a flag in both, since the tables have no column for it.
        if (action >= kActionScrollFirst && action <= kActionScrollLast) {
            scrollByKey(action, (modifiers & kModifierShift) != 0);
            return true;
        }
        if (action >= kActionMoveFirst && action <= kActionMoveLast) {
            moveCursor(action, (modifiers & kModifierShift) != 0);
            return true;
        }
        // Keys whose moves, word deletions and scrolling come with the
        // cursor movement of paragraphs are taken and do nothing.
        return true;
    }
}
