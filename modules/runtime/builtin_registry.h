// The builtin module list: read at start or on first use, linked, released
// at stop.
#pragma once

#include "modules/kv_script.h"

// Reads each registered record's module, newest registered first, and gives
// it the record's initialiser, finaliser and shim table. False at the first
// module that cannot be read. When every record was checked by the build,
// nothing is read: the records wait for their first use.
bool KvScriptReadBuiltinModules();
// Links each builtin module in registry order; failures stay unusable. For
// records waiting for their first use, runs their initialisers only.
void KvScriptLinkBuiltinModules();
// Reads and links the records waiting for their first use, as start would
// have. Every way to reach a module calls it first. False, with the read's
// error pending, when a record cannot be read; it and the records after it
// stay unread, the ones before it are read and linked.
bool KvScriptReadWaitingBuiltinModules();
// The module was read from a builtin record (not a peer's module of the
// same name).
bool KvScriptIsBuiltinModule(const KvScriptModule *module);
// Drops every record's module, and stops the natives of records never read.
void KvScriptReleaseBuiltinModules();
