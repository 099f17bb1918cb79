/*
 * Turns script text into integers, reals, booleans and comma lists, and turns numbers back into
 * text. String versions pass through WithNativeSpan to get 8-bit characters, and most then call
 * the span version of the same conversion. The integer parsers rest on KvCharsParseInteger, which
 * works on a copy of the span and commits its results only on success; the span-based real parsers
 * try it first and fall back to strtod. For output, KvRealFormatAsString tries the digit writer
 * for whole numbers and uses KvRealFormat when that returns 0. Outputs of a failed parse differ by
 * function: some stay untouched, others may already hold a value.
 */
#include "engine/core/number_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Longest real text handed to strtod; the buffers are one larger, for the terminator.
constexpr uint32_t kRealTextLimit = 383;

// The cast matters: isspace is undefined for a negative char, which a character above 127 can be.
bool IsSpace(KvNativeChar c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(KvNativeChar c) {
    return c >= '0' && c <= '9';
}

// Gives -1 for anything but a hex letter, decimal digits included, so callers must test for those
// first.
int HexLetterValue(KvNativeChar c) {
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void SkipSpace(KvCharSpan &x_span) {
    while (!x_span.IsEmpty() && IsSpace(x_span.Front()))
        x_span.Advance();
}

// Runs `parse` over the native 8-bit form of the string (characters without
// a native form read as "?").
template <typename Parse>
bool WithNativeSpan(KvStringRef string, Parse parse) {
    // Must outlive the call to parse, because the span may point into this copy's characters. For
    // the same reason a parse callback must not keep the span.
    KvAutoString native;
    if (!KvStringIsNative(string) && !KvStringNativeCopy(string, native.OutRef()))
        return false;
    uint32_t length;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(native ? native.Get() : string, length);
    return parse(KvCharSpan{chars, length});
}

// One field of a comma list: every field but the last must leave text.
bool ParseField(KvCharSpan &x_span, bool last, int32_t &r_value) {
    // KvCharsParseInteger demands a done flag, but its return value already says the same, so the
    // flag is dropped here.
    bool done = false;
    // Fields round their decimals. The last field gets no delimiter, so a further comma makes it
    // fail: "1,2,3" is refused as a pair.
    if (!KvCharsParseInteger(x_span, last ? '\0' : ',', done, true, false, r_value))
        return false;
    // For "1," the first field reads, but nothing is left for the next one, so it fails here.
    return last ? x_span.IsEmpty() : !x_span.IsEmpty();
}

// The value is stored before the leftover test, so "12 abc" returns false with r_value already 12.
// Callers that must keep their output intact on failure pass a local.
bool ParseWholeInteger(KvCharSpan span, bool round_decimals, int32_t &r_value) {
    bool done = false;
    return KvCharsParseInteger(span, '\0', done, round_decimals, false, r_value) && span.IsEmpty();
}

// The pre-checks before the C library's real conversion: a lone "0x" or a
// sign in second place is no number.
bool RealTextIsPlausible(const KvCharSpan &span) {
    // Without these checks strtod would read a prefix and stop: "0x" would give 0 and "5-3" would
    // give 5.
    if (span.length < 2)
        return true;
    KvNativeChar second = span.chars[1];
    if (second == 'x' || second == 'X')
        return span.length > 2 && isxdigit(static_cast<unsigned char>(span.chars[2]));
    return second != '+' && second != '-';
}

// strtod over at most 383 characters; the count it consumed, 0 for none.
uint32_t ConvertReal(const KvCharSpan &span, double &r_value, const char *&r_rest, const char *&r_end,
                     char (&buffer)[kRealTextLimit + 1]) {
    // The span carries no terminator, so the text is copied and ended here for strtod.
    uint32_t count = span.length < kRealTextLimit ? span.length : kRealTextLimit;
    memcpy(buffer, span.chars, count);
    buffer[count] = '\0';
    char *stop;
    r_value = strtod(buffer, &stop);
    // Both pointers lead into the caller's buffer, which is why the caller owns it. The text
    // between them is what strtod left unread.
    r_rest = stop;
    r_end = buffer + count;
    return uint32_t(stop - buffer);
}

} // namespace

// Reads optional space, a sign, a base prefix, digits and a fraction, then consumes one delimiter
// and the space around it. White space also ends the number, so with a comma delimiter "12 5"
// yields 12 and leaves "5". On failure no output changes.
bool KvCharsParseInteger(KvCharSpan &x_span, KvNativeChar delimiter, bool &r_done, bool round_decimals,
                         bool allow_octal, int32_t &r_value) {
    // Work goes on in a copy, so callers can retry the same text another way after a failure, as
    // KvCharsParseReal does.
    KvCharSpan span = x_span;
    if (span.IsEmpty())
        return false;
    SkipSpace(span);
    if (span.IsEmpty())
        return false;
    bool negative = false;
    if (span.Front() == '+' || span.Front() == '-') {
        negative = span.Front() == '-';
        span.Advance();
        if (span.IsEmpty())
            return false;
    }
    // Length from the first character after the sign, kept so that a lone "." can be told from
    // ".5" further down.
    uint32_t number_length = span.length;
    uint32_t base = 10;
    // Needs a character after the prefix: a bare "0x" stays decimal and then fails at the "x".
    if (span.Front() == '0' && span.length > 2 && (span.chars[1] == 'x' || span.chars[1] == 'X')) {
        span.Advance(2);
        base = 16;
    } else if (allow_octal && span.Front() == '0') {
        span.Advance();
        base = 8;
    }
    uint32_t value = 0;
    while (!span.IsEmpty()) {
        KvNativeChar c = span.Front();
        if (IsDigit(c)) {
            uint32_t digit = uint32_t(c - '0');
            // Tests before multiplying, so value * base + digit cannot pass INT32_MAX: after
            // 214748364 a 7 is accepted and an 8 refused. The sign is not considered, so
            // -2147483648 is refused too. Hexadecimal skips the test because it may fill all 32
            // bits: 0xFFFFFFFF reads as -1.
            if (base != 16 && value > (uint32_t(INT32_MAX) - digit) / base)
                return false;
            value = value * base + digit;
            span.Advance();
        } else if (IsSpace(c)) {
            // Space may stand before the delimiter: "12 , 5" consumes the comma too and leaves
            // "5".
            SkipSpace(span);
            if (!span.IsEmpty() && delimiter != '\0' && span.Front() == delimiter)
                span.Advance();
            break;
        } else if (delimiter != '\0' && c == delimiter) {
            span.Advance();
            break;
        } else if (c == '.') {
            // A lone "." has no digits at all, whereas ".5" and "5." are numbers.
            if (number_length == 1)
                return false;
            span.Advance();
            if (round_decimals) {
                // Only the first decimal decides, and the sign is applied later, so halves round
                // away from zero: 2.5 gives 3, -2.5 gives -3, and 2.49 gives 2.
                if (!span.IsEmpty() && span.Front() > '4' && IsDigit(span.Front()))
                    value += 1;
                while (!span.IsEmpty() && IsDigit(span.Front()))
                    span.Advance();
            } else {
                // Without rounding only zero decimals are accepted: "5.00" is 5, while "5.25"
                // stops at the 2 and fails below.
                while (!span.IsEmpty() && span.Front() == '0')
                    span.Advance();
            }
            if (!span.IsEmpty()) {
                KvNativeChar next = span.Front();
                // After the decimals only white space or the delimiter may follow.
                if (!(delimiter != '\0' && next == delimiter) && !IsSpace(next))
                    return false;
                span.Advance();
            }
            break;
        } else if (base == 16 && HexLetterValue(c) >= 0) {
            value = value * 16 + uint32_t(HexLetterValue(c));
            span.Advance();
        } else {
            return false;
        }
    }
    SkipSpace(span);
    // Commit point: everything before this line worked on locals.
    x_span = span;
    r_done = true;
    // Negating in unsigned arithmetic avoids signed overflow.
    r_value = int32_t(negative ? 0u - value : value);
    return true;
}

// Integers are tried first, which is what gives reals the engine's hexadecimal and octal forms.
// Text such as "2.5" or "3000000000" fails there, by fraction or by range, and goes to strtod.
// Unlike the whole-text versions, this accepts leftovers: "2.5abc" yields 2.5 and leaves "abc".
bool KvCharsParseReal(KvCharSpan &x_span, KvNativeChar delimiter, bool &r_done, bool allow_octal,
                      double &r_value) {
    KvCharSpan attempt = x_span;
    int32_t integer;
    if (KvCharsParseInteger(attempt, delimiter, r_done, false, allow_octal, integer)) {
        x_span = attempt;
        r_value = integer;
        return true;
    }
    KvCharSpan span = x_span;
    SkipSpace(span);
    if (span.IsEmpty() || !RealTextIsPlausible(span))
        return false;
    char buffer[kRealTextLimit + 1];
    const char *rest, *end;
    double value;
    uint32_t consumed = ConvertReal(span, value, rest, end, buffer);
    if (consumed == 0)
        return false;
    // The count is relative to the text after the leading space, which the span has already
    // passed.
    span.Advance(consumed);
    SkipSpace(span);
    if (!span.IsEmpty() && delimiter != '\0' && span.Front() == delimiter)
        span.Advance();
    x_span = span;
    r_value = value;
    r_done = true;
    return true;
}

// Does not test for leftover text, so "12 abc" gives 12; "12abc" still fails, since a letter
// cannot end a number.
bool KvStringToLeadingInteger(KvStringRef string, int32_t &r_value) {
    return WithNativeSpan(string, [&](KvCharSpan span) {
        bool done = false;
        return KvCharsParseInteger(span, '\0', done, false, false, r_value);
    });
}

// Rounds decimals and keeps the low 16 bits with no range test: 65535 becomes -1 and 70000 becomes
// 4464. The output is untouched on failure.
bool KvCharsToInt16(KvCharSpan span, int16_t &r_value) {
    int32_t value;
    if (!ParseWholeInteger(span, true, value))
        return false;
    r_value = int16_t(uint16_t(uint32_t(value)));
    return true;
}

bool KvStringToInt16(KvStringRef string, int16_t &r_value) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToInt16(span, r_value); });
}

// Same low 16 bits as the signed version, read as unsigned: "-1" gives 65535.
bool KvCharsToUInt16(KvCharSpan span, uint16_t &r_value) {
    int32_t value;
    if (!ParseWholeInteger(span, true, value))
        return false;
    r_value = uint16_t(uint32_t(value));
    return true;
}

bool KvStringToUInt16(KvStringRef string, uint16_t &r_value) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToUInt16(span, r_value); });
}

// Refuses a nonzero fraction instead of rounding it: "5.0" is 5, "5.5" fails. The output may be
// set even when trailing text makes the result false.
bool KvCharsToInteger(KvCharSpan span, int32_t &r_value) {
    return ParseWholeInteger(span, false, r_value);
}

bool KvStringToInteger(KvStringRef string, int32_t &r_value) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToInteger(span, r_value); });
}

bool KvCharsToInt32(KvCharSpan span, int32_t &r_value) {
    return KvCharsToInteger(span, r_value);
}

bool KvStringToInt32(KvStringRef string, int32_t &r_value) {
    return KvStringToInteger(string, r_value);
}

bool KvCharsToInt16Pair(KvCharSpan span, int16_t &r_first, int16_t &r_second) {
    // Both fields go to locals first, so a bad second field leaves the outputs alone.
    int32_t first, second;
    if (!ParseField(span, false, first) || !ParseField(span, true, second))
        return false;
    r_first = int16_t(uint16_t(uint32_t(first)));
    r_second = int16_t(uint16_t(uint32_t(second)));
    return true;
}

bool KvStringToInt16Pair(KvStringRef string, int16_t &r_first, int16_t &r_second) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToInt16Pair(span, r_first, r_second); });
}

// Keeps all 32 bits, unlike the 16-bit pair, and likewise stores both values or neither.
bool KvStringToIntPair(KvStringRef string, int32_t &r_first, int32_t &r_second) {
    return WithNativeSpan(string, [&](KvCharSpan span) {
        int32_t first, second;
        if (!ParseField(span, false, first) || !ParseField(span, true, second))
            return false;
        r_first = first;
        r_second = second;
        return true;
    });
}

bool KvCharsToRectangle(KvCharSpan span, int16_t &r_a, int16_t &r_b, int16_t &r_c, int16_t &r_d) {
    int32_t values[4];
    // Each field moves the span past its comma, so the next turn starts at the next number; only
    // the fourth must end the text.
    for (int i = 0; i < 4; i++)
        if (!ParseField(span, i == 3, values[i]))
            return false;
    r_a = int16_t(uint16_t(uint32_t(values[0])));
    r_b = int16_t(uint16_t(uint32_t(values[1])));
    r_c = int16_t(uint16_t(uint32_t(values[2])));
    r_d = int16_t(uint16_t(uint32_t(values[3])));
    return true;
}

bool KvStringToRectangle(KvStringRef string, int16_t &r_a, int16_t &r_b, int16_t &r_c, int16_t &r_d) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToRectangle(span, r_a, r_b, r_c, r_d); });
}

bool KvCharsToInt32Quad(KvCharSpan span, int32_t &r_a, int32_t &r_b, int32_t &r_c, int32_t &r_d) {
    // Parsing straight into the outputs means "1,2,x,4" returns false with the first two already
    // changed.
    int32_t *outputs[4] = {&r_a, &r_b, &r_c, &r_d};
    for (int i = 0; i < 4; i++)
        if (!ParseField(span, i == 3, *outputs[i]))
            return false;
    return true;
}

bool KvStringToInt32Quad(KvStringRef string, int32_t &r_a, int32_t &r_b, int32_t &r_c, int32_t &r_d) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToInt32Quad(span, r_a, r_b, r_c, r_d); });
}

// The second field also takes a comma delimiter, so "7,8,x" is true. "7,8" returns false although
// both outputs have been stored.
bool KvCharsToInt32Pair(KvCharSpan span, int32_t &r_first, int32_t &r_second) {
    bool done = false;
    if (!KvCharsParseInteger(span, ',', done, true, false, r_first) || span.IsEmpty())
        return false;
    if (!KvCharsParseInteger(span, ',', done, true, false, r_second))
        return false;
    return !span.IsEmpty();
}

bool KvCharsToBoolean(KvCharSpan span, bool &r_value) {
    // The length is compared first because the span has no terminator; it also means surrounding
    // space is refused. Letter case is ignored, and other text leaves the output unchanged.
    if (span.length == 4 && strncasecmp(span.chars, "true", 4) == 0) {
        r_value = true;
        return true;
    }
    if (span.length == 5 && strncasecmp(span.chars, "false", 5) == 0) {
        r_value = false;
        return true;
    }
    return false;
}

bool KvStringToBoolean(KvStringRef string, bool &r_value) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToBoolean(span, r_value); });
}

bool KvStringToLong(KvStringRef string, long &r_value) {
    return WithNativeSpan(string, [&](KvCharSpan span) {
        if (span.IsEmpty())
            return false;
        // Copied to gain the terminator that strtol needs.
        std::string text(span.chars, span.length);
        char *stop;
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise look like a failure.
        errno = 0;
        long value = strtol(text.c_str(), &stop, 10);
        // Also covers text with no digits, where stop stays at the start. Leading space passes,
        // trailing space does not.
        if (errno == ERANGE || stop != text.c_str() + text.size())
            return false;
        r_value = value;
        return true;
    });
}

// Takes strtod's syntax as it is, without the integer rules or the plausibility checks. There is
// no range test, so "1e999" is accepted as infinity.
bool KvStringToReal(KvStringRef string, double &r_value) {
    return WithNativeSpan(string, [&](KvCharSpan span) {
        if (span.IsEmpty())
            return false;
        std::string text(span.chars, span.length);
        char *stop;
        double value = strtod(text.c_str(), &stop);
        if (stop != text.c_str() + text.size())
            return false;
        r_value = value;
        return true;
    });
}

// Same order as KvCharsParseReal, integer first and then strtod, but the whole text must be used
// apart from surrounding space.
bool KvCharsToReal(KvCharSpan span, double &r_value, bool allow_octal) {
    KvCharSpan attempt = span;
    bool done = false;
    int32_t integer;
    if (KvCharsParseInteger(attempt, '\0', done, false, allow_octal, integer)) {
        r_value = integer;
        // An integer followed by other text is final: "12 abc" fails here without trying strtod.
        return attempt.IsEmpty();
    }
    SkipSpace(span);
    if (span.IsEmpty() || !RealTextIsPlausible(span))
        return false;
    char buffer[kRealTextLimit + 1];
    const char *rest, *end;
    if (ConvertReal(span, r_value, rest, end, buffer) == 0)
        return false;
    // Only white space may follow the number inside the converted part.
    for (; rest < end; rest++)
        if (!IsSpace(*rest))
            return false;
    return true;
}

bool KvStringToRealEx(KvStringRef string, double &r_value, bool allow_octal) {
    return WithNativeSpan(string, [&](KvCharSpan span) { return KvCharsToReal(span, r_value, allow_octal); });
}

void KvRealStripZeros(std::string &x_text, uint16_t maximum, uint16_t minimum) {
    // With no decimals there is no point, and the zeros at the end belong to the whole part.
    if (maximum == 0)
        return;
    size_t point = x_text.find('.');
    if (point == std::string::npos)
        return;
    // Stops at the first nonzero decimal or at the minimum: "2.500000" with minimum 0 becomes
    // "2.5", and "2.000000" with minimum 2 becomes "2.00".
    while (x_text.size() - point - 1 > minimum) {
        if (x_text.back() != '0')
            return;
        x_text.pop_back();
    }
    // Reached with a bare point only when the minimum is 0 and all decimals went: "2." becomes
    // "2".
    if (x_text.back() == '.')
        x_text.pop_back();
}

// Writes the value with the maximum decimals, zero-padded to the width, then strips zeros down to
// the minimum. Padding is measured before stripping: -5 with width 8, maximum 2 and minimum 0 goes
// from "-0005.00" to "-0005".
uint32_t KvRealFormat(std::string &r_text, double value, uint16_t width, uint16_t maximum, uint16_t minimum) {
    // Rounding noise just below zero is shown as zero.
    if (value < 0 && value >= -2.220446049250313e-15)
        value = 0;
    int needed;
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        // A whole number has only zero decimals: the digits are written here,
        // as the formatted text would give them, without the floating-point
        // printer (the common case of every counter and sum).
        char digits[24];
        uint64_t magnitude = uint64_t(std::fabs(value));
        int count = 0;
        // Digits come out lowest first and are reversed when appended. The do loop makes zero
        // write one "0". Values below 1e15 need at most 15 digits.
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        // signbit also reports -0, as printf would; the sign is taken off again at the end.
        bool negative = std::signbit(value);
        size_t field = size_t(negative) + size_t(count) + (maximum > 0 ? size_t(maximum) + 1 : 0);
        r_text.clear();
        if (negative)
            r_text.push_back('-');
        // The zeros go between the sign and the digits, as the "0" flag of printf places them.
        if (field < width)
            r_text.append(width - field, '0');
        while (count > 0)
            r_text.push_back(digits[--count]);
        if (maximum > 0) {
            r_text.push_back('.');
            r_text.append(maximum, '0');
        }
        KvRealStripZeros(r_text, maximum, minimum);
    } else if (std::isfinite(value)) {
        char buffer[64];
        needed = snprintf(buffer, sizeof buffer, "%0*.*f", int(width), int(maximum), value);
        // snprintf returns the full length even when it truncates, so a long result is printed
        // again into a string of the right size, with one extra place for the terminator.
        if (size_t(needed) < sizeof buffer) {
            r_text.assign(buffer, size_t(needed));
        } else {
            r_text.resize(size_t(needed) + 1);
            snprintf(r_text.data(), r_text.size(), "%0*.*f", int(width), int(maximum), value);
            r_text.resize(size_t(needed));
        }
        KvRealStripZeros(r_text, maximum, minimum);
    } else {
        // Infinity and NaN ignore the number format; the first call only measures.
        needed = snprintf(nullptr, 0, "%f", value);
        r_text.resize(size_t(needed) + 1);
        snprintf(r_text.data(), r_text.size(), "%f", value);
        r_text.resize(size_t(needed));
    }
    // Drops the minus when nothing but zeros and a point follow: -0.0000001 at six decimals has
    // been stripped to "-0" and ends as "0".
    if (!r_text.empty() && r_text[0] == '-') {
        size_t i = 1;
        while (i < r_text.size() && r_text[i] != 'e' && (r_text[i] == '0' || r_text[i] == '.'))
            i++;
        if (i == r_text.size() || r_text[i] == 'e')
            r_text.erase(0, 1);
    }
    return uint32_t(r_text.size());
}

namespace {

// The two digits of n start at offset 2 * n, so 42 is found at offset 84.
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Digit counts by the bit length, corrected by one comparison.
constexpr uint32_t kPowersOfTen[] = {0,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

// 1233 / 4096 approximates log10(2), turning a bit count into a digit estimate. Both 999 and 1000
// have 10 bits and guess 3; 999 is below 1000 and gets 3 digits, 1000 gets 4. The "| 1" keeps clz
// defined for zero, and the table's first entry of 0 makes zero count as one digit.
inline uint32_t DecimalDigitCount(uint32_t magnitude) {
    uint32_t guess = uint32_t(32 - __builtin_clz(magnitude | 1)) * 1233 >> 12;
    return guess + 1 - uint32_t(magnitude < kPowersOfTen[guess]);
}

// Divides by ten only until 32 bits suffice: 5000000000 becomes 500000000 with one digit counted,
// plus nine, makes ten.
inline uint32_t DecimalDigitCount(uint64_t magnitude) {
    uint32_t count = 0;
    while (magnitude > UINT32_MAX) {
        magnitude /= 10;
        count++;
    }
    return count + DecimalDigitCount(uint32_t(magnitude));
}

// The decimal digits of a magnitude, ending just before r_end, two at a time
// (in 32-bit arithmetic once the magnitude fits, where dividing is cheaper).
[[gnu::always_inline]] inline void WriteDigitsBefore(char *r_end, uint64_t magnitude) {
    // Leaves a nonzero remainder for the 32-bit loop, so no leading zeros appear. Nothing checks
    // the space before r_end; callers compute the exact digit count first.
    while (magnitude > UINT32_MAX) {
        uint32_t pair = uint32_t(magnitude % 100);
        magnitude /= 100;
        r_end -= 2;
        memcpy(r_end, kDigitPairs + 2 * pair, 2);
    }
    uint32_t rest = uint32_t(magnitude);
    while (rest >= 100) {
        uint32_t pair = rest % 100;
        rest /= 100;
        r_end -= 2;
        memcpy(r_end, kDigitPairs + 2 * pair, 2);
    }
    // One or two digits remain. 12345 wrote "45" and "23" above and ends with a single "1"; always
    // writing a pair would put a zero in front.
    if (rest >= 10)
        memcpy(r_end - 2, kDigitPairs + 2 * rest, 2);
    else
        r_end[-1] = char('0' + rest);
}

} // namespace

uint32_t KvIntegerFormat(char *r_chars, int32_t value) {
    // Unsigned negation handles INT32_MIN, whose magnitude 2147483648 does not fit an int32_t. No
    // terminator is written.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    uint32_t length = uint32_t(value < 0) + DecimalDigitCount(magnitude);
    if (value < 0)
        r_chars[0] = '-';
    WriteDigitsBefore(r_chars + length, magnitude);
    return length;
}

// A return of 0 means "not handled", not an empty text; the caller must then use KvRealFormat.
uint32_t KvRealFormatWhole(char *r_chars, double value, uint16_t width, uint16_t maximum, uint16_t minimum) {
    // The usual case, a positive whole number below 2^32 (a count, an
    // index), in 32-bit arithmetic alone.
    if (value >= 1 && value < 4294967296.0 && minimum == 0) {
        uint32_t magnitude = uint32_t(value);
        // Fails for a fraction: 2.5 truncates to 2, which differs, and the general test below then
        // returns 0.
        if (double(magnitude) == value) {
            uint32_t length = DecimalDigitCount(magnitude);
            // KvRealFormat would pad here. With maximum 6, the number 42 fills 9 places before
            // stripping, so width 8 is fine but width 10 would need "042".
            if (length + (maximum > 0 ? size_t(maximum) + 1 : 0) < width)
                return 0;
            WriteDigitsBefore(r_chars + length, magnitude);
            return length;
        }
    }
    // Zero keeps the general path, which drops the sign of -0.
    if (minimum != 0 || !(std::fabs(value) < 1e15))
        return 0;
    // The range test above makes this conversion defined; its negated form also turns away NaN,
    // which compares false.
    int64_t whole = int64_t(value);
    if (double(whole) != value || whole == 0)
        return 0;
    bool negative = whole < 0;
    uint64_t magnitude = negative ? 0 - uint64_t(whole) : uint64_t(whole);
    uint32_t length = uint32_t(negative) + DecimalDigitCount(magnitude);
    // The general path pads with zeros while the field is narrower than the
    // width; the decimals it writes are all stripped again.
    size_t field = length + (maximum > 0 ? size_t(maximum) + 1 : 0);
    if (field < width)
        return 0;
    if (negative)
        r_chars[0] = '-';
    WriteDigitsBefore(r_chars + length, magnitude);
    return length;
}

// The string keeps the value itself as its number, not the rounded text: 3.14159265 at six
// decimals reads "3.141593" but does not lose the rest. r_string is assigned only on success.
bool KvRealFormatAsString(double value, uint16_t width, uint16_t maximum, uint16_t minimum,
                          KvStringRef &r_string) {
    char whole[24];
    if (uint32_t count = KvRealFormatWhole(whole, value, width, maximum, minimum)) {
        KvStringRef string;
        if (!KvStringCreateWithNativeChars(whole, count, string))
            return false;
        KvStringSetNumericValue(string, value);
        r_string = string;
        return true;
    }
    std::string text;
    uint32_t length = KvRealFormat(text, value, width, maximum, minimum);
    KvStringRef string;
    if (!KvStringCreateWithNativeChars(text.data(), length, string))
        return false;
    KvStringSetNumericValue(string, value);
    r_string = string;
    return true;
}

// For "0.00##" this gives length 6, maximum 4 and minimum 2; the length counts the point unless it
// is the last character. Characters between the point and the first "#" raise both counts, and
// each "#" raises only the maximum.
bool KvNumberFormatParse(KvStringRef format, uint16_t &r_length, uint16_t &r_maximum, uint16_t &r_minimum) {
    return WithNativeSpan(format, [&](KvCharSpan span) {
        uint32_t length = span.length;
        if (length > 0 && span.chars[length - 1] == '.')
            length--;
        const KvNativeChar *point = static_cast<const KvNativeChar *>(memchr(span.chars, '.', span.length));
        uint32_t minimum = 0, maximum = 0;
        if (point != nullptr) {
            const KvNativeChar *end = span.chars + span.length;
            const KvNativeChar *p = point + 1;
            while (p < end && *p != '#') {
                minimum++;
                p++;
            }
            maximum = minimum;
            for (; p < end; p++)
                if (*p == '#')
                    maximum++;
        }
        r_length = uint16_t(length);
        r_maximum = uint16_t(maximum);
        r_minimum = uint16_t(minimum);
        return true;
    });
}

bool KvNumberFormatToString(uint16_t length, uint16_t maximum, uint16_t minimum, KvStringRef &r_string) {
    std::string text;
    if (maximum > 0) {
        // One place of the length belongs to the point: 8 and 6 leave one leading zero, giving
        // "0.######". The subtraction is done in int so that a maximum above the length turns
        // negative instead of wrapping.
        int zeros = int(length) - int(maximum) >= 2 ? int(length) - int(maximum) - 1 : 0;
        text.append(size_t(zeros), '0');
        text.push_back('.');
        text.append(minimum, '0');
        if (maximum > minimum)
            text.append(size_t(maximum - minimum), '#');
    } else {
        text.append(length, '0');
    }
    return KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), r_string);
}

bool KvIsNaN(double value) {
    return std::isnan(value);
}

bool KvIsFinite(double value) {
    return std::isfinite(value);
}

double KvExtendedToReal(const uint8_t bytes[10]) {
    // The top bit is the sign, the next 15 the exponent, and the remaining 64 the mantissa with
    // its integer bit stored.
    bool negative = (bytes[0] & 0x80) != 0;
    int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t high = uint32_t(bytes[2]) << 24 | uint32_t(bytes[3]) << 16 | uint32_t(bytes[4]) << 8 | bytes[5];
    uint32_t low = uint32_t(bytes[6]) << 24 | uint32_t(bytes[7]) << 16 | uint32_t(bytes[8]) << 8 | bytes[9];
    double value;
    // Zero needs all mantissa bits clear too. The highest exponent gives infinity whatever the
    // mantissa holds.
    if (exponent == 0 && high == 0 && low == 0)
        value = 0.0;
    else if (exponent == 0x7FFF)
        value = HUGE_VAL;
    else
        value = ldexp(double(high), exponent - 16414) + ldexp(double(low), exponent - 16446);
    return negative ? -value : value;
}

// Shifting by one before and after fmod makes the results run from 1 to the modulus for whole
// values from 1 up; zero stays 0. Negative values mirror the positive ones, so wrap(-4, 3) is -1.
// The sign of the modulus is ignored, and a modulus of zero gives NaN.
double KvRealWrap(double value, double modulus) {
    modulus = fabs(modulus);
    if (value >= 0)
        return fmod(value - 1, modulus) + 1;
    return -(fmod(-value - 1, modulus) + 1);
}
