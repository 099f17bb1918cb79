// The old C-string plug-in interface: the engine's callback table and the
// security callbacks handed to "getXtable" and "configureSecurity".
#pragma once

#include "engine/services/externals/external_abi.h"

KvXtableCallback *KvXtableCallbackTable(void);
// Fill the table's element and array requests (19-22, 43-50) and its
// field, image and window-coordinate ones (8-16, 26-27, 32-40).
void KvXtableInstallElementCallbacks(KvXtableCallback *table);
void KvXtableInstallObjectCallbacks(KvXtableCallback *table);
KvXtableSecurityCallback *KvXtableSecurityCallbackTable(void);
// The engine's free function plug-ins use for the strings it hands them.
void KvXtableEngineFree(void *block);
