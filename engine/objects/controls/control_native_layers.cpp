// Where a control's native view goes among the others: below the view of
// the nearest layered control above it.
#include "engine/objects/controls/control.h"

namespace {

// No card holds more controls than this.
constexpr uint32_t kMaxWalk = 65536;

} // namespace

KvNativeLayer *KvControl::findNativeLayerAbove() {
    // Descendants' views lie inside this control's own container.
    KvControl *control = topmostDescendant()->layerAbove();
    for (uint32_t i = 0; control != nullptr && i < kMaxWalk; i++) {
        if (control->getNativeLayer() != nullptr)
            return control->getNativeLayer();
        control = control->layerAbove();
    }
    return nullptr;
}
