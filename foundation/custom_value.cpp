// Custom values: each operation runs the callback of the value's custom
// typeinfo, or the default when the typeinfo has none.
#include "foundation/custom_value_internal.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/value_kind_hooks.h"

namespace {

// Runs each operation on a custom value through the callback table of its typeinfo, and checks
// both the table and the callback for null before calling. Where a callback is absent the value
// acts as an immutable object compared and hashed by address. The singleton flag forces identity
// for equality and hashing even when callbacks exist. The typeinfo field must stay set until
// destruction ends, since each lookup goes through it.
const KvCustomTypeInfoCallbacks *Callbacks(KvCustomValueRef value) {
    return KvCustomTypeInfoGetCallbacks(value->typeinfo);
}

} // namespace

KV_API KvTypeInfoRef KvCustomValueGetTypeInfo(KvCustomValueRef value) { return value->typeinfo; }

KV_API void *KvCustomValueGetPayloadPtr(KvCustomValueRef value) {
    return reinterpret_cast<uint8_t *>(value) + kKvCustomValueHeaderSize;
}

KV_API bool KvCustomValueIsSingleton(KvCustomValueRef value) {
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(value);
    return callbacks != nullptr && (callbacks->flags & kKvCustomTypeInfoFlagSingleton) != 0;
}

KV_API bool KvCustomValueIsMutable(KvCustomValueRef value) {
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(value);
    return callbacks != nullptr && callbacks->isMutable != nullptr && callbacks->isMutable(value);
}

KV_API bool KvCustomValueCopy(KvCustomValueRef value, bool release, KvValueRef &r_copy) {
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(value);
    if (callbacks != nullptr && callbacks->copy != nullptr)
        return callbacks->copy(value, release, r_copy);
    // With no copy callback an immutable value serves as its own copy, while a mutable one fails
    // and leaves r_copy unset.
    if (KvCustomValueIsMutable(value))
        return false;
    // With release the caller's reference moves into r_copy; otherwise a new one is retained, so
    // the caller keeps its own.
    r_copy = release ? KvValueRef(value) : KvValueRetain(value);
    return true;
}

KV_API bool KvCustomValueMutableCopy(KvCustomValueRef value, bool release, KvValueRef &r_copy) {
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(value);
    if (callbacks == nullptr || callbacks->mutableCopy == nullptr)
        return false;
    return callbacks->mutableCopy(value, release, r_copy);
}

namespace kv_kind {

// The value core frees the cell; the typeinfo reference goes with it here.
void CustomDestroy(KvCustomValueRef value) {
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(value);
    // The callback must run before the release below, which may drop the last reference to the
    // typeinfo that supplies it.
    if (callbacks != nullptr && callbacks->destroy != nullptr)
        callbacks->destroy(value);
    KvValueRelease(value->typeinfo);
    value->typeinfo = nullptr;
}

bool CustomIsEqualTo(KvCustomValueRef left, KvCustomValueRef right) {
    if (left == right)
        return true;
    // The equal callback therefore only sees two distinct values that share one typeinfo.
    if (left->typeinfo != right->typeinfo || KvCustomValueIsSingleton(left))
        return false;
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(left);
    return callbacks != nullptr && callbacks->equal != nullptr && callbacks->equal(left, right);
}

uint32_t CustomHash(KvCustomValueRef value) {
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(value);
    // Singletons are equal by identity only, so they hash by address even when a hash callback
    // exists.
    if (callbacks != nullptr && callbacks->hash != nullptr && !KvCustomValueIsSingleton(value))
        return callbacks->hash(value);
    return KvHashPointer(value);
}

bool CustomCopyDescription(KvCustomValueRef value, KvStringRef &r_description) {
    const KvCustomTypeInfoCallbacks *callbacks = Callbacks(value);
    if (callbacks != nullptr && callbacks->describe != nullptr)
        return callbacks->describe(value, r_description);
    return KvStringFormat(r_description, "<custom: %p>", static_cast<void *>(value));
}

} // namespace kv_kind
