// The runtime's side of the handler values it makes.
#pragma once

#include "modules/runtime/module_instance.h"

// Called as an instance dies: its live handler values lose their instance
// and fail cleanly from then on.
void KvScriptOrphanHandlerValues(KvScriptInstance *instance);
