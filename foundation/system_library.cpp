// Library values: custom values that hold a loaded native module.
#include <cstring>

#include "foundation/kv_custom_value.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_name.h"
#include "foundation/kv_system.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/system_internal.h"
#include "foundation/system_platform.h"

namespace {

// Wraps a platform module handle in a reference-counted custom value whose payload is that single
// pointer. The creators get a handle from the platform body and pass it to LibraryCreate, which
// moves ownership into a new value; path and symbol requests hand the stored pointer back to the
// platform. The type info kept here is shared by all library values, so LibraryTypeInfoCreate has
// to succeed before one can be made.
KvTypeInfoRef s_library_typeinfo = nullptr;

// Returns a reference into the payload, so the same helper serves both for reading the handle and
// for storing it.
void *&Handle(KvValueRef library) {
    return *static_cast<void **>(KvCustomValueGetPayloadPtr(static_cast<KvCustomValueRef>(library)));
}

void LibraryDestroy(KvValueRef library) {
    if (Handle(library) != nullptr)
        kv_system_platform::LibraryClose(Handle(library));
    Handle(library) = nullptr;
}

// Copies share one payload. With release set the caller's own reference becomes the copy,
// otherwise a further reference is taken, so the handle is still closed just once.
bool LibraryCopy(KvValueRef library, bool release, KvValueRef &r_copy) {
    r_copy = release ? library : KvValueRetain(library);
    return true;
}

// Two values made separately are equal when the platform gave both the same pointer. LibraryHash
// hashes that pointer too, so equal values hash alike.
bool LibraryEqual(KvValueRef left, KvValueRef right) {
    return Handle(left) == Handle(right);
}

uint32_t LibraryHash(KvValueRef library) {
    return KvHashPointer(Handle(library));
}

const KvCustomTypeInfoCallbacks kLibraryCallbacks = {
    0, LibraryDestroy, LibraryCopy, LibraryEqual, LibraryHash, nullptr, nullptr, nullptr,
};

// A library value holding the handle; the handle is closed if none can be made.
bool LibraryCreate(void *handle, KvSLibraryRef &r_library) {
    KvValueRef library = nullptr;
    if (!KvValueCreateCustom(s_library_typeinfo, sizeof(void *), library)) {
        kv_system_platform::LibraryClose(handle);
        return false;
    }
    Handle(library) = handle;
    r_library = static_cast<KvSLibraryRef>(library);
    return true;
}

} // namespace

namespace kv_system_shared {

bool LibraryTypeInfoCreate() {
    static const char kTypeName[] = "ombrelix.system.Library";
    KvNameRef type_name = nullptr;
    if (!KvNameCreateWithNativeChars(kTypeName, uint32_t(strlen(kTypeName)), type_name))
        return false;
    bool made = KvNamedCustomTypeInfoCreate(type_name, kKvNullTypeInfo, &kLibraryCallbacks, s_library_typeinfo);
    // The local reference to the name is dropped on success and failure alike.
    KvValueRelease(type_name);
    return made;
}

void LibraryTypeInfoRelease() {
    KvValueRelease(s_library_typeinfo);
    s_library_typeinfo = nullptr;
}

} // namespace kv_system_shared

KvTypeInfoRef KvSLibraryTypeInfo(void) {
    return s_library_typeinfo;
}

bool KvSLibraryCreateWithPath(KvStringRef path, KvSLibraryRef &r_library) {
    void *handle = nullptr;
    if (!kv_system_platform::LibraryOpen(path, handle))
        return false;
    return LibraryCreate(handle, r_library);
}

bool KvSLibraryCreateWithAddress(const void *address, KvSLibraryRef &r_library) {
    void *handle = nullptr;
    if (!kv_system_platform::LibraryOpenContaining(address, handle))
        return false;
    return LibraryCreate(handle, r_library);
}

bool KvSLibraryCopyNativePath(KvSLibraryRef library, KvStringRef &r_path) {
    return kv_system_platform::LibraryCopyNativePath(Handle(library), r_path);
}

// Works through a temporary native path, which is released whether or not the conversion succeeds.
bool KvSLibraryCopyPath(KvSLibraryRef library, KvStringRef &r_path) {
    KvStringRef native = nullptr;
    if (!kv_system_platform::LibraryCopyNativePath(Handle(library), native))
        return false;
    bool converted = kv_system_platform::PathFromNative(native, r_path);
    KvValueRelease(native);
    return converted;
}

void *KvSLibraryLookupSymbol(KvSLibraryRef library, KvStringRef name) {
    return kv_system_platform::LibraryLookupSymbol(Handle(library), name);
}
