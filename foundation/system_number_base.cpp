// Integers written and read in a base, for the script language's base
// conversions.
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"

namespace {

// Converts between digit strings and a 32-bit magnitude with a separate sign, in bases 2 to 36,
// the most that ten digits and 26 letters can cover. Formatting fills a buffer from the right, and
// parsing accumulates from the left with DigitValue judging each character.
const uint32_t kMinimumBase = 2;
const uint32_t kMaximumBase = 36;

// Accepts either letter case and gives 0 to 35 without knowing the base, so the caller must still
// refuse a value that is not below its base.
bool DigitValue(KvNativeChar character, uint32_t &r_value) {
    if (character >= '0' && character <= '9')
        r_value = uint32_t(character - '0');
    else if (character >= 'A' && character <= 'Z')
        r_value = 10 + uint32_t(character - 'A');
    else if (character >= 'a' && character <= 'z')
        r_value = 10 + uint32_t(character - 'a');
    else
        return false;
    return true;
}

} // namespace

bool KvNumberFormatInBase(uint32_t magnitude, bool negative, uint32_t base, KvStringRef &r_string) {
    if (base < kMinimumBase || base > kMaximumBase)
        return false;
    // 32 binary digits and a sign at most.
    KvNativeChar digits[33];
    uint32_t start = sizeof digits;
    // The lowest digit comes out first: 255 in base 16 stores F at index 32, then F at 31. Testing
    // after the body makes zero come out as "0".
    do {
        uint32_t digit = magnitude % base;
        digits[--start] = KvNativeChar(digit < 10 ? '0' + digit : 'A' + (digit - 10));
        magnitude /= base;
    } while (magnitude != 0);
    if (negative)
        digits[--start] = '-';
    return KvStringCreateWithNativeChars(digits + start, uint32_t(sizeof digits - start), r_string);
}

bool KvNumberParseInBase(KvStringRef string, uint32_t base, bool &r_negative, uint32_t &r_value, bool &r_error) {
    r_negative = false;
    r_value = 0;
    r_error = false;
    uint32_t length = KvStringGetLength(string);
    if (length == 0 || base < kMinimumBase || base > kMaximumBase) {
        r_error = true;
        return false;
    }
    uint32_t index = 0;
    KvNativeChar first = KvStringGetNativeCharAtIndex(string, 0);
    if (first == '+' || first == '-') {
        r_negative = first == '-';
        index = 1;
    }
    uint32_t value = 0;
    for (; index < length; index++) {
        uint32_t digit;
        // Units from 0x80 up are refused before the native character is considered, so only ASCII
        // digits and letters count.
        if (KvStringGetCharAtIndex(string, index) >= 0x80 ||
            !DigitValue(KvStringGetNativeCharAtIndex(string, index), digit) || digit >= base) {
            r_error = true;
            return false;
        }
        // For "7F" in base 16 the value goes from 0 to 7, then to 7 * 16 + 15 = 127.
        value = value * base + digit;
    }
    r_value = value;
    return true;
}
