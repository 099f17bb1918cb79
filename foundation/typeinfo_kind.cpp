// What the value core does with typeinfos: destroy, compare, hash, describe.
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/typeinfo_internal.h"
#include "foundation/value_kind_hooks.h"

namespace {

// One word into the hash: a multiply and a fold instead of a byte-wise
// hash of each word, as every typeinfo made is hashed to be interned.
uint32_t HashFeedWord(uint32_t hash, uint64_t word) {
    // The multiplier is odd, so the multiplication modulo 2^64 maps different inputs to different
    // products; only the fold to 32 bits can lose anything. Folding in the high half matters
    // because carries move upwards, leaving the low bits poorly mixed.
    uint64_t mixed = (uint64_t(hash) ^ word) * 0x9E3779B97F4A7C15ull;
    return uint32_t(mixed >> 32) ^ uint32_t(mixed);
}

// Feeding the address is enough where equality also compares by address, as it does for base
// types, parameter types and error messages.
uint32_t HashFeedReference(uint32_t hash, const void *reference) {
    return HashFeedWord(hash, reinterpret_cast<uintptr_t>(reference));
}

uint32_t HashFeedCount(uint32_t hash, uint32_t count) { return HashFeedWord(hash, count); }

// Names are compared without regard to case, so they are hashed by their
// caseless group rather than by their own address.
uint32_t HashFeedName(uint32_t hash, KvNameRef name) {
    return HashFeedWord(hash, KvNameGetCaselessSearchKey(name));
}

// Parameter and return types are compared by address, which works because they are interned
// themselves. The prepared layouts and call interfaces play no part: they can be filled in later
// without changing what the handler equals.
bool HandlersAreEqual(KvTypeInfoRef left, KvTypeInfoRef right) {
    const uint32_t flagMask = kKvTypeInfoFlagForeignHandler | kKvTypeInfoFlagVariadicHandler;
    if ((left->header.flags & flagMask) != (right->header.flags & flagMask))
        return false;
    if (left->handler.parameterCount != right->handler.parameterCount ||
        left->handler.returnType != right->handler.returnType)
        return false;
    for (uint32_t i = 0; i < left->handler.parameterCount; i++) {
        const KvHandlerTypeInfoParameter &a = left->handler.parameters[i];
        const KvHandlerTypeInfoParameter &b = right->handler.parameters[i];
        if (a.type != b.type || a.mode != b.mode)
            return false;
    }
    return true;
}

void DestroyHandler(KvTypeInfoRef typeinfo) {
    // Covers only the entries counted so far, so a handler given up halfway through its creation
    // can be destroyed too.
    for (uint32_t i = 0; i < typeinfo->handler.parameterCount; i++)
        KvValueRelease(typeinfo->handler.parameters[i].type);
    KvMemoryDelete(typeinfo->handler.parameters);
    KvValueRelease(typeinfo->handler.returnType);
    KvMemoryDelete(typeinfo->handler.layouts);
    KvHandlerTypeInfoCallInterface *record = typeinfo->handler.callInterfaces;
    while (record != nullptr) {
        // The link must be read before its record is freed.
        KvHandlerTypeInfoCallInterface *next = record->next;
        KvMemoryDelete(record);
        record = next;
    }
}

void DestroyForeign(KvTypeInfoRef typeinfo) {
    KvForeignTypeDescriptor &descriptor = typeinfo->foreign.descriptor;
    KvValueRelease(descriptor.baseType);
    KvValueRelease(descriptor.bridgeType);
    KvValueRelease(descriptor.promotedType);
    // The descriptor declares the layout const, but it points at a copy owned by this typeinfo, so
    // the cast only allows that copy to be freed.
    KvMemoryDelete(const_cast<KvForeignLayoutCode *>(descriptor.layout));
    // layoutType is left alone: it is either a scalar or this same structure, which would
    // otherwise be freed twice.
    KvMemoryDelete(typeinfo->foreign.ownedStructure);
}

} // namespace

namespace kv_kind {

// Gives back what the creators retained or allocated for each kind. The kind selects the union
// member, so a new kind with contents needs a case here; builtin kinds own nothing and fall to the
// default.
void TypeInfoDestroy(KvTypeInfoRef typeinfo) {
    switch (KvTypeInfoGetKind(typeinfo)) {
    case kKvTypeInfoKindAlias:
        KvValueRelease(typeinfo->alias.name);
        KvValueRelease(typeinfo->alias.target);
        break;
    case kKvTypeInfoKindNamed:
        KvValueRelease(typeinfo->named.name);
        KvValueRelease(typeinfo->named.binding);
        break;
    case kKvTypeInfoKindOptional:
        KvValueRelease(typeinfo->optional.base);
        break;
    case kKvTypeInfoKindCustom:
        KvValueRelease(typeinfo->custom.base);
        break;
    case kKvTypeInfoKindRecord:
        for (uint32_t i = 0; i < typeinfo->record.fieldCount; i++) {
            KvValueRelease(typeinfo->record.fields[i].name);
            KvValueRelease(typeinfo->record.fields[i].type);
        }
        KvMemoryDelete(typeinfo->record.fields);
        break;
    case kKvTypeInfoKindHandler:
        DestroyHandler(typeinfo);
        break;
    case kKvTypeInfoKindError:
        KvValueRelease(typeinfo->error.domain);
        KvValueRelease(typeinfo->error.message);
        break;
    case kKvTypeInfoKindForeign:
        DestroyForeign(typeinfo);
        break;
    default:
        break;
    }
}

// Decides which typeinfos interning merges, so it must agree with TypeInfoHash: whatever is equal
// here must hash alike there. Nested typeinfos are compared by address, not by walking into them.
bool TypeInfoIsEqualTo(KvTypeInfoRef left, KvTypeInfoRef right) {
    KvTypeInfoKind kind = KvTypeInfoGetKind(left);
    if (kind != KvTypeInfoGetKind(right))
        return false;
    switch (kind) {
    case kKvTypeInfoKindAlias:
        // Like named typeinfos, an alias with the empty name is its own.
        return !KvNameIsEmpty(left->alias.name) && KvNameIsEqualToCaseless(left->alias.name, right->alias.name) &&
               left->alias.target == right->alias.target;
    case kKvTypeInfoKindNamed:
        // An empty name equals nothing, so each typeinfo with an empty name stays separate. The
        // binding is ignored, since it can change after interning.
        return !KvNameIsEmpty(left->named.name) && !KvNameIsEmpty(right->named.name) &&
               KvNameIsEqualToCaseless(left->named.name, right->named.name);
    case kKvTypeInfoKindOptional:
        return left->optional.base == right->optional.base;
    case kKvTypeInfoKindCustom:
    case kKvTypeInfoKindRecord:
    case kKvTypeInfoKindForeign:
        // Never merged by content: two records with the same fields remain different types.
        return left == right;
    case kKvTypeInfoKindHandler:
        return HandlersAreEqual(left, right);
    case kKvTypeInfoKindError:
        return left->error.domain == right->error.domain && left->error.message == right->error.message;
    default:
        // Builtin kinds have no contents, so the same kind is enough, which leaves one shared
        // typeinfo for each.
        return true;
    }
}

// May give unequal typeinfos the same hash, but never equal ones different hashes. Anything that
// can change after interning must stay out of it, or a later lookup would miss the typeinfo.
uint32_t TypeInfoHash(KvTypeInfoRef typeinfo) {
    uint32_t kind = KvTypeInfoGetKind(typeinfo);
    // The kind goes in first, so that kinds with the same contents, such as an optional and an
    // alias that refer to one type, start from different values.
    uint32_t hash = HashFeedCount(0, kind);
    switch (kind) {
    case kKvTypeInfoKindAlias:
        if (KvNameIsEmpty(typeinfo->alias.name))
            return KvHashPointer(typeinfo);
        hash = HashFeedName(hash, typeinfo->alias.name);
        return HashFeedReference(hash, typeinfo->alias.target);
    case kKvTypeInfoKindNamed:
        // Leaves out the binding, because binding and unbinding happen after the name has been
        // interned. Names that differ only in case hash alike, as equality requires.
        return HashFeedName(hash, typeinfo->named.name);
    case kKvTypeInfoKindOptional:
        return HashFeedReference(hash, typeinfo->optional.base);
    case kKvTypeInfoKindCustom:
    case kKvTypeInfoKindForeign:
        return KvHashPointer(typeinfo);
    case kKvTypeInfoKindRecord:
        // Records with equal fields share a hash although equality keeps them apart, which costs a
        // comparison but merges nothing.
        hash = HashFeedCount(hash, typeinfo->record.fieldCount);
        for (uint32_t i = 0; i < typeinfo->record.fieldCount; i++) {
            hash = HashFeedReference(hash, typeinfo->record.fields[i].name);
            hash = HashFeedReference(hash, typeinfo->record.fields[i].type);
        }
        return hash;
    case kKvTypeInfoKindHandler:
        // The foreign and variadic flags are not fed in, so handlers that differ only in those
        // collide here and are told apart by HandlersAreEqual.
        hash = HashFeedCount(hash, typeinfo->handler.parameterCount);
        hash = HashFeedReference(hash, typeinfo->handler.returnType);
        for (uint32_t i = 0; i < typeinfo->handler.parameterCount; i++) {
            hash = HashFeedReference(hash, typeinfo->handler.parameters[i].type);
            hash = HashFeedCount(hash, typeinfo->handler.parameters[i].mode);
        }
        return hash;
    case kKvTypeInfoKindError:
        hash = HashFeedReference(hash, typeinfo->error.domain);
        return HashFeedReference(hash, typeinfo->error.message);
    default:
        return hash;
    }
}

// A named typeinfo prints its name, any other kind its address. An optional reads "<type: optional
// unnamed[address]>", where the address is that of the optional itself, not of its base.
bool TypeInfoCopyDescription(KvTypeInfoRef typeinfo, KvStringRef &r_description) {
    KvTypeInfoKind kind = KvTypeInfoGetKind(typeinfo);
    KvStringRef prefix = kind == kKvTypeInfoKindOptional ? KvSTR("optional ") : kKvEmptyString;
    if (kind == kKvTypeInfoKindNamed)
        return KvStringFormat(r_description, "<type: %@%@>", prefix, KvNameGetString(typeinfo->named.name));
    KvStringRef unnamed;
    if (!KvStringFormat(unnamed, "unnamed[%p]", static_cast<void *>(typeinfo)))
        return false;
    bool made = KvStringFormat(r_description, "<type: %@%@>", prefix, unnamed);
    // The intermediate string is released whether or not the final formatting worked; the caller
    // receives only r_description.
    KvValueRelease(unnamed);
    return made;
}

} // namespace kv_kind
