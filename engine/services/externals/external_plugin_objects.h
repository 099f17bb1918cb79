// The new interface's entries on objects: handles plug-ins hold, messages
// they send, and the objects the context names.
#pragma once

#include <cstdint>

#include "engine/services/externals/external_abi.h"

class KvObjectHandle;

// Plug-ins see the engine's object handles as an opaque type of their own.
inline KvObjectHandle *KvPluginObjectHandle(KvPluginObjectRef object) {
    return reinterpret_cast<KvObjectHandle *>(object);
}
inline KvPluginObjectRef KvPluginObjectFromHandle(KvObjectHandle *handle) {
    return reinterpret_cast<KvPluginObjectRef>(handle);
}

uint32_t KvPluginObjectExists(KvPluginObjectRef object, uint8_t *r_exists);
uint32_t KvPluginObjectRetain(KvPluginObjectRef object);
uint32_t KvPluginObjectRelease(KvPluginObjectRef object);
uint32_t KvPluginObjectSend(KvPluginObjectRef object, uint32_t options, const char *message,
                            KvPluginVariableRef *arguments, uint32_t count, uint32_t *r_status);
// Context queries 1, 2, 12 and 13: a handle with one reference for the
// plug-in; false for another query.
bool KvPluginQueryObject(uint32_t query, void *r_value, uint32_t &r_answer);
