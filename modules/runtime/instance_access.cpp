// What the engine and widget bridges call on an instance: its exported
// handlers by name and its exported properties.
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/module_instance.h"
#include "modules/runtime/runtime_errors.h"
#include "modules/runtime/value_conversion.h"

namespace {

// Raises PropertyNotFound itself when the module exports no property of that name, so both
// accessors return false on null without raising a second error.
const KvScriptPropertyDefinition *FindProperty(KvScriptInstanceRef instance, KvNameRef name) {
    auto property = KvScriptFindExportOfKind(instance->module->stored, name, kKvScriptDefinitionKindProperty);
    if (property == nullptr)
        KvScriptThrowNamedError(KvScriptNamedError::PropertyNotFound, "module", instance->module->stored.name,
                                "property", name, nullptr);
    // The export is viewed through its definition header; FailProperty and FailNamed go the other
    // way and pass the property's header to look its name up.
    return reinterpret_cast<const KvScriptPropertyDefinition *>(property);
}

// Gives back the throw's own result, so an accessor raises the error and leaves in one return
// statement.
bool FailProperty(KvScriptInstanceRef instance, const KvScriptPropertyDefinition *property,
                  KvScriptGenericError error) {
    const KvScriptModuleRecord &stored = instance->module->stored;
    return KvScriptThrowGenericError(error, "module", stored.name, "property",
                                     KvScriptNameOfDefinition(stored, &property->header), nullptr);
}

// The named counterpart of FailProperty. Type and value stay null for errors that concern the
// property alone, such as a set on a read-only one, and are filled in when a value was refused.
bool FailNamed(KvScriptInstanceRef instance, const KvScriptPropertyDefinition *property, KvScriptNamedError error,
               KvTypeInfoRef type = nullptr, KvValueRef value = nullptr) {
    const KvScriptModuleRecord &stored = instance->module->stored;
    return KvScriptThrowNamedError(error, "module", stored.name, "property",
                                   KvScriptNameOfDefinition(stored, &property->header), "type", type, "value", value,
                                   nullptr);
}

// The place a setter stores into: a variable's type, or the type of a
// setter handler's first parameter; null when there is none.
KvTypeInfoRef SetterType(const KvScriptModuleRecord &stored, const KvScriptDefinition *setter) {
    if (uint32_t(setter->kind) == kKvScriptDefinitionKindVariable)
        return KvScriptTypeInfoOf(stored, reinterpret_cast<const KvScriptVariableDefinition *>(setter)->type);
    if (uint32_t(setter->kind) != kKvScriptDefinitionKindHandler)
        return nullptr;
    KvTypeInfoRef signature =
        KvScriptHandlerSignatureOf(stored, reinterpret_cast<const KvScriptHandlerDefinition *>(setter)->type);
    // A handler without parameters has nowhere to receive the value. Null makes
    // KvScriptSetPropertyOfInstance report an unusable accessor before any conversion is tried.
    if (signature == nullptr || KvHandlerTypeInfoGetParameterCount(signature) == 0)
        return nullptr;
    return KvHandlerTypeInfoGetParameterType(signature, 0);
}

} // namespace

// The handler must exist here: a missing one raises HandlerNotFound.
// KvScriptCallHandlerOfInstanceIfFound is the lenient form.
KV_API bool KvScriptCallHandlerOfInstance(KvScriptInstanceRef instance, KvNameRef name, KvValueRef *arguments,
                                          uint32_t count, KvValueRef &r_result) {
    const KvScriptModuleRecord &stored = instance->module->stored;
    const KvScriptDefinition *handler = KvScriptFindExportOfKind(stored, name, kKvScriptDefinitionKindHandler);
    if (handler == nullptr)
        return KvScriptThrowNamedError(KvScriptNamedError::HandlerNotFound, "module", stored.name, "handler", name,
                                       nullptr);
    return KvScriptExecuteHandler(instance, handler, arguments, count, r_result);
}

KV_API bool KvScriptCallHandlerOfInstanceIfFound(KvScriptInstanceRef instance, KvNameRef name,
                                                 KvValueRef *arguments, uint32_t count, KvValueRef &r_result) {
    const KvScriptDefinition *handler =
        KvScriptFindExportOfKind(instance->module->stored, name, kKvScriptDefinitionKindHandler);
    if (handler == nullptr) {
        // A missing handler counts as success with a null result. The null is retained so that the
        // caller owns a reference to release, just as after a call that ran.
        r_result = KvValueRetain(kKvNull);
        return true;
    }
    return KvScriptExecuteHandler(instance, handler, arguments, count, r_result);
}

KV_API bool KvScriptGetPropertyOfInstance(KvScriptInstanceRef instance, KvNameRef name, KvValueRef &r_value) {
    const KvScriptPropertyDefinition *property = FindProperty(instance, name);
    if (property == nullptr)
        return false;
    // Accessors are stored as a definition index plus one, with 0 for none: a getter of 3 means
    // definitions[2], and a getter of 0 makes the property write-only.
    if (property->getter == 0)
        return FailProperty(instance, property, KvScriptGenericError::WriteOnlyProperty);
    const KvScriptDefinition *getter = instance->module->stored.definitions[property->getter - 1];
    switch (uint32_t(getter->kind)) {
    case kKvScriptDefinitionKindVariable: {
        KvValueRef value = instance->slots[reinterpret_cast<const KvScriptVariableDefinition *>(getter)->slotIndex];
        // An empty slot is a variable nothing has been stored in yet, which is an error rather
        // than a null value.
        if (value == nullptr)
            return FailNamed(instance, property, KvScriptNamedError::PropertyUsedBeforeAssigned);
        // The slot keeps its own reference and a later set releases it, so the caller needs one of
        // its own.
        r_value = KvValueRetain(value);
        return true;
    }
    case kKvScriptDefinitionKindHandler:
        return KvScriptExecuteHandler(instance, getter, nullptr, 0, r_value);
    default:
        return FailProperty(instance, property, KvScriptGenericError::UnusableAccessor);
    }
}

// The value is checked against the setter's type before any handler runs.
KV_API bool KvScriptSetPropertyOfInstance(KvScriptInstanceRef instance, KvNameRef name, KvValueRef value) {
    const KvScriptPropertyDefinition *property = FindProperty(instance, name);
    if (property == nullptr)
        return false;
    if (property->setter == 0)
        return FailNamed(instance, property, KvScriptNamedError::CannotSetReadOnlyProperty);
    const KvScriptModuleRecord &stored = instance->module->stored;
    const KvScriptDefinition *setter = stored.definitions[property->setter - 1];
    KvTypeInfoRef type = SetterType(stored, setter);
    if (type == nullptr)
        return FailProperty(instance, property, KvScriptGenericError::UnusableAccessor);
    KvValueRef converted = nullptr;
    // A refused value raises PropertyValueType here; any other outcome but Converted returns false
    // without adding an error. Both leave the property as it was, since nothing has been stored or
    // run yet.
    switch (KvScriptConvertValue(value, type, converted)) {
    case KvScriptConversion::Converted:
        break;
    case KvScriptConversion::Refused:
        return FailNamed(instance, property, KvScriptNamedError::PropertyValueType, type, value);
    default:
        return false;
    }
    if (uint32_t(setter->kind) == kKvScriptDefinitionKindVariable) {
        KvValueRef &slot = instance->slots[reinterpret_cast<const KvScriptVariableDefinition *>(setter)->slotIndex];
        KvValueRelease(slot);
        // The converted value's reference moves into the slot, so it is neither retained nor
        // released here.
        slot = converted;
        return true;
    }
    KvValueRef result = nullptr;
    // What the setter handler returns is dropped. On failure result is still null, because
    // KvScriptExecuteHandler writes it on success only, and the converted value is released either
    // way.
    bool set = KvScriptExecuteHandler(instance, setter, &converted, 1, result);
    KvValueRelease(converted);
    KvValueRelease(result);
    return set;
}
