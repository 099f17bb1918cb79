// The button's menu stack: found by name or built from the menu text,
// freed when the menu changes, opened beside the button and closed again.
// Cascade walks keep the buttons they pass through, so menus that name each
// other end the walk instead of going round.
#include <algorithm>
#include <new>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/controls/button_menu_builder.h"
#include "engine/objects/controls/button_native_menu.h"
#include "engine/objects/stacks/card.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

// Number of menus now showing through openMenu. Each opened button stores the value it reached in
// menuLevel, and menuRelease compares the two to tell whether a deeper menu is open.
uint8_t g_menuDepth = 0;
// Set to 1 only around the menuMouseRelease call in takeMenuChoice.
uint8_t g_menuReleasing = 0;
uint32_t g_menuOpenTime = 0;
// Pointer position at opening, in the opened panel's coordinates. openMenu stores it and
// menuRelease measures a popup's release against it.
KvPoint g_menuClickLocation = {0, 0};

namespace {

constexpr int32_t kOptionArrowWidth = 12;

KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// Saturates instead of wrapping: 40000 gives 32767, where a bare cast would give -25536 and put a
// panel on the opposite side of the screen.
int16_t Clamp16(int32_t value) { return int16_t(value < -32768 ? -32768 : (value > 32767 ? 32767 : value)); }

// Buttons whose menus are being closed now, so a cascade chain that comes
// back to one of them stops there.
std::vector<KvButton *> &ClosingButtons() {
    // The entries serve only for address comparison and are not dereferenced through this list, so
    // one may briefly outlive its button inside closeMenu.
    static std::vector<KvButton *> buttons;
    return buttons;
}

// The controls form a ring, so the walk ends on coming back to the first one. An empty stack
// counts as a full walk and gives true; a visitor that returns false stops it and makes the result
// false.
bool EachControl(KvStack *stack, bool (*visit)(KvControl *, void *), void *data) {
    KvControl *first = stack->getControls();
    for (KvControl *control = first; control != nullptr;) {
        KvControl *next = static_cast<KvControl *>(control->Next());
        if (!visit(control, data))
            return false;
        control = next;
        if (control == first)
            break;
    }
    return true;
}

} // namespace

// Stack coordinates of one stack mapped into another's, over the screen.
KvPoint KvStackMapPoint(KvStack *from, KvStack *to, KvPoint point) {
    // The stored rectangles are taken as the window positions on screen. With a window x of 10, a
    // source frame at 100 and a target frame at 60, the point lands at 10 + 100 - 60 = 50 in the
    // target window, which is then turned into stack coordinates.
    KvPoint window = from->stackToWindowLoc(point);
    KvRectangle a = from->getStoredRect();
    KvRectangle b = to->getStoredRect();
    KvPoint other{Clamp16(window.x + a.x - b.x), Clamp16(window.y + a.y - b.y)};
    return to->windowToStackLoc(other);
}

// Only the top left corner is mapped; width and height go through unscaled.
KvRectangle KvStackRectOnScreen(KvStack *stack, const KvRectangle &rect) {
    KvPoint window = stack->stackToWindowLoc(KvPoint{rect.x, rect.y});
    KvRectangle frame = stack->getStoredRect();
    return KvRectangle{Clamp16(window.x + frame.x), Clamp16(window.y + frame.y), rect.width, rect.height};
}

// Builds and looks up nothing: a non-empty menu name is enough, even if no stack of that name can
// be found.
bool KvButton::hasMenu() {
    return (menuName != nullptr && !KvStringIsEmpty(KvNameGetString(menuName))) ||
           getStoredStyle() == kKvButtonStyleMenu || getMenuStack() != nullptr;
}

KvStack *KvButton::getMenuStack() { return AsStack(KvObjectHandleGet(m_menuStack)); }

void KvButton::adoptMenuStack(KvStack *stack) {
    if (stack == nullptr)
        KvObjectHandleClear(m_menuStack);
    else
        KvObjectHandleAssign(m_menuStack, stack);
}

// Tries the sources in a fixed order: a menu name, then tabs, an existing panel, a list panel, a
// native menu and last a panel built from the text. The argument is unused, so callers passing
// true or false get the same result.
bool KvButton::resolveMenu(bool) {
    if (menuName != nullptr) {
        if (getMenuStack() == nullptr) {
            KvStack *own = getOwnStack();
            // A count rather than a flag, so that an outer suppression survives this one. No
            // return may come between the two changes.
            g_errorSuppressCount++;
            KvStack *found = own != nullptr ? own->findStackByName(menuName) : nullptr;
            g_errorSuppressCount--;
            // The button's own stack cannot be shown as a panel of itself.
            if (found != nullptr && found != own)
                adoptMenuStack(found);
        }
        // Once a name is set it alone decides; a failed lookup does not fall back to the menu
        // text.
        return getMenuStack() != nullptr;
    }
    if (!getFlag(kKvButtonFlagHasMenuString) || menuString == nullptr || KvStringIsEmpty(menuString) ||
        getStoredStyle() != kKvButtonStyleMenu)
        return getMenuStack() != nullptr;
    // Tabs are drawn from the split text and have no panel, so false tells callers that there is
    // nothing to open.
    if (menuMode == kKvButtonMenuModeTabbed) {
        splitTabs();
        return false;
    }
    // An attached panel is reused without reading the text again, so a changed text shows up only
    // after freeMenu has detached the old panel.
    if (getMenuStack() != nullptr)
        return true;
    if (menuMode == kKvButtonMenuModeComboBox ||
        (menuMode == kKvButtonMenuModeOption && g_lookAndFeel == kKvLookWindows95))
        return buildListPanel();
    // True is returned here without a stack, which is why openMenu tests for a native menu when
    // getMenuStack gives null.
    if (KvButtonMenuIsNative(this))
        return true;
    KvButtonMenuBuilder builder(this, KvButtonMenuItemFlags(this));
    KvParseMenuString(menuString, builder, menuMode);
    clearTabs();
    return getMenuStack() != nullptr;
}

// Puts the whole menu text in a single field instead of one button per line. False means that
// nothing was attached and whatever had been allocated is gone again.
bool KvButton::buildListPanel() {
    // Lines are counted as line ends plus one. "a\nb\nc" has two ends and three lines: with
    // menuLines 2 it scrolls, and at a line height of 16 the panel is 2 * 16 + 4 = 36 high; with
    // menuLines 5 it does not, and is 3 * 16 + 4 = 52 high.
    uint16_t lineHeight = getTextHeight();
    uint32_t lineEnds = 0;
    for (uint32_t i = 0, length = KvStringGetLength(menuString); i < length; i++)
        lineEnds += KvStringGetCharAtIndex(menuString, i) == '\n' ? 1 : 0;
    bool scrolls = uint32_t(menuLines) < lineEnds + 1;
    auto *list = new (std::nothrow) KvField();
    if (list == nullptr)
        return false;
    if (!list->makeMenuField(menuString, lineHeight, scrolls)) {
        delete list;
        return false;
    }
    // The bit is written both ways, so a rebuild with a shorter text also removes it.
    m_state = scrolls ? m_state | kKvButtonStateListScrollbar : m_state & ~kKvButtonStateListScrollbar;
    // Worked out in 64 bits so that a very long text reaches the clamp at 65535 instead of
    // wrapping to a small height.
    int64_t height = int64_t(scrolls ? menuLines : lineEnds + 1) * lineHeight + 4;
    uint16_t panelHeight = uint16_t(std::clamp<int64_t>(height, 0, UINT16_MAX));
    // The inset comes off both sides. The lower bound of 0 matters for very narrow buttons: width
    // 1 with inset 1 gives -1, which would become 65535 as an unsigned width.
    int32_t inset = g_lookAndFeel == kKvLookMotif ? 2 : 1;
    list->setRect(KvRectangle{int16_t(inset), int16_t(inset), uint16_t(std::max(int32_t(m_rect.width) - 2 * inset, 0)),
                              uint16_t(std::max(int32_t(panelHeight) - 2 * inset, 0))});
    // Until the ring is handed to initAsMenu, the field belongs to this function and has to be
    // deleted by hand on failure.
    auto *stack = new (std::nothrow) KvStack();
    if (stack == nullptr) {
        delete list;
        return false;
    }
    KvControl *ring = nullptr;
    KvDLListAppend(static_cast<KvControl *>(list), ring);
    stack->setOwner(this);
    stack->initAsMenu(ring, m_rect.width, panelHeight);
    // freeMenu and setItemsReportName recognise the button's own panels by this mark. The
    // dispatcher entry added next is taken out again by freeMenu.
    stack->markBuiltMenuPanel();
    if (g_dispatcher != nullptr)
        g_dispatcher->appendMenuStack(stack);
    adoptMenuStack(stack);
    return true;
}

// Native resources are released first in every case. A stack that is still showing is left alone,
// so callers must close the menu before freeing it.
void KvButton::freeMenu(bool force) {
    if (nativeMenu != nullptr && g_buttonNativeMenuOps != nullptr)
        g_buttonNativeMenuOps->release(this);
    KvStack *stack = getMenuStack();
    if (stack == nullptr || isMenuShowing()) {
        if (stack == nullptr)
            KvObjectHandleClear(m_menuStack);
        return;
    }
    // A built panel (unnamed) is only ever its builder's.
    if (menuName == nullptr && stack->isBuiltMenuPanel()) {
        // Unless forced, a panel is kept when there is no text from which it could be rebuilt.
        if (!force && (menuString == nullptr || KvStringIsEmpty(menuString)))
            return;
        // The handle goes first, so code that runs during the closes below no longer finds the
        // panel through this button.
        KvObjectHandleClear(m_menuStack);
        // A panel may be open more than once, hence a loop rather than a single close.
        while (stack->getOpenCount() > 0)
            stack->close();
        if (g_dispatcher != nullptr)
            g_dispatcher->removeMenuStack(stack);
        if (g_stackList != nullptr)
            g_stackList->deleteAccelerator(this, nullptr);
        // The button may go before the deferred deletion runs.
        stack->setOwner(nullptr);
        stack->scheduleDeletion();
        return;
    }
    // A named menu: its items give back the accelerators they installed.
    KvStack *own = getOwnStack();
    // A named stack is only detached, never deleted here, because it is not this button's to free.
    // The stack passed along is the button's own, where the accelerators were installed.
    if (own != nullptr)
        EachControl(
            stack,
            [](KvControl *control, void *data) {
                if (KvButton *item = KvButtonCast(control))
                    item->removeAccelerator(static_cast<KvStack *>(data));
                return true;
            },
            own);
    KvObjectHandleClear(m_menuStack);
}

// Reaches the items of nested panels too, using a work list. A panel is noted as seen when it is
// queued, so one reached by two routes is handled once. Named submenus are skipped because they
// are not built panels.
void KvButton::setItemsReportName(bool value) {
    KvStack *stack = getMenuStack();
    if (stack == nullptr || !stack->isBuiltMenuPanel())
        return;
    struct Walk {
        bool value;
        std::vector<KvStack *> seen;
    } walk{value, {stack}};
    std::vector<KvStack *> pending{stack};
    while (!pending.empty()) {
        KvStack *panel = pending.back();
        pending.pop_back();
        KvControl *first = panel->getControls();
        for (KvControl *control = first; control != nullptr;) {
            if (KvButton *item = KvButtonCast(control)) {
                item->reportsName = walk.value;
                KvStack *inner = item->getMenuStack();
                if (inner != nullptr && inner->isBuiltMenuPanel() &&
                    std::find(walk.seen.begin(), walk.seen.end(), inner) == walk.seen.end()) {
                    walk.seen.push_back(inner);
                    pending.push_back(inner);
                }
            }
            control = static_cast<KvControl *>(control->Next());
            if (control == first)
                break;
        }
    }
}

// Does nothing while the button is not open, while no stack has the mouse or while the menu is
// already showing. Almost every call below can delete the button or the panel, so the handles are
// tested again after each such step.
void KvButton::openMenu(bool grab) {
    KvStack *mouseStack = AsStack(KvObjectHandleGet(g_mouseStack));
    if (m_openCount == 0 || mouseStack == nullptr || isMenuShowing())
        return;
    KvAutoObjectHandle self(this);
    KvStack *own = getOwnStack();
    if (own == nullptr)
        return;
    if (getFlag(kKvObjectFlagTraversalOn) && !getStateFlag(kKvButtonStateFocused) &&
        own->getWindowMode() < kKvStackModePulldown) {
        // Taking the focus can run other code, so the button may be gone afterwards, or its panel
        // may have to be resolved a second time.
        own->focusOn(this);
        if (!self.isValid())
            return;
        if (getMenuStack() == nullptr && !resolveMenu(false))
            return;
    }
    if (getMenuStack() == nullptr && KvButtonMenuIsNative(this)) {
        showNativeMenu();
        return;
    }
    KvStack *menu = getMenuStack();
    if (menu == nullptr || menu->getOpenCount() > 0)
        return;
    KvAutoObjectHandle heldMenu(menu);
    m_state |= kKvButtonStateMenuShowing | kKvButtonStateArmed;
    updateIcon();
    // Only the first menu of a chain is recorded; cascades opened under it find the handle in use
    // and leave it.
    if (KvObjectHandleGet(g_openMenuButton) == nullptr)
        KvObjectHandleAssign(g_openMenuButton, this);
    // Raised before it is recorded, so the first menu gets level 1 and a cascade inside it level
    // 2.
    g_menuDepth = uint8_t(g_menuDepth + 1);
    menuLevel = g_menuDepth;

    bool cascade = menuMode == kKvButtonMenuModeCascade;
    KvStack *placing = menuMode == kKvButtonMenuModePopup ? mouseStack : own;
    // An auto-arm cascade takes neither the pointer grab nor the active popup. closeMenu repeats
    // this test, and the two must agree or a cascade would release its parent's grab.
    if (grab && !(cascade && getFlag(kKvButtonFlagAutoArm))) {
        if (g_screen != nullptr)
            g_screen->grabPointer(placing->getWindow());
        if (g_raiseMenus) {
            placing->raiseMenuWindow();
            if (g_stackList != nullptr)
                g_stackList->top(placing);
        }
        if (g_dispatcher != nullptr)
            g_dispatcher->setActivePopup(this);
    }

    KvRectangle rect = KvStackRectOnScreen(own, m_rect);
    // The panel is placed against the label part only. With a width of 100 and a labelWidth of 30,
    // Motif gives 100 - 24 - 30 = 46; in the other looks a button 22 high gives 100 - 22 - 30 =
    // 48, with x moved 2 further. Buttons too narrow for the arrow keep their width at that step.
    if (menuMode == kKvButtonMenuModeOption && g_lookAndFeel != kKvLookWindows95) {
        int32_t width = rect.width;
        int32_t x = rect.x;
        if (g_lookAndFeel == kKvLookMotif) {
            if (2 * kOptionArrowWidth < width)
                width -= 24;
        } else {
            if (width > rect.height)
                width -= rect.height;
            x += 2;
        }
        x += labelWidth;
        width -= labelWidth;
        rect.x = Clamp16(x);
        rect.width = uint16_t(width < 0 ? 0 : width);
        menu->setMenuItemPosition(menuHistory, int16_t(m_rect.height / 2));
    }
    menu->openInMode(rect, menuMode, nullptr, 0, 0);
    if (!self.isValid() || !heldMenu.isValid())
        return;
    // Only the button's own list panel gets its current line hilited; a named menu that happens to
    // start with a field is left as it is.
    KvControl *first = menu->getControls();
    if (menuMode == kKvButtonMenuModeOption && menuName == nullptr && first != nullptr &&
        first->getType() == kKvObjectTypeField) {
        uint32_t line = menuHistory;
        static_cast<KvField *>(first)->setHilitedLines(&line, 1, true);
    }

    // The pointer may already be over the new panel, so the panel is told its position now instead
    // of at the next real move.
    KvPoint inMenu = KvStackMapPoint(mouseStack, menu, g_mousePosition);
    menu->mouseMove(inMenu.x, inMenu.y);
    if (!self.isValid() || !heldMenu.isValid())
        return;
    menu->resetCursor(true);
    // With the mouse button down the pointer picks the item; otherwise the focus goes to an item
    // so that the keys have somewhere to start.
    if (!getStateFlag(kKvButtonStatePressed))
        menu->takeFocusNext();
    if (!self.isValid())
        return;
    redrawAll();
    g_menuClickLocation = inMenu;
}

void KvButton::closeMenu(bool focus, bool disarm) {
    if (getStateFlag(kKvObjectStateMenuShowing)) {
        KvObject::closeMenu(focus, disarm);
        return;
    }
    if (!isMenuShowing())
        return;
    // From here to the erase below there must be no early return, or this button would stay listed
    // and its menu could not be closed again.
    std::vector<KvButton *> &closing = ClosingButtons();
    if (std::find(closing.begin(), closing.end(), this) != closing.end())
        return;
    closing.push_back(this);
    KvAutoObjectHandle self(this);
    // A button that is not open may have lost its panel, so it is resolved again to give the steps
    // below something to close.
    if (m_openCount == 0)
        resolveMenu(false);
    if (!(menuMode == kKvButtonMenuModeCascade && getFlag(kKvButtonFlagAutoArm))) {
        if (g_screen != nullptr)
            g_screen->ungrabPointer();
        if (g_dispatcher != nullptr)
            g_dispatcher->clearActivePopup();
    }
    if (disarm) {
        m_state &= ~kKvButtonStateArmed;
        mouseInside = 0;
        updateIcon();
    }
    redrawAll();
    KvStack *menu = getMenuStack();
    if (menu != nullptr) {
        KvAutoObjectHandle heldMenu(menu);
        if (focus && !getStateFlag(kKvButtonStatePressed)) {
            menu->changeState(kKvObjectStateFocused, kKvObjectStateFocused);
            menu->focusOut();
        }
        // The cascade under the pointer is closed before the panel that holds it, so a chain folds
        // up from the innermost menu. Closing it can delete this panel, hence the second handle
        // test.
        KvCard *card = heldMenu.isValid() ? static_cast<KvCard *>(menu->getCurrentCard()) : nullptr;
        KvButton *under = card != nullptr ? KvButtonCast(card->getMouseControl()) : nullptr;
        if (under != nullptr && under->menuMode == kKvButtonMenuModeCascade && under != this)
            under->closeMenu(focus, disarm);
        if (heldMenu.isValid())
            menu->close();
    }
    // Erased before the handle test: if the button is gone, its address must not stay behind,
    // since a new button at the same address would then refuse to close.
    closing.erase(std::find(closing.begin(), closing.end(), this));
    if (!self.isValid())
        return;
    m_state &= ~(kKvButtonStateMenuShowing | kKvButtonStateSticky);
    // The test keeps the 8-bit count from wrapping from 0 to 255.
    if (g_menuDepth > 0)
        g_menuDepth = uint8_t(g_menuDepth - 1);
}
