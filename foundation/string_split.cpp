// Delimited chunks: locating runs of chunks, the chunk that holds a match,
// breaking text into chunk ranges, and dividing and splitting strings.
#include "foundation/kv_string_split.h"

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Clamps a range to the string as {start, end}.
struct Bounds {
    uint32_t start;
    uint32_t end;
};

// Start and end are each capped at the string's length, so a range lying wholly past the end
// becomes an empty one there. The sum is taken in 64 bits because offset plus length could wrap in
// 32. In a string of 10 units, {8, 5} gives 8 to 10 and {12, 3} gives 10 to 10.
Bounds ClampToString(KvStringRef string, KvIndexRange range) {
    uint32_t length = KvStringGetLength(string);
    uint32_t start = range.offset < length ? range.offset : length;
    uint64_t end = uint64_t(range.offset) + range.length;
    if (end > length)
        end = length;
    return Bounds{start, uint32_t(end) > start ? uint32_t(end) : start};
}

// The next occurrence of the delimiter in [from, end).
bool FindIn(KvStringRef string, uint32_t from, uint32_t end, KvStringRef needle, KvCompareOption option,
            KvIndexRange &r_found) {
    // An empty window counts as no match and is never searched; this also keeps end - from from
    // wrapping below zero.
    if (from >= end)
        return false;
    return KvStringFind(string, KvIndexRange{from, end - from}, needle, option, r_found);
}

// Strings are indexed in UTF-16 units, where a code point above 0xFFFF takes a surrogate pair.
// Callers add this to a match position to step over the whole character.
uint32_t UnitsOf(KvCodepoint codepoint) { return codepoint > 0xFFFF ? 2 : 1; }

} // namespace

// Finds the run of chunks by walking over delimiters: chunks.offset of them are skipped to reach
// the start, then up to chunks.length more are passed to reach the end. Delimiters inside the run
// stay in the region, the one closing it does not. For "a,b,c,d" with chunks {1, 2}, the start is
// 2, the closing commas are at 3 and then 5, and the region is {2, 3}, "b,c".
bool KvStringForwardDelimitedRegion(KvStringRef string, KvIndexRange range, KvStringRef delimiter,
                                    KvIndexRange chunks, KvCompareOption option, KvIndexRange &r_region) {
    Bounds bounds = ClampToString(string, range);
    uint32_t region_start = bounds.start;
    KvIndexRange found;
    for (uint32_t i = 0; i < chunks.offset; ++i) {
        // Too few delimiters means the first wanted chunk does not exist. That is still a success,
        // reported as an empty region at the end of the range.
        if (!FindIn(string, region_start, bounds.end, delimiter, option, found)) {
            r_region = KvIndexRange{bounds.end, 0};
            return true;
        }
        region_start = found.offset + found.length;
    }
    // A request for no chunks yields {0, 0}, not an empty region at the chunk's position, but only
    // once the skip above has succeeded.
    if (chunks.length == 0) {
        r_region = KvIndexRange{0, 0};
        return true;
    }
    uint32_t region_end = bounds.end;
    uint32_t position = region_start;
    for (uint32_t i = 0; i < chunks.length; ++i) {
        // When the delimiters run out, the last chunk reaches to the end of the range, so asking
        // for more chunks than remain returns those there are.
        if (!FindIn(string, position, bounds.end, delimiter, option, found)) {
            region_end = bounds.end;
            break;
        }
        region_end = found.offset;
        position = found.offset + found.length;
    }
    if (region_start > region_end)
        region_start = region_end;
    r_region = KvIndexRange{region_start, region_end - region_start};
    return true;
}

// Skips delimiters, finds the needle, then counts the delimiters between the two, which gives the
// zero-based chunk index of the match. In "a,b,c" with needle "c" and skip 1, the search starts at
// 2, the match is at 4, one more comma lies at 3, and the count is 2. The outputs are written only
// on success, and the three range pointers may be null.
bool KvStringDelimitedOffset(KvStringRef string, KvIndexRange range, KvStringRef needle, KvStringRef delimiter,
                             uint32_t skip, KvCompareOption option, uint32_t &r_chunk_count, KvIndexRange *r_match,
                             KvIndexRange *r_before, KvIndexRange *r_after) {
    Bounds bounds = ClampToString(string, range);
    if (needle == nullptr || KvStringGetLength(needle) == 0)
        return false;
    // With no delimiter ahead of the match, before stays an empty range at the start of the
    // bounds; after likewise defaults to an empty range at their end.
    KvIndexRange before{bounds.start, 0};
    uint32_t position = bounds.start;
    KvIndexRange found;
    for (uint32_t i = 0; i < skip; ++i) {
        if (!FindIn(string, position, bounds.end, delimiter, option, found))
            return false;
        before = found;
        position = found.offset + found.length;
    }
    KvIndexRange match;
    if (!FindIn(string, position, bounds.end, needle, option, match))
        return false;
    uint32_t counted = 0;
    // The window stops at the match, so a delimiter that overlaps the needle is not counted. The
    // last one found is the nearest before the match.
    while (FindIn(string, position, match.offset, delimiter, option, found)) {
        ++counted;
        before = found;
        position = found.offset + found.length;
    }
    KvIndexRange after{bounds.end, 0};
    uint32_t match_end = match.offset + match.length;
    if (FindIn(string, match_end, bounds.end, delimiter, option, found))
        after = found;
    r_chunk_count = skip + counted;
    if (r_match != nullptr)
        *r_match = match;
    if (r_before != nullptr)
        *r_before = before;
    if (r_after != nullptr)
        *r_after = after;
    return true;
}

// On success the caller receives a newly allocated block of r_count ranges; on failure neither
// output is touched. An empty string still gives one chunk, {0, 0}.
bool KvStringBreakIntoChunks(KvStringRef string, KvCodepoint delimiter, KvCompareOption option,
                             KvIndexRange *&r_ranges, uint32_t &r_count) {
    uint32_t length = KvStringGetLength(string);
    uint32_t delimiter_units = UnitsOf(delimiter);
    // The chunks are counted with the same search that fills them, so the
    // two passes always agree.
    uint32_t count = 1;
    uint32_t found = 0;
    for (uint32_t position = 0;
         position < length && KvStringFirstIndexOfChar(string, delimiter, position, option, found);
         position = found + delimiter_units) {
        // A delimiter that ends the string opens no further chunk: "a,b," gives {0, 1} and {2, 1},
        // not a third empty range. Leading and doubled delimiters do produce empty chunks.
        if (found + delimiter_units < length)
            ++count;
    }
    void *block = nullptr;
    if (!KvMemoryAllocate(uint64_t(count) * sizeof(KvIndexRange), &block))
        return false;
    KvIndexRange *ranges = static_cast<KvIndexRange *>(block);
    uint32_t position = 0;
    // Filled up to the count allocated, whatever the searches find.
    for (uint32_t i = 0; i < count; ++i) {
        if (position < length && KvStringFirstIndexOfChar(string, delimiter, position, option, found)) {
            ranges[i] = KvIndexRange{position, found - position};
            position = found + delimiter_units;
        } else {
            ranges[i] = KvIndexRange{position, length - position};
            position = length;
        }
    }
    r_ranges = ranges;
    r_count = count;
    return true;
}

namespace {

// Head = units [0, index), tail = the units after the dropped ones.
bool DivideAround(KvStringRef string, uint32_t index, uint32_t dropped, KvStringRef &r_head,
                  KvStringRef &r_tail) {
    KvAutoString head;
    KvAutoString tail;
    // Added in 64 bits and then capped, since index 0xFFFFFFFF plus 1 would wrap to 0 and make the
    // tail the whole string.
    uint64_t tail_start = uint64_t(index) + dropped;
    uint32_t start = tail_start > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(tail_start);
    // The oversized length asks for everything that remains, relying on KvStringCopySubstring to
    // cut the range to the string.
    if (!KvStringCopySubstring(string, KvIndexRange{0, index}, head.OutRef()) ||
        !KvStringCopySubstring(string, KvIndexRange{start, 0xFFFFFFFFu}, tail.OutRef()))
        return false;
    // Both copies must have succeeded before either output is written, so a failure never leaves
    // the caller with just one half.
    r_head = head.Take();
    r_tail = tail.Take();
    return true;
}

} // namespace

// Only the first occurrence divides: "a=b=c" at '=' gives "a" and "b=c". Without an occurrence the
// head is a copy of the whole string and the tail is an empty string, not null.
bool KvStringDivideAtChar(KvStringRef string, KvCodepoint character, KvCompareOption option, KvStringRef &r_head,
                          KvStringRef &r_tail) {
    uint32_t found = 0;
    if (KvStringFirstIndexOfChar(string, character, 0, option, found))
        return DivideAround(string, found, UnitsOf(character), r_head, r_tail);
    KvAutoString head;
    KvAutoString tail;
    if (!KvStringCopy(string, head.OutRef()) || !KvStringCreateWithNativeChars(nullptr, 0, tail.OutRef()))
        return false;
    r_head = head.Take();
    r_tail = tail.Take();
    return true;
}

// The unit at the index belongs to neither half: "abcd" at 1 gives "a" and "cd".
bool KvStringDivideAtIndex(KvStringRef string, uint32_t index, KvStringRef &r_head, KvStringRef &r_tail) {
    return DivideAround(string, index, 1, r_head, r_tail);
}

namespace {

// Stores the element [start, end) under its index when there is no key delimiter, otherwise as a
// key and value pair. An element lacking the key delimiter becomes a key with an empty value.
bool StoreElement(KvArrayRef array, KvStringRef string, uint32_t start, uint32_t end, KvStringRef key_delimiter,
                  KvCompareOption option, int32_t index) {
    if (key_delimiter == nullptr) {
        KvAutoString value;
        return KvStringCopySubstring(string, KvIndexRange{start, end - start}, value.OutRef()) &&
               KvArrayStoreValueAtIndex(array, index, value.Get());
    }
    uint32_t key_end = end;
    uint32_t value_start = end;
    KvIndexRange found;
    // A key delimiter may begin where the element delimiter does.
    uint32_t search = end - start + KvStringGetLength(key_delimiter);
    if (KvStringFind(string, KvIndexRange{start, search}, key_delimiter, option, found) && found.offset <= end) {
        key_end = found.offset;
        uint32_t after_key = found.offset + found.length;
        // A key delimiter may run past the element, and without this cap end - value_start would
        // wrap. In "k=>x" split by ">" with key delimiter "=>", the first element is [0, 2), the
        // match {1, 2} ends at 3, and the value is empty from 2.
        value_start = after_key < end ? after_key : end;
    }
    KvAutoString key_text;
    KvAutoName key;
    KvAutoString value;
    return KvStringCopySubstring(string, KvIndexRange{start, key_end - start}, key_text.OutRef()) &&
           KvNameCreate(key_text.Get(), key.OutRef()) &&
           KvStringCopySubstring(string, KvIndexRange{value_start, end - value_start}, value.OutRef()) &&
           KvArrayStoreValue(array, true, key.Get(), value.Get());
}

} // namespace

// Elements are numbered from 1. A delimiter at the very end adds no empty element, because the
// loop stops once position reaches the length.
bool KvStringSplit(KvStringRef string, KvStringRef element_delimiter, KvStringRef key_delimiter,
                   KvCompareOption option, KvArrayRef &r_array) {
    uint32_t length = KvStringGetLength(string);
    if (length == 0) {
        r_array = KvRetain(kKvEmptyArray);
        return true;
    }
    KvAutoArray array;
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    uint32_t position = 0;
    int32_t index = 1;
    while (position < length) {
        KvIndexRange found;
        uint32_t element_end = length;
        uint32_t next = length;
        if (KvStringFind(string, KvIndexRange{position, length - position}, element_delimiter, option, found)) {
            element_end = found.offset;
            next = found.offset + found.length;
        }
        if (!StoreElement(array.Get(), string, position, element_end, key_delimiter, option, index++))
            return false;
        // A match that does not move position forward would repeat the same search forever.
        if (next <= position)
            break;
        position = next;
    }
    // The mutable array is given up here, and the caller gets the result of the copy.
    return KvArrayCopyAndRelease(array.Take(), r_array);
}

bool KvStringSplitByDelimiter(KvStringRef string, KvStringRef delimiter, KvCompareOption option,
                              KvProperListRef &r_list) {
    uint32_t length = KvStringGetLength(string);
    if (length == 0) {
        r_list = KvRetain(kKvEmptyProperList);
        return true;
    }
    KvValueRef *pieces = nullptr;
    uint32_t count = 0;
    uint32_t allocated = 0;
    bool ok = true;
    uint32_t position = 0;
    while (ok && position < length) {
        KvIndexRange found;
        uint32_t piece_end = length;
        uint32_t next = length;
        if (KvStringFind(string, KvIndexRange{position, length - position}, delimiter, option, found)) {
            piece_end = found.offset;
            next = found.offset + found.length;
        }
        // The buffer starts at 16 entries and doubles when full. The new block goes to a separate
        // variable, so after a failed reallocation pieces still names the old buffer for the
        // cleanup below.
        if (count == allocated) {
            uint32_t grown = allocated == 0 ? 16 : allocated * 2;
            void *block = nullptr;
            ok = KvMemoryReallocate(pieces, uint64_t(grown) * sizeof(KvValueRef), &block);
            if (!ok)
                break;
            pieces = static_cast<KvValueRef *>(block);
            allocated = grown;
        }
        KvStringRef piece = nullptr;
        ok = KvStringCopySubstring(string, KvIndexRange{position, piece_end - position}, piece);
        if (ok)
            pieces[count++] = piece;
        if (next <= position)
            break;
        position = next;
    }
    if (ok)
        ok = KvProperListCreate(pieces, count, r_list);
    // This runs on success and failure alike: the references held in the buffer are dropped once
    // the list has been created or given up. Only entries below count were filled.
    for (uint32_t i = 0; i < count; ++i)
        KvValueRelease(pieces[i]);
    KvMemoryDeallocate(pieces);
    return ok;
}
