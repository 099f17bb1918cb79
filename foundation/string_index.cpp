// Mapping ranges between code units and code points or grapheme clusters,
// and grapheme-cluster navigation.
#include "foundation/kv_string_index.h"

#include "foundation/bidi_internal.h"
#include "foundation/kv_string.h"
#include "foundation/kv_unicode.h"
#include "foundation/string_internal.h"

using namespace kv_string;

namespace {

// Returned when navigation finds no further boundary. It cannot be mistaken for an index, as
// kMaximumLength is far below it. KvStringNextGraphemeBoundary does not report the end of the text
// as a boundary, so the mapping functions put the length in its place.
constexpr uint32_t kNoBoundary = 0xFFFFFFFFu;

bool IsHigh(KvUnichar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(KvUnichar unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 text of a resolved string, and where the code points lie in it.
struct Units {
    // Borrowed from the string and valid only while its buffer is unchanged. The string must have
    // UTF-16 storage, because chars shares a union with the native bytes.
    const KvUnichar *chars;
    uint32_t length;

    explicit Units(const __KvString *direct) : chars(direct->chars), length(direct->length) {}

    // A high surrogate in the last position, or one without a low surrogate after it, is no pair.
    // Such lone units count as code points of size 1 throughout.
    bool PairAt(uint32_t index) const {
        return index + 1 < length && IsHigh(chars[index]) && IsLow(chars[index + 1]);
    }
    uint32_t SizeAt(uint32_t index) const { return PairAt(index) ? 2 : 1; }
    KvCodepoint CodepointAt(uint32_t index) const {
        return PairAt(index) ? KvStringSurrogatesToCodepoint(chars[index], chars[index + 1]) : chars[index];
    }
    // The code point that ends at index (index > 0) and its size.
    KvCodepoint CodepointBefore(uint32_t index, uint32_t &r_size) const {
        // The backward counterpart of PairAt; index may equal length, since only units before it
        // are read.
        if (index >= 2 && IsLow(chars[index - 1]) && IsHigh(chars[index - 2])) {
            r_size = 2;
            return KvStringSurrogatesToCodepoint(chars[index - 2], chars[index - 1]);
        }
        r_size = 1;
        return chars[index - 1];
    }
};

bool UnitsCoincideWithGraphemes(KvStringRef string) {
    return IsNativeStorage(Resolve(string)) || KvStringIsTrivial(string);
}

bool UnitsCoincideWithCodepoints(KvStringRef string) {
    return IsNativeStorage(Resolve(string)) || KvStringIsBasic(string);
}

} // namespace

// Walks from the start, one code point at a time. In the units 0061 D83D DE00 0062, the code point
// range {1, 1} first steps over one unit and then over the pair, giving {1, 2}. Both loops stop at
// the end of the text, so an offset beyond it gives an empty range there.
bool KvStringMapCodepointIndices(KvStringRef string, KvIndexRange codepoints, KvIndexRange &r_codeunits) {
    __KvString *direct = Resolve(string);
    if (UnitsCoincideWithCodepoints(string)) {
        r_codeunits = ClampRange(codepoints, Length(direct));
        return true;
    }
    Units units(direct);
    uint32_t position = 0;
    for (uint32_t i = 0; i < codepoints.offset && position < units.length; ++i)
        position += units.SizeAt(position);
    uint32_t start = position;
    for (uint32_t i = 0; i < codepoints.length && position < units.length; ++i)
        position += units.SizeAt(position);
    r_codeunits = KvIndexRange{start, position - start};
    return true;
}

bool KvStringUnmapCodepointIndices(KvStringRef string, KvIndexRange codeunits, KvIndexRange &r_codepoints) {
    __KvString *direct = Resolve(string);
    // CanBeNative looks only at flag bits and is asked first. Units with a native equivalent are
    // never surrogates, so units and code points have the same indices.
    if (CanBeNative(direct) || UnitsCoincideWithCodepoints(string)) {
        r_codepoints = ClampRange(codeunits, Length(direct));
        return true;
    }
    // Summed in 64 bits so that a large offset and length cannot wrap round and pass the check
    // below.
    uint64_t end = uint64_t(codeunits.offset) + codeunits.length;
    if (end > Length(direct))
        return false;
    Units units(direct);
    uint32_t before = 0;
    uint32_t inside = 0;
    // A code point belongs to the side on which its first unit lies. In 0061 D83D DE00 0062 the
    // unit range {1, 1} gives {1, 1}, while {2, 1}, which covers only the low surrogate, gives {2,
    // 0}.
    for (uint32_t position = 0; position < end; position += units.SizeAt(position)) {
        if (position < codeunits.offset)
            ++before;
        else
            ++inside;
    }
    r_codepoints = KvIndexRange{before, inside};
    return true;
}

// Steps from cluster to cluster with KvStringNextGraphemeBoundary. For "e", U+0301, "x" the
// grapheme range {1, 1} first moves to unit 2; the next step finds no boundary and takes the
// length 3 instead, giving {2, 1}.
bool KvStringMapGraphemeIndices(KvStringRef string, KvIndexRange graphemes, KvIndexRange &r_codeunits) {
    uint32_t length = KvStringGetLength(string);
    if (UnitsCoincideWithGraphemes(string)) {
        r_codeunits = ClampRange(graphemes, length);
        return true;
    }
    uint32_t position = 0;
    for (uint32_t i = 0; i < graphemes.offset; ++i) {
        uint32_t next = KvStringNextGraphemeBoundary(string, position);
        // The last cluster was passed before the offset was reached, so the result becomes an
        // empty range at the end of the text.
        if (next == kNoBoundary) {
            position = length;
            break;
        }
        position = next;
    }
    if (position >= length) {
        r_codeunits = KvIndexRange{length, 0};
        return true;
    }
    uint32_t start = position;
    for (uint32_t i = 0; i < graphemes.length && position < length; ++i) {
        uint32_t next = KvStringNextGraphemeBoundary(string, position);
        position = next == kNoBoundary ? length : next;
    }
    r_codeunits = KvIndexRange{start, position - start};
    return true;
}

bool KvStringUnmapGraphemeIndices(KvStringRef string, KvIndexRange codeunits, KvIndexRange &r_graphemes) {
    __KvString *direct = Resolve(string);
    KvIndexRange clamped = ClampRange(codeunits, Length(direct));
    if (CanBeNative(direct) || UnitsCoincideWithGraphemes(string)) {
        r_graphemes = clamped;
        return true;
    }
    // Cannot overflow, because clamping has already kept the end within the length.
    uint32_t end = clamped.offset + clamped.length;
    uint32_t before = 0;
    uint32_t inside = 0;
    uint32_t position = 0;
    while (position < end) {
        // A cluster counts by where it starts. For "e", U+0301, "x" the unit range {1, 2} begins
        // inside the first cluster, which therefore counts as before, and the result is {1, 1}.
        if (position < clamped.offset)
            ++before;
        else
            ++inside;
        uint32_t next = KvStringNextGraphemeBoundary(string, position);
        // The last cluster has already been counted at this point, so stopping loses nothing.
        if (next == kNoBoundary)
            break;
        position = next;
    }
    r_graphemes = KvIndexRange{before, inside};
    return true;
}

// Code unit ranges are passed through as given, without being clamped to the string. A unit that
// is neither code units nor code points is treated as graphemes.
bool KvStringMapIndices(KvStringRef string, KvStringIndexUnit unit, KvIndexRange range, KvIndexRange &r_codeunits) {
    if (unit == kKvStringIndexUnitCodeunit) {
        r_codeunits = range;
        return true;
    }
    if (unit == kKvStringIndexUnitCodepoint)
        return KvStringMapCodepointIndices(string, range, r_codeunits);
    return KvStringMapGraphemeIndices(string, range, r_codeunits);
}

bool KvStringUnmapIndices(KvStringRef string, KvStringIndexUnit unit, KvIndexRange codeunits,
                          KvIndexRange &r_range) {
    if (unit == kKvStringIndexUnitCodeunit) {
        r_range = codeunits;
        return true;
    }
    if (unit == kKvStringIndexUnitCodepoint)
        return KvStringUnmapCodepointIndices(string, codeunits, r_range);
    return KvStringUnmapGraphemeIndices(string, codeunits, r_range);
}

// Compares neighbouring code points from index onwards and returns the first position where
// KvUnicodeIsGraphemeBreak separates them. The result is always greater than index, so repeated
// calls make progress.
uint32_t KvStringNextGraphemeBoundary(KvStringRef string, uint32_t index) {
    __KvString *direct = Resolve(string);
    uint32_t length = Length(direct);
    if (index >= length)
        return kNoBoundary;
    if (UnitsCoincideWithGraphemes(string))
        return index + 1 < length ? index + 1 : kNoBoundary;
    Units units(direct);
    // The basic bit counts only together with the analysed bit. When both are set there are no
    // surrogate pairs, and each unit can be read as a code point without testing for one; the
    // slower path would give the same answer.
    bool basic = (direct->flags & (kFlagAnalysed | kFlagBasic)) == (kFlagAnalysed | kFlagBasic);
    uint32_t position = index;
    KvCodepoint left = basic ? units.chars[position] : units.CodepointAt(position);
    position += basic ? 1 : units.SizeAt(position);
    while (position < length) {
        KvCodepoint right = basic ? units.chars[position] : units.CodepointAt(position);
        if (KvUnicodeIsGraphemeBreak(left, right))
            return position;
        left = right;
        position += basic ? 1 : units.SizeAt(position);
    }
    return kNoBoundary;
}

uint32_t KvStringPreviousGraphemeBoundary(KvStringRef string, uint32_t index) {
    __KvString *direct = Resolve(string);
    uint32_t length = Length(direct);
    if (index > length)
        index = length;
    if (index == 0)
        return kNoBoundary;
    if (UnitsCoincideWithGraphemes(string))
        return index - 1;
    Units units(direct);
    uint32_t size = 0;
    // The code point that ends at index is stepped over without a test, so that index itself is
    // not returned. For "x", "e", U+0301 and index 3 this moves to 2; no break lies there, but one
    // lies at 1, which is returned.
    units.CodepointBefore(index, size);
    uint32_t position = index - size;
    while (position > 0) {
        KvCodepoint before = units.CodepointBefore(position, size);
        if (KvUnicodeIsGraphemeBreak(before, units.CodepointAt(position)))
            return position;
        position -= size;
    }
    return kNoBoundary;
}

// The start, the end and any index beyond the end count as boundaries.
bool KvStringIsGraphemeClusterBoundary(KvStringRef string, uint32_t index) {
    __KvString *direct = Resolve(string);
    if (index == 0 || index >= Length(direct) || UnitsCoincideWithGraphemes(string))
        return true;
    Units units(direct);
    // An index between the halves of a pair is settled here, since the code below would see each
    // half as a lone surrogate and compare those.
    if (IsHigh(units.chars[index - 1]) && IsLow(units.chars[index]))
        return false;
    uint32_t size = 0;
    KvCodepoint before = units.CodepointBefore(index, size);
    return KvUnicodeIsGraphemeBreak(before, units.CodepointAt(index));
}

bool KvStringIsValidSurrogatePair(KvStringRef string, uint32_t index) {
    __KvString *direct = Resolve(string);
    // The storage form is tested first because Units would otherwise read native bytes as UTF-16
    // units.
    return IsUnicodeStorage(direct) && Units(direct).PairAt(index);
}

// The units are not checked, so callers test for a pair first. D83D and DE00 contribute 0x3D << 10
// = 0xF400 and 0x200, which with 0x10000 make 0x1F600.
KvCodepoint KvStringSurrogatesToCodepoint(KvUnichar high, KvUnichar low) {
    return 0x10000 + ((KvCodepoint(high) & 0x3FF) << 10) + (KvCodepoint(low) & 0x3FF);
}

// r_units needs room for two units, though only the first is written for a code point below
// 0x10000. For 0x1F600 the remainder 0xF600 splits into 0x3D and 0x200, giving D83D and DE00.
uint32_t KvStringCodepointToSurrogates(KvCodepoint codepoint, KvUnichar *r_units) {
    if (codepoint < 0x10000) {
        r_units[0] = KvUnichar(codepoint);
        return 1;
    }
    codepoint -= 0x10000;
    r_units[0] = KvUnichar(0xD800 + ((codepoint >> 10) & 0x3FF));
    r_units[1] = KvUnichar(0xDC00 + (codepoint & 0x3FF));
    return 2;
}

bool KvStringCodepointIsWordPart(KvCodepoint codepoint) {
    return KvUnicodeIsAlphabetic(codepoint) || KvUnicodeIsDigit(codepoint);
}

bool KvStringResolvesLeftToRight(KvStringRef string) {
    __KvString *direct = Resolve(string);
    // Text that could be native counts as left to right without a scan. This test also keeps
    // single-byte storage from being read through chars below.
    if (CanBeNative(direct))
        return true;
    return kv_bidi::FirstStrongDirection(direct->chars, Length(direct), 0) == 0;
}
