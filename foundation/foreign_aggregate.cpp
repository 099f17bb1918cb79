// Foreign aggregate types: C structures described by a layout string, whose
// foundation form is a proper list with one element per member.
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_foreign_aggregate.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "foundation/typeinfo_internal.h"

namespace {

// The layout code of a member letter; false for a letter that is none.
bool LetterCode(char letter, KvForeignLayoutCode &r_code) {
    // Among the letters that exist in both cases, lower case picks the unsigned code and upper
    // case the signed code of the same width, except n and N, which differ in precision. The
    // letters a, b, q and r exist in lower case only.
    switch (letter) {
    case 'a':
        r_code = kKvForeignLayoutCodeBool;
        return true;
    case 'c':
    case 'h':
        r_code = kKvForeignLayoutCodeUInt8;
        return true;
    case 'b':
    case 'C':
    case 'H':
        r_code = kKvForeignLayoutCodeSInt8;
        return true;
    case 'd':
    case 'i':
        r_code = kKvForeignLayoutCodeUInt16;
        return true;
    case 'D':
    case 'I':
        r_code = kKvForeignLayoutCodeSInt16;
        return true;
    case 'f':
        // The C long follows the platform's data model.
        r_code = KvPlatformRecordGet().cLongSize == 8 ? kKvForeignLayoutCodeUInt64 : kKvForeignLayoutCodeUInt32;
        return true;
    // The width moves offsets too: "cF" takes 16 bytes with an 8-byte long (c at 0, F at 8) but 8
    // bytes with a 4-byte one (F at 4).
    case 'F':
        r_code = KvPlatformRecordGet().cLongSize == 8 ? kKvForeignLayoutCodeSInt64 : kKvForeignLayoutCodeSInt32;
        return true;
    case 'e':
    case 'j':
    case 'o':
        r_code = kKvForeignLayoutCodeUInt32;
        return true;
    case 'E':
    case 'J':
    case 'O':
        r_code = kKvForeignLayoutCodeSInt32;
        return true;
    case 'g':
    case 'k':
    case 'l':
    case 'm':
    case 'p':
        r_code = kKvForeignLayoutCodeUInt64;
        return true;
    case 'G':
    case 'K':
    case 'L':
    case 'M':
    case 'P':
        r_code = kKvForeignLayoutCodeSInt64;
        return true;
    case 'n':
        r_code = kKvForeignLayoutCodeFloat;
        return true;
    case 'N':
    case 'q':
        r_code = kKvForeignLayoutCodeDouble;
        return true;
    case 'r':
        r_code = kKvForeignLayoutCodePointer;
        return true;
    // r_code stays unset here, so a caller may read it only after true.
    default:
        return false;
    }
}

// Byte size (and alignment) of a member.
size_t CodeSize(KvForeignLayoutCode code) {
    switch (code) {
    case kKvForeignLayoutCodeBool:
    case kKvForeignLayoutCodeUInt8:
    case kKvForeignLayoutCodeSInt8:
        return 1;
    case kKvForeignLayoutCodeUInt16:
    case kKvForeignLayoutCodeSInt16:
        return 2;
    case kKvForeignLayoutCodeUInt32:
    case kKvForeignLayoutCodeSInt32:
    case kKvForeignLayoutCodeFloat:
        return 4;
    // The 64-bit integers, double and pointer land here. A new code of another width needs its own
    // case, or the offsets of all later members shift.
    default:
        return 8;
    }
}

// The builtin scalar typeinfo through which a member imports and exports.
KvTypeInfoRef CodeTypeInfo(KvForeignLayoutCode code) {
    // Reads the global slots at call time, so it gives usable types only once
    // KvForeignValueModuleInitialize has filled them.
    switch (code) {
    case kKvForeignLayoutCodeBool:
        return kKvBoolTypeInfo;
    case kKvForeignLayoutCodeUInt8:
        return kKvUInt8TypeInfo;
    case kKvForeignLayoutCodeSInt8:
        return kKvSInt8TypeInfo;
    case kKvForeignLayoutCodeUInt16:
        return kKvUInt16TypeInfo;
    case kKvForeignLayoutCodeSInt16:
        return kKvSInt16TypeInfo;
    case kKvForeignLayoutCodeUInt32:
        return kKvUInt32TypeInfo;
    case kKvForeignLayoutCodeSInt32:
        return kKvSInt32TypeInfo;
    case kKvForeignLayoutCodeUInt64:
        return kKvUInt64TypeInfo;
    case kKvForeignLayoutCodeSInt64:
        return kKvSInt64TypeInfo;
    case kKvForeignLayoutCodeFloat:
        return kKvFloatTypeInfo;
    case kKvForeignLayoutCodeDouble:
        return kKvDoubleTypeInfo;
    default:
        return kKvPointerTypeInfo;
    }
}

// Rounds up to the next multiple and leaves a multiple as it is: (5, 4) gives 8 / 4 * 4 = 8, and
// (8, 4) gives 11 / 4 * 4 = 8. The alignment must not be zero.
size_t AlignUp(size_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// Nothing to free: members are plain bytes, and a pointer member does not own what it points to.
void AggregateFinalize(void *) {}

// Serves as both move and copy. It is shallow, so a pointer member in the target refers to the
// same object as in the source.
bool AggregateCopy(const KvForeignTypeDescriptor *descriptor, void *source, void *target) {
    memcpy(target, source, descriptor->size);
    return true;
}

// Compares the same bytes that AggregateHash hashes, so contents that are equal here also hash
// alike.
bool AggregateEqual(const KvForeignTypeDescriptor *descriptor, void *left, void *right, bool &r_equal) {
    r_equal = memcmp(left, right, descriptor->size) == 0;
    return true;
}

bool AggregateHash(const KvForeignTypeDescriptor *descriptor, void *contents, uint32_t &r_hash) {
    r_hash = KvHashBytes(contents, descriptor->size);
    return true;
}

bool AggregateDescribe(const KvForeignTypeDescriptor *, void *, KvStringRef &r_description) {
    return KvStringCopy(KvSTR("<foreign aggregate>"), r_description);
}

// One member's bytes as a foundation value.
bool ImportMember(KvForeignLayoutCode code, void *member, KvValueRef &r_element) {
    KvTypeInfoRef typeinfo = CodeTypeInfo(code);
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(typeinfo);
    // Members with a foundation form go through their scalar import, which can fail: a 64-bit
    // integer beyond 2^53 throws instead of losing digits.
    if (descriptor->bridgeType != kKvNullTypeInfo)
        return descriptor->importValue(descriptor, member, false, r_element);
    // A null pointer becomes kKvNull, which ExportMember turns back into zero bytes. It is
    // retained because the caller releases each element it gets.
    if (descriptor->isDefined != nullptr && !descriptor->isDefined(member)) {
        r_element = KvValueRetain(kKvNull);
        return true;
    }
    KvForeignValueRef value = nullptr;
    if (!KvForeignValueCreate(typeinfo, member, value))
        return false;
    r_element = value;
    return true;
}

// Walks the members with the same offset steps as KvAggregateTypeInfo and AggregateExport. The
// three must stay in step, or members are read from the wrong place.
bool AggregateImport(const KvForeignTypeDescriptor *descriptor, void *contents, bool, KvValueRef &r_value) {
    KvProperListRef list = nullptr;
    if (!KvProperListCreateMutable(list))
        return false;
    size_t offset = 0;
    for (uint32_t i = 0; i < descriptor->layoutCount; i++) {
        KvForeignLayoutCode code = descriptor->layout[i];
        offset = AlignUp(offset, CodeSize(code));
        KvValueRef element = nullptr;
        if (!ImportMember(code, static_cast<unsigned char *>(contents) + offset, element)) {
            KvValueRelease(list);
            return false;
        }
        bool pushed = KvProperListPushElementOntoBack(list, element);
        // Drops the reference ImportMember handed over, whether or not the push worked.
        KvValueRelease(element);
        if (!pushed) {
            KvValueRelease(list);
            return false;
        }
        offset += CodeSize(code);
    }
    KvProperListRef frozen = nullptr;
    if (!KvProperListCopyAndRelease(list, frozen))
        return false;
    r_value = frozen;
    return true;
}

// Writes one element into a member. False with the element's error pending,
// or with nothing pending for a type mismatch.
bool ExportMember(KvForeignLayoutCode code, KvValueRef element, void *member) {
    KvTypeInfoRef memberType = CodeTypeInfo(code);
    const KvForeignTypeDescriptor *memberDescriptor = KvForeignTypeInfoGetDescriptor(memberType);
    KvTypeInfoRef elementType = KvValueGetTypeInfo(element);

    // An exact type match copies the bytes with no conversion, so a foreign uint64 above 2^53
    // passes here although the number path below would refuse it.
    if (elementType == memberType)
        return memberDescriptor->copy(memberDescriptor,
                                      KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(element)), member);

    if (elementType == memberDescriptor->bridgeType) {
        // Only a pointer member has the null type as its bridge type. Its descriptor has no
        // exportValue to call, so the null pointer is written directly.
        if (elementType == kKvNullTypeInfo) {
            memset(member, 0, memberDescriptor->size);
            return true;
        }
        return memberDescriptor->exportValue(memberDescriptor, element, false, member);
    }

    // An unnamed foreign value whose foundation form is the member's: convert
    // through that form. A type without a form has nothing to convert through.
    if (KvTypeInfoIsForeign(elementType) && memberDescriptor->bridgeType != kKvNullTypeInfo) {
        const KvForeignTypeDescriptor *elementDescriptor = KvForeignTypeInfoGetDescriptor(elementType);
        // For example, a foreign double 3.7 meant for an 'i' member is imported as the number 3.7,
        // then exported as the 16-bit integer 3.
        if (elementDescriptor->bridgeType == memberDescriptor->bridgeType) {
            KvValueRef bridged = nullptr;
            if (!elementDescriptor->importValue(elementDescriptor,
                                                KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(element)),
                                                false, bridged))
                return false;
            bool exported = memberDescriptor->exportValue(memberDescriptor, bridged, false, member);
            KvValueRelease(bridged);
            return exported;
        }
    }
    // No error is thrown here, which is how ThrowFieldError knows to report a type mismatch.
    return false;
}

// Returns false in each case, so AggregateExport can return its result directly.
bool ThrowFieldError(uint32_t index) {
    KvStringRef reason = nullptr;
    KvErrorRef cause = nullptr;
    // Takes over the pending error, if there is one, so that its message becomes the reason inside
    // the new error.
    if (KvErrorCatch(cause)) {
        // The message is retained before the cause is released, since the cause may hold the last
        // reference to it.
        reason = static_cast<KvStringRef>(KvValueRetain(KvErrorGetMessage(cause)));
        KvValueRelease(cause);
    } else {
        reason = static_cast<KvStringRef>(KvValueRetain(KvSTR("type mismatch")));
    }
    KvNumberRef field = nullptr;
    // Fields are reported counting from 1, so index 0 appears as field 1.
    if (KvNumberCreateWithUnsignedInteger(index + 1, field))
        KvErrorCreateAndThrow(kKvForeignAggregateExportErrorTypeInfo, "field", field, "reason", reason, nullptr);
    KvValueRelease(field);
    KvValueRelease(reason);
    return false;
}

bool AggregateExport(const KvForeignTypeDescriptor *descriptor, KvValueRef value, bool release, void *contents) {
    KvProperListRef list = static_cast<KvProperListRef>(value);
    // A list of the wrong length is refused before any byte is written.
    if (KvProperListGetLength(list) != descriptor->layoutCount)
        return false;
    size_t offset = 0;
    for (uint32_t i = 0; i < descriptor->layoutCount; i++) {
        KvForeignLayoutCode code = descriptor->layout[i];
        offset = AlignUp(offset, CodeSize(code));
        if (!ExportMember(code, KvProperListFetchElementAtIndex(list, i), static_cast<unsigned char *>(contents) + offset))
            return ThrowFieldError(i);
        offset += CodeSize(code);
    }
    // The list is released only after all members are written. On failure the caller still owns
    // it, and the members before the failing one have already been stored.
    if (release)
        KvValueRelease(list);
    return true;
}

} // namespace

KV_API bool KvAggregateTypeInfo(const char *layout, KvTypeInfoRef &r_typeinfo) {
    size_t count = strlen(layout);
    void *block = nullptr;
    if (!KvMemoryAllocate(count, &block))
        return false;
    auto *codes = static_cast<KvForeignLayoutCode *>(block);
    size_t offset = 0;
    // Starts at 1 so that an empty layout still gives the final AlignUp a valid divisor.
    size_t largest = 1;
    for (size_t i = 0; i < count; i++) {
        if (!LetterCode(layout[i], codes[i])) {
            KvMemoryDeallocate(codes);
            return false;
        }
        size_t size = CodeSize(codes[i]);
        offset = AlignUp(offset, size) + size;
        if (size > largest)
            largest = size;
    }

    KvForeignTypeDescriptor descriptor = {};
    // Pads the end to the widest member, as C does so that array elements stay aligned: "gc" ends
    // at byte 9 and is rounded up to 16.
    descriptor.size = AlignUp(offset, largest);
    descriptor.baseType = kKvNullTypeInfo;
    descriptor.bridgeType = kKvProperListTypeInfo;
    descriptor.layout = codes;
    descriptor.layoutCount = static_cast<uint32_t>(count);
    descriptor.finalize = AggregateFinalize;
    descriptor.move = AggregateCopy;
    descriptor.copy = AggregateCopy;
    descriptor.equal = AggregateEqual;
    descriptor.hash = AggregateHash;
    descriptor.importValue = AggregateImport;
    descriptor.exportValue = AggregateExport;
    descriptor.describe = AggregateDescribe;
    descriptor.promotedType = kKvNullTypeInfo;

    bool created = KvForeignTypeInfoCreate(&descriptor, r_typeinfo);
    // Freed whether or not creation worked, so the typeinfo must hold its own copy of the layout.
    KvMemoryDeallocate(codes);
    return created;
}
