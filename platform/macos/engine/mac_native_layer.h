// halvex-mac's native layers: a control's view embedded in its stack
// window's content view, or in the container view of the group holding it,
// at the control's place, in the engine's layer order, hidden and shown
// with the control, and drawn into a context through a cached bitmap.
#pragma once

#include <cstdint>

#include "engine/core/screen.h"

class KvNativeLayer;
class KvNativeLayerPlatform;
class KvObject;
struct KvStandinNativeView;

// A new layer retaining the view; none without a view.
KvNativeLayer *KvPlatformCreateNativeLayer(KvObject *owner, KvStandinNativeView *view);
// A new container view (one reference, the caller's) for a group.
bool KvPlatformCreateContainerView(KvStandinNativeView *&r_view);
void KvPlatformReleaseView(KvStandinNativeView *view);

// Moves the key focus to the window's own view (id 0) or to the native view
// with the id, without reporting the switch back.
void KvPlatformSwitchFocusToView(KvWindowId window, uint32_t id);

// The one instance, installed while the display device is open.
KvNativeLayerPlatform *KvMacNativeLayersGet(void);
