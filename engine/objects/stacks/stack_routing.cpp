// What a stack does with the input and focus events of its window, and its
// place on the message path.
#include <cwctype>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/message_route.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_edit_keys.h"
#include "engine/objects/stacks/stack_externals.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"

// The delay passed to addTimer for idle messages to both the stack and its card. Idle timers are
// set one at a time, so a new value takes effect when the next one is added.
uint32_t g_stackIdleInterval = 200;

namespace {

constexpr uint16_t kModifierControl = 0x2;
constexpr uint16_t kModifierOption = 0x4;
constexpr uint8_t kHandlerFlagIdle = 0x1;

enum : uint32_t {
    kKeyReturn = 0xFF0D,
    kKeyEnter = 0xFF8D,
    kKeyLeft = 0xFF51,
    kKeyRight = 0xFF53,
};

// A message goes further when the handler passed it or there was none. A handled message or an
// error stops here.
bool TravelsOn(KvEngineStatus status) { return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled; }

// A stack with an idle callback qualifies without a look at its script. Otherwise the script has
// to parse before its handler flags are consulted. Null gives false.
bool WantsIdle(KvObject *object) {
    if (object != nullptr && object->getType() == kKvObjectTypeStack &&
        static_cast<KvStack *>(object)->hasIdleCallback())
        return true;
    return object != nullptr && object->parseScript(false, false) && (object->getHandlerFlags() & kHandlerFlagIdle) != 0;
}

bool IsEnabledAndShown(KvObject *control) {
    return control != nullptr && control->isVisible(true) && !control->isDisabled();
}

} // namespace

// Makes this the focused stack, resumes it if it was suspended, and starts the idle timers. A
// second call while the stack has the focus still brings it to the top of the list, but sends no
// messages and adds no timers.
void KvStack::focusIn() {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing))
        return;
    if (g_stackList != nullptr)
        g_stackList->top(this);
    KvObjectHandleAssign(g_focusedObject, this);
    if (getStateFlag(kKvStackStateSuspended)) {
        if (m_currentCard != nullptr)
            m_currentCard->message(g_resumeStackName, nullptr);
        // The resume handler is script and may have moved the focus elsewhere. The stack then
        // stays marked as suspended and does not claim the focused state.
        if (KvObjectHandleGet(g_focusedObject) != this)
            return;
        changeState(0, kKvStackStateSuspended);
    }
    if (getStateFlag(kKvObjectStateFocused))
        return;
    changeState(kKvObjectStateFocused, kKvObjectStateFocused);
    if (g_recentCards != nullptr)
        g_recentCards->add(m_currentCard);
    if (m_currentCard != nullptr && getEffectiveToolFor(this) == kKvToolBrowse)
        m_currentCard->focusIn();
    updateMenubar();
    if (g_screen != nullptr) {
        // Stack and card are tested separately, so either can receive idle messages without the
        // other. deliverTimerMessage adds the stack's next timer after each delivery.
        if (WantsIdle(this))
            g_screen->addTimer(this, g_idleName, g_stackIdleInterval);
        if (WantsIdle(m_currentCard))
            g_screen->addTimer(m_currentCard, g_idleName, g_stackIdleInterval);
    }
}

// The counterpart of focusIn. The global focus and the focused flag are cleared before the suspend
// message goes out, so a handler that focuses this stack again gets past the early return in
// focusIn.
void KvStack::focusOut() {
    if (!getStateFlag(kKvObjectStateFocused))
        return;
    if (KvObjectHandleGet(g_focusedObject) == this)
        KvObjectHandleClear(g_focusedObject);
    changeState(0, kKvObjectStateFocused);
    if (m_openCount > 0 && m_currentCard != nullptr)
        m_currentCard->message(g_suspendStackName, nullptr);
    // The suspend handler gave the focus back to this stack, so it must be neither marked as
    // suspended nor have its card lose the focus.
    if (KvObjectHandleGet(g_focusedObject) == this)
        return;
    changeState(kKvStackStateSuspended, kKvStackStateSuspended);
    if (m_currentCard != nullptr)
        m_currentCard->focusOut();
}

// Moves the focus among the card's controls, and only in an open, modifiable stack under the
// browse tool. The scroll into view follows whatever the card answers.
bool KvStack::takeFocusNext() {
    if (m_openCount == 0 || getFlag(kKvStackFlagCantModify) || getEffectiveToolFor(this) != kKvToolBrowse ||
        m_currentCard == nullptr)
        return false;
    bool taken = m_currentCard->takeFocusNext(false);
    scrollFocusedIntoView();
    return taken;
}

bool KvStack::takeFocusPrevious() {
    if (m_openCount == 0 || getFlag(kKvStackFlagCantModify) || getEffectiveToolFor(this) != kKvToolBrowse ||
        m_currentCard == nullptr)
        return false;
    bool taken = m_currentCard->takeFocusPrevious(false);
    scrollFocusedIntoView();
    return taken;
}

// The key is offered in a fixed order: the card, the default button or the navigation arrows, the
// edit keys, and last the mnemonics. The first to take it ends the search, so a mnemonic cannot
// override a key the card uses.
bool KvStack::keyDown(KvStringRef text, uint32_t keyCode) {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing) || m_currentCard == nullptr)
        return false;
    if (m_currentCard->keyDown(text, keyCode))
        return true;
    bool control = (g_lastModifiers & kModifierControl) != 0;
    bool option = (g_lastModifiers & kModifierOption) != 0;
    switch (keyCode) {
    case kKeyReturn:
    case kKeyEnter:
        if (!control && !option) {
            KvObject *button = m_currentCard->getCurrentDefaultButton();
            if (button == nullptr)
                button = m_currentCard->getSavedDefaultButton();
            // Without a default button the key is not used up; it goes on to the edit keys and
            // mnemonics below.
            if (KvButton *one = KvButtonCast(button)) {
                one->activate(0);
                return true;
            }
        }
        break;
    case kKeyLeft:
    case kKeyRight:
        // Left and right go to the previous and next card, or with Control to the first and last.
        // The key counts as taken even when no such card is found.
        if (m_mode < kKvStackModePulldown && g_navigationArrows) {
            uint32_t ordinal = keyCode == kKeyLeft ? (control ? kKvOrdinalFirst : kKvOrdinalPrevious)
                                                   : (control ? kKvOrdinalLast : kKvOrdinalNext);
            KvCard *card = getCard(ordinal, nullptr, kKvObjectTypeCard);
            if (card != nullptr)
                setCurrentCard(card, true, false);
            return true;
        }
        break;
    default:
        break;
    }
    if (KvStackDoEditKey(this, keyCode))
        return true;
    // Lowered in the same way as in addMnemonic, so the two compare equal: S, 83, becomes s, 115.
    // Codes from 127 up, such as the arrow keys, stay unchanged.
    uint32_t lowered = keyCode < 127 ? uint32_t(std::towlower(wint_t(keyCode))) : keyCode;
    for (uint16_t i = 0; i < m_mnemonicCount; i++) {
        KvObject *target = KvObjectHandleGet(m_mnemonics[i].control);
        // An entry whose control is gone, hidden or disabled is skipped, and a later entry with
        // the same key can still match.
        if (m_mnemonics[i].key == lowered && IsEnabledAndShown(target)) {
            if (KvButton *button = KvButtonCast(target))
                button->activate(lowered);
            return true;
        }
    }
    return false;
}

bool KvStack::keyUp(KvStringRef text, uint32_t keyCode) {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing) || m_currentCard == nullptr)
        return false;
    bool taken = m_currentCard->keyUp(text, keyCode);
    scrollFocusedIntoView();
    return taken;
}

// Passes the move to the card, except when the mouse is in a scroll band of a scrolled menu. Then
// the scrolling is started or kept going and the card is told that the mouse is far outside.
bool KvStack::mouseMove(int32_t x, int32_t y) {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing) || m_currentCard == nullptr)
        return false;
    if (!m_keepCursor)
        resetCursor(false);
    if (isMenuScrolled()) {
        KvButton *mouseButton = KvButtonCast(m_currentCard->getMouseControl());
        if (x < m_rect.width || (mouseButton != nullptr && !mouseButton->isMenuShowing())) {
            uint8_t state = 0;
            int32_t height = m_rect.height;
            // 3 and 4 mean inside the top or bottom band, 5 and 6 beyond the menu's edge. With a
            // height of 200, 300 of items and no offset, y = 190 gives 4 and y = 205 gives 6.
            // deliverTimerMessage uses a shorter delay from 5 up.
            if (m_scrollOffset < 0 && y < 8)
                state = y < 0 ? 5 : 3;
            else if (int32_t(m_menuFullHeight) + m_scrollOffset > height && y > height - 16)
                state = y > height ? 6 : 4;
            uint8_t before = m_menuScrollState;
            m_menuScrollState = state;
            if (state != 0) {
                // Only the change from no scrolling starts the timer. It renews itself from then
                // on, so starting it at each move would run several at once.
                if (before == 0)
                    deliverTimerMessage(g_internalName, nullptr);
                // In a band no item is under the mouse.
                return m_currentCard->mouseMove(-32767, -32767);
            }
        }
    }
    return m_currentCard->mouseMove(x, y);
}

void KvStack::setMouseChild(KvObject *child) {
    if (m_openCount > 0 && !getStateFlag(kKvStackStateClosing) && m_currentCard != nullptr)
        m_currentCard->setMouseChild(child);
}

void KvStack::mouseLeave() {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing))
        return;
    // The global is cleared before the test for a card, so a stack without one does not stay
    // recorded as the stack under the mouse.
    if (KvObjectHandleGet(g_mouseStack) == this)
        KvObjectHandleClear(g_mouseStack);
    if (m_currentCard == nullptr)
        return;
    if (getEffectiveToolFor(this) != kKvToolSelect)
        m_currentCard->mouseLeave();
    // The busy count is kept while the card is still pressed, as in a drag that leaves the window.
    if (!m_currentCard->isPressed())
        g_stackBusyCount = 0;
}

void KvStack::mouseEnter() {
    setCursor(getDefaultCursor(), false);
    if (m_currentCard != nullptr)
        m_currentCard->message(g_mouseEnterName, nullptr);
}

void KvStack::beginDrag() {
    if (m_openCount > 0 && !getStateFlag(kKvStackStateClosing) && m_currentCard != nullptr)
        m_currentCard->beginDrag();
}

bool KvStack::mouseDown(uint32_t button) {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing) || m_currentCard == nullptr)
        return false;
    return m_currentCard->mouseDown(button);
}

bool KvStack::mouseUp(uint32_t button, bool release) {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing) || m_currentCard == nullptr)
        return false;
    bool taken = m_currentCard->mouseUp(button, release);
    // The card's handler may have closed the stack, changed the card or moved the mouse to another
    // stack, so all of this is tested again. The extra move then lets the card catch up with where
    // the mouse is now.
    if (m_openCount > 0 && m_mode < kKvStackModePulldown && KvObjectHandleGet(g_mouseStack) == this &&
        m_currentCard != nullptr)
        m_currentCard->mouseMove(g_mousePosition.x, g_mousePosition.y);
    return taken;
}

bool KvStack::mouseDoubleDown(uint32_t button) {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing) || m_currentCard == nullptr)
        return false;
    return m_currentCard->mouseDoubleDown(button);
}

bool KvStack::mouseDoubleUp(uint32_t button) {
    if (m_openCount == 0 || getStateFlag(kKvStackStateClosing) || m_currentCard == nullptr)
        return false;
    return m_currentCard->mouseDoubleUp(button);
}

// Handles two timers itself, menu scrolling and idle, and leaves other names to the base class.
// Neither timer repeats by itself: each delivery has to add the next one, and any path that
// returns without doing so ends the series.
void KvStack::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    // A menu taller than the screen scrolls while the mouse is in a band.
    if (name == g_internalName && isMenuPanel()) {
        // The parameters are freed here because on this path they are not handed on to the base
        // class.
        KvMessageParameterListFree(parameters);
        // Scrolling ends when the mouse has left the bands or stepMenuScroll reports that it is
        // done. The delay is 20 with the mouse beyond the edge and 50 inside a band.
        if (m_menuScrollState != 0 && stepMenuScroll() && g_screen != nullptr)
            g_screen->addTimer(this, g_internalName, m_menuScrollState >= 5 ? 20 : 50);
        return;
    }
    if (name != g_idleName) {
        KvObject::deliverTimerMessage(name, parameters);
        return;
    }
    // An external's idle calls do not wait for the focus.
    if (m_openCount == 0 || !WantsIdle(this) || (!hasIdleCallback() && !getStateFlag(kKvObjectStateFocused)) ||
        getEffectiveToolFor(this) != kKvToolBrowse)
        return;
    // The external's callback runs before the script's idle handler.
    callIdleCallback();
    KvEngineStatus status = KvObject::conditionalMessage(this, kHandlerFlagIdle, g_idleName);
    // After an error no new timer is added, so a failing idle handler does not raise the dialog
    // again and again. focusIn or requestIdle can start the series anew.
    if (status == kKvEngineStatusError) {
        sendErrorDialog();
        return;
    }
    if (g_screen != nullptr)
        g_screen->addTimer(this, g_idleName, g_stackIdleInterval);
}

void KvStack::requestIdle(void (*callback)(void *)) {
    m_idleCallback = callback;
    if (g_screen != nullptr) {
        // A pending idle timer is removed first, or the stack would end up with two series running
        // side by side.
        g_screen->cancelMessage(this, g_idleName, nullptr);
        g_screen->addTimer(this, g_idleName, g_stackIdleInterval);
    }
}

// Tries the stack's own script, then its externals, then the owner, as long as the message is
// passed or not handled. With a null passing object the message does not travel to the owner.
KvEngineStatus KvStack::handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                      KvObject *passing) {
    if (!takesMessagesOwnScriptFirst()) {
        if (passing == nullptr)
            return kKvEngineStatusNotHandled;
        // The dynamic path is switched off before the message goes to the dynamic card. Otherwise
        // it would be diverted there again on coming back to this stack.
        KvDynamicPathSet(false);
        return KvObjectHandleGet(g_dynamicCard)->handleMessage(kind, name, parameters, this);
    }
    KvEngineStatus status = executeHandler(kind, name, parameters);
    if (m_externalHandlers != nullptr && TravelsOn(status))
        status = offerToExternals(kind, name, parameters, status);
    if (passing != nullptr && TravelsOn(status))
        status = travelOn(kind, name, parameters, passing, status);
    // Only the first failure is recorded. Owners further along the path return through here as
    // well, and they find the error object already set.
    if (status == kKvEngineStatusError && KvObjectHandleGet(g_errorObject) == nullptr)
        KvObjectHandleAssign(g_errorObject, this);
    return status;
}

// The externals' answer replaces a "not handled"; an external that deleted
// the target has handled the message.
KvEngineStatus KvStack::offerToExternals(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                         KvEngineStatus status) {
    if (!KvMessageParameterListBoxReals(parameters))
        return kKvEngineStatusError;
    // Noted beforehand, because only a target that was valid and no longer is has been deleted by
    // the external. A target that was null or already invalid must not turn the result into
    // handled.
    bool targetWasValid = g_messageTarget != nullptr && g_messageTarget->isValid();
    KvEngineStatus result = m_externalHandlers->handle(this, kind, name, parameters);
    // When the externals have no answer the script's status stands, so a pass from the script is
    // not lost.
    if (result != kKvEngineStatusNotHandled)
        status = result;
    if (targetWasValid && !g_messageTarget->isValid())
        return kKvEngineStatusNormal;
    return status;
}

// On the dynamic path a message goes to the dynamic card of another stack
// first.
bool KvStack::takesMessagesOwnScriptFirst() {
    KvObject *dynamicCard = KvObjectHandleGet(g_dynamicCard);
    // The stack goes first when the dynamic path is off, when there is no dynamic card, or when
    // that card belongs to this very stack.
    return !g_dynamicPath || dynamicCard == nullptr || dynamicCard->getStack() == this;
}

KvEngineStatus KvStack::travelOn(uint32_t kind, KvNameRef name, KvMessageParameter *parameters, KvObject *,
                                 KvEngineStatus status) {
    KvObject *owner = getOwner();
    // A listed stack owned by the dispatcher's getStacks() stack does not send its messages
    // through that stack. They go straight to that stack's owner.
    if (g_dispatcher != nullptr && g_dispatcher->hasStack(this) && owner == g_dispatcher->getStacks() &&
        owner != this)
        owner = owner->getOwner();
    if (owner == nullptr)
        return status;
    KvEngineStatus later = owner->handleMessage(kind, name, parameters, this);
    // A pass here followed by not handled further on stays a pass, so the caller still learns that
    // a handler ran. In all other cases the later answer counts.
    return status == kKvEngineStatusPass && later == kKvEngineStatusNotHandled ? status : later;
}

void KvStack::focusOn(KvObject *object) {
    if (m_openCount == 0)
        return;
    // The window is asked for the focus only if the stack is visible and not already focused,
    // opening, iconic or closing. The control is focused in any case, as long as the stack is open
    // and has a card.
    if (isVisible(false) && !getStateFlag(uint32_t(kKvObjectStateFocused) | kKvStackStateOpening | kKvStackStateIconic |
                                          kKvStackStateClosing) &&
        g_screen != nullptr && m_window != 0)
        g_screen->setInputFocus(m_window);
    if (object != nullptr && m_currentCard != nullptr)
        m_currentCard->focusFirstControl(object);
}

void KvStack::updateMenubar() {
    if (m_openCount == 0 || !getStateFlag(kKvObjectStateFocused) || g_lockMenus)
        return;
    // A stack without a menu bar name clears the current one. So does a stack under a tool other
    // than browse when a default menu bar exists.
    bool none = m_menubar == nullptr || KvNameIsEmpty(m_menubar) ||
                (getEffectiveToolFor(this) != kKvToolBrowse && KvObjectHandleGet(g_defaultMenubar) != nullptr);
    if (none) {
        KvObjectHandleClear(g_currentMenubar);
    } else {
        // If no group has this name, the menu bar that was current stays.
        KvObject *group = getControlByName(kKvObjectTypeGroup, m_menubar);
        if (group != nullptr)
            KvObjectHandleAssign(g_currentMenubar, group);
    }
    if (g_screen != nullptr)
        g_screen->updateMenuBar(false);
}

// Grows the array by one entry through a new block. If the allocation fails, the mnemonic is
// dropped without notice and the existing ones stay intact, because the old block is released only
// after the copy.
void KvStack::addMnemonic(KvObject *control, uint32_t key) {
    void *block = nullptr;
    if (!KvMemoryAllocate(sizeof(Mnemonic) * (m_mnemonicCount + 1), &block))
        return;
    Mnemonic *grown = static_cast<Mnemonic *>(block);
    for (uint16_t i = 0; i < m_mnemonicCount; i++)
        grown[i] = m_mnemonics[i];
    KvMemoryDeallocate(m_mnemonics);
    m_mnemonics = grown;
    uint32_t lowered = key < 127 ? uint32_t(std::towlower(wint_t(key))) : key;
    // The entry holds its own retained handle, which removeMnemonic clears. The key is stored
    // lowered, as keyDown and findMnemonic expect.
    m_mnemonics[m_mnemonicCount++] = Mnemonic{lowered, control->getHandle()->retain()};
}

// Removes the first entry for the control, so a control with two keys needs two calls. An unknown
// control changes nothing.
void KvStack::removeMnemonic(KvObject *control) {
    for (uint16_t i = 0; i < m_mnemonicCount; i++) {
        if (KvObjectHandleGet(m_mnemonics[i].control) == control) {
            // The handle must be cleared before the entries move down, since the shift overwrites
            // this slot. Removing the first of three moves entries 1 and 2 to 0 and 1 and leaves a
            // count of 2; the block itself does not shrink.
            KvObjectHandleClear(m_mnemonics[i].control);
            for (uint16_t j = i; j + 1 < m_mnemonicCount; j++)
                m_mnemonics[j] = m_mnemonics[j + 1];
            m_mnemonicCount -= 1;
            return;
        }
    }
}

// Returns the control of the first entry with this key. Unlike keyDown it does not skip hidden or
// disabled controls, so the caller must check that itself.
KvObject *KvStack::findMnemonic(uint32_t key) {
    uint32_t lowered = key < 127 ? uint32_t(std::towlower(wint_t(key))) : key;
    for (uint16_t i = 0; i < m_mnemonicCount; i++)
        if (m_mnemonics[i].key == lowered)
            return KvObjectHandleGet(m_mnemonics[i].control);
    return nullptr;
}
