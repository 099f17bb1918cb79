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
// Entries 18 and 23-28: objects named by chunk text (a handle with one
// reference for the plug-in), waits, properties, the interface query and
// redraws.
uint32_t KvPluginObjectResolve(const char *chunk, KvPluginObjectRef *r_object);
uint32_t KvPluginWait(uintptr_t, uint32_t options);
uint32_t KvPluginWaitBreak(void);
uint32_t KvPluginObjectGetProperty(KvPluginObjectRef object, uint32_t options, const char *name, const char *key,
                                   KvPluginVariableRef result);
uint32_t KvPluginObjectSetProperty(KvPluginObjectRef object, uint32_t options, const char *name, const char *key,
                                   KvPluginVariableRef value);
uint32_t KvPluginQueryInterface(uint32_t query, double *r_value);
uint32_t KvPluginObjectRedraw(KvPluginObjectRef object, uint32_t options, const int32_t *rect);
// Context queries 1, 2, 12 and 13: a handle with one reference for the
// plug-in; false for another query.
bool KvPluginQueryObject(uint32_t query, void *r_value, uint32_t &r_answer);
