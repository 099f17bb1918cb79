// The old C-string plug-in interface: the engine's callback table and the
// security callbacks handed to "getXtable" and "configureSecurity".
#pragma once

#include "engine/services/externals/external_abi.h"

KvXtableCallback *KvXtableCallbackTable(void);
KvXtableSecurityCallback *KvXtableSecurityCallbackTable(void);
// The engine's free function plug-ins use for the strings it hands them.
void KvXtableEngineFree(void *block);
