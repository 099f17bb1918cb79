/*
 * Answers lookups over a module record's tables: what kind a definition is, which definition an
 * export names, what name a definition or register carries, and which typeinfo a type index stands
 * for. The functions keep no state and build on one another, so finding a definition's name first
 * finds its index by identity and then reads the name table. Searches are linear and stop at the
 * first match. Missing entries come back as -1, null or the empty name, but type and definition
 * indices passed in are mostly used unchecked and must be in range already.
 */
#include "modules/runtime/module_definitions.h"

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"

namespace {

// Indexed by kind number, so the order must match the kinds. Entries 5 and 6 share the word
// "handler" and read the same in messages. A kind added to the count without a word here would
// leave a null pointer at the end.
const char *const kKindNames[kKvScriptDefinitionKindCount] = {
    "unknown", "external", "type",    "constant", "variable", "handler",
    "handler", "property", "event",   "syntax",   "group",
};

} // namespace

KvScriptDefinitionKind KvScriptEffectiveKindOf(const KvScriptModuleRecord &module, uint32_t index) {
    const KvScriptDefinition *definition = module.definitions[index];
    if (uint32_t(definition->kind) != kKvScriptDefinitionKindExternal)
        return uint32_t(definition->kind);
    // The cast holds only because the kind was just tested. The external's own index points into
    // the import table, not the definition table.
    auto external = reinterpret_cast<const KvScriptExternalDefinition *>(definition);
    return module.importedDefinitions[external->index].kind;
}

const char *KvScriptDefinitionKindName(uint32_t kind) {
    return kind < kKvScriptDefinitionKindCount ? kKindNames[kind] : kKindNames[0];
}

// The result is 64 bits wide so that -1 cannot collide with any 32-bit index.
int64_t KvScriptFindExport(const KvScriptModuleRecord &module, KvNameRef name) {
    for (uint32_t i = 0; i < module.exportedDefinitionCount; ++i)
        if (KvNameIsEqualToCaseless(module.exportedDefinitions[i].name, name))
            return module.exportedDefinitions[i].index;
    return -1;
}

KvNameRef KvScriptExportedNameOf(const KvScriptModuleRecord &module, uint32_t index) {
    for (uint32_t i = 0; i < module.exportedDefinitionCount; ++i)
        if (module.exportedDefinitions[i].index == index)
            return module.exportedDefinitions[i].name;
    return nullptr;
}

const KvScriptDefinition *KvScriptFindExportOfKind(const KvScriptModuleRecord &module, KvNameRef name,
                                                   KvScriptDefinitionKind kind) {
    int64_t index = KvScriptFindExport(module, name);
    // This compares the definition's own kind, not the effective one. A re-exported external
    // handler is therefore not found when a handler is asked for.
    if (index < 0 || uint32_t(module.definitions[index]->kind) != kind)
        return nullptr;
    return module.definitions[index];
}

KvTypeInfoRef KvScriptTypeInfoOf(const KvScriptModuleRecord &module, uint32_t type) {
    return module.types[type]->typeinfo;
}

KvTypeInfoRef KvScriptHandlerSignatureOf(const KvScriptModuleRecord &module, uint32_t type) {
    KvTypeInfoRef typeinfo = KvScriptTypeInfoOf(module, type);
    KvResolvedTypeInfo resolved = {};
    if (typeinfo == nullptr)
        return nullptr;
    // A type that fails to resolve gives the same null as one that is no handler, so callers
    // cannot tell the two apart.
    if (!KvTypeInfoResolve(typeinfo, resolved)) {
        KvErrorReset();
        return nullptr;
    }
    // An optional handler type is refused too, since its value need not be a handler.
    if (resolved.optional || !KvTypeInfoIsHandler(resolved.type))
        return nullptr;
    return resolved.type;
}

KvNameRef KvScriptDefinitionNameOf(const KvScriptModuleRecord &module, uint32_t index) {
    return index < module.definitionNameCount && module.definitionNames[index] != nullptr
               ? module.definitionNames[index]
               : kKvEmptyName;
}

int64_t KvScriptDefinitionIndexOf(const KvScriptModuleRecord &module, const KvScriptDefinition *definition) {
    for (uint32_t i = 0; i < module.definitionCount; ++i)
        if (module.definitions[i] == definition)
            return i;
    return -1;
}

KvNameRef KvScriptNameOfDefinition(const KvScriptModuleRecord &module, const KvScriptDefinition *definition) {
    int64_t index = KvScriptDefinitionIndexOf(module, definition);
    return index < 0 ? kKvEmptyName : KvScriptDefinitionNameOf(module, uint32_t(index));
}

KvNameRef KvScriptRegisterNameOf(const KvScriptModuleRecord &module, const KvScriptHandlerDefinition *handler,
                                 uint32_t parameterCount, uint32_t index) {
    // Both counts are tested because a local may have a type but no stored name, and temporaries
    // have neither. With 2 parameters, index 3 reads localNames[1].
    if (index >= parameterCount) {
        uint32_t local = index - parameterCount;
        return local < handler->localTypeCount && local < handler->localNameCount ? handler->localNames[local]
                                                                                   : kKvEmptyName;
    }
    // Parameter names exist only in handler type records, so the kind is tested before the record
    // is read as one.
    const KvScriptType *type = module.types[handler->type];
    if (uint32_t(type->kind) != kKvScriptTypeKindHandler && uint32_t(type->kind) != kKvScriptTypeKindForeignHandler)
        return kKvEmptyName;
    auto record = reinterpret_cast<const KvScriptHandlerType *>(type);
    return index < record->parameterNameCount ? record->parameterNames[index] : kKvEmptyName;
}

std::string KvScriptUtf8Of(KvStringRef string) {
    return KvStringToStdUtf8(string);
}

std::string KvScriptUtf8Of(KvNameRef name) {
    return name != nullptr ? KvScriptUtf8Of(KvNameGetString(name)) : std::string();
}
