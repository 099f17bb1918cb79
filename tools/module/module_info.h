// The query lines `halvex-module info` prints for one module.
#pragma once

#include <string>

#include "modules/kv_script.h"

std::string KvModuleInfoText(KvScriptModuleRef module);
