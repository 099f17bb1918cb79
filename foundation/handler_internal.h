// The layout of handler value cells, shared by the value and call sources.
#pragma once

#include <ffi.h>

#include "foundation/kv_handler.h"

struct __KvHandler {
    __KvValue header;
    KvTypeInfoRef typeinfo; // retained; the value core reads it here
    const KvHandlerCallbacks *callbacks;
    ffi_closure *closure;   // null until a function pointer is asked for
    void *function;         // the closure's code address
    alignas(16) unsigned char context[1]; // contextSize bytes, at least one
};

// The cell size of a handler value with the given context size.
inline size_t KvHandlerCellSize(size_t contextSize) {
    return offsetof(__KvHandler, context) + (contextSize == 0 ? 1 : contextSize);
}

// Frees the closure of a dying handler value.
void KvHandlerFreeClosure(KvHandlerRef handler);
