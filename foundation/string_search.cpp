// Searching strings for texts and characters under a comparison option:
// byte loops when both texts are native, code-point streams otherwise.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <cstring>

#include "foundation/kv_string_compare.h"
#include "foundation/native_case_internal.h"
#include "foundation/nfc_run_internal.h"
#include "foundation/string_compare_internal.h"

using kv_compare::Chain;
using kv_compare::IsCaseless;
using kv_compare::Slice;
using kv_compare::Text;
using kv_compare::TextOfString;

namespace {

// Finds, locates and counts texts or single characters, forwards and backwards, within a range of
// a string. The public functions turn strings into Text views, cut them to the range and add the
// range's start to the offset where it is not zero. Index searches send simple one-unit needles to
// the character search; the rest go to byte loops when both sides are native, or to the general
// path. That path filters candidates by their first or last character and confirms the remaining
// ones by comparing Chain streams with MatchPrefix. Range finding and counting skip the character
// shortcut because they need the length of the match as well.
constexpr uint32_t kNotFound = 0xFFFFFFFFu;
constexpr uint32_t kLoweredNeedleCapacity = 63;
// Texts at most this much longer than the needle are searched without a
// skip table.
constexpr uint32_t kShortCaselessText = 64;

struct Match {
    uint32_t offset; // within the searched text
    uint32_t length; // units of the searched text covered
};

// --- native text in native text -----------------------------------------------------

bool HasCasedLetter(const Text &needle) {
    for (uint32_t index = 0; index < needle.length; index++)
        if (KvNativeCharIsCasedLetter(needle.bytes()[index]))
            return true;
    return false;
}

// Short needles: the first byte by memchr, then the rest compared, so a
// search reads the text only up to its match. memmem may read the whole
// remainder (the sanitizers' memmem always does), which made splitting a
// text into n pieces cost n squared.
constexpr uint32_t kShortNeedle = 16;

// The needle must have at least one byte, which SearchForward ensures; an empty one would make the
// reads of raw[0] and the length minus one invalid.
uint32_t ExactByteSearch(const Text &text, const Text &needle) {
    if (needle.length > text.length)
        return kNotFound;
    const uint8_t *bytes = text.bytes();
    if (needle.length > kShortNeedle) {
        const void *found = memmem(text.data, text.length, needle.data, needle.length);
        return found != nullptr ? uint32_t(static_cast<const uint8_t *>(found) - bytes) : kNotFound;
    }
    const uint8_t *raw = needle.bytes();
    // One past the last possible start, so a hit always has the whole needle's length of text left
    // for the comparison. For "ab" in "aab" the starts are 0 and 1: the first fails on its second
    // byte, the second matches.
    const uint8_t *end = bytes + (text.length - needle.length) + 1;
    for (const uint8_t *at = bytes; at < end;) {
        const uint8_t *hit = static_cast<const uint8_t *>(std::memchr(at, raw[0], size_t(end - at)));
        if (hit == nullptr)
            return kNotFound;
        // For a one-byte needle this compares zero bytes, so the first hit is the match.
        if (std::memcmp(hit + 1, raw + 1, needle.length - 1) == 0)
            return uint32_t(hit - bytes);
        at = hit + 1;
    }
    return kNotFound;
}

// Boyer-Moore-Horspool over lower-cased bytes.
uint32_t CaselessByteSearch(const Text &text, const Text &needle) {
    // Needs a needle of at least one byte, because the last byte is taken at count - 1.
    uint32_t count = needle.length;
    if (count > text.length)
        return kNotFound;
    const uint8_t *lower = kv_compare::NativeLowerTable();
    const uint8_t *raw = needle.bytes();
    // Short needles are lowered once; longer ones byte by byte.
    uint8_t local[kLoweredNeedleCapacity];
    // Needles longer than the local buffer are lowered on each access, which avoids an allocation.
    bool lowered_once = count <= kLoweredNeedleCapacity;
    if (lowered_once)
        for (uint32_t index = 0; index < count; index++)
            local[index] = lower[raw[index]];
    auto lowered = [&](uint32_t index) { return lowered_once ? local[index] : lower[raw[index]]; };
    const uint8_t *bytes = text.bytes();
    uint8_t last = lowered(count - 1);
    // Compares all but the last byte; callers have tested that one already.
    auto matchesAt = [&](uint32_t start) {
        uint32_t index = 0;
        while (index + 1 < count && lower[bytes[start + index]] == lowered(index))
            index++;
        return index + 1 >= count;
    };
    // A short text is scanned directly: filling the skip table would cost
    // more than the skips save.
    if (text.length - count < kShortCaselessText) {
        for (uint32_t start = 0; start + count <= text.length; start++)
            if (lower[bytes[start + count - 1]] == last && matchesAt(start))
                return start;
        return kNotFound;
    }
    uint32_t shift[256];
    // A byte that does not occur in the needle lets the search jump by the whole needle length.
    for (uint32_t &entry : shift)
        entry = count;
    // Holds the distance from a byte's last occurrence to the needle's end. For "abcab" that is a:
    // 1, b: 3, c: 2. The final byte is left out, as its distance of 0 would stop the search from
    // advancing.
    for (uint32_t index = 0; index + 1 < count; index++)
        shift[lowered(index)] = count - 1 - index;
    for (uint32_t start = 0; start + count <= text.length;) {
        uint8_t tail = lower[bytes[start + count - 1]];
        if (tail == last && matchesAt(start))
            return start;
        // Chosen by the text byte under the needle's end, whether or not that byte matched, so no
        // possible start is jumped over.
        start += shift[tail];
    }
    return kNotFound;
}

// Normalisation plays no part here, since native text is never normalised; only the caseless half
// of the option matters.
uint32_t NativeForward(const Text &text, const Text &needle, KvCompareOption option) {
    if (!IsCaseless(option) || !HasCasedLetter(needle))
        return ExactByteSearch(text, needle);
    return CaselessByteSearch(text, needle);
}

uint32_t NativeBackward(const Text &text, const Text &needle, KvCompareOption option) {
    if (needle.length > text.length)
        return kNotFound;
    bool caseless = IsCaseless(option);
    const uint8_t *bytes = text.bytes();
    const uint8_t *raw = needle.bytes();
    // Decrements before use: with 5 bytes of text and a needle of 2 the starts are 3, 2, 1, 0.
    for (uint32_t start = text.length - needle.length + 1; start-- > 0;) {
        uint32_t index = 0;
        // Equal bytes pass without the lowercase calls, which are made only in a caseless search.
        while (index < needle.length &&
               (bytes[start + index] == raw[index] ||
                (caseless && KvNativeCharLowercase(bytes[start + index]) == KvNativeCharLowercase(raw[index]))))
            index++;
        if (index == needle.length)
            return start;
    }
    return kNotFound;
}

// --- the general path ----------------------------------------------------------------

// The code point starting at a unit offset of the text and its unit count.
KvCodepoint CodepointAt(const Text &text, uint32_t offset, uint32_t &r_units) {
    r_units = 1;
    if (text.native)
        return kv_string::NativeToUnicode(text.bytes()[offset]);
    const KvUnichar *units = text.units();
    KvUnichar unit = units[offset];
    // The bound is the view's length, so a pair cut by the end of the range is read as a lone high
    // surrogate of one unit.
    if (U16_IS_LEAD(unit) && offset + 1 < text.length && U16_IS_TRAIL(units[offset + 1])) {
        r_units = 2;
        return U16_GET_SUPPLEMENTARY(unit, units[offset + 1]);
    }
    return unit;
}

// The code point ending at a unit offset (exclusive) and its unit count.
KvCodepoint CodepointBefore(const Text &text, uint32_t end, uint32_t &r_units) {
    r_units = 1;
    if (text.native)
        return kv_string::NativeToUnicode(text.bytes()[end - 1]);
    const KvUnichar *units = text.units();
    KvUnichar unit = units[end - 1];
    if (U16_IS_TRAIL(unit) && end >= 2 && U16_IS_LEAD(units[end - 2])) {
        r_units = 2;
        return U16_GET_SUPPLEMENTARY(units[end - 2], unit);
    }
    return unit;
}

// Folds one code point to one code point, so a character whose full folding is longer, such as the
// sharp s, stays a single one.
KvCodepoint Folded(KvCodepoint c, KvCompareOption option) {
    return IsCaseless(option) ? KvCodepoint(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT)) : c;
}

// The first (or last) code point of the needle's stream.
bool NeedleEdge(const Text &needle, KvCompareOption option, bool last, KvCodepoint &r_edge) {
    Chain chain(needle, option, last);
    if (!chain || !chain->HasData())
        return false;
    r_edge = chain->GetCodepoint();
    return true;
}

// The first code point of a character's full canonical decomposition.
KvCodepoint FirstDecomposed(KvCodepoint c) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
    UChar decomposed[32];
    int32_t length = U_SUCCESS(status) ? unorm2_getDecomposition(nfd, UChar32(c), decomposed, 32, &status) : -1;
    if (U_FAILURE(status) || length <= 0)
        return c;
    UChar32 first;
    int32_t index = 0;
    U16_NEXT(decomposed, index, length, first);
    return KvCodepoint(first);
}

// Read backwards, a candidate's first run ends at its last character, which
// below U+0300 is a starter that nothing composes onto: it stays last under
// normalisation. Elsewhere normalisation may compose across the end.
bool MayEndHere(const Text &text, KvCodepoint c, KvCompareOption option, KvCodepoint edge) {
    // Only a filter: true sends the candidate to the full comparison, while false drops it for
    // good and so has to be certain.
    if (!kv_compare::IsNormalising(option) || text.native || c < kv_nfc::kFirstComposing)
        return Folded(c, option) == edge;
    return true;
}

// What the stream of a candidate must start with to match the needle.
struct NeedleStart {
    KvCodepoint edge;
    // Under normalisation: the first code point of the edge's decomposition,
    // when that is a starter (which no reordering moves); else 0.
    KvCodepoint starterBase;
};

bool NeedleStartOf(const Text &needle, KvCompareOption option, NeedleStart &r_start) {
    if (!NeedleEdge(needle, option, false, r_start.edge))
        return false;
    // Zero switches the decomposition test off. It also stays zero for a needle starting with
    // U+0000, which merely costs extra full comparisons.
    r_start.starterBase = 0;
    if (kv_compare::IsNormalising(option)) {
        KvCodepoint base = FirstDecomposed(r_start.edge);
        if (u_getCombiningClass(UChar32(base)) == 0)
            r_start.starterBase = base;
    }
    return true;
}

// Rules a candidate out by its first characters where that is sure. Under
// normalisation the candidate's first run may compose or reorder, but a
// character below U+0300 followed by another stays as it is, and a run's
// decomposition starts with its first character's when that is a starter:
// candidates whose decomposition cannot start as the needle's do not match.
bool MayStartAt(const Text &text, uint32_t offset, KvCodepoint c, uint32_t units, KvCompareOption option,
                const NeedleStart &start) {
    KvCodepoint folded = Folded(c, option);
    // Native text is never normalised.
    if (!kv_compare::IsNormalising(option) || text.native)
        return folded == start.edge;
    uint32_t next = offset + units;
    // Neither this character nor its successor can take part in composition here, so the plain
    // comparison is final.
    if (c < 0x300 && (next >= text.length || text.units()[next] < 0x300))
        return folded == start.edge;
    if (start.starterBase == 0)
        return true;
    // With a needle starting with U+00E9 the base is U+0065. A text "e" followed by U+0301 passes
    // to the full comparison, while "x" followed by the same mark has base U+0078 and is dropped.
    KvCodepoint base = FirstDecomposed(folded);
    return u_getCombiningClass(UChar32(base)) == 0 && base == start.starterBase;
}

// Returns the first start at which the needle's stream is a prefix of the stream of the remaining
// text. The match length is counted in text units and can differ from the needle's length.
bool GeneralForward(const Text &text, const Text &needle, KvCompareOption option, bool every_unit,
                    Match &r_match) {
    NeedleStart start;
    if (!NeedleStartOf(needle, option, start))
        return false;
    for (uint32_t offset = 0; offset < text.length;) {
        uint32_t units;
        KvCodepoint c = CodepointAt(text, offset, units);
        if (MayStartAt(text, offset, c, units, option, start)) {
            // Both streams are made anew for each candidate, so each comparison begins at the
            // needle's first character. The text stream runs to the end of the view because the
            // covered length is not known beforehand.
            Chain rest(Slice(text, offset, text.length - offset), option, false);
            Chain wanted(needle, option, false);
            if (!rest || !wanted)
                return false;
            uint32_t covered;
            if (kv_compare::MatchPrefix(rest.get(), wanted.get(), covered)) {
                r_match = Match{offset, covered};
                return true;
            }
        }
        // Stepping by single units also tries the second half of a surrogate pair, so a needle
        // that starts with a low surrogate can be found there. Otherwise the search stays on
        // code-point boundaries.
        offset += every_unit ? 1 : units;
    }
    return false;
}

// The mirror of GeneralForward: candidates are ends, not starts, and both streams run backwards
// from them.
bool GeneralBackward(const Text &text, const Text &needle, KvCompareOption option, Match &r_match) {
    KvCodepoint edge = 0;
    if (!NeedleEdge(needle, option, true, edge))
        return false;
    for (uint32_t end = text.length; end > 0;) {
        uint32_t units;
        KvCodepoint c = CodepointBefore(text, end, units);
        if (MayEndHere(text, c, option, edge)) {
            Chain before(Slice(text, 0, end), option, true);
            Chain wanted(needle, option, true);
            if (!before || !wanted)
                return false;
            uint32_t covered;
            if (kv_compare::MatchPrefix(before.get(), wanted.get(), covered)) {
                // The covered units lie before the end, so an end of 7 with 3 covered starts at 4.
                r_match = Match{end - covered, covered};
                return true;
            }
        }
        end -= units;
    }
    return false;
}

// --- characters -------------------------------------------------------------------------

// How a native byte is tested against a character.
struct NativeCharTest {
    // False when no native byte can match, which ends the search before the text is read.
    bool possible;
    bool caseless;
    uint8_t byte;     // exact form
    KvUnichar folded; // caseless form
};

NativeCharTest NativeTestFor(KvCodepoint c, KvCompareOption option) {
    NativeCharTest test{false, false, 0, 0};
    // Every entry of the byte table is a single UTF-16 unit, so a character beyond 0xFFFF has no
    // native form.
    if (c > 0xFFFF)
        return test;
    if (IsCaseless(option)) {
        // Native bytes are folded as case folding folds their characters, so
        // a character matches whatever native form folds alike.
        test.folded = KvUnichar(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
        test.caseless = true;
        // The character itself need not be native. The Kelvin sign U+212A folds to U+006B, which
        // native k folds to as well, so the search is possible.
        for (uint32_t byte = 0; byte < 256 && !test.possible; byte++)
            test.possible = kv_compare::NativeFold(uint8_t(byte)) == test.folded;
        return test;
    }
    test.possible = kv_string::UnicodeToNative(KvUnichar(c), test.byte);
    return test;
}

// Only the field that belongs to the chosen form is filled, so the other one must not be read.
inline bool NativeCharMatches(const NativeCharTest &test, uint8_t byte) {
    return test.caseless ? kv_compare::NativeFold(byte) == test.folded : byte == test.byte;
}

bool CharForward(const Text &text, KvCodepoint c, KvCompareOption option, uint32_t &r_offset) {
    if (text.native) {
        NativeCharTest test = NativeTestFor(c, option);
        if (!test.possible)
            return false;
        // An exact search is a plain byte search, which memchr does in one call.
        if (!test.caseless) {
            const void *found = std::memchr(text.data, test.byte, text.length);
            if (found == nullptr)
                return false;
            r_offset = uint32_t(static_cast<const uint8_t *>(found) - text.bytes());
            return true;
        }
        for (uint32_t index = 0; index < text.length; index++)
            if (NativeCharMatches(test, text.bytes()[index])) {
                r_offset = index;
                return true;
            }
        return false;
    }
    KvCodepoint wanted = Folded(c, option);
    // Without normalisation the characters can be read straight from the text. Whole code points
    // are stepped over, so half of a pair is not mistaken for a lone surrogate.
    if (!kv_compare::IsNormalising(option)) {
        for (uint32_t offset = 0; offset < text.length;) {
            uint32_t units;
            if (Folded(CodepointAt(text, offset, units), option) == wanted) {
                r_offset = offset;
                return true;
            }
            offset += units;
        }
        return false;
    }
    // Under normalisation one character may come from several units, so the stream is searched
    // instead of the text.
    Chain chain(text, option, false);
    if (!chain)
        return false;
    while (chain->HasData()) {
        if (chain->GetCodepoint() == wanted) {
            chain->MarkText();
            // The marked length less one is taken as the number of units before the character: a
            // marked length of 4 gives offset 3.
            r_offset = chain->GetMarkedLength() - 1;
            return true;
        }
        chain->Advance();
    }
    return false;
}

// Gives the offset of the character's first unit, counted from the start of the view as in the
// forward search.
bool CharBackward(const Text &text, KvCodepoint c, KvCompareOption option, uint32_t &r_offset) {
    if (text.native) {
        NativeCharTest test = NativeTestFor(c, option);
        if (!test.possible)
            return false;
        for (uint32_t index = text.length; index-- > 0;)
            if (NativeCharMatches(test, text.bytes()[index])) {
                r_offset = index;
                return true;
            }
        return false;
    }
    KvCodepoint wanted = Folded(c, option);
    if (!kv_compare::IsNormalising(option)) {
        for (uint32_t end = text.length; end > 0;) {
            uint32_t units;
            if (Folded(CodepointBefore(text, end, units), option) == wanted) {
                // The loop tracks exclusive ends, so the character's own units are subtracted to
                // get its start.
                r_offset = end - units;
                return true;
            }
            end -= units;
        }
        return false;
    }
    Chain chain(text, option, true);
    if (!chain)
        return false;
    while (chain->HasData()) {
        KvCodepoint found = chain->GetCodepoint();
        if (found == wanted) {
            chain->MarkText();
            // The stream counts from the end, so the units passed and the character's own width
            // are both taken off the length. With length 5, a marked length of 2 and a one-unit
            // character the offset is 5 - 1 - 1 = 3.
            r_offset = text.length - (chain->GetMarkedLength() - 1) - (found > 0xFFFF ? 2 : 1);
            return true;
        }
        chain->Advance();
    }
    return false;
}

// --- searches of a text ------------------------------------------------------------------

// A one-unit needle that the character search handles: a native byte below
// 0x80 or a UTF-16 unit below the surrogates.
bool SingleUnitNeedle(const Text &needle, KvCodepoint &r_char) {
    if (needle.length != 1)
        return false;
    KvCodepoint c = needle.native ? needle.bytes()[0] : needle.units()[0];
    // Below 0x80 a native byte equals its code point; higher bytes would first need the charset
    // table. The UTF-16 limit also leaves out the units above the surrogates, which take the text
    // search.
    if (needle.native ? c >= 0x80 : c >= 0xD800)
        return false;
    r_char = c;
    return true;
}

bool SearchForward(const Text &text, const Text &needle, KvCompareOption option, bool every_unit,
                   Match &r_match) {
    // An empty needle is not found anywhere, not even in an empty text. This also guarantees the
    // byte loops a needle of at least one byte.
    if (needle.length == 0 || text.length == 0)
        return false;
    if (text.native && needle.native) {
        uint32_t found = NativeForward(text, needle, option);
        if (found == kNotFound)
            return false;
        // Both sides use one byte per character, so the match is exactly as long as the needle.
        r_match = Match{found, needle.length};
        return true;
    }
    // Saves the stream comparison when the needle has something that native text cannot hold.
    if (text.native && kv_compare::CantOccurInNative(needle, option))
        return false;
    return GeneralForward(text, needle, option, every_unit, r_match);
}

// Takes no stepping choice, since the backward search always moves by whole code points.
bool SearchBackward(const Text &text, const Text &needle, KvCompareOption option, Match &r_match) {
    if (needle.length == 0 || text.length == 0)
        return false;
    if (text.native && needle.native) {
        uint32_t found = NativeBackward(text, needle, option);
        if (found == kNotFound)
            return false;
        r_match = Match{found, needle.length};
        return true;
    }
    if (text.native && kv_compare::CantOccurInNative(needle, option))
        return false;
    return GeneralBackward(text, needle, option, r_match);
}

// Index search within a text: the character search for one-unit needles.
bool IndexForward(const Text &text, const Text &needle, KvCompareOption option, uint32_t &r_offset) {
    KvCodepoint c;
    // The character search yields only an offset, which is all that index callers need.
    if (SingleUnitNeedle(needle, c))
        return CharForward(text, c, option, r_offset);
    Match match;
    if (!SearchForward(text, needle, option, false, match))
        return false;
    r_offset = match.offset;
    return true;
}

bool IndexBackward(const Text &text, const Text &needle, KvCompareOption option, uint32_t &r_offset) {
    KvCodepoint c;
    if (SingleUnitNeedle(needle, c))
        return CharBackward(text, c, option, r_offset);
    Match match;
    if (!SearchBackward(text, needle, option, match))
        return false;
    r_offset = match.offset;
    return true;
}

Text NeedleOf(KvStringRef needle) {
    // A null needle becomes an empty one, so searches report nothing found and counts give 0.
    if (needle == nullptr)
        return Text{nullptr, 0, true};
    return TextOfString(needle);
}

bool FindInRange(const Text &whole, KvIndexRange range, const Text &needle, KvCompareOption option,
                 KvIndexRange &r_found) {
    KvIndexRange clamped = kv_string::ClampRange(range, whole.length);
    Text text = Slice(whole, clamped.offset, clamped.length);
    // Below "A" nothing has case, and nothing composes onto a later mark.
    if (needle.length == 1) {
        KvCodepoint c = needle.native ? kv_string::NativeToUnicode(needle.bytes()[0]) : needle.units()[0];
        if (c < 0x41)
            option = kKvCompareExact;
    }
    Match match;
    // Steps by every unit, unlike the index searches, so a match may begin inside a surrogate
    // pair.
    if (!SearchForward(text, needle, option, true, match))
        return false;
    // The offset is relative to the whole string, which the replacement loops rely on when they
    // continue after a match.
    r_found = KvIndexRange{clamped.offset + match.offset, match.length};
    return true;
}

} // namespace

// False for an empty or null needle, as the searches below find neither.
KV_API bool KvStringContains(KvStringRef string, KvStringRef needle, KvCompareOption option) {
    uint32_t offset;
    return IndexForward(TextOfString(string), NeedleOf(needle), option, offset);
}

KV_API bool KvStringSubstringContains(KvStringRef string, KvIndexRange range, KvStringRef needle,
                                      KvCompareOption option) {
    uint32_t offset;
    return IndexForward(Slice(TextOfString(string), range), NeedleOf(needle), option, offset);
}

KV_API bool KvStringFirstIndexOf(KvStringRef string, KvStringRef needle, uint32_t after, KvCompareOption option,
                                 uint32_t &r_offset) {
    // The open-ended length is cut to the string by clamping. The position given as after is
    // itself part of the search.
    return KvStringFirstIndexOfStringInRange(string, needle, KvIndexRange{after, 0xFFFFFFFFu}, option, r_offset);
}

KV_API bool KvStringFirstIndexOfStringInRange(KvStringRef string, KvStringRef needle, KvIndexRange range,
                                              KvCompareOption option, uint32_t &r_offset) {
    Text whole = TextOfString(string);
    KvIndexRange clamped = kv_string::ClampRange(range, whole.length);
    uint32_t offset;
    if (!IndexForward(Slice(whole, clamped.offset, clamped.length), NeedleOf(needle), option, offset))
        return false;
    // The search counts from the start of the slice. A range starting at 10 with a hit at 3 gives
    // 13; on failure r_offset is not written here.
    r_offset = clamped.offset + offset;
    return true;
}

KV_API bool KvStringFirstIndexOfChar(KvStringRef string, KvCodepoint needle, uint32_t after,
                                     KvCompareOption option, uint32_t &r_offset) {
    return KvStringFirstIndexOfCharInRange(string, needle, KvIndexRange{after, 0xFFFFFFFFu}, option, r_offset);
}

KV_API bool KvStringFirstIndexOfCharInRange(KvStringRef string, KvCodepoint needle, KvIndexRange range,
                                            KvCompareOption option, uint32_t &r_offset) {
    Text whole = TextOfString(string);
    KvIndexRange clamped = kv_string::ClampRange(range, whole.length);
    uint32_t offset;
    if (!CharForward(Slice(whole, clamped.offset, clamped.length), needle, option, offset))
        return false;
    r_offset = clamped.offset + offset;
    return true;
}

KV_API bool KvStringLastIndexOf(KvStringRef string, KvStringRef needle, uint32_t before, KvCompareOption option,
                                uint32_t &r_offset) {
    // The view ends at before, so the whole match has to lie ahead of that position. It starts at
    // 0, so the offset needs no correction.
    return IndexBackward(Slice(TextOfString(string), KvIndexRange{0, before}), NeedleOf(needle), option, r_offset);
}

KV_API bool KvStringLastIndexOfStringInRange(KvStringRef string, KvStringRef needle, KvIndexRange range,
                                             KvCompareOption option, uint32_t &r_offset) {
    Text whole = TextOfString(string);
    KvIndexRange clamped = kv_string::ClampRange(range, whole.length);
    uint32_t offset;
    if (!IndexBackward(Slice(whole, clamped.offset, clamped.length), NeedleOf(needle), option, offset))
        return false;
    // Shifted back as in the forward search; only the direction of the scan differs.
    r_offset = clamped.offset + offset;
    return true;
}

KV_API bool KvStringLastIndexOfChar(KvStringRef string, KvCodepoint needle, uint32_t before,
                                    KvCompareOption option, uint32_t &r_offset) {
    return CharBackward(Slice(TextOfString(string), KvIndexRange{0, before}), needle, option, r_offset);
}

// Also reports the length of the match, which callers need in order to skip it, since it can
// differ from the needle's length.
KV_API bool KvStringFind(KvStringRef string, KvIndexRange range, KvStringRef needle, KvCompareOption option,
                         KvIndexRange &r_result) {
    return FindInRange(TextOfString(string), range, NeedleOf(needle), option, r_result);
}

KV_API uint32_t KvStringCount(KvStringRef string, KvIndexRange range, KvStringRef needle, KvCompareOption option) {
    Text whole = TextOfString(string);
    Text wanted = NeedleOf(needle);
    // An empty needle counts as 0 occurrences, and the string need not be searched.
    if (wanted.length == 0)
        return 0;
    KvIndexRange clamped = kv_string::ClampRange(range, whole.length);
    uint32_t end = clamped.offset + clamped.length;
    uint32_t count = 0;
    for (uint32_t offset = clamped.offset; offset < end;) {
        Match match;
        if (!SearchForward(Slice(whole, offset, end - offset), wanted, option, false, match))
            break;
        count++;
        // Continues after the match, so occurrences do not overlap: "aa" in "aaaa" is found at 0
        // and 2 and gives 2. A match without length still advances by one, which keeps the loop
        // finite.
        offset += match.offset + (match.length != 0 ? match.length : 1);
    }
    return count;
}

KV_API uint32_t KvStringCountChar(KvStringRef string, KvIndexRange range, KvCodepoint needle,
                                  KvCompareOption option) {
    if (needle > 0xFFFF)
        return 0;
    Text whole = TextOfString(string);
    KvIndexRange clamped = kv_string::ClampRange(range, whole.length);
    uint32_t end = clamped.offset + clamped.length;
    uint32_t count = 0;
    for (uint32_t offset = clamped.offset; offset < end;) {
        uint32_t found;
        if (!CharForward(Slice(whole, offset, end - offset), needle, option, found))
            break;
        count++;
        // The found offset is relative to the slice. For "a" in "banana" the search starts at 0, 2
        // and 4, finds offset 1 each time and ends at 6 with a count of 3.
        offset += found + 1;
    }
    return count;
}
