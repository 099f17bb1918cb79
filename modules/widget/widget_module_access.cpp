// The current widget and the owner check every widget operation makes.
#include "modules/widget/widget_module_access.h"

#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "modules/widget/kv_widget_module.h"

KvWidgetKernel *KvWidgetModuleCurrent(void) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(g_currentWidget);
    if (kernel == nullptr)
        KvNamedErrorThrow(kKvWidgetNoCurrentWidgetErrorTypeInfo);
    return kernel;
}

KvWidgetKernel *KvWidgetModuleAccessible(KvCustomValueRef widget) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(reinterpret_cast<KvValueRef>(widget));
    if (kernel == nullptr) {
        KvErrorThrowGeneric(KvSTR("not a widget"));
        return nullptr;
    }
    KvValueRef owner = kernel->getOwner();
    // A null owner passes, which covers roots and unplaced children. Any other widget must have
    // the current one as its direct parent: a grandchild is refused, and so is the current widget
    // itself when it is a placed child.
    if (owner != nullptr && owner != g_currentWidget) {
        KvNamedErrorThrow(kKvWidgetNoCurrentWidgetErrorTypeInfo);
        return nullptr;
    }
    return kernel;
}

KvWidgetKernel *KvWidgetModuleCurrentRoot(void) {
    KvWidgetKernel *current = KvWidgetModuleCurrent();
    if (current == nullptr)
        return nullptr;
    // The current widget is put through the owner check against itself. A root has no owner and
    // passes; a placed child has its parent as owner, which is not the current widget, so it
    // throws.
    return KvWidgetModuleAccessible(reinterpret_cast<KvCustomValueRef>(current->getValue()));
}

KvNameRef KvWidgetModuleNameOf(KvStringRef text) {
    KvNameRef name = nullptr;
    return KvNameCreate(text, name) ? name : nullptr;
}
