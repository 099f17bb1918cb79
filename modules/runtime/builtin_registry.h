// The builtin module list: read at start, linked, released at stop.
#pragma once

#include "modules/kv_script.h"

// Reads each registered record's module, newest registered first, and gives
// it the record's initialiser, finaliser and shim table. False at the first
// module that cannot be read.
bool KvScriptReadBuiltinModules();
// Links each builtin module in registry order; failures stay unusable.
void KvScriptLinkBuiltinModules();
// Drops every record's module.
void KvScriptReleaseBuiltinModules();
