/*
 * Defines three foreign types that share one set of slot operations, written as templates over a
 * form. The form names the buffer's unit and converts between buffer and string; the templates
 * handle ownership, copying, comparison and null. DescriptorOf gathers a form's instances into a
 * descriptor, from which CreateType makes the named type. Start must run before any export, since
 * Export throws an error type that Start makes.
 */
#include "modules/library/foreign_string_types.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/library/handler_slots.h"

namespace {

KvTypeInfoRef s_nativeCString = nullptr;
KvTypeInfoRef s_wString = nullptr;
KvTypeInfoRef s_utf8String = nullptr;
KvTypeInfoRef s_nullInZStringError = nullptr;

// How each buffer form turns into a string and back.
struct NativeForm {
    typedef char Unit;
    static bool Import(Unit *buffer, bool release, KvStringRef &r_string) {
        return release ? KvStringCreateWithCStringAndRelease(buffer, r_string)
                       : KvStringCreateWithCString(buffer, r_string);
    }
    static bool Export(KvStringRef string, Unit *&r_buffer) { return KvStringConvertToCString(string, r_buffer); }
};

struct Utf16Form {
    typedef KvUnichar Unit;
    static bool Import(Unit *buffer, bool release, KvStringRef &r_string) {
        return release ? KvStringCreateWithWStringAndRelease(buffer, r_string)
                       : KvStringCreateWithWString(buffer, r_string);
    }
    static bool Export(KvStringRef string, Unit *&r_buffer) { return KvStringConvertToWString(string, r_buffer); }
};

struct Utf8Form {
    typedef char Unit;
    static bool Import(Unit *buffer, bool release, KvStringRef &r_string) {
        auto bytes = reinterpret_cast<uint8_t *>(buffer);
        // The byte constructors need a count, which strlen gives without the NUL; the other two
        // forms pass the buffer alone.
        auto count = uint32_t(strlen(buffer));
        return release ? KvStringCreateWithBytesAndRelease(bytes, count, kKvTextEncodingUTF8, false, r_string)
                       : KvStringCreateWithBytes(bytes, count, kKvTextEncodingUTF8, false, r_string);
    }
    static bool Export(KvStringRef string, Unit *&r_buffer) {
        return KvStringConvertToUTF8String(string, r_buffer);
    }
};

template <typename Form>
typename Form::Unit *&Buffer(void *contents) {
    return *static_cast<typename Form::Unit **>(contents);
}

template <typename Unit>
size_t UnitCount(const Unit *buffer) {
    size_t count = 0;
    while (buffer[count] != 0)
        count++;
    return count;
}

template <typename Form>
bool Initialize(void *contents) {
    Buffer<Form>(contents) = nullptr;
    return true;
}

template <typename Form>
void Finalize(void *contents) {
    // free accepts null, so an undefined slot needs no test, and clearing the slot keeps a second
    // Finalize from freeing the buffer again.
    free(Buffer<Form>(contents));
    Buffer<Form>(contents) = nullptr;
}

template <typename Form>
bool IsDefined(void *contents) {
    return Buffer<Form>(contents) != nullptr;
}

template <typename Form>
bool Move(const KvForeignTypeDescriptor *, void *source, void *target) {
    // Only the pointer is copied, and the source still holds it. The source must not be finalized
    // afterwards, or the buffer would be freed twice; a buffer already in the target would be
    // lost.
    Buffer<Form>(target) = Buffer<Form>(source);
    return true;
}

template <typename Form>
bool Copy(const KvForeignTypeDescriptor *, void *source, void *target) {
    typename Form::Unit *buffer = Buffer<Form>(source);
    if (buffer == nullptr) {
        Buffer<Form>(target) = nullptr;
        return true;
    }
    // The 1 brings the NUL along: "abc" takes 4 bytes in an 8-bit form and 8 in UTF-16.
    size_t size = (UnitCount(buffer) + 1) * sizeof *buffer;
    void *copy = nullptr;
    if (!KvMemoryAllocateCopy(buffer, size, &copy))
        return false;
    Buffer<Form>(target) = static_cast<typename Form::Unit *>(copy);
    return true;
}

// A null buffer is equal only to the same slot.
template <typename Form>
bool Equal(const KvForeignTypeDescriptor *, void *left, void *right, bool &r_equal) {
    const typename Form::Unit *a = Buffer<Form>(left);
    const typename Form::Unit *b = Buffer<Form>(right);
    if (a == nullptr || b == nullptr) {
        r_equal = left == right;
        return true;
    }
    size_t i = 0;
    // Testing only a for the NUL is enough, as a shorter b differs there and stops the loop. "ab"
    // and "abc" stop at index 2, where the NUL meets "c", so they are unequal.
    while (a[i] != 0 && a[i] == b[i])
        i++;
    r_equal = a[i] == b[i];
    return true;
}

template <typename Form>
bool Hash(const KvForeignTypeDescriptor *, void *contents, uint32_t &r_hash) {
    const typename Form::Unit *buffer = Buffer<Form>(contents);
    // The count is turned into bytes and leaves the NUL out, so "ab" in UTF-16 hashes 4 bytes.
    // Non-null buffers that Equal matches hold the same bytes and so hash alike.
    r_hash = buffer == nullptr ? 0 : KvHashBytes(buffer, UnitCount(buffer) * sizeof *buffer);
    return true;
}

// A buffer handed over belongs to the string afterwards, so the slot lets
// it go.
template <typename Form>
bool Import(const KvForeignTypeDescriptor *, void *contents, bool release, KvValueRef &r_value) {
    typename Form::Unit *buffer = Buffer<Form>(contents);
    if (buffer == nullptr) {
        // An undefined slot becomes the null value, retained because the caller receives a
        // reference in r_value.
        r_value = KvValueRetain(kKvNull);
        return true;
    }
    KvStringRef string = nullptr;
    if (!Form::Import(buffer, release, string))
        return false;
    if (release)
        Buffer<Form>(contents) = nullptr;
    r_value = string;
    return true;
}

template <typename Form>
bool Export(const KvForeignTypeDescriptor *, KvValueRef value, bool release, void *contents) {
    if (value == nullptr || KvValueGetTypeCode(value) != kKvValueTypeCodeString)
        return KvHandlerThrowReason("not a string");
    auto string = static_cast<KvStringRef>(value);
    uint32_t offset = 0;
    // A U+0000 inside the string would end the buffer early: "ab", U+0000, "c" would read back as
    // "ab". The search comes before the conversion, so this path has no buffer to free.
    if (KvStringFirstIndexOfChar(string, 0, 0, kKvCompareExact, offset))
        return KvErrorCreateAndThrow(s_nullInZStringError, nullptr);
    typename Form::Unit *buffer = nullptr;
    if (!Form::Export(string, buffer))
        return false;
    // The slot is overwritten without a free, so it must not own a buffer yet. The value is
    // released only after this, so a failed export leaves the caller's reference alone.
    Buffer<Form>(contents) = buffer;
    if (release)
        KvValueRelease(value);
    return true;
}

// The descriptor points to this array instead of holding a copy, so the array has static storage
// and outlives the local descriptor in CreateType.
constexpr KvForeignLayoutCode kPointerLayout[] = {kKvForeignLayoutCodePointer};

template <typename Form>
KvForeignTypeDescriptor DescriptorOf() {
    KvForeignTypeDescriptor descriptor = {};
    descriptor.size = sizeof(void *);
    descriptor.baseType = kKvNullTypeInfo;
    descriptor.bridgeType = kKvStringTypeInfo;
    descriptor.layout = kPointerLayout;
    descriptor.layoutCount = 1;
    descriptor.initialize = Initialize<Form>;
    descriptor.finalize = Finalize<Form>;
    descriptor.isDefined = IsDefined<Form>;
    descriptor.move = Move<Form>;
    descriptor.copy = Copy<Form>;
    descriptor.equal = Equal<Form>;
    descriptor.hash = Hash<Form>;
    descriptor.importValue = Import<Form>;
    descriptor.exportValue = Export<Form>;
    descriptor.promotedType = kKvNullTypeInfo;
    return descriptor;
}

template <typename Form>
bool CreateType(const char *name, KvTypeInfoRef &r_type) {
    KvForeignTypeDescriptor descriptor = DescriptorOf<Form>();
    return KvNamedForeignTypeInfoCreate(KvNAME(name), &descriptor, r_type);
}

} // namespace

bool KvForeignBuiltinModuleStart() {
    if (CreateType<NativeForm>("com.ombrelix.foreign.NativeCString", s_nativeCString) &&
        CreateType<Utf16Form>("com.ombrelix.foreign.WString", s_wString) &&
        CreateType<Utf8Form>("com.ombrelix.foreign.UTF8String", s_utf8String) &&
        KvNamedErrorTypeInfoCreate(KvNAME("com.ombrelix.foreign.NullInZStringError"), KvNAME("foreign"),
                                   KvSTR("cannot export char U+0000 in nul-terminated string buffer"),
                                   s_nullInZStringError))
        return true;
    // The chain above stops at the first failure, so the variables after it are still null when
    // Stop goes through all four.
    KvForeignBuiltinModuleStop();
    return false;
}

void KvForeignBuiltinModuleStop() {
    for (KvTypeInfoRef *type : {&s_nativeCString, &s_wString, &s_utf8String, &s_nullInZStringError}) {
        KvValueRelease(*type);
        *type = nullptr;
    }
}

// The accessors answer the module's own reference without retaining it, so the caller must not
// release it.
KvTypeInfoRef KvNativeCStringTypeInfo() {
    return s_nativeCString;
}

KvTypeInfoRef KvWStringTypeInfo() {
    return s_wString;
}

KvTypeInfoRef KvUTF8StringTypeInfo() {
    return s_utf8String;
}
