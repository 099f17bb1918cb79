// Reading a module's definitions by kind and exported name, shared by
// linking, validation, the queries and the interface text.
#pragma once

#include <string>

#include "modules/runtime/module_record.h"

// The kind a definition answers to: an external's import kind, else its own.
KvScriptDefinitionKind KvScriptEffectiveKindOf(const KvScriptModuleRecord &module, uint32_t index);
// The name messages give a kind ("unknown" for any number outside the table).
const char *KvScriptDefinitionKindName(uint32_t kind);

// The index of the first exported definition of that name (caseless); -1.
int64_t KvScriptFindExport(const KvScriptModuleRecord &module, KvNameRef name);
// The first exported name of a definition, or null.
KvNameRef KvScriptExportedNameOf(const KvScriptModuleRecord &module, uint32_t index);
// The exported definition of that name and kind, or null.
const KvScriptDefinition *KvScriptFindExportOfKind(const KvScriptModuleRecord &module, KvNameRef name,
                                                   KvScriptDefinitionKind kind);

// The type record's typeinfo (made by linking).
KvTypeInfoRef KvScriptTypeInfoOf(const KvScriptModuleRecord &module, uint32_t type);
// The structural handler typeinfo a handler-typed index resolves to, or
// null (no error left pending).
KvTypeInfoRef KvScriptHandlerSignatureOf(const KvScriptModuleRecord &module, uint32_t type);

// The definition's name from definition_names (the empty name without one).
KvNameRef KvScriptDefinitionNameOf(const KvScriptModuleRecord &module, uint32_t index);
// A definition's index in its module, found by identity; -1 when not there.
int64_t KvScriptDefinitionIndexOf(const KvScriptModuleRecord &module, const KvScriptDefinition *definition);
// The name of a definition given by identity (the empty name without one).
KvNameRef KvScriptNameOfDefinition(const KvScriptModuleRecord &module, const KvScriptDefinition *definition);
// A handler's parameter name from its own type record, or its local's name
// (register index past the parameters); the empty name where none is stored.
KvNameRef KvScriptRegisterNameOf(const KvScriptModuleRecord &module, const KvScriptHandlerDefinition *handler,
                                 uint32_t parameterCount, uint32_t index);

template <typename T>
const T *KvScriptDefinitionAs(const KvScriptModuleRecord &module, uint32_t index) {
    return reinterpret_cast<const T *>(module.definitions[index]);
}
template <typename T>
T *KvScriptTypeAs(const KvScriptModuleRecord &module, uint32_t index) {
    return reinterpret_cast<T *>(module.types[index]);
}

// A string's or name's text as UTF-8 (empty for null).
std::string KvScriptUtf8Of(KvStringRef string);
std::string KvScriptUtf8Of(KvNameRef name);
