// Opening a stack in a window mode, closing it, and the deferred
// destruction of stacks that ask for it.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/geometry.h"
#include "engine/core/system_globals.h"
#include "engine/core/tool_state.h"
#include "engine/media/player.h"
#include "engine/objects/model/message_route.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint16_t kErrorModalAborted = 624;
constexpr double kModalWaitSeconds = 10.0;

// Codes 1 to 5 work on the horizontal axis and 6 to 10 on the vertical one. AlignRect keeps the
// old coordinate for a code that does not belong to the axis it is given for.
enum AlignCode : uint32_t {
    kAlignLeftOf = 1,
    kAlignLeftEdges = 2,
    kAlignCentreX = 3,
    kAlignRightEdges = 4,
    kAlignRightOf = 5,
    kAlignAbove = 6,
    kAlignTopEdges = 7,
    kAlignCentreY = 8,
    kAlignBottomEdges = 9,
    kAlignBelow = 10,
};

int16_t Clamp16(int32_t value) { return int16_t(value < -32768 ? -32768 : (value > 32767 ? 32767 : value)); }

// Places the rectangle against the reference by a horizontal and a vertical
// alignment code.
KvRectangle AlignRect(KvRectangle rect, const KvRectangle &reference, uint32_t horizontal, uint32_t vertical) {
    int32_t x = rect.x;
    int32_t y = rect.y;
    switch (horizontal) {
    case kAlignLeftOf: x = reference.x - rect.width; break;
    case kAlignLeftEdges: x = reference.x; break;
    // A rectangle 300 wide against a reference at 100 that is 400 wide lands at 150. A wider one
    // gets a negative difference and sticks out on both sides.
    case kAlignCentreX: x = reference.x + (int32_t(reference.width) - rect.width) / 2; break;
    case kAlignRightEdges: x = reference.x + reference.width - rect.width; break;
    case kAlignRightOf: x = reference.x + reference.width; break;
    default: break;
    }
    switch (vertical) {
    case kAlignAbove: y = reference.y - rect.height; break;
    case kAlignTopEdges: y = reference.y; break;
    case kAlignCentreY: y = reference.y + (int32_t(reference.height) - rect.height) / 2; break;
    case kAlignBottomEdges: y = reference.y + reference.height - rect.height; break;
    case kAlignBelow: y = reference.y + reference.height; break;
    default: break;
    }
    // The sums are made in 32 bits and clamped at the end, so a place beyond the coordinate range
    // sticks to its limit instead of wrapping to the other side.
    rect.x = Clamp16(x);
    rect.y = Clamp16(y);
    return rect;
}

// Below the reference unless only above it the stack stays clear of the
// working area's edges.
uint32_t BelowOrAbove(const KvRectangle &stack, const KvRectangle &reference) {
    const KvDisplayInfo *display = g_screen != nullptr ? g_screen->getNearestDisplay(reference) : nullptr;
    if (display == nullptr || display->workarea.width == 0 || display->workarea.height == 0)
        return kAlignBelow;
    const KvRectangle &area = display->workarea;
    // In an area from 0 to 600, a menu of height 100 for a reference at y 560 with height 20 would
    // end at 680, past 592, while above it would start at 460, so it goes above. If neither side
    // has room the answer is below.
    int32_t belowEnd = reference.y + reference.height + stack.height;
    int32_t aboveStart = reference.y - int32_t(stack.height);
    if (belowEnd > area.y + int32_t(area.height) - 8 && aboveStart > area.y + 8)
        return kAlignAbove;
    return kAlignBelow;
}

// The mouse on the screen: the mouse stack's point mapped out of it.
KvPoint MouseOnScreen() {
    // Without a live mouse stack the screen is asked directly, and without a screen the point is
    // 0,0.
    KvObject *object = KvObjectHandleGet(g_mouseStack);
    if (object == nullptr || object->getType() != kKvObjectTypeStack) {
        int16_t x = 0, y = 0;
        if (g_screen != nullptr)
            g_screen->queryMouse(x, y);
        return KvPoint{x, y};
    }
    return static_cast<KvStack *>(object)->stackToGlobalLoc(g_mousePosition);
}

bool Failed(KvEngineStatus status) { return status == kKvEngineStatusError; }

// Locks messages for a scope and restores the earlier lock.
struct MessageLock {
    // The old value is saved even when lock is false, so the owner of the scope may set
    // g_lockMessages later and still have it restored.
    explicit MessageLock(bool lock) : saved(g_lockMessages) {
        if (lock)
            g_lockMessages = true;
    }
    ~MessageLock() { g_lockMessages = saved; }
    // A copy would restore the saved value a second time, at the end of its own scope.
    MessageLock(const MessageLock &) = delete;
    MessageLock &operator=(const MessageLock &) = delete;
    bool saved;
};

} // namespace

// Style 0 stands for a top-level window and the other styles map to the mode two above them, so
// style 1 gives mode 3.
uint32_t KvStack::getOwnMode() const {
    uint32_t style = getStyle();
    return style == 0 ? uint32_t(kKvStackModeTopLevel) : style + 2;
}

// Walks the ring of substacks and stops at the first open one. destroyIfUnused relies on it to
// keep a main stack whose substacks are still in use.
bool KvStack::hasSubstackOpen() {
    for (KvStack *substack = m_substacks; substack != nullptr;) {
        if (substack->getOpenCount() > 0)
            return true;
        substack = static_cast<KvStack *>(substack->Next());
        if (substack == m_substacks)
            break;
    }
    return false;
}

// Prepares the window, places the stack for its mode, opens the card, runs the pre-open handlers,
// shows the window and then sends the open messages. A modal or sheet stack also waits here until
// it is closed. Returns 1 on success and 0 when the open fails or is aborted. A stack that is
// already opening, closing or being deleted returns 1 with nothing done.
uint32_t KvStack::openInMode(const KvRectangle &rectangle, uint32_t mode, KvStack *parent, uint32_t position,
                             uint32_t alignment) {
    if (getStateFlag(kKvStackStateOpening | kKvStackStateClosing | kKvStackStateDeleting))
        return 1;
    // A stack that is being opened again must not be destroyed by an earlier request.
    if (g_pendingDeleteStacks != nullptr)
        g_pendingDeleteStacks->remove(this);

    bool isOpen = m_openCount > 0;
    // The stack's own mode means the present one while it is open, so such a request just brings
    // it to the front.
    if (mode == kKvStackModeOwn)
        mode = isOpen ? m_mode : getOwnMode();
    if (mode == kKvStackModeTopLevel && getFlag(kKvStackFlagCantModify))
        mode = kKvStackModeTopLevelLocked;

    // Locks nothing yet. It is here so that the lock set further down for a change of mode ends at
    // whichever return is taken.
    MessageLock messageLock(false);
    if (isOpen) {
        // Already open in this mode: the window is restored or raised, and no open messages are
        // sent.
        if (mode == m_mode && parent == nullptr) {
            if (isIconic()) {
                if (g_screen != nullptr)
                    g_screen->uniconifyWindow(m_window);
                setIconic(false);
            } else if (g_screen != nullptr && m_window != 0) {
                g_screen->raiseWindow(m_window);
                if (mode < kKvStackModePulldown && mode != kKvStackModePalette && isVisible(false) &&
                    !getStateFlag(uint32_t(kKvObjectStateFocused) | kKvStackStateOpening | kKvStackStateIconic |
                                  kKvStackStateClosing))
                    g_screen->setInputFocus(m_window);
            }
            if (g_stackList != nullptr)
                g_stackList->top(this);
            // Brought to the front, the window takes the focus.
            if (g_recentCards != nullptr)
                g_recentCards->add(m_currentCard);
            if (getFlag(kKvStackFlagDynamicPaths))
                KvDynamicCardSet(getCurrentCard());
            return 1;
        }
        // A re-open in another mode sends neither close nor open messages.
        g_lockMessages = true;
        close();
    }

    // An adopted window takes on the new mode first, so the comparison below does not release it
    // for a change of mode alone.
    if (getStateFlag(kKvStackStateAdoptedWindow))
        m_mode = mode;
    // A window belongs to one mode and parent, so a change of either needs a new one. The title
    // goes with it and is nulled to keep the released value from being used again.
    if ((mode != m_mode || parent != nullptr) && m_window != 0) {
        releaseWindow();
        KvValueRelease(m_windowTitle);
        m_windowTitle = nullptr;
    }

    m_positionCode = uint8_t(position);
    m_alignmentCode = uint8_t(alignment);
    m_mode = mode;
    if (parent != nullptr)
        setParentWindowStack(parent);

    bool hadWindow = m_window != 0;
    if (!hadWindow) {
        setRequestedStackRect(m_rect);
        ensureWindow();
    }

    // With substacks only the count goes up and KvObject::open is not run. close makes the same
    // choice, so the two must stay in step.
    if (m_substacks != nullptr)
        m_openCount += 1;
    else
        KvObject::open();
    if (hadWindow)
        setRequestedStackRect(m_rect);

    // Sets just m_rect. Menus are fitted into the working area later, after the pre-open handlers,
    // which may still change the stack.
    switch (mode) {
    case kKvStackModeTopLevel:
    case kKvStackModeTopLevelLocked:
        KvObjectHandleAssign(g_lastTopLevelStack, this);
        break;
    case kKvStackModeModal:
    case kKvStackModeSheet:
    case kKvStackModeCentred:
        m_rect = AlignRect(m_rect, rectangle, kAlignCentreX, kAlignCentreY);
        break;
    case kKvStackModePopup:
        // Position 1 takes the given rectangle as it is. Otherwise the top left corner goes to the
        // mouse.
        if (position == 1)
            m_rect = rectangle;
        else
            m_rect = AlignRect(m_rect, KvRectangle{MouseOnScreen().x, MouseOnScreen().y, 1, 1}, kAlignLeftEdges,
                               kAlignTopEdges);
        break;
    case kKvStackModeOption:
        if (g_lookAndFeel != kKvLookWindows95) {
            KvRectangle reference = rectangle;
            // Puts the middle of the chosen item over the middle of the control: for a rectangle
            // at y 200 with height 20 and an item offset of 50, the menu starts at 160 and the
            // item's middle falls on 210.
            reference.y = Clamp16(rectangle.y + rectangle.height / 2 - m_menuItemOffset);
            m_rect = AlignRect(m_rect, reference, kAlignCentreX, kAlignTopEdges);
            break;
        }
        [[fallthrough]];
    case kKvStackModePulldown:
    case kKvStackModeCombo:
    case kKvStackModeTooltip:
        m_rect = AlignRect(m_rect, rectangle, kAlignLeftEdges, BelowOrAbove(m_rect, rectangle));
        break;
    case kKvStackModeCascade:
        m_rect = AlignRect(m_rect, KvRectangleOffset(rectangle, -4, -4), kAlignRightOf, kAlignTopEdges);
        break;
    default:
        break;
    }

    // The steps below use m_currentCard without a test, so a stack without cards gets its first
    // one here.
    if (m_cards == nullptr)
        makeFirstCard();
    if (m_currentCard == nullptr)
        m_currentCard = m_cards;

    // Held through the pre-open handlers, so their changes are not drawn one by one.
    KvScreenLock();
    if (g_stackWindowPlatform != nullptr && m_window != 0)
        g_stackWindowPlatform->applyWindowOwner(this, m_window);
    if (g_stackList != nullptr)
        g_stackList->add(this);
    if (g_recentCards != nullptr)
        g_recentCards->add(m_currentCard);
    m_currentCard->open();
    layoutCard();
    KvPlayerListAttachForStack(this);

    // A window of its own (modeless and up) opens free of the caller's
    // interface locks, screen lock aside; they come back when the open ends.
    KvLockState savedLocks;
    KvLockStateSave(savedLocks);
    bool locksCleared = m_mode > kKvStackModeTopLevelLocked;
    if (locksCleared) {
        uint16_t count = 0;
        // The screen lock state is carried over the reset, because the lock taken above must last
        // until its own unlock.
        KvScreenSaveLockState(count);
        KvLockStateReset(false);
        KvScreenRestoreLockState(count);
    }
    // The locks were saved after KvScreenLock, so they are restored first and one screen lock is
    // dropped afterwards.
    auto endOpen = [&savedLocks]() {
        savedLocks.restore();
        KvScreenUnlock();
    };
    // A failed open gives the caller's locks back too.
    auto failOpen = [&]() {
        changeState(0, kKvStackStateOpening);
        if (locksCleared)
            endOpen();
        return 0u;
    };

    if (m_window != 0 && !getFlag(kKvStackFlagFormatForPrinting) &&
        !getStateFlag(kKvStackStatePositionChanged) && g_screen != nullptr)
        g_screen->constrainWindowRect(m_rect,
                                      !getFlag(kKvStackFlagDecorationsGiven) || (m_decorations & 0x1) != 0, m_mode,
                                      getFlag(kKvStackFlagResizable));

    // Handlers run from here on. The flag makes an openInMode call for this stack from one of them
    // return at once.
    changeState(kKvStackStateOpening, kKvStackStateOpening);
    if (getFlag(kKvStackFlagDynamicPaths))
        KvDynamicCardSet(m_currentCard);

    // While a handler moves to another card the open goes on with that card.
    KvCard *opened = m_currentCard;
    // The order is preOpenStack, backgrounds, preOpenCard, groups, and the first failure skips the
    // rest. A change of card also stops the chain, but the test below does not treat that as a
    // failed open.
    bool preOpenFailed = Failed(m_currentCard->message(g_preOpenStackName, nullptr)) || m_currentCard != opened ||
                         !m_currentCard->openBackgrounds(true, nullptr) ||
                         Failed(m_currentCard->message(g_preOpenCardName, nullptr)) ||
                         !m_currentCard->openGroups(true);
    // The open reports failure, yet the window is still shown and the stack stays open.
    if (preOpenFailed && m_currentCard == opened) {
        changeState(0, uint32_t(kKvObjectStateFocused) | kKvStackStateOpening);
        dirtyAll();
        if (locksCleared)
            savedLocks.restore();
        KvScreenUnlock();
        showWindow(m_mode > kKvStackModeSheet);
        return 0;
    }

    // Menus fit into the working area of their display.
    if (mode == kKvStackModePulldown || mode == kKvStackModePopup || mode == kKvStackModeCascade ||
        (mode == kKvStackModeOption && g_lookAndFeel != kKvLookWindows95))
        fitMenuIntoWorkArea(rectangle, mode);
    // The window goes where the menu was placed, not where the stack was.
    if (mode >= kKvStackModePulldown && mode <= kKvStackModeCombo)
        setRequestedStackRect(m_rect);
    // A rectangle change that is still outstanding is passed to the window once, before drawing is
    // let go.
    if (getStateFlag(kKvStackStateApplyRect)) {
        if (g_stackWindowPlatform != nullptr && m_window != 0)
            g_stackWindowPlatform->setWindowRect(this, m_window, m_view.windowRect);
        changeState(0, kKvStackStateApplyRect);
    }
    KvScreenUnlock();
    if (m_currentCard == opened)
        dirtyAll();
    dirtyWindowTitle();

    // Taken again, since a pre-open handler may have moved to another card. The open messages are
    // judged against the card that is current now.
    opened = m_currentCard;
    auto sendOpenMessages = [&]() {
        return !Failed(m_currentCard->message(g_openStackName, nullptr)) &&
               m_currentCard->openBackgrounds(false, nullptr) &&
               !Failed(m_currentCard->message(g_openCardName, nullptr)) && m_currentCard->openGroups(false);
    };
    // A handler may have closed the stack, or it may be invisible. The open messages still go out,
    // but no window is shown.
    if (m_openCount == 0 || !isVisible(false)) {
        if (!sendOpenMessages() && m_currentCard == opened)
            return failOpen();
        changeState(0, kKvStackStateOpening);
        if (m_mode < kKvStackModeModeless)
            return 1;
    } else {
        dirtyAll();
        showWindow(m_mode > kKvStackModeSheet);
        if (m_mode <= kKvStackModeSheet)
            viewReconfigure(true);
        if (!sendOpenMessages() && m_currentCard == opened)
            return failOpen();
        KvPoint mouse;
        // The cursor is set just when the mouse is over this stack's card area, so another stack's
        // cursor is left alone.
        if (g_screen != nullptr && g_screen->queryMouseStack(mouse) == this &&
            KvRectangleContainsPoint(getCardRect(), mouse.x, mouse.y))
            resetCursor(true);
        if (m_mode != kKvStackModeModal && m_mode != kKvStackModeSheet) {
            changeState(0, kKvStackStateOpening);
            if (m_mode < kKvStackModeModeless)
                return 1;
        }
    }

    // Without a display device there is no event loop to wait in.
    if ((m_mode != kKvStackModeModal && m_mode != kKvStackModeSheet) || g_screen == nullptr) {
        changeState(0, kKvStackStateOpening);
        endOpen();
        return 1;
    }
    changeState(0, kKvStackStateOpening);
    // Events handled during the wait may delete this stack. The handle is tested first in the loop
    // condition, before a member is read.
    KvAutoObjectHandle alive(this);
    while (alive.isValid() && m_openCount > 0 && (m_mode == kKvStackModeModal || m_mode == kKvStackModeSheet) &&
           !g_quitFlag && !g_abortRequested) {
        // Each handled event may have closed the stack: look again after it
        // rather than at the end of the whole wait.
        if (g_screen->wait(kModalWaitSeconds, true, true))
            break;
    }
    // Quitting ends the wait as well, and clearing the request keeps that from being reported as
    // an aborted modal stack below.
    if (g_quitFlag)
        g_abortRequested = false;
    // The stack is gone, so no member may be touched. endOpen uses just the local savedLocks.
    if (!alive.isValid()) {
        endOpen();
        return 1;
    }
    if (g_abortRequested) {
        if (g_executionErrors != nullptr)
            g_executionErrors->add(kErrorModalAborted, 0, 0);
        close();
        destroyIfUnused();
        endOpen();
        return 0;
    }
    // No open request matches this mode, so the next open replaces a window that is still there,
    // unless it is an adopted one.
    m_mode = kKvStackModeClosed;
    endOpen();
    return 1;
}

// Sends the close messages, clears the globals that point to this stack, closes the window and
// lowers the open count, which it returns. A stack that is not open returns 0 at once.
uint32_t KvStack::close() {
    if (m_openCount == 0)
        return 0;
    restoreMenuScroll();
    if (getStateFlag(kKvStackStateClosing)) {
        changeState(0, kKvStackStateClosing);
        return m_openCount;
    }
    stopEditingBackground();
    // While the close handlers run, this flag makes openInMode return without doing anything.
    changeState(kKvStackStateClosing, kKvStackStateClosing);

    KvCard *card = static_cast<KvCard *>(getCurrentCard());
    if (card != nullptr) {
        // The messages go out before card->close, so the handlers still find the card open. The
        // order is groups, closeCard, backgrounds, closeStack.
        card->closeGroups();
        card->message(g_closeCardName, nullptr);
        card->closeBackgrounds(nullptr);
        card->message(g_closeStackName, nullptr);
        changeState(0, kKvStackStateSuspended);
        card->close();
    }

    if (isIconic()) {
        changeState(0, kKvStackStateIconic);
        if (g_iconifiedStacks > 0)
            g_iconifiedStacks -= 1;
    }
    // The handles are cleared so that later events are not sent to a closed stack. MouseOnScreen
    // then asks the screen instead.
    if (KvObjectHandleGet(g_mouseStack) == this) {
        KvPoint mouse;
        if (g_screen != nullptr && g_screen->queryMouseStack(mouse) == this &&
            KvRectangleContainsPoint(getCardRect(), mouse.x, mouse.y))
            g_stackBusyCount = 0;
        KvObjectHandleClear(g_mouseStack);
    }
    if (KvObjectHandleGet(g_clickStack) == this)
        KvObjectHandleClear(g_clickStack);
    if (KvObjectHandleGet(g_focusedObject) == this)
        KvObjectHandleClear(g_focusedObject);
    if (g_stackList != nullptr)
        g_stackList->remove(this);

    // An adopted window is neither closed nor released here.
    if (m_window != 0 && !getStateFlag(kKvStackStateAdoptedWindow)) {
        if (g_screen != nullptr)
            g_screen->closeWindow(m_window);
        // Otherwise m_window stays set and the next open can use the same window again. The
        // dispatcher's home stack keeps its window even with the flag.
        if (getFlag(kKvStackFlagDestroyWindow) && (g_dispatcher == nullptr || g_dispatcher->getStacks() != this)) {
            releaseWindow();
            KvValueRelease(m_windowTitle);
            m_windowTitle = nullptr;
            m_cursor = kKvCursorNone;
            // With the new window the next open may constrain the rectangle again, which this
            // state would prevent.
            changeState(0, kKvStackStatePositionChanged);
        }
    }

    if (m_substacks != nullptr)
        m_openCount -= 1;
    else
        KvObject::close();
    changeState(0, uint32_t(kKvObjectStateFocused) | kKvStackStateClosing | kKvStackStateApplyRect);
    return m_openCount;
}

// Puts the main stack, not the substack it is called on, into the pending list when nothing uses
// it any more. It stays out while it or a substack is open, when it is the home or an internal
// stack, and without the destroy flag. Nothing is deleted here, so the caller can go on using the
// stack.
void KvStack::destroyIfUnused() {
    if (g_dispatcher != nullptr && g_dispatcher->hasInternalStack(this))
        return;
    KvStack *main = getMainStack();
    if (g_dispatcher != nullptr && g_dispatcher->hasInternalStack(main))
        return;
    if (main->getOpenCount() > 0 || (g_dispatcher != nullptr && g_dispatcher->getStacks() == main) ||
        !main->getFlag(kKvStackFlagDestroyStack) || main->hasSubstackOpen() || g_pendingDeleteStacks == nullptr)
        return;
    // Removed first so that the stack is listed once and at its latest place.
    g_pendingDeleteStacks->remove(main);
    g_pendingDeleteStacks->add(main);
}

// The minimum is applied after the maximum and wins when the two conflict: with maximum 100 and
// minimum 200, a width of 150 becomes 100 and then 200.
void KvStack::constrainSize(uint16_t &x_width, uint16_t &x_height) const {
    x_width = x_width > m_maxWidth ? m_maxWidth : x_width;
    x_width = x_width < m_minWidth ? m_minWidth : x_width;
    x_height = x_height > m_maxHeight ? m_maxHeight : x_height;
    x_height = x_height < m_minHeight ? m_minHeight : x_height;
}

// Cuts the size but leaves the position and the minimum alone. A stack that is not resizable gets
// the rectangle back unchanged.
KvRectangle KvStack::constrainRectToMaximum(const KvRectangle &rectangle) const {
    if (!getFlag(kKvStackFlagResizable))
        return rectangle;
    KvRectangle result = rectangle;
    if (result.width > m_maxWidth)
        result.width = m_maxWidth;
    if (result.height > m_maxHeight)
        result.height = m_maxHeight;
    return result;
}
