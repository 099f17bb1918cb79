// The reader's check of a module's stored indices: every index lies inside
// the table it names, and a type refers only to types of lower index.
#pragma once

#include "modules/runtime/module_record.h"

bool KvScriptModuleIndicesAreValid(const KvScriptModuleRecord &module);
