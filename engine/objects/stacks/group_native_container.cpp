// A group's native container: the platform view its children's native
// views go into, held by a native layer of the group's own.
#include "engine/core/native_layer_platform.h"
#include "engine/objects/stacks/group.h"

KvNativeLayer *KvGroup::getNativeContainer() {
    if (m_nativeLayer != nullptr)
        return m_nativeLayer;
    if (g_nativeLayerPlatform == nullptr)
        return nullptr;
    void *view = g_nativeLayerPlatform->createContainerView(this);
    if (view == nullptr)
        return nullptr;
    setNativeLayer(view);
    g_nativeLayerPlatform->releaseContainerView(view);
    return m_nativeLayer;
}
