// Arrays: the hash table of name keys, copy-on-write, and the single-key and
// index operations.
#include <cstring>

#include "foundation/array_internal.h"
#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/name_internal.h"
#include "foundation/string_compare_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// The one array handed out for zero-element creation. It is immutable, so its holders can share
// it.
KvArrayRef kKvEmptyArray = nullptr;

namespace {

// The low six flag bits hold a size step, not a count of places. An indirect array has them
// cleared, so the table size must be asked of its contents.
uint32_t CapacityIndex(KvArrayRef array) { return array->header.flags & kKvArrayFlagCapacityMask; }

uint32_t Capacity(KvArrayRef array) { return KvCapacityForIndex(CapacityIndex(array)); }

bool IsIndirect(KvArrayRef array) { return (array->header.flags & kKvArrayFlagIndirect) != 0; }

bool IsLive(const KvArraySlot &slot) { return slot.entry != 0 && slot.entry != kKvArrayDeletedEntry; }

// Reads go through here, because an indirect array has no slots and a count of 0 of its own.
KvArrayRef Contents(KvArrayRef array) { return IsIndirect(array) ? array->target : array; }

// Tables are freed with their byte size, so the capacity used here must be the one the block was
// made with.
size_t SlotBytes(uint32_t capacity) { return sizeof(KvArraySlot) * capacity; }

size_t EntryBytes(uint32_t capacity) { return sizeof(KvArrayEntry) * capacity; }

// Entry numbers start at 1, so the slot must be live: 1 is the first entry, and the 0 of an empty
// slot would index far outside the list.
inline KvArrayEntry &EntryOf(KvArrayRef array, const KvArraySlot &slot) { return array->entries[slot.entry - 1]; }

// --- Entry keys -----------------------------------------------------------

inline bool HoldsText(const KvArrayEntry &entry) { return entry.key[kKvArrayInlineKeyLimit] != 0; }

inline uint32_t TextLength(const KvArrayEntry &entry) { return entry.key[kKvArrayInlineKeyLimit]; }

// The text has no terminator to rely on: a key of 15 characters fills bytes 0 to 14 and its length
// follows directly in byte 15.
inline const KvNativeChar *TextOf(const KvArrayEntry &entry) {
    return reinterpret_cast<const KvNativeChar *>(entry.key);
}

// The entry's name; null for a hole, and meaningless when it holds text.
inline KvNameRef NameOf(const KvArrayEntry &entry) {
    // Copied out as bytes, since the key is a byte array and not a name object.
    KvNameRef name;
    memcpy(&name, entry.key, sizeof(name));
    return name;
}

inline bool IsHole(const KvArrayEntry &entry) { return !HoldsText(entry) && NameOf(entry) == nullptr; }

// Takes over the reference the caller passes and retains nothing. Zeroing the last byte is what
// marks the key as a name.
inline void SetName(KvArrayEntry &entry, KvNameRef name) {
    memset(entry.key, 0, sizeof(entry.key));
    memcpy(entry.key, &name, sizeof(name));
}

// The count must be 1 to 15: 0 would read as a hole, and 16 would run over the length byte.
// CanHoldAsText sees to that before a store.
inline void SetText(KvArrayEntry &entry, const KvNativeChar *chars, uint32_t count) {
    memset(entry.key, 0, sizeof(entry.key));
    memcpy(entry.key, chars, count);
    entry.key[kKvArrayInlineKeyLimit] = uint8_t(count);
}

// A text key owns no cell, so there is nothing to give back. Callers leave holes out, whose name
// is null.
inline void ReleaseKey(const KvArrayEntry &entry) {
    if (!HoldsText(entry))
        KvValueRelease(NameOf(entry));
}

inline void RetainKey(const KvArrayEntry &entry) {
    if (!HoldsText(entry))
        KvValueRetain(NameOf(entry));
}

// A key kept as text: short, and never one an index read looks for by its
// name (an index's text is digits, perhaps after a minus sign).
bool CanHoldAsText(const KvNativeChar *chars, uint32_t count) {
    // An index read gives up when no name exists for the index, so a key such as "12" kept as text
    // could be missed. The first character decides, so "1st" and "-x" become names too, though
    // they are no indexes.
    return count > 0 && count <= kKvArrayInlineKeyLimit && chars[0] != '-' && !(chars[0] >= '0' && chars[0] <= '9');
}

inline KvCompareOption OptionFor(bool caseSensitive) {
    return caseSensitive ? kKvCompareExact : kKvCompareCaselessNormalized;
}

// The flag tells that texts may be present, not that they are. Removing a text key or turning it
// into a name leaves it set, which costs the slower comparison and nothing else.
inline bool HoldsTextKeys(KvArrayRef array) { return (array->header.flags & kKvArrayFlagTextKeys) != 0; }

// Whether the entry's name is the name under the case flag: the same name or
// caseless group.
inline bool NameIsName(const KvArrayEntry &entry, bool caseSensitive, KvNameRef key) {
    // With case the test is pointer identity; without it, two spellings match when their group
    // keys are the same.
    KvNameRef other = NameOf(entry);
    return other == key || (!caseSensitive && kv_name::Key(other) == kv_name::Key(key));
}

// The same for an entry that may hold text: then the name's text.
inline bool KeyIsName(const KvArrayEntry &entry, bool caseSensitive, KvNameRef key) {
    if (HoldsText(entry))
        return KvStringIsEqualToNativeChars(KvNameGetString(key), TextOf(entry), TextLength(entry),
                                            OptionFor(caseSensitive));
    return NameIsName(entry, caseSensitive, key);
}

inline bool KeyIsText(const KvArrayEntry &entry, KvCompareOption option, KvStringRef text) {
    if (HoldsText(entry))
        return KvStringIsEqualToNativeChars(text, TextOf(entry), TextLength(entry), option);
    return KvStringIsEqualTo(text, KvNameGetString(NameOf(entry)), option);
}

inline bool KeyIsNativeChars(const KvArrayEntry &entry, KvCompareOption option, const KvNativeChar *chars,
                             uint32_t count) {
    if (!HoldsText(entry))
        return KvStringIsEqualToNativeChars(KvNameGetString(NameOf(entry)), chars, count, option);
    // Keys are mostly looked for as they were spelled when stored.
    if (TextLength(entry) == count && memcmp(TextOf(entry), chars, count) == 0)
        return true;
    // The byte comparison above settles an exact search, so only a caseless one goes on to compare
    // folded characters.
    return option != kKvCompareExact &&
           kv_compare::NativeCharsEqual(TextOf(entry), TextLength(entry), chars, count, option);
}

// --- Probes ---------------------------------------------------------------

// The slot of the live key that `matches` takes among those of the caseless
// hash (true); else (false) the place a new key of that hash goes, null when
// the table has none.
template <typename Matches>
inline bool Probe(KvArrayRef array, uint32_t hash, Matches matches, KvArraySlot *&r_slot) {
    // Linear probing: with 7 places, hash 12 starts at place 5 and goes on to 6 and then 0. The
    // search ends at a match, at an empty place or after one full round.
    r_slot = nullptr;
    uint32_t capacity = Capacity(array);
    if (capacity == 0 || array->slots == nullptr)
        return false;
    KvArraySlot *deleted = nullptr;
    uint32_t index = hash % capacity;
    for (uint32_t probes = 0; probes < capacity; probes++) {
        KvArraySlot &slot = array->slots[index];
        if (slot.entry == 0) {
            // No key of this sequence can lie beyond an empty place. The first deleted place
            // passed is preferred for a new key, which keeps later probes short.
            r_slot = deleted != nullptr ? deleted : &slot;
            return false;
        }
        // A deleted place does not end the search, as the key may have been stored beyond it while
        // the place was still taken.
        if (slot.entry == kKvArrayDeletedEntry) {
            if (deleted == nullptr)
                deleted = &slot;
        } else if (slot.hash == hash && matches(EntryOf(array, slot))) {
            r_slot = &slot;
            return true;
        }
        index = index + 1 == capacity ? 0 : index + 1;
    }
    // A full round met no empty place, so a deleted one is the remaining choice; with none, r_slot
    // stays null and the caller must grow the table.
    r_slot = deleted;
    return false;
}

// The live entry that `matches` takes, or null: Probe for a read, which
// needs no place to store.
template <typename Matches>
inline const KvArrayEntry *FindEntry(KvArrayRef array, uint32_t hash, Matches matches) {
    uint32_t capacity = Capacity(array);
    if (capacity == 0 || array->slots == nullptr)
        return nullptr;
    uint32_t index = hash % capacity;
    for (uint32_t probes = 0; probes < capacity; probes++) {
        const KvArraySlot &slot = array->slots[index];
        if (slot.entry == 0)
            return nullptr;
        // A deleted place keeps its hash but has no entry.
        if (slot.hash == hash && slot.entry != kKvArrayDeletedEntry && matches(EntryOf(array, slot)))
            return &EntryOf(array, slot);
        index = index + 1 == capacity ? 0 : index + 1;
    }
    return nullptr;
}

// Lookup and Find for a name key compare names alone where no key is text.
bool Lookup(KvArrayRef array, bool caseSensitive, KvNameRef key, KvArraySlot *&r_slot) {
    // The stored hash ignores case even for a case-sensitive search. Spellings that differ in case
    // share one probe sequence, and the comparison tells them apart.
    uint32_t hash = kv_name::StoredHash(key);
    // Without the flag the text test on each entry is skipped. A text stored without setting the
    // flag would have its characters read as a name pointer here.
    if (!HoldsTextKeys(array))
        return Probe(
            array, hash, [&](const KvArrayEntry &entry) { return NameIsName(entry, caseSensitive, key); }, r_slot);
    return Probe(
        array, hash, [&](const KvArrayEntry &entry) { return KeyIsName(entry, caseSensitive, key); }, r_slot);
}

// Out of line, so that the probe of names alone keeps a small frame.
[[gnu::noinline]] const KvArrayEntry *FindAmongTextKeys(KvArrayRef array, bool caseSensitive, KvNameRef key) {
    return FindEntry(array, kv_name::StoredHash(key),
                     [&](const KvArrayEntry &entry) { return KeyIsName(entry, caseSensitive, key); });
}

// Inline, so that a read by index compares names only.
inline const KvArrayEntry *Find(KvArrayRef array, bool caseSensitive, KvNameRef key) {
    if (HoldsTextKeys(array))
        return FindAmongTextKeys(array, caseSensitive, key);
    return FindEntry(array, kv_name::StoredHash(key),
                     [&](const KvArrayEntry &entry) { return NameIsName(entry, caseSensitive, key); });
}

// The entry whose key's text equals the text under the case flag: what Find
// finds for the name of that text, without the name.
const KvArrayEntry *LookupText(KvArrayRef array, bool caseSensitive, KvStringRef text) {
    // The case flag changes the comparison but not the hash, since slots hold caseless hashes
    // whichever way a key was stored.
    KvCompareOption option = OptionFor(caseSensitive);
    return FindEntry(array, KvStringHash(text, kKvCompareCaselessNormalized),
                     [&](const KvArrayEntry &entry) { return KeyIsText(entry, option, text); });
}

// LookupText for native characters of that hash.
const KvArrayEntry *LookupNativeChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                      uint32_t count, uint32_t hash) {
    KvCompareOption option = OptionFor(caseSensitive);
    return FindEntry(array, hash,
                     [&](const KvArrayEntry &entry) { return KeyIsNativeChars(entry, option, chars, count); });
}

// Must agree with the stored hash of a name of the same text. Otherwise the text and name forms of
// one key would lie in different probe sequences and be stored twice.
inline uint32_t HashOfChars(const KvNativeChar *chars, uint32_t count) {
    return KvStringHashNativeChars(chars, count, kKvCompareCaselessNormalized);
}

inline void PrefetchSlot(KvArrayRef array, uint32_t hash) {
    KvArrayRef contents = Contents(array);
    // Only a hint to the cache, with no effect on results. The capacity test also keeps the
    // remainder from dividing by zero.
    uint32_t capacity = Capacity(contents);
    if (capacity != 0 && contents->slots != nullptr)
        __builtin_prefetch(&contents->slots[hash % capacity], 1);
}

// The entry's key as a name, made (and kept in the entry) for a text.
bool EntryName(KvArrayEntry &entry, uint32_t hash, KvNameRef &r_key) {
    // The entry takes over the new name's reference, and r_key is borrowed from the entry. The
    // hash is that of the text, so the slot stays where it is. A walk can thus rewrite keys inside
    // an immutable array without changing what they mean.
    if (HoldsText(entry)) {
        KvNameRef name;
        if (!kv_name::CreateWithNativeChars(TextOf(entry), TextLength(entry), hash, name))
            return false;
        SetName(entry, name);
    }
    r_key = NameOf(entry);
    return true;
}

// Copies the live entries, in their order, to the front of `to`, and leaves
// in each moved entry's value its new index. Answers how many moved.
uint32_t CloseUpEntries(KvArrayEntry *from, uint32_t used, KvArrayEntry *to) {
    // References move with the entries, so the old block must be freed without releasing them. For
    // A, hole, C the new block holds A, C, and the old third entry's value becomes 1, its new
    // index.
    uint32_t moved = 0;
    for (uint32_t i = 0; i < used; i++) {
        if (IsHole(from[i]))
            continue;
        to[moved] = from[i];
        from[i].value = reinterpret_cast<KvValueRef>(uintptr_t(moved));
        moved++;
    }
    return moved;
}

// The entry number a slot had before CloseUpEntries, after it.
inline uint32_t MovedEntry(const KvArrayEntry *from, uint32_t entry) {
    // Both numbers start at 1: in that example slot entry 3 reads index 1 from the old block and
    // becomes 2.
    return uint32_t(reinterpret_cast<uintptr_t>(from[entry - 1].value)) + 1;
}

bool Resize(KvArrayRef array, int32_t delta) {
    uint32_t index = CapacityIndex(array);
    // Only a positive delta adds room. A negative one picks the size for the present count, and 0
    // keeps the size while dropping deleted places.
    if (delta != 0)
        index = KvCapacityIndexForCount(array->count + (delta > 0 ? static_cast<uint32_t>(delta) : 0));
    uint32_t capacity = KvCapacityForIndex(index);
    uint32_t oldCapacity = Capacity(array);
    // The entries keep their order; their holes close up. Without holes the
    // entry block just changes size, which for a large one moves no bytes.
    bool holes = array->used != array->count;
    // The blocks are obtained before the array's fields change, so when memory runs out the array
    // still has its own slots and counts.
    void *slotBlock = nullptr;
    void *entryBlock = nullptr;
    if (capacity > 0 && !KvMemoryNewTable(SlotBytes(capacity), &slotBlock))
        return false;
    // With holes the entries are copied to a new block; without them the block itself is resized.
    // Both keep the order in which the keys came.
    bool entriesMade = holes ? capacity == 0 || KvMemoryNewTable(EntryBytes(capacity), &entryBlock)
                             : KvMemoryResizeTable(array->entries, EntryBytes(oldCapacity), EntryBytes(capacity),
                                                   &entryBlock);
    if (!entriesMade) {
        KvMemoryDeleteTable(slotBlock, SlotBytes(capacity));
        return false;
    }

    // When the block was resized the old entries pointer may no longer be valid, so each later use
    // of it stands behind the holes test.
    KvArraySlot *oldSlots = array->slots;
    KvArrayEntry *oldEntries = array->entries;
    KvArrayEntry *entries = static_cast<KvArrayEntry *>(entryBlock);
    if (holes)
        array->used = CloseUpEntries(oldEntries, array->used, entries);
    // The loop below takes entry 0 as a free place, so the new slot block has to come zero-filled.
    array->slots = static_cast<KvArraySlot *>(slotBlock);
    array->entries = entries;
    array->header.flags = (array->header.flags & ~kKvArrayFlagCapacityMask) | index;
    // The new table holds only distinct live keys: each goes, in slot order,
    // to the first empty slot of its probe sequence. They move a batch at a
    // time, the batch's home slots fetched first, so that in a large table
    // the cache misses of a batch overlap instead of coming one by one.
    constexpr uint32_t kBatch = 32;
    KvArraySlot moving[kBatch];
    uint32_t homes[kBatch];
    uint32_t i = 0;
    while (i < oldCapacity) {
        uint32_t batched = 0;
        for (; i < oldCapacity && batched < kBatch; i++) {
            // Deleted places are dropped here, so the rebuilt table has none to probe past.
            if (!IsLive(oldSlots[i]))
                continue;
            // The slot is copied with its hash, so no key has to be read or hashed again.
            moving[batched] = oldSlots[i];
            if (holes)
                moving[batched].entry = MovedEntry(oldEntries, oldSlots[i].entry);
            homes[batched] = oldSlots[i].hash % capacity;
            __builtin_prefetch(&array->slots[homes[batched]], 1);
            batched++;
        }
        for (uint32_t k = 0; k < batched; k++) {
            uint32_t at = homes[k];
            // No comparison is needed among distinct keys, and the search ends because the new
            // table has a place for every live one.
            while (array->slots[at].entry != 0)
                at = at + 1 == capacity ? 0 : at + 1;
            array->slots[at] = moving[k];
        }
    }
    KvMemoryDeleteTable(oldSlots, SlotBytes(oldCapacity));
    // Without holes the resize already dealt with the old block, and deleting it here would free
    // it twice.
    if (holes)
        KvMemoryDeleteTable(oldEntries, EntryBytes(oldCapacity));
    return true;
}

// Closes up the holes of a full entry list, the places staying where they
// are, so that the list has room for a new entry.
bool CloseUpHoles(KvArrayRef array) {
    // The capacity stays, so each key's probe sequence does too and only the entry numbers change.
    // With 7 entries taken, 2 of them holes, the used count drops from 7 to 5.
    uint32_t capacity = Capacity(array);
    void *block;
    if (!KvMemoryNewTable(EntryBytes(capacity), &block))
        return false;
    KvArrayEntry *oldEntries = array->entries;
    KvArrayEntry *entries = static_cast<KvArrayEntry *>(block);
    array->used = CloseUpEntries(oldEntries, array->used, entries);
    // The new numbers sit in the old block, so the slots are corrected before that block is freed.
    for (uint32_t i = 0; i < capacity; i++)
        if (IsLive(array->slots[i]))
            array->slots[i].entry = MovedEntry(oldEntries, array->slots[i].entry);
    array->entries = entries;
    KvMemoryDeleteTable(oldEntries, EntryBytes(capacity));
    return true;
}

// Sets nothing but flags. Callers use the pointers and counts without filling them in, so the cell
// has to come with those at zero.
bool Allocate(uint32_t flags, KvArrayRef &r_array) {
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeArray, sizeof(__KvArray), &cell))
        return false;
    r_array = static_cast<KvArrayRef>(cell);
    r_array->header.flags |= flags;
    return true;
}

// Replaces every value by its immutable form, so a frozen array holds no
// mutable values.
bool FreezeValues(KvArrayRef array) {
    // Each replacement takes over the old value's reference. If one fails, the entries before it
    // stay frozen, and every entry still owns one value.
    for (uint32_t i = 0; i < array->used; i++) {
        KvArrayEntry &entry = array->entries[i];
        if (IsHole(entry))
            continue;
        KvValueRef frozen;
        if (!KvValueCopyAndRelease(entry.value, frozen))
            return false;
        entry.value = frozen;
    }
    return true;
}

// Moves a direct mutable array's content into a new immutable array that it
// then stands for.
bool MakeIndirect(KvArrayRef array) {
    if (IsIndirect(array))
        return true;
    KvArrayRef target;
    // The mutable flag is left out, which makes the target immutable. It takes over the size step
    // and the text flag, since both describe the tables being moved.
    if (!Allocate(CapacityIndex(array) | (array->header.flags & kKvArrayFlagTextKeys), target))
        return false;
    // From here until the freeze succeeds two cells point at the same tables. One of them must be
    // emptied before it is released, or the tables would be freed twice.
    target->slots = array->slots;
    target->entries = array->entries;
    target->count = array->count;
    target->used = array->used;
    if (!FreezeValues(target)) {
        // The content stays with the mutable array.
        target->slots = nullptr;
        target->entries = nullptr;
        target->count = 0;
        target->used = 0;
        target->header.flags &= ~kKvArrayFlagCapacityMask;
        KvValueRelease(target);
        return false;
    }
    array->slots = nullptr;
    array->entries = nullptr;
    // The reference from creation becomes the array's own, so nothing is retained here.
    array->target = target;
    array->count = 0;
    array->used = 0;
    array->header.flags =
        (array->header.flags & ~(kKvArrayFlagCapacityMask | kKvArrayFlagTextKeys)) | kKvArrayFlagIndirect;
    return true;
}

// Must come before any change to a table, because an indirect array's tables belong to an
// immutable one. It copies them only when someone else still holds that target.
bool MakeDirect(KvArrayRef array) {
    if (!IsIndirect(array))
        return true;
    KvArrayRef target = array->target;
    uint32_t index = CapacityIndex(target);
    // This array is the sole holder, so the tables move back without copying, and the target is
    // emptied so that its release does not free them.
    if (target->header.references == 1) {
        array->slots = target->slots;
        array->entries = target->entries;
        array->count = target->count;
        array->used = target->used;
        target->slots = nullptr;
        target->entries = nullptr;
        target->count = 0;
        target->used = 0;
        target->header.flags &= ~kKvArrayFlagCapacityMask;
    } else {
        uint32_t capacity = KvCapacityForIndex(index);
        void *slotBlock = nullptr;
        void *entryBlock = nullptr;
        if (capacity > 0 && !KvMemoryNewTable(SlotBytes(capacity), &slotBlock))
            return false;
        if (capacity > 0 && !KvMemoryNewTable(EntryBytes(capacity), &entryBlock)) {
            KvMemoryDeleteTable(slotBlock, SlotBytes(capacity));
            return false;
        }
        if (capacity > 0) {
            // Slots are copied as they are, deleted places included, and entries with their holes,
            // so the entry numbers in the slots still fit.
            memcpy(slotBlock, target->slots, SlotBytes(capacity));
            if (target->used != 0)
                memcpy(entryBlock, target->entries, EntryBytes(target->used));
        }
        KvArrayEntry *entries = static_cast<KvArrayEntry *>(entryBlock);
        // The byte copy doubled the pointers without counting them, so each live entry needs its
        // own references to key and value.
        for (uint32_t i = 0; i < target->used; i++) {
            if (!IsHole(entries[i])) {
                RetainKey(entries[i]);
                KvValueRetain(entries[i].value);
            }
        }
        array->slots = static_cast<KvArraySlot *>(slotBlock);
        array->entries = entries;
        array->count = target->count;
        array->used = target->used;
    }
    array->target = nullptr;
    // The size step was read before the target's flags were cleared, and must be. The text flag is
    // still on the target in both cases and comes from there.
    array->header.flags = (array->header.flags & ~(kKvArrayFlagCapacityMask | kKvArrayFlagIndirect)) | index |
                          (target->header.flags & kKvArrayFlagTextKeys);
    // Gives up this array's hold: a target whose tables were taken goes away empty, a shared one
    // lives on with its other holders.
    KvValueRelease(target);
    return true;
}

void RemoveSlot(KvArrayRef array, KvArraySlot &slot) {
    KvArrayEntry &entry = EntryOf(array, slot);
    // Kept aside because the resize below may move the entries, after which the reference into the
    // old block is no longer valid.
    KvArrayEntry removed = entry;
    // The hole must exist before the resize, which would otherwise carry the removed key along.
    memset(&entry, 0, sizeof(entry));
    // Marked deleted and not empty, so that probes for keys stored beyond this place still pass
    // it.
    slot.entry = kKvArrayDeletedEntry;
    array->count -= 1;
    // The table shrinks only when the count falls below the limit two size steps down, so stores
    // and removals around one limit do not rebuild it each time.
    uint32_t index = CapacityIndex(array);
    // A shrink that cannot allocate keeps the larger table, which is still
    // correct, so its error is not reported.
    if (index > 2 && array->count < KvCapacityThresholdForIndex(index - 2) && !Resize(array, -1))
        KvErrorReset();
    // Released last, when the table is consistent again and no longer refers to either cell.
    ReleaseKey(removed);
    KvValueRelease(removed.value);
}

// Makes the array held in an entry changeable for a path operation: a shared
// or interned array is replaced by a mutable copy.
bool MakeNestedMutable(KvArrayEntry &entry, KvArrayRef &r_nested) {
    // The entry must hold an array; the path functions test that first. The result is borrowed, as
    // the entry keeps the reference.
    KvArrayRef nested = static_cast<KvArrayRef>(entry.value);
    if (KvArrayIsMutable(nested)) {
        r_nested = nested;
        return true;
    }
    // Nobody else can see an array held by this entry alone, so setting the flag is enough and no
    // copy is made.
    if (nested->header.references == 1 && !KvValueIsInterned(nested)) {
        nested->header.flags |= kKvArrayFlagMutable;
        r_nested = nested;
        return true;
    }
    KvArrayRef copy;
    // The copy starts indirect and shares the content; the path loop then makes it direct before
    // changing it.
    if (!KvArrayMutableCopy(nested, copy))
        return false;
    entry.value = copy;
    KvValueRelease(nested);
    r_nested = copy;
    return true;
}

bool IsArray(KvValueRef value) { return KvValueGetTypeCode(value) == kKvValueTypeCodeArray; }

// Takes the next entry for a new key of the hash, placed at the slot.
KvArrayEntry &AddEntry(KvArrayRef array, KvArraySlot &slot, uint32_t hash) {
    // The list must have an entry left, and the slot must be one that a failed probe offered. The
    // caller still has to fill in the key and the value.
    KvArrayEntry &entry = array->entries[array->used];
    array->used += 1;
    slot.hash = hash;
    // Read after the increment, so the first entry gets number 1 and 0 stays free to mean empty.
    slot.entry = array->used;
    array->count += 1;
    return entry;
}

} // namespace

bool KvArrayCreate(bool caseSensitive, const KvNameRef *keys, const KvValueRef *values, uint32_t count,
                   KvArrayRef &r_array) {
    if (count == 0) {
        r_array = static_cast<KvArrayRef>(KvValueRetain(kKvEmptyArray));
        return true;
    }
    KvArrayRef array;
    if (!KvArrayCreateMutable(array))
        return false;
    // A repeated key replaces the value and keeps the first key, so with caseless keys the first
    // spelling stays.
    for (uint32_t i = 0; i < count; i++) {
        if (!KvArrayStoreValue(array, caseSensitive, keys[i], values[i])) {
            KvValueRelease(array);
            return false;
        }
    }
    return KvArrayCopyAndRelease(array, r_array);
}

// No table is made yet. The first store finds no slot and goes through Resize.
bool KvArrayCreateMutable(KvArrayRef &r_array) { return Allocate(kKvArrayFlagMutable, r_array); }

bool KvArrayCopy(KvArrayRef array, KvArrayRef &r_copy) {
    if (!KvArrayIsMutable(array)) {
        r_copy = static_cast<KvArrayRef>(KvValueRetain(array));
        return true;
    }
    // The content moves to a frozen target shared by the array and the copy. The next store into
    // the array separates the two, so the copy does not see it.
    if (!MakeIndirect(array))
        return false;
    r_copy = static_cast<KvArrayRef>(KvValueRetain(array->target));
    return true;
}

// The caller's reference is used up on success only. After false the caller still owns the array.
bool KvArrayCopyAndRelease(KvArrayRef array, KvArrayRef &r_copy) {
    if (!KvArrayIsMutable(array)) {
        r_copy = array;
        return true;
    }
    // With one holder and its own tables, the array becomes the result by freezing its values and
    // dropping the mutable flag.
    if (!IsIndirect(array) && array->header.references == 1) {
        if (!FreezeValues(array))
            return false;
        array->header.flags &= ~kKvArrayFlagMutable;
        r_copy = array;
        return true;
    }
    if (!MakeIndirect(array))
        return false;
    // The target is retained before the array goes, as the array may be its only other holder.
    r_copy = static_cast<KvArrayRef>(KvValueRetain(array->target));
    KvValueRelease(array);
    return true;
}

// Neither side copies a table here: a mutable source turns indirect first, and both then stand for
// one target. The cost comes with the first store on either side.
bool KvArrayMutableCopy(KvArrayRef array, KvArrayRef &r_copy) {
    if (KvArrayIsMutable(array) && !MakeIndirect(array))
        return false;
    KvArrayRef target = KvArrayIsMutable(array) ? array->target : array;
    KvArrayRef copy;
    if (!Allocate(kKvArrayFlagMutable | kKvArrayFlagIndirect, copy))
        return false;
    copy->target = static_cast<KvArrayRef>(KvValueRetain(target));
    r_copy = copy;
    return true;
}

bool KvArrayMutableCopyAndRelease(KvArrayRef array, KvArrayRef &r_copy) {
    // An interned array is shared through the unique-value table even when
    // it has a single owner, so it is never made mutable in place.
    if (array->header.references == 1 && !KvValueIsInterned(array)) {
        array->header.flags |= kKvArrayFlagMutable;
        r_copy = array;
        return true;
    }
    if (!KvArrayMutableCopy(array, r_copy))
        return false;
    KvValueRelease(array);
    return true;
}

bool KvArrayIsMutable(KvArrayRef array) { return (array->header.flags & kKvArrayFlagMutable) != 0; }

uint32_t KvArrayGetCount(KvArrayRef array) { return Contents(array)->count; }

bool KvArrayIsEmpty(KvArrayRef array) { return KvArrayGetCount(array) == 0; }

// The value is borrowed: it is not retained and lasts while the entry keeps it. r_value is left
// untouched when the key is missing.
bool KvArrayFetchValue(KvArrayRef array, bool caseSensitive, KvNameRef key, KvValueRef &r_value) {
    const KvArrayEntry *entry = Find(Contents(array), caseSensitive, key);
    if (entry == nullptr)
        return false;
    r_value = entry->value;
    return true;
}

bool KvArrayFetchValueWithText(KvArrayRef array, bool caseSensitive, KvStringRef key, KvValueRef &r_value) {
    const KvArrayEntry *entry = LookupText(Contents(array), caseSensitive, key);
    if (entry == nullptr)
        return false;
    r_value = entry->value;
    return true;
}

void KvArrayPrefetchText(KvArrayRef array, KvStringRef key) {
    PrefetchSlot(array, KvStringHash(key, kKvCompareCaselessNormalized));
}

uint32_t KvArrayHashKeyChars(const KvNativeChar *chars, uint32_t count) { return HashOfChars(chars, count); }

uint32_t KvArrayHashKeyCharsFrom(uint32_t hash, const KvNativeChar *chars, uint32_t count) {
    return kv_compare::HashCaselessNativeFrom(hash, chars, count);
}

void KvArrayPrefetchKey(KvArrayRef array, uint32_t hash) { PrefetchSlot(array, hash); }

bool KvArrayFetchValueWithNativeChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                      uint32_t count, KvValueRef &r_value) {
    return KvArrayFetchValueWithHashedChars(array, caseSensitive, chars, count, HashOfChars(chars, count), r_value);
}

// The hash must be the one KvArrayHashKeyChars gives for the same characters; with another the key
// is not found even if present.
bool KvArrayFetchValueWithHashedChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                      uint32_t count, uint32_t hash, KvValueRef &r_value) {
    const KvArrayEntry *entry = LookupNativeChars(Contents(array), caseSensitive, chars, count, hash);
    if (entry == nullptr)
        return false;
    r_value = entry->value;
    return true;
}

// The array may be null, which just skips the prefetch. The caller owns the name that comes back.
bool KvArrayCreateKeyWithNativeChars(KvArrayRef array, const KvNativeChar *chars, uint32_t count,
                                     KvNameRef &r_key) {
    uint32_t hash = HashOfChars(chars, count);
    // The name table is searched before the array is probed: fetching the
    // slot first overlaps the two misses.
    if (array != nullptr)
        PrefetchSlot(array, hash);
    return kv_name::CreateWithNativeChars(chars, count, hash, r_key);
}

bool KvArrayStoreValueWithNativeChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                      uint32_t count, KvValueRef value) {
    return KvArrayStoreValueWithHashedChars(array, caseSensitive, chars, count, HashOfChars(chars, count), value);
}

bool KvArrayStoreValueWithHashedChars(KvArrayRef array, bool caseSensitive, const KvNativeChar *chars,
                                      uint32_t count, uint32_t hash, KvValueRef value) {
    // Long keys and those starting with a digit or minus go in as names. A new entry retains the
    // name itself, so the one made here is released whether or not the store worked.
    if (!CanHoldAsText(chars, count)) {
        PrefetchSlot(array, hash);
        KvNameRef key;
        if (!kv_name::CreateWithNativeChars(chars, count, hash, key))
            return false;
        bool stored = KvArrayStoreValue(array, caseSensitive, key, value);
        KvValueRelease(key);
        return stored;
    }
    if (!MakeDirect(array))
        return false;
    KvCompareOption option = OptionFor(caseSensitive);
    auto matches = [&](const KvArrayEntry &entry) { return KeyIsNativeChars(entry, option, chars, count); };
    KvArraySlot *slot;
    if (Probe(array, hash, matches, slot)) {
        KvArrayEntry &entry = EntryOf(array, *slot);
        // The new value is retained before the old one is released, because storing a value over
        // itself could otherwise free it.
        KvValueRef old = entry.value;
        entry.value = KvValueRetain(value);
        KvValueRelease(old);
        return true;
    }
    // A null slot means no free place, as in an array with no table yet. A new key also grows the
    // table once the count reaches the limit for its size.
    if (slot == nullptr || array->count >= KvCapacityThresholdForIndex(CapacityIndex(array))) {
        if (!Resize(array, 1))
            return false;
        // The old slot pointer refers to the freed table, so the place is looked up again. The
        // answer is not needed, since the key is known to be absent.
        Probe(array, hash, matches, slot);
    }
    // Holes count as used, so the entry list can fill up while the live count is below the limit.
    // The slots keep their places, so the slot found above still holds.
    if (array->used == Capacity(array) && !CloseUpHoles(array))
        return false;
    KvArrayEntry &entry = AddEntry(array, *slot, hash);
    SetText(entry, chars, count);
    // Later lookups by name depend on this flag to compare the entry as text.
    array->header.flags |= kKvArrayFlagTextKeys;
    entry.value = KvValueRetain(value);
    return true;
}

bool KvArrayStoreValue(KvArrayRef array, bool caseSensitive, KvNameRef key, KvValueRef value) {
    return KvArrayStoreValueOnPath(array, caseSensitive, &key, 1, value);
}

bool KvArrayRemoveValue(KvArrayRef array, bool caseSensitive, KvNameRef key) {
    return KvArrayRemoveValueOnPath(array, caseSensitive, &key, 1);
}

bool KvArrayFetchValueAtIndex(KvArrayRef array, int32_t index, KvValueRef &r_value) {
    // Without a name for the index no array can hold it as a key, since number-like keys are kept
    // as names. Nothing is created just to look.
    KvNameRef key = kv_name::LookupIndex(index);
    if (key == nullptr)
        return false;
    const KvArrayEntry *entry = Find(Contents(array), true, key);
    if (entry == nullptr)
        return false;
    r_value = entry->value;
    return true;
}

bool KvArrayStoreValueAtIndex(KvArrayRef array, int32_t index, KvValueRef value) {
    KvNameRef key;
    if (!KvNameCreateWithIndex(index, key))
        return false;
    bool stored = KvArrayStoreValue(array, true, key, value);
    KvValueRelease(key);
    return stored;
}

bool KvArrayRemoveValueAtIndex(KvArrayRef array, int32_t index) {
    KvNameRef key = KvNameLookupIndex(index);
    // No name means no such key anywhere, so the removal counts as done.
    return key == nullptr || KvArrayRemoveValue(array, true, key);
}

// Goes down one array per key and fails when a key is missing or a value on the way is not an
// array. The result is borrowed from the innermost array.
bool KvArrayFetchValueOnPath(KvArrayRef array, bool caseSensitive, const KvNameRef *path, uint32_t length,
                             KvValueRef &r_value) {
    for (uint32_t i = 0; i < length; i++) {
        KvArrayRef contents = Contents(array);
        KvArraySlot *slot;
        if (!Lookup(contents, caseSensitive, path[i], slot))
            return false;
        KvValueRef value = EntryOf(contents, *slot).value;
        if (i + 1 == length) {
            r_value = value;
            return true;
        }
        if (!IsArray(value))
            return false;
        array = static_cast<KvArrayRef>(value);
    }
    // Reached only with an empty path, which names no value.
    return false;
}

// Goes down through the arrays already there, making each changeable, and at the first key that is
// missing or holds something else builds the rest. For the path a, b, c where only a holds an
// array, it enters a, builds an array holding c, and stores that under b. The array passed in must
// be mutable, as this is not tested.
bool KvArrayStoreValueOnPath(KvArrayRef array, bool caseSensitive, const KvNameRef *path, uint32_t length,
                             KvValueRef value) {
    for (uint32_t i = 0; i < length; i++) {
        if (!MakeDirect(array))
            return false;
        KvArraySlot *slot;
        bool found = Lookup(array, caseSensitive, path[i], slot);
        bool last = i + 1 == length;
        if (found && last) {
            KvArrayEntry &entry = EntryOf(array, *slot);
            KvValueRef old = entry.value;
            entry.value = KvValueRetain(value);
            KvValueRelease(old);
            return true;
        }
        // The entry still owns the nested array; the loop goes on with the pointer alone. The next
        // round makes that array direct before it is searched.
        if (found && IsArray(EntryOf(array, *slot).value)) {
            if (!MakeNestedMutable(EntryOf(array, *slot), array))
                return false;
            continue;
        }
        // Replacing a value takes no new place, so only a missing key can make the table grow.
        if (!found && (slot == nullptr || array->count >= KvCapacityThresholdForIndex(CapacityIndex(array)))) {
            if (!Resize(array, 1))
                return false;
            Lookup(array, caseSensitive, path[i], slot);
        }
        if (!found && array->used == Capacity(array) && !CloseUpHoles(array))
            return false;
        KvValueRef stored = value;
        KvArrayRef nested = nullptr;
        if (!last) {
            // The rest of the path goes into a new array.
            if (!KvArrayCreateMutable(nested))
                return false;
            // The rest of the path is complete before it is attached, so a failure adds no
            // half-built branch to this array.
            if (!KvArrayStoreValueOnPath(nested, caseSensitive, path + i + 1, length - i - 1, value)) {
                KvValueRelease(nested);
                return false;
            }
            stored = nested;
        }
        // A key found at this point lies inside the path and holds a value that is not an array,
        // which the new array replaces.
        if (found) {
            KvArrayEntry &entry = EntryOf(array, *slot);
            KvValueRef old = entry.value;
            entry.value = KvValueRetain(stored);
            KvValueRelease(old);
        } else {
            // The entry keeps its own reference to the name, because the path belongs to the
            // caller.
            KvArrayEntry &entry = AddEntry(array, *slot, kv_name::StoredHash(path[i]));
            SetName(entry, static_cast<KvNameRef>(KvValueRetain(path[i])));
            entry.value = KvValueRetain(stored);
        }
        // The entry has retained the nested array, so the reference from its creation is given
        // back.
        KvValueRelease(nested);
        return true;
    }
    // An empty path stores nothing and still succeeds.
    return true;
}

// A missing key, or a value on the way that is not an array, is success, as there is nothing to
// remove. Arrays passed on the way are made direct and changeable even then, and one that loses
// its last key stays in place, empty.
bool KvArrayRemoveValueOnPath(KvArrayRef array, bool caseSensitive, const KvNameRef *path, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) {
        if (!MakeDirect(array))
            return false;
        KvArraySlot *slot;
        if (!Lookup(array, caseSensitive, path[i], slot))
            return true;
        if (i + 1 == length) {
            RemoveSlot(array, *slot);
            return true;
        }
        if (!IsArray(EntryOf(array, *slot).value))
            return true;
        if (!MakeNestedMutable(EntryOf(array, *slot), array))
            return false;
    }
    return true;
}

// Visits keys in slot order, not in the order they were stored. The capacity is read once, so the
// callback must not add or remove keys, which could replace the tables during the walk. False
// comes from the callback or from a key whose name could not be made.
bool KvArrayApply(KvArrayRef array, KvArrayApplyCallback callback, void *context) {
    KvArrayRef contents = Contents(array);
    uint32_t capacity = Capacity(contents);
    for (uint32_t i = 0; i < capacity; i++) {
        const KvArraySlot &slot = contents->slots[i];
        if (!IsLive(slot))
            continue;
        KvArrayEntry &entry = EntryOf(contents, slot);
        KvNameRef key;
        if (!EntryName(entry, slot.hash, key) || !callback(context, array, key, entry.value))
            return false;
    }
    return true;
}

// The cursor starts at 0 and is the next slot to look at, so a store or removal between calls can
// move keys behind or ahead of it. At the end it equals the capacity; when a name could not be
// made it stays where it was.
bool KvArrayIterate(KvArrayRef array, uintptr_t &x_cursor, KvNameRef &r_key, KvValueRef &r_value) {
    KvArrayRef contents = Contents(array);
    uint32_t capacity = Capacity(contents);
    for (uintptr_t i = x_cursor; i < capacity; i++) {
        const KvArraySlot &slot = contents->slots[i];
        if (IsLive(slot)) {
            KvArrayEntry &entry = EntryOf(contents, slot);
            if (!EntryName(entry, slot.hash, r_key))
                return false;
            r_value = entry.value;
            x_cursor = i + 1;
            return true;
        }
    }
    x_cursor = capacity;
    return false;
}

// Succeeds with a null list when the keys are not exactly 1 to the count. Keys 1, 2 and 4 give
// count 3, and the missing 3 ends it. Finding every number up to the count also proves there are
// no other keys.
bool KvArrayConvertToProperList(KvArrayRef array, KvProperListRef &r_list) {
    uint32_t count = KvArrayGetCount(array);
    KvProperListRef list;
    if (!KvProperListCreateMutable(list))
        return false;
    for (uint32_t i = 1; i <= count; i++) {
        // Counts beyond the signed index range have no index name and take the same way out as a
        // missing key.
        KvNameRef key = i <= INT32_MAX ? KvNameLookupIndex(static_cast<int32_t>(i)) : nullptr;
        KvValueRef value;
        if (key == nullptr || !KvArrayFetchValue(array, true, key, value)) {
            KvValueRelease(list);
            r_list = nullptr;
            return true;
        }
        if (!KvProperListPushElementOntoBack(list, value)) {
            KvValueRelease(list);
            return false;
        }
    }
    return KvProperListCopyAndRelease(list, r_list);
}

// Has to run before an array is created from zero elements, which hands out this cell. The flags
// are 0, so it is immutable.
bool KvArrayModuleInitialize() {
    KvArrayRef array;
    if (!Allocate(0, array))
        return false;
    kKvEmptyArray = array;
    return true;
}

void KvArrayModuleFinalize() {
    KvValueRelease(kKvEmptyArray);
    kKvEmptyArray = nullptr;
}

// --- Value core hooks -------------------------------------------------------

namespace {

struct DescriptionContext {
    KvStringRef text;
    bool first;
    bool failed;
};

// Writes the separator before every entry but the first, giving "a: 1, b: 2". Returning false ends
// the walk, and the failed flag carries the reason to ArrayCopyDescription.
bool DescribeEntry(void *context, KvArrayRef, KvNameRef key, KvValueRef value) {
    DescriptionContext &state = *static_cast<DescriptionContext *>(context);
    if (!state.first && !KvStringAppendFormat(state.text, ", ")) {
        state.failed = true;
        return false;
    }
    state.first = false;
    KvStringRef description;
    if (!KvValueCopyDescription(value, description)) {
        state.failed = true;
        return false;
    }
    bool appended = KvStringAppendFormat(state.text, "%@: %@", key, description);
    KvValueRelease(description);
    state.failed = !appended;
    return appended;
}

} // namespace

namespace kv_kind {

void ArrayDestroy(KvArrayRef array) {
    // An indirect array owns no tables, just its hold on the target.
    if (IsIndirect(array)) {
        KvValueRelease(array->target);
        return;
    }
    uint32_t capacity = Capacity(array);
    // The entries go in the order they came, which is mostly the order their
    // cells were made in. Releasing one touches its key's and value's cells
    // and then what the key's cell points to: the cells are fetched two
    // stretches ahead and what the keys point to one stretch ahead, so that
    // the misses overlap.
    constexpr uint32_t kStretch = 16;
    const KvArrayEntry *entries = array->entries;
    // A cell whose content was moved to another array has 0 here, so the loop releases nothing
    // that now belongs elsewhere.
    uint32_t used = array->used;
    for (uint32_t i = 0; i < used; i++) {
        if (i + 2 * kStretch < used && !IsHole(entries[i + 2 * kStretch])) {
            if (!HoldsText(entries[i + 2 * kStretch]))
                __builtin_prefetch(NameOf(entries[i + 2 * kStretch]), 1);
            __builtin_prefetch(entries[i + 2 * kStretch].value, 1);
        }
        if (i + kStretch < used && !IsHole(entries[i + kStretch]) && !HoldsText(entries[i + kStretch]))
            kv_name::PrefetchRelease(NameOf(entries[i + kStretch]));
        if (!IsHole(entries[i])) {
            ReleaseKey(entries[i]);
            KvValueRelease(entries[i].value);
        }
    }
    // The tables go after the loop, which still reads keys and values from the entries.
    KvMemoryDeleteTable(array->slots, SlotBytes(capacity));
    KvMemoryDeleteTable(array->entries, EntryBytes(capacity));
}

// The order of keys does not matter, but their case does. Equal counts and each left key found on
// the right are enough, because keys within an array are distinct.
bool ArrayIsEqualTo(KvArrayRef left, KvArrayRef right) {
    KvArrayRef a = Contents(left);
    KvArrayRef b = Contents(right);
    if (a->count != b->count)
        return false;
    for (uint32_t i = 0; i < a->used; i++) {
        const KvArrayEntry &entry = a->entries[i];
        if (IsHole(entry))
            continue;
        // A key may be text on one side and a name on the other, and both searches compare across
        // the two forms.
        const KvArrayEntry *other =
            HoldsText(entry) ? LookupNativeChars(b, true, TextOf(entry), TextLength(entry),
                                                 HashOfChars(TextOf(entry), TextLength(entry)))
                             : Find(b, true, NameOf(entry));
        if (other == nullptr || !KvValueIsEqualTo(entry.value, other->value))
            return false;
    }
    return true;
}

// Equal arrays must hash alike whatever their order and key form, and the count meets that at no
// cost. Arrays of the same size therefore share one hash.
uint32_t ArrayHash(KvArrayRef array) { return KvArrayGetCount(array); }

bool ArrayCopyDescription(KvArrayRef array, KvStringRef &r_description) {
    if (KvArrayIsEmpty(array))
        return KvStringFormat(r_description, "{}");
    KvStringRef entries;
    if (!KvStringCreateMutable(0, entries))
        return false;
    // Entries are gathered in a string of their own and put in braces at the end, so r_description
    // is not touched if gathering them fails.
    DescriptionContext state = {entries, true, false};
    KvArrayApply(array, DescribeEntry, &state);
    bool made = !state.failed && KvStringFormat(r_description, "{%@}", entries);
    KvValueRelease(entries);
    return made;
}

} // namespace kv_kind
