// halvex-win's native layers: a control's view window inside a container
// child window of the stack window, the container clipping the view to the
// control's visible part while the view keeps its full size.
#pragma once

#include "platform/windows/standin/win_user.h"

class KvNativeLayer;
class KvNativeLayerPlatform;
class KvObject;

// A new layer for the view (not owned); null when memory fails.
KvNativeLayer *KvWinNativeLayerCreate(KvObject *owner, HWND view);
// A new hidden "OXCONTAINER" child of the owner's stack window (none when
// the stack has no window yet); null when the class or window cannot be
// made.
HWND KvWinCreateNativeContainer(KvObject *owner);

// The one instance, installed while the display device is open.
KvNativeLayerPlatform *KvWinNativeLayersGet(void);
