/*
 * Turns a module's stored type table into runtime typeinfos and takes them down again. The make
 * function walks the table by index, clears what an entry held, and picks a maker by the entry's
 * kind. Makers fetch the typeinfos of the entries they refer to, so those must have been made
 * earlier in the walk, and imports must be resolved beforehand. Each filled entry owns one
 * reference, which the release path gives back after undoing a binding made here. Foreign types
 * are found through one lookup function shared by all modules.
 */
#include "modules/runtime/module_typeinfos.h"

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_system.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/runtime_errors.h"

namespace {

typedef KvTypeInfoRef (*TypeGetter)(void);
// Reports success and hands over the new typeinfo through the pointer, whereas a getter just
// returns one.
typedef bool (*TypeConstructor)(KvStringRef argument, KvTypeInfoRef *r_typeinfo);

// Without an engine library the answer is null, the same as for an unknown symbol, so MakeForeign
// reports the type as unresolved.
void *EngineSymbol(KvStringRef name) {
    KvSLibraryRef engine = KvScriptGetEngineLibrary();
    return engine != nullptr ? KvSLibraryLookupSymbol(engine, name) : nullptr;
}

KvScriptSymbolLookup s_lookup = EngineSymbol;

bool StringOf(const std::string &text, KvStringRef &r_string) {
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                   kKvTextEncodingUTF8, false, r_string);
}

// Returns what the throw returns, so callers can fail in one statement. The arguments after the
// error are key and value pairs ended by a null.
bool FailForeign(const KvScriptModule *module, KvScriptGenericError error, KvStringRef type) {
    return KvScriptThrowGenericError(error, "name", module->stored.name, "type", type, nullptr);
}

// A binding without a colon names a getter; one with a colon names a constructor and its argument.
// Only the first colon splits: "Make:a:b" has it at 4, giving constructor "Make" and argument
// "a:b".
bool MakeForeign(const KvScriptModule *module, const KvScriptForeignType *type, KvTypeInfoRef &r_typeinfo) {
    std::string binding = KvScriptUtf8Of(type->binding);
    size_t colon = binding.find(':');
    if (colon == std::string::npos) {
        KvTypeInfoRef got = nullptr;
        // A shim for the binding wins over the symbol lookup. If the shim yields null, the lookup
        // isn't tried and the type counts as unresolved.
        if (KvScriptShim shim = KvScriptShimOfBinding(module, binding)) {
            shim(&got, nullptr);
        } else if (auto getter = reinterpret_cast<TypeGetter>(s_lookup(type->binding))) {
            got = getter();
        }
        if (got == nullptr)
            return FailForeign(module, KvScriptGenericError::UnresolvedForeignType, type->binding);
        // The getter's typeinfo is borrowed, so a reference is taken here for the table entry;
        // ReleaseTypeInfo drops it later.
        r_typeinfo = static_cast<KvTypeInfoRef>(KvValueRetain(got));
        return true;
    }
    KvAutoString constructorName, argument;
    if (!StringOf(binding.substr(0, colon), constructorName.OutRef()) ||
        !StringOf(binding.substr(colon + 1), argument.OutRef()))
        return false;
    auto constructor = reinterpret_cast<TypeConstructor>(s_lookup(constructorName));
    if (constructor == nullptr)
        return FailForeign(module, KvScriptGenericError::UnresolvedForeignTypeConstructor, constructorName);
    KvTypeInfoRef made = nullptr;
    // A constructor that returns false is taken to have raised its own error, so none is added.
    // Success with a null result is a separate case and raises one below.
    if (!constructor(argument, &made))
        return false;
    if (made == nullptr)
        return FailForeign(module, KvScriptGenericError::UnresolvedForeignTypeConstructor, constructorName);
    // Not retained, unlike a getter's result: the constructor's reference passes straight to the
    // table entry.
    r_typeinfo = made;
    return true;
}

// Joins module and exported name with a dot, so Point in module shapes becomes shapes.Point. The
// final call consumes the formatted string, which is why it isn't released here.
bool FullNameOf(const KvScriptModule *module, KvNameRef exported, KvNameRef &r_name) {
    KvStringRef text = nullptr;
    if (!KvStringFormat(text, "%@.%@", module->stored.name, exported))
        return false;
    return KvNameCreateAndRelease(text, r_name);
}

bool IsNamedByAnotherName(KvTypeInfoRef typeinfo) {
    return KvTypeInfoIsAlias(typeinfo) || KvTypeInfoIsNamed(typeinfo) || KvTypeInfoIsOptional(typeinfo);
}

// Named typeinfos made by this module are the only ones it may unbind: an
// external's or a foreign getter's typeinfo may be named too.
bool BoundHere(const KvScriptModuleRecord &stored, uint32_t index) {
    const KvScriptType *type = stored.types[index];
    if (uint32_t(type->kind) != kKvScriptTypeKindDefined || type->typeinfo == nullptr ||
        !KvTypeInfoIsNamed(type->typeinfo))
        return false;
    uint32_t definition = reinterpret_cast<const KvScriptDefinedType *>(type)->index;
    // These are the conditions under which MakeDefined makes a named typeinfo: a type definition
    // of this module that is exported. Change both together, or a binding is left in place or
    // another module's is undone.
    return uint32_t(stored.definitions[definition]->kind) == kKvScriptDefinitionKindType &&
           KvScriptExportedNameOf(stored, definition) != nullptr;
}

// False with no error pending for a definition that is no type.
bool MakeDefined(const KvScriptModule *module, const KvScriptDefinedType *type, KvTypeInfoRef &r_typeinfo) {
    const KvScriptModuleRecord &stored = module->stored;
    const KvScriptDefinition *definition = stored.definitions[type->index];
    // An imported type shares the typeinfo of the module that defines it, so that module's
    // typeinfos must be made first. The reference taken here belongs to this module's entry.
    if (uint32_t(definition->kind) == kKvScriptDefinitionKindExternal) {
        auto external = reinterpret_cast<const KvScriptExternalDefinition *>(definition);
        const KvScriptImportedDefinition &import = stored.importedDefinitions[external->index];
        auto resolved = static_cast<const KvScriptDefinition *>(import.resolvedDefinition);
        if (resolved == nullptr || uint32_t(resolved->kind) != kKvScriptDefinitionKindType)
            return false;
        uint32_t inner = reinterpret_cast<const KvScriptTypeDefinition *>(resolved)->type;
        r_typeinfo = static_cast<KvTypeInfoRef>(KvValueRetain(KvScriptTypeInfoOf(import.resolvedModule->stored, inner)));
        return true;
    }
    if (uint32_t(definition->kind) != kKvScriptDefinitionKindType)
        return false;
    KvTypeInfoRef target = KvScriptTypeInfoOf(stored, reinterpret_cast<const KvScriptTypeDefinition *>(definition)->type);
    KvNameRef exported = KvScriptExportedNameOf(stored, type->index);
    // A type that isn't exported has no public name and becomes an alias with the empty name.
    if (exported == nullptr)
        return KvAliasTypeInfoCreate(kKvEmptyName, target, r_typeinfo);
    KvAutoName fullName;
    if (!FullNameOf(module, exported, fullName.OutRef()))
        return false;
    // A target that is itself an alias, named or optional gets an alias under the full name; other
    // targets are bound to a new named typeinfo.
    if (IsNamedByAnotherName(target))
        return KvAliasTypeInfoCreate(fullName, target, r_typeinfo);
    // The holder frees the new typeinfo if binding fails. Take gives up ownership only once both
    // steps have worked.
    KvAutoTypeInfo named;
    if (!KvNamedTypeInfoCreate(fullName, named.OutRef()) || !KvNamedTypeInfoBind(named, target))
        return false;
    r_typeinfo = named.Take();
    return true;
}

KvHandlerTypeInfoParameterMode ModeOf(uint32_t stored) {
    switch (stored) {
    case 1:
        return kKvHandlerTypeInfoParameterModeOut;
    case 2:
        return kKvHandlerTypeInfoParameterModeInOut;
    case 3:
        return kKvHandlerTypeInfoParameterModeVariadic;
    default:
        return kKvHandlerTypeInfoParameterModeIn;
    }
}

// Modes and types are gathered in table order into a temporary array that lives only for the
// create call. Zero parameters pass an empty array with count 0.
bool MakeHandler(const KvScriptModuleRecord &stored, const KvScriptHandlerType *type, KvTypeInfoRef &r_typeinfo) {
    std::vector<KvHandlerTypeInfoParameter> parameters(type->parameterCount);
    for (uint32_t i = 0; i < type->parameterCount; ++i)
        parameters[i] = {KvScriptTypeInfoOf(stored, type->parameters[i].type), ModeOf(type->parameters[i].mode)};
    KvTypeInfoRef result = KvScriptTypeInfoOf(stored, type->returnType);
    if (uint32_t(type->header.kind) == kKvScriptTypeKindForeignHandler)
        return KvForeignHandlerTypeInfoCreate(parameters.data(), int32_t(parameters.size()), result, r_typeinfo);
    return KvHandlerTypeInfoCreate(parameters.data(), int32_t(parameters.size()), result, r_typeinfo);
}

bool MakeRecord(const KvScriptModuleRecord &stored, const KvScriptRecordType *type, KvTypeInfoRef &r_typeinfo) {
    std::vector<KvRecordTypeInfoField> fields(type->fieldCount);
    for (uint32_t i = 0; i < type->fieldCount; ++i)
        fields[i] = {type->fields[i].name, KvScriptTypeInfoOf(stored, type->fields[i].type)};
    return KvRecordTypeInfoCreate(fields.data(), int32_t(fields.size()), r_typeinfo);
}

// The casts hold because each concrete struct starts with the common header, and only after the
// kind has been checked. An unknown kind fails without raising an error here.
bool MakeTypeInfo(const KvScriptModule *module, const KvScriptType *type, KvTypeInfoRef &r_typeinfo) {
    const KvScriptModuleRecord &stored = module->stored;
    switch (uint32_t(type->kind)) {
    case kKvScriptTypeKindDefined:
        return MakeDefined(module, reinterpret_cast<const KvScriptDefinedType *>(type), r_typeinfo);
    case kKvScriptTypeKindForeign:
        return MakeForeign(module, reinterpret_cast<const KvScriptForeignType *>(type), r_typeinfo);
    case kKvScriptTypeKindOptional:
        return KvOptionalTypeInfoCreate(
            KvScriptTypeInfoOf(stored, reinterpret_cast<const KvScriptOptionalType *>(type)->type), r_typeinfo);
    case kKvScriptTypeKindHandler:
    case kKvScriptTypeKindForeignHandler:
        return MakeHandler(stored, reinterpret_cast<const KvScriptHandlerType *>(type), r_typeinfo);
    case kKvScriptTypeKindRecord:
        return MakeRecord(stored, reinterpret_cast<const KvScriptRecordType *>(type), r_typeinfo);
    default:
        return false;
    }
}

// The unbinding comes first because BoundHere inspects the typeinfo the entry still holds, and the
// module's definitions too, so they must still exist. Clearing the pointer keeps a second release
// from dropping the reference twice.
void ReleaseTypeInfo(KvScriptModuleRecord &stored, uint32_t index) {
    if (BoundHere(stored, index))
        KvNamedTypeInfoUnbind(stored.types[index]->typeinfo);
    KvValueRelease(stored.types[index]->typeinfo);
    stored.types[index]->typeinfo = nullptr;
}

} // namespace

// On failure at entry i, earlier entries keep their new typeinfos, entry i is null and later ones
// keep whatever they had. Another attempt or a release call copes with that mix.
bool KvScriptModuleMakeTypeInfos(KvScriptModule *module) {
    KvScriptModuleRecord &stored = module->stored;
    for (uint32_t i = 0; i < stored.typeCount; ++i) {
        ReleaseTypeInfo(stored, i);
        KvTypeInfoRef made = nullptr;
        if (!MakeTypeInfo(module, stored.types[i], made))
            return false;
        stored.types[i]->typeinfo = made;
    }
    return true;
}

void KvScriptModuleReleaseTypeInfos(KvScriptModule *module) {
    for (uint32_t i = 0; i < module->stored.typeCount; ++i)
        ReleaseTypeInfo(module->stored, i);
}

// Affects only typeinfos made afterwards; those already in a table stay. Null restores the engine
// lookup.
void KvScriptSetForeignTypeSymbolLookup(KvScriptSymbolLookup lookup) {
    s_lookup = lookup != nullptr ? lookup : EngineSymbol;
}
