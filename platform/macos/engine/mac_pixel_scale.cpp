// halvex-mac's answers about pixel scaling: scaling is supported and may be
// switched on and off, the scale itself is the platform's (1, as is the
// system's); a change makes every open stack with a window lay out its view
// again.
#include "engine/core/pixel_scale.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object.h"

namespace {

void Prepare(void) {}
bool Yes(void) { return true; }
bool No(void) { return false; }
double One(void) { return 1.0; }

void ReconfigureStack(KvObject *stack, void *) {
    stack->viewReconfigure();
}

void ScaleChanged(void) {
    if (g_interfaceServices != nullptr)
        g_interfaceServices->forEachOpenStack(ReconfigureStack, nullptr);
}

const KvPixelScalePlatform kMacPixelScale = {Prepare, Yes, Yes, No, One, One, ScaleChanged};

} // namespace

const KvPixelScalePlatform &KvPlatformPixelScaleHooks(void) {
    return kMacPixelScale;
}
