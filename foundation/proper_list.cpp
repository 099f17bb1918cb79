// Proper lists: creation, copy-on-write copies, conversions and queries.
#include <cstring>

#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/proper_list_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// The one shared empty list, null until module initialization. KvProperListCreate and
// KvProperListMap retain it for empty results instead of allocating a new cell.
KvProperListRef kKvEmptyProperList = nullptr;

using kv_proper_list::Contents;
using kv_proper_list::IsIndirect;

namespace {

// The flags are added to those the allocator set in the header. No contents are assigned here, so
// a list that starts empty depends on the allocated cell reading as length 0.
bool Allocate(uint32_t flags, KvProperListRef &r_list) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeProperList, sizeof(__KvProperList), &cell))
        return false;
    r_list = static_cast<KvProperListRef>(cell);
    r_list->header.flags |= flags;
    return true;
}

// Only a list marked unfrozen is walked, so making an edited list immutable
// again costs what the edits added, not the whole list.
bool FreezeElements(KvProperListRef list) {
    if ((list->header.flags & kKvProperListFlagUnfrozen) == 0)
        return true;
    for (uint32_t i = 0; i < list->length; i++) {
        KvValueRef frozen;
        // The element's reference is consumed and the frozen copy takes its slot. If one fails,
        // the unfrozen mark stays set, so a later attempt walks the whole list again.
        if (!KvValueCopyAndRelease(list->elements[i], frozen))
            return false;
        list->elements[i] = frozen;
    }
    list->header.flags &= ~kKvProperListFlagUnfrozen;
    return true;
}

// Moves the elements of a mutable list into a new immutable target and leaves the list as a shell
// pointing at it. Copies can then share the target by retaining it, and MakeDirect undoes the step
// before the next edit.
bool MakeIndirect(KvProperListRef list) {
    if (IsIndirect(list))
        return true;
    KvProperListRef target;
    if (!Allocate(0, target))
        return false;
    target->elements = list->elements;
    target->length = list->length;
    target->capacity = list->capacity;
    // The mark has to reach the target before FreezeElements runs, since an unmarked list is
    // skipped and would keep mutable elements.
    target->header.flags |= list->header.flags & kKvProperListFlagUnfrozen;
    if (!FreezeElements(target)) {
        // The list still owns this array, so the target must let go of it before the release;
        // otherwise destroying the target would release the elements and free the storage under
        // the list.
        target->elements = nullptr;
        target->length = 0;
        target->capacity = 0;
        KvValueRelease(target);
        return false;
    }
    list->target = target;
    list->length = 0;
    list->capacity = 0;
    // The shell stays mutable but drops the unfrozen mark, because the elements now in the target
    // have all been frozen.
    list->header.flags = (list->header.flags & ~kKvProperListFlagUnfrozen) | kKvProperListFlagIndirect;
    return true;
}

// The range clamped to the list: [r_start, r_end).
void Clamp(uint32_t length, KvIndexRange range, uint32_t &r_start, uint32_t &r_end) {
    // An offset past the end gives an empty range at the end: with 8 elements and offset 10, both
    // bounds become 8.
    r_start = range.offset < length ? range.offset : length;
    // Limits the span so that offset plus span cannot wrap. With offset 5, length 0xFFFFFFFF and 8
    // elements, the span becomes 0xFFFFFFFA, the sum 0xFFFFFFFF, and the range [5, 8).
    uint32_t span = range.length < 0xFFFFFFFFu - range.offset ? range.length : 0xFFFFFFFFu - range.offset;
    uint32_t end = range.offset + span;
    r_end = end < length ? end : length;
    if (r_end < r_start)
        r_end = r_start;
}

// Both lists must already be resolved through Contents, and position plus the needle's length must
// not exceed the list's length, as nothing is checked here. The direction changes only the order
// of comparison, not the answer: three elements are compared as 2, 1, 0 when fromLast is set. An
// empty needle matches.
bool MatchesAt(KvProperListRef list, KvProperListRef needle, uint32_t position, bool fromLast) {
    uint32_t count = needle->length;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t i = fromLast ? count - 1 - k : k;
        if (!KvValueIsEqualTo(list->elements[position + i], needle->elements[i]))
            return false;
    }
    return true;
}

// A list that takes over an array of retained elements.
bool AdoptElements(KvValueRef *elements, uint32_t length, KvProperListRef &r_list) {
    // On failure the caller still owns the array and the references in it, and has to release them
    // itself.
    if (!Allocate(0, r_list))
        return false;
    r_list->elements = elements;
    r_list->length = length;
    r_list->capacity = length;
    kv_proper_list::NoteAddedValues(r_list, elements, length);
    return true;
}

} // namespace

// Must be called for values put into a list. If an unfrozen one went unnoted, FreezeElements would
// skip the list and an immutable copy could still change through that element. The mark is only
// ever set here; freezing clears it.
void kv_proper_list::NoteAddedValues(KvProperListRef list, const KvValueRef *values, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        if (!KvValueIsFrozen(values[i])) {
            list->header.flags |= kKvProperListFlagUnfrozen;
            return;
        }
}

// Gives an indirect list its own element storage so that it can be edited without changing the
// copies that share its target.
bool kv_proper_list::MakeDirect(KvProperListRef list) {
    if (!IsIndirect(list))
        return true;
    KvProperListRef target = list->target;
    // A target can carry the mark when it is an immutable list created from unfrozen values, so
    // the mark has to follow the elements back.
    list->header.flags |= target->header.flags & kKvProperListFlagUnfrozen;
    // Nobody else holds the target, so its array can be taken over without retaining anything.
    // Emptying the target first means the release below frees no elements.
    if (target->header.references == 1) {
        list->elements = target->elements;
        list->length = target->length;
        list->capacity = target->capacity;
        target->elements = nullptr;
        target->length = 0;
        target->capacity = 0;
    } else {
        // Other holders still read the target, so the list gets a new array with its own reference
        // to each element. An empty target needs no block and leaves the pointer null.
        void *block = nullptr;
        if (target->length > 0 && !KvMemoryAllocate(sizeof(KvValueRef) * target->length, &block))
            return false;
        KvValueRef *elements = static_cast<KvValueRef *>(block);
        for (uint32_t i = 0; i < target->length; i++)
            elements[i] = KvValueRetain(target->elements[i]);
        list->elements = elements;
        list->length = target->length;
        list->capacity = target->length;
    }
    list->header.flags &= ~kKvProperListFlagIndirect;
    // Drops the reference the shell held. In the shared case the other holders keep the target
    // alive; in the sole-owner case this destroys the emptied cell.
    KvValueRelease(target);
    return true;
}

// Inserts before index, which must not exceed the list's length, or the unsigned tail size in the
// memmove would wrap. The list takes its own references, so the caller keeps those in values. The
// values must not lie in the list's own storage, which may be moved or shifted before they are
// read.
bool kv_proper_list::InsertValues(KvProperListRef list, uint32_t index, const KvValueRef *values, uint32_t count) {
    if (count == 0)
        return MakeDirect(list);
    if (!MakeDirect(list))
        return false;
    // Added in 64 bits so that a total beyond the 32-bit length is detected rather than wrapped.
    uint64_t needed = uint64_t(list->length) + count;
    if (needed > 0xFFFFFFFFu)
        return KvErrorThrowOutOfMemory();
    if (needed > list->capacity) {
        // Half as much again: pushing one element at a time then costs
        // amortised constant time with any allocator.
        uint64_t grown = uint64_t(list->capacity) + list->capacity / 2;
        // With capacity 10, one more element grows the block to 15, while eight more need 18 and
        // get exactly 18. This also covers capacities 0 and 1, where adding half adds nothing.
        if (grown < needed)
            grown = needed;
        // Growing by half may pass the 32-bit limit even when the needed size does not, so the
        // exact size is used instead.
        if (grown > 0xFFFFFFFFu)
            grown = needed;
        void *block = list->elements;
        if (!KvMemoryReallocate(block, sizeof(KvValueRef) * size_t(grown), &block))
            return false;
        list->elements = static_cast<KvValueRef *>(block);
        list->capacity = uint32_t(grown);
    }
    KvValueRef *elements = list->elements;
    // The regions can overlap, hence memmove. Inserting 2 values at index 1 of 4 moves the 3
    // references at 1 to 3 up to 3 to 5.
    memmove(elements + index + count, elements + index, sizeof(KvValueRef) * (list->length - index));
    for (uint32_t i = 0; i < count; i++)
        elements[index + i] = KvValueRetain(values[i]);
    list->elements = elements;
    list->length += count;
    NoteAddedValues(list, values, count);
    return true;
}

// Creates an immutable list that retains the given values as they are. Mutable values are not
// copied, only recorded by the unfrozen mark.
bool KvProperListCreate(const KvValueRef *values, uint32_t count, KvProperListRef &r_list) {
    if (count == 0) {
        r_list = static_cast<KvProperListRef>(KvValueRetain(kKvEmptyProperList));
        return true;
    }
    void *block;
    if (!KvMemoryAllocate(sizeof(KvValueRef) * count, &block))
        return false;
    KvValueRef *elements = static_cast<KvValueRef *>(block);
    // Adopting the array at length 0 before any value is retained means that a failure here has
    // only the block to free. The length and the mark are filled in afterwards.
    if (!AdoptElements(elements, 0, r_list)) {
        KvMemoryDeallocate(block);
        return false;
    }
    for (uint32_t i = 0; i < count; i++)
        elements[i] = KvValueRetain(values[i]);
    r_list->length = count;
    r_list->capacity = count;
    kv_proper_list::NoteAddedValues(r_list, elements, count);
    return true;
}

bool KvProperListCreateMutable(KvProperListRef &r_list) { return Allocate(kKvProperListFlagMutable, r_list); }

// Reads count items laid end to end, each descriptor->size bytes, and collects them in a temporary
// mutable list that becomes the immutable result.
bool KvProperListCreateWithForeignValues(KvTypeInfoRef typeinfo, const void *values, uint32_t count,
                                         KvProperListRef &r_list) {
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(typeinfo);
    KvProperListRef list;
    if (!KvProperListCreateMutable(list))
        return false;
    const unsigned char *bytes = static_cast<const unsigned char *>(values);
    for (uint32_t i = 0; i < count; i++) {
        void *contents = const_cast<unsigned char *>(bytes + descriptor->size * i);
        KvValueRef element;
        bool made;
        // A type with an import function yields its bridged value; any other type is wrapped in a
        // foreign value of the given type.
        if (descriptor->importValue != nullptr) {
            made = descriptor->importValue(descriptor, contents, false, element);
        } else {
            KvForeignValueRef foreign;
            made = KvForeignValueCreate(typeinfo, contents, foreign);
            element = foreign;
        }
        if (!made || !KvProperListPushElementOntoBack(list, element)) {
            if (made)
                KvValueRelease(element);
            KvValueRelease(list);
            return false;
        }
        // The list holds its own reference after the push, so the local one is dropped.
        KvValueRelease(element);
    }
    // The temporary list is direct and has a single owner, so it is turned immutable in place
    // without copying the array.
    return KvProperListCopyAndRelease(list, r_list);
}

// Produces a contiguous block of foreign items which the caller then owns, along with any
// resources the items hold. An element must be a foreign value of exactly this type, or of its
// bridge type when the type can export. Any other element makes the call return false without
// raising an error here.
bool KvProperListConvertToForeignValues(KvProperListRef list, KvTypeInfoRef typeinfo, void *&r_block,
                                        uint32_t &r_count) {
    const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(typeinfo);
    KvProperListRef contents = Contents(list);
    size_t total = descriptor->size * contents->length;
    void *block;
    // An empty list still asks for one byte, so success hands back a real block with a count of 0.
    if (!KvMemoryNew(total > 0 ? total : 1, &block))
        return false;
    unsigned char *bytes = static_cast<unsigned char *>(block);
    for (uint32_t i = 0; i < contents->length; i++) {
        KvValueRef element = contents->elements[i];
        KvTypeInfoRef elementType = KvValueGetTypeInfo(element);
        void *place = bytes + descriptor->size * i;
        bool converted = false;
        if (elementType == typeinfo)
            converted = descriptor->copy(descriptor, KvForeignValueGetContentsPtr(static_cast<KvForeignValueRef>(element)),
                                         place);
        else if (elementType == descriptor->bridgeType && descriptor->exportValue != nullptr)
            converted = descriptor->exportValue(descriptor, element, false, place);
        if (!converted) {
            // What was converted so far may own resources.
            for (uint32_t j = 0; j < i; j++)
                descriptor->finalize(bytes + descriptor->size * j);
            KvMemoryDelete(block);
            return false;
        }
    }
    r_block = block;
    r_count = contents->length;
    return true;
}

// An immutable list is its own copy. A mutable one moves its elements to a shared target, so
// copying again before an edit just retains the same target.
bool KvProperListCopy(KvProperListRef list, KvProperListRef &r_copy) {
    if (!KvProperListIsMutable(list)) {
        r_copy = static_cast<KvProperListRef>(KvValueRetain(list));
        return true;
    }
    if (!MakeIndirect(list))
        return false;
    r_copy = static_cast<KvProperListRef>(KvValueRetain(list->target));
    return true;
}

// Consumes the caller's reference on success only; after a failure the caller still owns the list.
bool KvProperListCopyAndRelease(KvProperListRef list, KvProperListRef &r_copy) {
    if (!KvProperListIsMutable(list)) {
        r_copy = list;
        return true;
    }
    // A direct list with one owner can become immutable in place, since no other holder could
    // notice the change. Its elements must be frozen first.
    if (!IsIndirect(list) && list->header.references == 1) {
        if (!FreezeElements(list))
            return false;
        list->header.flags &= ~kKvProperListFlagMutable;
        r_copy = list;
        return true;
    }
    if (!MakeIndirect(list))
        return false;
    // The target is retained before the list is released, because that release may destroy the
    // shell and drop the shell's reference to the target.
    r_copy = static_cast<KvProperListRef>(KvValueRetain(list->target));
    KvValueRelease(list);
    return true;
}

// Allocates only a new shell over shared contents; the elements are copied later, if the new list
// is edited while the target is still shared.
bool KvProperListMutableCopy(KvProperListRef list, KvProperListRef &r_copy) {
    if (KvProperListIsMutable(list) && !MakeIndirect(list))
        return false;
    // Only mutable lists are made indirect here, so an immutable list holds its elements itself
    // and can serve directly as the target. This keeps indirection one level deep, which
    // MakeDirect relies on.
    KvProperListRef target = KvProperListIsMutable(list) ? list->target : list;
    KvProperListRef copy;
    if (!Allocate(kKvProperListFlagMutable | kKvProperListFlagIndirect, copy))
        return false;
    copy->target = static_cast<KvProperListRef>(KvValueRetain(target));
    r_copy = copy;
    return true;
}

bool KvProperListMutableCopyAndRelease(KvProperListRef list, KvProperListRef &r_copy) {
    // An interned list is shared through the unique-value table even when it
    // has a single owner, so it is never made mutable in place.
    if (list->header.references == 1 && !KvValueIsInterned(list)) {
        // The module's own reference to the empty list keeps its count above one while a caller
        // also holds it, so the shared empty list does not reach this branch.
        list->header.flags |= kKvProperListFlagMutable;
        r_copy = list;
        return true;
    }
    if (!KvProperListMutableCopy(list, r_copy))
        return false;
    KvValueRelease(list);
    return true;
}

// The range is clamped, not rejected: offset 2 and length 10 on five elements give the last three.
// An empty range yields the shared empty list.
bool KvProperListCopySublist(KvProperListRef list, KvIndexRange range, KvProperListRef &r_sublist) {
    KvProperListRef contents = Contents(list);
    uint32_t start, end;
    Clamp(contents->length, range, start, end);
    return KvProperListCreate(contents->elements + start, end - start, r_sublist);
}

// The callback must store a reference that the new list can own, as the results are adopted
// without another retain. It must not edit the source list, whose contents are resolved once
// before the loop.
bool KvProperListMap(KvProperListRef list, KvProperListMapCallback callback, KvProperListRef &r_list,
                     void *context) {
    KvProperListRef contents = Contents(list);
    uint32_t length = contents->length;
    if (length == 0) {
        r_list = static_cast<KvProperListRef>(KvValueRetain(kKvEmptyProperList));
        return true;
    }
    void *block;
    if (!KvMemoryAllocate(sizeof(KvValueRef) * length, &block))
        return false;
    KvValueRef *mapped = static_cast<KvValueRef *>(block);
    for (uint32_t i = 0; i < length; i++) {
        if (!callback(context, contents->elements[i], mapped[i])) {
            // The callback that failed is taken to have produced nothing, so only the results
            // before i are released.
            for (uint32_t j = 0; j < i; j++)
                KvValueRelease(mapped[j]);
            KvMemoryDeallocate(block);
            return false;
        }
    }
    if (!AdoptElements(mapped, length, r_list)) {
        for (uint32_t j = 0; j < length; j++)
            KvValueRelease(mapped[j]);
        KvMemoryDeallocate(block);
        return false;
    }
    return true;
}

bool KvProperListConvertToArray(KvProperListRef list, KvArrayRef &r_array) {
    KvProperListRef contents = Contents(list);
    KvArrayRef array;
    if (!KvArrayCreateMutable(array))
        return false;
    for (uint32_t i = 0; i < contents->length; i++) {
        // Array keys start at 1, so list element 0 is stored under key 1.
        if (!KvArrayStoreValueAtIndex(array, static_cast<int32_t>(i + 1), contents->elements[i])) {
            KvValueRelease(array);
            return false;
        }
    }
    return KvArrayCopyAndRelease(array, r_array);
}

bool KvProperListIsMutable(KvProperListRef list) { return (list->header.flags & kKvProperListFlagMutable) != 0; }

uint32_t KvProperListGetLength(KvProperListRef list) { return Contents(list)->length; }

bool KvProperListIsEmpty(KvProperListRef list) { return KvProperListGetLength(list) == 0; }

// The list must not be empty, as no check is made. The reference returned is borrowed from the
// list.
KvValueRef KvProperListFetchHead(KvProperListRef list) { return Contents(list)->elements[0]; }

KvValueRef KvProperListFetchTail(KvProperListRef list) {
    KvProperListRef contents = Contents(list);
    // On an empty list the unsigned subtraction would wrap, so the caller must rule that case out.
    return contents->elements[contents->length - 1];
}

// An index past the end gives kKvNull rather than an error. The result is not retained, so a
// caller that outlives the list's hold on it must retain it.
KvValueRef KvProperListFetchElementAtIndex(KvProperListRef list, uint32_t index) {
    KvProperListRef contents = Contents(list);
    return index < contents->length ? contents->elements[index] : kKvNull;
}

// The cursor holds the index of the next element and must start at 0. At the end the call returns
// false and leaves r_element unchanged.
bool KvProperListIterate(KvProperListRef list, uintptr_t &x_cursor, KvValueRef &r_element) {
    KvProperListRef contents = Contents(list);
    if (x_cursor >= contents->length)
        return false;
    r_element = contents->elements[x_cursor];
    x_cursor += 1;
    return true;
}

// Stops at the first callback that returns false and passes that on; an empty list gives true.
bool KvProperListApply(KvProperListRef list, KvProperListApplyCallback callback, void *context) {
    KvProperListRef contents = Contents(list);
    for (uint32_t i = 0; i < contents->length; i++)
        if (!callback(context, contents->elements[i]))
            return false;
    return true;
}

bool KvProperListIsEqualTo(KvProperListRef left, KvProperListRef right) {
    KvProperListRef a = Contents(left);
    KvProperListRef b = Contents(right);
    if (a->length != b->length)
        return false;
    for (uint32_t i = 0; i < a->length; i++)
        if (!KvValueIsEqualTo(a->elements[i], b->elements[i]))
            return false;
    return true;
}

bool KvProperListBeginsWithList(KvProperListRef list, KvProperListRef prefix) {
    KvProperListRef a = Contents(list);
    KvProperListRef b = Contents(prefix);
    // The length test must come first, since MatchesAt does not check bounds. An empty prefix
    // matches any list.
    return b->length <= a->length && MatchesAt(a, b, 0, false);
}

bool KvProperListEndsWithList(KvProperListRef list, KvProperListRef suffix) {
    KvProperListRef a = Contents(list);
    KvProperListRef b = Contents(suffix);
    // With 5 elements and a suffix of 2, the comparison starts at 3. The length test keeps this
    // subtraction from wrapping.
    return b->length <= a->length && MatchesAt(a, b, a->length - b->length, false);
}

// An empty list counts as a list of any type.
bool KvProperListIsListOfType(KvProperListRef list, KvValueTypeCode code) {
    KvProperListRef contents = Contents(list);
    for (uint32_t i = 0; i < contents->length; i++)
        if (KvValueGetTypeCode(contents->elements[i]) != code)
            return false;
    return true;
}

bool KvProperListIsHomogeneous(KvProperListRef list, KvValueTypeCode &r_code) {
    KvProperListRef contents = Contents(list);
    if (contents->length == 0) {
        // No element decides the type here, so the null code is reported along with true. A list
        // holding only nulls can give the same answer.
        r_code = kKvValueTypeCodeNull;
        return true;
    }
    KvValueTypeCode code = static_cast<KvValueTypeCode>(KvValueGetTypeCode(contents->elements[0]));
    if (!KvProperListIsListOfType(list, code))
        return false;
    r_code = code;
    return true;
}

bool KvProperListFirstIndexOfElement(KvProperListRef list, KvValueRef value, uint32_t offset, uint32_t &r_index) {
    // The largest length stands for the rest of the list, and Clamp cuts it to the end. The index
    // found is relative to offset.
    return KvProperListFirstIndexOfElementInRange(list, value, KvIndexRange{offset, 0xFFFFFFFFu}, r_index);
}

bool KvProperListFirstIndexOfElementInRange(KvProperListRef list, KvValueRef value, KvIndexRange range,
                                            uint32_t &r_index) {
    KvProperListRef contents = Contents(list);
    uint32_t start, end;
    Clamp(contents->length, range, start, end);
    for (uint32_t i = start; i < end; i++) {
        if (KvValueIsEqualTo(contents->elements[i], value)) {
            // The index counts from the clamped start: a match at element 5 in a range starting at
            // 2 gives 3, and the caller adds the offset back.
            r_index = i - start;
            return true;
        }
    }
    return false;
}

bool KvProperListLastIndexOfElementInRange(KvProperListRef list, KvValueRef value, KvIndexRange range,
                                           uint32_t &r_index) {
    KvProperListRef contents = Contents(list);
    uint32_t start, end;
    Clamp(contents->length, range, start, end);
    // Counting with i one above the element tested lets the loop end at start 0 without the
    // unsigned index wrapping. For the range [2, 6) the first element tested is 5.
    for (uint32_t i = end; i > start; i--) {
        if (KvValueIsEqualTo(contents->elements[i - 1], value)) {
            r_index = i - 1 - start;
            return true;
        }
    }
    return false;
}

bool KvProperListFirstOffsetOfList(KvProperListRef list, KvProperListRef needle, uint32_t offset,
                                   uint32_t &r_offset) {
    return KvProperListFirstOffsetOfListInRange(list, needle, KvIndexRange{offset, 0xFFFFFFFFu}, r_offset);
}

bool KvProperListFirstOffsetOfListInRange(KvProperListRef list, KvProperListRef needle, KvIndexRange range,
                                          uint32_t &r_offset) {
    KvProperListRef haystack = Contents(list);
    KvProperListRef pattern = Contents(needle);
    uint32_t start, end;
    Clamp(haystack->length, range, start, end);
    // An empty needle is never found, unlike in the prefix and suffix tests. Rejecting a needle
    // longer than the range also keeps the loop bound from wrapping.
    if (pattern->length == 0 || pattern->length > end - start)
        return false;
    // The last candidate is included: for the range [1, 6) and a needle of 2, p runs from 1 to 4.
    for (uint32_t p = start; p <= end - pattern->length; p++) {
        if (MatchesAt(haystack, pattern, p, true)) {
            r_offset = p - start;
            return true;
        }
    }
    return false;
}

bool KvProperListLastOffsetOfListInRange(KvProperListRef list, KvProperListRef needle, KvIndexRange range,
                                         uint32_t &r_offset) {
    KvProperListRef haystack = Contents(list);
    KvProperListRef pattern = Contents(needle);
    uint32_t start, end;
    Clamp(haystack->length, range, start, end);
    if (pattern->length == 0 || pattern->length > end - start)
        return false;
    // Here p is one above the candidate, which avoids wrapping at 0. For the range [1, 6) and a
    // needle of 2, p goes from 5 down to 2 and tests positions 4 to 1.
    for (uint32_t p = end - pattern->length + 1; p > start; p--) {
        if (MatchesAt(haystack, pattern, p - 1, false)) {
            r_offset = p - 1 - start;
            return true;
        }
    }
    return false;
}

// Has to succeed before lists are created, because empty results retain this instance.
bool KvProperListModuleInitialize() { return Allocate(0, kKvEmptyProperList); }

void KvProperListModuleFinalize() {
    KvValueRelease(kKvEmptyProperList);
    kKvEmptyProperList = nullptr;
}

namespace kv_kind {

// A shell owns only its reference to the target, which releases the elements when its last holder
// goes. A direct list releases its elements and then the array.
void ProperListDestroy(KvProperListRef list) {
    if (IsIndirect(list)) {
        KvValueRelease(list->target);
        return;
    }
    for (uint32_t i = 0; i < list->length; i++)
        KvValueRelease(list->elements[i]);
    KvMemoryDeallocate(list->elements);
}

bool ProperListIsEqualTo(KvProperListRef left, KvProperListRef right) { return KvProperListIsEqualTo(left, right); }

// Equal lists have equal lengths, so the hash agrees with equality without visiting the elements.
// Different lists of the same length collide.
uint32_t ProperListHash(KvProperListRef list) { return KvProperListGetLength(list); }

bool ProperListCopyDescription(KvProperListRef list, KvStringRef &r_description) {
    KvProperListRef contents = Contents(list);
    if (contents->length == 0)
        return KvStringFormat(r_description, "[]");
    KvStringRef joined;
    if (!KvStringCreateMutable(0, joined))
        return false;
    bool ok = true;
    for (uint32_t i = 0; ok && i < contents->length; i++) {
        KvStringRef element;
        // The separator goes before every element but the first, so two elements read as "[a, b]".
        // The first failure ends the loop through ok.
        ok = (i == 0 || KvStringAppendFormat(joined, ", ")) &&
             KvValueCopyDescription(contents->elements[i], element);
        if (ok) {
            ok = KvStringAppend(joined, element);
            // The description is released whether or not the append succeeded, since it was
            // already created by then.
            KvValueRelease(element);
        }
    }
    ok = ok && KvStringFormat(r_description, "[%@]", joined);
    KvValueRelease(joined);
    return ok;
}

} // namespace kv_kind
