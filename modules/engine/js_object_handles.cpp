// JavaScript object handles and the web-host module's foreign handlers. The
// desktop players have no page to run script in; a handle turned into a
// pointer comes back only while it lives, so no stray address is ever read
// as a value.
#include <unordered_set>

#include "foundation/kv_custom_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/engine/kv_js_object.h"

// Doubles as the mark that the type has been made: KvEmscriptenModuleInitialize does its work only
// while this is null.
KvTypeInfoRef kKvJSObjectTypeInfo = nullptr;

namespace {

// The id means nothing to this code; it is kept, compared and given back. The release callback may
// be null.
struct Payload {
    uintptr_t id;
    KvJSObjectRelease release;
};

// The handles alive now (engine thread only).
std::unordered_set<KvValueRef> &LiveHandles() {
    // Holds addresses without retaining them; a retained handle would stay alive for good and
    // HandleDestroy would never take it out.
    static std::unordered_set<KvValueRef> s_live;
    return s_live;
}

Payload &PayloadOf(KvValueRef value) {
    return *static_cast<Payload *>(KvCustomValueGetPayloadPtr(reinterpret_cast<KvCustomValueRef>(value)));
}

// The address leaves the set before the callback runs, so a callback that asks for this pointer is
// refused instead of getting a handle that is being destroyed.
void HandleDestroy(KvValueRef value) {
    LiveHandles().erase(value);
    const Payload &payload = PayloadOf(value);
    if (payload.release != nullptr)
        payload.release(payload.id);
}

// Handles are shared, not duplicated, so the release callback runs once per created handle however
// many copies are made.
bool HandleCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

// Only the ids count: two handles created separately with id 5 are equal, although each has its
// own address in the live set. HandleHash uses the id alone, which keeps equal handles on equal
// hashes.
bool HandleEqual(KvValueRef left, KvValueRef right) {
    return PayloadOf(left).id == PayloadOf(right).id;
}

uint32_t HandleHash(KvValueRef value) {
    return KvHashUSize(PayloadOf(value).id);
}

bool HandleDescribe(KvValueRef value, KvStringRef &r_description) {
    return KvStringFormat(r_description, "<javascript object %llu>", (unsigned long long)PayloadOf(value).id);
}

const KvCustomTypeInfoCallbacks kHandleCallbacks = {
    0, HandleDestroy, HandleCopy, HandleEqual, HandleHash, HandleDescribe, nullptr, nullptr,
};

} // namespace

KV_API KvTypeInfoRef KvJSObjectTypeInfo(void) {
    return kKvJSObjectTypeInfo;
}

KV_API bool KvEmscriptenModuleInitialize(void) {
    if (kKvJSObjectTypeInfo != nullptr)
        return true;
    return KvNamedCustomTypeInfoCreate(KvNAME("com.ombrelix.emscripten.JSObject"), kKvNullTypeInfo,
                                       &kHandleCallbacks, kKvJSObjectTypeInfo);
}

// Makes the type itself when needed, so no start call has to come first. If it fails, no handle
// exists to call release, and the id stays with the caller.
KV_API bool KvJSObjectCreate(uintptr_t id, KvJSObjectRelease release, KvValueRef &r_handle) {
    if (!KvEmscriptenModuleInitialize())
        return false;
    KvValueRef value = nullptr;
    if (!KvValueCreateCustom(kKvJSObjectTypeInfo, sizeof(Payload), value))
        return false;
    // The payload is complete before the handle is listed as live or handed out.
    PayloadOf(value) = Payload{id, release};
    LiveHandles().insert(value);
    r_handle = value;
    return true;
}

// The handle must be one from KvJSObjectCreate; null or another type of value is not caught here.
KV_API uintptr_t KvJSObjectGetID(KvValueRef handle) {
    return PayloadOf(handle).id;
}

KV_API bool KvEmscriptenEvaluateJavaScriptWithArguments(KvStringRef, KvProperListRef, KvValueRef &) {
    return false;
}

KV_API bool KvEmscriptenWrapJSEventHandler(KvHandlerRef, void *&) {
    return false;
}

// The pointer carries no reference, so somebody has to keep the handle alive until it is turned
// back.
KV_API void KvEmscriptenPointerFromJSObject(KvValueRef pObj, void *&r_ptr) {
    r_ptr = pObj;
}

KV_API void KvEmscriptenPointerToJSObject(void *pPtr, KvValueRef &r_obj) {
    KvValueRef handle = static_cast<KvValueRef>(pPtr);
    // The pointer is only compared as an address and not followed, so any bit pattern can be
    // tested; null is never in the set and ends in the error.
    if (LiveHandles().count(handle) == 0) {
        KvErrorThrowGeneric(KvSTR("not a JavaScript object"));
        return;
    }
    r_obj = KvValueRetain(handle);
}
