/*
 * Keeps one shared copy of each distinct value in a global hash table with linear probing, so
 * equal interned values end up as the same pointer. Interning hashes the value, probes for an
 * equal member and hands that back, or else stores an immutable copy under the same hash. Removal
 * leaves a marker in the slot so that later probes carry on past it, and a resize rebuilds the
 * array without markers.
 */
#include "foundation/kv_memory.h"
#include "foundation/kv_value.h"
#include "foundation/value_internal.h"
#include "foundation/value_unique_table.h"

namespace {

const uint32_t kCapacities[kKvCapacityIndexCount] = {
    0,         3,         7,         13,        23,        41,        71,        127,       191,
    251,       383,       631,       1087,      1723,      2803,      4523,      7351,      11959,
    19447,     31231,     50683,     81919,     132607,    214519,    346607,    561109,    907759,
    1468927,   2376191,   3845119,   6221311,   10066421,  16287743,  26354171,  42641881,  68996069,
    111638519, 180634607, 292272623, 472907251, 4294967295u};

// Limit on live members plus deleted slots at the capacity of the same index: index 2 has 7 slots
// and takes 6. At index 1 both numbers are 3, so the table can hold no null slot at all, which is
// why the probe loops also stop after capacity steps.
const uint32_t kThresholds[kKvCapacityIndexCount] = {
    0,        3,        6,        11,       19,       32,       52,        85,        118,      155,
    237,      390,      672,      1065,     1732,     2795,     4543,      7391,      12019,    19302,
    31324,    50629,    81956,    132580,   214215,   346784,   561026,    907847,    1468567,  2376414,
    3844982,  6221390,  10066379, 16287773, 26354132, 42641916, 68996399,  111638327, 180634415, 292272755,
    4294967295u};

// A null value marks a slot never used since the last rehash. The kept hash spares most deep
// comparisons and lets a rehash place members without hashing them again.
struct Entry {
    uint32_t hash;
    KvValueRef value;
};

KvValueRef const kDeleted = reinterpret_cast<KvValueRef>(~uintptr_t(0));

struct UniqueTable {
    Entry *entries = nullptr;
    uint8_t capacityIndex = 0;
    uint32_t count = 0;
    // Slots left by removed members; they lengthen probes until a rehash.
    uint32_t deleted = 0;

    uint32_t Capacity() const { return kCapacities[capacityIndex]; }
};

UniqueTable g_KvUniqueValueTable;

// The slot holding a member equal to value, else the first reusable slot;
// -1 when every slot is live and none matches.
int64_t Lookup(KvValueRef value, uint32_t hash) {
    UniqueTable &table = g_KvUniqueValueTable;
    uint32_t capacity = table.Capacity();
    if (capacity == 0)
        return -1;
    int64_t first_deleted = -1;
    uint32_t slot = hash % capacity;
    for (uint32_t probes = 0; probes < capacity; probes++) {
        Entry &entry = table.entries[slot];
        // An equal member would have been stored at or before this slot, so the search can end
        // here.
        if (entry.value == nullptr)
            return first_deleted >= 0 ? first_deleted : slot;
        // The marker is not a real value and must be ruled out before the equality call. The probe
        // goes on past it because a match may lie further along.
        if (entry.value == kDeleted) {
            if (first_deleted < 0)
                first_deleted = slot;
        } else if (entry.value == value || (entry.hash == hash && KvValueIsEqualTo(value, entry.value))) {
            return slot;
        }
        slot = slot + 1 == capacity ? 0 : slot + 1;
    }
    return first_deleted;
}

bool IsLive(int64_t slot) {
    if (slot < 0)
        return false;
    KvValueRef value = g_KvUniqueValueTable.entries[slot].value;
    return value != nullptr && value != kDeleted;
}

// The member found for `value`, with a reference for the caller; `release`
// consumes the caller's reference on `value`.
KvValueRef TakeMember(KvValueRef member, KvValueRef value, bool release) {
    if (member == value)
        return release ? member : KvValueRetain(member);
    // Retained before the release below, so the member outlives whatever that release destroys.
    KvValueRetain(member);
    if (release)
        KvValueRelease(value);
    return member;
}

// Compares no values, since members are already distinct, and has no bound on its loop: the array
// must have a null slot left.
uint32_t FirstEmptySlot(const Entry *entries, uint32_t capacity, uint32_t hash) {
    uint32_t slot = hash % capacity;
    while (entries[slot].value != nullptr)
        slot = slot + 1 == capacity ? 0 : slot + 1;
    return slot;
}

// A delta of 0 rehashes at the same capacity; a positive one picks the capacity for that many more
// members. The new block is obtained first, so a failure leaves the table as it was.
bool Resize(int32_t delta) {
    UniqueTable &table = g_KvUniqueValueTable;
    uint32_t index = table.capacityIndex;
    if (delta != 0)
        index = KvCapacityIndexForCount(table.count + uint32_t(delta > 0 ? delta : 0));
    uint32_t capacity = kCapacities[index];
    void *block;
    if (!KvMemoryAllocateArray(capacity, sizeof(Entry), &block))
        return false;
    Entry *entries = static_cast<Entry *>(block);
    for (uint32_t i = 0; i < table.Capacity(); i++) {
        const Entry &old = table.entries[i];
        if (old.value != nullptr && old.value != kDeleted)
            entries[FirstEmptySlot(entries, capacity, old.hash)] = old;
    }
    KvMemoryDeallocateArray(table.entries);
    table.entries = entries;
    table.capacityIndex = uint8_t(index);
    table.deleted = 0;
    return true;
}

} // namespace

uint32_t KvCapacityForIndex(uint32_t index) {
    return kCapacities[index];
}

uint32_t KvCapacityThresholdForIndex(uint32_t index) {
    return kThresholds[index];
}

// Picks the first index whose threshold covers the count, stopping at the last one. For 1024, 672
// is too small and 1065 is enough, giving index 13 with 1723 slots.
uint32_t KvCapacityIndexForCount(uint32_t needed) {
    if (needed == 0)
        return 0;
    uint32_t index = 1;
    while (index + 1 < kKvCapacityIndexCount && kThresholds[index] < needed)
        index++;
    return index;
}

uint32_t KvUniqueTableGetCount() {
    return g_KvUniqueValueTable.count;
}

uint32_t KvUniqueTableGetCapacity() {
    return g_KvUniqueValueTable.Capacity();
}

bool KvUniqueTableInitialize() {
    // A player interns some thousand values as it starts (the builtin
    // modules' names and texts): room for them at once, not a dozen rehashes.
    constexpr int32_t kStartingMembers = 1024;
    return Resize(kStartingMembers);
}

// Frees the slots but releases no members. The table goes back to capacity 0, where a removal only
// clears the flag and an intern allocates again.
void KvUniqueTableFinalize() {
    KvMemoryDeallocateArray(g_KvUniqueValueTable.entries);
    g_KvUniqueValueTable = UniqueTable();
}

bool KvUniqueTableInter(KvValueRef value, bool release, KvValueRef &r_unique) {
    UniqueTable &table = g_KvUniqueValueTable;
    uint32_t hash = KvValueHash(value);
    int64_t slot = Lookup(value, hash);
    if (IsLive(slot)) {
        r_unique = TakeMember(table.entries[slot].value, value, release);
        return true;
    }
    KvValueRef copy;
    // With release set, the caller's reference goes into this call, so value must not be used
    // after it.
    if (!(release ? KvValueCopyAndRelease(value, copy) : KvValueCopy(value, copy)))
        return false;
    // Copying can run callbacks that intern or release members, and the copy
    // of a mutable value may be a member already: probe again.
    slot = Lookup(copy, hash);
    if (IsLive(slot)) {
        r_unique = TakeMember(table.entries[slot].value, copy, true);
        return true;
    }
    // Growing once the live count passes the threshold, rather than when the
    // table is full, keeps probes short; a rehash at the same capacity drops
    // the deleted slots that removals leave behind.
    uint32_t threshold = kThresholds[table.capacityIndex];
    bool reuses_deleted = slot >= 0 && table.entries[slot].value == kDeleted;
    // With 7 slots, 4 live and 2 deleted, a new slot would make 7, above 6; 5 live members still
    // fit, so the capacity stays. With 6 live it grows to 13 slots.
    if (slot < 0 || table.count + table.deleted + (reuses_deleted ? 0 : 1) > threshold) {
        if (!Resize(slot < 0 || table.count + 1 > threshold ? 1 : 0)) {
            KvValueRelease(copy);
            return false;
        }
        // The old slot number belongs to the freed array.
        slot = Lookup(copy, hash);
    }
    KvValueSetFlag(copy, kKvValueInternedFlag, true);
    if (table.entries[slot].value == kDeleted)
        table.deleted--;
    table.entries[slot] = Entry{hash, copy};
    table.count++;
    r_unique = copy;
    return true;
}

void KvUniqueTableRemove(KvValueRef value) {
    UniqueTable &table = g_KvUniqueValueTable;
    uint32_t capacity = table.Capacity();
    KvValueSetFlag(value, kKvValueInternedFlag, false);
    if (capacity == 0)
        return;
    // The hash is computed afresh, so the value's contents must still be intact and hash as they
    // did when it was interned.
    uint32_t hash = KvValueHash(value);
    uint32_t slot = hash % capacity;
    for (uint32_t probes = 0; probes < capacity; probes++) {
        Entry &entry = table.entries[slot];
        if (entry.value == nullptr)
            return;
        // Matched by identity, so an equal value that is not the member itself removes nothing.
        if (entry.value == value) {
            entry = Entry{0, kDeleted};
            table.count--;
            table.deleted++;
            return;
        }
        slot = slot + 1 == capacity ? 0 : slot + 1;
    }
}
