// The math module's handlers: powers, logarithms, the exponential,
// trigonometry, absolute value, truncation, minimum and maximum, random
// reals, square roots and conversions between number bases. Number members
// give real numbers unless a comment says otherwise.
#pragma once

#include "foundation/kv_base.h"

// The module's native start and stop: the domain error type lives between
// them. Start answers false when the type cannot be made.
KV_API bool KvMathBuiltinModuleStart(void);
KV_API void KvMathBuiltinModuleStop(void);

// pow, log10, ln, asin and acos throw "com.ombrelix.math.DomainError" when
// they give NaN for operands that are not NaN; the Real member has already
// written the NaN, the Number member writes nothing.
KV_API void KvMathEvalRealToPowerOfReal(double p_left, double p_right, double &r_value);
KV_API void KvMathEvalNumberToPowerOfNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
KV_API void KvMathEvalBase10LogReal(double p_operand, double &r_value);
KV_API void KvMathEvalBase10LogNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalNaturalLogReal(double p_operand, double &r_value);
KV_API void KvMathEvalNaturalLogNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalExpReal(double p_operand, double &r_value);
KV_API void KvMathEvalExpNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalSinReal(double p_operand, double &r_value);
KV_API void KvMathEvalSinNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalCosReal(double p_operand, double &r_value);
KV_API void KvMathEvalCosNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalTanReal(double p_operand, double &r_value);
KV_API void KvMathEvalTanNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalAsinReal(double p_operand, double &r_value);
KV_API void KvMathEvalAsinNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalAcosReal(double p_operand, double &r_value);
KV_API void KvMathEvalAcosNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalAtanReal(double p_operand, double &r_value);
KV_API void KvMathEvalAtanNumber(KvNumberRef p_operand, KvNumberRef &r_value);
// Left is y, Right is x.
KV_API void KvMathEvalAtan2Real(double p_left, double p_right, double &r_value);
KV_API void KvMathEvalAtan2Number(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
// The square root of a negative number is NaN without an error.
KV_API void KvMathEvalSqrtReal(double p_operand, double &r_value);
KV_API void KvMathEvalSqrtNumber(KvNumberRef p_operand, KvNumberRef &r_value);

// Integer abs keeps -2147483648; Number abs and trunc keep the representation
// (an integer number whose magnitude has no 32-bit form gives a real).
KV_API void KvMathEvalAbsInteger(int32_t p_operand, int32_t &r_value);
KV_API void KvMathEvalAbsReal(double p_operand, double &r_value);
KV_API void KvMathEvalAbsNumber(KvNumberRef p_operand, KvNumberRef &r_value);
KV_API void KvMathEvalTruncInteger(int32_t p_operand, int32_t &r_value);
KV_API void KvMathEvalTruncReal(double p_operand, double &r_value);
KV_API void KvMathEvalTruncNumber(KvNumberRef p_operand, KvNumberRef &r_value);
// Min takes Left when Left < Right, max when Left > Right, otherwise Right.
KV_API void KvMathEvalMinInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvMathEvalMinReal(double p_left, double p_right, double &r_value);
KV_API void KvMathEvalMinNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
KV_API void KvMathEvalMaxInteger(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvMathEvalMaxReal(double p_left, double p_right, double &r_value);
KV_API void KvMathEvalMaxNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value);
// Throw "list must be non-empty" or "list must be numeric".
KV_API void KvMathEvalMinList(KvProperListRef p_list, KvNumberRef &r_value);
KV_API void KvMathEvalMaxList(KvProperListRef p_list, KvNumberRef &r_value);

// A real in [0, 1) from the system's generator.
KV_API void KvMathEvalRandomReal(double &r_value);

// Bases 2 to 32, digits 0-9 then A onward in either case, an optional sign.
KV_API void KvMathEvalConvertBase(KvStringRef p_operand, int32_t p_source, int32_t p_target, KvStringRef &r_value);
KV_API void KvMathEvalConvertToBase10(KvStringRef p_operand, int32_t p_source, int32_t &r_value);
KV_API void KvMathEvalConvertFromBase10(int32_t p_operand, int32_t p_target, KvStringRef &r_value);
