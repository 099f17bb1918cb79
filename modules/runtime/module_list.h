// The process-wide list of module objects, newest first. It holds no
// reference: a module is in it from its read until its destruction.
#pragma once

#include "modules/runtime/module_record.h"

void KvScriptModuleListPush(KvScriptModule *module);
// Lists the module just before next, or last when next is null.
void KvScriptModuleListInsertBefore(KvScriptModule *module, KvScriptModule *next);
// A module never listed is left alone.
void KvScriptModuleListUnlink(KvScriptModule *module);
KvScriptModule *KvScriptModuleListFind(KvNameRef name);
KvScriptModule *KvScriptModuleListFirst();
