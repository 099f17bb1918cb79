// What a module offers, by exported name. The typed lookups read typeinfos,
// which exist only once the module is usable.
#include <vector>

#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_typeinfo.h"
#include "modules/kv_script.h"
#include "modules/runtime/module_definitions.h"

namespace {

bool IsUsable(KvScriptModuleRef module) {
    return (module->flags & kKvScriptModuleFlagUsable) != 0;
}

bool ListOf(const std::vector<KvValueRef> &names, KvProperListRef &r_names) {
    return KvProperListCreate(names.data(), uint32_t(names.size()), r_names);
}

// Walks the export table, so names come out in export order and unexported definitions are left
// out. It reads stored fields alone and therefore works before linking. The kind must match
// exactly: a re-exported import counts as external and a foreign handler as its own kind, so
// neither is listed among the handlers.
bool ListExportedNames(KvScriptModuleRef module, KvScriptDefinitionKind kind, KvProperListRef &r_names) {
    const KvScriptModuleRecord &stored = module->stored;
    std::vector<KvValueRef> names;
    for (uint32_t i = 0; i < stored.exportedDefinitionCount; ++i)
        if (uint32_t(stored.definitions[stored.exportedDefinitions[i].index]->kind) == kind)
            names.push_back(stored.exportedDefinitions[i].name);
    return ListOf(names, r_names);
}

// Null covers both a module that is not usable and an export that is not found. The lookups below
// turn either into a plain false, without raising an error themselves.
const KvScriptDefinition *UsableExport(KvScriptModuleRef module, KvNameRef name, KvScriptDefinitionKind kind) {
    if (!IsUsable(module))
        return nullptr;
    return KvScriptFindExportOfKind(module->stored, name, kind);
}

// A property's getter or setter definition (index plus one), or null.
const KvScriptDefinition *Accessor(const KvScriptModuleRecord &stored, uint32_t indexPlusOne) {
    // The stored number is shifted by one so that 0 can mean no accessor: 1 gives definitions[0]
    // and 5 gives definitions[4].
    return indexPlusOne == 0 ? nullptr : stored.definitions[indexPlusOne - 1];
}

// Gives the type of a property's value as seen through one accessor. A variable has one type for
// both directions; a handler gives its return type as a getter and its first parameter's type as a
// setter.
KvTypeInfoRef AccessorType(const KvScriptModuleRecord &stored, const KvScriptDefinition *accessor, bool setter) {
    if (accessor == nullptr)
        return nullptr;
    switch (uint32_t(accessor->kind)) {
    case kKvScriptDefinitionKindVariable:
        return KvScriptTypeInfoOf(stored, reinterpret_cast<const KvScriptVariableDefinition *>(accessor)->type);
    case kKvScriptDefinitionKindHandler: {
        // The structural signature is used because the return and parameter types are read from
        // it.
        KvTypeInfoRef signature =
            KvScriptHandlerSignatureOf(stored, reinterpret_cast<const KvScriptHandlerDefinition *>(accessor)->type);
        if (signature == nullptr)
            return nullptr;
        if (!setter)
            return KvHandlerTypeInfoGetReturnType(signature);
        // Parameter 0 may be asked for only when there is one; a setter without parameters yields
        // no type.
        if (KvHandlerTypeInfoGetParameterCount(signature) == 0)
            return nullptr;
        return KvHandlerTypeInfoGetParameterType(signature, 0);
    }
    default:
        return nullptr;
    }
}

} // namespace

KV_API bool KvScriptIsModuleALibrary(KvScriptModuleRef module) {
    return module->stored.moduleKind == kKvScriptModuleKindLibrary;
}

KV_API bool KvScriptIsModuleAWidget(KvScriptModuleRef module) {
    return module->stored.moduleKind == kKvScriptModuleKindWidget;
}

// Dependency names are part of the stored record, so this works on a module that has not been
// linked, and keeps the stored order.
KV_API bool KvScriptListDependencyNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names) {
    std::vector<KvValueRef> names;
    for (uint32_t i = 0; i < module->stored.dependencyCount; ++i)
        names.push_back(module->stored.dependencies[i].name);
    return ListOf(names, r_names);
}

KV_API bool KvScriptListConstantNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names) {
    return ListExportedNames(module, kKvScriptDefinitionKindConstant, r_names);
}

KV_API bool KvScriptListPropertyNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names) {
    return ListExportedNames(module, kKvScriptDefinitionKindProperty, r_names);
}

KV_API bool KvScriptListEventNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names) {
    return ListExportedNames(module, kKvScriptDefinitionKindEvent, r_names);
}

KV_API bool KvScriptListHandlerNamesOfModule(KvScriptModuleRef module, KvProperListRef &r_names) {
    return ListExportedNames(module, kKvScriptDefinitionKindHandler, r_names);
}

KV_API bool KvScriptLookupConstantValueInModule(KvScriptModuleRef module, KvNameRef name, KvValueRef &r_value) {
    // The cast relies on UsableExport having matched the kind and on every definition struct
    // starting with its header. The other lookups below depend on the same layout.
    auto constant =
        reinterpret_cast<const KvScriptConstantDefinition *>(UsableExport(module, name, kKvScriptDefinitionKindConstant));
    if (constant == nullptr)
        return false;
    // The value is handed out without a new reference; it belongs to the module's value table, so
    // a caller that outlives the module must retain it.
    r_value = module->stored.values[constant->value];
    return true;
}

KV_API bool KvScriptLookupPropertyInModule(KvScriptModuleRef module, KvNameRef name, KvTypeInfoRef &r_getter,
                                           KvTypeInfoRef &r_setter) {
    auto property =
        reinterpret_cast<const KvScriptPropertyDefinition *>(UsableExport(module, name, kKvScriptDefinitionKindProperty));
    if (property == nullptr)
        return false;
    const KvScriptModuleRecord &stored = module->stored;
    // Either result may be null while the call still succeeds. A property stored with getter 3 and
    // setter 0 gives the type of definitions[2] as its getter and null as its setter.
    r_getter = AccessorType(stored, Accessor(stored, property->getter), false);
    r_setter = AccessorType(stored, Accessor(stored, property->setter), true);
    return true;
}

KV_API bool KvScriptLookupEventInModule(KvScriptModuleRef module, KvNameRef name, KvTypeInfoRef &r_signature) {
    auto event = reinterpret_cast<const KvScriptEventDefinition *>(UsableExport(module, name, kKvScriptDefinitionKindEvent));
    if (event == nullptr)
        return false;
    // The typeinfo behind a stored type index is made by linking, which is why the export had to
    // come from a usable module.
    r_signature = KvScriptTypeInfoOf(module->stored, event->type);
    return true;
}

KV_API bool KvScriptLookupHandlerInModule(KvScriptModuleRef module, KvNameRef name, KvTypeInfoRef &r_signature) {
    auto handler =
        reinterpret_cast<const KvScriptHandlerDefinition *>(UsableExport(module, name, kKvScriptDefinitionKindHandler));
    if (handler == nullptr)
        return false;
    // This is the typeinfo of the type the handler names, whereas the parameter listing below
    // works from the structural signature.
    r_signature = KvScriptTypeInfoOf(module->stored, handler->type);
    return true;
}

// Names come from the handler's own type record; a type that stores none,
// or a defined type standing for one, gives the empty name per parameter.
KV_API bool KvScriptListHandlerParameterNamesOfModule(KvScriptModuleRef module, KvNameRef name,
                                                      KvProperListRef &r_names) {
    auto handler =
        reinterpret_cast<const KvScriptHandlerDefinition *>(UsableExport(module, name, kKvScriptDefinitionKindHandler));
    if (handler == nullptr)
        return false;
    const KvScriptModuleRecord &stored = module->stored;
    KvTypeInfoRef signature = KvScriptHandlerSignatureOf(stored, handler->type);
    // The signature decides the length of the list. Without one the count is 0 and the call
    // succeeds with an empty list.
    uint32_t count = signature != nullptr ? KvHandlerTypeInfoGetParameterCount(signature) : 0;
    const KvScriptType *type = stored.types[handler->type];
    const KvScriptHandlerType *record = nullptr;
    // Both kinds share the KvScriptHandlerType layout, so one cast serves them. For other kinds
    // record stays null and the loop below does not run.
    if (uint32_t(type->kind) == kKvScriptTypeKindHandler || uint32_t(type->kind) == kKvScriptTypeKindForeignHandler)
        record = reinterpret_cast<const KvScriptHandlerType *>(type);
    std::vector<KvValueRef> names(count, kKvEmptyName);
    // Stops at the shorter of the two counts. With three parameters and one stored name, the list
    // holds that name and then two empty ones; names beyond the parameter count are ignored.
    for (uint32_t i = 0; record != nullptr && i < count && i < record->parameterNameCount; ++i)
        names[i] = record->parameterNames[i];
    return ListOf(names, r_names);
}
