// The layout of typeinfo cells, for the foundation modules that read them
// directly (errors, custom values, handler values and foreign calls).
#pragma once

#include <ffi.h>

#include "foundation/kv_base.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_typeinfo.h"

// Flag bits of a typeinfo: the low byte is the kind.
enum : uint32_t {
    kKvTypeInfoFlagKindMask = 0xFFu,
    kKvTypeInfoFlagForeignHandler = 1u << 8,
    kKvTypeInfoFlagVariadicHandler = 1u << 9,
};

// One prepared libffi call interface of a handler typeinfo. Records are
// allocated with KvMemoryNew, linked at the head of the typeinfo's list, and
// freed with KvMemoryDelete when the typeinfo dies.
struct KvHandlerTypeInfoCallInterface {
    KvHandlerTypeInfoCallInterface *next;
    int32_t convention;
    ffi_cif cif;
};

struct __KvTypeInfo {
    __KvValue header;
    union {
        struct {
            KvCustomTypeInfoCallbacks callbacks;
            KvTypeInfoRef base;
        } custom;
        struct {
            KvRecordTypeInfoField *fields; // owned, KvMemoryNew
            uint32_t fieldCount;
        } record;
        struct {
            KvHandlerTypeInfoParameter *parameters; // owned, KvMemoryNew
            uint32_t parameterCount;
            KvTypeInfoRef returnType;
            // parameterCount + 1 layouts: the return first. Null until first
            // needed; allocated with KvMemoryNew, freed with KvMemoryDelete.
            ffi_type **layouts;
            KvHandlerTypeInfoCallInterface *callInterfaces;
        } handler;
        struct {
            KvNameRef domain;
            KvStringRef message;
        } error;
        struct {
            KvForeignTypeDescriptor descriptor; // layout points at an owned copy
            ffi_type *layoutType;               // scalar, or the owned structure
            ffi_type *ownedStructure;           // null for a scalar layout
        } foreign;
        struct {
            KvTypeInfoRef base;
        } optional;
        struct {
            KvNameRef name;
            KvTypeInfoRef target;
        } alias;
        struct {
            KvNameRef name;
            KvTypeInfoRef binding; // null when unbound
        } named;
    };
};

inline KvTypeInfoKind KvTypeInfoGetKind(KvTypeInfoRef typeinfo) {
    return static_cast<KvTypeInfoKind>(typeinfo->header.flags & kKvTypeInfoFlagKindMask);
}

// The typeinfo itself, or the binding of a named typeinfo (one level; an
// unbound named typeinfo answers itself).
KvTypeInfoRef KvTypeInfoFollowNamed(KvTypeInfoRef typeinfo);

// The base typeinfo of a custom typeinfo (following a named one).
KvTypeInfoRef KvCustomTypeInfoGetBaseTypeInfo(KvTypeInfoRef typeinfo);
