// Foreign handlers once bound: what the native side is, and the storage plan
// of each parameter and the result, resolved once per definition so that a
// call does not resolve types again.
#pragma once

#include <ffi.h>

#include "foundation/kv_bridge.h"
#include "foundation/kv_foreign.h"
#include "modules/runtime/foreign_binding.h"
#include "modules/runtime/module_instance.h"

// What a parameter of a scalar call passes (see scalar_foreign_calls.h).
enum class KvScriptScalarKind : uint8_t { None, SInt32, UInt32, Double, Bool };

// How one parameter or the result sits in native storage.
struct KvScriptForeignSlot {
    uint32_t mode;                              // a KvHandlerTypeInfoParameterMode
    KvTypeInfoRef type;                         // as declared (borrowed from the signature)
    const KvForeignTypeDescriptor *descriptor;  // null for a value reference
    KvTypeInfoRef foreignType;                  // the type values made from the storage get
    bool isNothing;                             // the null type (results only)
    bool isHandler;                             // a foreign handler type: a native function pointer
    size_t size;
    size_t alignment;
    ffi_type *layout; // what libffi passes for an in parameter or returns
    // Contents that move and finalise as plain bytes (the builtin scalar
    // types): a call may refill a register's foreign value in place.
    bool plainBytes;
    // The named ordinary type (number, boolean) whose values plain contents
    // are exported from and imported into directly, or null.
    KvTypeInfoRef bridge;
    KvScriptScalarKind scalar;
};

// A call of at most this many parameters, each of plain contents or a value
// reference in a cell of this size, keeps its storage on the stack.
constexpr uint32_t kKvScriptSmallForeignCallLimit = 8;
constexpr size_t kKvScriptSmallForeignCallCellSize = 16;

struct KvScriptBoundForeignHandler {
    KvScriptForeignLanguage language;
    KvScriptThreadAffinity affinity;
    KvTypeInfoRef signature; // borrowed: the module's typeinfo
    bool variadic;
    bool small; // see kKvScriptSmallForeignCallLimit
    bool hasOutParameters; // out or inout
    bool lendsReferences;  // an inout value reference, which a call may lend
    bool scalar;           // a builtin row a scalar call serves
    // c
    void *function;
    ffi_cif *cif; // kept in the handler typeinfo
    // builtin
    KvScriptShim shim;
    // java
    KvNameRef javaClass;
    void *javaMethod;
    KvJavaCallKind javaCall;
    KvScriptForeignSlot result;
    uint32_t parameterCount;
    KvScriptForeignSlot parameters[]; // parameterCount of them
};

// Binds the definition of the instance's module. With r_bound it probes: a
// binding not possible here answers true with r_bound false and nothing
// pending. Without it, it binds strictly and raises why it cannot.
bool KvScriptBindForeignHandler(KvScriptInstance *instance, const KvScriptForeignHandlerDefinition *definition,
                                bool *r_bound);
// At once when bound, else a probe.
bool KvScriptTryToBindForeignHandler(KvScriptInstance *instance, const KvScriptForeignHandlerDefinition *definition,
                                     bool &r_bound);
// The binding, or null while unbound.
const KvScriptBoundForeignHandler *KvScriptBoundStateOf(const KvScriptForeignHandlerDefinition *definition);
// Frees every definition's binding as the module dies.
void KvScriptReleaseForeignBindings(KvScriptModule *module);

// The entry a binding string of decimal digits names in the module's shim
// table, or null (no table, not digits, or past the last row).
KvScriptShim KvScriptShimOfBinding(const KvScriptModule *module, const std::string &binding);
// Gives a module a shim table of its own, as tests and benchmarks do (the
// builtin modules get theirs from their records); it must end with a null
// entry and outlive the module.
void KvScriptSetModuleShimTable(KvScriptModuleRef module, const KvScriptShim *table);

// The library resolver back to none (the runtime's start).
void KvScriptClearLibraryResolver();
