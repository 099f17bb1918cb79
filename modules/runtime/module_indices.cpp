// Linking and running trust the stored indices; a module whose index lies
// outside its table is refused here, before anything reads through it.
#include "modules/runtime/module_indices.h"

namespace {

bool Below(uint32_t index, uint32_t count) {
    // The comparison is strict, so an empty table refuses every index.
    return index < count;
}

// An empty list passes, and indices is not read then.
bool AllBelow(const uint32_t *indices, uint32_t count, uint32_t limit) {
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= limit)
            return false;
    return true;
}

// A defined type's typeinfo is made from its type definition's type, which
// must come earlier in the table too.
bool TypeIsValid(const KvScriptModuleRecord &module, uint32_t self) {
    // The type's own position serves as the limit for the types it names, so references only point
    // backwards and cannot form a cycle. Type 0 can name no other type, and type 3 only types 0 to
    // 2.
    const KvScriptType *type = module.types[self];
    switch (uint32_t(type->kind)) {
    case kKvScriptTypeKindDefined: {
        uint32_t index = reinterpret_cast<const KvScriptDefinedType *>(type)->index;
        // This must come before the definition is read on the next line, because the definitions
        // have not been checked yet at this stage.
        if (!Below(index, module.definitionCount))
            return false;
        const KvScriptDefinition *definition = module.definitions[index];
        if (uint32_t(definition->kind) == kKvScriptDefinitionKindType)
            return Below(reinterpret_cast<const KvScriptTypeDefinition *>(definition)->type, self);
        // Other kinds, externals among them, have no type here to put in order. Their own indices
        // are checked by DefinitionIsValid.
        return true;
    }
    case kKvScriptTypeKindForeign:
        return true;
    case kKvScriptTypeKindOptional:
        return Below(reinterpret_cast<const KvScriptOptionalType *>(type)->type, self);
    case kKvScriptTypeKindHandler:
    case kKvScriptTypeKindForeignHandler: {
        auto handler = reinterpret_cast<const KvScriptHandlerType *>(type);
        for (uint32_t i = 0; i < handler->parameterCount; ++i)
            if (!Below(handler->parameters[i].type, self))
                return false;
        return Below(handler->returnType, self);
    }
    case kKvScriptTypeKindRecord: {
        auto record = reinterpret_cast<const KvScriptRecordType *>(type);
        for (uint32_t i = 0; i < record->fieldCount; ++i)
            if (!Below(record->fields[i].type, self))
                return false;
        return true;
    }
    // An unknown kind is refused, since there is no telling which indices it holds.
    default:
        return false;
    }
}

// Definitions may name entries anywhere in a table, so the limits are the full counts and not the
// definition's own position. Only the range is checked, not the kind of the entry named;
// KvScriptRegisterNameOf, for one, tests the type's kind itself.
bool DefinitionIsValid(const KvScriptModuleRecord &module, const KvScriptDefinition *definition) {
    uint32_t types = module.typeCount;
    uint32_t definitions = module.definitionCount;
    switch (uint32_t(definition->kind)) {
    case kKvScriptDefinitionKindExternal:
        return Below(reinterpret_cast<const KvScriptExternalDefinition *>(definition)->index,
                     module.importedDefinitionCount);
    case kKvScriptDefinitionKindType:
        return Below(reinterpret_cast<const KvScriptTypeDefinition *>(definition)->type, types);
    case kKvScriptDefinitionKindConstant:
        return Below(reinterpret_cast<const KvScriptConstantDefinition *>(definition)->value, module.valueCount);
    case kKvScriptDefinitionKindVariable:
        return Below(reinterpret_cast<const KvScriptVariableDefinition *>(definition)->type, types);
    case kKvScriptDefinitionKindHandler: {
        auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(definition);
        // Each local's type is checked as well, because KvScriptRegisterType uses these entries as
        // type indices without a test.
        return Below(handler->type, types) && AllBelow(handler->localTypes, handler->localTypeCount, types);
    }
    case kKvScriptDefinitionKindForeignHandler:
        return Below(reinterpret_cast<const KvScriptForeignHandlerDefinition *>(definition)->type, types);
    case kKvScriptDefinitionKindProperty: {
        // Index plus one: 0 is none, the definition count itself the last.
        auto property = reinterpret_cast<const KvScriptPropertyDefinition *>(definition);
        // Hence the comparison is not strict. With 3 definitions, 0 to 3 pass, 3 meaning
        // definitions[2], and 4 is refused.
        return property->getter <= definitions && property->setter <= definitions;
    }
    case kKvScriptDefinitionKindEvent:
        return Below(reinterpret_cast<const KvScriptEventDefinition *>(definition)->type, types);
    case kKvScriptDefinitionKindSyntax: {
        // A method's arguments are not indices.
        auto syntax = reinterpret_cast<const KvScriptSyntaxDefinition *>(definition);
        // Only the handler of each method is an index into the definitions.
        for (uint32_t i = 0; i < syntax->methodCount; ++i)
            if (!Below(syntax->methods[i].handler, definitions))
                return false;
        return true;
    }
    case kKvScriptDefinitionKindGroup: {
        auto group = reinterpret_cast<const KvScriptGroupDefinition *>(definition);
        return AllBelow(group->handlers, group->handlerCount, definitions);
    }
    default:
        return false;
    }
}

} // namespace

// Checks one table after another and stops at the first bad index, giving only false and raising
// no error of its own. The counts themselves are taken as given, as they are the limits everything
// else is measured against.
bool KvScriptModuleIndicesAreValid(const KvScriptModuleRecord &module) {
    for (uint32_t i = 0; i < module.typeCount; ++i)
        if (!TypeIsValid(module, i))
            return false;
    for (uint32_t i = 0; i < module.definitionCount; ++i)
        if (!DefinitionIsValid(module, module.definitions[i]))
            return false;
    // KvScriptFindExportOfKind reads the definition table at an exported index without a test of
    // its own, so it relies on this check.
    for (uint32_t i = 0; i < module.exportedDefinitionCount; ++i)
        if (!Below(module.exportedDefinitions[i].index, module.definitionCount))
            return false;
    // An import names its module by position in the dependency table.
    for (uint32_t i = 0; i < module.importedDefinitionCount; ++i)
        if (!Below(module.importedDefinitions[i].module, module.dependencyCount))
            return false;
    // Each source position names its file by an index into the source file table.
    for (uint32_t i = 0; i < module.positionCount; ++i)
        if (!Below(module.positions[i].file, module.sourceFileCount))
            return false;
    return true;
}
