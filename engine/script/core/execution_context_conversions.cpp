// Conversions between script values and tagged values, under the context's
// number format, octal reading and comparison options.
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/colour_names.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"

namespace {

// A null pointer counts as the null type, so the switches below need no pointer test of their own
// before they look at the type.
uint32_t TypeOf(KvValueRef value) {
    return value == nullptr ? kKvValueTypeCodeNull : KvValueGetTypeCode(value);
}

// Takes a 32-bit unit so that string characters and raw bytes can share the test.
bool IsLeadingSpace(uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Text the foundation would read as hexadecimal ("0x10", " -0X1f", "0x1p4"):
// scripts never take it for a number, though a literal 0x10 in script
// source is one (its literal carries the number already).
template <typename At>
bool LooksHexadecimal(uint32_t length, At at) {
    uint32_t i = 0;
    // Spaces come first, then at most one sign, then the prefix. For " -0X1f" the index is 1 after
    // the space and 2 after the sign, where '0' and 'X' are found.
    while (i < length && IsLeadingSpace(at(i)))
        i++;
    if (i < length && (at(i) == '+' || at(i) == '-'))
        i++;
    // Both prefix characters must lie inside the length, so "0" alone is not a match, while a bare
    // "0x" is. Testing i + 1 first also keeps at() from reading past the end.
    return i + 1 < length && at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X');
}

bool StringLooksHexadecimal(KvStringRef string) {
    return LooksHexadecimal(KvStringGetLength(string),
                            [string](uint32_t i) { return uint32_t(KvStringGetCharAtIndex(string, i)); });
}

bool DataLooksHexadecimal(KvDataRef data) {
    const uint8_t *bytes = KvDataGetBytePtr(data);
    // Data without a byte pointer is reported as not hexadecimal, which leaves the verdict to the
    // converter that runs next.
    return bytes != nullptr && LooksHexadecimal(KvDataGetLength(data), [bytes](uint32_t i) { return bytes[i]; });
}

// A non-empty text by the script rule; the reading is remembered on the
// string unless it depends on the octal setting.
bool TextToReal(KvExecutionContext &context, KvStringRef string, double &r_number) {
    // A reading already on the string wins before the prefix test and the octal setting are looked
    // at. coerceToString relies on this when it stores the value of an integer's text.
    if (KvStringGetNumericValue(string, r_number))
        return true;
    if (StringLooksHexadecimal(string) || !KvTypeConvertStringToReal(string, r_number, context.convertsOctals()))
        return false;
    // With octal reading on, the same text can give another number than with it off. A reading
    // stored then would outlive a change of the setting, because the lookup above does not check
    // it.
    if (!context.convertsOctals())
        KvStringSetNumericValue(string, r_number);
    return true;
}

// The prefix test must come before the conversion, as in TextToReal. Nothing is remembered here,
// so data is read anew on each call.
bool DataToReal(KvExecutionContext &context, KvDataRef data, double &r_number) {
    return !DataLooksHexadecimal(data) && KvTypeConvertDataToReal(data, r_number, context.convertsOctals());
}

// Negative gives 0, halves round up; out of range clamps.
uint32_t RealToUnsigned(double value) {
    // Written as a negated comparison so that NaN also ends here: every ordered comparison with
    // NaN is false, and casting it to an integer would be undefined.
    if (!(value > 0))
        return 0;
    // 2.5 becomes floor(3.0), which is 3, and 0.4 becomes floor(0.9), which is 0.
    double rounded = std::floor(value + 0.5);
    // The limit is tested on the double before the cast, since converting a double outside the
    // target's range is undefined. 5e9 therefore gives 4294967295.
    return rounded >= 4294967295.0 ? UINT32_MAX : uint32_t(rounded);
}

// Nearest, halves away from zero; out of range clamps.
int32_t RealToInteger(double value) {
    // NaN would pass both limit tests below as false and reach the cast, which is undefined for
    // it.
    if (std::isnan(value))
        return 0;
    // 2.5 gives 3 and -2.5 gives -3. Adding a half and taking the floor, as RealToUnsigned does,
    // would turn -2.5 into -2.
    double rounded = std::round(value);
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return int32_t(rounded);
}

// Narrowing loses digits beyond float precision: 16777217 comes out as 16777216.
float RealToFloat(double value) {
    return float(value);
}

// The bytes are taken as characters in the native encoding, one byte each, with no test of what
// they hold. The new string belongs to the caller.
bool DataAsString(KvDataRef data, KvStringRef &r_string) {
    return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(KvDataGetBytePtr(data)),
                                         KvDataGetLength(data), r_string);
}

} // namespace

// --- values to values ------------------------------------------------------

bool KvExecutionContext::coerceToBoolean(KvValueRef value, KvBooleanRef &r_value) {
    // On success the caller owns a reference to r_value, also for the shared true and false
    // constants. Null and numbers are refused rather than read as false.
    switch (TypeOf(value)) {
    case kKvValueTypeCodeBoolean:
        r_value = KvRetain(static_cast<KvBooleanRef>(value));
        return true;
    case kKvValueTypeCodeString:
    case kKvValueTypeCodeName: {
        KvStringRef string = TypeOf(value) == kKvValueTypeCodeName ? KvNameGetString(static_cast<KvNameRef>(value))
                                                                    : static_cast<KvStringRef>(value);
        // Only the two words count, in any letter case: "TRUE" converts, while "1" and "yes" do
        // not.
        if (KvStringIsEqualToCString(string, "true", kKvCompareCaseless)) {
            r_value = KvRetain(kKvTrue);
            return true;
        }
        if (KvStringIsEqualToCString(string, "false", kKvCompareCaseless)) {
            r_value = KvRetain(kKvFalse);
            return true;
        }
        return false;
    }
    case kKvValueTypeCodeData: {
        KvAutoString string;
        // The recursion goes one level deep at most, because the second call sees a string and not
        // data.
        return DataAsString(static_cast<KvDataRef>(value), string.OutRef()) && coerceToBoolean(string, r_value);
    }
    default:
        return false;
    }
}

bool KvExecutionContext::coerceToBool(KvValueRef value, bool &r_value) {
    // A shortcut for the shared true value, which skips the retain and release of the longer path.
    if (value == kKvTrue) {
        r_value = true;
        return true;
    }
    KvAutoValue boolean;
    KvBooleanRef result;
    if (!coerceToBoolean(value, result))
        return false;
    // coerceToBoolean returned a retained reference; the holder takes it over and drops it on
    // return. The comparison below is by identity with the shared constant, not by content.
    boolean.Reset(result);
    r_value = result == kKvTrue;
    return true;
}

// The three number format settings of the context shape the text, so the same real can give
// different texts at different times.
bool KvExecutionContext::formatReal(double value, KvStringRef &r_string) {
    return KvRealFormatAsString(value, numberFormatWidth, numberFormatTrailing, numberFormatForce, r_string);
}

bool KvExecutionContext::formatColor(const KvColor &color, KvStringRef &r_string) {
    return KvColorFormatAsString(color, r_string);
}

bool KvExecutionContext::coerceToString(KvValueRef value, KvStringRef &r_value) {
    switch (TypeOf(value)) {
    // Null and arrays both read as empty text and succeed. That is why conversions that go through
    // text, such as coerceToChar, do not fail on them at this step.
    case kKvValueTypeCodeNull:
    case kKvValueTypeCodeArray:
        r_value = KvRetain(kKvEmptyString);
        return true;
    case kKvValueTypeCodeBoolean:
        r_value = KvRetain(value == kKvTrue ? kKvTrueString : kKvFalseString);
        return true;
    case kKvValueTypeCodeNumber: {
        KvNumberRef number = static_cast<KvNumberRef>(value);
        if (KvNumberIsInteger(number)) {
            int32_t integer = KvNumberFetchAsInteger(number);
            // The longest result, "-2147483648", has 11 characters, so 12 are enough. The length
            // is passed on explicitly, so the text needs no terminator.
            char digits[12];
            if (!KvStringCreateWithNativeChars(digits, KvIntegerFormat(digits, integer), r_value))
                return false;
            // The integer is stored as the text's numeric reading, so turning the text back into a
            // number skips the parser. This is exact, because a double holds every 32-bit integer.
            KvStringSetNumericValue(r_value, double(integer));
            return true;
        }
        // No reading is stored here, unlike for integers: the format may have dropped digits, and
        // a stored exact value would then disagree with what the text says.
        return formatReal(KvNumberFetchAsReal(number), r_value);
    }
    case kKvValueTypeCodeName:
        r_value = KvRetain(KvNameGetString(static_cast<KvNameRef>(value)));
        return true;
    case kKvValueTypeCodeString:
        // The same string object is returned with one more reference, not a copy. Callers that
        // want to change the text use coerceToMutableString.
        r_value = KvRetain(static_cast<KvStringRef>(value));
        return true;
    case kKvValueTypeCodeData:
        return DataAsString(static_cast<KvDataRef>(value), r_value);
    case kKvValueTypeCodeList:
        return KvListCopyAsString(static_cast<KvListRef>(value), r_value);
    default:
        return false;
    }
}

bool KvExecutionContext::coerceToMutableString(KvValueRef value, KvStringRef &r_value) {
    KvStringRef string;
    // coerceToString may return the value's own string or the shared empty string, so editing its
    // result directly would change text that others hold. The mutable copy keeps them apart.
    return coerceToString(value, string) && KvStringMutableCopyAndRelease(string, r_value);
}

bool KvExecutionContext::coerceToData(KvValueRef value, KvDataRef &r_value) {
    if (TypeOf(value) == kKvValueTypeCodeData) {
        r_value = KvRetain(static_cast<KvDataRef>(value));
        return true;
    }
    // Everything that is not data goes through its text, so numbers follow the number format and
    // null becomes empty data.
    KvAutoString string;
    if (!coerceToString(value, string.OutRef()))
        return false;
    KvNativeChar *chars;
    uint32_t count;
    if (!KvStringConvertToNative(string, chars, count))
        return false;
    // On success the data object takes over the converted buffer without copying it. On failure
    // the buffer is still ours, and has to be freed here.
    if (!KvDataCreateWithBytesAndRelease(reinterpret_cast<uint8_t *>(chars), count, r_value)) {
        KvMemoryDeallocate(chars);
        return false;
    }
    return true;
}

bool KvExecutionContext::coerceToName(KvValueRef value, KvNameRef &r_value) {
    switch (TypeOf(value)) {
    case kKvValueTypeCodeName:
        r_value = KvRetain(static_cast<KvNameRef>(value));
        return true;
    case kKvValueTypeCodeString:
        return KvNameCreate(static_cast<KvStringRef>(value), r_value);
    case kKvValueTypeCodeNumber: {
        int32_t index;
        // A number that is strictly an index gets its name straight from the index, without a text
        // in between. Others, such as 1.5, leave the switch and are named by their formatted text.
        if (KvNumberStrictFetchAsIndex(static_cast<KvNumberRef>(value), index))
            return KvNameCreateWithIndex(index, r_value);
        break;
    }
    default:
        break;
    }
    // Shared by numbers that are no index and by the remaining types. A type that coerceToString
    // refuses fails here too, and null gives the empty name.
    KvAutoString string;
    return coerceToString(value, string.OutRef()) && KvNameCreate(string, r_value);
}

bool KvExecutionContext::coerceToNumber(KvValueRef value, KvNumberRef &r_value) {
    switch (TypeOf(value)) {
    case kKvValueTypeCodeNull:
        return KvNumberCreateWithInteger(0, r_value);
    case kKvValueTypeCodeNumber:
        r_value = KvRetain(static_cast<KvNumberRef>(value));
        return true;
    case kKvValueTypeCodeString:
    case kKvValueTypeCodeName: {
        KvStringRef string = TypeOf(value) == kKvValueTypeCodeName ? KvNameGetString(static_cast<KvNameRef>(value))
                                                                    : static_cast<KvStringRef>(value);
        // Empty text is 0, decided before the parser sees it, just as null is 0 above. Booleans
        // and arrays reach the default case and fail.
        if (KvStringIsEmpty(string))
            return KvNumberCreateWithInteger(0, r_value);
        double number;
        // Text makes its number from a real, even "12". A number value passed in is retained as it
        // is, so it keeps its integer or real form.
        return TextToReal(*this, string, number) && KvNumberCreateWithReal(number, r_value);
    }
    case kKvValueTypeCodeData: {
        double number;
        return DataToReal(*this, static_cast<KvDataRef>(value), number) && KvNumberCreateWithReal(number, r_value);
    }
    default:
        return false;
    }
}

// As coerceToNumber, without making the number value.
bool KvExecutionContext::coerceToReal(KvValueRef value, double &r_value) {
    switch (TypeOf(value)) {
    case kKvValueTypeCodeNull:
        r_value = 0;
        return true;
    case kKvValueTypeCodeNumber:
        r_value = KvNumberFetchAsReal(static_cast<KvNumberRef>(value));
        return true;
    case kKvValueTypeCodeString:
    case kKvValueTypeCodeName: {
        KvStringRef string = TypeOf(value) == kKvValueTypeCodeName ? KvNameGetString(static_cast<KvNameRef>(value))
                                                                    : static_cast<KvStringRef>(value);
        // The test must match the one in coerceToNumber, so that both give the same answer for
        // empty text.
        if (KvStringIsEmpty(string)) {
            r_value = 0;
            return true;
        }
        // A name's own string is passed here, so a reading remembered on it also serves later uses
        // of that name.
        return TextToReal(*this, string, r_value);
    }
    case kKvValueTypeCodeData:
        return DataToReal(*this, static_cast<KvDataRef>(value), r_value);
    default:
        return false;
    }
}

// The same rule as for string values, for characters that have no string object: empty is 0 and a
// hexadecimal prefix is refused. With no string to store on, the reading is not remembered.
bool KvExecutionContext::coerceCharsToReal(const KvNativeChar *chars, uint32_t length, double &r_value) {
    if (length == 0) {
        r_value = 0;
        return true;
    }
    return !LooksHexadecimal(length, [chars](uint32_t i) { return uint32_t(uint8_t(chars[i])); }) &&
           KvTypeConvertNativeCharsToReal(chars, length, r_value, convertsOctals());
}

bool KvExecutionContext::coerceToInteger(KvValueRef value, int32_t &r_value) {
    double real;
    if (!coerceToReal(value, real))
        return false;
    // Fractions and large values succeed instead of failing: "2.5" gives 3, "-2.5" gives -3 and
    // "3000000000" gives 2147483647.
    r_value = RealToInteger(real);
    return true;
}

bool KvExecutionContext::coerceToUnsigned(KvValueRef value, uint32_t &r_value) {
    double real;
    if (!coerceToReal(value, real))
        return false;
    // A negative number is no failure: "-5" converts and gives 0.
    r_value = RealToUnsigned(real);
    return true;
}

bool KvExecutionContext::coerceToArray(KvValueRef value, bool strict, KvArrayRef &r_value) {
    if (TypeOf(value) == kKvValueTypeCodeArray) {
        r_value = KvRetain(static_cast<KvArrayRef>(value));
        return true;
    }
    // Tested before strict, so even a strict caller accepts an empty value and gets the shared
    // empty array.
    if (KvValueIsEmpty(value)) {
        r_value = KvRetain(kKvEmptyArray);
        return true;
    }
    if (strict)
        return false;
    // The text is only a test and its content is dropped: without strict, a value that has a text
    // form becomes an empty array, and one without fails.
    KvAutoString string;
    if (!coerceToString(value, string.OutRef()))
        return false;
    r_value = KvRetain(kKvEmptyArray);
    return true;
}

bool KvExecutionContext::coerceToChar(KvValueRef value, KvNativeChar &r_value) {
    KvAutoString string;
    if (!coerceToString(value, string.OutRef()))
        return false;
    uint32_t length = KvStringGetLength(string);
    // Empty text succeeds with the character 0, so a caller cannot tell it from a real 0 character
    // by the result alone.
    if (length == 0) {
        r_value = 0;
        return true;
    }
    // Lengths count UTF-16 units, and a character outside the basic plane takes two, the first
    // between 0xD800 and 0xDBFF. The pair D83D DE00 is one character and passes; "ab" has length 2
    // but fails.
    bool one_char = length == 1 || (length == 2 && KvStringGetCharAtIndex(string, 0) >= 0xD800 &&
                                    KvStringGetCharAtIndex(string, 0) <= 0xDBFF);
    if (!one_char)
        return false;
    KvNativeChar *chars;
    uint32_t count;
    if (!KvStringConvertToNative(string, chars, count))
        return false;
    // One character of text need not convert to exactly one native character. When the count
    // differs, '?' stands in for it and the call still succeeds.
    r_value = count == 1 ? chars[0] : '?';
    KvMemoryDeallocate(chars);
    return true;
}

bool KvExecutionContext::coerceToPoint(KvValueRef value, KvPoint &r_value) {
    KvAutoString string;
    int16_t x, y;
    // A point is read from its text, in the same "x,y" order that makeValueFromTaggedValue writes.
    // Both parts have to fit 16 bits, the type they are read into.
    if (!coerceToString(value, string.OutRef()) || !KvStringToInt16Pair(string, x, y))
        return false;
    r_value = KvPoint{x, y};
    return true;
}

bool KvExecutionContext::coerceToRectangle(KvValueRef value, KvRectangle &r_value) {
    KvAutoString string;
    int16_t left, top, right, bottom;
    if (!coerceToString(value, string.OutRef()) || !KvStringToRectangle(string, left, top, right, bottom))
        return false;
    r_value.x = left;
    r_value.y = top;
    // The text gives edges, while the rectangle keeps an origin and a size: "10,20,110,70" becomes
    // x 10, y 20, width 100, height 50. Equal or reversed edges give size 1, so the result is
    // never empty. The widest span, 32767 - -32768 = 65535, just fits the unsigned 16 bits.
    r_value.width = right > left ? uint16_t(right - left) : 1;
    r_value.height = bottom > top ? uint16_t(bottom - top) : 1;
    return true;
}

bool KvExecutionContext::coerceToColor(KvValueRef value, KvColor &r_value) {
    KvAutoString string;
    if (!coerceToString(value, string.OutRef()))
        return false;
    // Before the display device opens, the engine's own colour parser.
    return g_screen != nullptr ? g_screen->parseColor(string, r_value) : KvColorParse(string, r_value);
}

// The tryCoerce calls return true whether or not the value converts, and tell the outcome in
// r_converted. A caller must look at that flag before using r_value.
bool KvExecutionContext::tryCoerceToUnsigned(KvValueRef value, bool &r_converted, uint32_t &r_value) {
    r_converted = coerceToUnsigned(value, r_value);
    return true;
}

bool KvExecutionContext::tryCoerceToReal(KvValueRef value, bool &r_converted, double &r_value) {
    r_converted = coerceToReal(value, r_value);
    return true;
}

bool KvExecutionContext::tryCoerceToPoint(KvValueRef value, bool &r_converted, KvPoint &r_value) {
    r_converted = coerceToPoint(value, r_value);
    return true;
}

bool KvExecutionContext::tryCoerceToRectangle(KvValueRef value, bool &r_converted, KvRectangle &r_value) {
    KvAutoString string;
    int16_t left, top, right, bottom;
    // Reads the edges itself instead of calling coerceToRectangle, because it does not raise the
    // size to 1: "10,10,10,10" gives width and height 0 here, but 1 there.
    r_converted = coerceToString(value, string.OutRef()) && KvStringToRectangle(string, left, top, right, bottom);
    if (r_converted) {
        r_value.x = left;
        r_value.y = top;
        r_value.width = uint16_t(right - left);
        r_value.height = uint16_t(bottom - top);
    }
    return true;
}

bool KvExecutionContext::tryCoerceToColor(KvValueRef value, bool &r_converted, KvColor &r_value) {
    r_converted = coerceToColor(value, r_value);
    return true;
}

// --- kinds -----------------------------------------------------------------

bool KvExecutionContext::makeValueFromTaggedValue(KvTaggedValueKind kind, KvTaggedValueSlot &x_slot,
                                                  KvValueRef &r_value) {
    // On success the caller owns r_value and must release it once. Kinds that hold a reference
    // hand it over and leave the slot empty, while plain kinds are read from the slot and get a
    // new value.
    bool made = false;
    switch (kind) {
    case kKvTaggedValueKindNone:
        // Taken, as the other kinds are: the slot is released once.
        KvValueRelease(x_slot.valueRef);
        x_slot.valueRef = nullptr;
        r_value = KvValueRetain(kKvNull);
        made = true;
        break;
    case kKvTaggedValueKindValue:
    case kKvTaggedValueKindBooleanValue:
    case kKvTaggedValueKindString:
    case kKvTaggedValueKindName:
    case kKvTaggedValueKindData:
    case kKvTaggedValueKindArray:
    case kKvTaggedValueKindNumber:
        // The reference moves without a retain. Clearing the slot is what keeps the caller from
        // releasing it a second time.
        r_value = x_slot.valueRef;
        x_slot.valueRef = nullptr;
        made = true;
        break;
    case kKvTaggedValueKindUnsigned: {
        KvNumberRef number;
        made = KvNumberCreateWithUnsignedInteger(x_slot.unsignedValue, number);
        r_value = made ? number : nullptr;
        break;
    }
    case kKvTaggedValueKindInteger: {
        KvNumberRef number;
        made = KvNumberCreateWithInteger(x_slot.integerValue, number);
        r_value = made ? number : nullptr;
        break;
    }
    case kKvTaggedValueKindBool:
        r_value = KvValueRetain(x_slot.boolValue ? kKvTrue : kKvFalse);
        made = true;
        break;
    case kKvTaggedValueKindDouble:
    case kKvTaggedValueKindFloat: {
        KvNumberRef number;
        // The slot's members share storage, so the kind decides which one may be read.
        double real = kind == kKvTaggedValueKindDouble ? x_slot.doubleValue : double(x_slot.floatValue);
        made = KvNumberCreateWithReal(real, number);
        r_value = made ? number : nullptr;
        break;
    }
    case kKvTaggedValueKindChar: {
        KvStringRef string;
        made = KvStringCreateWithNativeChars(&x_slot.charValue, 1, string);
        r_value = made ? string : nullptr;
        break;
    }
    case kKvTaggedValueKindPoint: {
        KvStringRef string;
        // This text is the only value form of a point here, and coerceToPoint has to be able to
        // read it back.
        made = KvStringFormat(string, "%d,%d", x_slot.pointValue.x, x_slot.pointValue.y);
        r_value = made ? string : nullptr;
        break;
    }
    case kKvTaggedValueKindColor: {
        KvStringRef string;
        made = KvColorFormatAsString(x_slot.colorValue, string);
        r_value = made ? string : nullptr;
        break;
    }
    case kKvTaggedValueKindRectangle: {
        const KvRectangle &rectangle = x_slot.rectangleValue;
        KvStringRef string;
        // Written as edges, the reverse of coerceToRectangle: x 10 with width 100 gives a right
        // edge of 110. The sums are made as int, so they do not wrap at 16 bits.
        made = KvStringFormat(string, "%d,%d,%d,%d", rectangle.x, rectangle.y, rectangle.x + rectangle.width,
                              rectangle.y + rectangle.height);
        r_value = made ? string : nullptr;
        break;
    }
    }
    // Reached with made still false when a value could not be created or no case matched the kind.
    // The error is recorded in the context, and r_value must not be used.
    if (!made)
        status = kKvEngineStatusError;
    return made;
}

bool KvExecutionContext::convertValueToKind(KvValueRef value, KvTaggedValueKind kind, KvTaggedValueSlot &r_slot) {
    // The call consumes value on success and on failure alike, since the holder releases it on
    // return. The plain value kind below takes it back out, so there the reference moves into the
    // slot.
    KvAutoValue held(value);
    KvTaggedValueSlot slot;
    // Clears the whole slot first, so that a small member such as a bool does not leave stray bits
    // beside it.
    slot.bits = 0;
    bool converted = false;
    switch (kind) {
    case kKvTaggedValueKindValue:
        slot.valueRef = held.Take();
        converted = true;
        break;
    case kKvTaggedValueKindBooleanValue: {
        KvBooleanRef boolean;
        converted = coerceToBoolean(held, boolean);
        slot.valueRef = converted ? boolean : nullptr;
        break;
    }
    case kKvTaggedValueKindString: {
        KvStringRef string;
        converted = coerceToString(held, string);
        slot.valueRef = converted ? string : nullptr;
        break;
    }
    case kKvTaggedValueKindName: {
        KvNameRef name;
        converted = coerceToName(held, name);
        slot.valueRef = converted ? name : nullptr;
        break;
    }
    case kKvTaggedValueKindData: {
        KvDataRef data;
        converted = coerceToData(held, data);
        slot.valueRef = converted ? data : nullptr;
        break;
    }
    case kKvTaggedValueKindArray: {
        KvArrayRef array;
        // Not strict, so a non-empty string gives an empty array here instead of an error.
        converted = coerceToArray(held, false, array);
        slot.valueRef = converted ? array : nullptr;
        break;
    }
    case kKvTaggedValueKindNumber: {
        KvNumberRef number;
        converted = coerceToNumber(held, number);
        slot.valueRef = converted ? number : nullptr;
        break;
    }
    case kKvTaggedValueKindUnsigned:
        converted = coerceToUnsigned(held, slot.unsignedValue);
        break;
    case kKvTaggedValueKindInteger:
        converted = coerceToInteger(held, slot.integerValue);
        break;
    case kKvTaggedValueKindBool:
        converted = coerceToBool(held, slot.boolValue);
        break;
    case kKvTaggedValueKindDouble:
        converted = coerceToReal(held, slot.doubleValue);
        break;
    case kKvTaggedValueKindChar:
        converted = coerceToChar(held, slot.charValue);
        break;
    case kKvTaggedValueKindPoint:
        converted = coerceToPoint(held, slot.pointValue);
        break;
    case kKvTaggedValueKindColor:
        converted = coerceToColor(held, slot.colorValue);
        break;
    case kKvTaggedValueKindRectangle:
        converted = coerceToRectangle(held, slot.rectangleValue);
        break;
    default:
        break;
    }
    // r_slot is written only on success. After a failure the target keeps its old content and the
    // context's status holds the error.
    if (!converted) {
        status = kKvEngineStatusError;
        return false;
    }
    r_slot = slot;
    return true;
}

bool KvExecutionContext::coerceTaggedValue(KvTaggedValueKind sourceKind, KvTaggedValueSlot &x_source,
                                           KvTaggedValueKind targetKind, KvTaggedValueSlot &r_target) {
    // Equal kinds need no conversion, so the slot moves over with its reference and the source is
    // cleared to keep a single owner. An empty slot of the none kind is filled with the null
    // value, so the target holds a real reference.
    if (sourceKind == targetKind) {
        r_target = x_source;
        if (sourceKind == kKvTaggedValueKindNone && r_target.valueRef == nullptr)
            r_target.valueRef = KvValueRetain(kKvNull);
        x_source.bits = 0;
        return true;
    }
    // Numbers convert without making a value object. Neither side holds a reference, so the source
    // slot can stay as it is.
    if (KvTaggedValueIsNumericKind(targetKind) && KvTaggedValueIsNumericKind(sourceKind)) {
        double real = 0;
        switch (sourceKind) {
        case kKvTaggedValueKindUnsigned:
            real = x_source.unsignedValue;
            break;
        case kKvTaggedValueKindInteger:
            real = x_source.integerValue;
            break;
        case kKvTaggedValueKindDouble:
            real = x_source.doubleValue;
            break;
        default:
            real = x_source.floatValue;
            break;
        }
        KvTaggedValueSlot slot;
        slot.bits = 0;
        // Between the two 32-bit integer kinds the bits are kept and nothing is clamped: integer
        // -1 becomes unsigned 4294967295, and back again. A double of -1 goes through
        // RealToUnsigned and gives 0.
        if (targetKind == kKvTaggedValueKindUnsigned)
            slot.unsignedValue = sourceKind == kKvTaggedValueKindInteger ? uint32_t(x_source.integerValue)
                                                                         : RealToUnsigned(real);
        else if (targetKind == kKvTaggedValueKindInteger)
            slot.integerValue = sourceKind == kKvTaggedValueKindUnsigned ? int32_t(x_source.unsignedValue)
                                                                         : RealToInteger(real);
        else if (targetKind == kKvTaggedValueKindDouble)
            slot.doubleValue = real;
        else
            slot.floatValue = RealToFloat(real);
        r_target = slot;
        return true;
    }
    if (KvTaggedValueIsNumericKind(targetKind) &&
        (sourceKind == kKvTaggedValueKindString || sourceKind == kKvTaggedValueKindName)) {
        // The holder takes the reference and the source is cleared at once, so the source is used
        // up even if the text turns out not to be a number. The holder must outlive the string
        // below, which a name only lends.
        KvAutoValue held(x_source.valueRef);
        x_source.bits = 0;
        KvStringRef string = sourceKind == kKvTaggedValueKindName ? KvNameGetString(static_cast<KvNameRef>(held.Get()))
                                                                  : static_cast<KvStringRef>(held.Get());
        double real;
        // A remembered reading saves the parse. Otherwise coerceToReal applies the usual text
        // rule, so empty text is 0 and "0x10" is an error.
        if (!KvStringGetNumericValue(string, real) && !coerceToReal(string, real)) {
            status = kKvEngineStatusError;
            return false;
        }
        KvTaggedValueSlot slot;
        slot.bits = 0;
        if (targetKind == kKvTaggedValueKindUnsigned)
            slot.unsignedValue = RealToUnsigned(real);
        else if (targetKind == kKvTaggedValueKindInteger)
            slot.integerValue = RealToInteger(real);
        else if (targetKind == kKvTaggedValueKindDouble)
            slot.doubleValue = real;
        else
            slot.floatValue = RealToFloat(real);
        r_target = slot;
        return true;
    }
    // All other pairs go through a value: the source is turned into one, and that is converted to
    // the target kind.
    KvValueRef value;
    if (!makeValueFromTaggedValue(sourceKind, x_source, value))
        return false;
    x_source.bits = 0;
    // If the context is in a failed state, the conversion stops here. The value has to be released
    // by hand, because convertValueToKind, which would have consumed it, is not called.
    if (isFailed()) {
        KvValueRelease(value);
        return false;
    }
    return convertValueToKind(value, targetKind, r_target);
}

// Changes the value in place to a double or an array, the two forms it can leave with. On failure
// it returns false with the slot and kind as they were, and sets no status itself.
bool KvExecutionContext::forceTaggedValueToReal(KvTaggedValue &x_value) {
    switch (x_value.kind) {
    case kKvTaggedValueKindNone:
        KvValueRelease(x_value.slot.valueRef);
        x_value.slot.bits = 0;
        x_value.slot.doubleValue = 0;
        x_value.kind = kKvTaggedValueKindDouble;
        return true;
    case kKvTaggedValueKindValue:
    case kKvTaggedValueKindBooleanValue:
    case kKvTaggedValueKindString:
    case kKvTaggedValueKindName:
    case kKvTaggedValueKindData:
    case kKvTaggedValueKindNumber: {
        double real;
        if (coerceToReal(x_value.slot.valueRef, real)) {
            // The old reference is dropped only after the reading succeeded; a failed reading
            // still needs it for the array attempt below.
            KvValueRelease(x_value.slot.valueRef);
            x_value.slot.bits = 0;
            x_value.slot.doubleValue = real;
            x_value.kind = kKvTaggedValueKindDouble;
            return true;
        }
        KvArrayRef array;
        // Strict, so text that is not a number fails instead of turning into an empty array. A
        // general value that holds an array passes and gets the array kind.
        if (!coerceToArray(x_value.slot.valueRef, true, array))
            return false;
        // The array came back with its own reference, so releasing the old one cannot free it,
        // even when both are the same object.
        KvValueRelease(x_value.slot.valueRef);
        x_value.slot.bits = 0;
        x_value.slot.valueRef = array;
        x_value.kind = kKvTaggedValueKindArray;
        return true;
    }
    case kKvTaggedValueKindArray:
    case kKvTaggedValueKindDouble:
        return true;
    case kKvTaggedValueKindUnsigned:
        // Source and target share storage. The integer is read and converted before the double is
        // stored over it, and the kind changes last to match.
        x_value.slot.doubleValue = double(x_value.slot.unsignedValue);
        x_value.kind = kKvTaggedValueKindDouble;
        return true;
    case kKvTaggedValueKindInteger:
        x_value.slot.doubleValue = double(x_value.slot.integerValue);
        x_value.kind = kKvTaggedValueKindDouble;
        return true;
    case kKvTaggedValueKindFloat:
        x_value.slot.doubleValue = double(x_value.slot.floatValue);
        x_value.kind = kKvTaggedValueKindDouble;
        return true;
    default:
        return false;
    }
}

// Plain decimal digits, without the context's number format. Unlike coerceToString, it stores no
// numeric reading on the text.
bool KvFormatUnsigned(uint32_t value, KvStringRef &r_string) {
    return KvStringFormat(r_string, "%u", value);
}

// The signed counterpart: the bits that KvFormatUnsigned writes as 4294967295 come out as -1 here.
bool KvFormatInteger(int32_t value, KvStringRef &r_string) {
    return KvStringFormat(r_string, "%d", value);
}
