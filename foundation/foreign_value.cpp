// Foreign typeinfos made from descriptors, and the foreign values they type.
#include <cstring>

#include "foundation/foreign_internal.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/typeinfo_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

namespace {

// Null means a code has no native equivalent; DeriveLayoutType tests for it before building a
// structure. Bool shares the unsigned byte type with UInt8, so native calls pass the two alike.
ffi_type *ScalarLayoutType(KvForeignLayoutCode code) {
    switch (code) {
    case kKvForeignLayoutCodeVoid: return &ffi_type_void;
    case kKvForeignLayoutCodeBool: return &ffi_type_uint8;
    case kKvForeignLayoutCodeUInt8: return &ffi_type_uint8;
    case kKvForeignLayoutCodeSInt8: return &ffi_type_sint8;
    case kKvForeignLayoutCodeUInt16: return &ffi_type_uint16;
    case kKvForeignLayoutCodeSInt16: return &ffi_type_sint16;
    case kKvForeignLayoutCodeUInt32: return &ffi_type_uint32;
    case kKvForeignLayoutCodeSInt32: return &ffi_type_sint32;
    case kKvForeignLayoutCodeUInt64: return &ffi_type_uint64;
    case kKvForeignLayoutCodeSInt64: return &ffi_type_sint64;
    case kKvForeignLayoutCodeFloat: return &ffi_type_float;
    case kKvForeignLayoutCodeDouble: return &ffi_type_double;
    case kKvForeignLayoutCodePointer: return &ffi_type_pointer;
    default: return nullptr;
    }
}

// A single code is its scalar type; any other count a structure of the
// codes' types. A code without a native type leaves the layout without one.
bool DeriveLayoutType(KvTypeInfoRef typeinfo) {
    const KvForeignTypeDescriptor &descriptor = typeinfo->foreign.descriptor;
    // The scalar type is stored as it comes, null included, and still counts as success; false is
    // kept for a failed allocation. The type belongs to libffi, so ownedStructure is left unset.
    if (descriptor.layoutCount == 1) {
        typeinfo->foreign.layoutType = ScalarLayoutType(descriptor.layout[0]);
        return true;
    }
    // Checked before anything is allocated, because libffi would take a null among the elements as
    // their end. layoutType is then left unset, and LayoutsAreComplete refuses a call that needs
    // it.
    for (uint32_t i = 0; i < descriptor.layoutCount; i++)
        if (ScalarLayoutType(descriptor.layout[i]) == nullptr)
            return true;

    void *block;
    // One slot more than there are codes, for the null that ends a libffi element list: three
    // codes take four pointers. The loop below writes only the first layoutCount slots, so the
    // last must already be null in the new block.
    size_t elementsSize = sizeof(ffi_type *) * (static_cast<size_t>(descriptor.layoutCount) + 1);
    if (!KvMemoryNew(sizeof(ffi_type) + elementsSize, &block))
        return false;
    ffi_type *structure = static_cast<ffi_type *>(block);
    // The element array lies straight after the ffi_type in the same block, so freeing that block
    // frees both.
    ffi_type **elements = reinterpret_cast<ffi_type **>(structure + 1);
    for (uint32_t i = 0; i < descriptor.layoutCount; i++)
        elements[i] = ScalarLayoutType(descriptor.layout[i]);
    // Zero size and alignment make ffi_prep_cif work both out from the elements.
    structure->size = 0;
    structure->alignment = 0;
    structure->type = FFI_TYPE_STRUCT;
    structure->elements = elements;
    typeinfo->foreign.ownedStructure = structure;
    typeinfo->foreign.layoutType = structure;
    return true;
}

// A value may hold a named typeinfo, while the descriptor sits in the structural one behind it.
// The typeinfo must already have been set by Finish.
const KvForeignTypeDescriptor &DescriptorOf(KvForeignValueRef value) {
    return KvTypeInfoFollowNamed(value->typeinfo)->foreign.descriptor;
}

// The cell of a new value; its typeinfo stays unset until the contents are
// in, so that a failed fill is freed without finalising anything.
bool AllocateValue(const KvForeignTypeDescriptor &descriptor, KvForeignValueRef &r_value) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeForeignValue, sizeof(__KvForeignValue) + descriptor.size, &cell))
        return false;
    r_value = static_cast<KvForeignValueRef>(cell);
    return true;
}

// Shared last step of the three ways to make a value. The typeinfo is stored as passed, not
// followed to its structure, so the value keeps its named type; the retain is the reference
// ForeignValueDestroy gives back.
bool Finish(KvTypeInfoRef typeinfo, bool filled, KvForeignValueRef value, KvForeignValueRef &r_value) {
    if (!filled) {
        KvValueRelease(value);
        return false;
    }
    value->typeinfo = static_cast<KvTypeInfoRef>(KvValueRetain(typeinfo));
    r_value = value;
    return true;
}

} // namespace

bool KvForeignTypeInfoCreate(const KvForeignTypeDescriptor *descriptor, KvTypeInfoRef &r_typeinfo) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeTypeInfo, sizeof(__KvTypeInfo), &cell))
        return false;
    KvTypeInfoRef typeinfo = static_cast<KvTypeInfoRef>(cell);
    typeinfo->header.flags |= kKvTypeInfoKindForeign;

    // The codes are copied, one byte each, so the typeinfo does not depend on the caller's array.
    void *layout = nullptr;
    if (descriptor->layoutCount > 0 && !KvMemoryNew(descriptor->layoutCount, &layout)) {
        KvValueRelease(typeinfo);
        return false;
    }
    if (layout != nullptr)
        memcpy(layout, descriptor->layout, descriptor->layoutCount);

    KvForeignTypeDescriptor &copy = typeinfo->foreign.descriptor;
    // The assignment copies bare pointers, so layout is then pointed at the copied codes and the
    // three typeinfos are retained.
    copy = *descriptor;
    copy.layout = static_cast<const KvForeignLayoutCode *>(layout);
    KvValueRetain(copy.baseType);
    KvValueRetain(copy.bridgeType);
    KvValueRetain(copy.promotedType);

    if (!DeriveLayoutType(typeinfo)) {
        KvValueRelease(typeinfo);
        return false;
    }
    // Callers get the interned typeinfo, which need not be the cell built above.
    KvValueRef unique;
    if (!KvValueInterAndRelease(typeinfo, unique))
        return false;
    r_typeinfo = static_cast<KvTypeInfoRef>(unique);
    return true;
}

// The pointer leads into the typeinfo itself, so it is good only while that typeinfo lives.
const KvForeignTypeDescriptor *KvForeignTypeInfoGetDescriptor(KvTypeInfoRef typeinfo) {
    return &KvTypeInfoFollowNamed(typeinfo)->foreign.descriptor;
}

ffi_type *KvForeignTypeInfoGetLayoutType(KvTypeInfoRef typeinfo) {
    return KvTypeInfoFollowNamed(typeinfo)->foreign.layoutType;
}

bool KvForeignValueCreate(KvTypeInfoRef typeinfo, void *contents, KvForeignValueRef &r_value) {
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(typeinfo);
    KvForeignValueRef value;
    if (!AllocateValue(*descriptor, value))
        return false;
    bool filled = descriptor->copy(descriptor, contents, value->contents);
    return Finish(typeinfo, filled, value, r_value);
}

// Works as KvForeignValueCreate does, but through the descriptor's move callback instead of copy.
// If the cell cannot be allocated, move has not run and contents are untouched.
bool KvForeignValueCreateAndRelease(KvTypeInfoRef typeinfo, void *contents, KvForeignValueRef &r_value) {
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(typeinfo);
    KvForeignValueRef value;
    if (!AllocateValue(*descriptor, value))
        return false;
    bool filled = descriptor->move(descriptor, contents, value->contents);
    return Finish(typeinfo, filled, value, r_value);
}

void *KvForeignValueGetContentsPtr(KvForeignValueRef value) { return value->contents; }

bool KvForeignValueExport(KvTypeInfoRef typeinfo, KvValueRef value, KvForeignValueRef &r_value) {
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(typeinfo);
    // A type with no exportValue gives a plain false, with no error thrown here.
    if (descriptor->exportValue == nullptr)
        return false;
    KvForeignValueRef foreign;
    if (!AllocateValue(*descriptor, foreign))
        return false;
    bool filled = descriptor->exportValue(descriptor, value, false, foreign->contents);
    return Finish(typeinfo, filled, foreign, r_value);
}

namespace kv_kind {

void ForeignValueDestroy(KvForeignValueRef value) {
    if (value->typeinfo == nullptr)
        return;
    // The contents go first, since the descriptor that holds finalize lives in the typeinfo, which
    // the next release may free.
    DescriptorOf(value).finalize(value->contents);
    KvValueRelease(value->typeinfo);
}

bool ForeignValueIsEqualTo(KvForeignValueRef left, KvForeignValueRef right) {
    // Names are not followed here, so a value typed by a named typeinfo differs from one typed
    // directly by its structure, even with the same contents.
    if (left->typeinfo != right->typeinfo)
        return false;
    const KvForeignTypeDescriptor &descriptor = DescriptorOf(left);
    bool equal = false;
    return descriptor.equal(&descriptor, left->contents, right->contents, equal) && equal;
}

uint32_t ForeignValueHash(KvForeignValueRef value) {
    const KvForeignTypeDescriptor &descriptor = DescriptorOf(value);
    uint32_t hash = 0;
    if (!descriptor.hash(&descriptor, value->contents, hash))
        return 0;
    return hash;
}

bool ForeignValueCopyDescription(KvForeignValueRef value, KvStringRef &r_description) {
    const KvForeignTypeDescriptor &descriptor = DescriptorOf(value);
    // Without a describe callback the text shows the address of the value cell, not its contents.
    if (descriptor.describe != nullptr)
        return descriptor.describe(&descriptor, value->contents, r_description);
    return KvStringFormat(r_description, "<foreign: %p>", static_cast<void *>(value));
}

} // namespace kv_kind
