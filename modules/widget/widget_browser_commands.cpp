// Posting the browser commands to a widget's kernel.
#include "modules/widget/widget_browser_commands.h"

#include "engine/objects/controls/widget.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "modules/widget/kv_widget_kernel.h"

namespace {

// Turns a browser command into an event for the widget's kernel. Each sender gives its event name
// and at most one argument to a shared helper, which packs the arguments into a proper list and
// posts them. The result tells only whether that list could be made, not how the handler fared.
bool PostToWidget(KvWidget &widget, const char *event, const KvValueRef *values, uint32_t count) {
    KvWidgetKernel *kernel = KvWidgetGetKernel(widget.getWidgetValue());
    if (kernel == nullptr)
        return true;
    KvAutoProperList arguments;
    if (!KvProperListCreate(values, count, arguments.OutRef()))
        return false;
    // The handler's own failure has been reported through the host.
    kernel->postEvent(KvNAME(event), arguments);
    return true;
}

} // namespace

bool KvWidgetSendGoBack(KvWidget &widget) {
    // The null array goes with a count of zero, so the handler gets an empty list.
    return PostToWidget(widget, "OnGoBack", nullptr, 0);
}

bool KvWidgetSendGoForward(KvWidget &widget) {
    return PostToWidget(widget, "OnGoForward", nullptr, 0);
}

bool KvWidgetSendLaunchUrl(KvWidget &widget, KvStringRef url) {
    KvValueRef values[] = {url};
    return PostToWidget(widget, "OnLaunchUrl", values, 1);
}

bool KvWidgetSendDo(KvWidget &widget, KvStringRef script) {
    KvValueRef values[] = {script};
    return PostToWidget(widget, "OnDo", values, 1);
}
