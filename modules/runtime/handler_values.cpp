// Handler values of an instance's handlers: made once per definition while
// they live, kept in the instance's sorted cache, and run through the
// interpreter when invoked from outside it.
#include <functional>

#include "foundation/kv_handler.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/handler_values.h"
#include "modules/runtime/interpreter.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/runtime_errors.h"

namespace {

// The context of the runtime's handler values. It holds no reference on
// the instance, so that a value kept in one of the instance's own variables
// makes no cycle; a dying instance clears the instance of its live values,
// which then fail cleanly (and leave the definition, whose module may be
// gone too, alone).
struct HandlerContext {
    KvScriptInstance *instance;
    const KvScriptDefinition *definition;
};

// The foundation's four entries, then the query entry appended: a request
// (the native function pointer of a bound callable is the only one) and
// its answer; false declines.
constexpr uint32_t kNativeFunctionRequest = 0;

struct ScriptHandlerCallbacks {
    KvHandlerCallbacks base;
    bool (*query)(void *context, uint32_t request, void *&r_answer);
};

// The first cache entry at or after the definition.
uint32_t LowerBound(const KvScriptInstance *instance, const KvScriptDefinition *definition) {
    uint32_t low = 0, high = instance->handlerValueCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (std::less<const KvScriptDefinition *>()(instance->handlerValues[middle].definition, definition))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void ForgetCached(KvScriptInstance *instance, const KvScriptDefinition *definition) {
    uint32_t at = LowerBound(instance, definition);
    if (at == instance->handlerValueCount || instance->handlerValues[at].definition != definition)
        return;
    for (uint32_t i = at + 1; i < instance->handlerValueCount; ++i)
        instance->handlerValues[i - 1] = instance->handlerValues[i];
    --instance->handlerValueCount;
}

void ReleaseContext(void *context) {
    auto handler = static_cast<HandlerContext *>(context);
    if (handler->instance != nullptr)
        ForgetCached(handler->instance, handler->definition);
}

bool InvokeContext(void *context, KvValueRef *arguments, uint32_t count, KvValueRef &r_result) {
    auto handler = static_cast<HandlerContext *>(context);
    if (handler->instance == nullptr)
        return KvScriptThrowGenericError(KvScriptGenericError::InstanceGone);
    if (uint32_t(handler->definition->kind) != kKvScriptDefinitionKindHandler)
        return KvScriptThrowGenericError(KvScriptGenericError::OutOfFrameForeignCall);
    return KvScriptExecuteHandler(handler->instance, handler->definition, arguments, count, r_result);
}

bool DescribeContext(void *context, KvStringRef &r_description) {
    auto handler = static_cast<HandlerContext *>(context);
    if (handler->instance == nullptr)
        return KvStringCopy(KvSTR("<handler of a gone instance>"), r_description);
    const KvScriptModuleRecord &stored = handler->instance->module->stored;
    return KvStringFormat(r_description, "%@.%@()", stored.name, KvScriptNameOfDefinition(stored, handler->definition));
}

// A bound C foreign handler gives out its own function.
bool QueryContext(void *context, uint32_t request, void *&r_answer) {
    auto handler = static_cast<HandlerContext *>(context);
    if (request != kNativeFunctionRequest || handler->instance == nullptr ||
        uint32_t(handler->definition->kind) != kKvScriptDefinitionKindForeignHandler)
        return false;
    const KvScriptBoundForeignHandler *bound = KvScriptBoundStateOf(
        reinterpret_cast<const KvScriptForeignHandlerDefinition *>(handler->definition));
    if (bound == nullptr || bound->language != KvScriptForeignLanguage::C)
        return false;
    r_answer = bound->function;
    return true;
}

const ScriptHandlerCallbacks kCallbacks = {
    {sizeof(HandlerContext), ReleaseContext, InvokeContext, DescribeContext},
    QueryContext,
};

bool Insert(KvScriptInstance *instance, uint32_t at, const KvScriptHandlerValueEntry &entry) {
    void *block = instance->handlerValues;
    if (!KvMemoryReallocate(block, sizeof(KvScriptHandlerValueEntry) * (size_t(instance->handlerValueCount) + 1),
                            &block))
        return false;
    instance->handlerValues = static_cast<KvScriptHandlerValueEntry *>(block);
    for (uint32_t i = instance->handlerValueCount; i > at; --i)
        instance->handlerValues[i] = instance->handlerValues[i - 1];
    instance->handlerValues[at] = entry;
    ++instance->handlerValueCount;
    return true;
}

} // namespace

KV_API bool KvScriptEvaluateHandlerOfInstance(KvScriptInstanceRef instance, const KvScriptDefinition *definition,
                                              KvValueRef &r_value) {
    const KvScriptModuleRecord &stored = instance->module->stored;
    switch (uint32_t(definition->kind)) {
    case kKvScriptDefinitionKindHandler:
        break;
    case kKvScriptDefinitionKindForeignHandler:
        return KvScriptEvaluateForeignHandler(
            instance, reinterpret_cast<const KvScriptForeignHandlerDefinition *>(definition), r_value);
    default:
        return KvScriptThrowNamedError(KvScriptNamedError::HandlerNotFound, "module", stored.name, "handler",
                                       KvScriptNameOfDefinition(stored, definition), nullptr);
    }
    return KvScriptMakeHandlerValue(
        instance, definition, reinterpret_cast<const KvScriptHandlerDefinition *>(definition)->type, r_value);
}

bool KvScriptMakeHandlerValue(KvScriptInstance *instance, const KvScriptDefinition *definition, uint32_t type,
                              KvValueRef &r_value) {
    uint32_t at = LowerBound(instance, definition);
    if (at < instance->handlerValueCount && instance->handlerValues[at].definition == definition) {
        r_value = KvValueRetain(instance->handlerValues[at].value);
        return true;
    }
    KvTypeInfoRef typeinfo = KvScriptTypeInfoOf(instance->module->stored, type);
    HandlerContext context = {instance, definition};
    KvHandlerRef value = nullptr;
    if (!KvHandlerCreate(typeinfo, &kCallbacks.base, &context, value))
        return false;
    if (!Insert(instance, at, {definition, value})) {
        KvValueRelease(value);
        return false;
    }
    r_value = value;
    return true;
}

void KvScriptOrphanHandlerValues(KvScriptInstance *instance) {
    for (uint32_t i = 0; i < instance->handlerValueCount; ++i)
        static_cast<HandlerContext *>(KvHandlerGetContext(instance->handlerValues[i].value))->instance = nullptr;
    instance->handlerValueCount = 0;
}

bool KvScriptNativeFunctionOfHandlerValue(KvHandlerRef handler, void *&r_function) {
    if (!KvScriptHandlerIsInternal(handler))
        return false;
    return kCallbacks.query(KvHandlerGetContext(handler), kNativeFunctionRequest, r_function);
}

KV_API bool KvScriptHandlerIsInternal(KvHandlerRef handler) {
    return KvHandlerGetCallbacks(handler) == &kCallbacks.base;
}

// A value whose instance is gone has nothing to give; invoking it fails.
KV_API bool KvScriptQueryInternalHandler(KvHandlerRef handler, KvScriptInstanceRef &r_instance,
                                         const KvScriptDefinition *&r_definition) {
    if (!KvScriptHandlerIsInternal(handler))
        return false;
    auto context = static_cast<const HandlerContext *>(KvHandlerGetContext(handler));
    if (context->instance == nullptr)
        return false;
    r_instance = context->instance;
    r_definition = context->definition;
    return true;
}
