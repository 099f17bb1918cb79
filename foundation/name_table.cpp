// The process-wide name table: buckets of chains in which the names of one
// caseless group are contiguous, their first-created name leading.
#include <cstring>

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "foundation/literal_table_internal.h"
#include "foundation/module_lifecycle.h"
#include "foundation/name_internal.h"
#include "foundation/string_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

using namespace kv_name;

// The builtin names are null before KvNameModuleInitialize and after KvNameModuleFinalize. While
// kKvEmptyName is null the shortcuts for empty text are off, which lets the first KvNameCreate
// build the empty name in the table.
KvNameRef kKvEmptyName = nullptr;
KvNameRef kKvTrueName = nullptr;
KvNameRef kKvFalseName = nullptr;

namespace {

constexpr uint32_t kInitialCapacity = 1024;

// The capacity must stay a power of two, since BucketOf masks with capacity - 1. A
// default-constructed table has null buckets, and NameDestroy and PrefetchRelease test for that
// before they index.
struct NameTable {
    __KvName **buckets = nullptr;
    uint32_t capacity = 0; // a power of two
    size_t bytes = 0;      // of the bucket block, which may outsize the capacity
    uint32_t groups = 0;   // caseless groups made since start-up
};

NameTable g_KvNameTable;

// The low two bits of next belong to the hash, so relinking a name must carry them over; a plain
// assignment would change what StoredHash returns and lose the name's bucket.
inline void SetNext(__KvName *name, __KvName *next) {
    name->next = reinterpret_cast<uintptr_t>(next) | (name->next & ~kPointerMask);
}

// Splits the hash over three fields that StoredHash joins again. For 0xB2345678 the flags take
// 0x2345678, next takes 3 and key takes 2. The pointers must already be in place, because
// assigning them afterwards would clear these bits.
inline void StoreHash(__KvName *name, uint32_t hash) {
    name->flags = (name->flags & ~kFlagsHashMask) | (hash & kFlagsHashMask);
    name->next = (name->next & kPointerMask) | ((hash >> 28) & 3);
    name->key = (name->key & kPointerMask) | ((hash >> 30) & 3);
}

inline uint32_t BucketOf(uint32_t hash) { return hash & (g_KvNameTable.capacity - 1); }

size_t BucketBytes(uint32_t capacity) { return size_t(capacity) * sizeof(__KvName *); }

// Resizes the bucket array, leaving no error pending when that fails: the
// callers keep the table they have.
bool ResizeBucketsQuietly(uint32_t capacity) {
    bool wasPending = KvErrorIsPending();
    void *resized;
    if (!KvMemoryResizeTable(g_KvNameTable.buckets, g_KvNameTable.bytes, BucketBytes(capacity), &resized)) {
        // An error that was pending before the call belongs to the caller and is kept; the reset
        // clears just the one this failed resize may have raised.
        if (!wasPending)
            KvErrorReset();
        return false;
    }
    g_KvNameTable.buckets = static_cast<__KvName **>(resized);
    g_KvNameTable.bytes = BucketBytes(capacity);
    return true;
}

// Moves the runs of bucket `from` whose index under `mask` differs from
// `from` to the heads of their new buckets, keeping each run's order.
void SplitBucket(uint32_t from, uint32_t mask) {
    __KvName **buckets = g_KvNameTable.buckets;
    __KvName *previous = nullptr;
    __KvName *run = buckets[from];
    while (run != nullptr) {
        // The wider mask adds one bit, so a name either stays in its bucket or goes to that number
        // plus the old capacity. Going from 1024 to 2048 buckets, hash 5 stays in bucket 5 and
        // hash 1029 moves from there to bucket 1029.
        uint32_t index = StoredHash(run) & mask;
        __KvName *last = run;
        // A run takes in neighbours with the same new index. Names of one caseless group share
        // their hash, so a run boundary cannot fall inside a group and groups stay contiguous
        // after the move.
        while (Next(last) != nullptr && (StoredHash(Next(last)) & mask) == index)
            last = Next(last);
        __KvName *after = Next(last);
        if (index != from) {
            if (previous != nullptr)
                SetNext(previous, after);
            else
                buckets[from] = after;
            // The run is already cut out of the old chain here. Its tail takes the new bucket's
            // former head, so the added buckets must read as null before the first run arrives.
            SetNext(last, buckets[index]);
            buckets[index] = run;
        } else {
            previous = last;
        }
        run = after;
    }
}

// Doubles the bucket array; the table stays as it was when that fails.
void Grow() {
    uint32_t capacity = g_KvNameTable.capacity;
    if (!ResizeBucketsQuietly(capacity * 2))
        return;
    g_KvNameTable.capacity = capacity * 2;
    // Splitting reads the hash of every name; the heads of the chains a
    // little ahead are fetched first so that those misses overlap.
    constexpr uint32_t kAhead = 8;
    for (uint32_t i = 0; i < capacity; i++) {
        if (i + kAhead < capacity && g_KvNameTable.buckets[i + kAhead] != nullptr)
            __builtin_prefetch(g_KvNameTable.buckets[i + kAhead]);
        SplitBucket(i, capacity * 2 - 1);
    }
}

// Halves the bucket array. The chains move to the lower half first, so the
// table runs at half capacity even when the smaller block cannot be had.
void Halve() {
    uint32_t half = g_KvNameTable.capacity / 2;
    __KvName **buckets = g_KvNameTable.buckets;
    for (uint32_t i = half; i < half * 2; i++) {
        __KvName *chain = buckets[i];
        if (chain == nullptr)
            continue;
        // Buckets i and i - half fall together under the smaller mask, so whole chains can be
        // joined without reading a hash. From 2048 to 1024 buckets, chain 1029 goes in front of
        // chain 5.
        __KvName *last = chain;
        while (Next(last) != nullptr)
            last = Next(last);
        SetNext(last, buckets[i - half]);
        buckets[i - half] = chain;
        // A failed shrink leaves these places in the block, and a later Grow takes them into use
        // again, so they must not keep pointing at moved chains.
        buckets[i] = nullptr;
    }
    ResizeBucketsQuietly(half);
    g_KvNameTable.capacity = half;
}

// The first name of the string's caseless group, or null.
__KvName *FindGroup(KvStringRef string, uint32_t hash) {
    __KvName *name = g_KvNameTable.buckets[BucketOf(hash)];
    while (name != nullptr) {
        // On each pass name stands at the head of a group, so at most one text comparison settles
        // the whole group; the inner loop then steps over the members sharing this key.
        __KvName *first = name;
        if (StoredHash(first) == hash && KvStringIsEqualTo(string, first->string, kKvCompareCaselessNormalized))
            return first;
        do
            name = Next(name);
        while (name != nullptr && Key(name) == first);
    }
    return nullptr;
}

// FindGroup for native characters.
__KvName *FindGroupOfNativeChars(const KvNativeChar *chars, uint32_t count, uint32_t hash) {
    __KvName *name = g_KvNameTable.buckets[BucketOf(hash)];
    while (name != nullptr) {
        __KvName *first = name;
        if (StoredHash(first) == hash &&
            KvStringIsEqualToNativeChars(first->string, chars, count, kKvCompareCaselessNormalized))
            return first;
        do
            name = Next(name);
        while (name != nullptr && Key(name) == first);
    }
    return nullptr;
}

// A new name cell holding an immutable copy of the string.
bool MakeName(KvStringRef string, __KvName *&r_name) {
    KvStringRef copy;
    if (!KvStringCopy(string, copy))
        return false;
    KvValueRef cell;
    if (!KvValueAllocate(kKvValueTypeCodeName, sizeof(__KvName), &cell)) {
        KvValueRelease(copy);
        return false;
    }
    // The text now sits under the name's hash.
    copy->flags |= kv_string::kFlagPinned;
    __KvName *name = static_cast<__KvName *>(cell);
    name->string = copy;
    r_name = name;
    return true;
}

// Links a name that starts a new caseless group.
void AddGroup(__KvName *name, uint32_t hash) {
    // Grow runs before the bucket is worked out, because it changes the mask. At capacity 1024 the
    // 1025th counted group triggers it. If it fails, the name still goes into the table as it is.
    if (g_KvNameTable.groups == g_KvNameTable.capacity)
        Grow();
    g_KvNameTable.groups++;
    uint32_t bucket = BucketOf(hash);
    name->next = reinterpret_cast<uintptr_t>(g_KvNameTable.buckets[bucket]);
    // A key pointing at its own cell marks the first name of a group; it takes no reference, or
    // the name could not be destroyed.
    name->key = reinterpret_cast<uintptr_t>(name);
    g_KvNameTable.buckets[bucket] = name;
    StoreHash(name, hash);
}

// Links a new name after the first name of its caseless group, or as a new
// group when there is none.
void LinkName(__KvName *name, __KvName *first, uint32_t hash) {
    if (first == nullptr) {
        AddGroup(name, hash);
        return;
    }
    name->next = first->next & kPointerMask;
    SetNext(first, name);
    name->key = reinterpret_cast<uintptr_t>(first);
    // Members find their group through key, so each holds a reference that keeps the first name
    // alive until the last member is destroyed.
    KvValueRetain(first);
    StoreHash(name, hash);
}

// The decimal text of an index, and its hash (FNV-1a over the characters,
// equal to the caseless string hash of that text).
struct IndexText {
    char chars[12];
    uint32_t count;
    uint32_t hash;
};

const char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                           "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                           "8081828384858687888990919293949596979899";

IndexText MakeIndexText(int32_t index) {
    char digits[10];
    uint32_t at = sizeof(digits);
    uint32_t magnitude = index < 0 ? 0u - uint32_t(index) : uint32_t(index);
    // Two digits are written per step from the end of the buffer. For -1234 the pair 34 is read at
    // offsets 68 and 69, then 12 is left for the branch below, and the text becomes "-1234".
    while (magnitude >= 100) {
        uint32_t pair = (magnitude % 100) * 2;
        magnitude /= 100;
        digits[--at] = kDigitPairs[pair + 1];
        digits[--at] = kDigitPairs[pair];
    }
    if (magnitude >= 10) {
        digits[--at] = kDigitPairs[magnitude * 2 + 1];
        digits[--at] = kDigitPairs[magnitude * 2];
    } else {
        digits[--at] = char('0' + magnitude);
    }
    IndexText text;
    text.count = 0;
    if (index < 0)
        text.chars[text.count++] = '-';
    memcpy(text.chars + text.count, digits + at, sizeof(digits) - at);
    text.count += sizeof(digits) - at;
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t i = 0; i < text.count; i++)
        hash = (hash ^ uint8_t(text.chars[i])) * 0x26027A69u;
    text.hash = hash;
    return text;
}

__KvName *FindIndexName(const IndexText &text) {
    for (__KvName *name = g_KvNameTable.buckets[BucketOf(text.hash)]; name != nullptr; name = Next(name))
        if (StoredHash(name) == text.hash && Key(name) == name &&
            KvStringIsEqualToNativeChars(name->string, text.chars, text.count, kKvCompareExact))
            return name;
    return nullptr;
}

bool IsCachedIndex(int32_t index) { return index >= 0 && index < kIndexNameCacheSize; }

// The place of a name whose text is a cacheable index as MakeIndexText
// writes it (no sign, no leading zero), else -1.
int32_t IndexNamePlace(KvStringRef string) {
    uint32_t length = KvStringGetLength(string);
    // Cached numbers end at 1023, so four digits suffice and the sum below stays at 9999 or less.
    // "12" gives 12, while "012" and "1024" give -1.
    if (length == 0 || length > 4)
        return -1;
    int32_t index = 0;
    for (uint32_t i = 0; i < length; i++) {
        KvUnichar c = KvStringGetCharAtIndex(string, i);
        if (c < '0' || c > '9' || (i == 0 && c == '0' && length > 1))
            return -1;
        index = index * 10 + int32_t(c - '0');
    }
    return IsCachedIndex(index) ? index : -1;
}

__KvName *FindIndexNameCached(int32_t index) {
    if (!IsCachedIndex(index))
        return FindIndexName(MakeIndexText(index));
    // A miss leaves the place null, so the table is searched again next time. A name made through
    // KvNameCreate enters its place here, without a reference.
    if (g_indexNames[index] == nullptr)
        g_indexNames[index] = FindIndexName(MakeIndexText(index));
    return g_indexNames[index];
}

// One reference per literal text, held until shut-down. Never destroyed:
// freeing its entries one by one as the process exits is work the exit
// does anyway.
kv_string::LiteralTable<KvNameRef> &g_literalNames = *new kv_string::LiteralTable<KvNameRef>;

} // namespace

__KvName *kv_name::g_indexNames[kv_name::kIndexNameCacheSize];

void kv_name::PrefetchRelease(const __KvName *name) {
    __builtin_prefetch(name->string, 1);
    if (g_KvNameTable.buckets != nullptr)
        __builtin_prefetch(&g_KvNameTable.buckets[BucketOf(StoredHash(name))], 1);
}

uint32_t kv_name::TableCapacity() {
    return g_KvNameTable.capacity;
}

uint32_t kv_name::TableGroupCount() {
    return g_KvNameTable.groups;
}

// Yields the one name with this exact text and gives the caller a reference, whether it was found
// or made. The caseless hash leads to the group and an exact comparison picks the member, so "Key"
// and "KEY" are two names in one group.
bool KvNameCreate(KvStringRef string, KvNameRef &r_name) {
    if (kKvEmptyName != nullptr && KvStringGetLength(string) == 0) {
        KvValueRetain(kKvEmptyName);
        r_name = kKvEmptyName;
        return true;
    }
    uint32_t hash = KvStringHash(string, kKvCompareCaselessNormalized);
    __KvName *first = FindGroup(string, hash);
    if (first != nullptr) {
        for (__KvName *member = first; member != nullptr && Key(member) == first; member = Next(member))
            if (KvStringIsEqualTo(string, member->string, kKvCompareExact)) {
                KvValueRetain(member);
                r_name = member;
                return true;
            }
    }
    __KvName *name;
    if (!MakeName(string, name))
        return false;
    LinkName(name, first, hash);
    r_name = name;
    return true;
}

bool KvNameCreateAndRelease(KvStringRef string, KvNameRef &r_name) {
    if (!KvNameCreate(string, r_name))
        return false;
    KvValueRelease(string);
    return true;
}

bool KvNameCreateWithChars(const KvUnichar *chars, uint32_t count, KvNameRef &r_name) {
    KvStringRef string;
    if (!KvStringCreateWithChars(chars, count, string))
        return false;
    bool ok = KvNameCreate(string, r_name);
    KvValueRelease(string);
    return ok;
}

bool KvNameCreateWithNativeChars(const KvNativeChar *chars, uint32_t count, KvNameRef &r_name) {
    return kv_name::CreateWithNativeChars(chars, count, KvStringHashNativeChars(chars, count, kKvCompareCaselessNormalized),
                                          r_name);
}

// The hash must be the caseless normalized hash of these characters, as a wrong one would file the
// name in a bucket where other lookups don't search.
bool kv_name::CreateWithNativeChars(const KvNativeChar *chars, uint32_t count, uint32_t hash, __KvName *&r_name) {
    if (chars == nullptr)
        count = 0;
    if (kKvEmptyName != nullptr && count == 0) {
        KvValueRetain(kKvEmptyName);
        r_name = kKvEmptyName;
        return true;
    }
    __KvName *first = FindGroupOfNativeChars(chars, count, hash);
    for (__KvName *member = first; member != nullptr && Key(member) == first; member = Next(member))
        if (KvStringIsEqualToNativeChars(member->string, chars, count, kKvCompareExact)) {
            KvValueRetain(member);
            r_name = member;
            return true;
        }
    KvStringRef string;
    if (!KvStringCreateWithNativeChars(chars, count, string))
        return false;
    __KvName *name;
    bool made = MakeName(string, name);
    KvValueRelease(string);
    if (!made)
        return false;
    LinkName(name, first, hash);
    r_name = name;
    return true;
}

bool KvNameCreateWithIndex(int32_t index, KvNameRef &r_name) {
    __KvName *name = FindIndexNameCached(index);
    if (name != nullptr) {
        KvValueRetain(name);
        r_name = name;
        return true;
    }
    IndexText text = MakeIndexText(index);
    KvStringRef string;
    if (!KvStringCreateWithNativeChars(text.chars, text.count, string))
        return false;
    bool ok = MakeName(string, name);
    KvValueRelease(string);
    if (!ok)
        return false;
    // Digits and the minus sign have no case variants, so a failed exact lookup means that no
    // group exists and the name can start one without calling FindGroup.
    AddGroup(name, text.hash);
    if (IsCachedIndex(index))
        g_indexNames[index] = name;
    r_name = name;
    return true;
}

KvNameRef KvNameLookupCaseless(KvStringRef string) {
    return FindGroup(string, KvStringHash(string, kKvCompareCaselessNormalized));
}

KvNameRef KvNameLookupIndex(int32_t index) {
    return FindIndexNameCached(index);
}

KvStringRef KvNameGetString(KvNameRef name) {
    return name->string;
}

// Names that differ only in case give the same number, the address of their group's first name. It
// stays valid while the name lives, because a member holds a reference to that first name.
uintptr_t KvNameGetCaselessSearchKey(KvNameRef name) {
    return name->key & kPointerMask;
}

bool KvNameIsEmpty(KvNameRef name) {
    return name == kKvEmptyName;
}

bool KvNameIsEqualTo(KvNameRef left, KvNameRef right, KvCompareOption option) {
    if (left == right)
        return true;
    // KvNameCreate keeps one cell per exact text, so two different cells cannot match exactly.
    if (option == kKvCompareExact)
        return false;
    if (option == kKvCompareCaselessNormalized)
        return Key(left) == Key(right);
    return KvStringIsEqualTo(left->string, right->string, option);
}

bool KvNameIsEqualToCaseless(KvNameRef left, KvNameRef right) {
    return left == right || Key(left) == Key(right);
}

// Returns a name the caller must not release: the reference stays with g_literalNames until
// finalisation. A failure stores nothing, so the next call with the same literal tries again.
KvNameRef KvNAME(const char *literal) {
    auto known = g_literalNames.find(std::string_view(literal));
    if (known != g_literalNames.end())
        return known->second;
    KvStringRef string = KvSTR(literal);
    KvNameRef name;
    if (string == nullptr || !KvNameCreate(string, name))
        return nullptr;
    g_literalNames.emplace(std::string_view(literal), name);
    return name;
}

namespace kv_kind {

void NameDestroy(KvNameRef name) {
    // The place is worked out from the text, so this must precede the release of the string. The
    // cache holds no reference and would otherwise keep a dangling pointer.
    int32_t place = IndexNamePlace(name->string);
    if (place >= 0 && g_indexNames[place] == name)
        g_indexNames[place] = nullptr;
    // The name leaves its chain before the count changes, because Halve walks the chains and would
    // relink the dying cell.
    if (g_KvNameTable.buckets != nullptr) {
        uint32_t bucket = BucketOf(StoredHash(name));
        __KvName *previous = nullptr;
        __KvName *current = g_KvNameTable.buckets[bucket];
        while (current != nullptr && current != name) {
            previous = current;
            current = Next(current);
        }
        if (current != nullptr) {
            if (previous != nullptr)
                SetNext(previous, Next(name));
            else
                g_KvNameTable.buckets[bucket] = Next(name);
        }
    }
    // A first name can be destroyed only when the other members are gone, since they hold
    // references to it, so its end is the end of the group.
    if (Key(name) == name) {
        // The builtin names were made before the count started.
        if (g_KvNameTable.groups > 0)
            g_KvNameTable.groups--;
        // The table halves below 5/16 full. With 2048 buckets, 639 groups give 10224 / 2048 = 4
        // and halve it, while 640 give 5 and do not. Growth waits for a full table, so a few names
        // coming and going do not resize it back and forth.
        if (g_KvNameTable.capacity > kInitialCapacity &&
            (uint64_t(g_KvNameTable.groups) * 16) / g_KvNameTable.capacity < 5)
            Halve();
    } else {
        KvValueRelease(Key(name));
    }
    name->string->flags &= ~kv_string::kFlagPinned;
    KvValueRelease(name->string);
}

bool NameCopyDescription(KvNameRef name, KvStringRef &r_description) {
    return KvStringCopy(name->string, r_description);
}

} // namespace kv_kind

bool KvNameModuleInitialize() {
    void *buckets;
    if (!KvMemoryNewTable(BucketBytes(kInitialCapacity), &buckets))
        return false;
    g_KvNameTable.buckets = static_cast<__KvName **>(buckets);
    g_KvNameTable.bytes = BucketBytes(kInitialCapacity);
    g_KvNameTable.capacity = kInitialCapacity;
    g_KvNameTable.groups = 0;
    if (!KvNameCreate(kKvEmptyString, kKvEmptyName) || !KvNameCreate(kKvTrueString, kKvTrueName) ||
        !KvNameCreate(kKvFalseString, kKvFalseName))
        return false;
    g_KvNameTable.groups = 0;
    return true;
}

void KvNameModuleFinalize() {
    for (auto &literal : g_literalNames)
        KvValueRelease(literal.second);
    g_literalNames.clear();
    KvNameRef *builtins[] = {&kKvFalseName, &kKvTrueName, &kKvEmptyName};
    for (KvNameRef *builtin : builtins) {
        KvValueRelease(*builtin);
        *builtin = nullptr;
    }
    KvMemoryDeleteTable(g_KvNameTable.buckets, g_KvNameTable.bytes);
    // Names still referenced elsewhere may be destroyed later; the null buckets make NameDestroy
    // skip the chains then.
    g_KvNameTable = NameTable();
    memset(g_indexNames, 0, sizeof(g_indexNames));
}
