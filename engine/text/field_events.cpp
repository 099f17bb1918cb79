// How a field opens and closes on a card and takes and gives up the
// keyboard focus, with the messages scripts see on the way. Selection,
// the insertion point and its blinking belong to the editing code.
#include <algorithm>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/text/paragraph.h"
#include "engine/script/core/predefined_names.h"

namespace {

// Asked after calls that can run handlers. The handle is tested first, since field may point at a
// deleted object.
bool StillHere(const KvAutoObjectHandle &held, KvField *field) {
    return held.isValid() && field->isLive() && field->getOpenCount() > 0;
}

} // namespace

uint32_t KvField::open() {
    uint32_t count = KvControl::open();
    for (KvControl *bar : {m_hScrollbar, m_vScrollbar})
        if (bar != nullptr)
            bar->open();
    showCardText();
    // Further opens raise the count but need no new scrollbar layout.
    if (count == 1)
        layoutScrollbars();
    return count;
}

uint32_t KvField::close() {
    if (m_openCount == 0)
        return 0;
    uint32_t count = KvControl::close();
    for (KvControl *bar : {m_hScrollbar, m_vScrollbar})
        if (bar != nullptr)
            bar->close();
    hideCardText();
    return count;
}

void KvField::focusIn() {
    if (m_openCount == 0 || m_hasFocus || !getFlag(kKvFieldFlagTraversalOn))
        return;
    // Set before any message goes out, so a handler that focuses the field again is turned back by
    // the first test.
    m_hasFocus = true;
    m_state |= kKvObjectStateFocused;
    KvObjectHandleAssign(g_activeField, this);
    m_foundStart = m_foundLength = 0;
    if (KvObjectHandleGet(g_foundField) == this)
        KvObjectHandleClear(g_foundField);
    KvAutoObjectHandle held(this);
    // List fields show a hilited line and not a blinking insertion point, so they start no timer
    // and end here.
    if (getFlag(kKvFieldFlagListBehavior)) {
        if (!getFlag(kKvFieldFlagToggleHilites))
            hiliteFocusedLine();
        redrawAll();
        showCursor(false);
        if (StillHere(held, this))
            message(g_focusInName, nullptr);
        return;
    }
    redrawAll();
    if (g_screen != nullptr)
        g_screen->addTimer(this, g_internalName, g_blinkRate);
    // Tabbing into an autoTab field selects its text; a press places the
    // insertion point instead.
    if (!m_focusByPress && getFlag(kKvFieldFlagAutoTab)) {
        selectRange(0, getParagraphsLength(nullptr), false, true);
        if (!StillHere(held, this))
            return;
    }
    bool editable = !getFlag(kKvFieldFlagLockText);
    message(editable ? g_openFieldName : g_focusInName, nullptr);
    // The handler may have moved the focus on, in which case the insertion point must stay hidden.
    if (StillHere(held, this) && m_hasFocus)
        showCursor(false);
}

void KvField::focusOut() {
    if (!m_hasFocus)
        return;
    m_hasFocus = false;
    m_state &= ~uint32_t(kKvObjectStateFocused);
    KvAutoObjectHandle held(this);
    if (g_screen != nullptr)
        g_screen->cancelMessage(this, g_internalName, nullptr);
    removeCursor();
    redrawAll();
    // closeField is sent for edited text and exitField for untouched text; list and locked fields
    // get focusOut either way.
    if (getFlag(kKvFieldFlagListBehavior)) {
        message(g_focusOutName, nullptr);
    } else if (getFlag(kKvFieldFlagLockText)) {
        message(g_focusOutName, nullptr);
    } else if (m_textChanged) {
        // Cleared before the message, so that an edit made by the closeField handler counts as a
        // new change at the next focusOut().
        m_textChanged = false;
        message(g_closeFieldName, nullptr);
    } else {
        message(g_exitFieldName, nullptr);
    }
    // A handler may have deleted or closed the field.
    if (!StillHere(held, this))
        return;
    // A handler may have given another field the focus, or this one back, and g_activeField then
    // has to stay.
    if (KvObjectHandleGet(g_activeField) == this && !isFocused())
        KvObjectHandleClear(g_activeField);
    m_relayoutPending = 0;
}

uint32_t KvField::getThemeControlType() {
    // A set m_themeClass wins. List behaviour is tested before the lock, so a locked, transparent
    // list field gives 8, not 6.
    if (m_themeClass != 0)
        return m_themeClass;
    if (getFlag(kKvFieldFlagListBehavior))
        return 8;
    if (getFlag(kKvFieldFlagLockText) && !getFlag(kKvObjectFlagOpaque))
        return 6;
    return 7;
}

void KvField::setLockTextOrTraversal(uint32_t flag, bool on) {
    bool list = getFlag(kKvFieldFlagListBehavior);
    // A list field is laid out again even when the flag did not change.
    if (!changeFlags(on ? flag : 0u, flag) && !list)
        return;
    if (isFocused() && !getFlag(kKvFieldFlagTraversalOn))
        focusOut();
    // Kept across the layout, which may move the scroll position.
    int32_t h = m_hScroll, v = m_vScroll;
    relayout(false);
    restoreScrolls(h, v);
    redrawAll();
}

void KvField::removeScrollbars() {
    setScrollbarShown(true, false);
    setScrollbarShown(false, false);
}

namespace {

// Expects the new values to be stored already, as the layout works from them; the setters
// therefore call the base class first.
void MarginsChanged(KvField *field) {
    if (field->getOpenCount() == 0)
        return;
    int32_t h = field->getHScroll(), v = field->getVScroll();
    field->resetCursorKeepingSelection();
    field->relayout(true);
    field->restoreScrolls(h, v);
    field->redrawAll();
}

} // namespace

void KvField::textAttributesChanged() {
    if (m_openCount == 0 || m_paragraphs == nullptr)
        return;
    KvParagraph *paragraph = m_paragraphs;
    // The fonts have to be recomputed before MarginsChanged() lays the text out with them. The
    // list is a ring, so the loop ends back at its head.
    do {
        paragraph->recomputeFonts(getFont());
        paragraph = paragraph->next();
    } while (paragraph != m_paragraphs);
    MarginsChanged(this);
}

void KvField::setTextFont(KvExecutionContext &context, KvStringRef font) {
    KvControl::setTextFont(context, font);
    textAttributesChanged();
}

void KvField::setTextSize(KvExecutionContext &context, uint32_t size) {
    KvControl::setTextSize(context, size);
    textAttributesChanged();
}

void KvField::setTextStyle(KvExecutionContext &context, uint16_t style) {
    KvControl::setTextStyle(context, style);
    textAttributesChanged();
}

void KvField::setTextHeight(KvExecutionContext &context, uint32_t height) {
    KvControl::setTextHeight(context, height);
    textAttributesChanged();
}

void KvField::setRect(const KvRectangle &rectangle) {
    // Read before the base call overwrites it. Line wrapping depends on the width, so a move or a
    // change of height alone just lays out the scrollbars.
    uint16_t width = m_rect.width;
    KvObject::setRect(rectangle);
    if (m_openCount > 0)
        layoutScrollbars();
    if (m_rect.width != width && m_openCount > 0)
        relayout(true);
}

void KvField::setLeftMargin(int16_t value) {
    KvControl::setLeftMargin(value);
    MarginsChanged(this);
}

void KvField::setRightMargin(int16_t value) {
    KvControl::setRightMargin(value);
    MarginsChanged(this);
}

void KvField::setTopMargin(int16_t value) {
    KvControl::setTopMargin(value);
    MarginsChanged(this);
}

void KvField::setBottomMargin(int16_t value) {
    KvControl::setBottomMargin(value);
    MarginsChanged(this);
}

// Setting the margins in one call costs a single layout, where the separate setters would each do
// one.
void KvField::setMargins(const int16_t *values, uint32_t count) {
    KvControl::setMargins(values, count);
    MarginsChanged(this);
}
