// How a field opens and closes on a card and takes and gives up the
// keyboard focus, with the messages scripts see on the way. Selection,
// the insertion point and its blinking belong to the editing code.
#include "engine/objects/field.h"
#include "engine/objects/object_handle.h"
#include "engine/script/predefined_names.h"

namespace {

bool StillHere(const KvAutoObjectHandle &held, KvField *field) {
    return held.isValid() && field->isLive() && field->getOpenCount() > 0;
}

} // namespace

uint32_t KvField::open() {
    uint32_t count = KvControl::open();
    showCardText();
    return count;
}

uint32_t KvField::close() {
    if (m_openCount == 0)
        return 0;
    uint32_t count = KvControl::close();
    hideCardText();
    return count;
}

void KvField::focusIn() {
    if (m_openCount == 0 || isFocused() || !getFlag(kKvFieldFlagTraversalOn))
        return;
    m_state |= kKvObjectStateFocused;
    KvObjectHandleAssign(g_activeField, this);
    m_foundStart = m_foundLength = 0;
    if (KvObjectHandleGet(g_foundField) == this)
        KvObjectHandleClear(g_foundField);
    redrawAll();
    bool editable = !getFlag(kKvFieldFlagListBehavior) && !getFlag(kKvFieldFlagLockText);
    message(editable ? g_openFieldName : g_focusInName, nullptr);
}

void KvField::focusOut() {
    if (!isFocused())
        return;
    m_state &= ~uint32_t(kKvObjectStateFocused);
    KvAutoObjectHandle held(this);
    redrawAll();
    if (getFlag(kKvFieldFlagListBehavior)) {
        message(g_focusOutName, nullptr);
    } else if (getFlag(kKvFieldFlagLockText)) {
        message(g_focusOutName, nullptr);
    } else if (m_textChanged) {
        m_textChanged = false;
        message(g_closeFieldName, nullptr);
    } else {
        message(g_exitFieldName, nullptr);
    }
    // A handler may have deleted or closed the field.
    if (!StillHere(held, this))
        return;
    if (KvObjectHandleGet(g_activeField) == this && !isFocused())
        KvObjectHandleClear(g_activeField);
    m_relayoutPending = 0;
}

uint32_t KvField::getThemeControlType() {
    if (m_themeClass != 0)
        return m_themeClass;
    if (getFlag(kKvFieldFlagListBehavior))
        return 8;
    if (getFlag(kKvFieldFlagLockText) && !getFlag(kKvObjectFlagOpaque))
        return 6;
    return 7;
}
