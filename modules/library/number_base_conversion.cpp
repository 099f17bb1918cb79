// The math module's conversions between number bases. Magnitudes are
// unsigned 32-bit values accumulated in 64 bits, so neither the parse nor
// the magnitude of -2147483648 overflows a signed integer.
#include <cstdint>

#include "foundation/kv_string.h"
#include "foundation/native_case_internal.h"
#include "modules/library/handler_slots.h"
#include "modules/library/math_handlers.h"

namespace {

// Bases run up to 32, so the digits run from 0-9 through A-V.
constexpr int32_t kLowestBase = 2;
constexpr int32_t kHighestBase = 32;
constexpr const char kBadSource[] = "integer overflow, or invalid character in source";

bool IsBase(int32_t base) {
    return base >= kLowestBase && base <= kHighestBase;
}

// Both base checks end in the throw when the base is out of range, and their callers return at
// once on a false answer.
bool CheckSourceBase(int32_t base) {
    return IsBase(base) || KvHandlerThrowReason("source base must be between 2 and 32");
}

bool CheckTargetBase(int32_t base) {
    return IsBase(base) || KvHandlerThrowReason("destination base must be between 2 and 32");
}

// The digit's value, or the base itself for a character that is no digit of it.
uint32_t DigitValue(uint8_t character, uint32_t base) {
    // Folding to upper case first lets 'f' and 'F' share one branch.
    int upper = KvNativeCharUppercase(character);
    // Starting from the base itself makes a character that matches neither branch come out as no
    // digit.
    int value = int(base);
    // In base 16 the letter bound is 'A' + 6, so 'F' gives 15 and 'G' stays at 16. In base 10 and
    // below the bound is at or under 'A', so no letter passes.
    if (upper >= '0' && upper <= '9')
        value = upper - '0';
    else if (upper >= 'A' && upper < 'A' + int(base) - 10)
        value = upper - 'A' + 10;
    // Decimal digits are matched without regard to the base, so this turns '9' in base 8 into 8,
    // which the parser rejects.
    return uint32_t(value) < base ? uint32_t(value) : base;
}

// False for the empty text, a sign without digits, an invalid character or
// a magnitude above 4294967295.
bool ParseInBase(KvStringRef string, uint32_t base, bool &r_negative, uint32_t &r_magnitude) {
    uint32_t length = KvStringGetLength(string);
    uint32_t index = 0;
    bool negative = false;
    if (length > 0) {
        KvNativeChar first = KvStringGetNativeCharAtIndex(string, 0);
        if (first == '+' || first == '-') {
            negative = first == '-';
            index = 1;
        }
    }
    // Catches both the empty text (0 == 0) and a lone sign (1 == 1).
    if (index == length)
        return false;
    uint64_t magnitude = 0;
    for (; index < length; index++) {
        uint32_t digit = DigitValue(uint8_t(KvStringGetNativeCharAtIndex(string, index)), base);
        if (digit >= base)
            return false;
        // The magnitude is at most 4294967295 before this step, so even times 32 plus 31 it fits
        // in 64 bits. Checking after each digit keeps that true for long input.
        magnitude = magnitude * base + digit;
        if (magnitude > UINT32_MAX)
            return false;
    }
    // The out values are written only once the whole text has parsed.
    r_negative = negative;
    r_magnitude = uint32_t(magnitude);
    return true;
}

// Digits least significant first, then reversed; "-" only before a value
// that is not zero.
bool WriteInBase(uint32_t magnitude, bool negative, uint32_t base, KvStringRef &r_string) {
    // A 32-bit value has at most 32 digits, in base 2, and the sign adds one more in text.
    char digits[34];
    uint32_t count = 0;
    // The body runs at least once, so zero is written as "0" and not as empty text.
    do {
        uint32_t digit = magnitude % base;
        digits[count++] = char(digit < 10 ? '0' + digit : 'A' + (digit - 10));
        magnitude /= base;
    } while (magnitude != 0);
    char text[35];
    uint32_t length = 0;
    // Parsing "-0" reports a negative zero magnitude, which would otherwise be written with its
    // sign.
    if (negative && !(count == 1 && digits[0] == '0'))
        text[length++] = '-';
    // For 26 in base 16 digits holds 'A' then '1', and copying from the back gives "1A".
    while (count > 0)
        text[length++] = digits[--count];
    return KvStringCreateWithNativeChars(text, length, r_string);
}

// The caller's slot stays as it was when the string cannot be made.
void StoreInBase(uint32_t magnitude, bool negative, uint32_t base, KvStringRef &r_value) {
    KvStringRef written = nullptr;
    if (WriteInBase(magnitude, negative, base, written))
        r_value = written;
}

} // namespace

void KvMathEvalConvertBase(KvStringRef p_operand, int32_t p_source, int32_t p_target, KvStringRef &r_value) {
    // The target base is checked only when the source base is good, so a single error is thrown.
    if (!CheckSourceBase(p_source) || !CheckTargetBase(p_target))
        return;
    bool negative = false;
    uint32_t magnitude = 0;
    if (!ParseInBase(p_operand, uint32_t(p_source), negative, magnitude)) {
        KvHandlerThrowReason(kBadSource);
        return;
    }
    // No signed range applies here: "-FFFFFFFF" from base 16 to base 10 gives "-4294967295".
    StoreInBase(magnitude, negative, uint32_t(p_target), r_value);
}

void KvMathEvalConvertToBase10(KvStringRef p_operand, int32_t p_source, int32_t &r_value) {
    if (!CheckSourceBase(p_source))
        return;
    bool negative = false;
    uint32_t magnitude = 0;
    if (!ParseInBase(p_operand, uint32_t(p_source), negative, magnitude)) {
        KvHandlerThrowReason(kBadSource);
        return;
    }
    // The negative side reaches one further: "-80000000" in base 16 is accepted as -2147483648,
    // while "80000000" overflows.
    if (magnitude > (negative ? uint32_t(INT32_MAX) + 1 : uint32_t(INT32_MAX))) {
        KvHandlerThrowReason("integer overflow");
        return;
    }
    // Negating in 64 bits matters for 2147483648, which has no positive 32-bit signed form.
    r_value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
}

void KvMathEvalConvertFromBase10(int32_t p_operand, int32_t p_target, KvStringRef &r_value) {
    if (!CheckTargetBase(p_target))
        return;
    bool negative = p_operand < 0;
    // Unsigned subtraction wraps to the magnitude: -5 becomes 4294967291 and then 5. Negating
    // -2147483648 as a signed integer would overflow.
    uint32_t magnitude = negative ? 0u - uint32_t(p_operand) : uint32_t(p_operand);
    StoreInBase(magnitude, negative, uint32_t(p_target), r_value);
}
