// Equality, ordering, hashing and prefix and suffix tests of strings under a
// comparison option. Native pairs compare bytes; everything else compares the
// code-point streams of filter chains, so that a native text and its UTF-16
// form always give the same answer.
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstring>

#include "foundation/compare_stream_internal.h"
#include "foundation/kv_string_compare.h"
#include "foundation/native_case_internal.h"
#include "foundation/string_compare_internal.h"

using kv_compare::Chain;
using kv_compare::CompareStream;
using kv_compare::IsCaseless;
using kv_compare::Slice;
using kv_compare::Text;
using kv_compare::TextOf;
using kv_compare::TextOfString;

namespace {

// Reduces each public call to one or two Text views and hands them to a shared worker for
// equality, ordering, hashing or affix tests. The worker takes the cheapest path that the storage
// forms and the option allow: byte loops for two native texts, unit loops where the lengths must
// agree, and filter streams or chains for the rest. Hashing maps native bytes to UTF-16 units
// first, so that both storage forms of a text go through the same steps. Affix tests that cannot
// allocate a chain answer as if nothing matched.
constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;
// Unsigned arithmetic wraps modulo 2^32, so one multiply by this square equals two multiplies by
// the prime.
constexpr uint32_t kFnvPrimeSquared = kFnvPrime * kFnvPrime;

// Mixes the low byte first, then the high one: 0x1234 feeds 0x34 and then 0x12. The unit must fit
// 16 bits, since the second step does not mask.
inline uint32_t HashUnit(uint32_t hash, uint32_t unit) {
    hash = (hash ^ (unit & 0xFF)) * kFnvPrime;
    return (hash ^ (unit >> 8)) * kFnvPrime;
}

// Splits a code point above the basic plane into its surrogates, so a code-point stream hashes
// like the UTF-16 units it came from: 0x1F600 is hashed as 0xD83D, then 0xDE00.
inline uint32_t HashCodepoint(uint32_t hash, KvCodepoint c) {
    if (c > 0xFFFF)
        return HashUnit(HashUnit(hash, U16_LEAD(c)), U16_TRAIL(c));
    return HashUnit(hash, c);
}

// Both runs must hold at least count bytes; a count of zero is equal.
bool NativeBytesEqual(const uint8_t *left, const uint8_t *right, uint32_t count, KvCompareOption option) {
    if (!IsCaseless(option))
        return std::memcmp(left, right, count) == 0;
    // The raw bytes are compared first, so the lower-case lookups run only where they differ.
    for (uint32_t index = 0; index < count; index++)
        if (left[index] != right[index] && KvNativeCharLowercase(left[index]) != KvNativeCharLowercase(right[index]))
            return false;
    return true;
}

// Pulls one code point from each stream per round, so the texts may differ in length and storage
// form and still be equal once filtered.
bool StreamsEqual(const Text &left, const Text &right, KvCompareOption option) {
    CompareStream a(left, option);
    CompareStream b(right, option);
    KvCodepoint x, y;
    for (;;) {
        bool more = a.Next(x);
        // Both streams are advanced before this test; one ending before the other means unequal,
        // and x and y are read only when both delivered.
        if (more != b.Next(y))
            return false;
        if (!more)
            return true;
        if (x != y)
            return false;
    }
}

// Native text against UTF-16 without normalisation: every native byte is one
// basic-plane code point, so the texts agree unit for unit or not at all.
bool NativeEqualsUnits(const uint8_t *bytes, const KvUnichar *units, uint32_t count, KvCompareOption option) {
    if (!IsCaseless(option)) {
        for (uint32_t index = 0; index < count; index++)
            if (kv_string::NativeToUnicode(bytes[index]) != units[index])
                return false;
        return true;
    }
    // Both sides go through simple case folding here, the native one by table, rather than through
    // the native lower-case mapping.
    for (uint32_t index = 0; index < count; index++)
        if (kv_compare::NativeFold(bytes[index]) != KvUnichar(u_foldCase(units[index], U_FOLD_CASE_DEFAULT)))
            return false;
    return true;
}

// Tries the paths from cheapest to dearest; the order matters, because each test relies on the
// earlier ones having returned.
bool TextsEqual(const Text &left, const Text &right, KvCompareOption option) {
    // An empty text equals only another empty one. Returning here also keeps a null data pointer
    // of length zero away from the byte comparisons below.
    if (left.length == 0 || right.length == 0)
        return left.length == right.length;
    // Native pairs need equal lengths under each option, since one byte is always compared with
    // one byte.
    if (left.native && right.native)
        return left.length == right.length && NativeBytesEqual(left.bytes(), right.bytes(), left.length, option);
    if (option == kKvCompareExact && !left.native && !right.native)
        return left.length == right.length &&
               std::memcmp(left.data, right.data, size_t(left.length) * sizeof(KvUnichar)) == 0;
    // Normalising options are left out because they can change the number of units: e followed by
    // U+0301 is two units but may match one native byte.
    if ((option == kKvCompareExact || option == kKvCompareCaseless) && left.native != right.native) {
        const Text &native = left.native ? left : right;
        const Text &unicode = left.native ? right : left;
        return native.length == unicode.length &&
               NativeEqualsUnits(native.bytes(), unicode.units(), native.length, option);
    }
    // What remains is a mixed pair under a normalising option, or two UTF-16 texts under an option
    // other than exact.
    return StreamsEqual(left, right, option);
}

// Answers a negative number, zero or a positive number; callers should use the sign alone, as the
// size is just the difference found first.
int32_t CompareTexts(const Text &left, const Text &right, KvCompareOption option) {
    if (left.native && right.native) {
        uint32_t shorter = left.length < right.length ? left.length : right.length;
        bool caseless = IsCaseless(option);
        for (uint32_t index = 0; index < shorter; index++) {
            int32_t a = left.bytes()[index];
            int32_t b = right.bytes()[index];
            if (caseless) {
                a = KvNativeCharLowercase(uint8_t(a));
                b = KvNativeCharLowercase(uint8_t(b));
            }
            if (a != b)
                return a - b;
        }
        // With the common part equal, the shorter text sorts first: "ab" against "abc" gives 2 - 3
        // = -1.
        return int32_t(left.length) - int32_t(right.length);
    }
    CompareStream a(left, option);
    CompareStream b(right, option);
    KvCodepoint x, y;
    for (;;) {
        bool left_more = a.Next(x);
        bool right_more = b.Next(y);
        // A stream that ends first sorts first, and two that end together are equal.
        if (!left_more || !right_more)
            return left_more ? 1 : (right_more ? -1 : 0);
        // Orders by code point, not by unit: U+1F600 sorts after U+FFFD, although its lead
        // surrogate 0xD83D is the smaller unit.
        if (x != y)
            return int32_t(x) - int32_t(y);
    }
}

// Apart from HashText, whose frame the streams make large: every array key
// is hashed this way.
uint32_t HashNativeBytes(const uint8_t *bytes, uint32_t length, KvCompareOption option,
                         uint32_t hash = kFnvBasis) {
    // Caseless native text hashes as case folding folds each character,
    // which is what its UTF-16 form hashes by. The table is fetched once.
    const KvUnichar *folds = IsCaseless(option) ? kv_compare::NativeFolds() : nullptr;
    for (uint32_t index = 0; index < length; index++) {
        uint8_t byte = bytes[index];
        // For example, the byte of A maps to 0x41 under the exact option and folds to 0x61 under a
        // caseless one, so A and a then hash alike.
        KvUnichar unit = folds != nullptr ? folds[byte] : kv_string::NativeToUnicode(byte);
        // A unit below 256 has a zero high byte, whose step is a bare
        // multiply: both steps in one, a multiply less on the chain.
        hash = unit < 0x100 ? (hash ^ unit) * kFnvPrimeSquared : HashUnit(hash, unit);
    }
    return hash;
}

// Equal texts must hash equally under the same option, so changes here have to follow those in
// TextsEqual and HashNativeBytes.
uint32_t HashText(const Text &text, KvCompareOption option) {
    if (text.native)
        return HashNativeBytes(text.bytes(), text.length, option);
    uint32_t hash = kFnvBasis;
    // Exact UTF-16 text needs no filtering, so its units are hashed directly without setting up a
    // stream.
    if (option == kKvCompareExact) {
        for (uint32_t index = 0; index < text.length; index++)
            hash = HashUnit(hash, text.units()[index]);
        return hash;
    }
    CompareStream stream(text, option);
    KvCodepoint c;
    // The stream delivers folded or normalised code points, which HashCodepoint turns back into
    // units, giving the same steps as the loops over units.
    while (stream.Next(c))
        hash = HashCodepoint(hash, c);
    return hash;
}

bool NativeAffixMatches(const Text &text, const Text &affix, bool suffix, KvCompareOption option) {
    // Must come first: the subtraction for a suffix below would wrap if the affix were longer than
    // the text.
    if (affix.length > text.length)
        return false;
    // A suffix of 3 bytes in a text of 10 starts at byte 7.
    const uint8_t *start = text.bytes() + (suffix ? text.length - affix.length : 0);
    return NativeBytesEqual(start, affix.bytes(), affix.length, option);
}

// Prefix (or, on reverse chains, suffix) test; r_units is what the text covered.
bool AffixMatches(const Text &text, const Text &affix, bool suffix, KvCompareOption option, uint32_t &r_units) {
    if (text.native && affix.native) {
        if (!NativeAffixMatches(text, affix, suffix, option))
            return false;
        // Native bytes match one to one, so the part covered is as long as the affix.
        r_units = affix.length;
        return true;
    }
    // Avoids building two chains for a UTF-16 affix that holds a character no native text can
    // match.
    if (text.native && kv_compare::CantOccurInNative(affix, option))
        return false;
    // For a suffix both chains run backwards, which turns the test into a prefix match from the
    // end.
    Chain a(text, option, suffix);
    Chain b(affix, option, suffix);
    if (!a || !b)
        return false;
    uint32_t units;
    if (!kv_compare::MatchPrefix(a.get(), b.get(), units))
        return false;
    // r_units is written on success alone; callers must not read it after a false answer.
    r_units = units;
    return true;
}

// Unlike AffixMatches, reports the length of the common part even when the whole of other did not
// match; the answer tells whether it did.
bool SharedAffix(const Text &text, const Text &other, bool suffix, KvCompareOption option, uint32_t &r_length) {
    if (text.native && other.native) {
        uint32_t shorter = text.length < other.length ? text.length : other.length;
        uint32_t agreeing = 0;
        while (agreeing < shorter) {
            // Counts inwards from either end: in a text of 5 bytes, with one agreeing so far, the
            // next suffix byte is at index 3.
            uint32_t a = suffix ? text.length - 1 - agreeing : agreeing;
            uint32_t b = suffix ? other.length - 1 - agreeing : agreeing;
            if (!NativeBytesEqual(text.bytes() + a, other.bytes() + b, 1, option))
                break;
            agreeing++;
        }
        r_length = agreeing;
        return agreeing == other.length;
    }
    Chain a(text, option, suffix);
    Chain b(other, option, suffix);
    // The length is set to zero here, so it is defined even when a chain could not be created.
    if (!a || !b) {
        r_length = 0;
        return false;
    }
    return kv_compare::MatchPrefix(a.get(), b.get(), r_length);
}

// A null pointer gives an empty text whatever the count says.
Text NativeText(const KvNativeChar *chars, uint32_t count) { return Text{chars, chars != nullptr ? count : 0, true}; }

uint32_t CStringLength(const char *cstring) { return cstring != nullptr ? uint32_t(std::strlen(cstring)) : 0; }

} // namespace

KV_API bool KvStringIsEqualTo(KvStringRef string, KvStringRef other, KvCompareOption option) {
    // The same reference needs no look at the text, and is settled before either string is
    // resolved.
    if (string == other)
        return true;
    __KvString *left = kv_string::Resolve(string);
    __KvString *right = kv_string::Resolve(other);
    // Two mutable strings may share one target after a copy, which makes them equal without
    // comparing any text.
    if (left == right)
        return true;
    return TextsEqual(TextOf(left), TextOf(right), option);
}

KV_API bool KvStringIsEqualToNativeChars(KvStringRef string, const KvNativeChar *chars, uint32_t count,
                                         KvCompareOption option) {
    return TextsEqual(TextOfString(string), NativeText(chars, count), option);
}

bool kv_compare::NativeCharsEqual(const KvNativeChar *left, uint32_t leftCount, const KvNativeChar *right,
                                  uint32_t rightCount, KvCompareOption option) {
    return TextsEqual(NativeText(left, leftCount), NativeText(right, rightCount), option);
}

// The C string ends at its first zero byte, so a string with a zero character inside never equals
// it exactly.
KV_API bool KvStringIsEqualToCString(KvStringRef string, const char *cstring, KvCompareOption option) {
    return TextsEqual(TextOfString(string), NativeText(cstring, CStringLength(cstring)), option);
}

// Slice clamps the range to the string, so the part compared may be shorter than the range asks
// for.
KV_API bool KvStringSubstringIsEqualTo(KvStringRef string, KvIndexRange range, KvStringRef other,
                                       KvCompareOption option) {
    return TextsEqual(Slice(TextOfString(string), range), TextOfString(other), option);
}

KV_API bool KvStringSubstringIsEqualToSubstring(KvStringRef string, KvIndexRange range, KvStringRef other,
                                                KvIndexRange other_range, KvCompareOption option) {
    return TextsEqual(Slice(TextOfString(string), range), Slice(TextOfString(other), other_range), option);
}

KV_API bool KvStringSubstringIsEqualToNativeChars(KvStringRef string, KvIndexRange range,
                                                  const KvNativeChar *chars, uint32_t count,
                                                  KvCompareOption option) {
    return TextsEqual(Slice(TextOfString(string), range), NativeText(chars, count), option);
}

KV_API bool KvStringSubstringIsEqualToCString(KvStringRef string, KvIndexRange range, const char *cstring,
                                              KvCompareOption option) {
    return TextsEqual(Slice(TextOfString(string), range), NativeText(cstring, CStringLength(cstring)), option);
}

KV_API int32_t KvStringCompareTo(KvStringRef string, KvStringRef other, KvCompareOption option) {
    return CompareTexts(TextOfString(string), TextOfString(other), option);
}

KV_API uint32_t KvStringHash(KvStringRef string, KvCompareOption option) { return HashText(TextOfString(string), option); }

uint32_t kv_compare::HashCaselessNativeFrom(uint32_t hash, const KvNativeChar *chars, uint32_t count) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(chars);
    // Digits and minus signs are their own folds in every native encoding:
    // a number's text needs no table.
    uint32_t index = 0;
    // Each such byte is below 256, so the combined step of HashNativeBytes applies: "-12" takes
    // three multiplies and no lookup.
    for (; index < count && ((bytes[index] >= '0' && bytes[index] <= '9') || bytes[index] == '-'); index++)
        hash = (hash ^ bytes[index]) * kFnvPrimeSquared;
    if (index == count)
        return hash;
    // Continues from the hash so far, so the result is the same as hashing the whole text in one
    // pass.
    return HashNativeBytes(bytes + index, count - index, kKvCompareCaseless, hash);
}

// A null pointer hashes as empty text, giving the basis value.
KV_API uint32_t KvStringHashNativeChars(const KvNativeChar *chars, uint32_t count, KvCompareOption option) {
    return HashNativeBytes(reinterpret_cast<const uint8_t *>(chars), chars != nullptr ? count : 0, option);
}

KV_API bool KvStringBeginsWith(KvStringRef string, KvStringRef prefix, KvCompareOption option,
                               uint32_t *r_matched_length) {
    uint32_t units;
    if (!AffixMatches(TextOfString(string), TextOfString(prefix), false, option, units))
        return false;
    // The matched length counts units of string, not of prefix, and can differ from the prefix's
    // length when normalising. It is left untouched when the test fails.
    if (r_matched_length != nullptr)
        *r_matched_length = units;
    return true;
}

KV_API bool KvStringBeginsWithCString(KvStringRef string, const char *prefix, KvCompareOption option) {
    uint32_t units;
    return AffixMatches(TextOfString(string), NativeText(prefix, CStringLength(prefix)), false, option, units);
}

KV_API bool KvStringEndsWith(KvStringRef string, KvStringRef suffix, KvCompareOption option,
                             uint32_t *r_matched_length) {
    uint32_t units;
    if (!AffixMatches(TextOfString(string), TextOfString(suffix), true, option, units))
        return false;
    // Counted from the end of string, again in its own units.
    if (r_matched_length != nullptr)
        *r_matched_length = units;
    return true;
}

KV_API bool KvStringEndsWithCString(KvStringRef string, const char *suffix, KvCompareOption option) {
    uint32_t units;
    return AffixMatches(TextOfString(string), NativeText(suffix, CStringLength(suffix)), true, option, units);
}

// The length counts from the start of the clamped range, not from the start of the string.
KV_API bool KvStringSharedPrefix(KvStringRef string, KvIndexRange range, KvStringRef other,
                                 KvCompareOption option, uint32_t &r_length) {
    return SharedAffix(Slice(TextOfString(string), range), TextOfString(other), false, option, r_length);
}

// Counts back from the end of the clamped range.
KV_API bool KvStringSharedSuffix(KvStringRef string, KvIndexRange range, KvStringRef other,
                                 KvCompareOption option, uint32_t &r_length) {
    return SharedAffix(Slice(TextOfString(string), range), TextOfString(other), true, option, r_length);
}
