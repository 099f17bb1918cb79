// Which native library a module's foreign handlers bind to: the module
// runtime asks the engine through this resolver.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_system.h"
#include "modules/kv_script.h"

// A mapping for "<module>/<library>" loads "./<module>/<library>", else one
// for the library alone loads "./<library>" (the loader maps both again and
// takes "./" from the engine's folder); with neither the name loads as
// given. False when no library loads.
bool KvExtensionResolveLibrary(KvScriptModuleRef module, KvStringRef library, KvSLibraryRef &r_library);
