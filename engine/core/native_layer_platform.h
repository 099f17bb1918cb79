// What the engine asks of the player about native layers: a layer for a
// platform view, and the container view that holds a group's native views.
// Without a platform (headless) there are no native layers.
#pragma once

class KvNativeLayer;
class KvObject;

class KvNativeLayerPlatform {
public:
    virtual ~KvNativeLayerPlatform() = default;
    // A layer tying the view to the object; null when it cannot be made.
    virtual KvNativeLayer *createLayer(KvObject *object, void *view) = 0;
    // A new container view for the owner's native views; null when none.
    virtual void *createContainerView(KvObject *owner) = 0;
    // Gives up the creator's hold on a container view: a layer made over
    // it keeps it, otherwise it goes.
    virtual void releaseContainerView(void *view) = 0;
};
extern KvNativeLayerPlatform *g_nativeLayerPlatform;
