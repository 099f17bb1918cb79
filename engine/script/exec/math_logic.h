// The numeric and logical operations of the script language: arithmetic on
// numbers and element by element on arrays, rounding, elementary, financial
// and statistics functions, random numbers, base conversion, bitwise
// operators, comparisons, boolean operators and the number and boolean
// predicates. Each takes the context first and reports failure through it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Errors of these operations.
enum : uint16_t {
    kKvMathErrorNotANumber = 7,
    kKvMathErrorInfinite = 152,
    kKvMathErrorDivisionByZero = 153,
    kKvMathErrorRandomRange = 469,
    kKvMathErrorBadTargetBase = 39,
    kKvMathErrorBadSourceBase = 41,
    kKvMathErrorBadDigit = 42,
};

// Relative tolerance of numeric equality.
constexpr double kKvNumericTolerance = 2.220446049250313e-15;

// The finite-result rule: false (with 7 or 152) when the result is not
// finite while every operand is.
bool KvMathResultCheck(KvExecutionContext &context, double result, double a, double b);
bool KvMathAggregateResultCheck(KvExecutionContext &context, double result, const double *values, uint32_t count);
// The remainder of whole operands as "mod" gives it; false (nothing written)
// unless both are whole, exactly held and the divisor is not zero. Inline:
// a loop counter mod a constant is a subscript or a chunk position.
inline bool KvMathWholeRemainder(double a, double b, double &r_result) {
    // The integer remainder is what fmod gives whole operands, without its
    // slow loop; a zero keeps the sign of the dividend as fmod's does.
    // (Whole is tested through the integer conversion: trunc is a library
    // call on the baseline instruction set.)
    constexpr double kExact = 9007199254740992.0;
    if (b == 0 || !(std::fabs(a) < kExact && std::fabs(b) < kExact && double(int64_t(a)) == a &&
                    double(int64_t(b)) == b))
        return false;
    int64_t dividend = int64_t(a), divisor = int64_t(b);
    // The 32-bit division takes a fraction of the 64-bit one's time where
    // both fit (though a few instructions more).
    bool narrow = dividend >= INT32_MIN && dividend <= INT32_MAX && divisor >= INT32_MIN && divisor <= INT32_MAX &&
                  divisor != -1;
    r_result = narrow ? double(int32_t(dividend) % int32_t(divisor)) : double(dividend % divisor);
    if (r_result == 0)
        r_result = std::copysign(0.0, a);
    return true;
}

// Number with number.
void KvMathExecAddNumberToNumber(KvExecutionContext &context, double left, double right, double &r_result);
void KvMathExecSubtractNumberFromNumber(KvExecutionContext &context, double left, double right, double &r_result);
void KvMathExecMultiplyNumberByNumber(KvExecutionContext &context, double left, double right, double &r_result);
void KvMathExecDivideNumberByNumber(KvExecutionContext &context, double left, double right, double &r_result);
void KvMathEvalDivNumberByNumber(KvExecutionContext &context, double left, double right, double &r_result);
void KvMathEvalModNumberByNumber(KvExecutionContext &context, double left, double right, double &r_result);
void KvMathEvalWrapNumberByNumber(KvExecutionContext &context, double left, double right, double &r_result);
void KvMathEvalPower(KvExecutionContext &context, double left, double right, double &r_result);

// Array with number: every element op the number; a new array.
void KvMathExecAddNumberToArray(KvExecutionContext &context, KvArrayRef array, double number, KvArrayRef &r_result);
void KvMathExecSubtractNumberFromArray(KvExecutionContext &context, KvArrayRef array, double number,
                                       KvArrayRef &r_result);
void KvMathExecMultiplyArrayByNumber(KvExecutionContext &context, KvArrayRef array, double number,
                                     KvArrayRef &r_result);
void KvMathExecDivideArrayByNumber(KvExecutionContext &context, KvArrayRef array, double number,
                                   KvArrayRef &r_result);
void KvMathEvalDivArrayByNumber(KvExecutionContext &context, KvArrayRef array, double number, KvArrayRef &r_result);
void KvMathEvalModArrayByNumber(KvExecutionContext &context, KvArrayRef array, double number, KvArrayRef &r_result);
void KvMathEvalWrapArrayByNumber(KvExecutionContext &context, KvArrayRef array, double number,
                                 KvArrayRef &r_result);

// Array with array: the first's elements op the second's under the same keys.
void KvMathExecAddArrayToArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second,
                               KvArrayRef &r_result);
void KvMathExecSubtractArrayFromArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second,
                                      KvArrayRef &r_result);
void KvMathExecMultiplyArrayByArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second,
                                    KvArrayRef &r_result);
void KvMathExecDivideArrayByArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second,
                                  KvArrayRef &r_result);
void KvMathEvalDivArrayByArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second,
                               KvArrayRef &r_result);
void KvMathEvalModArrayByArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second,
                               KvArrayRef &r_result);
void KvMathEvalWrapArrayByArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second,
                                KvArrayRef &r_result);

// Bitwise on unsigned 32-bit integers.
void KvMathEvalBitwiseAnd(KvExecutionContext &context, uint32_t left, uint32_t right, uint32_t &r_result);
void KvMathEvalBitwiseOr(KvExecutionContext &context, uint32_t left, uint32_t right, uint32_t &r_result);
void KvMathEvalBitwiseXor(KvExecutionContext &context, uint32_t left, uint32_t right, uint32_t &r_result);
void KvMathEvalBitwiseNot(KvExecutionContext &context, uint32_t operand, uint32_t &r_result);

// Rounding and elementary functions.
void KvMathEvalAbs(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalTrunc(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalFloor(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalCeil(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalRound(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalRoundToPrecision(KvExecutionContext &context, double x, double precision, double &r_result);
void KvMathEvalStatRound(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalStatRoundToPrecision(KvExecutionContext &context, double x, double precision, double &r_result);
void KvMathEvalSqrt(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalSin(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalCos(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalTan(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalAsin(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalAcos(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalAtan(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalAtan2(KvExecutionContext &context, double y, double x, double &r_result);
void KvMathEvalExp(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalExp1(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalExp2(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalExp10(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalLn(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalLn1(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalLog2(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalLog10(KvExecutionContext &context, double x, double &r_result);
void KvMathEvalAnnuity(KvExecutionContext &context, double rate, double periods, double &r_result);
void KvMathEvalCompound(KvExecutionContext &context, double rate, double periods, double &r_result);

// Random numbers: 1 to floor(n + 0.5).
void KvMathEvalRandom(KvExecutionContext &context, double n, double &r_result);
void KvMathGetRandomSeed(KvExecutionContext &context, int32_t &r_seed);
void KvMathSetRandomSeed(KvExecutionContext &context, int32_t seed);

// v read in base f and written in base t; a new string.
void KvMathEvalBaseConvert(KvExecutionContext &context, KvStringRef value, int32_t sourceBase, int32_t targetBase,
                           KvStringRef &r_result);

// Statistics over a buffer of reals (the median sorts it in place).
void KvMathEvalArithmeticMean(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalMedian(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalMin(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalMax(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalSum(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalAverageDeviation(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalGeometricMean(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalHarmonicMean(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalPopulationStandardDeviation(KvExecutionContext &context, double *values, uint32_t count,
                                           double &r_result);
void KvMathEvalPopulationVariance(KvExecutionContext &context, double *values, uint32_t count, double &r_result);
void KvMathEvalSampleStandardDeviation(KvExecutionContext &context, double *values, uint32_t count,
                                       double &r_result);
void KvMathEvalSampleVariance(KvExecutionContext &context, double *values, uint32_t count, double &r_result);

// Comparisons: equality of values and arrays, and ordering.
bool KvArraysIsEqual(KvExecutionContext &context, KvValueRef left, KvValueRef right);
void KvArraysEvalIsEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result);
void KvArraysEvalIsNotEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result);
// Two numbers within the tolerance of each other; NaN equals nothing.
// Inline for the comparison's quick path.
inline bool KvLogicNumbersEqual(double a, double b) {
    if (a == b)
        return true;
    double smaller = std::min(std::fabs(a), std::fabs(b));
    double difference = std::fabs(a - b);
    if (smaller < kKvNumericTolerance)
        return difference < kKvNumericTolerance;
    // Numbers far apart, the usual case, are told without a division; twice
    // the tolerance leaves room for the product's rounding and the
    // quotient's, so the answer is the quotient's.
    if (difference > smaller * (2 * kKvNumericTolerance))
        return false;
    return difference / smaller < kKvNumericTolerance;
}
// Below 0, 0 or above 0; two numbers within the tolerance are equal.
int32_t KvLogicCompareNumbers(double a, double b);
// Below 0, 0 or above 0.
int32_t KvLogicCompare(KvExecutionContext &context, KvValueRef left, KvValueRef right);
void KvLogicEvalIsLessThan(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result);
void KvLogicEvalIsLessThanOrEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                    bool &r_result);
void KvLogicEvalIsGreaterThan(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result);
void KvLogicEvalIsGreaterThanOrEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                       bool &r_result);

// Boolean operators.
void KvLogicEvalNot(KvExecutionContext &context, bool operand, bool &r_result);
void KvLogicEvalAnd(KvExecutionContext &context, bool left, bool right, bool &r_result);
void KvLogicEvalOr(KvExecutionContext &context, bool left, bool right, bool &r_result);

// Predicates.
void KvMathEvalIsAnInteger(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvMathEvalIsNotAnInteger(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvMathEvalIsANumber(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvMathEvalIsNotANumber(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvLogicEvalIsABoolean(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvLogicEvalIsNotABoolean(KvExecutionContext &context, KvValueRef value, bool &r_result);
