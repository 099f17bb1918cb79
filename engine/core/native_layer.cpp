/*
 * Decides when a platform view is shown and when it learns its geometry. Notices from the control
 * update flags or rectangles, and the platform half is told the outcome. While m_deferring is set,
 * new rectangles are only stored; showing the view, or painting it where drawing into a context is
 * possible, sends the stored ones on. A new layer starts out hidden and deferring.
 */
#include "engine/core/native_layer.h"

#include "engine/objects/model/object_interface.h"

namespace {

// The tools under which a platform view stays visible.
constexpr uint32_t kBrowseTool = 1;
constexpr uint32_t kHelpTool = 10;

} // namespace

KvNativeLayer::KvNativeLayer(KvObject *control)
    : m_control(control), m_attached(false), m_visible(false), m_toolAllows(false), m_canRenderToContext(true),
      m_rect{}, m_viewportRect{}, m_deferredRect{}, m_deferredViewportRect{}, m_deferring(true) {}

void KvNativeLayer::onAttach() {
    m_attached = true;
    doAttach();
}

void KvNativeLayer::onDetach() {
    m_attached = false;
    doDetach();
}

void KvNativeLayer::onPaint(void *context) {
    if (m_canRenderToContext && m_deferring)
        applyDeferredGeometry();
    doPaint(context);
}

void KvNativeLayer::onGeometryChanged(const KvRectangle &rect) {
    if (m_deferring) {
        m_deferredRect = rect;
        return;
    }
    doSetGeometry(rect);
    m_rect = rect;
}

void KvNativeLayer::refreshGeometry() {
    doSetGeometry(m_rect);
}

void KvNativeLayer::onViewportGeometryChanged(const KvRectangle &rect) {
    if (m_deferring) {
        m_deferredViewportRect = rect;
        return;
    }
    doSetViewportGeometry(rect);
    m_viewportRect = rect;
}

void KvNativeLayer::onVisibilityChanged(bool visible) {
    bool wasShown = shouldShow();
    m_visible = visible;
    if (shouldShow() != wasShown)
        updateShownState();
}

// Ignores its argument and asks the control for its effective tool. Until the first call
// m_toolAllows is false, so the view of a visible control stays hidden.
void KvNativeLayer::onToolChanged(uint32_t) {
    bool wasShown = shouldShow();
    uint32_t tool = m_control->getEffectiveTool();
    m_toolAllows = tool == kBrowseTool || tool == kHelpTool;
    if (shouldShow() != wasShown)
        updateShownState();
    m_control->redrawIfOpenControl();
}

void KvNativeLayer::onLayerChanged() {
    doRelayer();
}

bool KvNativeLayer::getCanRenderToContext() {
    return m_canRenderToContext;
}

bool KvNativeLayer::shouldShow() {
    return m_visible && m_toolAllows;
}

void KvNativeLayer::setCanRenderToContext(bool canRender) {
    if (canRender == m_canRenderToContext)
        return;
    m_canRenderToContext = canRender;
    updateShownState();
}

void KvNativeLayer::updateShownState() {
    bool show = shouldShow();
    // A hidden view that can be drawn into a context still needs current geometry, so holding back
    // starts only when neither condition is met.
    if (show || m_canRenderToContext) {
        if (m_deferring)
            applyDeferredGeometry();
    } else if (!m_deferring) {
        // Starts the held-back rectangles from the applied ones, so that showing the view again
        // with no change in between restores these and not older ones.
        m_deferredRect = m_rect;
        m_deferredViewportRect = m_viewportRect;
        m_deferring = true;
    }
    doSetVisible(show);
}

void KvNativeLayer::applyDeferredGeometry() {
    doSetViewportGeometry(m_deferredViewportRect);
    doSetGeometry(m_deferredRect);
    m_viewportRect = m_deferredViewportRect;
    m_rect = m_deferredRect;
    m_deferring = false;
}
