// The stream value: its typeinfo, creation, and the generic operations that
// dispatch to a stream's callback table.
#include "foundation/kv_custom_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"

// Defines streams as custom values whose payload starts with a pointer to a callback table,
// followed by the state of whoever created the stream. The generic operations fetch that table and
// call the matching entry, and a null entry means the stream lacks the operation, so the call
// answers false. The type below must be made by the module initializer before any stream is
// created. It is released again by the finalizer.
KvTypeInfoRef kKvStreamTypeInfo = nullptr;

namespace {

// The payload: the callbacks pointer, then the creator's state bytes.
struct StreamPayload {
    const KvStreamCallbacks *callbacks;
};

StreamPayload &PayloadOf(KvStreamRef stream) {
    return *static_cast<StreamPayload *>(KvCustomValueGetPayloadPtr(reinterpret_cast<KvCustomValueRef>(stream)));
}

// Gives the creator a chance to release what its state owns, such as a buffer. The callback must
// not free the state bytes themselves, since they are part of the value.
void StreamValueDestroy(KvValueRef value) {
    KvStreamRef stream = static_cast<KvStreamRef>(value);
    const KvStreamCallbacks *callbacks = PayloadOf(stream).callbacks;
    if (callbacks->destroy != nullptr)
        callbacks->destroy(stream);
}

bool StreamValueCopy(KvValueRef value, bool release, KvValueRef &r_copy) {
    // With release set, the caller's reference passes to r_copy; otherwise a new reference is
    // taken. Both ways give the same stream, so copies share one position.
    r_copy = release ? value : KvValueRetain(value);
    return true;
}

bool StreamValueIsEqual(KvValueRef left, KvValueRef right) {
    // Streams compare by identity, and the hash uses the same pointer, so equal streams hash
    // alike.
    return left == right;
}

uint32_t StreamValueHash(KvValueRef value) {
    return KvHashPointer(value);
}

bool StreamValueDescribe(KvValueRef, KvStringRef &) {
    return false;
}

const KvCustomTypeInfoCallbacks kStreamTypeCallbacks = {
    kKvCustomTypeInfoFlagSingleton,
    StreamValueDestroy,
    StreamValueCopy,
    StreamValueIsEqual,
    StreamValueHash,
    StreamValueDescribe,
    nullptr,
    nullptr,
};

} // namespace

bool KvStreamModuleInitialize() {
    KvNameRef name = nullptr;
    // The 20 is the length of the name without its terminator and must change together with the
    // text.
    if (!KvNameCreateWithNativeChars("ombrelix.lang.Stream", 20, name))
        return false;
    bool made = KvNamedCustomTypeInfoCreate(name, kKvNullTypeInfo, &kStreamTypeCallbacks, kKvStreamTypeInfo);
    // The local reference to the name is dropped whether or not the type was made.
    KvValueRelease(name);
    return made;
}

void KvStreamModuleFinalize() {
    KvValueRelease(kKvStreamTypeInfo);
    // Clearing the pointer keeps later callers of KvStreamTypeInfo from getting a released type.
    kKvStreamTypeInfo = nullptr;
}

// Returns the module's own reference without retaining it, and null before initialization or after
// finalization.
KV_API KvTypeInfoRef KvStreamTypeInfo(void) {
    return kKvStreamTypeInfo;
}

KV_API bool KvStreamCreate(const KvStreamCallbacks *callbacks, size_t extraBytes, KvStreamRef &r_stream) {
    // Keeps the size sum below from wrapping, which would give a block too small for the state the
    // creator then writes.
    if (extraBytes > SIZE_MAX - sizeof(StreamPayload)) {
        KvErrorThrowOutOfMemory();
        return false;
    }
    KvValueRef value = nullptr;
    if (!KvValueCreateCustom(kKvStreamTypeInfo, sizeof(StreamPayload) + extraBytes, value))
        return false;
    KvStreamRef stream = static_cast<KvStreamRef>(value);
    // Only the pointer is stored, so the table must outlive every stream that uses it. It is set
    // before the stream is handed out, because each generic operation, and destruction, reads it.
    PayloadOf(stream).callbacks = callbacks;
    r_stream = stream;
    return true;
}

KV_API const KvStreamCallbacks *KvStreamGetCallbacks(KvStreamRef stream) {
    return PayloadOf(stream).callbacks;
}

KV_API void *KvStreamGetExtraBytesPtr(KvStreamRef stream) {
    // Steps over one StreamPayload, so the creator's state starts right after the callbacks
    // pointer. The creator must use the same state type here that it gave the size of to
    // KvStreamCreate.
    return &PayloadOf(stream) + 1;
}

KV_API bool KvStreamIsReadable(KvStreamRef stream) {
    return KvStreamGetCallbacks(stream)->read != nullptr;
}

KV_API bool KvStreamIsWritable(KvStreamRef stream) {
    return KvStreamGetCallbacks(stream)->write != nullptr;
}

KV_API bool KvStreamIsMarkable(KvStreamRef stream) {
    return KvStreamGetCallbacks(stream)->mark != nullptr;
}

KV_API bool KvStreamIsSeekable(KvStreamRef stream) {
    return KvStreamGetCallbacks(stream)->seek != nullptr;
}

KV_API bool KvStreamGetAvailableForRead(KvStreamRef stream, size_t &r_available) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    // False means that the amount is unknown, not that it is zero; KvStreamMayHold relies on this
    // difference.
    return callbacks->getAvailableForRead != nullptr && callbacks->getAvailableForRead(stream, r_available);
}

KV_API bool KvStreamRead(KvStreamRef stream, void *r_buffer, size_t count) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    return callbacks->read != nullptr && callbacks->read(stream, r_buffer, count);
}

KV_API bool KvStreamGetAvailableForWrite(KvStreamRef stream, size_t &r_available) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    return callbacks->getAvailableForWrite != nullptr && callbacks->getAvailableForWrite(stream, r_available);
}

KV_API bool KvStreamWrite(KvStreamRef stream, const void *bytes, size_t count) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    return callbacks->write != nullptr && callbacks->write(stream, bytes, count);
}

KV_API bool KvStreamSkip(KvStreamRef stream, size_t count) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    // A stream's own skip is final: if it fails, the seek route is not tried.
    if (callbacks->skip != nullptr)
        return callbacks->skip(stream, count);
    if (callbacks->seek == nullptr || callbacks->tell == nullptr)
        return false;
    size_t position = 0;
    // Guards the sum against wrapping to an earlier position. With position 10 and count 5 the
    // stream seeks to 15; whether a target past the end is accepted is up to its seek callback.
    if (!callbacks->tell(stream, position) || count > SIZE_MAX - position)
        return false;
    return callbacks->seek(stream, position + count);
}

KV_API bool KvStreamMark(KvStreamRef stream, size_t limit) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    return callbacks->mark != nullptr && callbacks->mark(stream, limit);
}

KV_API bool KvStreamReset(KvStreamRef stream) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    return callbacks->reset != nullptr && callbacks->reset(stream);
}

KV_API bool KvStreamTell(KvStreamRef stream, size_t &r_position) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    return callbacks->tell != nullptr && callbacks->tell(stream, r_position);
}

KV_API bool KvStreamSeek(KvStreamRef stream, size_t position) {
    const KvStreamCallbacks *callbacks = KvStreamGetCallbacks(stream);
    return callbacks->seek != nullptr && callbacks->seek(stream, position);
}
