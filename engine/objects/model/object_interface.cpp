/*
 * Builds, converts and frees the linked parameter lists that messages carry, and moves handle
 * variables from one object to another. Each parameter holds its own reference to its value, which
 * freeing the list gives up, while its container reference is only borrowed.
 */
#include "engine/objects/model/object_interface.h"

#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_value.h"

KvMessageParameter *KvMessageParameterCreate(KvValueRef value) {
    void *block;
    if (!KvMemoryNew(sizeof(KvMessageParameter), &block))
        return nullptr;
    KvMessageParameter *parameter = static_cast<KvMessageParameter *>(block);
    parameter->next = nullptr;
    parameter->value = value != nullptr ? KvValueRetain(value) : nullptr;
    parameter->reference = nullptr;
    parameter->isReal = false;
    parameter->real = 0;
    return parameter;
}

bool KvMessageParameterListBoxReals(KvMessageParameter *list) {
    for (KvMessageParameter *parameter = list; parameter != nullptr; parameter = parameter->next) {
        if (!parameter->isReal)
            continue;
        KvNumberRef number;
        // On failure the parameters already converted stay valid, so the list can still be freed
        // or converted again.
        if (!KvNumberCreateWithReal(parameter->real, number))
            return false;
        parameter->value = number;
        parameter->isReal = false;
    }
    return true;
}

void KvMessageParameterListFree(KvMessageParameter *list) {
    while (list != nullptr) {
        // Read before the node is deleted.
        KvMessageParameter *next = list->next;
        KvValueRelease(list->value);
        KvMemoryDelete(list);
        list = next;
    }
}

void KvObjectHandleAssign(KvObjectHandle *&x_handle, KvObject *object) {
    // Retained first because both may be the same handle, whose last reference the release below
    // could otherwise drop.
    KvObjectHandle *handle = object != nullptr ? object->getHandle()->retain() : nullptr;
    if (x_handle != nullptr)
        x_handle->release();
    x_handle = handle;
}

void KvObjectHandleClear(KvObjectHandle *&x_handle) {
    if (x_handle == nullptr)
        return;
    KvObjectHandle *handle = x_handle;
    x_handle = nullptr;
    handle->release();
}
