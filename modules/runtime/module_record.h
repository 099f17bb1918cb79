// The module object in memory: the stored fields in the order the module
// schema reads them, then the runtime's own fields.
#pragma once

#include "foundation/kv_base.h"
#include "modules/kv_script.h"

// The header every runtime object starts with.
struct KvScriptObject {
    uint32_t references;
    uint32_t kind; // kKvScriptObjectKind...
};
enum : uint32_t {
    kKvScriptObjectKindModule = 2,
    kKvScriptObjectKindInstance = 3,
};

// Module kinds 0 and 1 are plain modules.
enum : uint32_t {
    kKvScriptModuleKindLibrary = 2,
    kKvScriptModuleKindWidget = 3,
};

typedef uint32_t KvScriptDefinitionKind;
enum : uint32_t {
    kKvScriptDefinitionKindUnknown = 0,
    kKvScriptDefinitionKindExternal = 1,
    kKvScriptDefinitionKindType = 2,
    kKvScriptDefinitionKindConstant = 3,
    kKvScriptDefinitionKindVariable = 4,
    kKvScriptDefinitionKindHandler = 5,
    kKvScriptDefinitionKindForeignHandler = 6,
    kKvScriptDefinitionKindProperty = 7,
    kKvScriptDefinitionKindEvent = 8,
    kKvScriptDefinitionKindSyntax = 9,
    kKvScriptDefinitionKindGroup = 10,
};
constexpr uint32_t kKvScriptDefinitionKindCount = 11;

typedef uint32_t KvScriptTypeKind;
enum : uint32_t {
    kKvScriptTypeKindDefined = 0,
    kKvScriptTypeKindForeign = 1,
    kKvScriptTypeKindOptional = 2,
    kKvScriptTypeKindHandler = 3,
    kKvScriptTypeKindRecord = 4,
    kKvScriptTypeKindForeignHandler = 5,
};
constexpr uint32_t kKvScriptTypeKindCount = 6;

struct KvScriptDependency {
    KvNameRef name;
    uint32_t version;
    struct KvScriptInstance *instance; // the dependency's shared instance, retained by linking
};

struct KvScriptExportedDefinition {
    KvNameRef name;
    uint32_t index;
};

struct KvScriptImportedDefinition {
    uint32_t module;
    uint32_t kind;
    KvNameRef name;
    KvScriptModuleRef resolvedModule;   // filled by linking
    void *resolvedDefinition;           // filled by linking
};

struct KvScriptPosition {
    uint32_t address;
    uint32_t file;
    uint32_t line;
};

// --- types: a header {kind, typeinfo made by linking}, then the fields ----

struct KvScriptType {
    int32_t kind;
    KvTypeInfoRef typeinfo;
};
struct KvScriptDefinedType {
    KvScriptType header;
    uint32_t index;
};
struct KvScriptForeignType {
    KvScriptType header;
    KvStringRef binding;
};
struct KvScriptOptionalType {
    KvScriptType header;
    uint32_t type;
};
struct KvScriptHandlerTypeParameter {
    uint32_t mode;
    uint32_t type;
};
// Kinds 3 (handler) and 5 (foreign handler).
struct KvScriptHandlerType {
    KvScriptType header;
    KvScriptHandlerTypeParameter *parameters;
    uint32_t parameterCount;
    uint32_t returnType;
    KvNameRef *parameterNames;
    uint32_t parameterNameCount;
};
struct KvScriptRecordTypeField {
    KvNameRef name;
    uint32_t type;
};
struct KvScriptRecordType {
    KvScriptType header;
    KvScriptRecordTypeField *fields;
    uint32_t fieldCount;
};

// --- definitions: a header {kind}, then the fields ------------------------

struct KvScriptDefinition {
    int32_t kind;
};
struct KvScriptExternalDefinition {
    KvScriptDefinition header;
    uint32_t index;
};
struct KvScriptTypeDefinition {
    KvScriptDefinition header;
    uint32_t type;
};
struct KvScriptConstantDefinition {
    KvScriptDefinition header;
    uint32_t value;
};
struct KvScriptVariableDefinition {
    KvScriptDefinition header;
    uint32_t type;
    uint32_t slotIndex; // assigned by validation
};
struct KvScriptHandlerDefinition {
    KvScriptDefinition header;
    uint32_t type;
    uint32_t *localTypes;
    uint32_t localTypeCount;
    KvNameRef *localNames;
    uint32_t localNameCount;
    uint32_t startAddress;
    uint32_t finishAddress;
    uint32_t attributes; // bit 0: unsafe
    uint32_t registerCount; // assigned by validation
    KvTypeInfoRef signature; // the structural handler typeinfo, found by validation (borrowed)
    void *decodedState; // made by the interpreter on the first call
};
struct KvScriptForeignHandlerDefinition {
    KvScriptDefinition header;
    uint32_t type;
    KvStringRef binding;
    void *bindingState; // made by binding
};
struct KvScriptPropertyDefinition {
    KvScriptDefinition header;
    uint32_t getter; // definition index plus one, 0 for none
    uint32_t setter;
};
struct KvScriptEventDefinition {
    KvScriptDefinition header;
    uint32_t type;
};
struct KvScriptSyntaxMethod {
    uint32_t handler;
    uint32_t *arguments;
    uint32_t argumentCount;
};
struct KvScriptSyntaxDefinition {
    KvScriptDefinition header;
    uint32_t variableCount;
    KvScriptSyntaxMethod *methods;
    uint32_t methodCount;
};
struct KvScriptGroupDefinition {
    KvScriptDefinition header;
    uint32_t *handlers;
    uint32_t handlerCount;
};

// The stored part of a module: what the module schema reads and writes.
struct KvScriptModuleRecord {
    uint32_t moduleKind;
    KvNameRef name;
    KvScriptDependency *dependencies;
    uint32_t dependencyCount;
    KvValueRef *values;
    uint32_t valueCount;
    KvScriptType **types;
    uint32_t typeCount;
    KvScriptExportedDefinition *exportedDefinitions;
    uint32_t exportedDefinitionCount;
    KvScriptImportedDefinition *importedDefinitions;
    uint32_t importedDefinitionCount;
    KvScriptDefinition **definitions;
    uint32_t definitionCount;
    uint8_t *bytecode;
    uint32_t bytecodeSize;
    KvNameRef *definitionNames;
    uint32_t definitionNameCount;
    KvNameRef *sourceFiles;
    uint32_t sourceFileCount;
    KvScriptPosition *positions;
    uint32_t positionCount;
};

enum : uint8_t {
    kKvScriptModuleFlagUsable = 1 << 0,
    kKvScriptModuleFlagLinking = 1 << 1,
};

struct KvScriptModule {
    KvScriptObject header;
    KvScriptModuleRecord stored;
    uint8_t flags;
    uint32_t slotCount;
    void *sharedInstance; // not a reference
    KvScriptModule *nextLoaded;
    KvScriptModule *previousLoaded;
    bool listed;
    bool (*initializer)(void);
    void (*finalizer)(void);
    const KvScriptShim *shimTable; // ends at its first null entry
    // The table whose entries shimCount counts, measured on first use.
    mutable const KvScriptShim *measuredShimTable;
    mutable uint32_t shimCount;
    KvArrayRef libraries;
};
