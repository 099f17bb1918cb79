// Linking's type step: one typeinfo per entry of a module's type table, in
// index order, and their release.
#pragma once

#include "foundation/kv_base.h"
#include "modules/runtime/module_record.h"

// Makes every type record's typeinfo, redoing any an earlier attempt made.
bool KvScriptModuleMakeTypeInfos(KvScriptModule *module);
// Releases them, unbinding the named typeinfos this module bound.
void KvScriptModuleReleaseTypeInfos(KvScriptModule *module);

// Where a foreign type's binding is looked up: the engine's own exported
// symbols unless replaced (the fuzz target answers only typeinfo getters).
typedef void *(*KvScriptSymbolLookup)(KvStringRef name);
void KvScriptSetForeignTypeSymbolLookup(KvScriptSymbolLookup lookup);
