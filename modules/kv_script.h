// The extension module runtime's C API: module objects read from bytecode,
// the process-wide module list, and the runtime's start and stop.
#pragma once

#include "foundation/kv_base.h"
#include "foundation/kv_system.h"

struct KvScriptModule;
typedef KvScriptModule *KvScriptModuleRef;
struct KvScriptInstance;
typedef KvScriptInstance *KvScriptInstanceRef;
struct KvScriptDefinition;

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

// Makes the module usable: dependencies and imports resolved, typeinfos
// made, bytecode validated. Idempotent once usable; a failure may be retried.
KV_API bool KvScriptLinkModule(KvScriptModuleRef module);
// The validation step of linking.
KV_API bool KvScriptValidateModule(KvScriptModuleRef module);

// Queries by exported name, caseless, first match in export order. A failed
// lookup answers false with no error; the typed ones need a usable module.
// Results are borrowed; lists are new proper lists of names.
KV_API bool KvScriptIsModuleALibrary(KvScriptModuleRef module);
KV_API bool KvScriptIsModuleAWidget(KvScriptModuleRef module);
KV_API bool KvScriptListDependencyNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names);
KV_API bool KvScriptListConstantNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names);
KV_API bool KvScriptListPropertyNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names);
KV_API bool KvScriptListEventNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names);
KV_API bool KvScriptListHandlerNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names);
KV_API bool KvScriptLookupConstantValueInModule(KvScriptModuleRef module, KvNameRef name, KvValueRef &r_value);
// A type is null where there is none (no getter, read-only, or a getter or
// setter that is neither a variable nor a handler).
KV_API bool KvScriptLookupPropertyInModule(KvScriptModuleRef module, KvNameRef name, KvTypeInfoRef &r_getter,
                                           KvTypeInfoRef &r_setter);
KV_API bool KvScriptLookupEventInModule(KvScriptModuleRef module, KvNameRef name, KvTypeInfoRef &r_signature);
KV_API bool KvScriptLookupHandlerInModule(KvScriptModuleRef module, KvNameRef name, KvTypeInfoRef &r_signature);
KV_API bool KvScriptListHandlerParameterNamesOfModule(KvScriptModuleRef module, KvNameRef name,
                                                      KvProperListRef &r_names);
// Writes the module's interface text (UTF-8 lines) to the stream.
KV_API bool KvScriptDescribeModule(KvScriptModuleRef module, KvStreamRef stream);

// A usable module's instance: libraries and plain modules share one, a
// widget module makes a new one per request. False, no error, when the
// module is not usable. The caller owns one reference.
KV_API bool KvScriptCreateInstanceOfModule(KvScriptModuleRef module, KvScriptInstanceRef &r_instance);
KV_API KvScriptInstanceRef KvScriptRetainInstance(KvScriptInstanceRef instance);
// Null is allowed; the last release destroys the instance.
KV_API void KvScriptReleaseInstance(KvScriptInstanceRef instance);
KV_API KvScriptModuleRef KvScriptGetModuleOfInstance(KvScriptInstanceRef instance);
// An opaque pointer of the widget bridge, handed to the widget hooks.
KV_API void KvScriptSetInstanceHostPtr(KvScriptInstanceRef instance, void *host);
KV_API void *KvScriptGetInstanceHostPtr(KvScriptInstanceRef instance);

// Calls the exported handler of that name (caseless; foreign handlers are not
// called by name). Out and inout arguments are replaced in the array; the
// caller owns the result.
KV_API bool KvScriptCallHandlerOfInstance(KvScriptInstanceRef instance, KvNameRef name, KvValueRef *arguments,
                                          uint32_t count, KvValueRef &r_result);
// The same, but an unknown name succeeds with the null value.
KV_API bool KvScriptCallHandlerOfInstanceIfFound(KvScriptInstanceRef instance, KvNameRef name,
                                                 KvValueRef *arguments, uint32_t count, KvValueRef &r_result);
// Exported properties by name (caseless); the caller owns the value read.
KV_API bool KvScriptGetPropertyOfInstance(KvScriptInstanceRef instance, KvNameRef name, KvValueRef &r_value);
KV_API bool KvScriptSetPropertyOfInstance(KvScriptInstanceRef instance, KvNameRef name, KvValueRef value);

// The interpreter's entry: runs a handler definition of the instance's
// module with the arguments (replaced for out and inout parameters).
KV_API bool KvScriptExecuteHandler(KvScriptInstanceRef instance, const KvScriptDefinition *handler,
                                   KvValueRef *arguments, uint32_t count, KvValueRef &r_result);
// The instance's handler value of a handler or foreign-handler definition,
// one per definition while it lives; the null value for a foreign handler
// that cannot be bound here. The caller owns the value.
KV_API bool KvScriptEvaluateHandlerOfInstance(KvScriptInstanceRef instance, const KvScriptDefinition *definition,
                                              KvValueRef &r_value);
// Whether a handler value is one of this runtime's, and what it runs
// (borrowed).
KV_API bool KvScriptHandlerIsInternal(KvHandlerRef handler);
KV_API bool KvScriptQueryInternalHandler(KvHandlerRef handler, KvScriptInstanceRef &r_instance,
                                         const KvScriptDefinition *&r_definition);

// The module on whose instance execution was entered (null outside).
KV_API KvScriptModuleRef KvScriptGetCurrentModule(void);
// Answers the previous one.
KV_API KvScriptModuleRef KvScriptSetCurrentModule(KvScriptModuleRef module);

// The widget bridge's hooks, run once around each entry into a handler of a
// widget module; the exit hook gets the entry hook's token.
typedef void *(*KvScriptWidgetEntryHook)(KvScriptInstanceRef instance, void *host, KvValueRef *arguments,
                                        uint32_t count);
typedef void (*KvScriptWidgetExitHook)(KvScriptInstanceRef instance, void *host, void *token);
KV_API void KvScriptSetWidgetHooks(KvScriptWidgetEntryHook entry, KvScriptWidgetExitHook exit);

// A builtin adapter: result storage, then one pointer per argument.
typedef void (*KvScriptShim)(void *result, void **arguments);

// One compiled-in module: its bytecode, native start and stop, and the shim
// table its foreign handlers bind to by row. The runtime owns the link, the
// marks, the name and the module fields; the rest is constant.
struct KvScriptBuiltinModule {
    KvScriptBuiltinModule *next;
    KvScriptModuleRef module; // read by start (or on first use), released by stop
    const uint8_t *bytecode;
    size_t size;
    bool (*initializer)(void);
    void (*finalizer)(void);
    const KvScriptShim *shimTable;
    bool registered;
    // Set by the build for constant bytes it read back and checked. When
    // every record has it, start runs the natives only and the modules are
    // read and linked the first time anything asks for a module.
    bool checkedByBuild = false;
    // The module's name and its dependencies' names (UTF-8), which the build
    // writes beside the bytes. When every checked record has them, a first
    // use reads and links only the records it needs, found by these names.
    const char *moduleName = nullptr;
    const char *const *dependencyNames = nullptr;
    uint32_t dependencyCount = 0;
    bool waitsForFirstUse = false;
    bool startedAlone = false; // its initializer ran at start, without its module
    bool unreadable = false;   // its read on first use failed: not tried again
    bool wanted = false;       // needed by the first use in progress
    KvNameRef name = nullptr;  // of moduleName, made by the first ask by name
};

// Puts the record at the head of the builtin list; a record already
// registered stays where it is.
KV_API void KvScriptRegisterBuiltinModule(KvScriptBuiltinModule *record);
// Calls back for each builtin module read, newest registered first; false
// at the first false answer.
typedef bool (*KvScriptBuiltinModuleCallback)(void *context, KvScriptModuleRef module);
KV_API bool KvScriptForEachBuiltinModule(KvScriptBuiltinModuleCallback callback, void *context);

// The __builtin__ module's helpers, which compiled loops and throws call.
// False when the count is 0; otherwise the count goes down by one.
KV_API bool KvScriptBuiltinRepeatCounted(uint32_t &x_count);
KV_API bool KvScriptBuiltinRepeatUpToCondition(double pCounter, double pLimit);
KV_API double KvScriptBuiltinRepeatUpToIterate(double pCounter, double pStep);
KV_API bool KvScriptBuiltinRepeatDownToCondition(double pCounter, double pLimit);
// The step is added as given (a down loop's step is negative).
KV_API double KvScriptBuiltinRepeatDownToIterate(double pCounter, double pStep);
// Raises the generic error with the reason.
KV_API void KvScriptBuiltinThrow(KvStringRef pReason);

// Opens the engine library, reads every builtin module, makes the runtime's
// named error types and links the builtin modules (one that fails to link
// stays unusable). False when a builtin module cannot be read. Records the
// build checked are read and linked when a module is first asked for (a
// read, a lookup, a walk); only their natives start here.
KV_API bool KvScriptInitialize(void);
// Releases what start made, the builtin modules included, so that a second
// start succeeds.
KV_API void KvScriptFinalize(void);
// The program itself as a library (valid between start and stop).
KV_API KvSLibraryRef KvScriptGetEngineLibrary(void);

// Libraries of foreign handlers. The resolver answers true with a new
// reference on the library it found for the module's library name, or
// false when it has none.
typedef bool (*KvScriptLibraryResolver)(KvScriptModuleRef module, KvStringRef name, KvSLibraryRef &r_library);
// Null removes it; names then open as paths.
KV_API void KvScriptSetLibraryResolver(KvScriptLibraryResolver resolver);
// The module's library of that name (caseless), loaded once per module and
// kept until the module dies; the empty name is the engine. False, with
// nothing pending, when it cannot be loaded. The library is borrowed.
KV_API bool KvScriptLoadLibraryForModule(KvScriptModuleRef module, KvStringRef name, KvSLibraryRef &r_library);
