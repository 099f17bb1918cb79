// The instance object: the variables of one module, its cached handler
// values and the widget bridge's host pointer.
#pragma once

#include "modules/runtime/module_record.h"

// A cached handler value. Neither holds a reference on the other: a dying
// handler value takes itself out of the cache, a dying instance cuts its
// live values loose.
struct KvScriptHandlerValueEntry {
    const KvScriptDefinition *definition;
    KvHandlerRef value;
};

struct KvScriptInstance {
    KvScriptObject header;
    KvScriptModule *module; // retained
    KvValueRef *slots;      // one per variable; null is not assigned
    uint32_t slotCount;
    KvScriptHandlerValueEntry *handlerValues; // sorted by definition identity
    uint32_t handlerValueCount;
    void *hostPtr; // the widget bridge's; never looked at here
};
