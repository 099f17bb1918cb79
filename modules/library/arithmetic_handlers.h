// The arithmetic module's handlers: the nine operations and six comparisons
// on signed 32-bit integers, doubles and number values, and the conversions
// between numbers and strings. Integer and real arithmetic never throws;
// number members compute on doubles and give real numbers.
#pragma once

#include "foundation/kv_base.h"

// Integer commands keep the target when the exact result leaves the 32-bit
// range, and divide keeps it for a zero divisor and for -2147483648 by -1.
KV_API void KvArithmeticExecAddIntegerToInteger(int32_t p_value, int32_t &x_target);
KV_API void KvArithmeticExecAddRealToReal(double p_value, double &x_target);
KV_API void KvArithmeticExecAddNumberToNumber(KvNumberRef p_value, KvNumberRef &x_target);
KV_API void KvArithmeticExecSubtractIntegerFromInteger(int32_t p_value, int32_t &x_target);
KV_API void KvArithmeticExecSubtractRealFromReal(double p_value, double &x_target);
KV_API void KvArithmeticExecSubtractNumberFromNumber(KvNumberRef p_value, KvNumberRef &x_target);
KV_API void KvArithmeticExecMultiplyIntegerByInteger(int32_t &x_target, int32_t p_value);
KV_API void KvArithmeticExecMultiplyRealByReal(double &x_target, double p_value);
KV_API void KvArithmeticExecMultiplyNumberByNumber(KvNumberRef &x_target, KvNumberRef p_value);
KV_API void KvArithmeticExecDivideIntegerByInteger(int32_t &x_target, int32_t p_value);
KV_API void KvArithmeticExecDivideRealByReal(double &x_target, double p_value);
KV_API void KvArithmeticExecDivideNumberByNumber(KvNumberRef &x_target, KvNumberRef p_value);

// Unary plus copies; minus negates (the integer -2147483648 stays itself; a
// number keeps its representation unless its negation has no 32-bit form).
KV_API void KvArithmeticEvalPlusInteger(int32_t p_operand, int32_t &r_value);
KV_API void KvArithmeticEvalPlusReal(double p_operand, double &r_value);
KV_API void KvArithmeticEvalPlusNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvArithmeticEvalMinusInteger(int32_t p_operand, int32_t &r_value);
KV_API void KvArithmeticEvalMinusReal(double p_operand, double &r_value);
KV_API void KvArithmeticEvalMinusNumber(KvNumberRef p_operand, KvNumberRef &r_value);

// Integer plus gives Right, minus and times give Left, when the exact result
// leaves the 32-bit range. Over, mod and wrap leave the slot unwritten for a
// zero divisor (over also for -2147483648 by -1).
KV_API void KvArithmeticEvalIntegerPlusInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvArithmeticEvalRealPlusReal(double p_left, double p_right, double &r_value);
KV_API void KvArithmeticEvalNumberPlusNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
KV_API void KvArithmeticEvalIntegerMinusInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvArithmeticEvalRealMinusReal(double p_left, double p_right, double &r_value);
KV_API void KvArithmeticEvalNumberMinusNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
KV_API void KvArithmeticEvalIntegerTimesInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvArithmeticEvalRealTimesReal(double p_left, double p_right, double &r_value);
KV_API void KvArithmeticEvalNumberTimesNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
KV_API void KvArithmeticEvalIntegerOverInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvArithmeticEvalRealOverReal(double p_left, double p_right, double &r_value);
KV_API void KvArithmeticEvalNumberOverNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
// The remainder has the sign of Left.
KV_API void KvArithmeticEvalIntegerModInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvArithmeticEvalRealModReal(double p_left, double p_right, double &r_value);
KV_API void KvArithmeticEvalNumberModNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
// Positive Left maps into 1..|Right|, negative Left into -|Right|..-1.
KV_API void KvArithmeticEvalIntegerWrapInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvArithmeticEvalRealWrapReal(double p_left, double p_right, double &r_value);
KV_API void KvArithmeticEvalNumberWrapNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);

// Comparisons; a NaN makes all but not-equal false.
KV_API void KvArithmeticEvalIntegerIsGreaterThanInteger(int32_t p_left, int32_t p_right, bool &r_value);
KV_API void KvArithmeticEvalRealIsGreaterThanReal(double p_left, double p_right, bool &r_value);
KV_API void KvArithmeticEvalNumberIsGreaterThanNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value);
KV_API void KvArithmeticEvalIntegerIsGreaterThanOrEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value);
KV_API void KvArithmeticEvalRealIsGreaterThanOrEqualToReal(double p_left, double p_right, bool &r_value);
KV_API void KvArithmeticEvalNumberIsGreaterThanOrEqualToNumber(KvNumberRef p_left, KvNumberRef p_right,
                                                               bool &r_value);
KV_API void KvArithmeticEvalIntegerIsLessThanInteger(int32_t p_left, int32_t p_right, bool &r_value);
KV_API void KvArithmeticEvalRealIsLessThanReal(double p_left, double p_right, bool &r_value);
KV_API void KvArithmeticEvalNumberIsLessThanNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value);
KV_API void KvArithmeticEvalIntegerIsLessThanOrEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value);
KV_API void KvArithmeticEvalRealIsLessThanOrEqualToReal(double p_left, double p_right, bool &r_value);
KV_API void KvArithmeticEvalNumberIsLessThanOrEqualToNumber(KvNumberRef p_left, KvNumberRef p_right,
                                                            bool &r_value);
KV_API void KvArithmeticEvalEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value);
KV_API void KvArithmeticEvalEqualToReal(double p_left, double p_right, bool &r_value);
KV_API void KvArithmeticEvalEqualToNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value);
KV_API void KvArithmeticEvalNotEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value);
KV_API void KvArithmeticEvalNotEqualToReal(double p_left, double p_right, bool &r_value);
KV_API void KvArithmeticEvalNotEqualToNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value);

// An integer as "%i", a real as "%g"; the string caches the number. Null
// (nothing) when the string cannot be made.
KV_API void KvArithmeticEvalNumberFormattedAsString(KvNumberRef p_target, KvStringRef &r_value);
KV_API KvStringRef KvArithmeticExecFormatNumberAsString(KvNumberRef p_target);
// A real number, or nothing (no error) for text that is not a number.
KV_API void KvArithmeticEvalStringParsedAsNumber(KvStringRef p_target, KvNumberRef &r_value);
KV_API KvNumberRef KvArithmeticExecParseStringAsNumber(KvStringRef p_target);
// Each string parsed as above (nothing where it is not a number); an element
// that is not a string throws "not a list of string".
KV_API void KvArithmeticEvalListOfStringParsedAsListOfNumber(KvProperListRef p_target, KvProperListRef &r_value);
KV_API KvProperListRef KvArithmeticExecParseListOfStringAsListOfNumber(KvProperListRef p_target);
