// The widget control's input and notifications: in browse mode they go to
// the widget event manager; under the pointer tool the control edits like
// any other.
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/tool_state.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "modules/widget/widget_event_manager.h"

namespace {

constexpr uint32_t kHelpTool = 10;

// While this is true, mouseMove() and mouseLeave() go to KvControl even in browse mode, so the
// widget sees neither.
bool DragInProgress() { return g_dispatcher != nullptr && g_dispatcher->isDragTarget(); }

} // namespace

// Wider than the tests in the handlers below, which accept browse alone: under tool 10 this
// returns true, yet keyDown() and mouseMove() still go to KvControl.
bool KvWidget::receivesEvents() {
    uint32_t tool = getEffectiveTool();
    return tool == kKvToolBrowse || tool == kHelpTool;
}

void KvWidget::setMouseControl(bool on) {
    if (on)
        KvObjectHandleAssign(g_mouseControl, this);
    else if (KvObjectHandleGet(g_mouseControl) == this)
        KvObjectHandleClear(g_mouseControl);
}

bool KvWidget::isOnSelectionHandle(int32_t x, int32_t y) {
    KvRectangle handles[8];
    computeHandleRects(m_rect, handles);
    // The right and bottom edges are exclusive: a handle at x 10 with width 4 covers 10 to 13, and
    // 14 misses it.
    for (const KvRectangle &handle : handles)
        if (x >= handle.x && y >= handle.y && x < handle.x + handle.width && y < handle.y + handle.height)
            return true;
    return false;
}

void KvWidget::focusIn() {
    KvControl::focusIn();
    // Tested after the base call, so the widget hears of the focus only if the control really
    // holds it.
    if (getStateFlag(kKvObjectStateFocused) && hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->widgetFocusIn(this);
}

void KvWidget::focusOut() {
    // The reverse order of focusIn(): the flag is read and the widget told before the base call
    // can take the focus away.
    if (getStateFlag(kKvObjectStateFocused) && hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->widgetFocusOut(this);
    KvControl::focusOut();
}

bool KvWidget::keyDown(KvStringRef text, uint32_t keyCode) {
    // The widget gets the key first; one it does not handle goes on to KvControl, as does every
    // key outside browse mode.
    if (hasLiveWidget() && g_widgetEventManager != nullptr && getEffectiveTool() == kKvToolBrowse &&
        g_widgetEventManager->keyDown(this, text, keyCode))
        return true;
    return KvControl::keyDown(text, keyCode);
}

// Skips KvControl and the widget event manager: a key release is handled by the object base alone.
bool KvWidget::keyUp(KvStringRef text, uint32_t keyCode) { return KvObject::keyUp(text, keyCode); }

bool KvWidget::mouseMove(int32_t x, int32_t y) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return false;
    uint32_t tool = getEffectiveTool();
    // A disabled widget ignores moves in browse mode only, so under the pointer tool it can still
    // be edited.
    if (isDisabled() && tool == kKvToolBrowse)
        return false;
    if (tool != kKvToolBrowse || DragInProgress())
        return KvControl::mouseMove(x, y);
    // Recorded before the manager runs, so code it calls reads the current position. It is kept in
    // 16 bits, while the manager gets the full coordinates as floats.
    setLastMouse(int16_t(x), int16_t(y));
    return hasLiveWidget() && g_widgetEventManager != nullptr && g_widgetEventManager->mouseMove(this, float(x), float(y));
}

void KvWidget::mouseLeave() {
    // The same split as in mouseMove(), so whichever side was receiving the moves also gets the
    // leave.
    if (getEffectiveTool() != kKvToolBrowse || DragInProgress()) {
        KvControl::mouseLeave();
        return;
    }
    if (hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->mouseLeave(this);
}

bool KvWidget::mouseDown(uint32_t button) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseDown(button);
    switch (getEffectiveTool()) {
    case kKvToolBrowse:
        // In browse mode the press counts as taken even when there is no live widget to hear it.
        if (hasLiveWidget() && g_widgetEventManager != nullptr)
            g_widgetEventManager->mouseDown(this, button);
        break;
    case kKvToolPointer:
        // The pressed flag pairs this with mouseUp(): a second press before the release is
        // refused, whichever button it is.
        if (getStateFlag(kKvControlStatePressed))
            return false;
        m_state |= kKvControlStatePressed;
        // Button 1 goes through sendMouseDown(), matched by endDrag() in mouseUp(); other buttons
        // only send the message with their number, for example 3.
        if (button == 1) {
            sendMouseDown(true);
            return true;
        }
        KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button));
        break;
    default: KvObject::messageWithInteger(this, g_mouseDownName, int32_t(button)); break;
    }
    return true;
}

bool KvWidget::mouseUp(uint32_t button, bool release) {
    if (getStateFlag(kKvObjectStateMenuShowing))
        return KvObject::mouseUp(button, release);
    switch (getEffectiveTool()) {
    case kKvToolBrowse:
        if (hasLiveWidget() && g_widgetEventManager != nullptr)
            g_widgetEventManager->mouseUp(this, button, release);
        break;
    case kKvToolPointer:
        // A release without a press recorded by mouseDown() is refused, so endDrag() cannot run
        // for a press that this control never took.
        if (!getStateFlag(kKvControlStatePressed))
            return false;
        m_state &= ~uint32_t(kKvControlStatePressed);
        if (button == 1)
            endDrag(true, release);
        break;
    default: break;
    }
    return true;
}

bool KvWidget::mouseDoubleDown(uint32_t button) {
    // Neither double-click handler falls back on the base class: without a live widget, or if the
    // manager declines, the answer is false.
    return hasLiveWidget() && g_widgetEventManager != nullptr && g_widgetEventManager->mouseDoubleDown(this, button);
}

bool KvWidget::mouseDoubleUp(uint32_t button) {
    return hasLiveWidget() && g_widgetEventManager != nullptr && g_widgetEventManager->mouseDoubleUp(this, button);
}

void KvWidget::deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) {
    // The manager only reads the parameters; delivered, they are ours to free.
    if (name == g_internalName && hasLiveWidget() && g_widgetEventManager != nullptr &&
        g_widgetEventManager->timer(this, name, parameters)) {
        KvMessageParameterListFree(parameters);
        return;
    }
    // When the manager has not taken the message, the parameters go on with it and must not be
    // freed here.
    KvControl::deliverTimerMessage(name, parameters);
}

// --- notifications ---------------------------------------------------------------

void KvWidget::layerToolChanged(uint32_t tool) {
    // In this and the next three notifications the control's own handling comes first, so the
    // manager is told once the base has finished.
    KvControl::layerToolChanged(tool);
    if (hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->toolChanged(this, tool);
}

void KvWidget::layerRelayered() {
    KvControl::layerRelayered();
    if (hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->layerChanged(this);
}

void KvWidget::layerVisibilityChanged(bool visible) {
    KvControl::layerVisibilityChanged(visible);
    if (hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->visibilityChanged(this, visible);
}

void KvWidget::layerGeometryChanged() {
    KvControl::layerGeometryChanged();
    if (hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->geometryChanged(this);
}

void KvWidget::layerAttach() {
    // Attach can arrive twice, so only the first opens the widget. The flag is set even without a
    // live widget; one bound later to an open control is opened by bind().
    if (!m_attached && hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->open(this);
    m_attached = true;
    KvControl::layerAttach();
}

void KvWidget::layerDetach() {
    KvControl::layerDetach();
    // Closes only what was marked attached, so a repeated detach does not close the widget twice.
    if (m_attached && hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->close(this);
    m_attached = false;
}

void KvWidget::parentPropertyChanged() {
    KvControl::parentPropertyChanged();
    if (hasLiveWidget() && g_widgetEventManager != nullptr)
        g_widgetEventManager->parentPropertyChanged(this);
}

void KvWidget::setNameProperty(KvExecutionContext &context, KvStringRef value) {
    // The old name is retained so that its address cannot be reused by a new one; the pointer
    // comparison below then shows reliably whether the name changed.
    KvAutoValue before(getName() != nullptr ? KvValueRetain(getName()) : nullptr);
    KvControl::setNameProperty(context, value);
    if (getName() != before.Get())
        parentPropertyChanged();
}

void KvWidget::setDisabled(KvExecutionContext &context, uint32_t partId, bool disabled) {
    // Comparing the state before and after means that disabling an already disabled widget
    // notifies nobody.
    bool before = isDisabled();
    KvControl::setDisabled(context, partId, disabled);
    if (isDisabled() != before)
        parentPropertyChanged();
}

void KvWidget::setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled) {
    bool before = isDisabled();
    KvControl::setEnabled(context, partId, enabled);
    if (isDisabled() != before)
        parentPropertyChanged();
}

KvControl *KvWidget::hitTest(int32_t x, int32_t y) {
    if (!getFlag(kKvObjectFlagVisible) && !stackShowsInvisibles())
        return nullptr;
    // Disabled widgets are passed over in browse mode only, matching mouseMove(), so that under
    // the other tools they can still be found.
    if (isDisabled() && getEffectiveTool() == kKvToolBrowse)
        return nullptr;
    if (!hasLiveWidget() || g_widgetEventManager == nullptr)
        return nullptr;
    return g_widgetEventManager->hitTest(this, float(x), float(y));
}
