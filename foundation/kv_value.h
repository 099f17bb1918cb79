// The generic value operations: retain and release, copies, equality, hash,
// description and interning, dispatching on the value's kind.
#pragma once

#include "foundation/kv_base.h"

KV_API KvValueRef KvValueRetain(KvValueRef value);
// Null is ignored; the last release destroys the value.
KV_API void KvValueRelease(KvValueRef value);
KV_API uint32_t KvValueGetRetainCount(KvValueRef value);
KV_API uint32_t KvValueGetTypeCode(KvValueRef value);
// The builtin typeinfo of the kind, or the typeinfo the value carries.
KV_API KvTypeInfoRef KvValueGetTypeInfo(KvValueRef value);

// Immutable copies (per kind).
KV_API bool KvValueCopy(KvValueRef value, KvValueRef &r_copy);
KV_API bool KvValueCopyAndRelease(KvValueRef value, KvValueRef &r_copy);

// Mutability of custom values only; false for every other kind.
KV_API bool KvValueIsMutable(KvValueRef value);
KV_API bool KvValueMutableCopy(KvValueRef value, KvValueRef &r_copy);
KV_API bool KvValueMutableCopyAndRelease(KvValueRef value, KvValueRef &r_copy);

KV_API bool KvValueIsEqualTo(KvValueRef left, KvValueRef right);
KV_API uint32_t KvValueHash(KvValueRef value);
KV_API bool KvValueCopyDescription(KvValueRef value, KvStringRef &r_description);

// Unique values compare by pointer: null, booleans, names, singleton custom
// values and interned values.
KV_API bool KvValueIsUnique(KvValueRef value);
KV_API bool KvValueInter(KvValueRef value, KvValueRef &r_unique);
KV_API bool KvValueInterAndRelease(KvValueRef value, KvValueRef &r_unique);

// A zero-filled custom value with payload_size bytes after its typeinfo.
KV_API bool KvValueCreateCustom(KvTypeInfoRef typeinfo, size_t payload_size, KvValueRef &r_value);
// Builds the description and discards it.
KV_API void KvValueLog(KvValueRef value);

KV_API bool KvBooleanCreateWithBool(bool value, KvBooleanRef &r_boolean);

extern "C" {
KV_EXPORT extern KvValueRef kKvNull;
KV_EXPORT extern KvBooleanRef kKvTrue;
KV_EXPORT extern KvBooleanRef kKvFalse;
}
