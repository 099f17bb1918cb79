// The chunk family over strings, written once for both string units: the
// character (a grapheme cluster) and the UTF-16 code unit. A unit type
// gives the count of units, the foundation's strict range resolver, and the
// mapping from a range of units to code units.
#pragma once

#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_text_iterator.h"
#include "modules/library/chunk_family.h"

namespace kv_library {

// Offsets in KvIndexRange count from zero, in graphemes or in code units depending on the step.
// Mixing the two goes unnoticed on plain ASCII text and breaks on combined characters.
struct CharUnit {
    static uint32_t Count(KvStringRef string) {
        KvIndexRange graphemes{0, 0};
        // Maps the whole string from code units back to graphemes and takes the length. An "e"
        // with a combining acute followed by "x" is three code units but counts as two.
        KvStringUnmapGraphemeIndices(string, KvIndexRange{0, KvStringGetLength(string)}, graphemes);
        return graphemes.length;
    }
    static bool ResolveRange(KvStringRef string, int32_t first, int32_t last, KvIndexRange &r_units) {
        return KvChunkGetCharRangeExtents(string, nullptr, first, last, true, false, false, r_units.offset,
                                          r_units.length);
    }
    static KvIndexRange ToCodeunits(KvStringRef string, KvIndexRange units) {
        KvIndexRange codeunits{0, 0};
        KvStringMapGraphemeIndices(string, units, codeunits);
        return codeunits;
    }
    // The character of the match, numbered in the whole string.
    static uint32_t OffsetOfMatch(KvStringRef string, KvIndexRange units, KvIndexRange searched, uint32_t match) {
        KvIndexRange graphemes{0, 0};
        // The range runs from the start of the search through the first code unit of the match, so
        // the matched character is counted too and the result is numbered from one.
        KvStringUnmapGraphemeIndices(string, KvIndexRange{searched.offset, match + 1 - searched.offset}, graphemes);
        // Adds the characters skipped before the search: with units.offset 3 and a match in the
        // second character searched, the answer is 5.
        return units.offset + graphemes.length;
    }
};

// Units and code units are the same here, so the count is the stored length and the mapping
// returns its input.
struct CodeunitUnit {
    static uint32_t Count(KvStringRef string) { return KvStringGetLength(string); }
    static bool ResolveRange(KvStringRef string, int32_t first, int32_t last, KvIndexRange &r_units) {
        return KvChunkGetCodeunitRangeExtents(string, nullptr, first, last, true, false, false, r_units.offset,
                                              r_units.length);
    }
    static KvIndexRange ToCodeunits(KvStringRef, KvIndexRange units) { return units; }
    // The code unit of the match, numbered from the start of the searched range.
    static uint32_t OffsetOfMatch(KvStringRef, KvIndexRange, KvIndexRange searched, uint32_t match) {
        // With the search starting at 5 and a match at 7 this gives 3. Adding one keeps 0 free to
        // mean not found.
        return match + 1 - searched.offset;
    }
};

// The operations are written against Unit's four static functions, so another unit needs the same
// four. Ranges stay in units until a foundation call needs code units. The offset operations
// answer 0 when nothing is found.
template <typename Unit>
struct StringChunks {
    static void Fetch(int32_t first, int32_t last, KvStringRef target, KvStringRef &r_value) {
        KvIndexRange units;
        // A range that cannot be resolved throws and leaves r_value unwritten.
        if (!Unit::ResolveRange(target, first, last, units)) {
            ThrowChunkOutOfRange();
            return;
        }
        KvStringRef part;
        if (KvStringCopySubstring(target, Unit::ToCodeunits(target, units), part))
            r_value = part;
    }

    static void Store(KvStringRef value, int32_t first, int32_t last, KvStringRef &x_target) {
        KvIndexRange units;
        if (!Unit::ResolveRange(x_target, first, last, units)) {
            ThrowChunkOutOfRange();
            return;
        }
        // Worked out on the target before the edit begins; the range still fits the editable
        // string because its text is the same until the replace.
        KvIndexRange codeunits = Unit::ToCodeunits(x_target, units);
        EditTarget(x_target, value, KvStringMutableCopyAndRelease, KvStringCopyAndRelease,
                   [&](KvStringRef editable) { return KvStringReplace(editable, codeunits, value); });
    }

    // Replacing with the empty string gives deletion the same range check and error as Store.
    static void Delete(int32_t first, int32_t last, KvStringRef &x_target) { Store(kKvEmptyString, first, last, x_target); }

    // The searched range in units (a count of 0xFFFFFFFF runs to the end).
    static void OffsetInRange(bool is_last, KvStringRef needle, KvStringRef target, KvIndexRange units,
                              uint32_t &r_offset) {
        // An empty needle is never searched for and is reported as not found.
        if (KvStringIsEmpty(needle)) {
            r_offset = 0;
            return;
        }
        uint32_t length = KvStringGetLength(target);
        KvIndexRange searched;
        if (units.length == 0xFFFFFFFFu) {
            // The length in code units of the skipped units is where the search starts. Skipping
            // one character of "e" plus combining acute plus "x" gives 2. At offset 0 no mapping
            // is needed.
            uint32_t start = units.offset == 0 ? 0 : Unit::ToCodeunits(target, KvIndexRange{0, units.offset}).length;
            // The inner choice limits start to the length, so a start past the end gives an empty
            // range instead of an unsigned wrap to a huge one.
            searched = KvIndexRange{start, length - (start < length ? start : length)};
        } else {
            searched = Unit::ToCodeunits(target, units);
        }
        uint32_t match;
        // match is read only when found is true. For "a" in "abcabc" with one unit skipped, the
        // match is at 3: CharUnit answers 4, counting from the whole string, and CodeunitUnit
        // answers 3, counting from the searched range.
        bool found = is_last ? KvStringLastIndexOfStringInRange(target, needle, searched, kKvCompareExact, match)
                             : KvStringFirstIndexOfStringInRange(target, needle, searched, kKvCompareExact, match);
        r_offset = found ? Unit::OffsetOfMatch(target, units, searched, match) : 0;
    }

    static void Offset(bool is_last, KvStringRef needle, KvStringRef target, uint32_t &r_offset) {
        // Offset 0 with the open-ended count searches the whole target.
        OffsetInRange(is_last, needle, target, KvIndexRange{0, 0xFFFFFFFFu}, r_offset);
    }

    // After the unit at the position (0: from the start).
    static void OffsetAfter(bool is_last, KvStringRef needle, int32_t after, KvStringRef target,
                            uint32_t &r_offset) {
        // Tested before the position is resolved, so an empty needle gives 0 even with a position
        // out of range.
        if (KvStringIsEmpty(needle)) {
            r_offset = 0;
            return;
        }
        KvIndexRange position;
        // Positions are given in units, so the limit is the unit count and not the length in code
        // units.
        if (!ResolvePosition(after, Unit::Count(target), true, false, position)) {
            ThrowChunkOutOfRange();
            return;
        }
        // The search starts at the first unit past the resolved position, so that unit itself
        // cannot be part of a match.
        OffsetInRange(is_last, needle, target, KvIndexRange{position.offset + position.length, 0xFFFFFFFFu},
                      r_offset);
    }

    // Before the unit at the position, nearest first unless is_last.
    static void OffsetBefore(bool is_last, KvStringRef needle, int32_t before, KvStringRef target,
                             uint32_t &r_offset) {
        // As in OffsetAfter, an empty needle is answered before the position can throw.
        if (KvStringIsEmpty(needle)) {
            r_offset = 0;
            return;
        }
        KvIndexRange position;
        if (!ResolvePosition(before, Unit::Count(target), false, true, position)) {
            ThrowChunkOutOfRange();
            return;
        }
        // Looking backwards from the position, the nearest match is the last one in the range,
        // hence the reversed flag. In "ababab" with position.offset 4, the needle "a" gives 3 when
        // is_last is false and 1 when it is true.
        OffsetInRange(!is_last, needle, target, KvIndexRange{0, position.offset}, r_offset);
    }
};

} // namespace kv_library
