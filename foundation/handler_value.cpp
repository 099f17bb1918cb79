// Handler values: creation, the invocation paths and the value core's hooks.
#include <cstring>

#include "foundation/handler_internal.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// The context bytes are copied into the cell, so the caller's buffer may go once this returns;
// with contextSize 0 it is not read at all. The callbacks table is kept by pointer and must
// outlive the handler. When allocation fails, r_handler is left unwritten.
KV_API bool KvHandlerCreate(KvTypeInfoRef typeinfo, const KvHandlerCallbacks *callbacks, void *context,
                            KvHandlerRef &r_handler) {
    KvValueRef cell = nullptr;
    if (!KvValueAllocate(kKvValueTypeCodeHandler, KvHandlerCellSize(callbacks->contextSize), &cell))
        return false;
    KvHandlerRef handler = static_cast<KvHandlerRef>(cell);
    if (callbacks->contextSize != 0)
        memcpy(handler->context, context, callbacks->contextSize);
    handler->typeinfo = static_cast<KvTypeInfoRef>(KvValueRetain(typeinfo));
    handler->callbacks = callbacks;
    handler->closure = nullptr;
    handler->function = nullptr;
    r_handler = handler;
    return true;
}

// Points into the cell itself, so it is valid only while the handler lives.
KV_API void *KvHandlerGetContext(KvHandlerRef handler) {
    return handler->context;
}

KV_API const KvHandlerCallbacks *KvHandlerGetCallbacks(KvHandlerRef handler) {
    return handler->callbacks;
}

// The callback gets the caller's own argument array, so an entry it replaces is seen by the
// caller.
KV_API bool KvHandlerInvoke(KvHandlerRef handler, KvValueRef *arguments, uint32_t argumentCount,
                            KvValueRef &r_result) {
    return handler->callbacks->invoke(handler->context, arguments, argumentCount, r_result);
}

KV_API bool KvHandlerExternalInvoke(KvHandlerRef handler, KvValueRef *arguments, uint32_t argumentCount,
                                    KvValueRef &r_result) {
    return handler->callbacks->invoke(handler->context, arguments, argumentCount, r_result);
}

namespace {

void ReleaseArguments(KvValueRef *arguments, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        KvValueRelease(arguments[i]);
    KvMemoryDelete(arguments);
}

KvErrorRef CatchPendingError() {
    KvErrorRef error = nullptr;
    KvErrorCatch(error);
    return error;
}

// Runs the callback on a scratch array holding one owned reference per slot, then builds a new
// list from whatever the slots hold afterwards, which is how changed arguments reach the caller. A
// null return means success. On failure r_result stays null and x_arguments still holds the old
// list.
KvErrorRef InvokeWithList(KvHandlerRef handler, KvProperListRef &x_arguments, KvValueRef &r_result) {
    r_result = nullptr;
    uint32_t count = KvProperListGetLength(x_arguments);
    void *block = nullptr;
    if (!KvMemoryNew(sizeof(KvValueRef) * count, &block))
        return CatchPendingError();
    KvValueRef *arguments = static_cast<KvValueRef *>(block);
    for (uint32_t i = 0; i < count; i++)
        arguments[i] = KvValueRetain(KvProperListFetchElementAtIndex(x_arguments, i));

    KvValueRef result = nullptr;
    if (!handler->callbacks->invoke(handler->context, arguments, count, result)) {
        // The slots' present values are released, so a callback that replaces an entry must
        // release the old reference and leave an owned one, even when it then fails.
        ReleaseArguments(arguments, count);
        return CatchPendingError();
    }

    KvProperListRef updated = nullptr;
    if (!KvProperListCreate(arguments, count, updated)) {
        KvValueRelease(result);
        ReleaseArguments(arguments, count);
        return CatchPendingError();
    }
    // The new list needs its own references by now, since the scratch ones go here.
    ReleaseArguments(arguments, count);
    KvValueRelease(x_arguments);
    x_arguments = updated;
    r_result = result;
    return nullptr;
}

} // namespace

KV_API KvErrorRef KvHandlerTryToInvokeWithList(KvHandlerRef handler, KvProperListRef &x_arguments,
                                               KvValueRef &r_result) {
    return InvokeWithList(handler, x_arguments, r_result);
}

KV_API KvErrorRef KvHandlerTryToExternalInvokeWithList(KvHandlerRef handler, KvProperListRef &x_arguments,
                                                       KvValueRef &r_result) {
    return InvokeWithList(handler, x_arguments, r_result);
}

namespace kv_kind {

// The release callback gets an address inside the cell, so it may free what the context refers to
// but not the context block itself.
void HandlerDestroy(KvHandlerRef handler) {
    KvHandlerFreeClosure(handler);
    if (handler->callbacks->release != nullptr)
        handler->callbacks->release(handler->context);
    KvValueRelease(handler->typeinfo);
}

bool HandlerIsEqualTo(KvHandlerRef, KvHandlerRef) {
    // Distinct handler values are never equal, whatever they hold.
    return false;
}

// The address is enough, since no two distinct handlers compare equal.
uint32_t HandlerHash(KvHandlerRef handler) {
    return KvHashPointer(handler);
}

bool HandlerCopyDescription(KvHandlerRef handler, KvStringRef &r_description) {
    if (handler->callbacks->describe != nullptr)
        return handler->callbacks->describe(handler->context, r_description);
    return KvStringCopy(KvSTR("<handler>"), r_description);
}

} // namespace kv_kind
