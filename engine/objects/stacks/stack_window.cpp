// The stack's window: making and releasing it through the platform, its
// title, its geometry reports, iconifying and the step before each redraw.
#include "engine/core/engine_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/controls/tooltip.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

// Stays null until a platform is installed, so check it before each use.
KvStackWindowPlatform *g_stackWindowPlatform = nullptr;

namespace {

// Counts the whole ring, filtered cards included, and gives 0 for a null head.
uint32_t CountCards(KvCard *cards) {
    uint32_t count = 0;
    for (KvCard *card = cards; card != nullptr;) {
        count++;
        card = static_cast<KvCard *>(card->Next());
        if (card == cards)
            break;
    }
    return count;
}

// A missing name becomes the empty string, so the title formats have a string to work with.
KvStringRef NameText(KvNameRef name) { return name != nullptr ? KvNameGetString(name) : kKvEmptyString; }

} // namespace

// An empty title is stored as null, which makes composeWindowTitle fall back to the stack's name.
// The new string is retained before the old one is released, so setting the string already held
// does not free it.
void KvStack::setTitle(KvStringRef title) {
    KvStringRef old = m_title;
    m_title = title != nullptr && KvStringGetLength(title) > 0 ? static_cast<KvStringRef>(KvValueRetain(title))
                                                              : nullptr;
    KvValueRelease(old);
    dirtyWindowTitle();
}

// Makes the window on first need and reports whether there is one; an existing window is left as
// it is.
bool KvStack::ensureWindow() {
    if (m_window == 0 && g_stackWindowPlatform != nullptr) {
        // The new window takes the shape as it is made.
        if (isWindowShaped())
            loadWindowShape();
        m_window = g_stackWindowPlatform->realizeWindow(this);
        if (m_window != 0) {
            // A new window has the stack's blend level from the start.
            m_appliedBlendLevel = uint8_t(100 - m_opacity);
            // Sent after m_window is set, so whoever is notified finds the window in place.
            notifyWindowAttached();
        }
    }
    return m_window != 0;
}

void KvStack::releaseWindow() {
    if (m_window == 0)
        return;
    // The notice goes out while the window still exists. The check is repeated because handling
    // the notice may already have released it.
    notifyWindowDetached();
    if (m_window == 0)
        return;
    if (g_stackWindowPlatform != nullptr)
        g_stackWindowPlatform->destroyWindow(this, m_window);
    if (g_screen != nullptr)
        g_screen->destroyWindow(m_window);
    m_window = 0;
    releaseWindowShape();
    setEffectBeforeImage(nullptr);
}

// Switches to another window without destroying the previous one. Objects on the current card then
// attach their layers again.
void KvStack::replaceWindow(KvWindowId window) {
    if (window == 0 || window == m_window)
        return;
    m_window = window;
    // Forgets the last title sent, so updateWindowTitle sends it to the new window even if the
    // text is the same.
    dirtyWindowTitle();
    updateWindowTitle();
    auto *card = static_cast<KvCard *>(getCurrentCard());
    if (card == nullptr || m_openCount == 0)
        return;
    for (KvCardObjectRef *entry = card->getReferences(); entry != nullptr;) {
        if (KvObject *object = entry->getObject())
            object->layerAttach();
        entry = entry->next();
        if (entry == card->getReferences())
            break;
    }
}

void KvStack::showWindow(bool menuLike) {
    if (m_window == 0)
        return;
    // Position and size are settled before opening, so the window appears in its final place.
    viewUpdate(false);
    applyPendingWindowRect();
    if (g_screen != nullptr)
        g_screen->openWindow(m_window, menuLike);
}

// Destroys the window and makes a new one, for changes an existing window cannot take on. A stack
// with an adopted window is left alone.
void KvStack::updateWindow() {
    if (m_window == 0 || getStateFlag(kKvStackStateAdoptedWindow))
        return;
    // Read before the window goes, since it decides both the closing here and the reopening at the
    // end.
    bool visible = isVisible(false);
    if (visible && g_screen != nullptr)
        g_screen->closeWindow(m_window);
    releaseWindow();
    // The new window has not been given a title, so the record of the last one sent must go.
    KvValueRelease(m_windowTitle);
    m_windowTitle = nullptr;
    // A style of 0 leaves the present mode as it is.
    if (getStyle() != 0)
        m_mode = getStyle() + 2;
    // Runs before ensureWindow so the new window is made with an up-to-date window rectangle.
    viewUpdate(false);
    ensureWindow();
    if (g_stackWindowPlatform != nullptr && m_window != 0)
        g_stackWindowPlatform->applyWindowOwner(this, m_window);
    syncFromWindow(true);
    dirtyWindowTitle();
    if (visible)
        showWindow(m_mode > kKvStackModeSheet);
}

// The first matching case wins. A background being edited is named after the title or name.
// Without a title, a top-level stack called Main shows "Main *" with one card and otherwise "Main
// (3) *", while a locked one shows "Main (3)" if it has several cards. A title is used as it
// stands. The caller owns the string returned.
bool KvStack::composeWindowTitle(KvStringRef &r_title) {
    bool hasTitle = m_title != nullptr && KvStringGetLength(m_title) > 0;
    KvStringRef base = hasTitle ? m_title : NameText(m_name);
    if (m_editedBackground != nullptr)
        return KvStringFormat(r_title, "%@ (%s \"%@\")", base, "background",
                              NameText(m_editedBackground->getName()));
    uint32_t cards = CountCards(m_cards);
    uint32_t position = 0;
    for (KvCard *card = m_cards; card != nullptr;) {
        // Counts cards that pass the filter, up to and including the current one. If the second of
        // three is filtered out and the third is current, the position is 2, though the card total
        // stays 3.
        if (passesFilter(card))
            position++;
        if (card == getCurrentCard())
            break;
        card = static_cast<KvCard *>(card->Next());
        if (card == m_cards)
            break;
    }
    if (!hasTitle && m_mode == kKvStackModeTopLevel)
        return cards == 1 ? KvStringFormat(r_title, "%@ *", base)
                          : KvStringFormat(r_title, "%@ (%d) *", base, int(position));
    if (hasTitle)
        return KvStringCopy(m_title, r_title);
    if (m_mode == kKvStackModeTopLevelLocked && cards > 1)
        return KvStringFormat(r_title, "%@ (%d)", base, int(position));
    return KvStringCopy(base, r_title);
}

// Returning early, or failing to compose, leaves the title-changed flag set, so the next
// prepareForRedraw tries again.
void KvStack::updateWindowTitle() {
    if (m_openCount == 0 || m_name == nullptr || KvNameIsEmpty(m_name) || m_window == 0)
        return;
    KvAutoString title;
    if (!composeWindowTitle(title.OutRef()))
        return;
    // m_windowTitle holds the last text sent, so an unchanged title does not reach the screen
    // again.
    if (m_windowTitle == nullptr || !KvStringIsEqualTo(title, m_windowTitle, kKvCompareExact)) {
        KvValueRelease(m_windowTitle);
        m_windowTitle = static_cast<KvStringRef>(KvValueRetain(title.Get()));
        if (g_screen != nullptr)
            g_screen->setWindowTitle(m_window, m_windowTitle);
    }
    changeState(0, kKvStackStateTitleChanged);
}

// Drops the last sent text along with setting the flag, so the next update sends the title
// whatever it is.
void KvStack::dirtyWindowTitle() {
    changeState(kKvStackStateTitleChanged, kKvStackStateTitleChanged);
    KvValueRelease(m_windowTitle);
    m_windowTitle = nullptr;
}

// Brings title, window rectangle, pending damage and opacity up to date, in that order.
void KvStack::prepareForRedraw() {
    if (getStateFlag(kKvStackStateTitleChanged))
        updateWindowTitle();
    applyPendingViewUpdates();
    // The blend level is the opposite of opacity. An opacity of 40 gives level 60, and the
    // platform gets alpha 40 * 255 / 100 = 102. Nothing is sent while the level stays the same.
    uint8_t blendLevel = uint8_t(100 - m_opacity);
    if (m_window != 0 && blendLevel != m_appliedBlendLevel) {
        m_appliedBlendLevel = blendLevel;
        if (g_stackWindowPlatform != nullptr)
            g_stackWindowPlatform->applyWindowAlpha(this, m_window, uint8_t(uint32_t(m_opacity) * 255 / 100));
    }
}

// Stores the rectangle the view settles on, not the one asked for, and keeps it as the next
// request. Scrolling starts over, so the card is as tall as the stack again.
void KvStack::setRect(const KvRectangle &rectangle) {
    KvRectangle old = m_rect;
    KvRectangle adjusted = setRequestedStackRect(rectangle);
    if (adjusted.x != old.x || adjusted.y != old.y)
        changeState(kKvStackStatePositionChanged, kKvStackStatePositionChanged);
    m_rect = adjusted;
    m_view.requestedStackRect = adjusted;
    m_scrollOffset = 0;
    m_menuFullHeight = 0;
    // The window and the card laid out to its new size show together.
    KvStackWindowPlatform *platform = m_openCount > 0 && m_window != 0 ? g_stackWindowPlatform : nullptr;
    if (platform != nullptr)
        platform->disableScreenUpdates();
    if (m_openCount > 0 && m_window != 0) {
        // An open pulldown or option menu takes the new size but stays where it was, with its
        // height limits fixed to the new height.
        if (m_mode == kKvStackModePulldown || m_mode == kKvStackModeOption) {
            m_rect.x = old.x;
            m_rect.y = old.y;
            m_minHeight = m_maxHeight = m_menuFullHeight = m_rect.height;
        }
        if (platform != nullptr)
            platform->setWindowRect(this, m_window, m_view.windowRect);
    }
    if (m_currentCard != nullptr)
        sendResize(old.width, old.height);
    if (platform != nullptr)
        platform->enableScreenUpdates();
}

// Compares the card's size with the one it should have, so nothing is sent when both match. The
// card is laid out first, so the message's handler sees the new layout; heights include the scroll
// offset.
void KvStack::sendResize(uint16_t oldWidth, uint16_t oldHeight) {
    KvCard *card = m_currentCard;
    if (card == nullptr)
        return;
    KvRectangle cardRect = getCardRect();
    KvRectangle current = card->getRect();
    if (cardRect.width == current.width && cardRect.height == current.height)
        return;
    layoutCard();
    card->messageWithIntegers4(card, g_resizeStackName, m_rect.width, m_rect.height + m_scrollOffset, oldWidth,
                               oldHeight);
}

// Makes the stack's rectangle follow the window's real geometry. The size goes back through the
// view transform, while the position is taken directly in screen coordinates.
void KvStack::syncFromWindow(bool reportMove) {
    if (m_window == 0 || m_openCount == 0 || g_screen == nullptr)
        return;
    KvRectangle windowRect;
    if (!g_screen->getWindowGeometry(m_window, windowRect))
        return;
    KvRectangle stackRect = KvViewTransformRectEnclosing(KvViewTransformInvert(m_view.transform), windowRect);
    bool changed = false;
    // An empty result is ignored, so the stack keeps its last usable size.
    if (stackRect.width != 0 && stackRect.height != 0 &&
        (stackRect.width != m_rect.width || stackRect.height != m_rect.height)) {
        uint16_t oldWidth = m_rect.width;
        // The scrolled-off part is included to match the new height that sendResize reports.
        uint16_t oldHeight = uint16_t(m_rect.height + m_scrollOffset);
        m_rect.width = stackRect.width;
        m_rect.height = stackRect.height;
        sendResize(oldWidth, oldHeight);
        changed = true;
    }
    // A position of -1,-1 counts as unknown and leaves the stored one alone.
    bool unknown = windowRect.x == -1 && windowRect.y == -1;
    if (!unknown && (windowRect.x != m_rect.x || windowRect.y != m_rect.y)) {
        m_rect.x = windowRect.x;
        m_rect.y = windowRect.y;
        changed = true;
        if (reportMove) {
            changeState(kKvStackStatePositionChanged, kKvStackStatePositionChanged);
            if (m_currentCard != nullptr)
                KvObject::messageWithIntegers2(m_currentCard, g_moveStackName, m_rect.x, m_rect.y);
        }
    }
    if (!changed)
        return;
    // Substacks shown in this stack's window follow it. The earlier return on no change ends the
    // recursion once nothing moves.
    for (KvStack *substack = m_substacks; substack != nullptr;) {
        if (substack->getParentWindowStack() == this)
            substack->syncFromWindow(true);
        substack = static_cast<KvStack *>(substack->Next());
        if (substack == m_substacks)
            break;
    }
}

void KvStack::setIconic(bool on) {
    // Returning on an unchanged state keeps the global count to one step per real change.
    if (on == isIconic())
        return;
    changeState(on ? uint32_t(kKvStackStateIconic) : 0u, kKvStackStateIconic);
    if (on)
        g_iconifiedStacks += 1;
    else if (g_iconifiedStacks > 0)
        g_iconifiedStacks -= 1;
}

void KvStack::iconify() {
    if (isIconic())
        return;
    if (KvTooltip *tooltip = KvTooltipGet())
        tooltip->hide();
    // Set before the message goes out, so its handler already finds the stack iconic.
    setIconic(true);
    if (g_stackList != nullptr)
        g_stackList->top(nullptr);
    if (m_currentCard != nullptr)
        m_currentCard->message(g_iconifyStackName, nullptr);
}

void KvStack::uniconify() {
    if (!isIconic())
        return;
    setIconic(false);
    if (g_stackList != nullptr)
        g_stackList->top(this);
    if (m_currentCard != nullptr)
        m_currentCard->message(g_uniconifyStackName, nullptr);
    // Repaints the stack and sends its title again after the card has handled the message.
    dirtyAll();
    resetCursor(true);
    dirtyWindowTitle();
}
