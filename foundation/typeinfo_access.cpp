// Kind tests and field accessors of typeinfos.
#include "foundation/kv_typeinfo.h"
#include "foundation/typeinfo_internal.h"

// Answers questions about a typeinfo by testing its kind or reading the part of the structure that
// belongs to that kind. The accessors for custom, record, handler and error typeinfos first pass
// through this function, so they also take a named typeinfo that is bound to one. It follows a
// single binding and returns an unbound named typeinfo unchanged. The accessors check neither kind
// nor index, so callers must establish both first.
KvTypeInfoRef KvTypeInfoFollowNamed(KvTypeInfoRef typeinfo) {
    if (KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindNamed && typeinfo->named.binding != nullptr)
        return typeinfo->named.binding;
    return typeinfo;
}

KvTypeInfoRef KvCustomTypeInfoGetBaseTypeInfo(KvTypeInfoRef typeinfo) {
    return KvTypeInfoFollowNamed(typeinfo)->custom.base;
}

bool KvTypeInfoIsAlias(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindAlias; }
bool KvTypeInfoIsNamed(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindNamed; }
bool KvTypeInfoIsOptional(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindOptional; }
// The tests do not follow bindings: a named typeinfo bound to a record answers true to
// KvTypeInfoIsNamed and false here, although the record accessors accept it. Follow it first when
// the underlying kind matters.
bool KvTypeInfoIsRecord(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindRecord; }
bool KvTypeInfoIsHandler(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindHandler; }
bool KvTypeInfoIsError(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindError; }
bool KvTypeInfoIsForeign(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindForeign; }
bool KvTypeInfoIsCustom(KvTypeInfoRef typeinfo) { return KvTypeInfoGetKind(typeinfo) == kKvTypeInfoKindCustom; }

KvNameRef KvAliasTypeInfoGetName(KvTypeInfoRef typeinfo) { return typeinfo->alias.name; }
KvTypeInfoRef KvAliasTypeInfoGetTarget(KvTypeInfoRef typeinfo) { return typeinfo->alias.target; }
// The named accessors read the typeinfo as given, since following the binding would lose the name
// and the binding being asked for.
KvNameRef KvNamedTypeInfoGetName(KvTypeInfoRef typeinfo) { return typeinfo->named.name; }
bool KvNamedTypeInfoIsBound(KvTypeInfoRef typeinfo) { return typeinfo->named.binding != nullptr; }
// Null while the typeinfo is unbound.
KvTypeInfoRef KvNamedTypeInfoGetBoundTypeInfo(KvTypeInfoRef typeinfo) { return typeinfo->named.binding; }
KvTypeInfoRef KvOptionalTypeInfoGetBaseTypeInfo(KvTypeInfoRef typeinfo) { return typeinfo->optional.base; }

// Points into the typeinfo itself, or into the one it is bound to, so the pointer is valid no
// longer than that typeinfo.
const KvCustomTypeInfoCallbacks *KvCustomTypeInfoGetCallbacks(KvTypeInfoRef typeinfo) {
    return &KvTypeInfoFollowNamed(typeinfo)->custom.callbacks;
}

uint32_t KvRecordTypeInfoGetFieldCount(KvTypeInfoRef typeinfo) {
    return KvTypeInfoFollowNamed(typeinfo)->record.fieldCount;
}

// The index must be below KvRecordTypeInfoGetFieldCount for the same typeinfo.
KvNameRef KvRecordTypeInfoGetFieldName(KvTypeInfoRef typeinfo, uint32_t index) {
    return KvTypeInfoFollowNamed(typeinfo)->record.fields[index].name;
}

KvTypeInfoRef KvRecordTypeInfoGetFieldType(KvTypeInfoRef typeinfo, uint32_t index) {
    return KvTypeInfoFollowNamed(typeinfo)->record.fields[index].type;
}

bool KvHandlerTypeInfoIsForeign(KvTypeInfoRef typeinfo) {
    return (KvTypeInfoFollowNamed(typeinfo)->header.flags & kKvTypeInfoFlagForeignHandler) != 0;
}

bool KvHandlerTypeInfoIsVariadic(KvTypeInfoRef typeinfo) {
    return (KvTypeInfoFollowNamed(typeinfo)->header.flags & kKvTypeInfoFlagVariadicHandler) != 0;
}

KvTypeInfoRef KvHandlerTypeInfoGetReturnType(KvTypeInfoRef typeinfo) {
    return KvTypeInfoFollowNamed(typeinfo)->handler.returnType;
}

uint32_t KvHandlerTypeInfoGetParameterCount(KvTypeInfoRef typeinfo) {
    return KvTypeInfoFollowNamed(typeinfo)->handler.parameterCount;
}

// The index must be below KvHandlerTypeInfoGetParameterCount; the mode and the type at one index
// describe the same parameter.
KvHandlerTypeInfoParameterMode KvHandlerTypeInfoGetParameterMode(KvTypeInfoRef typeinfo, uint32_t index) {
    return KvTypeInfoFollowNamed(typeinfo)->handler.parameters[index].mode;
}

KvTypeInfoRef KvHandlerTypeInfoGetParameterType(KvTypeInfoRef typeinfo, uint32_t index) {
    return KvTypeInfoFollowNamed(typeinfo)->handler.parameters[index].type;
}

KvNameRef KvErrorTypeInfoGetDomain(KvTypeInfoRef typeinfo) {
    return KvTypeInfoFollowNamed(typeinfo)->error.domain;
}

KvStringRef KvErrorTypeInfoGetMessage(KvTypeInfoRef typeinfo) {
    return KvTypeInfoFollowNamed(typeinfo)->error.message;
}
