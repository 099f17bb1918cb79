// The arithmetic module's conversions between numbers and strings.
#include <cstdio>

#include "foundation/kv_auto.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_record.h"
#include "modules/library/arithmetic_handlers.h"
#include "modules/library/handler_slots.h"

namespace {

// Gives a new string, or null when it cannot be made. The evaluating and the executing handler
// both go through here.
KvStringRef FormattedNumber(KvNumberRef number) {
    // The longest texts are 11 characters for an integer and 13 for a real such as
    // "-1.79769e+308", so nothing is cut off and length is what was written.
    char text[64];
    // "%g" keeps six significant digits: 3.14159265 becomes "3.14159" and the real 1000000 becomes
    // "1e+06".
    int length = KvNumberIsInteger(number) ? snprintf(text, sizeof text, "%i", KvNumberFetchAsInteger(number))
                                           : snprintf(text, sizeof text, "%g", KvNumberFetchAsReal(number));
    KvStringRef string = nullptr;
    if (!KvStringCreateWithNativeChars(text, uint32_t(length), string))
        return nullptr;
    // The number is attached to the string because the text may have lost digits. ParseNumber asks
    // for this value before it reads the text.
    KvStringSetNumericValue(string, KvNumberFetchAsReal(number));
    return string;
}

// False only with an error pending; r_number stays null for text that is
// not a number.
bool ParseNumber(KvStringRef string, KvNumberRef &r_number) {
    double real = 0;
    // Text is converted only when the string carries no number. A failed conversion counts as
    // failure only if it left an error pending.
    if (!KvStringGetNumericValue(string, real) && !KvTypeConvertStringToReal(string, real, false))
        return !KvErrorIsPending();
    // The result is made from a real even for text such as "42".
    return KvNumberCreateWithReal(real, r_number);
}

KvNumberRef ParsedNumber(KvStringRef string) {
    KvNumberRef number = nullptr;
    // The answer can be ignored: the number is null both for a failure and for text that is no
    // number, and only the pending error tells them apart.
    ParseNumber(string, number);
    return number;
}

KvProperListRef ParsedList(KvProperListRef strings) {
    // Checked up front because the loop casts each element to a string without looking at its
    // type.
    if (!KvProperListIsListOfType(strings, kKvValueTypeCodeString)) {
        KvHandlerThrowReason("not a list of string");
        return nullptr;
    }
    // Releases the partly filled list on the early returns below.
    KvAutoProperList numbers;
    if (!KvProperListCreateMutable(numbers.OutRef()))
        return nullptr;
    uint32_t count = KvProperListGetLength(strings);
    for (uint32_t i = 0; i < count; i++) {
        auto string = static_cast<KvStringRef>(KvProperListFetchElementAtIndex(strings, i));
        KvAutoNumber number;
        if (!ParseNumber(string, number.OutRef()))
            return nullptr;
        // Text that is no number becomes a null element, so positions still match the input: "1",
        // "x", "3" gives 1, null, 3.
        KvValueRef element = number ? KvValueRef(number.Get()) : kKvNull;
        if (!KvProperListPushElementOntoBack(numbers, element))
            return nullptr;
    }
    // The copy keeps the mutable list when it fails.
    KvProperListRef list = nullptr;
    if (!KvProperListCopyAndRelease(numbers, list))
        return nullptr;
    // The successful copy has consumed the mutable list, so the holder must give it up or it would
    // be released twice.
    numbers.Take();
    return list;
}

} // namespace

void KvArithmeticEvalNumberFormattedAsString(KvNumberRef p_target, KvStringRef &r_value) {
    if (KvStringRef string = FormattedNumber(p_target))
        r_value = string;
}

KvStringRef KvArithmeticExecFormatNumberAsString(KvNumberRef p_target) {
    return FormattedNumber(p_target);
}

void KvArithmeticEvalStringParsedAsNumber(KvStringRef p_target, KvNumberRef &r_value) {
    // Text that is no number leaves r_value unwritten without throwing.
    if (KvNumberRef number = ParsedNumber(p_target))
        r_value = number;
}

KvNumberRef KvArithmeticExecParseStringAsNumber(KvStringRef p_target) {
    return ParsedNumber(p_target);
}

void KvArithmeticEvalListOfStringParsedAsListOfNumber(KvProperListRef p_target, KvProperListRef &r_value) {
    // On failure the slot is left alone and the error is pending.
    if (KvProperListRef list = ParsedList(p_target))
        r_value = list;
}

KvProperListRef KvArithmeticExecParseListOfStringAsListOfNumber(KvProperListRef p_target) {
    return ParsedList(p_target);
}
