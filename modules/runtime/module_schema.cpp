// The module schema's tables. Every name field reads strictly: a module name
// with ill-formed UTF-8 would otherwise read as some other name.
#include "modules/runtime/module_schema.h"

#include <cstddef>

#include "modules/runtime/module_record.h"

namespace {

// The last slot of a field row means different things by kind: this marker for names and name
// arrays, a KvPickleSchema for record arrays, a KvPickleVariantInfo for variant arrays, null for
// the rest. It is untyped, so the compiler won't catch a row whose kind and last slot disagree.
constexpr const void *kStrict = &kKvPickleStrictUTF8;

// A single member. The fourth slot, which holds the offset of the count in array rows, is 0 here.
// The label is the member's own spelling, so renaming a struct member changes it too.
#define KV_FIELD(kind, record, field) \
    { kind, #field, offsetof(record, field), 0, nullptr }
// Name members go through this macro and not KV_FIELD, which would leave the last slot null and
// drop the strict marker.
#define KV_STRICT_NAME(record, field) \
    { kKvPickleFieldKindName, #field, offsetof(record, field), 0, kStrict }
// An array is a pointer member plus a separate count member, both found by offset. The count gets
// no row of its own; it belongs to the array's row.
#define KV_ARRAY(kind, record, field, count, extra) \
    { kind, #field, offsetof(record, field), offsetof(record, count), extra }
// Ends a field table. A schema holds only a struct size and a pointer to the rows, no row count,
// so new rows must go before this one.
#define KV_END \
    { kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr }

// --- the module's own record arrays -----------------------------------------

const KvPickleField kDependencyFields[] = {
    KV_STRICT_NAME(KvScriptDependency, name),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptDependency, version),
    KV_END,
};
// The size is that of the whole C struct, not the sum of the listed fields, so members without a
// row are still covered by it.
const KvPickleSchema kDependencySchema = {sizeof(KvScriptDependency), kDependencyFields};

const KvPickleField kExportedFields[] = {
    KV_STRICT_NAME(KvScriptExportedDefinition, name),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptExportedDefinition, index),
    KV_END,
};
const KvPickleSchema kExportedSchema = {sizeof(KvScriptExportedDefinition), kExportedFields};

// The struct also has resolvedModule and resolvedDefinition, which MakeDefined reads in
// module_typeinfos.cpp. They are link-time state and have no row here, so they are no part of the
// pickled data.
const KvPickleField kImportedFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptImportedDefinition, module),
    KV_FIELD(kKvPickleFieldKindEnumeration, KvScriptImportedDefinition, kind),
    KV_STRICT_NAME(KvScriptImportedDefinition, name),
    KV_END,
};
const KvPickleSchema kImportedSchema = {sizeof(KvScriptImportedDefinition), kImportedFields};

const KvPickleField kPositionFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptPosition, address),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptPosition, file),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptPosition, line),
    KV_END,
};
const KvPickleSchema kPositionSchema = {sizeof(KvScriptPosition), kPositionFields};

// --- types --------------------------------------------------------------------

const KvPickleField kDefinedTypeFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptDefinedType, index),
    KV_END,
};
// A binding is a plain string, not a name, so it has no strict marker. MakeForeign later splits it
// at its first colon.
const KvPickleField kForeignTypeFields[] = {
    KV_FIELD(kKvPickleFieldKindString, KvScriptForeignType, binding),
    KV_END,
};
// The number is the index of another entry in the same module's type table, as are the type
// members of parameters, record fields and return types.
const KvPickleField kOptionalTypeFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptOptionalType, type),
    KV_END,
};
// ModeOf turns the stored mode into the runtime's: 1 is out, 2 in-out, 3 variadic, and any other
// value reads as in.
const KvPickleField kParameterFields[] = {
    KV_FIELD(kKvPickleFieldKindEnumeration, KvScriptHandlerTypeParameter, mode),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptHandlerTypeParameter, type),
    KV_END,
};
const KvPickleSchema kParameterSchema = {sizeof(KvScriptHandlerTypeParameter), kParameterFields};
// Parameter names have a count separate from that of the parameters, and nothing in the table ties
// the two together. MakeHandler uses only parameterCount and leaves the names alone.
const KvPickleField kHandlerTypeFields[] = {
    KV_ARRAY(kKvPickleFieldKindRecordArray, KvScriptHandlerType, parameters, parameterCount, &kParameterSchema),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptHandlerType, returnType),
    KV_ARRAY(kKvPickleFieldKindNameArray, KvScriptHandlerType, parameterNames, parameterNameCount, kStrict),
    KV_END,
};
const KvPickleField kRecordFieldFields[] = {
    KV_STRICT_NAME(KvScriptRecordTypeField, name),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptRecordTypeField, type),
    KV_END,
};
const KvPickleSchema kRecordFieldSchema = {sizeof(KvScriptRecordTypeField), kRecordFieldFields};
const KvPickleField kRecordTypeFields[] = {
    KV_ARRAY(kKvPickleFieldKindRecordArray, KvScriptRecordType, fields, fieldCount, &kRecordFieldSchema),
    KV_END,
};

// Each concrete type struct starts with the common KvScriptType header. Its kind has no row in the
// field tables above because the variant info below locates it for every type alike.
const KvPickleSchema kDefinedTypeSchema = {sizeof(KvScriptDefinedType), kDefinedTypeFields};
const KvPickleSchema kForeignTypeSchema = {sizeof(KvScriptForeignType), kForeignTypeFields};
const KvPickleSchema kOptionalTypeSchema = {sizeof(KvScriptOptionalType), kOptionalTypeFields};
const KvPickleSchema kHandlerTypeSchema = {sizeof(KvScriptHandlerType), kHandlerTypeFields};
const KvPickleSchema kRecordTypeSchema = {sizeof(KvScriptRecordType), kRecordTypeFields};

// Handlers and foreign handlers have the same layout and share a schema; MakeHandler tells them
// apart by the kind in the header. The list ends at kind -1. A new type kind needs a row here and
// a case in MakeTypeInfo, whose default fails.
const KvPickleVariant kTypeVariants[] = {
    {int32_t(kKvScriptTypeKindDefined), &kDefinedTypeSchema},
    {int32_t(kKvScriptTypeKindForeign), &kForeignTypeSchema},
    {int32_t(kKvScriptTypeKindOptional), &kOptionalTypeSchema},
    {int32_t(kKvScriptTypeKindHandler), &kHandlerTypeSchema},
    {int32_t(kKvScriptTypeKindRecord), &kRecordTypeSchema},
    {int32_t(kKvScriptTypeKindForeignHandler), &kHandlerTypeSchema},
    {-1, nullptr},
};
// The offset is taken in the common header struct, so the kind can be found before it is known
// which concrete struct the entry is.
const KvPickleVariantInfo kTypeVariantInfo = {offsetof(KvScriptType, kind), kTypeVariants};

// --- definitions ----------------------------------------------------------------

const KvPickleField kExternalFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptExternalDefinition, index),
    KV_END,
};
const KvPickleField kTypeDefinitionFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptTypeDefinition, type),
    KV_END,
};
const KvPickleField kConstantFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptConstantDefinition, value),
    KV_END,
};
// The variable's slotIndex has no row: DefinitionsAreValid numbers the slots afresh at validation.
const KvPickleField kVariableFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptVariableDefinition, type),
    KV_END,
};
// The addresses are byte offsets into the module's bytecode, start included and finish excluded: 8
// and 20 cover bytes 8 to 19. The handler's registerCount and signature have no rows because
// HandlerCheck works them out and stores them in the struct.
const KvPickleField kHandlerFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptHandlerDefinition, type),
    KV_ARRAY(kKvPickleFieldKindUIntegerArray, KvScriptHandlerDefinition, localTypes, localTypeCount, nullptr),
    KV_ARRAY(kKvPickleFieldKindNameArray, KvScriptHandlerDefinition, localNames, localNameCount, kStrict),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptHandlerDefinition, startAddress),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptHandlerDefinition, finishAddress),
    KV_FIELD(kKvPickleFieldKindEnumeration, KvScriptHandlerDefinition, attributes),
    KV_END,
};
// Unlike a handler, this has no address range: its code is named by the binding. Its type must
// still yield a handler signature, or validation refuses the module.
const KvPickleField kForeignHandlerFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptForeignHandlerDefinition, type),
    KV_FIELD(kKvPickleFieldKindString, KvScriptForeignHandlerDefinition, binding),
    KV_END,
};
const KvPickleField kPropertyFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptPropertyDefinition, getter),
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptPropertyDefinition, setter),
    KV_END,
};
const KvPickleField kEventFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptEventDefinition, type),
    KV_END,
};
const KvPickleField kSyntaxMethodFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptSyntaxMethod, handler),
    KV_ARRAY(kKvPickleFieldKindUIntegerArray, KvScriptSyntaxMethod, arguments, argumentCount, nullptr),
    KV_END,
};
const KvPickleSchema kSyntaxMethodSchema = {sizeof(KvScriptSyntaxMethod), kSyntaxMethodFields};
const KvPickleField kSyntaxFields[] = {
    KV_FIELD(kKvPickleFieldKindUInteger, KvScriptSyntaxDefinition, variableCount),
    KV_ARRAY(kKvPickleFieldKindRecordArray, KvScriptSyntaxDefinition, methods, methodCount, &kSyntaxMethodSchema),
    KV_END,
};
// The numbers are definition indexes. GroupIsValid later requires each to be, in effect, a handler
// or a foreign handler.
const KvPickleField kGroupFields[] = {
    KV_ARRAY(kKvPickleFieldKindUIntegerArray, KvScriptGroupDefinition, handlers, handlerCount, nullptr),
    KV_END,
};

const KvPickleSchema kExternalSchema = {sizeof(KvScriptExternalDefinition), kExternalFields};
const KvPickleSchema kTypeDefinitionSchema = {sizeof(KvScriptTypeDefinition), kTypeDefinitionFields};
const KvPickleSchema kConstantSchema = {sizeof(KvScriptConstantDefinition), kConstantFields};
const KvPickleSchema kVariableSchema = {sizeof(KvScriptVariableDefinition), kVariableFields};
const KvPickleSchema kHandlerSchema = {sizeof(KvScriptHandlerDefinition), kHandlerFields};
const KvPickleSchema kForeignHandlerSchema = {sizeof(KvScriptForeignHandlerDefinition), kForeignHandlerFields};
const KvPickleSchema kPropertySchema = {sizeof(KvScriptPropertyDefinition), kPropertyFields};
const KvPickleSchema kEventSchema = {sizeof(KvScriptEventDefinition), kEventFields};
const KvPickleSchema kSyntaxSchema = {sizeof(KvScriptSyntaxDefinition), kSyntaxFields};
const KvPickleSchema kGroupSchema = {sizeof(KvScriptGroupDefinition), kGroupFields};

// Kind 0 (unknown) has no record and cannot be read.
const KvPickleVariant kDefinitionVariants[] = {
    {int32_t(kKvScriptDefinitionKindExternal), &kExternalSchema},
    {int32_t(kKvScriptDefinitionKindType), &kTypeDefinitionSchema},
    {int32_t(kKvScriptDefinitionKindConstant), &kConstantSchema},
    {int32_t(kKvScriptDefinitionKindVariable), &kVariableSchema},
    {int32_t(kKvScriptDefinitionKindHandler), &kHandlerSchema},
    {int32_t(kKvScriptDefinitionKindForeignHandler), &kForeignHandlerSchema},
    {int32_t(kKvScriptDefinitionKindProperty), &kPropertySchema},
    {int32_t(kKvScriptDefinitionKindEvent), &kEventSchema},
    {int32_t(kKvScriptDefinitionKindSyntax), &kSyntaxSchema},
    {int32_t(kKvScriptDefinitionKindGroup), &kGroupSchema},
    {-1, nullptr},
};
// Works as kTypeVariantInfo does, with the kind taken from the common KvScriptDefinition header.
const KvPickleVariantInfo kDefinitionVariantInfo = {offsetof(KvScriptDefinition, kind), kDefinitionVariants};

// --- the module record ------------------------------------------------------------

typedef KvScriptModuleRecord M;
// The root table, through which every nested schema above is reached. Types and definitions are
// variant arrays because their entries differ in size and layout by kind, while the record arrays
// hold entries of one struct. For the bytecode the count member is a size in bytes.
const KvPickleField kModuleFields[] = {
    KV_FIELD(kKvPickleFieldKindEnumeration, M, moduleKind),
    KV_STRICT_NAME(M, name),
    KV_ARRAY(kKvPickleFieldKindRecordArray, M, dependencies, dependencyCount, &kDependencySchema),
    KV_ARRAY(kKvPickleFieldKindValueArray, M, values, valueCount, nullptr),
    KV_ARRAY(kKvPickleFieldKindVariantArray, M, types, typeCount, &kTypeVariantInfo),
    KV_ARRAY(kKvPickleFieldKindRecordArray, M, exportedDefinitions, exportedDefinitionCount, &kExportedSchema),
    KV_ARRAY(kKvPickleFieldKindRecordArray, M, importedDefinitions, importedDefinitionCount, &kImportedSchema),
    KV_ARRAY(kKvPickleFieldKindVariantArray, M, definitions, definitionCount, &kDefinitionVariantInfo),
    KV_ARRAY(kKvPickleFieldKindBytes, M, bytecode, bytecodeSize, nullptr),
    KV_ARRAY(kKvPickleFieldKindNameArray, M, definitionNames, definitionNameCount, kStrict),
    KV_ARRAY(kKvPickleFieldKindNameArray, M, sourceFiles, sourceFileCount, kStrict),
    KV_ARRAY(kKvPickleFieldKindRecordArray, M, positions, positionCount, &kPositionSchema),
    KV_END,
};

} // namespace

// A const object at namespace scope has internal linkage in C++ unless declared extern first. The
// declaration in module_schema.h, included above, is what lets other sources link to this one.
const KvPickleSchema kKvScriptModuleRecordSchema = {sizeof(KvScriptModuleRecord), kModuleFields};
