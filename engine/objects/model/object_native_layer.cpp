// An object's native layer: made by the platform for a view and brought in
// step with the object's state at once.
#include "engine/core/native_layer.h"
#include "engine/core/native_layer_platform.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/group.h"

KvNativeLayerPlatform *g_nativeLayerPlatform = nullptr;

namespace {

// From -32768 with an extent of 65535 the clip ends at 32767, so it spans the signed 16-bit
// coordinates.
constexpr KvRectangle kUnboundedClip = {-32768, -32768, 65535, 65535};

} // namespace

bool KvObject::setNativeLayer(void *view) {
    KvNativeLayer *layer = nullptr;
    if (view != nullptr) {
        if (g_nativeLayerPlatform == nullptr)
            return false;
        // The new layer is made before the old one is deleted, so a failure leaves the object with
        // the layer it had.
        layer = g_nativeLayerPlatform->createLayer(this, view);
        if (layer == nullptr)
            return false;
    }
    delete m_nativeLayer;
    m_nativeLayer = layer;
    if (layer == nullptr)
        return true;
    // Attaching is only for an open object, but the geometry, tool and visibility below are passed
    // on either way, so a layer made early starts with the right state.
    if (m_openCount != 0)
        layer->onAttach();
    KvGroup *group = KvAsGroup(getOwner());
    layer->onViewportGeometryChanged(group != nullptr ? group->getChildClip() : kUnboundedClip);
    layer->onGeometryChanged(mapToLayer(m_rect));
    layer->onToolChanged(getEffectiveTool());
    layer->onVisibilityChanged(isVisible(true));
    return true;
}

void *KvObject::getNativeView() {
    return m_nativeLayer != nullptr ? m_nativeLayer->getNativeView() : nullptr;
}
