// Typeinfos: immutable, interned values that describe types (builtin value
// kinds, any, named types, aliases, optionals, records, handler signatures,
// error classes, custom value kinds and foreign types), with resolution,
// conformance and default values.
//
// Creation functions give the caller one reference through the last argument
// and answer false with the error pending on failure.
#pragma once

#include "foundation/kv_base.h"

// The kind byte of a typeinfo (the low byte of its flags). Kinds 0-9 are the
// builtin value kinds with those type codes.
typedef uint8_t KvTypeInfoKind;
enum : uint8_t {
    kKvTypeInfoKindNull = 0,
    kKvTypeInfoKindBoolean = 1,
    kKvTypeInfoKindNumber = 2,
    kKvTypeInfoKindName = 3,
    kKvTypeInfoKindString = 4,
    kKvTypeInfoKindData = 5,
    kKvTypeInfoKindArray = 6,
    kKvTypeInfoKindList = 7,
    kKvTypeInfoKindSet = 8,
    kKvTypeInfoKindProperList = 9,
    kKvTypeInfoKindCustom = 10,
    kKvTypeInfoKindRecord = 11,
    kKvTypeInfoKindHandler = 12,
    kKvTypeInfoKindError = 14,
    kKvTypeInfoKindForeign = 251,
    kKvTypeInfoKindOptional = 252,
    kKvTypeInfoKindAlias = 253,
    kKvTypeInfoKindNamed = 254,
    kKvTypeInfoKindAny = 255,
};

// Handler parameter modes; variadic only marks the end of a creation list.
typedef uint32_t KvHandlerTypeInfoParameterMode;
enum : uint32_t {
    kKvHandlerTypeInfoParameterModeIn = 0,
    kKvHandlerTypeInfoParameterModeOut = 1,
    kKvHandlerTypeInfoParameterModeInOut = 2,
    kKvHandlerTypeInfoParameterModeVariadic = 3,
};

struct KvRecordTypeInfoField {
    KvNameRef name;
    KvTypeInfoRef type;
};

struct KvHandlerTypeInfoParameter {
    KvTypeInfoRef type;
    KvHandlerTypeInfoParameterMode mode;
};

// The behaviour of a custom value kind: eight machine words in this order.
// An absent entry selects the value core's default.
struct KvCustomTypeInfoCallbacks {
    uintptr_t flags; // bit 0: values are singletons, compared by identity
    void (*destroy)(KvValueRef value);
    bool (*copy)(KvValueRef value, bool release, KvValueRef &r_copy);
    bool (*equal)(KvValueRef left, KvValueRef right);
    uint32_t (*hash)(KvValueRef value);
    bool (*describe)(KvValueRef value, KvStringRef &r_description);
    bool (*isMutable)(KvValueRef value);
    bool (*mutableCopy)(KvValueRef value, bool release, KvValueRef &r_copy);
};
enum : uintptr_t { kKvCustomTypeInfoFlagSingleton = 1 };

struct KvForeignTypeDescriptor;

// --- Creation -------------------------------------------------------------

KV_API bool KvBuiltinTypeInfoCreate(KvTypeInfoKind kind, KvTypeInfoRef &r_typeinfo);
KV_API bool KvAliasTypeInfoCreate(KvNameRef name, KvTypeInfoRef target, KvTypeInfoRef &r_typeinfo);
// The same name (without regard to case) always gives the same typeinfo.
KV_API bool KvNamedTypeInfoCreate(KvNameRef name, KvTypeInfoRef &r_typeinfo);
// An optional of an optional is the base itself.
KV_API bool KvOptionalTypeInfoCreate(KvTypeInfoRef base, KvTypeInfoRef &r_typeinfo);
KV_API bool KvCustomTypeInfoCreate(KvTypeInfoRef base, const KvCustomTypeInfoCallbacks *callbacks,
                                   KvTypeInfoRef &r_typeinfo);
// A negative count: the fields end at the first entry whose name is null.
// Each call makes a distinct typeinfo.
KV_API bool KvRecordTypeInfoCreate(const KvRecordTypeInfoField *fields, int32_t count,
                                   KvTypeInfoRef &r_typeinfo);
// A negative count: the parameters end at the first entry whose type is null.
// A variadic entry is accepted only when it is last and not first.
KV_API bool KvHandlerTypeInfoCreate(const KvHandlerTypeInfoParameter *parameters, int32_t count,
                                    KvTypeInfoRef returnType, KvTypeInfoRef &r_typeinfo);
KV_API bool KvForeignHandlerTypeInfoCreate(const KvHandlerTypeInfoParameter *parameters, int32_t count,
                                           KvTypeInfoRef returnType, KvTypeInfoRef &r_typeinfo);
KV_API bool KvErrorTypeInfoCreate(KvNameRef domain, KvStringRef message, KvTypeInfoRef &r_typeinfo);
// Make the structural typeinfo and bind the named typeinfo of typeName to it;
// the result is the named typeinfo. A name already bound fails.
KV_API bool KvNamedErrorTypeInfoCreate(KvNameRef typeName, KvNameRef domain, KvStringRef message,
                                       KvTypeInfoRef &r_typeinfo);
KV_API bool KvNamedCustomTypeInfoCreate(KvNameRef typeName, KvTypeInfoRef base,
                                        const KvCustomTypeInfoCallbacks *callbacks, KvTypeInfoRef &r_typeinfo);
KV_API bool KvNamedForeignTypeInfoCreate(KvNameRef typeName, const KvForeignTypeDescriptor *descriptor,
                                         KvTypeInfoRef &r_typeinfo);

// --- Kind tests (the typeinfo itself; a named typeinfo is not followed) ---

KV_API bool KvTypeInfoIsAlias(KvTypeInfoRef typeinfo);
KV_API bool KvTypeInfoIsNamed(KvTypeInfoRef typeinfo);
KV_API bool KvTypeInfoIsOptional(KvTypeInfoRef typeinfo);
KV_API bool KvTypeInfoIsRecord(KvTypeInfoRef typeinfo);
KV_API bool KvTypeInfoIsHandler(KvTypeInfoRef typeinfo);
KV_API bool KvTypeInfoIsError(KvTypeInfoRef typeinfo);
KV_API bool KvTypeInfoIsForeign(KvTypeInfoRef typeinfo);
KV_API bool KvTypeInfoIsCustom(KvTypeInfoRef typeinfo);

// --- Accessors ------------------------------------------------------------
// Those below "follow" replace a named typeinfo by its binding (one level).
// Kinds and indexes are the caller's to get right.

KV_API KvNameRef KvAliasTypeInfoGetName(KvTypeInfoRef typeinfo);
KV_API KvTypeInfoRef KvAliasTypeInfoGetTarget(KvTypeInfoRef typeinfo);
KV_API KvNameRef KvNamedTypeInfoGetName(KvTypeInfoRef typeinfo);
KV_API bool KvNamedTypeInfoIsBound(KvTypeInfoRef typeinfo);
KV_API KvTypeInfoRef KvNamedTypeInfoGetBoundTypeInfo(KvTypeInfoRef typeinfo);
KV_API KvTypeInfoRef KvOptionalTypeInfoGetBaseTypeInfo(KvTypeInfoRef typeinfo);

// follow:
KV_API const KvCustomTypeInfoCallbacks *KvCustomTypeInfoGetCallbacks(KvTypeInfoRef typeinfo);
KV_API uint32_t KvRecordTypeInfoGetFieldCount(KvTypeInfoRef typeinfo);
KV_API KvNameRef KvRecordTypeInfoGetFieldName(KvTypeInfoRef typeinfo, uint32_t index);
KV_API KvTypeInfoRef KvRecordTypeInfoGetFieldType(KvTypeInfoRef typeinfo, uint32_t index);
KV_API bool KvHandlerTypeInfoIsForeign(KvTypeInfoRef typeinfo);
KV_API bool KvHandlerTypeInfoIsVariadic(KvTypeInfoRef typeinfo);
KV_API KvTypeInfoRef KvHandlerTypeInfoGetReturnType(KvTypeInfoRef typeinfo);
KV_API uint32_t KvHandlerTypeInfoGetParameterCount(KvTypeInfoRef typeinfo);
KV_API KvHandlerTypeInfoParameterMode KvHandlerTypeInfoGetParameterMode(KvTypeInfoRef typeinfo, uint32_t index);
KV_API KvTypeInfoRef KvHandlerTypeInfoGetParameterType(KvTypeInfoRef typeinfo, uint32_t index);
KV_API KvNameRef KvErrorTypeInfoGetDomain(KvTypeInfoRef typeinfo);
KV_API KvStringRef KvErrorTypeInfoGetMessage(KvTypeInfoRef typeinfo);

// --- Binding named typeinfos ----------------------------------------------

// Fails (generic error) when already bound; the binding is then unchanged.
KV_API bool KvNamedTypeInfoBind(KvTypeInfoRef named, KvTypeInfoRef target);
// Fails (generic error) when not bound.
KV_API bool KvNamedTypeInfoUnbind(KvTypeInfoRef named);
// The binding, not retained; fails (generic error) when not bound.
KV_API bool KvNamedTypeInfoResolve(KvTypeInfoRef named, KvTypeInfoRef &r_bound);

// --- Resolution, conformance, defaults ------------------------------------

// What a typeinfo resolves to; both references are borrowed.
struct KvResolvedTypeInfo {
    bool optional : 1;   // reached through an optional typeinfo
    KvTypeInfoRef named; // the named typeinfo passed through, or null
    KvTypeInfoRef type;  // the structural typeinfo
};

// Through aliases, named and optional typeinfos; false with the generic error
// pending when a named typeinfo on the way is unbound.
KV_API bool KvTypeInfoResolve(KvTypeInfoRef typeinfo, KvResolvedTypeInfo &r_resolved);
// A value of the source type may be used where the target type is expected.
// False also when either cannot be resolved (the error is then pending).
KV_API bool KvTypeInfoConforms(KvTypeInfoRef source, KvTypeInfoRef target);
KV_API bool KvResolvedTypeInfoConforms(const KvResolvedTypeInfo &source, const KvResolvedTypeInfo &target);
// The type's default value (a shared constant, not retained), or null.
KV_API KvValueRef KvTypeInfoGetDefault(KvTypeInfoRef typeinfo);

// --- Builtin typeinfos (named typeinfos bound to the builtin kinds) --------

extern "C" KV_EXPORT KvTypeInfoRef kKvNullTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvBooleanTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvNumberTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvStringTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvNameTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvDataTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvArrayTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvListTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSetTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvProperListTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvAnyTypeInfo;

KV_API KvTypeInfoRef KvNullTypeInfo(void);
KV_API KvTypeInfoRef KvBooleanTypeInfo(void);
KV_API KvTypeInfoRef KvNumberTypeInfo(void);
KV_API KvTypeInfoRef KvStringTypeInfo(void);
KV_API KvTypeInfoRef KvNameTypeInfo(void);
KV_API KvTypeInfoRef KvDataTypeInfo(void);
KV_API KvTypeInfoRef KvArrayTypeInfo(void);
KV_API KvTypeInfoRef KvListTypeInfo(void);
KV_API KvTypeInfoRef KvSetTypeInfo(void);
KV_API KvTypeInfoRef KvProperListTypeInfo(void);
KV_API KvTypeInfoRef KvAnyTypeInfo(void);
