// Making typeinfos of every kind, binding named typeinfos, and the builtin
// typeinfo constants.
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/typeinfo_internal.h"
#include "foundation/value_internal.h"

// Builds typeinfo cells, fills in their contents and interns them, so that equal ones share an
// address and can be compared by pointer. Creators hand the caller a reference through r_typeinfo.
// The named variants first make a structural typeinfo, then bind it to a named one, which holds
// its own reference to it. The constants here take the same path at start-up and stay null until
// KvTypeInfoModuleInitialize has filled them in table order; KvTypeInfoModuleFinalize releases
// them and makes them null again.
KvTypeInfoRef kKvNullTypeInfo = nullptr;
KvTypeInfoRef kKvBooleanTypeInfo = nullptr;
KvTypeInfoRef kKvNumberTypeInfo = nullptr;
KvTypeInfoRef kKvStringTypeInfo = nullptr;
KvTypeInfoRef kKvNameTypeInfo = nullptr;
KvTypeInfoRef kKvDataTypeInfo = nullptr;
KvTypeInfoRef kKvArrayTypeInfo = nullptr;
KvTypeInfoRef kKvListTypeInfo = nullptr;
KvTypeInfoRef kKvSetTypeInfo = nullptr;
KvTypeInfoRef kKvProperListTypeInfo = nullptr;
KvTypeInfoRef kKvAnyTypeInfo = nullptr;

namespace {

// Takes a reference and keeps the argument's static type, which the generic KvValueRetain result
// would lose.
template <typename T>
T Retained(T value) {
    return static_cast<T>(KvValueRetain(value));
}

// Hands back a cell that is not interned yet. The caller must fill in whatever equality and
// hashing read before it calls Intern.
bool AllocateTypeInfo(KvTypeInfoKind kind, KvTypeInfoRef &r_typeinfo) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeTypeInfo, sizeof(__KvTypeInfo), &cell))
        return false;
    r_typeinfo = static_cast<KvTypeInfoRef>(cell);
    // The kind occupies the low byte, which KvTypeInfoGetKind masks out; the handler flags sit
    // above it.
    r_typeinfo->header.flags |= kind;
    return true;
}

// Interning hands back either this typeinfo or an equal one made before.
bool Intern(KvTypeInfoRef typeinfo, KvTypeInfoRef &r_typeinfo) {
    // Takes over the caller's reference. The typeinfo passed in may be gone afterwards, so callers
    // go on with r_typeinfo alone.
    KvValueRef unique;
    if (!KvValueInterAndRelease(typeinfo, unique))
        return false;
    r_typeinfo = static_cast<KvTypeInfoRef>(unique);
    return true;
}

// A negative count means the array ends at an entry with a null type. A variadic marker in such an
// array needs a non-null type, or the scan stops before counting it. The entries are copied, so
// the caller's array need not outlive the call.
bool CreateHandler(const KvHandlerTypeInfoParameter *parameters, int32_t count, KvTypeInfoRef returnType,
                   bool foreign, KvTypeInfoRef &r_typeinfo) {
    uint32_t total = 0;
    if (count < 0) {
        while (parameters[total].type != nullptr)
            total += 1;
    } else {
        total = static_cast<uint32_t>(count);
    }

    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kKvTypeInfoKindHandler, typeinfo))
        return false;
    // Set before interning because equality compares this flag: a foreign handler and a plain one
    // with the same signature remain two typeinfos.
    if (foreign)
        typeinfo->header.flags |= kKvTypeInfoFlagForeignHandler;

    void *block = nullptr;
    if (total > 0 && !KvMemoryNew(sizeof(KvHandlerTypeInfoParameter) * total, &block)) {
        // Destroying the cell reads the parameter count, return type and call interfaces, none of
        // which is set yet, so this relies on a new cell starting out zeroed.
        KvValueRelease(typeinfo);
        return false;
    }
    typeinfo->handler.parameters = static_cast<KvHandlerTypeInfoParameter *>(block);

    // The count is kept current so that a release of the partial typeinfo
    // releases exactly what was stored.
    for (uint32_t i = 0; i < total; i++) {
        if (parameters[i].mode == kKvHandlerTypeInfoParameterModeVariadic) {
            // With three entries, a marker at index 2 is accepted, while one at index 0 or 1 is an
            // error.
            if (i == 0 || i != total - 1) {
                KvValueRelease(typeinfo);
                return KvErrorThrowGeneric(KvSTR("Variadic parameter cannot be first, and must be last"));
            }
            typeinfo->header.flags |= kKvTypeInfoFlagVariadicHandler;
            // The marker itself is not stored. Of three entries ending in a marker, two are kept,
            // parameterCount is 2, and the flag alone records that the handler is variadic.
            break;
        }
        typeinfo->handler.parameters[i].type = Retained(parameters[i].type);
        typeinfo->handler.parameters[i].mode = parameters[i].mode;
        typeinfo->handler.parameterCount = i + 1;
    }
    typeinfo->handler.returnType = Retained(returnType);
    return Intern(typeinfo, r_typeinfo);
}

// Makes a structural typeinfo's named typeinfo and binds it.
bool BindNew(KvNameRef typeName, KvTypeInfoRef structural, KvTypeInfoRef &r_typeinfo) {
    // Consumes the caller's reference to the structural typeinfo on every path. Names are
    // interned, so this may get back a typeinfo that already has a binding; the bind then fails.
    KvTypeInfoRef named;
    if (!KvNamedTypeInfoCreate(typeName, named)) {
        KvValueRelease(structural);
        return false;
    }
    bool bound = KvNamedTypeInfoBind(named, structural);
    // Released whether or not the bind worked: a successful bind has retained the typeinfo for
    // itself.
    KvValueRelease(structural);
    if (!bound) {
        KvValueRelease(named);
        return false;
    }
    // Written only on success, so a builtin constant whose creation fails keeps its null value.
    r_typeinfo = named;
    return true;
}

} // namespace

// Accepts only kinds that carry no contents beyond the kind itself. The range test depends on the
// enum listing those up to kKvTypeInfoKindProperList, with the any kind apart from them. Other
// kinds would be interned with their members unset.
bool KvBuiltinTypeInfoCreate(KvTypeInfoKind kind, KvTypeInfoRef &r_typeinfo) {
    if (kind > kKvTypeInfoKindProperList && kind != kKvTypeInfoKindAny)
        return KvErrorThrowGeneric(KvSTR("not a builtin typeinfo kind"));
    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kind, typeinfo))
        return false;
    return Intern(typeinfo, r_typeinfo);
}

bool KvAliasTypeInfoCreate(KvNameRef name, KvTypeInfoRef target, KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kKvTypeInfoKindAlias, typeinfo))
        return false;
    typeinfo->alias.name = Retained(name);
    typeinfo->alias.target = Retained(target);
    return Intern(typeinfo, r_typeinfo);
}

// Equality looks at the name alone, without regard to case, so asking again for a known name gives
// the existing typeinfo along with its current binding. Typeinfos with an empty name are never
// shared.
bool KvNamedTypeInfoCreate(KvNameRef name, KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kKvTypeInfoKindNamed, typeinfo))
        return false;
    typeinfo->named.name = Retained(name);
    return Intern(typeinfo, r_typeinfo);
}

bool KvOptionalTypeInfoCreate(KvTypeInfoRef base, KvTypeInfoRef &r_typeinfo) {
    // Optionals don't nest: making an optional of an optional returns the same typeinfo with one
    // more reference, so the caller releases it like a new one.
    if (KvTypeInfoIsOptional(base)) {
        r_typeinfo = Retained(base);
        return true;
    }
    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kKvTypeInfoKindOptional, typeinfo))
        return false;
    typeinfo->optional.base = Retained(base);
    return Intern(typeinfo, r_typeinfo);
}

// The callbacks are copied, so the caller's structure may go away afterwards, but it must not be
// null. Custom typeinfos are equal only to themselves, so two calls with the same arguments give
// two distinct types.
bool KvCustomTypeInfoCreate(KvTypeInfoRef base, const KvCustomTypeInfoCallbacks *callbacks,
                            KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kKvTypeInfoKindCustom, typeinfo))
        return false;
    typeinfo->custom.callbacks = *callbacks;
    typeinfo->custom.base = Retained(base);
    return Intern(typeinfo, r_typeinfo);
}

// A negative count means the array ends at a field with a null name. The names and types are
// retained in a copied array. Equal field lists still give separate typeinfos.
bool KvRecordTypeInfoCreate(const KvRecordTypeInfoField *fields, int32_t count, KvTypeInfoRef &r_typeinfo) {
    uint32_t total = 0;
    if (count < 0) {
        while (fields[total].name != nullptr)
            total += 1;
    } else {
        total = static_cast<uint32_t>(count);
    }

    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kKvTypeInfoKindRecord, typeinfo))
        return false;
    void *block = nullptr;
    if (total > 0 && !KvMemoryNew(sizeof(KvRecordTypeInfoField) * total, &block)) {
        KvValueRelease(typeinfo);
        return false;
    }
    typeinfo->record.fields = static_cast<KvRecordTypeInfoField *>(block);
    for (uint32_t i = 0; i < total; i++) {
        typeinfo->record.fields[i].name = Retained(fields[i].name);
        typeinfo->record.fields[i].type = Retained(fields[i].type);
    }
    // Must be set before interning, as the hash walks the fields by this count, and so does the
    // destroy step that later releases them.
    typeinfo->record.fieldCount = total;
    return Intern(typeinfo, r_typeinfo);
}

bool KvHandlerTypeInfoCreate(const KvHandlerTypeInfoParameter *parameters, int32_t count, KvTypeInfoRef returnType,
                             KvTypeInfoRef &r_typeinfo) {
    return CreateHandler(parameters, count, returnType, false, r_typeinfo);
}

bool KvForeignHandlerTypeInfoCreate(const KvHandlerTypeInfoParameter *parameters, int32_t count,
                                    KvTypeInfoRef returnType, KvTypeInfoRef &r_typeinfo) {
    return CreateHandler(parameters, count, returnType, true, r_typeinfo);
}

// Sharing depends on the domain and message having the same addresses; a message with equal text
// held in another string gives another typeinfo.
bool KvErrorTypeInfoCreate(KvNameRef domain, KvStringRef message, KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef typeinfo;
    if (!AllocateTypeInfo(kKvTypeInfoKindError, typeinfo))
        return false;
    typeinfo->error.domain = Retained(domain);
    typeinfo->error.message = Retained(message);
    return Intern(typeinfo, r_typeinfo);
}

bool KvNamedErrorTypeInfoCreate(KvNameRef typeName, KvNameRef domain, KvStringRef message,
                                KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef structural;
    if (!KvErrorTypeInfoCreate(domain, message, structural))
        return false;
    // BindNew releases the structural typeinfo even when it fails, so nothing is left to clean up
    // here. A second call with the same type name fails while the first binding stands, even if
    // domain and message are the same.
    return BindNew(typeName, structural, r_typeinfo);
}

bool KvNamedCustomTypeInfoCreate(KvNameRef typeName, KvTypeInfoRef base, const KvCustomTypeInfoCallbacks *callbacks,
                                 KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef structural;
    if (!KvCustomTypeInfoCreate(base, callbacks, structural))
        return false;
    return BindNew(typeName, structural, r_typeinfo);
}

bool KvNamedForeignTypeInfoCreate(KvNameRef typeName, const KvForeignTypeDescriptor *descriptor,
                                  KvTypeInfoRef &r_typeinfo) {
    KvTypeInfoRef structural;
    if (!KvForeignTypeInfoCreate(descriptor, structural))
        return false;
    return BindNew(typeName, structural, r_typeinfo);
}

// A name holds one binding at a time, and even the same target is refused until
// KvNamedTypeInfoUnbind has run. The target may lead back to the name, which is why walks through
// bindings need a guard.
bool KvNamedTypeInfoBind(KvTypeInfoRef named, KvTypeInfoRef target) {
    if (named->named.binding != nullptr)
        return KvErrorThrowGenericWithMessage(KvSTR("Can't bind typeinfo %{name}: already bound to %{self}"), "name",
                                              named->named.name, "self", named->named.binding, nullptr);
    named->named.binding = Retained(target);
    return true;
}

bool KvNamedTypeInfoUnbind(KvTypeInfoRef named) {
    if (named->named.binding == nullptr)
        return KvErrorThrowGeneric(KvSTR("Can't unbind typeinfo: not bound"));
    KvTypeInfoRef binding = named->named.binding;
    // The slot is cleared before the release, since that may destroy the target and the name must
    // not still point at it.
    named->named.binding = nullptr;
    KvValueRelease(binding);
    return true;
}

// Opens one level and hands back a borrowed typeinfo: no reference is added, so a caller that
// keeps it past an unbind must retain it.
bool KvNamedTypeInfoResolve(KvTypeInfoRef named, KvTypeInfoRef &r_bound) {
    if (named->named.binding == nullptr)
        return KvErrorThrowGeneric(KvSTR("Can't resolve typeinfo: not bound"));
    r_bound = named->named.binding;
    return true;
}

// --- Start-up ---------------------------------------------------------------

namespace {

// Holds the constant's address rather than its value, so that one table serves both to fill the
// constants and to clear them.
struct BuiltinConstant {
    KvTypeInfoRef *slot;
    const char *name;
    KvTypeInfoKind kind;
};

// In the order they are made; the null type comes first because it marks
// absent typeinfos everywhere else.
const BuiltinConstant kBuiltinConstants[] = {
    {&kKvNullTypeInfo, "ombrelix.lang.undefined", kKvTypeInfoKindNull},
    {&kKvBooleanTypeInfo, "ombrelix.lang.boolean", kKvTypeInfoKindBoolean},
    {&kKvNumberTypeInfo, "ombrelix.lang.number", kKvTypeInfoKindNumber},
    {&kKvStringTypeInfo, "ombrelix.lang.string", kKvTypeInfoKindString},
    {&kKvNameTypeInfo, "ombrelix.lang.name", kKvTypeInfoKindName},
    {&kKvDataTypeInfo, "ombrelix.lang.data", kKvTypeInfoKindData},
    {&kKvArrayTypeInfo, "ombrelix.lang.array", kKvTypeInfoKindArray},
    {&kKvListTypeInfo, "ombrelix.lang.stringlist", kKvTypeInfoKindList},
    {&kKvSetTypeInfo, "ombrelix.lang.set", kKvTypeInfoKindSet},
    {&kKvProperListTypeInfo, "ombrelix.lang.list", kKvTypeInfoKindProperList},
    {&kKvAnyTypeInfo, "ombrelix.lang.any", kKvTypeInfoKindAny},
};

bool MakeBuiltinConstant(const BuiltinConstant &constant) {
    KvTypeInfoRef builtin;
    if (!KvBuiltinTypeInfoCreate(constant.kind, builtin))
        return false;
    // The constant is the named typeinfo, not the structural one beneath it. Conformance relies on
    // this when it compares a resolved name with kKvNullTypeInfo or kKvAnyTypeInfo.
    return BindNew(KvNAME(constant.name), builtin, *constant.slot);
}

} // namespace

// Stops at the first failure; constants made before it stay set.
bool KvTypeInfoModuleInitialize() {
    for (const BuiltinConstant &constant : kBuiltinConstants)
        if (!MakeBuiltinConstant(constant))
            return false;
    return true;
}

void KvTypeInfoModuleFinalize() {
    for (const BuiltinConstant &constant : kBuiltinConstants) {
        KvValueRelease(*constant.slot);
        *constant.slot = nullptr;
    }
}

// Like the accessors below, returns the constant without adding a reference, and gives null before
// start-up and after finalizing.
KvTypeInfoRef KvNullTypeInfo(void) { return kKvNullTypeInfo; }
KvTypeInfoRef KvBooleanTypeInfo(void) { return kKvBooleanTypeInfo; }
KvTypeInfoRef KvNumberTypeInfo(void) { return kKvNumberTypeInfo; }
KvTypeInfoRef KvStringTypeInfo(void) { return kKvStringTypeInfo; }
KvTypeInfoRef KvNameTypeInfo(void) { return kKvNameTypeInfo; }
KvTypeInfoRef KvDataTypeInfo(void) { return kKvDataTypeInfo; }
KvTypeInfoRef KvArrayTypeInfo(void) { return kKvArrayTypeInfo; }
KvTypeInfoRef KvListTypeInfo(void) { return kKvListTypeInfo; }
KvTypeInfoRef KvSetTypeInfo(void) { return kKvSetTypeInfo; }
KvTypeInfoRef KvProperListTypeInfo(void) { return kKvProperListTypeInfo; }
KvTypeInfoRef KvAnyTypeInfo(void) { return kKvAnyTypeInfo; }
