// The default target of module code.
#include "modules/engine/kv_engine_target.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "modules/widget/kv_widget_kernel.h"

// Picks the object that untargeted module operations act on: the host of the current widget when
// there is one, else the current card of the default stack. A widget without a host does not fall
// back to the stack; a null target throws, and r_target stays untouched.
bool KvEngineGetDefaultTarget(KvObject *&r_target) {
    KvObject *target = nullptr;
    KvWidgetKernel *widget = KvWidgetGetKernel(g_currentWidget);
    if (widget != nullptr) {
        target = widget->getHost();
    } else {
        KvObject *stack = KvObjectHandleGet(g_defaultStack);
        target = stack != nullptr ? stack->getCurrentCard() : nullptr;
    }
    if (target == nullptr)
        return KvErrorThrowGeneric(KvSTR("no default stack"));
    r_target = target;
    return true;
}
