/*
 * Computes not, equal and not equal on C booleans, and converts booleans to and from text. One
 * pair of helpers does both conversions. Each conversion has an Eval form that writes through a
 * reference and an Exec form that returns the value, so the two cannot disagree.
 */
#include "modules/library/logic_handlers.h"

#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

KvStringRef FormattedBool(bool value) {
    // Both strings are shared, so each result carries its own reference for the caller to release.
    return static_cast<KvStringRef>(KvValueRetain(value ? kKvTrueString : kKvFalseString));
}

KvBooleanRef ParsedBool(KvStringRef string) {
    if (KvStringIsEqualTo(string, kKvTrueString, kKvCompareCaselessNormalized))
        return static_cast<KvBooleanRef>(KvValueRetain(kKvTrue));
    if (KvStringIsEqualTo(string, kKvFalseString, kKvCompareCaselessNormalized))
        return static_cast<KvBooleanRef>(KvValueRetain(kKvFalse));
    return nullptr;
}

} // namespace

void KvLogicEvalNot(bool p_operand, bool &r_value) {
    r_value = !p_operand;
}

void KvLogicEvalIsEqualTo(bool p_left, bool p_right, bool &r_value) {
    r_value = p_left == p_right;
}

void KvLogicEvalIsNotEqualTo(bool p_left, bool p_right, bool &r_value) {
    r_value = p_left != p_right;
}

void KvLogicEvalBoolFormattedAsString(bool p_operand, KvStringRef &r_value) {
    r_value = FormattedBool(p_operand);
}

KvStringRef KvLogicExecFormatBoolAsString(bool p_operand) {
    return FormattedBool(p_operand);
}

void KvLogicEvalStringParsedAsBool(KvStringRef p_operand, KvBooleanRef &r_value) {
    // Text that does not parse leaves r_value as it was, whereas the Exec form returns null.
    if (KvBooleanRef value = ParsedBool(p_operand))
        r_value = value;
}

KvBooleanRef KvLogicExecParseStringAsBool(KvStringRef p_operand) {
    return ParsedBool(p_operand);
}
