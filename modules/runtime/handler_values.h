// The runtime's side of the handler values it makes.
#pragma once

#include "modules/runtime/module_instance.h"

// Called as an instance dies: its live handler values lose their instance
// and fail cleanly from then on.
void KvScriptOrphanHandlerValues(KvScriptInstance *instance);

// The instance's handler value of a handler or bound foreign handler
// definition of the given handler type, one per definition while it lives.
bool KvScriptMakeHandlerValue(KvScriptInstance *instance, const KvScriptDefinition *definition, uint32_t type,
                              KvValueRef &r_value);
// The native function a handler value of this runtime gives out as itself
// (a bound C foreign handler's own function); false for any other.
bool KvScriptNativeFunctionOfHandlerValue(KvHandlerRef handler, void *&r_function);
