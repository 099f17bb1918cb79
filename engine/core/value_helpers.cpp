/*
 * Tests values for emptiness and converts them to strings, array indices, delimited text and
 * colour components. The two sequence tests share one path: each key goes through
 * KvNameToArrayIndex, the integers gather in a vector, and a set of seen offsets decides whether
 * they form a run without gaps. The bool converters report failure by returning false. Nothing is
 * kept between calls here except the numeric value that KvNameToArrayIndex stores on a key's
 * string.
 */
#include "engine/core/value_helpers.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/number_text.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

// Kinds outside the switch, such as numbers and booleans, are never empty, so the number 0 and
// false both count as having content.
bool KvValueIsEmpty(KvValueRef value) {
    if (value == kKvNull)
        return true;
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeArray:
        return KvArrayIsEmpty(static_cast<KvArrayRef>(value));
    case kKvValueTypeCodeString:
        return KvStringIsEmpty(static_cast<KvStringRef>(value));
    case kKvValueTypeCodeName:
        return KvNameIsEmpty(static_cast<KvNameRef>(value));
    case kKvValueTypeCodeData:
        return KvDataIsEmpty(static_cast<KvDataRef>(value));
    case kKvValueTypeCodeList:
        return KvListIsEmpty(static_cast<KvListRef>(value));
    default:
        return false;
    }
}

bool KvValueIsArray(KvValueRef value) {
    return KvValueGetTypeCode(value) == kKvValueTypeCodeArray;
}

// On success the string handed back carries a reference that the caller must release, whether it
// was newly made or is a shared one that was retained.
bool KvValueCopyAsString(KvValueRef value, KvStringRef &r_string) {
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
    case kKvValueTypeCodeArray:
        r_string = KvRetain(kKvEmptyString);
        return true;
    case kKvValueTypeCodeBoolean:
        return KvStringCreateWithCString(value == kKvTrue ? "true" : "false", r_string);
    case kKvValueTypeCodeNumber:
        return KvRealFormatAsString(KvNumberFetchAsReal(static_cast<KvNumberRef>(value)),
                                    kKvDefaultNumberFormat.length, kKvDefaultNumberFormat.maximumDecimals,
                                    kKvDefaultNumberFormat.minimumDecimals, r_string);
    case kKvValueTypeCodeName:
        r_string = KvRetain(KvNameGetString(static_cast<KvNameRef>(value)));
        return true;
    case kKvValueTypeCodeString:
        return KvStringCopy(static_cast<KvStringRef>(value), r_string);
    case kKvValueTypeCodeData: {
        KvDataRef data = static_cast<KvDataRef>(value);
        // Each byte is taken as one native character, with no decoding, so the byte count serves
        // as the character count.
        return KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(KvDataGetBytePtr(data)),
                                             KvDataGetLength(data), r_string);
    }
    // r_string is not assigned here. A caller must set it beforehand and test it, since the true
    // result alone does not mean there is a string.
    default:
        return true;
    }
}

bool KvNativeCharsCreateString(KvCharSpan span, KvStringRef &r_string) {
    return KvStringCreateWithNativeChars(span.chars, span.length, r_string);
}

bool KvStringIsEqualToCharSpan(KvStringRef string, KvCharSpan span, KvCompareOption option) {
    return KvStringIsEqualToNativeChars(string, span.chars, span.length, option);
}

// The span borrows the data's bytes, so it must not outlive the data value.
KvCharSpan KvCharSpanFromData(KvDataRef data) {
    return KvCharSpan{reinterpret_cast<const KvNativeChar *>(KvDataGetBytePtr(data)), KvDataGetLength(data)};
}

// Uses the number already cached on the key's string when there is one, and otherwise parses the
// text and caches the result. r_index is written only on success.
bool KvNameToArrayIndex(KvNameRef key, int32_t &r_index) {
    KvStringRef string = KvNameGetString(key);
    uint32_t length = KvStringGetLength(string);
    // "0" passes because its length is 1, while "01" is refused and stays an ordinary text key.
    if (length > 1 && KvStringGetCharAtIndex(string, 0) == '0')
        return false;
    double cached;
    if (KvStringGetNumericValue(string, cached)) {
        // Written as a negated range test so that NaN is refused too. Converting a double outside
        // the int32 range would be undefined.
        if (!(cached >= double(INT32_MIN) && cached <= double(INT32_MAX)))
            return false;
        r_index = int32_t(cached);
        return true;
    }
    // strtol needs a terminated string, which std::string supplies after the copied characters.
    std::string text(length, '\0');
    KvStringGetNativeChars(string, KvIndexRange{0, length}, text.data());
    char *stop;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // otherwise refuse a good key.
    errno = 0;
    long value = strtol(text.c_str(), &stop, 10);
    // A 64-bit long would alias keys beyond int32 onto small indices.
    if (errno == ERANGE || stop != text.c_str() + text.size() || value < INT32_MIN || value > INT32_MAX)
        return false;
    KvStringSetNumericValue(string, double(value));
    r_index = int32_t(value);
    return true;
}

namespace {

// The integer keys of the array; false when some key is no index.
bool CollectIndices(KvArrayRef array, std::vector<int32_t> &r_indices) {
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value)) {
        int32_t index;
        // The first key that is no index ends the scan. r_indices then holds only the keys before
        // it and must not be used.
        if (!KvNameToArrayIndex(key, index))
            return false;
        r_indices.push_back(index);
    }
    return true;
}

// True when the keys are distinct integers forming one run from their minimum.
bool IndicesFormRun(const std::vector<int32_t> &indices, int32_t &r_first) {
    if (indices.empty())
        return false;
    // 64 bits keep the subtraction below from overflowing: 2147483647 minus -2147483648 is
    // 4294967295.
    int64_t first = INT64_MAX;
    for (int32_t index : indices)
        first = index < first ? index : first;
    std::vector<bool> seen(indices.size(), false);
    for (int32_t index : indices) {
        int64_t offset = int64_t(index) - first;
        // With n keys, n distinct offsets below n leave no gap. Keys 3, 5, 4 give offsets 0, 2, 1
        // and form a run from 3; keys 3, 4, 6 give offset 3, which is not below 3, and fail.
        // Repeats are possible because strtol reads both "1" and "+1" as 1.
        if (offset >= int64_t(indices.size()) || seen[size_t(offset)])
            return false;
        seen[size_t(offset)] = true;
    }
    r_first = int32_t(first);
    return true;
}

} // namespace

bool KvArrayIsSequence(KvArrayRef array) {
    std::vector<int32_t> indices;
    int32_t first;
    // The order matters: first is set only when IndicesFormRun succeeds, so it is compared last.
    return CollectIndices(array, indices) && IndicesFormRun(indices, first) && first == 1;
}

bool KvArrayGetSequenceStart(KvArrayRef array, int32_t &r_first) {
    std::vector<int32_t> indices;
    return CollectIndices(array, indices) && IndicesFormRun(indices, r_first);
}

// Looks only at the array's own values and stops at the first one that is an array.
bool KvArrayHasNestedArrays(KvArrayRef array) {
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value))
        if (KvValueIsArray(value))
            return true;
    return false;
}

bool KvArrayJoinValues(KvArrayRef array, KvNativeChar delimiter, KvStringRef &r_string) {
    KvAutoList list;
    if (!KvListCreateMutable(delimiter, list.OutRef()))
        return false;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value))
        if (!KvListAppend(list, value))
            return false;
    // Take gives up the holder's ownership, because this call releases the list itself.
    return KvListCopyAsStringAndRelease(list.Take(), r_string);
}

bool KvListAppendCString(KvListRef list, const char *text) {
    // A null text is replaced by "" with length 0, so strlen is never given null.
    return KvListAppendNativeChars(list, text != nullptr ? text : "", text != nullptr ? uint32_t(strlen(text)) : 0);
}

bool KvListAppendCharSpan(KvListRef list, KvCharSpan span) {
    return KvListAppendNativeChars(list, span.chars, span.length);
}

bool KvListAppendInteger(KvListRef list, int32_t value) {
    return KvListAppendFormat(list, "%d", value);
}

bool KvListAppendUnsigned(KvListRef list, uint32_t value) {
    return KvListAppendFormat(list, "%u", value);
}

bool KvColorFormatAsString(const KvColor &color, KvStringRef &r_string) {
    char text[16];
    // The shift maps a 16-bit component to 0..255, for example 32768 to 128. The longest text,
    // "255,255,255", takes 11 characters and a terminator, which fits the buffer.
    int length = snprintf(text, sizeof(text), "%d,%d,%d", color.red >> 8, color.green >> 8, color.blue >> 8);
    return KvStringCreateWithNativeChars(text, uint32_t(length), r_string);
}

double KvColorComponentToReal(uint16_t component) {
    return component / 65535.0;
}

uint16_t KvRealToColorComponent(double value) {
    // Truncated and wrapped to 16 bits, as the conversion is not clamped;
    // values no integer can hold give 0 instead of an undefined conversion.
    double scaled = std::trunc(value * 65535.0);
    // The bound lies just under the int64 limit of about 9.22e18, so the cast below stays defined.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18)
        return 0;
    // 0.5 scales to 32767.5 and gives 32767; 1.5 scales to 98302.5, truncates to 98302 and wraps
    // to 32766.
    return uint16_t(int64_t(scaled));
}
