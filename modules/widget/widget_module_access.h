// How the widget module's operations reach widgets: the current widget, a
// widget the current one may touch, names made of module strings.
#pragma once

#include "foundation/kv_base.h"
#include "modules/widget/kv_widget_kernel.h"

// The current widget's kernel; none throws "No current widget.".
KvWidgetKernel *KvWidgetModuleCurrent(void);
// The widget's kernel when it is unplaced or a direct child of the current
// widget; a widget of another parent throws "No current widget.".
KvWidgetKernel *KvWidgetModuleAccessible(KvCustomValueRef widget);
// The current widget's kernel when it is a root widget (the "My" native
// layer operations); otherwise as KvWidgetModuleAccessible.
KvWidgetKernel *KvWidgetModuleCurrentRoot(void);
// A foundation name made of the text (retained); null with an error.
KvNameRef KvWidgetModuleNameOf(KvStringRef text);
