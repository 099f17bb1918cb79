// Character properties by engine property number, the predicates on one code
// point, and the combining-mark and unspaced-script tables.
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cmath>

#include "foundation/kv_memory.h"
#include "foundation/kv_unicode.h"
#include "foundation/unicode_internal.h"

namespace {

// Valid property numbers are 0 to 94. The count has to match the ranges in IcuProperty, whose last
// branch indexes an array without a check of its own.
constexpr uint32_t kPropertyCount = 95;
constexpr uint32_t kNumericValueProperty = 80;

// Engine property numbers to ICU property identifiers.
constexpr UProperty IcuProperty(uint32_t property) {
    // Callers must have checked that property is below kPropertyCount. The first 57 numbers are
    // ICU's own binary property values, passed through unchanged.
    if (property <= 56)
        return UProperty(property);
    // Numbers 57 to 78 are 22 consecutive integer properties: 57 maps to UCHAR_INT_START itself
    // and 78 to UCHAR_INT_START + 21.
    if (property <= 78)
        return UProperty(UCHAR_INT_START + (property - 57));
    if (property == 79)
        return UCHAR_GENERAL_CATEGORY_MASK;
    if (property == 80)
        return UCHAR_NUMERIC_VALUE;
    constexpr UProperty kCodepointProperties[] = {
        UCHAR_BIDI_MIRRORING_GLYPH,      UCHAR_SIMPLE_CASE_FOLDING,      UCHAR_SIMPLE_LOWERCASE_MAPPING,
        UCHAR_SIMPLE_TITLECASE_MAPPING,  UCHAR_SIMPLE_UPPERCASE_MAPPING, UCHAR_BIDI_PAIRED_BRACKET,
    };
    // The order of the array fixes the numbers: 81 is the mirror glyph and 86 the paired bracket.
    // KvUnicodeGetCodepointProperty switches on the same numbers, so the two must change together.
    if (property <= 86)
        return kCodepointProperties[property - 81];
    constexpr UProperty kStringProperties[] = {
        UCHAR_AGE,           UCHAR_CASE_FOLDING,      UCHAR_ISO_COMMENT,      UCHAR_LOWERCASE_MAPPING,
        UCHAR_NAME,          UCHAR_TITLECASE_MAPPING, UCHAR_UNICODE_1_NAME,   UCHAR_UPPERCASE_MAPPING,
    };
    // Eight entries serve 87 to 94. KvUnicodeGetStringProperty uses these numbers literally, for
    // example 88 for case folding and 94 for the upper-case mapping.
    return kStringProperties[property - 87];
}

// The one shared string-property result.
KvUnichar *g_stringProperty = nullptr;

// Runs at the start of each string query and again at shut-down. Clearing the pointer keeps the
// second run from releasing the same block twice.
void DropStringProperty() {
    KvMemoryDeallocate(g_stringProperty);
    g_stringProperty = nullptr;
}

// Half-open code-point ranges of characters treated as combining marks.
struct CodepointRange {
    KvCodepoint start;
    KvCodepoint end;
};

// Rows must stay ascending and must not overlap, because InRanges does a binary search. The end is
// exclusive: U+036F is in the second range and U+0370 is not, and U+034F falls in the gap between
// the first two.
constexpr CodepointRange kCombiningMarks[] = {
    {0x0300, 0x034F},   {0x0350, 0x0370},   {0x0483, 0x0487},   {0x0591, 0x05BE},   {0x05BF, 0x05C0},
    {0x05C1, 0x05C3},   {0x05C4, 0x05C6},   {0x05C7, 0x05C8},   {0x0610, 0x0616},   {0x064B, 0x065F},
    {0x0670, 0x0671},   {0x06D6, 0x06DD},   {0x06DF, 0x06E5},   {0x06E7, 0x06E9},   {0x06EA, 0x06EE},
    {0x0711, 0x0712},   {0x0730, 0x074B},   {0x07EB, 0x07F4},   {0x093C, 0x093D},   {0x094D, 0x094E},
    {0x0951, 0x0955},   {0x09BC, 0x09BD},   {0x09CD, 0x09CE},   {0x0A3C, 0x0A3D},   {0x0A4D, 0x0A4E},
    {0x0ABC, 0x0ABD},   {0x0ACD, 0x0ACE},   {0x0B3C, 0x0B3D},   {0x0B4D, 0x0B4E},   {0x0BCD, 0x0BCE},
    {0x0C4D, 0x0C4E},   {0x0C55, 0x0C57},   {0x0CBC, 0x0CBD},   {0x0CCD, 0x0CCE},   {0x0D4D, 0x0D4E},
    {0x0DCA, 0x0DCB},   {0x0E38, 0x0E3B},   {0x0E48, 0x0E4C},   {0x0EB8, 0x0EBA},   {0x0EC8, 0x0ECC},
    {0x0F18, 0x0F1A},   {0x0F35, 0x0F36},   {0x0F37, 0x0F38},   {0x0F39, 0x0F3A},   {0x0F71, 0x0F73},
    {0x0F74, 0x0F75},   {0x0F7A, 0x0F7E},   {0x0F80, 0x0F81},   {0x0F82, 0x0F85},   {0x0F86, 0x0F88},
    {0x0FC6, 0x0FC7},   {0x1037, 0x1038},   {0x1039, 0x103A},   {0x135F, 0x1360},   {0x1714, 0x1715},
    {0x1734, 0x1735},   {0x17D2, 0x17D3},   {0x17DD, 0x17DE},   {0x18A9, 0x18AA},   {0x1939, 0x193C},
    {0x1A17, 0x1A19},   {0x1B34, 0x1B35},   {0x1B44, 0x1B45},   {0x1B6B, 0x1B74},   {0x1DC0, 0x1DCB},
    {0x1DFE, 0x1E00},   {0x20D0, 0x20DD},   {0x20E1, 0x20E2},   {0x20E5, 0x20F0},   {0x302A, 0x3030},
    {0x3099, 0x309B},   {0xA806, 0xA807},   {0xFB1E, 0xFB1F},   {0xFE20, 0xFE24},   {0x10A0D, 0x10A0E},
    {0x10A0F, 0x10A10}, {0x10A38, 0x10A3B}, {0x10A3F, 0x10A40}, {0x1D165, 0x1D16A}, {0x1D16D, 0x1D173},
    {0x1D17B, 0x1D183}, {0x1D185, 0x1D18C}, {0x1D1AA, 0x1D1AE}, {0x1D242, 0x1D245},
};
// Catches a row lost or added by accident; it does not check the order.
static_assert(sizeof(kCombiningMarks) / sizeof(kCombiningMarks[0]) == 84);

// Binary search in which [lo, hi) holds the rows that may still contain c. A code point below a
// row moves hi down, one at or past its exclusive end moves lo up, and an empty interval means
// that no row contains it.
template <size_t N>
bool InRanges(const CodepointRange (&ranges)[N], KvCodepoint c) {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (c < ranges[mid].start)
            hi = mid;
        else if (c < ranges[mid].end)
            return true;
        else
            lo = mid + 1;
    }
    return false;
}

// Writes one property value per code unit.
template <typename T, typename Get>
bool WritePerUnit(const KvUnichar *chars, uint32_t count, void *r_output, Get get) {
    T *output = static_cast<T *>(r_output);
    uint32_t index = 0;
    while (index < count) {
        uint32_t start = index;
        UChar32 c;
        // Advances index by one or two units. An unpaired surrogate comes through as a code point
        // of its own, so malformed text still fills its slot.
        U16_NEXT(chars, index, count, c);
        T value;
        // A refusal by the getter ends the run at once; values already written for earlier units
        // stay in the output.
        if (!get(KvCodepoint(c), value))
            return false;
        // Both units of a surrogate pair get the same value, so the output always lines up with
        // the UTF-16 index and not with a count of code points.
        for (uint32_t unit = start; unit < index; unit++)
            output[unit] = value;
    }
    return true;
}

// The property value is fetched wide and checked against maximum before it is narrowed, so an
// oversized value fails the call and is never truncated. With property 79 a space has the category
// mask 1 << 12 = 4096, which fails as a uint8_t and fits in a uint16_t.
template <typename T>
bool WriteInteger(const KvUnichar *chars, uint32_t count, uint32_t property, int64_t maximum, void *r_output) {
    return WritePerUnit<T>(chars, count, r_output, [&](KvCodepoint c, T &r_value) {
        int64_t value = KvUnicodeGetIntegerProperty(c, property);
        if (value < 0 || value > maximum)
            return false;
        r_value = T(value);
        return true;
    });
}

} // namespace

namespace kv_unicode {

void ReleaseSharedResults() { DropStringProperty(); }

} // namespace kv_unicode

// The range check comes first and short-circuits, because IcuProperty must not see a number past
// its tables. ICU answers false for a property that is not binary.
KV_API bool KvUnicodeHasBinaryProperty(KvCodepoint c, uint32_t property) {
    return property < kPropertyCount && u_hasBinaryProperty(UChar32(c), IcuProperty(property));
}

// An unknown property number gives 0, which is also a legitimate value for many properties, so the
// result does not tell the two apart.
KV_API int32_t KvUnicodeGetIntegerProperty(KvCodepoint c, uint32_t property) {
    if (property >= kPropertyCount)
        return 0;
    return u_getIntPropertyValue(UChar32(c), IcuProperty(property));
}

// NAN marks the wrong property number. A character without a numeric value instead gives ICU's
// U_NO_NUMERIC_VALUE, an ordinary negative number that callers have to compare with.
KV_API double KvUnicodeGetNumericProperty(KvCodepoint c, uint32_t property) {
    if (property != kNumericValueProperty)
        return NAN;
    return u_getNumericValue(UChar32(c));
}

// Characters without a mapping come back unchanged, as ICU defines for these functions.
KV_API KvCodepoint KvUnicodeGetCodepointProperty(KvCodepoint c, uint32_t property) {
    UChar32 codepoint = UChar32(c);
    switch (property) {
    case 81:
        return KvCodepoint(u_charMirror(codepoint));
    case 82:
        return KvCodepoint(u_foldCase(codepoint, U_FOLD_CASE_DEFAULT));
    case 83:
        return KvCodepoint(u_tolower(codepoint));
    case 84:
        return KvCodepoint(u_totitle(codepoint));
    case 85:
        return KvCodepoint(u_toupper(codepoint));
    case 86:
        return KvCodepoint(u_getBidiPairedBracket(codepoint));
    default:
        // Lies above U+10FFFF, so it cannot be mistaken for a mapped character.
        return 0xFFFFFFFFu;
    }
}

// The result belongs to this module and lasts only until the next call, which releases it even if
// that call then returns null. A caller that needs the text longer must copy it.
KV_API const KvUnichar *KvUnicodeGetStringProperty(KvCodepoint c, uint32_t property) {
    DropStringProperty();
    UErrorCode status = U_ZERO_ERROR;
    if (property == 88 || property == 90 || property == 94) {
        constexpr int32_t kCapacity = 16;
        UChar source[2];
        int32_t source_length = 0;
        UBool unused = false;
        // For a value above U+10FFFF nothing is appended and source_length stays 0, so the mapping
        // below produces an empty string.
        U16_APPEND(source, source_length, 2, UChar32(c), unused);
        (void)unused;
        UChar mapped[kCapacity];
        int32_t length;
        if (property == 88)
            length = u_strFoldCase(mapped, kCapacity, source, source_length, U_FOLD_CASE_DEFAULT, &status);
        else if (property == 90)
            length = u_strToLower(mapped, kCapacity, source, source_length, "", &status);
        else
            length = u_strToUpper(mapped, kCapacity, source, source_length, "", &status);
        // ICU reports a result that exactly fills the buffer as a warning and not as a failure, so
        // the length is tested too; this keeps a unit free for the terminator. U+00DF with
        // property 94 gives "SS", length 2, and the zero goes to index 2.
        if (U_FAILURE(status) || length >= kCapacity)
            return nullptr;
        KvUnichar *buffer;
        if (!kv_unicode::AllocateUnits(kCapacity, buffer))
            return nullptr;
        for (int32_t i = 0; i < length; i++)
            buffer[i] = mapped[i];
        buffer[length] = 0;
        g_stringProperty = buffer;
        return buffer;
    }
    if (property == 91 || property == 93) {
        char name[256];
        // The capacity of 255 is one less than the 256 units allocated below, so even a name of
        // 255 characters leaves index 255 for the terminator.
        int32_t length = u_charName(UChar32(c), property == 91 ? U_UNICODE_CHAR_NAME : U_UNICODE_10_CHAR_NAME,
                                    name, 255, &status);
        // A failed name query produces an empty string and not null; null from this branch means
        // that the allocation failed.
        if (U_FAILURE(status))
            length = 0;
        KvUnichar *buffer;
        if (!kv_unicode::AllocateUnits(256, buffer))
            return nullptr;
        for (int32_t i = 0; i < length; i++)
            buffer[i] = KvUnichar(uint8_t(name[i]));
        buffer[length] = 0;
        g_stringProperty = buffer;
        return buffer;
    }
    return nullptr;
}

// The name is a static string owned by ICU, so callers must not free it. Null also comes back when
// the value has no name.
KV_API const char *KvUnicodeGetPropertyValueName(uint32_t property, int32_t value) {
    if (property >= kPropertyCount)
        return nullptr;
    return u_getPropertyValueName(IcuProperty(property), value, U_LONG_PROPERTY_NAME);
}

// result_kind sets the element type of r_output, which must have room for count elements of that
// type. An empty input succeeds without writing for every known kind; an unknown kind fails.
KV_API bool KvUnicodeGetPropertyForChars(const KvUnichar *chars, uint32_t count, uint32_t property,
                                         uint32_t result_kind, void *r_output) {
    switch (result_kind) {
    case kKvUnicodePropertyResultBinary:
        return WritePerUnit<uint8_t>(chars, count, r_output, [&](KvCodepoint c, uint8_t &r_value) {
            // A property number out of range is written as 0 here and does not fail the call, in
            // contrast to the range checks of the integer kinds.
            r_value = KvUnicodeHasBinaryProperty(c, property) ? 1 : 0;
            return true;
        });
    case kKvUnicodePropertyResultUInt8:
        return WriteInteger<uint8_t>(chars, count, property, 0xFF, r_output);
    case kKvUnicodePropertyResultUInt16:
        return WriteInteger<uint16_t>(chars, count, property, 0xFFFF, r_output);
    // The limit is INT32_MAX because ICU's integer properties are signed 32-bit values; only a
    // negative one can fail here.
    case kKvUnicodePropertyResultUInt32:
        return WriteInteger<uint32_t>(chars, count, property, INT32_MAX, r_output);
    case kKvUnicodePropertyResultFloat:
        return WritePerUnit<float>(chars, count, r_output, [&](KvCodepoint c, float &r_value) {
            r_value = float(KvUnicodeGetNumericProperty(c, property));
            return true;
        });
    case kKvUnicodePropertyResultDouble:
        return WritePerUnit<double>(chars, count, r_output, [&](KvCodepoint c, double &r_value) {
            r_value = KvUnicodeGetNumericProperty(c, property);
            return true;
        });
    case kKvUnicodePropertyResultCodepoint:
        return WritePerUnit<uint32_t>(chars, count, r_output, [&](KvCodepoint c, uint32_t &r_value) {
            r_value = KvUnicodeGetCodepointProperty(c, property);
            return true;
        });
    case kKvUnicodePropertyResultString:
        return WritePerUnit<const KvUnichar *>(chars, count, r_output,
                                               [&](KvCodepoint c, const KvUnichar *&r_value) {
                                                   r_value = KvUnicodeGetStringProperty(c, property);
                                                   return true;
                                               });
    default:
        return false;
    }
}

// Wider than the letter categories: U+2160, a Roman numeral with a number category, is alphabetic
// too.
KV_API bool KvUnicodeIsAlphabetic(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }
KV_API bool KvUnicodeIsLower(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_LOWERCASE); }
KV_API bool KvUnicodeIsUpper(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_UPPERCASE); }
// True for the title-case category only, as with U+01C5; an ordinary capital A is not title case.
KV_API bool KvUnicodeIsTitle(KvCodepoint c) { return u_istitle(UChar32(c)); }
KV_API bool KvUnicodeIsWhitespace(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }
// Goes by the Unicode punctuation categories, so symbols such as $ and + are excluded, unlike with
// C's ispunct.
KV_API bool KvUnicodeIsPunctuation(KvCodepoint c) { return u_ispunct(UChar32(c)); }
// Accepts decimal digits of every script, for example U+0660, so a true result does not mean that
// c - '0' is the digit's value.
KV_API bool KvUnicodeIsDigit(KvCodepoint c) { return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER; }
KV_API bool KvUnicodeIsHexDigit(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_POSIX_XDIGIT); }
KV_API bool KvUnicodeIsAlphanumeric(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_POSIX_ALNUM); }
KV_API bool KvUnicodeIsBlank(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_POSIX_BLANK); }
// Covers the control category only; format characters such as U+200D are not included.
KV_API bool KvUnicodeIsControl(KvCodepoint c) { return u_charType(UChar32(c)) == U_CONTROL_CHAR; }
KV_API bool KvUnicodeIsGraphic(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_POSIX_GRAPH); }
// Adds the space separators to what KvUnicodeIsGraphic accepts: U+0020 is printable but not
// graphic.
KV_API bool KvUnicodeIsPrintable(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_POSIX_PRINT); }
KV_API bool KvUnicodeIsIdentifierInitial(KvCodepoint c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ID_START); }
KV_API bool KvUnicodeIsIdentifierContinue(KvCodepoint c) {
    return u_hasBinaryProperty(UChar32(c), UCHAR_ID_CONTINUE);
}

KV_API bool KvUnicodeIsCombiningMark(KvCodepoint c) { return InRanges(kCombiningMarks, c); }

