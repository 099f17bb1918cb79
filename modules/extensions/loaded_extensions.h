// The engine's loaded extensions: library and widget modules loaded from
// files, data or the packaged project, newest first. Script commands report
// through the execution's result: a message on failure, empty on success.
#pragma once

#include "foundation/kv_base.h"
#include "modules/kv_script.h"

class KvExecutionContext;

struct KvLoadedExtension {
    KvLoadedExtension *next;
    KvNameRef name;
    KvStringRef resourceFolder; // or none
    KvScriptModuleRef module;
    KvScriptInstanceRef instance; // libraries only
};

// At engine open and close: the list starts empty; the builtin library and
// widget modules are registered (the first failure fails the start).
bool KvExtensionsInitialize(void);
void KvExtensionsFinalize(void);

// The script commands (the result says what went wrong).
void KvExtensionLoadFromData(KvExecutionContext &context, KvDataRef data, KvStringRef resourceFolder);
void KvExtensionLoadFromFile(KvExecutionContext &context, KvStringRef path, KvStringRef resourceFolder);
void KvExtensionUnload(KvExecutionContext &context, KvStringRef name);

// A group whose first module is the main one: the others must be named
// "<main>.<...>"; the main module is registered. A message comes back only
// for a refused group (a failed registration reports through the result);
// r_registered tells whether the main module is now loaded.
bool KvExtensionLoadModules(KvScriptModuleRef *modules, uint32_t count, KvStringRef resourceFolder,
                            KvStringRef &r_message, bool &r_registered);
// Makes the module usable and, for a library, its instance, then lists it;
// false (with the result set) when either fails.
bool KvExtensionRegister(KvScriptModuleRef module);

// The names, newest first.
bool KvExtensionListLoaded(KvProperListRef &r_names);
// By module identity; the getter gives "" without a folder (borrowed) and false when
// the module is not loaded. The setter resolves the path fully first.
bool KvExtensionSetResourcePath(KvScriptModuleRef module, KvStringRef path);
bool KvExtensionGetResourcePath(KvScriptModuleRef module, KvStringRef &r_path);

// The list, newest first (borrowed), and whether it changed since the flag
// was last cleared: the library handler table rebuilds on that.
KvLoadedExtension *KvExtensionsFirst(void);
bool KvExtensionsTakeChanged(void);
