// Sets of indices as bit limbs; copies always duplicate the limbs.
#include <algorithm>
#include <cstring>

#include "foundation/kv_auto.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_set.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/module_lifecycle.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// Index i is bit i % 32 of limb i / 32, so 70 is bit 6 of limb 2. Trailing zero limbs are allowed:
// the same set can have different limb counts, and equality and hashing must allow for that.
struct __KvSet : __KvValue {
    uint32_t *limbs;
    uint32_t limbCount;
};

namespace {

constexpr uint32_t kMutableFlag = 1;

// Shared immutable empty set, holding one reference from module initialization until finalization.
KvSetRef g_KvEmptySet = nullptr;

bool IsMutable(KvSetRef set) {
    return KvValueHasFlag(set, kMutableFlag);
}

// Limbs past the end read as zero, which lets sets of different lengths be compared limb by limb.
uint32_t LimbAt(KvSetRef set, uint32_t index) {
    return index < set->limbCount ? set->limbs[index] : 0;
}

bool CreateWithLimbs(const uint32_t *limbs, uint32_t count, bool mutable_form, KvSetRef &r_set) {
    __KvSet *set;
    if (!KvValueAllocateCell(kKvValueTypeCodeSet, set))
        return false;
    // With a count of 0 neither field is written, so an empty set relies on a new cell starting
    // out zeroed.
    if (count != 0) {
        void *block;
        if (!KvMemoryAllocateCopy(limbs, sizeof(uint32_t) * count, &block)) {
            KvValueRelease(set);
            return false;
        }
        set->limbs = static_cast<uint32_t *>(block);
        set->limbCount = count;
    }
    if (mutable_form)
        set->flags |= kMutableFlag;
    r_set = set;
    return true;
}

// Makes room for at least count limbs and does not shrink. Callers OR bits straight into the added
// limbs, so these must come back from the reallocation as zero. On failure the set's fields stay
// as they were.
bool Grow(KvSetRef set, uint32_t count) {
    if (count <= set->limbCount)
        return true;
    void *block = set->limbs;
    size_t old_count = set->limbCount;
    if (!KvMemoryReallocateArray(count, sizeof(uint32_t), &block, &old_count))
        return false;
    set->limbs = static_cast<uint32_t *>(block);
    set->limbCount = count;
    return true;
}

// Count of limbs up to the last non-zero one.
uint32_t SignificantLimbs(KvSetRef set) {
    // Limbs {5, 0, 0} give 1, and a set with only zero limbs gives 0.
    uint32_t count = set->limbCount;
    while (count > 0 && set->limbs[count - 1] == 0)
        count--;
    return count;
}

} // namespace

bool KvSetCreateSingleton(uint32_t index, KvSetRef &r_set) {
    return KvSetCreateWithIndices(&index, 1, r_set);
}

bool KvSetCreateWithIndices(const uint32_t *indices, uint32_t count, KvSetRef &r_set) {
    if (count == 0) {
        // Needs the module to be initialized, since the shared set is handed out with an extra
        // reference.
        r_set = KvRetain(g_KvEmptySet);
        return true;
    }
    KvAutoSet set;
    if (!KvSetCreateMutable(set.OutRef()))
        return false;
    // Order does not matter, and a duplicate sets the same bit again. An early return lets the
    // holder release the partial set.
    for (uint32_t i = 0; i < count; i++)
        if (!KvSetIncludeIndex(set, indices[i]))
            return false;
    // The set has not been handed out yet, so it can be frozen in place without a copy.
    KvValueSetFlag(set.Get(), kMutableFlag, false);
    r_set = set.Take();
    return true;
}

// Takes over the limbs block without copying, so it must come from the allocator that SetDestroy
// frees with. On failure the block still belongs to the caller. The result is immutable.
bool KvSetCreateWithLimbsAndRelease(uint32_t *limbs, uint32_t limb_count, KvSetRef &r_set) {
    __KvSet *set;
    if (!KvValueAllocateCell(kKvValueTypeCodeSet, set))
        return false;
    set->limbs = limbs;
    set->limbCount = limb_count;
    r_set = set;
    return true;
}

bool KvSetCreateMutable(KvSetRef &r_set) {
    return CreateWithLimbs(nullptr, 0, true, r_set);
}

bool KvSetCopy(KvSetRef set, KvSetRef &r_copy) {
    if (!IsMutable(set)) {
        r_copy = KvRetain(set);
        return true;
    }
    return CreateWithLimbs(set->limbs, set->limbCount, false, r_copy);
}

bool KvSetCopyAndRelease(KvSetRef set, KvSetRef &r_copy) {
    if (!IsMutable(set)) {
        r_copy = set;
        return true;
    }
    // A sole owner can freeze the set in place. Otherwise the other holders must keep a mutable
    // set, so the limbs are duplicated.
    if (KvValueGetRetainCount(set) == 1) {
        KvValueSetFlag(set, kMutableFlag, false);
        r_copy = set;
        return true;
    }
    if (!CreateWithLimbs(set->limbs, set->limbCount, false, r_copy))
        return false;
    KvValueRelease(set);
    return true;
}

bool KvSetMutableCopy(KvSetRef set, KvSetRef &r_copy) {
    return CreateWithLimbs(set->limbs, set->limbCount, true, r_copy);
}

bool KvSetMutableCopyAndRelease(KvSetRef set, KvSetRef &r_copy) {
    // An interned or shared constant is never changed in place.
    if (KvValueGetRetainCount(set) == 1 && !KvValueIsInterned(set) && set != g_KvEmptySet) {
        KvValueSetFlag(set, kMutableFlag, true);
        r_copy = set;
        return true;
    }
    // If the copy fails, the caller's reference has not been released and the set is still theirs.
    if (!KvSetMutableCopy(set, r_copy))
        return false;
    KvValueRelease(set);
    return true;
}

bool KvSetIsMutable(KvSetRef set) {
    return IsMutable(set);
}

bool KvSetIsEmpty(KvSetRef set) {
    return SignificantLimbs(set) == 0;
}

bool KvSetIsEqualTo(KvSetRef left, KvSetRef right) {
    // Goes by the longer set, so {2} equals {2, 0} but not {2, 1}.
    uint32_t count = std::max(left->limbCount, right->limbCount);
    for (uint32_t i = 0; i < count; i++)
        if (LimbAt(left, i) != LimbAt(right, i))
            return false;
    return true;
}

bool KvSetContains(KvSetRef set, KvSetRef other) {
    uint32_t count = std::max(set->limbCount, other->limbCount);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t a = LimbAt(set, i);
        // Contained means that OR adds no new bit. With a = 0110, other = 0010 leaves 0110 and
        // passes, while other = 1000 gives 1110 and fails. An empty other is contained in any set.
        if ((a | LimbAt(other, i)) != a)
            return false;
    }
    return true;
}

bool KvSetIntersects(KvSetRef set, KvSetRef other) {
    // The shorter length is enough, because a limb that one set lacks cannot share a bit.
    uint32_t count = std::min(set->limbCount, other->limbCount);
    for (uint32_t i = 0; i < count; i++)
        if ((set->limbs[i] & other->limbs[i]) != 0)
            return true;
    return false;
}

bool KvSetContainsIndex(KvSetRef set, uint32_t index) {
    // The bounds test must come first, as it guards the limb read. An index past the limbs is
    // simply absent.
    return index / 32 < set->limbCount && (set->limbs[index / 32] & (1u << (index % 32))) != 0;
}

bool KvSetIncludeIndex(KvSetRef set, uint32_t index) {
    if (!IsMutable(set))
        return false;
    // Index 70 needs 70 / 32 + 1 = 3 limbs. Storage follows the highest index, not the number of
    // members, so a single large index allocates all the limbs below it.
    if (!Grow(set, index / 32 + 1))
        return false;
    set->limbs[index / 32] |= 1u << (index % 32);
    return true;
}

bool KvSetExcludeIndex(KvSetRef set, uint32_t index) {
    if (!IsMutable(set))
        return false;
    // An index past the limbs is already absent, which counts as success. Clearing a bit may leave
    // trailing zero limbs.
    if (index / 32 < set->limbCount)
        set->limbs[index / 32] &= ~(1u << (index % 32));
    return true;
}

bool KvSetUnion(KvSetRef set, KvSetRef other) {
    if (!IsMutable(set))
        return false;
    // Growing first gives each limb of other a matching limb here. If it fails, no bit has been
    // changed.
    if (!Grow(set, other->limbCount))
        return false;
    for (uint32_t i = 0; i < other->limbCount; i++)
        set->limbs[i] |= other->limbs[i];
    return true;
}

bool KvSetIntersect(KvSetRef set, KvSetRef other) {
    if (!IsMutable(set))
        return false;
    uint32_t count = std::min(set->limbCount, other->limbCount);
    for (uint32_t i = 0; i < count; i++)
        set->limbs[i] &= other->limbs[i];
    // Limbs that other lacks would be ANDed with zero, so they are dropped by lowering the count.
    // The block is not reallocated.
    set->limbCount = count;
    return true;
}

bool KvSetDifference(KvSetRef set, KvSetRef other) {
    if (!IsMutable(set))
        return false;
    // Limbs past the end of other have nothing to remove and stay as they are.
    uint32_t count = std::min(set->limbCount, other->limbCount);
    for (uint32_t i = 0; i < count; i++)
        set->limbs[i] &= ~other->limbs[i];
    return true;
}

// Finds the first member at or after the cursor, which starts at 0 and is then left just past the
// member found. Changing the set between calls is possible, since the cursor is only an index.
bool KvSetIterate(KvSetRef set, uint32_t &x_cursor, uint32_t &r_index) {
    // 64 bits are needed because a set that includes the highest index has 2^27 limbs, and 2^27 *
    // 32 does not fit in 32 bits.
    uint64_t end = uint64_t(set->limbCount) * 32;
    uint64_t index = x_cursor;
    while (index < end) {
        // The shift drops members below the cursor. For {1, 70} and cursor 2, limb 0 becomes 0,
        // limb 1 is 0, and limb 2 has 6 trailing zeros, giving 64 + 6 = 70.
        uint32_t limb = set->limbs[index / 32] >> (index % 32);
        if (limb == 0) {
            // Nothing more in this limb: on to the next one.
            index = (index / 32 + 1) * 32;
            continue;
        }
        // The count of trailing zeros is undefined for 0, which the test above has ruled out.
        index += uint32_t(__builtin_ctz(limb));
        r_index = uint32_t(index);
        x_cursor = uint32_t(index + 1);
        return true;
    }
    return false;
}

// The pointer is borrowed from the set and may go stale once the set grows or is released. The
// count can include trailing zero limbs.
const uint32_t *KvSetGetLimbs(KvSetRef set, uint32_t &r_limb_count) {
    r_limb_count = set->limbCount;
    return set->limbs;
}

namespace kv_kind {

void SetDestroy(KvSetRef set) {
    KvMemoryDeallocate(set->limbs);
}

bool SetIsEqualTo(KvSetRef left, KvSetRef right) {
    return KvSetIsEqualTo(left, right);
}

uint32_t SetHash(KvSetRef set) {
    uint32_t hash = 0;
    // Skipping trailing zero limbs gives equal sets equal hashes, whatever their limb counts.
    uint32_t count = SignificantLimbs(set);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t limb = set->limbs[i];
        // Bytes are laid out lowest first by hand, so the hash does not depend on the machine's
        // byte order.
        uint8_t bytes[4] = {uint8_t(limb), uint8_t(limb >> 8), uint8_t(limb >> 16), uint8_t(limb >> 24)};
        hash = KvHashBytesStream(hash, bytes, 4);
    }
    return hash;
}

// Writes members in ascending order, such as {1,70}, or {} for an empty set.
bool SetCopyDescription(KvSetRef set, KvStringRef &r_description) {
    KvAutoString description;
    if (!KvStringCreateMutable(0, description.OutRef()) || !KvStringAppendFormat(description, "{"))
        return false;
    uint32_t cursor = 0, index;
    bool first = true;
    while (KvSetIterate(set, cursor, index)) {
        // Members are unsigned: "%d" would show those past 2^31 as negative.
        if (!KvStringAppendFormat(description, "%s%u", first ? "" : ",", index))
            return false;
        first = false;
        // The cursor cannot move past the last index: it would wrap to 0.
        if (index == UINT32_MAX)
            break;
    }
    if (!KvStringAppendFormat(description, "}"))
        return false;
    return KvStringCopyAndRelease(description.Take(), r_description);
}

} // namespace kv_kind

bool KvSetModuleInitialize() {
    // Must run before an empty index list is turned into a set, which retains this one.
    return CreateWithLimbs(nullptr, 0, false, g_KvEmptySet);
}

void KvSetModuleFinalize() {
    // Gives up the module's reference only, so a holder that retained the set keeps it alive.
    KvValueRelease(g_KvEmptySet);
    g_KvEmptySet = nullptr;
}
