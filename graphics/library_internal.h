// What the library keeps between KvGInitialize and KvGFinalize.
#pragma once

#include "graphics/kv_g_paint.h"

// Opaque black; null outside the library's lifetime.
KvGPaintRef KvGLibraryGetDefaultPaint(void);
