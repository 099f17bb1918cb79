// The extension module runtime's C API: module objects read from bytecode,
// the process-wide module list, and the runtime's start and stop.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_system.h"

struct KvScriptModule;
typedef KvScriptModule *KvScriptModuleRef;

// Reads one module at the stream's position; the caller owns the one
// reference, and the module heads the module list.
KV_API bool KvScriptReadModule(KvStreamRef stream, KvScriptModuleRef &r_module);
// One module from the data's bytes; bytes after it are ignored.
KV_API bool KvScriptCreateModuleFromData(KvDataRef data, KvScriptModuleRef &r_module);
// Modules until no byte is left. On failure the modules read so far stay in
// the array, one reference each, for the caller to release.
KV_API bool KvScriptCreateModulesFromStream(KvStreamRef stream, KvScriptModuleRef *&r_modules, uint32_t &r_count);
KV_API bool KvScriptCreateModulesFromData(KvDataRef data, KvScriptModuleRef *&r_modules, uint32_t &r_count);
// Releases each module of such an array and frees the array.
KV_API void KvScriptReleaseModuleArray(KvScriptModuleRef *modules, uint32_t count);

KV_API KvScriptModuleRef KvScriptRetainModule(KvScriptModuleRef module);
// Null is allowed; the last release destroys the module.
KV_API void KvScriptReleaseModule(KvScriptModuleRef module);

// The loaded module of that name, compared caselessly; no reference added.
KV_API bool KvScriptLookupModule(KvNameRef name, KvScriptModuleRef &r_module);
KV_API KvNameRef KvScriptGetNameOfModule(KvScriptModuleRef module);
KV_API uint32_t KvScriptGetRetainCountOfModule(KvScriptModuleRef module);
// The module list, newest first (for inspection; the list holds no reference).
KV_API KvScriptModuleRef KvScriptGetFirstLoadedModule(void);
KV_API KvScriptModuleRef KvScriptGetNextLoadedModule(KvScriptModuleRef module);

// Opens the engine library and makes the runtime's named error types.
KV_API bool KvScriptInitialize(void);
// Releases what start made, so that a second start succeeds.
KV_API void KvScriptFinalize(void);
// The program itself as a library (valid between start and stop).
KV_API KvSLibraryRef KvScriptGetEngineLibrary(void);
