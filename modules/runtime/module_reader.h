// The reader's entry for builtin records, which the registry places in the
// module list itself.
#pragma once

#include "modules/runtime/module_record.h"

// Reads one module at the stream's position, listed just before next (last
// when next is null), with no builtin record asked for first.
bool KvScriptReadModuleListedBefore(KvStreamRef stream, KvScriptModule *next, KvScriptModuleRef &r_module);
