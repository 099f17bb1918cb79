// The Objective-C bridge without an Objective-C runtime: object values and
// the three id types exist so modules can declare and pass them, but they
// hold no object, and delegates cannot be made.
#include <cstring>
#include <initializer_list>

#include "foundation/kv_bridge.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"

// These four stay null until KvObjcModuleInitialize fills them, and KvObjcModuleFinalize sets them
// back to null.
KvTypeInfoRef kKvObjcObjectTypeInfo = nullptr;
KvTypeInfoRef kKvObjcIdTypeInfo = nullptr;
KvTypeInfoRef kKvObjcRetainedIdTypeInfo = nullptr;
KvTypeInfoRef kKvObjcAutoreleasedIdTypeInfo = nullptr;

namespace {

// Returns a reference into the payload, so the same helper reads and stores the pointer. The cast
// is unchecked: the value must be of the object type, whose payload CreateObject sizes as one
// pointer.
void *&HeldObject(KvValueRef value) {
    return *static_cast<void **>(KvCustomValueGetPayloadPtr(static_cast<KvCustomValueRef>(value)));
}

// The payload is a plain pointer that owns nothing, so there is nothing to let go of.
void ObjectDestroy(KvValueRef) {}

// A copy is the same value with its references kept in balance: with release the caller's own
// reference is passed on, otherwise a new one is taken. Either way r_copy carries one reference.
bool ObjectCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

// Equality follows the held pointer, not the value's identity, so two separate values fresh from
// CreateObject, both holding null, are equal.
bool ObjectEqual(KvValueRef left, KvValueRef right) {
    return left == right || HeldObject(left) == HeldObject(right);
}

// Hashes the same pointer that ObjectEqual compares, so equal values get equal hashes.
uint32_t ObjectHash(KvValueRef value) {
    return KvHashPointer(HeldObject(value));
}

bool ObjectDescribe(KvValueRef value, KvStringRef &r_description) {
    return KvStringFormat(r_description, "<objc object %p>", HeldObject(value));
}

// The entries are positional and must keep the order of the struct's fields.
constexpr KvCustomTypeInfoCallbacks kObjectCallbacks = {
    0, ObjectDestroy, ObjectCopy, ObjectEqual, ObjectHash, ObjectDescribe, nullptr, nullptr,
};

// A new object value; without a runtime it never holds an object.
bool CreateObject(KvObjcObjectRef &r_object) {
    KvValueRef created = nullptr;
    if (!KvValueCreateCustom(kKvObjcObjectTypeInfo, sizeof(void *), created))
        return false;
    auto value = static_cast<KvObjcObjectRef>(created);
    // Stored explicitly so that the equal, hash and describe callbacks read a defined pointer.
    // r_object is set only after this, so a failed creation leaves it as it was.
    HeldObject(value) = nullptr;
    r_object = value;
    return true;
}

// The id types share one shape; they differ in what export stores and in
// their descriptions.
void IdFinalize(void *) {}

// Serves as both move and copy in the descriptor, since an id here is bare pointer bytes: nothing
// is retained for the target, and the source needs no clearing. memcpy makes no demand on the
// alignment of either address.
bool IdCopy(const KvForeignTypeDescriptor *, void *source, void *target) {
    memcpy(target, source, sizeof(void *));
    return true;
}

bool IdEqual(const KvForeignTypeDescriptor *, void *, void *, bool &r_equal) {
    r_equal = true;
    return true;
}

bool IdHash(const KvForeignTypeDescriptor *, void *contents, uint32_t &r_hash) {
    void *pointer;
    memcpy(&pointer, contents, sizeof pointer);
    r_hash = KvHashPointer(pointer);
    return true;
}

// The foreign contents and the ownership flag are ignored, so the pointer being imported is lost
// and the result is a new object holding null. The caller receives the reference made by
// CreateObject.
bool IdImport(const KvForeignTypeDescriptor *, void *, bool, KvValueRef &r_value) {
    KvObjcObjectRef object = nullptr;
    if (!CreateObject(object))
        return false;
    r_value = object;
    return true;
}

bool IdExportHeld(const KvForeignTypeDescriptor *, KvValueRef value, bool release, void *contents) {
    // The pointer is read before the release below, which may end the value's life and its payload
    // with it.
    void *pointer = HeldObject(value);
    memcpy(contents, &pointer, sizeof pointer);
    if (release)
        KvValueRelease(value);
    return true;
}

// Stores a null pointer whatever the value holds, yet still honours release, since otherwise the
// reference handed over by the caller would leak.
bool IdExportNothing(const KvForeignTypeDescriptor *, KvValueRef value, bool release, void *contents) {
    memset(contents, 0, sizeof(void *));
    if (release)
        KvValueRelease(value);
    return true;
}

// The format must contain exactly one %p, because one pointer is all that is passed for it.
bool DescribeId(const char *format, void *contents, KvStringRef &r_description) {
    void *pointer;
    memcpy(&pointer, contents, sizeof pointer);
    return KvStringFormat(r_description, format, pointer);
}

bool IdDescribe(const KvForeignTypeDescriptor *, void *contents, KvStringRef &r_description) {
    return DescribeId("<objc id %p>", contents, r_description);
}

bool RetainedIdDescribe(const KvForeignTypeDescriptor *, void *contents, KvStringRef &r_description) {
    return DescribeId("<objc retained id %p>", contents, r_description);
}

bool AutoreleasedIdDescribe(const KvForeignTypeDescriptor *, void *contents, KvStringRef &r_description) {
    return DescribeId("<objc autoreleased id %p>", contents, r_description);
}

constexpr KvForeignLayoutCode kIdLayout[] = {kKvForeignLayoutCodePointer};

bool CreateIdType(const char *name, decltype(KvForeignTypeDescriptor::exportValue) exportValue,
                  decltype(KvForeignTypeDescriptor::describe) describe, KvTypeInfoRef &r_typeinfo) {
    // Starting from an all-zero descriptor leaves the fields not named below at null or zero. Only
    // exportValue and describe vary between the id types.
    KvForeignTypeDescriptor descriptor = {};
    descriptor.size = sizeof(void *);
    descriptor.baseType = kKvNullTypeInfo;
    // Reads the global at the time of the call, so the object type must already exist when an id
    // type is made.
    descriptor.bridgeType = kKvObjcObjectTypeInfo;
    descriptor.layout = kIdLayout;
    descriptor.layoutCount = 1;
    descriptor.finalize = IdFinalize;
    descriptor.move = IdCopy;
    descriptor.copy = IdCopy;
    descriptor.equal = IdEqual;
    descriptor.hash = IdHash;
    descriptor.importValue = IdImport;
    descriptor.exportValue = exportValue;
    descriptor.describe = describe;
    descriptor.promotedType = kKvNullTypeInfo;
    return KvNamedForeignTypeInfoCreate(KvNAME(name), &descriptor, r_typeinfo);
}

} // namespace

// The order matters: the object type comes first because CreateIdType uses it as the bridge type.
// The chain stops at the first failure, and types made before it stay in their globals, as nothing
// is undone here.
bool KvObjcModuleInitialize() {
    return KvNamedCustomTypeInfoCreate(KvNAME("com.ombrelix.objc.ObjcObject"), kKvNullTypeInfo, &kObjectCallbacks,
                                       kKvObjcObjectTypeInfo) &&
           CreateIdType("com.ombrelix.objc.Id", IdExportHeld, IdDescribe, kKvObjcIdTypeInfo) &&
           CreateIdType("com.ombrelix.objc.RetainedId", IdExportNothing, RetainedIdDescribe,
                        kKvObjcRetainedIdTypeInfo) &&
           CreateIdType("com.ombrelix.objc.AutoreleasedId", IdExportNothing, AutoreleasedIdDescribe,
                        kKvObjcAutoreleasedIdTypeInfo);
}

void KvObjcModuleFinalize() {
    // The id types go before the object type they name as their bridge type. Clearing each global
    // makes the accessors below return null afterwards.
    for (KvTypeInfoRef *type : {&kKvObjcIdTypeInfo, &kKvObjcRetainedIdTypeInfo, &kKvObjcAutoreleasedIdTypeInfo,
                                &kKvObjcObjectTypeInfo}) {
        KvValueRelease(*type);
        *type = nullptr;
    }
}

// This accessor and the three after it return the global without retaining it, so the caller gets
// no reference of its own.
KV_API KvTypeInfoRef KvObjcObjectTypeInfo() {
    return kKvObjcObjectTypeInfo;
}

KV_API KvTypeInfoRef KvObjcIdTypeInfo() {
    return kKvObjcIdTypeInfo;
}

KV_API KvTypeInfoRef KvObjcRetainedIdTypeInfo() {
    return kKvObjcRetainedIdTypeInfo;
}

KV_API KvTypeInfoRef KvObjcAutoreleasedIdTypeInfo() {
    return kKvObjcAutoreleasedIdTypeInfo;
}

// All three creators ignore the id they are given and neither keep nor release it; each yields an
// object holding null. On failure r_object is unchanged.
KV_API bool KvObjcObjectCreateWithId(void *, KvObjcObjectRef &r_object) {
    return CreateObject(r_object);
}

KV_API bool KvObjcObjectCreateWithRetainedId(void *, KvObjcObjectRef &r_object) {
    return CreateObject(r_object);
}

KV_API bool KvObjcObjectCreateWithAutoreleasedId(void *, KvObjcObjectRef &r_object) {
    return CreateObject(r_object);
}

// Reads the payload, which is null for an object made by CreateObject, whereas the next two return
// null without looking at their argument.
KV_API void *KvObjcObjectGetId(KvObjcObjectRef object) {
    return HeldObject(object);
}

KV_API void *KvObjcObjectGetRetainedId(KvObjcObjectRef) {
    return nullptr;
}

KV_API void *KvObjcObjectGetAutoreleasedId(KvObjcObjectRef) {
    return nullptr;
}

// The handler and the context value are neither stored nor retained, so the returned object has no
// tie to them. Null means that creation failed.
KV_API KvObjcObjectRef KvObjcObjectCreateActionProxy(KvHandlerRef, KvValueRef) {
    KvObjcObjectRef object = nullptr;
    if (!CreateObject(object))
        return nullptr;
    return object;
}

KV_API void *KvObjcObjectGetActionProxySelector() {
    return nullptr;
}

// Like the three delegate functions after it, this fails without writing its out parameter, so a
// caller must not read the object afterwards.
KV_API bool KvObjcCreateDelegate(KvStringRef, KvArrayRef, KvObjcObjectRef &) {
    return false;
}

KV_API bool KvObjcCreateDelegateWithContext(KvStringRef, KvArrayRef, KvValueRef, KvObjcObjectRef &) {
    return false;
}

KV_API bool KvObjcCreateInformalDelegate(KvProperListRef, KvArrayRef, KvObjcObjectRef &) {
    return false;
}

KV_API bool KvObjcCreateInformalDelegateWithContext(KvProperListRef, KvArrayRef, KvValueRef, KvObjcObjectRef &) {
    return false;
}

// There is nothing to start, because the types are created by KvObjcModuleInitialize.
KV_API bool KvObjcBuiltinModuleStart() {
    return true;
}

KV_API void KvObjcBuiltinModuleStop() {}
