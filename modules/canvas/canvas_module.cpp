// The library's start and stop, and the shared default values.
#include "foundation/kv_value.h"
#include "graphics/kv_g_path.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/canvas_names.h"

namespace {

// Starts and stops what other canvas code relies on: error types, names, value types, and then the
// shared identity transform, opaque black color and empty path. The order matters, because the
// defaults are values of the types created just before them, and stopping goes through the steps
// backwards. The getters lend the module's own references without retaining them.
KvCanvasTransformRef s_identityTransform = nullptr;
KvCanvasColorRef s_defaultColor = nullptr;
KvCanvasPathRef s_emptyPath = nullptr;

bool CreateDefaults() {
    if (!KvCanvasTransformCreateWithGAffineTransform(KvGAffineTransformMakeIdentity(), s_identityTransform) ||
        !KvCanvasColorCreateWithRGBA(0, 0, 0, 1, s_defaultColor))
        return false;
    KvGPathRef empty = nullptr;
    if (!KvGPathCreateMutable(&empty))
        return false;
    bool made = KvCanvasPathCreateWithGPath(empty, s_emptyPath);
    KvGPathRelease(empty);
    return made;
}

void ReleaseDefaults() {
    KvCanvasDefaultFontRelease();
    for (KvCustomValueRef *value : {&s_identityTransform, &s_defaultColor, &s_emptyPath}) {
        // Set to null after the release, so a second stop does not release the same value again.
        KvValueRelease(*value);
        *value = nullptr;
    }
}

} // namespace

KV_API bool KvCanvasModuleInitialize(void) {
    if (KvCanvasErrorTypesCreate() && KvCanvasNamesCreate() && KvCanvasValueTypesCreate() && CreateDefaults())
        return true;
    // Finalizing also cleans up a start that failed halfway, so each release step must cope with
    // things that were not made.
    KvCanvasModuleFinalize();
    return false;
}

KV_API void KvCanvasModuleFinalize(void) {
    ReleaseDefaults();
    KvCanvasValueTypesRelease();
    KvCanvasNamesRelease();
    KvCanvasErrorTypesRelease();
}

KvCanvasTransformRef KvCanvasGetIdentityTransform(void) {
    return s_identityTransform;
}

KvCanvasColorRef KvCanvasGetDefaultColor(void) {
    return s_defaultColor;
}

KvCanvasPathRef KvCanvasGetEmptyPath(void) {
    return s_emptyPath;
}
