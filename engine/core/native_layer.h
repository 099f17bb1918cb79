// The platform-independent half of the object that ties a platform view to
// its control (players, native widgets, the browser). It follows the
// control's visibility, the stack's tool and the view's geometry, holds
// geometry back while the view is hidden and cannot be drawn into a
// context, and calls the platform half, which subclasses implement.
#pragma once

#include "engine/core/engine_types.h"

class KvObject;

class KvNativeLayer {
public:
    // The control owns the layer; the layer only refers to it.
    explicit KvNativeLayer(KvObject *control);
    KvNativeLayer(const KvNativeLayer &) = delete;
    KvNativeLayer &operator=(const KvNativeLayer &) = delete;

    virtual void onAttach();
    virtual void onDetach();
    virtual void onPaint(void *context);
    virtual void onGeometryChanged(const KvRectangle &rect);
    virtual void refreshGeometry();
    virtual void onViewportGeometryChanged(const KvRectangle &rect);
    virtual void onVisibilityChanged(bool visible);
    virtual void onToolChanged(uint32_t tool);
    virtual void onLayerChanged();
    virtual ~KvNativeLayer() = default;
    // The platform view handle.
    virtual void *getNativeView() = 0;
    virtual bool getCanRenderToContext();

    bool isAttached() const { return m_attached; }
    void setCanRenderToContext(bool canRender);
    // Applies held-back geometry when the view shows or can be drawn, starts
    // holding it back otherwise, and shows or hides the view.
    void updateShownState();

protected:
    // The platform half.
    virtual void doAttach() = 0;
    virtual void doDetach() = 0;
    virtual bool doPaint(void *context) = 0;
    virtual bool doSetVisible(bool visible) = 0;
    virtual bool doSetGeometry(const KvRectangle &rect) = 0;
    virtual bool doSetViewportGeometry(const KvRectangle &rect) = 0;
    virtual bool doRelayer() = 0;

    virtual bool shouldShow();

    KvObject *m_control;

private:
    void applyDeferredGeometry();

    bool m_attached;
    bool m_visible;
    bool m_toolAllows;
    bool m_canRenderToContext;
    KvRectangle m_rect;
    KvRectangle m_viewportRect;
    KvRectangle m_deferredRect;
    KvRectangle m_deferredViewportRect;
    bool m_deferring;
};
