/*
 * Cuts a string at its delimiters and hands back a C array of separate piece strings. Both public
 * splitters supply a finder, one scanning characters and one searching for a string. A shared
 * template first records the range of every piece, then allocates the array once at its exact size
 * and copies the pieces into it. The release function also serves the template's own failure path.
 */
#include "engine/script/exec/string_split.h"

#include <vector>

#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Ranges of the pieces, then one copy each; the ranges come from a finder
// that reports the next delimiter at or after a unit index.
template <typename Finder>
bool SplitAt(KvStringRef string, uint32_t delimiterLength, Finder next, KvStringRef *&r_strings,
             uint32_t &r_count) {
    uint32_t length = KvStringGetLength(string);
    std::vector<KvIndexRange> pieces;
    uint32_t start = 0;
    uint32_t found = 0;
    // The start may equal the length, so a trailing delimiter still leads to one more piece:
    // "a,b," gives the ranges {0,1}, {2,1} and {4,0}. A zero delimiter length skips the loop,
    // because the start could otherwise stand still.
    while (delimiterLength != 0 && start <= length && next(start, found)) {
        pieces.push_back(KvIndexRange{start, found - start});
        start = found + delimiterLength;
    }
    pieces.push_back(KvIndexRange{start, length - start});

    KvStringRef *strings = nullptr;
    if (!KvMemoryNew(pieces.size() * sizeof(KvStringRef), reinterpret_cast<void **>(&strings)))
        return false;
    // Counts finished copies only, so a failure part way releases exactly those, and the outputs
    // stay untouched.
    uint32_t made = 0;
    for (const KvIndexRange &piece : pieces) {
        if (!KvStringCopySubstring(string, piece, strings[made])) {
            KvStringSplitRelease(strings, made);
            return false;
        }
        made += 1;
    }
    r_strings = strings;
    r_count = made;
    return true;
}

} // namespace

bool KvStringSplitIntoCArray(KvStringRef string, KvUnichar delimiter, KvStringRef *&r_strings, uint32_t &r_count) {
    uint32_t length = KvStringGetLength(string);
    auto next = [&](uint32_t from, uint32_t &r_found) {
        for (uint32_t index = from; index < length; index += 1)
            if (KvStringGetCharAtIndex(string, index) == delimiter) {
                r_found = index;
                return true;
            }
        return false;
    };
    return SplitAt(string, 1, next, r_strings, r_count);
}

bool KvStringSplitByStringIntoCArray(KvStringRef string, KvStringRef delimiter, KvStringRef *&r_strings,
                                     uint32_t &r_count) {
    uint32_t length = KvStringGetLength(string);
    auto next = [&](uint32_t from, uint32_t &r_found) {
        KvIndexRange found;
        // The loop in SplitAt calls this only while from is at most length, so the subtraction
        // cannot wrap.
        if (!KvStringFind(string, KvIndexRange{from, length - from}, delimiter, kKvCompareExact, found))
            return false;
        r_found = found.offset;
        return true;
    };
    return SplitAt(string, KvStringGetLength(delimiter), next, r_strings, r_count);
}

void KvStringSplitRelease(KvStringRef *strings, uint32_t count) {
    for (uint32_t index = 0; index < count; index += 1)
        KvValueRelease(strings[index]);
    KvMemoryDelete(strings);
}
