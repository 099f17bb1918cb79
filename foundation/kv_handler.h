// Handler values: callable values made of a handler typeinfo, a callbacks
// table of their creator and a block of context bytes. A handler value can
// give out a native function pointer (a libffi closure) that calls it, and a
// handler typeinfo describes the libffi call interface of its signature.
#pragma once

#include <ffi.h>

#include "foundation/kv_base.h"

// The creator's table; it must outlive every handler value made with it.
// Creators may append entries of their own after these four.
struct KvHandlerCallbacks {
    // Context bytes copied into each handler value.
    size_t contextSize;
    // Releases what the context holds; called when the handler value dies.
    void (*release)(void *context);
    // Runs the handler. The arguments hold one value per parameter; for out
    // and inout parameters the handler replaces the element (releasing the
    // old one) with the value to pass back.
    bool (*invoke)(void *context, KvValueRef *arguments, uint32_t argumentCount, KvValueRef &r_result);
    // Optional: the handler's description.
    bool (*describe)(void *context, KvStringRef &r_description);
};

// A new handler value; copies contextSize bytes from context (which may be
// null when contextSize is 0) and retains the typeinfo.
KV_API bool KvHandlerCreate(KvTypeInfoRef typeinfo, const KvHandlerCallbacks *callbacks, void *context,
                            KvHandlerRef &r_handler);

// The inline context bytes, and the callbacks table.
KV_API void *KvHandlerGetContext(KvHandlerRef handler);
KV_API const KvHandlerCallbacks *KvHandlerGetCallbacks(KvHandlerRef handler);

// Run the invoke entry with the arguments; the caller owns the result.
KV_API bool KvHandlerInvoke(KvHandlerRef handler, KvValueRef *arguments, uint32_t argumentCount,
                            KvValueRef &r_result);
KV_API bool KvHandlerExternalInvoke(KvHandlerRef handler, KvValueRef *arguments, uint32_t argumentCount,
                                    KvValueRef &r_result);

// Run the handler with the elements of the list. On success the list slot
// takes a new list of the arguments as the handler left them and null is
// returned; on failure the list is unchanged, the result is null and the
// caught error (or null when none was pending) is returned to the caller.
KV_API KvErrorRef KvHandlerTryToInvokeWithList(KvHandlerRef handler, KvProperListRef &x_arguments,
                                               KvValueRef &r_result);
KV_API KvErrorRef KvHandlerTryToExternalInvokeWithList(KvHandlerRef handler, KvProperListRef &x_arguments,
                                                       KvValueRef &r_result);

// A native function pointer that calls the handler, made once per handler
// value and valid while it lives. The convention argument is accepted for
// callers that name one; the platform's default convention is always used.
KV_API bool KvHandlerGetFunctionPtr(KvHandlerRef handler, void *&r_function);
KV_API bool KvHandlerGetFunctionPtrWithAbi(KvHandlerRef handler, int32_t convention, void *&r_function);

// The libffi call interface of a handler typeinfo (or a named typeinfo bound
// to one) for a calling convention, prepared once and kept in the typeinfo.
KV_API bool KvHandlerTypeInfoGetLayoutType(KvTypeInfoRef typeinfo, int32_t convention, ffi_cif *&r_cif);
