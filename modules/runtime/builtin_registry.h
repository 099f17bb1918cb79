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
// Reads and links the records still waiting for their first use, as start
// would have. Every walk over the modules calls it first. False, with the
// read's error pending, when a record cannot be read; it and the records
// after it stay unread, the ones before it are read and linked.
bool KvScriptReadWaitingBuiltinModules();
// What a lookup of the name needs first. When the records carry their names,
// reads and links the record of that name still waiting, with the records
// its dependencies name, transitively; otherwise every waiting record. False
// as a walk's read fails.
bool KvScriptReadBuiltinModuleNamed(KvNameRef name);
// What the read of any other module needs first: the waiting records that
// carry no names, all read, so that their names are known.
bool KvScriptReadBuiltinModulesBeforeOthers();
// Whether a record still waiting brings a module of that name (caseless).
// False with an error pending when the records' names cannot be made.
bool KvScriptIsNameOfWaitingBuiltinModule(KvNameRef name, bool &r_waits);
// The module was read from a builtin record (not a peer's module of the
// same name).
bool KvScriptIsBuiltinModule(const KvScriptModule *module);
// Drops every record's module, and stops the natives of records never read.
void KvScriptReleaseBuiltinModules();
