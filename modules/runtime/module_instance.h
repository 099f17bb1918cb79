// The instance object: the variables of one module.
#pragma once

#include "modules/runtime/module_record.h"

struct KvScriptInstance {
    KvScriptObject header;
    KvScriptModule *module; // retained
    KvValueRef *slots;      // one per variable; null is not assigned
    uint32_t slotCount;
};
