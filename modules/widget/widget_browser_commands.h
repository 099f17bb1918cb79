// The engine commands a script sends to a browser widget: go back, go
// forward, launch url and do. Each reaches the widget's module at once as
// the event of its name with a proper list of its arguments; a widget with
// no live module has no one to answer and hears nothing.
//
// Engine thread only. False only when the event could not be made (the
// error is pending); a failing handler is reported through the widget's
// host, as every widget event is.
#pragma once

#include "foundation/kv_base.h"

class KvWidget;

bool KvWidgetSendGoBack(KvWidget &widget);
bool KvWidgetSendGoForward(KvWidget &widget);
bool KvWidgetSendLaunchUrl(KvWidget &widget, KvStringRef url);
bool KvWidgetSendDo(KvWidget &widget, KvStringRef script);
