// The host's wait functions and the library's run-loop actions, for
// implementations that wait for asynchronous browser events.
#pragma once

#include "browser/core/kv_browser.h"

// The host's answer; true when it installed no wait function.
bool KvBrowserWait();
void KvBrowserBreakWait();

// An action equal to a live one (same callback and context) counts one
// more reference; false for no callback or when a new action cannot be
// allocated.
bool KvBrowserRunloopAddAction(KvBrowserRunloopActionCallback callback, void *context);
// One reference less; at none the action is freed, or, inside a walk,
// passed over and freed by the outermost walk.
void KvBrowserRunloopRemoveAction(KvBrowserRunloopActionCallback callback, void *context);
// Calls every live action with its context.
void KvBrowserRunloopCallback(void *context);
