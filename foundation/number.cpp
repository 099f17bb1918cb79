// Numbers: an int32 or a double fixed at creation; parsing from text.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/kv_auto.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/module_lifecycle.h"
#include "foundation/string_internal.h"
#include "foundation/value_internal.h"
#include "foundation/value_kind_hooks.h"

// Shared constants that hold one reference each between initialisation and finalisation, and are
// null outside that time.
KvNumberRef kKvZero = nullptr;
KvNumberRef kKvOne = nullptr;
KvNumberRef kKvMinusOne = nullptr;

// kRealFlag tells which member of the union is valid; it is set at creation, so code must test
// IsReal before reading either one.
struct __KvNumber : __KvValue {
    union {
        int32_t integer;
        double real;
    };
};

namespace {

constexpr uint32_t kRealFlag = 1;

bool IsReal(KvNumberRef number) {
    return KvValueHasFlag(number, kRealFlag);
}

bool IsNaN(KvNumberRef number) {
    return IsReal(number) && std::isnan(number->real);
}

// The conversion, saturating where the double lies outside the target
// (and giving 0 for NaN), so no conversion is undefined.
int32_t SaturateToInt32(double value) {
    // NaN fails the range comparisons below and would reach the cast, which is undefined for it,
    // so it is sorted out first.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint32_t SaturateToUInt32(double value) {
    if (std::isnan(value) || value <= 0.0)
        return 0;
    if (value >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

bool ParseUnits(const KvUnichar *units, uint32_t count, bool whole, bool integer_only, uint32_t &r_used,
                KvNumberRef &r_number) {
    // Units without a native form become "?", which no number contains.
    KvNativeChar *native;
    // One native character is written per unit, so r_used counts units as well. The extra element
    // keeps the request above zero bytes when count is 0.
    if (!KvMemoryNew(size_t(count) + 1, reinterpret_cast<void **>(&native)))
        return false;
    for (uint32_t i = 0; i < count; i++)
        native[i] = KvNativeChar(kv_string::UnicodeToNativeOrQuestion(units[i]));
    bool parsed = KvNumberParseNativeChars(native, count, whole, integer_only, r_used, r_number);
    KvMemoryDeallocate(native);
    return parsed;
}

// Parses the string's units from offset for count units.
bool ParseString(KvStringRef string, uint32_t offset, uint32_t count, bool whole, bool integer_only,
                 uint32_t &r_used, KvNumberRef &r_number) {
    // A native string is read in place. Otherwise the range is copied out first, and r_used counts
    // from offset in both cases.
    if (KvStringIsNative(string)) {
        uint32_t length;
        const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(string, length);
        return KvNumberParseNativeChars(chars + offset, count, whole, integer_only, r_used, r_number);
    }
    KvUnichar *units;
    if (!KvMemoryAllocate(sizeof(KvUnichar) * (size_t(count) + 1), reinterpret_cast<void **>(&units)))
        return false;
    KvStringGetChars(string, KvIndexRange{offset, count}, units);
    bool parsed = ParseUnits(units, count, whole, integer_only, r_used, r_number);
    KvMemoryDeallocate(units);
    return parsed;
}

} // namespace

bool KvNumberCreateWithInteger(int32_t value, KvNumberRef &r_number) {
    __KvNumber *number;
    if (!KvValueAllocateCell(kKvValueTypeCodeNumber, number))
        return false;
    number->integer = value;
    r_number = number;
    return true;
}

bool KvNumberCreateWithUnsignedInteger(uint32_t value, KvNumberRef &r_number) {
    // 3000000000 does not fit an int32 and becomes a real; a double holds any uint32 exactly.
    if (value <= uint32_t(INT32_MAX))
        return KvNumberCreateWithInteger(int32_t(value), r_number);
    return KvNumberCreateWithReal(double(value), r_number);
}

bool KvNumberCreateWithReal(double value, KvNumberRef &r_number) {
    __KvNumber *number;
    if (!KvValueAllocateCell(kKvValueTypeCodeNumber, number))
        return false;
    number->flags |= kRealFlag;
    number->real = value;
    r_number = number;
    return true;
}

bool KvNumberIsInteger(KvNumberRef number) {
    return !IsReal(number);
}

bool KvNumberIsReal(KvNumberRef number) {
    return IsReal(number);
}

int32_t KvNumberFetchAsInteger(KvNumberRef number) {
    if (!IsReal(number))
        return number->integer;
    double x = number->real;
    // Adding a half away from zero before the truncating cast rounds halves outwards: 2.5 becomes
    // 3 and -2.5 becomes -3. NaN ends up as 0.
    return SaturateToInt32(x < 0 ? x - 0.5 : x + 0.5);
}

uint32_t KvNumberFetchAsUnsignedInteger(KvNumberRef number) {
    if (!IsReal(number))
        return number->integer < 0 ? 0 : uint32_t(number->integer);
    // Negative values give 0 in both forms, and -0.3 + 0.5 = 0.2 is cut to 0 too; 2.5 gives 3.
    return SaturateToUInt32(number->real + 0.5);
}

double KvNumberFetchAsReal(KvNumberRef number) {
    return IsReal(number) ? number->real : double(number->integer);
}

bool KvNumberStrictFetchAsIndex(KvNumberRef number, int32_t &r_index) {
    if (!IsReal(number)) {
        r_index = number->integer;
        return true;
    }
    double x = number->real;
    // Written as a negated test so that NaN is refused too, before a cast that would be undefined.
    // 3.0 passes as 3, 3.5 is refused by the comparison below, and a refusal leaves r_index
    // untouched.
    if (!(x >= -2147483648.0 && x <= 2147483647.0))
        return false;
    int32_t truncated = int32_t(x);
    if (double(truncated) != x)
        return false;
    r_index = truncated;
    return true;
}

int KvNumberCompareTo(KvNumberRef left, KvNumberRef right) {
    if (!IsReal(left) && !IsReal(right))
        return left->integer < right->integer ? -1 : (left->integer > right->integer ? 1 : 0);
    // An int32 converts to double exactly, so mixed pairs compare by value. With a NaN both tests
    // fail and the result is 0, which is why NumberIsEqualTo checks for NaN itself.
    double a = KvNumberFetchAsReal(left);
    double b = KvNumberFetchAsReal(right);
    if (b > a)
        return -1;
    if (a > b)
        return 1;
    return 0;
}

// Parses count characters as an int32 where possible, else as a real. With whole the number must
// take up the entire range; otherwise a leading part will do and r_used tells its length. Returns
// false when there is no number or memory runs out.
bool KvNumberParseNativeChars(const KvNativeChar *chars, uint32_t count, bool whole, bool integer_only,
                              uint32_t &r_used, KvNumberRef &r_number) {
    if (count == 0)
        return false;
    // strtol and strtod need a terminated copy of exactly the range.
    char *text;
    if (!KvMemoryAllocate(size_t(count) + 1, reinterpret_cast<void **>(&text)))
        return false;
    memcpy(text, chars, count);
    text[count] = '\0';
    // Hexadecimal text has no real fallback, so "0x1F" gives 31 but "0xFFFFFFFF", beyond
    // INT32_MAX, is refused. "0x" alone is too short to count as hexadecimal.
    bool hexadecimal = !integer_only && count > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hexadecimal ? text + 2 : text;
    const char *end = text + count;

    errno = 0;
    char *stop;
    long integer = strtol(digits, &stop, hexadecimal ? 16 : 10);
    // long is 64-bit here: the int32 range is checked explicitly.
    bool in_range = errno != ERANGE && integer >= INT32_MIN && integer <= INT32_MAX;
    bool integer_used = stop != digits && (whole ? stop == end : true);
    const char *integer_stop = stop;

    bool parsed = false;
    bool real_allowed = !integer_only && !hexadecimal;
    double real = 0;
    bool real_used = false;
    // A real is tried when the integer does not do; for a prefix also when
    // the text goes on as a real, so "3.5" is not cut to 3.
    if (real_allowed && (!in_range || !integer_used || !whole)) {
        // strtol leaves ERANGE behind for a text of twenty nines, and without the reset the real
        // would be refused as well.
        errno = 0;
        real = strtod(text, &stop);
        real_used = errno != ERANGE && stop != text && (whole ? stop == end : true);
        // The real wins only when it reaches further. For "12abc" both stop after 2 characters and
        // the integer stays; for "3.5" strtod stops at 3 and strtol at 1, so the real is taken.
        if (real_used && in_range && integer_used && stop <= integer_stop)
            real_used = false;
    }
    if (real_used) {
        r_used = uint32_t(stop - text);
        parsed = KvNumberCreateWithReal(real, r_number);
    } else if (in_range && integer_used) {
        r_used = uint32_t(integer_stop - text);
        parsed = KvNumberCreateWithInteger(int32_t(integer), r_number);
    }
    KvMemoryDeallocate(text);
    return parsed;
}

bool KvNumberParse(KvStringRef string, KvNumberRef &r_number) {
    uint32_t used;
    return ParseString(string, 0, KvStringGetLength(string), true, false, used, r_number);
}

bool KvNumberParseInteger(KvStringRef string, KvNumberRef &r_number) {
    uint32_t used;
    return ParseString(string, 0, KvStringGetLength(string), true, true, used, r_number);
}

bool KvNumberParseOffset(KvStringRef string, uint32_t offset, uint32_t length, KvNumberRef &r_number) {
    uint32_t size = KvStringGetLength(string);
    // Offset and length are clamped rather than refused. With 10 characters, offset 4 and length
    // 4294967295 give a count of 6; comparing with size - start avoids the overflow of offset +
    // length.
    uint32_t start = offset < size ? offset : size;
    uint32_t count = length < size - start ? length : size - start;
    uint32_t used;
    return ParseString(string, start, count, true, false, used, r_number);
}

bool KvNumberParseOffsetPartial(KvStringRef string, uint32_t offset, uint32_t &r_chars_used,
                                KvNumberRef &r_number) {
    uint32_t size = KvStringGetLength(string);
    // An offset at or past the end leaves a count of 0, for which parsing returns false.
    uint32_t start = offset < size ? offset : size;
    return ParseString(string, start, size - start, false, false, r_chars_used, r_number);
}

bool KvNumberParseUnicodeChars(const KvUnichar *chars, uint32_t count, KvNumberRef &r_number) {
    uint32_t used;
    return ParseUnits(chars, count, true, false, used, r_number);
}

namespace kv_kind {

bool NumberIsEqualTo(KvNumberRef left, KvNumberRef right) {
    // A NaN equals no other number, so equal values always hash alike.
    if (IsNaN(left) || IsNaN(right))
        return false;
    return KvNumberCompareTo(left, right) == 0;
}

uint32_t NumberHash(KvNumberRef number) {
    // 3 and 3.0 count as equal, so KvHashDouble has to give a whole value the hash that
    // KvHashInteger gives the same integer.
    return IsReal(number) ? KvHashDouble(number->real) : KvHashInteger(number->integer);
}

bool NumberCopyDescription(KvNumberRef number, KvStringRef &r_description) {
    if (IsReal(number))
        return KvStringFormat(r_description, "%lf", number->real);
    return KvStringFormat(r_description, "%d", number->integer);
}

} // namespace kv_kind

bool KvNumberModuleInitialize() {
    return KvNumberCreateWithInteger(0, kKvZero) && KvNumberCreateWithInteger(1, kKvOne) &&
           KvNumberCreateWithInteger(-1, kKvMinusOne);
}

void KvNumberModuleFinalize() {
    KvValueRelease(kKvMinusOne);
    KvValueRelease(kKvOne);
    KvValueRelease(kKvZero);
    kKvZero = kKvOne = kKvMinusOne = nullptr;
}
