// Foreign values: native data of a fixed size held inline, described by a
// foreign typeinfo made from a KvForeignTypeDescriptor; and the builtin scalar
// foreign types with their numeric import and export rules.
#pragma once

#include <ffi.h>

#include "foundation/kv_base.h"

// One code per scalar member of a native layout.
typedef uint8_t KvForeignLayoutCode;
enum : uint8_t {
    kKvForeignLayoutCodeVoid = 0,
    kKvForeignLayoutCodeBool = 1,
    kKvForeignLayoutCodeUInt8 = 2,
    kKvForeignLayoutCodeSInt8 = 3,
    kKvForeignLayoutCodeUInt16 = 4,
    kKvForeignLayoutCodeSInt16 = 5,
    kKvForeignLayoutCodeUInt32 = 6,
    kKvForeignLayoutCodeSInt32 = 7,
    kKvForeignLayoutCodeUInt64 = 8,
    kKvForeignLayoutCodeSInt64 = 9,
    kKvForeignLayoutCodeFloat = 10,
    kKvForeignLayoutCodeDouble = 11,
    kKvForeignLayoutCodePointer = 12,
};

// How a foreign type's contents behave. The typeinfo keeps a copy; the
// descriptor handed to the callbacks is that copy.
struct KvForeignTypeDescriptor {
    size_t size;
    KvTypeInfoRef baseType;   // or kKvNullTypeInfo
    KvTypeInfoRef bridgeType; // the foundation form, or kKvNullTypeInfo
    const KvForeignLayoutCode *layout;
    uint32_t layoutCount;
    bool (*initialize)(void *contents); // optional
    void (*finalize)(void *contents);
    bool (*isDefined)(void *contents); // optional: absent means always defined
    bool (*move)(const KvForeignTypeDescriptor *descriptor, void *source, void *target);
    bool (*copy)(const KvForeignTypeDescriptor *descriptor, void *source, void *target);
    bool (*equal)(const KvForeignTypeDescriptor *descriptor, void *left, void *right, bool &r_equal);
    bool (*hash)(const KvForeignTypeDescriptor *descriptor, void *contents, uint32_t &r_hash);
    // Required when bridgeType is set.
    bool (*importValue)(const KvForeignTypeDescriptor *descriptor, void *contents, bool release,
                        KvValueRef &r_value);
    // Optional; releases the value on success when release is set.
    bool (*exportValue)(const KvForeignTypeDescriptor *descriptor, KvValueRef value, bool release,
                        void *contents);
    bool (*describe)(const KvForeignTypeDescriptor *descriptor, void *contents,
                     KvStringRef &r_description); // optional
    KvTypeInfoRef promotedType;    // or kKvNullTypeInfo
    void (*promote)(void *contents); // optional: widens in place
};

// A new foreign typeinfo (never shared with another).
KV_API bool KvForeignTypeInfoCreate(const KvForeignTypeDescriptor *descriptor, KvTypeInfoRef &r_typeinfo);

// For a foreign typeinfo or a named typeinfo bound to one.
KV_API const KvForeignTypeDescriptor *KvForeignTypeInfoGetDescriptor(KvTypeInfoRef typeinfo);
// The libffi type of the contents (null when the layout has a code above 12).
KV_API ffi_type *KvForeignTypeInfoGetLayoutType(KvTypeInfoRef typeinfo);

// A new value whose contents are copied from the native contents.
KV_API bool KvForeignValueCreate(KvTypeInfoRef typeinfo, void *contents, KvForeignValueRef &r_value);
// A new value that takes over the native contents (moved in).
KV_API bool KvForeignValueCreateAndRelease(KvTypeInfoRef typeinfo, void *contents, KvForeignValueRef &r_value);
KV_API void *KvForeignValueGetContentsPtr(KvForeignValueRef value);
// A new value filled from a foundation value of the bridge type (which is
// not released); false without an error when the type cannot export.
KV_API bool KvForeignValueExport(KvTypeInfoRef typeinfo, KvValueRef value, KvForeignValueRef &r_value);

// --- Builtin scalar foreign types ------------------------------------------

extern "C" KV_EXPORT KvTypeInfoRef kKvBoolTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCBoolTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvUInt8TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSInt8TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvUInt16TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSInt16TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvUInt32TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSInt32TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvUInt64TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSInt64TypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvFloatTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvDoubleTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvPointerTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvUIntSizeTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSIntSizeTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvUIntPtrTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSIntPtrTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvNaturalUIntTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvNaturalSIntTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvNaturalFloatTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCCharTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCUCharTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCSCharTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCUShortTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCSShortTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCUIntTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCSIntTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCULongTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCSLongTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCULongLongTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvCSLongLongTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvUIntTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSIntTypeInfo;

KV_API KvTypeInfoRef KvForeignBoolTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCBoolTypeInfo(void);
KV_API KvTypeInfoRef KvForeignUInt8TypeInfo(void);
KV_API KvTypeInfoRef KvForeignSInt8TypeInfo(void);
KV_API KvTypeInfoRef KvForeignUInt16TypeInfo(void);
KV_API KvTypeInfoRef KvForeignSInt16TypeInfo(void);
KV_API KvTypeInfoRef KvForeignUInt32TypeInfo(void);
KV_API KvTypeInfoRef KvForeignSInt32TypeInfo(void);
KV_API KvTypeInfoRef KvForeignUInt64TypeInfo(void);
KV_API KvTypeInfoRef KvForeignSInt64TypeInfo(void);
KV_API KvTypeInfoRef KvForeignFloatTypeInfo(void);
KV_API KvTypeInfoRef KvForeignDoubleTypeInfo(void);
KV_API KvTypeInfoRef KvForeignPointerTypeInfo(void);
KV_API KvTypeInfoRef KvForeignUIntSizeTypeInfo(void);
KV_API KvTypeInfoRef KvForeignSIntSizeTypeInfo(void);
KV_API KvTypeInfoRef KvForeignUIntPtrTypeInfo(void);
KV_API KvTypeInfoRef KvForeignSIntPtrTypeInfo(void);
KV_API KvTypeInfoRef KvForeignNaturalUIntTypeInfo(void);
KV_API KvTypeInfoRef KvForeignNaturalSIntTypeInfo(void);
KV_API KvTypeInfoRef KvForeignNaturalFloatTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCCharTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCUCharTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCSCharTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCUShortTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCSShortTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCUIntTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCSIntTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCULongTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCSLongTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCULongLongTypeInfo(void);
KV_API KvTypeInfoRef KvForeignCSLongLongTypeInfo(void);
KV_API KvTypeInfoRef KvForeignUIntTypeInfo(void);
KV_API KvTypeInfoRef KvForeignSIntTypeInfo(void);

// Errors of numeric import and export ("type" and "reason" info) and of
// aggregate export ("field" and "reason").
extern "C" KV_EXPORT KvTypeInfoRef kKvForeignImportErrorTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvForeignExportErrorTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvForeignAggregateExportErrorTypeInfo;
