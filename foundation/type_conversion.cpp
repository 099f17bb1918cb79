// Strict conversions of text to integers, reals and booleans.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/kv_data.h"
#include "foundation/kv_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Converts text to 32-bit integers, reals and booleans, accepting it only when the whole text fits
// the syntax. Strings are first turned into native characters, while data and character arrays are
// parsed in place. Reals try the strict integer syntax first and fall back to strtod, for which
// the text is copied into a stack buffer bounded by this constant. The result parameters of the
// public functions are written on success alone.
constexpr uint32_t kLongestReal = 384;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for decimal digits as well, so callers test IsDigit separately.
int HexLetterValue(char c) {
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether strtod can read anything from text that starts with the byte: a
// sign, a digit, the point, "inf" or "nan", or white space of the locale's
// that SkipSpace left (the numeric locale is the C one).
bool MayStartReal(char c) {
    return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'i' || c == 'I' || c == 'n' || c == 'N' ||
           std::isspace(static_cast<unsigned char>(c)) != 0;
}

uint32_t SkipSpace(const char *chars, uint32_t length, uint32_t i) {
    while (i < length && IsSpace(chars[i]))
        i += 1;
    return i;
}

// The strict integer syntax. On success r_end is where the integer and its
// trailing white space end; the caller decides whether more text may follow.
bool ParseStrictInteger(const char *chars, uint32_t length, bool octal, int32_t &r_value, uint32_t &r_end) {
    uint32_t i = SkipSpace(chars, length, 0);
    if (i == length)
        return false;
    bool negative = false;
    if (chars[i] == '+' || chars[i] == '-') {
        negative = chars[i] == '-';
        i += 1;
        if (i == length)
            return false;
    }
    // Kept so that a lone point, with or without a sign, can be told from a number such as "5.".
    uint32_t afterSign = i;

    uint32_t base = 10;
    if (chars[i] == '0') {
        // Three characters are required, so a bare "0x" is not taken as hexadecimal and fails at
        // the "x".
        if (length - i >= 3 && (chars[i + 1] == 'x' || chars[i + 1] == 'X')) {
            base = 16;
            i += 2;
        } else if (octal) {
            // With octal set, "010" gives 8; without it, 10.
            base = 8;
            i += 1;
        }
    }

    // Bases 10 and 8 stop at the largest int32; base 16 wraps in 32 bits.
    int64_t value = 0;
    // Unsigned, so that long hexadecimal input wraps without undefined behaviour: "0x100000001"
    // gives 1.
    uint32_t wrapped = 0;
    while (i < length) {
        char c = chars[i];
        if (IsDigit(c)) {
            uint32_t digit = static_cast<uint32_t>(c - '0');
            if (base == 16) {
                wrapped = wrapped * 16u + digit;
            } else {
                value = value * base + digit;
                // Checked after each digit, so the 64-bit value cannot overflow. The sign is not
                // applied yet, hence "-2147483648" is refused here as well.
                if (value > INT32_MAX)
                    return false;
            }
            i += 1;
        } else if (IsSpace(c)) {
            i = SkipSpace(chars, length, i);
            // White space ends the number; what follows is not judged here.
            break;
        } else if (c == '.') {
            if (i == afterSign && length - afterSign == 1)
                return false;
            // "12.00" is the integer 12, while "12.5" fails here and is left to strtod by
            // ConvertToReal.
            i += 1;
            while (i < length && chars[i] == '0')
                i += 1;
            if (i < length) {
                if (!IsSpace(chars[i]))
                    return false;
                i += 1;
            }
            break;
        } else if (base == 16 && HexLetterValue(c) >= 0) {
            wrapped = wrapped * 16u + static_cast<uint32_t>(HexLetterValue(c));
            i += 1;
        } else {
            return false;
        }
    }
    i = SkipSpace(chars, length, i);

    uint32_t magnitude = base == 16 ? wrapped : static_cast<uint32_t>(value);
    // Negated as unsigned, since a hexadecimal magnitude can be 0x80000000. "0xFFFFFFFF" gives -1
    // and "-0xFFFFFFFF" gives 1.
    r_value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    r_end = i;
    return true;
}

bool ConvertToReal(const char *chars, uint32_t length, bool octal, double &r_real) {
    int32_t integer;
    uint32_t end;
    // Gives hexadecimal integers their 32-bit wrap and octal its meaning, neither of which strtod
    // would do. Decimal integers above the int32 range fail here and become reals below.
    if (ParseStrictInteger(chars, length, octal, integer, end)) {
        // An integer followed by more text, such as "12 13", cannot be a real either.
        if (end != length)
            return false;
        r_real = integer;
        return true;
    }

    uint32_t i = SkipSpace(chars, length, 0);
    uint32_t remaining = length - i;
    if (remaining == 0)
        return false;
    if (remaining >= 2) {
        char second = chars[i + 1];
        // "0x" without a hexadecimal digit is refused, but "0x1.8" goes on to strtod, which reads
        // 1.5.
        if (second == 'x' || second == 'X') {
            if (remaining == 2)
                return false;
            char third = chars[i + 2];
            if (!IsDigit(third) && HexLetterValue(third) < 0)
                return false;
        }
        // Catches "+-5" and "1-2" before the copy.
        if (second == '+' || second == '-')
            return false;
    }
    // Words (a character or an item compared with "is") are no numbers:
    // known without the copy and the call.
    if (remaining > kLongestReal || !MayStartReal(chars[i]))
        return false;

    char buffer[kLongestReal + 1];
    memcpy(buffer, chars + i, remaining);
    // strtod needs a terminator, and the source has only a length.
    buffer[remaining] = '\0';
    char *converted;
    double real = strtod(buffer, &converted);
    if (converted == buffer)
        return false;
    uint32_t stop = SkipSpace(buffer, remaining, static_cast<uint32_t>(converted - buffer));
    // Everything must be consumed. A zero byte inside the text also fails here, since strtod stops
    // at it, short of remaining.
    if (stop != remaining)
        return false;
    r_real = real;
    return true;
}

// The string's text as native characters, when it has such a form.
bool WithNativeText(KvStringRef string, KvStringRef &r_native, const char *&r_chars, uint32_t &r_length) {
    if (!KvStringCanBeNative(string) || !KvStringNativeCopy(string, r_native))
        return false;
    r_chars = KvStringGetNativeCharPtrAndLength(r_native, r_length);
    return r_chars != nullptr || r_length == 0;
}

} // namespace

bool KvTypeConvertStringToLongInteger(KvStringRef string, int32_t &r_integer) {
    KvStringRef native = nullptr;
    const char *chars = nullptr;
    uint32_t length = 0;
    if (!WithNativeText(string, native, chars, length)) {
        KvValueRelease(native);
        return false;
    }
    int32_t value;
    uint32_t end;
    bool converted = ParseStrictInteger(chars, length, false, value, end) && end == length;
    // Released after the parse, because chars belongs to the native string.
    KvValueRelease(native);
    if (converted)
        r_integer = value;
    return converted;
}

bool KvTypeConvertStringToReal(KvStringRef string, double &r_real, bool octal) {
    KvStringRef native = nullptr;
    const char *chars = nullptr;
    uint32_t length = 0;
    if (!WithNativeText(string, native, chars, length)) {
        KvValueRelease(native);
        return false;
    }
    bool converted = ConvertToReal(chars, length, octal, r_real);
    KvValueRelease(native);
    return converted;
}

bool KvTypeConvertDataToReal(KvDataRef data, double &r_real, bool octal) {
    return ConvertToReal(reinterpret_cast<const char *>(KvDataGetBytePtr(data)), KvDataGetLength(data), octal,
                         r_real);
}

bool KvTypeConvertNativeCharsToReal(const KvNativeChar *chars, uint32_t length, double &r_real, bool octal) {
    return ConvertToReal(chars, length, octal, r_real);
}

// Compares the whole string with the two words, ignoring case. No white space is skipped, unlike
// in the numeric conversions, and r_bool stays untouched when neither matches.
bool KvTypeConvertStringToBool(KvStringRef string, bool &r_bool) {
    if (KvStringIsEqualTo(string, kKvTrueString, kKvCompareCaseless)) {
        r_bool = true;
        return true;
    }
    if (KvStringIsEqualTo(string, kKvFalseString, kKvCompareCaseless)) {
        r_bool = false;
        return true;
    }
    return false;
}
