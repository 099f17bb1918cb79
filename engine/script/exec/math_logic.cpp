/*
 * Carries out script arithmetic, rounding, statistics, base conversion, comparison and type tests
 * on values already handed over as numbers, strings, arrays or generic value references. The seven
 * binary operators are written once as small functions of one shape; macros then wrap them as
 * number-number, array-number and array-array entry points, the array forms going through two
 * shared loops. Computed results pass a finite-result check before they reach the caller where
 * finite operands could give infinity or NaN. Script errors are thrown on the context, while
 * failures to build a value set its status, and the output is then left unwritten. Equality and
 * ordering both try numbers first and fall back to strings, but they treat empty values
 * differently. The random seed is the one piece of global state handled here.
 */
#include "engine/script/exec/math_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/core/engine_globals.h"
#include "engine/core/random.h"
#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Thrown by ApplyWithArray when a key of the second array is absent from the first, or when either
// element under it is not a number. Each operator has its own code, so the error tells which
// operation failed.
enum : uint16_t {
    kErrorAddArrays = 8,
    kErrorDivArrays = 147,
    kErrorSubtractArrays = 311,
    kErrorMultiplyArrays = 332,
    kErrorDivideArrays = 374,
    kErrorModArrays = 593,
    kErrorWrapArrays = 642,
};

bool Finite(double value) {
    return std::isfinite(value);
}

// The contract the array loops and the number macro rely on: true means r_result holds a usable
// number, false means an error has already been thrown on the context and the caller just has to
// stop.
typedef bool (*BinaryReal)(KvExecutionContext &context, double left, double right, double &r_result);

bool Add(KvExecutionContext &context, double a, double b, double &r) {
    r = a + b;
    return KvMathResultCheck(context, r, a, b);
}
bool Subtract(KvExecutionContext &context, double a, double b, double &r) {
    r = a - b;
    return KvMathResultCheck(context, r, a, b);
}
bool Multiply(KvExecutionContext &context, double a, double b, double &r) {
    r = a * b;
    return KvMathResultCheck(context, r, a, b);
}
// Returns false so that an operator can throw and give up in one return statement.
bool DivideByZero(KvExecutionContext &context) {
    context.throwError(kKvMathErrorDivisionByZero);
    return false;
}
// The zero test must come before the division: 1 / 0 would give infinity and be reported as error
// 152 instead of 153.
bool Divide(KvExecutionContext &context, double a, double b, double &r) {
    if (b == 0)
        return DivideByZero(context);
    r = a / b;
    return KvMathResultCheck(context, r, a, b);
}
// Division that drops the fraction towards zero: 7 div 2 is 3 and -7 div 2 is -3, where floor
// would give -4.
bool Div(KvExecutionContext &context, double a, double b, double &r) {
    if (b == 0)
        return DivideByZero(context);
    r = std::trunc(a / b);
    return KvMathResultCheck(context, r, a, b);
}
// The remainder takes the sign of the dividend: 7 mod 3 is 1 and -7 mod 3 is -1.
bool Mod(KvExecutionContext &context, double a, double b, double &r) {
    if (b == 0)
        return DivideByZero(context);
    // Whole operands take the quick integer path, whose result is finite and needs no check. It
    // declines fractions and magnitudes from 2^53 up, which go on to fmod: 5.5 mod 2 is 1.5.
    if (KvMathWholeRemainder(a, b, r))
        return true;
    r = std::fmod(a, b);
    return KvMathResultCheck(context, r, a, b);
}
// Like mod, but counting from 1 to the divisor, which suits cycling through positions: with 5, the
// values 4, 5, 6 give 4, 5, 1. The sign of the divisor is ignored.
bool Wrap(KvExecutionContext &context, double a, double b, double &r) {
    if (b == 0)
        return DivideByZero(context);
    double w = std::fabs(b);
    // Shifting down by one before fmod and up by one after turns the range 0 to w - 1 into 1 to w
    // for whole numbers. Negative operands are mirrored, so -6 wrap 5 is -1 and -5 wrap 5 is -5.
    // Zero stays zero, as fmod(-1, 5) + 1 is 0.
    r = a >= 0 ? std::fmod(a - 1, w) + 1 : -(std::fmod(-a - 1, w) + 1);
    return KvMathResultCheck(context, r, a, b);
}

// Boxes a real as a value for storing in an array. r_value is written only on success; callers
// receive it into an auto holder.
bool NumberValue(double value, KvValueRef &r_value) {
    KvNumberRef number;
    if (!KvNumberCreateWithReal(value, number))
        return false;
    r_value = number;
    return true;
}

// Every element op the number, into a new array.
void ApplyWithNumber(KvExecutionContext &context, KvArrayRef array, double number, BinaryReal operation,
                     KvArrayRef &r_result) {
    // An empty array skips the operator altogether, so even dividing it by zero raises nothing.
    // The shared empty array is retained because the caller is given a reference of its own.
    if (KvArrayIsEmpty(array)) {
        r_result = KvRetain(kKvEmptyArray);
        return;
    }
    KvAutoArray result;
    if (!KvArrayCreateMutable(result.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef element;
    while (KvArrayIterate(array, cursor, key, element)) {
        double real, computed;
        if (!context.coerceToReal(element, real)) {
            context.status = kKvEngineStatusError;
            return;
        }
        // The operator has already thrown, so no status is set here. r_result stays untouched and
        // the partly filled array is dropped with its holder.
        if (!operation(context, real, number, computed))
            return;
        KvAutoValue boxed;
        if (!NumberValue(computed, boxed.OutRef()) ||
            !KvArrayStoreValue(result, context.isCaseSensitive(), key, boxed)) {
            context.status = kKvEngineStatusError;
            return;
        }
    }
    // Ownership moves to the caller only once every element has been computed, so a half-finished
    // array is never handed out.
    r_result = result.Take();
}

// The first's elements op the second's under the same keys.
void ApplyWithArray(KvExecutionContext &context, KvArrayRef first, KvArrayRef second, BinaryReal operation,
                    uint16_t code, KvArrayRef &r_result) {
    // This comes before any look at the second array, so its keys raise no error when the first is
    // empty.
    if (KvArrayIsEmpty(first)) {
        r_result = KvRetain(kKvEmptyArray);
        return;
    }
    KvAutoArray result;
    // Starting from a copy keeps the elements whose keys the second array lacks: {a: 1, b: 2} plus
    // {a: 10} gives {a: 11, b: 2}. An empty second array therefore yields a plain copy of the
    // first.
    if (!KvArrayMutableCopy(first, result.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    bool caseSensitive = context.isCaseSensitive();
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef element;
    // The loop runs over the second array's keys, so a key found only there fails the fetch below
    // and throws, while a key found only in the first is simply not visited.
    while (KvArrayIterate(second, cursor, key, element)) {
        KvValueRef mine = nullptr;
        double a, b, computed;
        // The left operand is read from first, not from the copy being written. The order of the
        // tests matters too, since mine is only set once the fetch has succeeded.
        if (!KvArrayFetchValue(first, caseSensitive, key, mine) || !context.coerceToReal(mine, a) ||
            !context.coerceToReal(element, b)) {
            context.throwError(code);
            return;
        }
        if (!operation(context, a, b, computed))
            return;
        KvAutoValue boxed;
        if (!NumberValue(computed, boxed.OutRef()) || !KvArrayStoreValue(result, caseSensitive, key, boxed)) {
            context.status = kKvEngineStatusError;
            return;
        }
    }
    r_result = result.Take();
}

// The number a side counts as for equality: empty is no number.
bool EqualityNumber(KvExecutionContext &context, KvValueRef value, double &r_number) {
    // Without this test an empty value could reach the conversion and be matched as a number. A
    // null pointer and the null type are let through, leaving the decision to the conversion.
    if (value != nullptr && KvValueGetTypeCode(value) != kKvValueTypeCodeNull && KvValueIsEmpty(value))
        return false;
    bool converted = false;
    // The converted flag alone decides; r_number means something only when this function returns
    // true.
    context.tryCoerceToReal(value, converted, r_number);
    return converted;
}

bool NumbersEqual(double a, double b) {
    return KvLogicNumbersEqual(a, b);
}

// An empty array does not count as an array here, which lets equality treat it like any other
// empty value, such as an empty string.
bool IsProperArray(KvValueRef value) {
    return KvValueIsArray(value) && !KvArrayIsEmpty(static_cast<KvArrayRef>(value));
}

bool IsEmptyValue(KvValueRef value) {
    return value == nullptr || KvValueIsEmpty(value);
}

// Takes the comparison mode from the context, so equality and ordering of strings follow the same
// script setting.
KvCompareOption CompareOption(KvExecutionContext &context) {
    return KvCompareOption(context.stringOptions);
}

} // namespace

// An infinite or NaN operand excuses a non-finite result, so such values can flow on through later
// operations. With finite operands, NaN throws 7 and infinity throws 152: 1e308 * 10 throws 152.
bool KvMathResultCheck(KvExecutionContext &context, double result, double a, double b) {
    if (Finite(result) || !Finite(a) || !Finite(b))
        return true;
    context.throwError(std::isnan(result) ? kKvMathErrorNotANumber : kKvMathErrorInfinite);
    return false;
}

// The same rule for a whole buffer: one non-finite input is enough to let the result pass. The
// inputs are scanned only when the result is not finite, so the usual case costs a single test.
bool KvMathAggregateResultCheck(KvExecutionContext &context, double result, const double *values, uint32_t count) {
    if (Finite(result))
        return true;
    for (uint32_t i = 0; i < count; i++)
        if (!Finite(values[i]))
            return true;
    context.throwError(std::isnan(result) ? kKvMathErrorNotANumber : kKvMathErrorInfinite);
    return false;
}

// The operator writes to a local first because it stores its result before checking it; r_result
// is then changed only on success.
#define KV_NUMBER_OPERATION(name, operation)                                                                   \
    void name(KvExecutionContext &context, double left, double right, double &r_result) {                    \
        double result;                                                                                         \
        if (operation(context, left, right, result))                                                           \
            r_result = result;                                                                                 \
    }

KV_NUMBER_OPERATION(KvMathExecAddNumberToNumber, Add)
KV_NUMBER_OPERATION(KvMathExecSubtractNumberFromNumber, Subtract)
KV_NUMBER_OPERATION(KvMathExecMultiplyNumberByNumber, Multiply)
KV_NUMBER_OPERATION(KvMathExecDivideNumberByNumber, Divide)
KV_NUMBER_OPERATION(KvMathEvalDivNumberByNumber, Div)
KV_NUMBER_OPERATION(KvMathEvalModNumberByNumber, Mod)
KV_NUMBER_OPERATION(KvMathEvalWrapNumberByNumber, Wrap)

#undef KV_NUMBER_OPERATION

void KvMathEvalPower(KvExecutionContext &context, double left, double right, double &r_result) {
    // Zero to a negative power is a division by zero and gets error 153; pow would return infinity
    // and lead to 152. Other impossible cases, such as -8 to the power 0.5, come back as NaN and
    // throw 7.
    if (left == 0 && right < 0) {
        context.throwError(kKvMathErrorDivisionByZero);
        return;
    }
    double result = std::pow(left, right);
    if (KvMathResultCheck(context, result, left, right))
        r_result = result;
}

// Generates thin wrappers that only choose the operator; the loop, the empty case and the error
// handling live in ApplyWithNumber.
#define KV_ARRAY_NUMBER_OPERATION(name, operation)                                                             \
    void name(KvExecutionContext &context, KvArrayRef array, double number, KvArrayRef &r_result) {          \
        ApplyWithNumber(context, array, number, operation, r_result);                                          \
    }

KV_ARRAY_NUMBER_OPERATION(KvMathExecAddNumberToArray, Add)
KV_ARRAY_NUMBER_OPERATION(KvMathExecSubtractNumberFromArray, Subtract)
KV_ARRAY_NUMBER_OPERATION(KvMathExecMultiplyArrayByNumber, Multiply)
KV_ARRAY_NUMBER_OPERATION(KvMathExecDivideArrayByNumber, Divide)
KV_ARRAY_NUMBER_OPERATION(KvMathEvalDivArrayByNumber, Div)
KV_ARRAY_NUMBER_OPERATION(KvMathEvalModArrayByNumber, Mod)
KV_ARRAY_NUMBER_OPERATION(KvMathEvalWrapArrayByNumber, Wrap)

#undef KV_ARRAY_NUMBER_OPERATION

#define KV_ARRAY_ARRAY_OPERATION(name, operation, code)                                                        \
    void name(KvExecutionContext &context, KvArrayRef first, KvArrayRef second, KvArrayRef &r_result) {      \
        ApplyWithArray(context, first, second, operation, code, r_result);                                     \
    }

KV_ARRAY_ARRAY_OPERATION(KvMathExecAddArrayToArray, Add, kErrorAddArrays)
KV_ARRAY_ARRAY_OPERATION(KvMathExecSubtractArrayFromArray, Subtract, kErrorSubtractArrays)
KV_ARRAY_ARRAY_OPERATION(KvMathExecMultiplyArrayByArray, Multiply, kErrorMultiplyArrays)
KV_ARRAY_ARRAY_OPERATION(KvMathExecDivideArrayByArray, Divide, kErrorDivideArrays)
KV_ARRAY_ARRAY_OPERATION(KvMathEvalDivArrayByArray, Div, kErrorDivArrays)
KV_ARRAY_ARRAY_OPERATION(KvMathEvalModArrayByArray, Mod, kErrorModArrays)
KV_ARRAY_ARRAY_OPERATION(KvMathEvalWrapArrayByArray, Wrap, kErrorWrapArrays)

#undef KV_ARRAY_ARRAY_OPERATION

void KvMathEvalBitwiseAnd(KvExecutionContext &, uint32_t left, uint32_t right, uint32_t &r_result) {
    r_result = left & right;
}
void KvMathEvalBitwiseOr(KvExecutionContext &, uint32_t left, uint32_t right, uint32_t &r_result) {
    r_result = left | right;
}
void KvMathEvalBitwiseXor(KvExecutionContext &, uint32_t left, uint32_t right, uint32_t &r_result) {
    r_result = left ^ right;
}
// Flips all 32 bits, so the result is unsigned and usually large: 5 becomes 4294967290.
void KvMathEvalBitwiseNot(KvExecutionContext &, uint32_t operand, uint32_t &r_result) {
    r_result = ~operand;
}

namespace {

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. The negative branch
// mirrors the positive one, as floor(x + 0.5) alone would turn -2.5 into -2.
double RoundHalfAway(double x) {
    return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
}

// Halves go to the even neighbour. Adding 0.5 to 2.5 gives 3, an odd whole number, which marks a
// tie that must step back to 2; 3.5 gives 4, which is even and stays. Values that are not ties
// leave a fraction and are just cut: 2.7 becomes 3.2, then 3. Negative values are mirrored, so
// -2.5 gives -2.
double RoundHalfEven(double y) {
    if (y < 0) {
        double z = y - 0.5;
        return std::fmod(z, 2) == -1 ? z + 1 : std::ceil(z);
    }
    double z = y + 0.5;
    return std::fmod(z, 2) == 1 ? z - 1 : std::floor(z);
}

// Ten plus one unit in the last place, so that scaled halves round as users
// expect.
const double kPrecisionBase = 10.000000000000002;

// One-operand functions under the finite-result rule.
void Elementary(KvExecutionContext &context, double x, double result, double &r_result) {
    if (KvMathResultCheck(context, result, x, x))
        r_result = result;
}

} // namespace

void KvMathEvalAbs(KvExecutionContext &, double x, double &r_result) {
    r_result = std::fabs(x);
}
// Trunc, floor and ceil differ on fractions below zero: -2.5 gives -2, -3 and -2 in turn. A finite
// operand cannot make them overflow, so the finite check is left out.
void KvMathEvalTrunc(KvExecutionContext &, double x, double &r_result) {
    r_result = std::trunc(x);
}
void KvMathEvalFloor(KvExecutionContext &, double x, double &r_result) {
    r_result = std::floor(x);
}
void KvMathEvalCeil(KvExecutionContext &, double x, double &r_result) {
    r_result = std::ceil(x);
}
void KvMathEvalRound(KvExecutionContext &, double x, double &r_result) {
    r_result = RoundHalfAway(x);
}
void KvMathEvalRoundToPrecision(KvExecutionContext &, double x, double precision, double &r_result) {
    // Precision counts decimal places, and a negative one rounds left of the point: 1234 at -2 is
    // scaled to about 12.34, rounded to 12 and scaled back to about 1200. The slightly raised base
    // matters for 1.005 at 2, which is held just under its decimal value: it scales to just over
    // 100.5 and rounds to about 1.01, not 1.
    double scale = std::pow(kPrecisionBase, precision);
    r_result = RoundHalfAway(x * scale) / scale;
}
void KvMathEvalStatRound(KvExecutionContext &, double x, double &r_result) {
    r_result = RoundHalfEven(x);
}
void KvMathEvalStatRoundToPrecision(KvExecutionContext &, double x, double precision, double &r_result) {
    // Scaled by the same base as the ordinary rounding; at precision 0 the scale is 1 and the
    // result equals that of RoundHalfEven.
    double scale = std::pow(kPrecisionBase, precision);
    r_result = RoundHalfEven(x * scale) / scale;
}
void KvMathEvalSqrt(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::sqrt(x), r_result);
}
void KvMathEvalSin(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::sin(x), r_result);
}
void KvMathEvalCos(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::cos(x), r_result);
}
void KvMathEvalTan(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::tan(x), r_result);
}
void KvMathEvalAsin(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::asin(x), r_result);
}
void KvMathEvalAcos(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::acos(x), r_result);
}
void KvMathEvalAtan(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::atan(x), r_result);
}
// The operands come as y, then x, and their signs choose the quadrant. Having two operands, it
// calls the check directly instead of going through Elementary.
void KvMathEvalAtan2(KvExecutionContext &context, double y, double x, double &r_result) {
    double result = std::atan2(y, x);
    if (KvMathResultCheck(context, result, y, x))
        r_result = result;
}
void KvMathEvalExp(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::exp(x), r_result);
}
// e to the x, less 1, computed in one step so that tiny operands keep their digits: for 1e-20,
// exp(x) - 1 would come out as 0.
void KvMathEvalExp1(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::expm1(x), r_result);
}
void KvMathEvalExp2(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::exp2(x), r_result);
}
void KvMathEvalExp10(KvExecutionContext &context, double x, double &r_result) {
    Elementary(context, x, std::pow(10.0, x), r_result);
}
void KvMathEvalLn(KvExecutionContext &context, double x, double &r_result) {
    // The logarithm of zero is minus infinity, which the finite check would report as 152; testing
    // first gives 153. A negative x becomes NaN and throws 7. The base 2 and base 10 forms follow
    // the same pattern.
    if (x == 0) {
        context.throwError(kKvMathErrorDivisionByZero);
        return;
    }
    Elementary(context, x, std::log(x), r_result);
}
// Logarithm of 1 + x without forming that sum, which would lose a tiny x. The point where the
// logarithm goes to infinity is therefore x = -1.
void KvMathEvalLn1(KvExecutionContext &context, double x, double &r_result) {
    if (x == -1) {
        context.throwError(kKvMathErrorDivisionByZero);
        return;
    }
    Elementary(context, x, std::log1p(x), r_result);
}
void KvMathEvalLog2(KvExecutionContext &context, double x, double &r_result) {
    if (x == 0) {
        context.throwError(kKvMathErrorDivisionByZero);
        return;
    }
    Elementary(context, x, std::log2(x), r_result);
}
void KvMathEvalLog10(KvExecutionContext &context, double x, double &r_result) {
    if (x == 0) {
        context.throwError(kKvMathErrorDivisionByZero);
        return;
    }
    Elementary(context, x, std::log10(x), r_result);
}
void KvMathEvalAnnuity(KvExecutionContext &context, double rate, double periods, double &r_result) {
    // With rate -1 the power below is zero to a negative exponent, which is a division by zero.
    if (rate == -1 && periods > 0) {
        context.throwError(kKvMathErrorDivisionByZero);
        return;
    }
    // A zero rate would make the formula 0 / 0, so its limit, the number of periods, is used
    // instead. A rate of 0.1 over 2 periods gives (1 - 1 / 1.21) / 0.1, about 1.7355.
    double result = rate == 0 ? periods : (1 - std::pow(1 + rate, -periods)) / rate;
    if (KvMathResultCheck(context, result, rate, periods))
        r_result = result;
}
void KvMathEvalCompound(KvExecutionContext &context, double rate, double periods, double &r_result) {
    if (rate == -1 && periods < 0) {
        context.throwError(kKvMathErrorDivisionByZero);
        return;
    }
    // Growth of one unit over the periods: a rate of 0.1 over 2 periods gives 1.21. Zero to a
    // negative power has been turned away above.
    double result = std::pow(1 + rate, periods);
    if (KvMathResultCheck(context, result, rate, periods))
        r_result = result;
}

void KvMathEvalRandom(KvExecutionContext &context, double n, double &r_result) {
    double upper = std::floor(n + 0.5);
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well. The upper limit is 2^53, up to which doubles hold each whole number exactly. An n of
    // 0.4 rounds to 0 and throws; 0.5 rounds to 1 and passes.
    if (!(upper >= 1 && upper <= 9007199254740992.0)) {
        context.throwError(kKvMathErrorRandomRange);
        return;
    }
    // Adding 1 after the floor moves the range to start at 1: with n = 10, a draw of 0.5 gives 6.
    r_result = std::floor(KvRandomNext() * upper) + 1;
}

void KvMathGetRandomSeed(KvExecutionContext &, int32_t &r_seed) {
    r_seed = g_randomSeed;
}

void KvMathSetRandomSeed(KvExecutionContext &, int32_t seed) {
    // The seed is stored before the reseed call, which takes no argument. Assigning the global
    // alone would not restart the generator.
    g_randomSeed = seed;
    KvRandomReseed();
}

void KvMathEvalBaseConvert(KvExecutionContext &context, KvStringRef value, int32_t sourceBase, int32_t targetBase,
                           KvStringRef &r_result) {
    // The source base is tested first, so when both bases are out of range its error is the one
    // thrown. The limit of 36 is ten digits plus 26 letters.
    if (sourceBase < 2 || sourceBase > 36) {
        context.throwError(kKvMathErrorBadSourceBase);
        return;
    }
    if (targetBase < 2 || targetBase > 36) {
        context.throwError(kKvMathErrorBadTargetBase);
        return;
    }
    uint32_t length = KvStringGetLength(value);
    uint32_t index = 0;
    bool negative = false;
    // One leading sign is set aside and the digits are read as a magnitude. A plus is accepted but
    // not written back.
    if (length > 0) {
        KvUnichar sign = KvStringGetCharAtIndex(value, 0);
        if (sign == '-' || sign == '+') {
            negative = sign == '-';
            index = 1;
        }
    }
    if (length == 0) {
        context.throwError(kKvMathErrorBadDigit, value);
        return;
    }
    uint32_t magnitude = 0;
    for (; index < length; index++) {
        KvUnichar c = KvStringGetCharAtIndex(value, index);
        // Letters count from 10 in either case. Other characters become 99, which is above any
        // permitted base and so fails the test below.
        int32_t digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'z' ? c - 'a' + 10
                        : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                               : 99;
        if (digit >= sourceBase) {
            context.throwError(kKvMathErrorBadDigit, value);
            return;
        }
        magnitude = magnitude * uint32_t(sourceBase) + uint32_t(digit);
    }
    std::string digits;
    // Digits come out lowest first, so each goes in at the front. "-ff" from base 16 to base 10
    // reads as 255, yields 5, 5, 2 and ends as "-255". Testing at the end of the loop makes zero
    // still write "0". Letters are written in upper case.
    do {
        uint32_t digit = magnitude % uint32_t(targetBase);
        digits.insert(digits.begin(), char(digit < 10 ? '0' + digit : 'A' + digit - 10));
        magnitude /= uint32_t(targetBase);
    } while (magnitude != 0);
    if (negative)
        digits.insert(digits.begin(), '-');
    if (!KvStringCreateWithNativeChars(digits.data(), uint32_t(digits.size()), r_result))
        context.status = kKvEngineStatusError;
}

namespace {

double Sum(const double *values, uint32_t count) {
    double sum = 0;
    for (uint32_t i = 0; i < count; i++)
        sum += values[i];
    return sum;
}

// Needs a count above zero, because the mean divides by it; the variance and deviation functions
// test for that before calling. {2, 4, 6} has mean 4 and gives 4 + 0 + 4 = 8.
double SquaredDeviations(const double *values, uint32_t count) {
    double mean = Sum(values, count) / count;
    double sum = 0;
    for (uint32_t i = 0; i < count; i++)
        sum += (values[i] - mean) * (values[i] - mean);
    return sum;
}

// The last step for statistics whose arithmetic may overflow: r_result is written only when the
// check passes.
void Aggregate(KvExecutionContext &context, const double *values, uint32_t count, double result, double &r_result) {
    if (KvMathAggregateResultCheck(context, result, values, count))
        r_result = result;
}

} // namespace

void KvMathEvalArithmeticMean(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    Aggregate(context, values, count, count == 0 ? 0 : Sum(values, count) / count, r_result);
}
void KvMathEvalMedian(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    if (count == 0) {
        r_result = 0;
        return;
    }
    // Reorders the caller's buffer, so anything that depends on the original order must be done
    // before this call.
    std::sort(values, values + count);
    // After sorting, an odd count takes the middle element and an even count the mean of the two
    // in the middle: {1, 2, 3, 10} gives 2.5.
    double result = count % 2 == 1 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) * 0.5;
    Aggregate(context, values, count, result, r_result);
}
// The result is one of the inputs, or 0 for an empty buffer, so there is no arithmetic to check.
// The loop starts at 1 because the first value is already picked.
void KvMathEvalMin(KvExecutionContext &, double *values, uint32_t count, double &r_result) {
    double pick = count == 0 ? 0 : values[0];
    for (uint32_t i = 1; i < count; i++)
        if (values[i] < pick)
            pick = values[i];
    r_result = pick;
}
void KvMathEvalMax(KvExecutionContext &, double *values, uint32_t count, double &r_result) {
    double pick = count == 0 ? 0 : values[0];
    for (uint32_t i = 1; i < count; i++)
        if (values[i] > pick)
            pick = values[i];
    r_result = pick;
}
void KvMathEvalSum(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    Aggregate(context, values, count, Sum(values, count), r_result);
}
void KvMathEvalAverageDeviation(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    if (count == 0) {
        r_result = 0;
        return;
    }
    double mean = Sum(values, count) / count;
    double sum = 0;
    for (uint32_t i = 0; i < count; i++)
        sum += std::fabs(values[i] - mean);
    // The mean distance from the mean, without squaring: {2, 4, 6} gives (2 + 0 + 2) / 3, about
    // 1.33.
    Aggregate(context, values, count, sum / count, r_result);
}
void KvMathEvalGeometricMean(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    if (count == 0) {
        r_result = 0;
        return;
    }
    double product = 1;
    // Takes the root of each value before multiplying, since the plain product could overflow: two
    // values of 1e200 contribute 1e100 each and give about 1e200. With two or more finite values,
    // a negative one makes pow return NaN and the check throws 7.
    for (uint32_t i = 0; i < count; i++)
        product *= std::pow(values[i], 1.0 / count);
    Aggregate(context, values, count, product, r_result);
}
void KvMathEvalHarmonicMean(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    if (count == 0) {
        r_result = 0;
        return;
    }
    // The count over the sum of reciprocals: {2, 6} gives 2 / (1/2 + 1/6) = 3. A single zero among
    // finite values makes the sum infinite and the mean 0, with no error.
    double reciprocals = 0;
    for (uint32_t i = 0; i < count; i++)
        reciprocals += 1 / values[i];
    Aggregate(context, values, count, count / reciprocals, r_result);
}
// Divides by the full count, so {2, 4, 6} gives 8 / 3. The sample form below divides by one less
// and gives 4.
void KvMathEvalPopulationVariance(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    Aggregate(context, values, count, count == 0 ? 0 : SquaredDeviations(values, count) / count, r_result);
}
void KvMathEvalPopulationStandardDeviation(KvExecutionContext &context, double *values, uint32_t count,
                                           double &r_result) {
    Aggregate(context, values, count, count == 0 ? 0 : std::sqrt(SquaredDeviations(values, count) / count),
              r_result);
}
void KvMathEvalSampleVariance(KvExecutionContext &context, double *values, uint32_t count, double &r_result) {
    // One value has no spread to estimate and would divide by zero; with a count of 0, the
    // unsigned count - 1 would wrap round. Both cases give 0.
    Aggregate(context, values, count, count <= 1 ? 0 : SquaredDeviations(values, count) / (count - 1), r_result);
}
void KvMathEvalSampleStandardDeviation(KvExecutionContext &context, double *values, uint32_t count,
                                       double &r_result) {
    Aggregate(context, values, count, count <= 1 ? 0 : std::sqrt(SquaredDeviations(values, count) / (count - 1)),
              r_result);
}

// Compares in stages: identity, arrays, numbers, emptiness, data, then strings. Each stage settles
// the pairs it understands and passes the rest on. Nested arrays are compared by recursion.
bool KvArraysIsEqual(KvExecutionContext &context, KvValueRef left, KvValueRef right) {
    // Also settles two null pointers, and spares walking an array that is compared with itself.
    if (left == right)
        return true;
    bool leftArray = IsProperArray(left), rightArray = IsProperArray(right);
    if (leftArray != rightArray)
        return false;
    if (leftArray) {
        KvArrayRef first = static_cast<KvArrayRef>(left), second = static_cast<KvArrayRef>(right);
        // With equal counts, finding each key of the first in the second is enough; no second pass
        // is needed to look for extra keys.
        if (KvArrayGetCount(first) != KvArrayGetCount(second))
            return false;
        uintptr_t cursor = 0;
        KvNameRef key;
        KvValueRef element;
        while (KvArrayIterate(first, cursor, key, element)) {
            KvValueRef other = nullptr;
            if (!KvArrayFetchValue(second, context.isCaseSensitive(), key, other) ||
                !KvArraysIsEqual(context, element, other))
                return false;
        }
        return true;
    }
    double a, b;
    // Both sides must be numbers; if one is not, as with 1 and "abc", the pair goes on to the
    // string comparison.
    if (EqualityNumber(context, left, a) && EqualityNumber(context, right, b))
        return NumbersEqual(a, b);
    // Two empty values are equal whatever their types, and an empty value never equals a filled
    // one. Past this point neither side is a null pointer, which the type code calls below count
    // on.
    bool leftEmpty = IsEmptyValue(left), rightEmpty = IsEmptyValue(right);
    if (leftEmpty != rightEmpty)
        return false;
    if (leftEmpty)
        return true;
    // Data is compared directly only when both sides are data; data against another type is
    // compared as strings.
    if (KvValueGetTypeCode(left) == kKvValueTypeCodeData && KvValueGetTypeCode(right) == kKvValueTypeCodeData)
        return KvDataIsEqualTo(static_cast<KvDataRef>(left), static_cast<KvDataRef>(right));
    KvAutoString first, second;
    if (!context.coerceToString(left, first.OutRef()) || !context.coerceToString(right, second.OutRef()))
        return false;
    return KvStringIsEqualTo(first, second, CompareOption(context));
}

void KvArraysEvalIsEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result) {
    r_result = KvArraysIsEqual(context, left, right);
}

void KvArraysEvalIsNotEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result) {
    r_result = !KvArraysIsEqual(context, left, right);
}

// Equality within the tolerance is tested first, so that numbers differing only by rounding, such
// as 0.1 + 0.2 and 0.3, are not ordered as less or greater.
int32_t KvLogicCompareNumbers(double a, double b) {
    if (NumbersEqual(a, b))
        return 0;
    return a < b ? -1 : 1;
}

// Orders by number when both sides are numbers, otherwise as strings. The four ordering operators
// only test the sign of this result, so they agree with one another.
int32_t KvLogicCompare(KvExecutionContext &context, KvValueRef left, KvValueRef right) {
    bool leftNumber = false, rightNumber = false;
    double a = 0, b = 0;
    // An empty value counts as 0 here, unlike in equality: "" sorts below 1, and "" <= 0 is true
    // although "" does not equal 0. Against text that is not a number, both sides are compared as
    // strings instead.
    if (!IsEmptyValue(left))
        context.tryCoerceToReal(left, leftNumber, a);
    else
        leftNumber = true;
    if (!IsEmptyValue(right))
        context.tryCoerceToReal(right, rightNumber, b);
    else
        rightNumber = true;
    if (leftNumber && rightNumber)
        return KvLogicCompareNumbers(a, b);
    KvAutoString first, second;
    if (!context.coerceToString(left, first.OutRef()) || !context.coerceToString(right, second.OutRef()))
        return 0;
    return KvStringCompareTo(first, second, CompareOption(context));
}

void KvLogicEvalIsLessThan(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result) {
    r_result = KvLogicCompare(context, left, right) < 0;
}
void KvLogicEvalIsLessThanOrEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                    bool &r_result) {
    r_result = KvLogicCompare(context, left, right) <= 0;
}
void KvLogicEvalIsGreaterThan(KvExecutionContext &context, KvValueRef left, KvValueRef right, bool &r_result) {
    r_result = KvLogicCompare(context, left, right) > 0;
}
void KvLogicEvalIsGreaterThanOrEqualTo(KvExecutionContext &context, KvValueRef left, KvValueRef right,
                                       bool &r_result) {
    r_result = KvLogicCompare(context, left, right) >= 0;
}

void KvLogicEvalNot(KvExecutionContext &, bool operand, bool &r_result) {
    r_result = !operand;
}
// Both operands arrive already evaluated, so nothing is skipped here; any short-circuiting would
// have to happen in the caller. The same goes for the or operator.
void KvLogicEvalAnd(KvExecutionContext &, bool left, bool right, bool &r_result) {
    r_result = left && right;
}
void KvLogicEvalOr(KvExecutionContext &, bool left, bool right, bool &r_result) {
    r_result = left || right;
}

void KvMathEvalIsAnInteger(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    double number;
    // The order of the tests matters: number is set only once the conversion has succeeded. Empty
    // values are turned away first, so they are neither integers nor numbers to these predicates.
    // 3.0 passes and 3.5 does not.
    r_result = !IsEmptyValue(value) && context.coerceToReal(value, number) && std::floor(number) == number;
}
void KvMathEvalIsNotAnInteger(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvMathEvalIsAnInteger(context, value, r_result);
    r_result = !r_result;
}
void KvMathEvalIsANumber(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    double number;
    r_result = !IsEmptyValue(value) && context.coerceToReal(value, number);
}
void KvMathEvalIsNotANumber(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvMathEvalIsANumber(context, value, r_result);
    r_result = !r_result;
}
void KvLogicEvalIsABoolean(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvAutoValue boolean;
    KvBooleanRef converted;
    // Only the success of the conversion is the answer. The converted value goes to the local
    // holder and is not passed on to the caller.
    r_result = context.coerceToBoolean(value, converted);
    if (r_result)
        boolean.Reset(converted);
}
void KvLogicEvalIsNotABoolean(KvExecutionContext &context, KvValueRef value, bool &r_result) {
    KvLogicEvalIsABoolean(context, value, r_result);
    r_result = !r_result;
}
