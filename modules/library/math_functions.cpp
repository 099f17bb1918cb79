// The math module's functions of reals, its domain error and its start and
// stop.
#include <cmath>

#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_typeinfo.h"
#include "modules/library/handler_slots.h"
#include "modules/library/math_handlers.h"

namespace {

// Created by the module's start and released by its stop. The checked functions throw with it, so
// they need the module to be started.
KvTypeInfoRef s_domainError = nullptr;

typedef double (*UnaryFunction)(double);

// A NaN that comes out of an operand that was not NaN marks a domain failure: log(-1) fails, while
// a NaN passed in comes back without an error. Infinite results do not count, so log(0), which is
// minus infinity, passes.
bool IsDomainFailure(double result, double operand) {
    return std::isnan(result) && !std::isnan(operand);
}

// The same test for two operands: both must be free of NaN for the result to count as a failure,
// as with -8 to the power 0.5.
bool IsDomainFailure(double result, double left, double right) {
    return std::isnan(result) && !std::isnan(left) && !std::isnan(right);
}

void ThrowDomainError() {
    KvErrorCreateAndThrow(s_domainError, nullptr);
}

// Overloads of the C library resolved to the double form once.
double Power(double left, double right) {
    return std::pow(left, right);
}
double Log10(double x) {
    return std::log10(x);
}
double Ln(double x) {
    return std::log(x);
}
double Exp(double x) {
    return std::exp(x);
}
double Sin(double x) {
    return std::sin(x);
}
double Cos(double x) {
    return std::cos(x);
}
double Tan(double x) {
    return std::tan(x);
}
double Asin(double x) {
    return std::asin(x);
}
double Acos(double x) {
    return std::acos(x);
}
double Atan(double x) {
    return std::atan(x);
}
double Atan2(double y, double x) {
    return std::atan2(y, x);
}
double Sqrt(double x) {
    return std::sqrt(x);
}

// The result is stored before it is tested, so after a domain error r_value holds the NaN.
void CheckedReal(UnaryFunction function, double operand, double &r_value) {
    r_value = function(operand);
    if (IsDomainFailure(r_value, operand))
        ThrowDomainError();
}

// Tests before storing, unlike CheckedReal, so a domain error leaves r_value as it was and no
// number object is made.
void CheckedNumber(UnaryFunction function, KvNumberRef operand, KvNumberRef &r_value) {
    double x = KvNumberFetchAsReal(operand);
    double result = function(x);
    if (IsDomainFailure(result, x)) {
        ThrowDomainError();
        return;
    }
    KvHandlerStoreReal(result, r_value);
}

// Stores whatever the function gives, a NaN included, and never throws the domain error.
void UncheckedNumber(UnaryFunction function, KvNumberRef operand, KvNumberRef &r_value) {
    KvHandlerStoreReal(function(KvNumberFetchAsReal(operand)), r_value);
}

} // namespace

// Returns false when the error type cannot be made.
bool KvMathBuiltinModuleStart() {
    return KvNamedErrorTypeInfoCreate(KvNAME("com.ombrelix.math.DomainError"), KvNAME("math"),
                                      KvSTR("mathematical function domain error"), s_domainError);
}

void KvMathBuiltinModuleStop() {
    KvValueRelease(s_domainError);
    // Cleared so that no pointer to the released type is left behind.
    s_domainError = nullptr;
}

void KvMathEvalRealToPowerOfReal(double p_left, double p_right, double &r_value) {
    r_value = Power(p_left, p_right);
    // Checked after the store, as in CheckedReal. Here -8 to the power 3 is fine and gives -512.
    if (IsDomainFailure(r_value, p_left, p_right))
        ThrowDomainError();
}

void KvMathEvalNumberToPowerOfNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    double left = KvNumberFetchAsReal(p_left);
    double right = KvNumberFetchAsReal(p_right);
    double result = Power(left, right);
    if (IsDomainFailure(result, left, right)) {
        ThrowDomainError();
        return;
    }
    KvHandlerStoreReal(result, r_value);
}

void KvMathEvalBase10LogReal(double p_operand, double &r_value) {
    // 100 gives 2, and 0 gives minus infinity without an error; a negative operand throws.
    CheckedReal(Log10, p_operand, r_value);
}

void KvMathEvalBase10LogNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    CheckedNumber(Log10, p_operand, r_value);
}

void KvMathEvalNaturalLogReal(double p_operand, double &r_value) {
    CheckedReal(Ln, p_operand, r_value);
}

void KvMathEvalNaturalLogNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    CheckedNumber(Ln, p_operand, r_value);
}

void KvMathEvalExpReal(double p_operand, double &r_value) {
    // Too large an operand, such as 1000, overflows to infinity rather than NaN, so no domain
    // check is made.
    r_value = Exp(p_operand);
}

void KvMathEvalExpNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    UncheckedNumber(Exp, p_operand, r_value);
}

void KvMathEvalSinReal(double p_operand, double &r_value) {
    // The operand is in radians, as for cosine and tangent.
    r_value = Sin(p_operand);
}

void KvMathEvalSinNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    UncheckedNumber(Sin, p_operand, r_value);
}

void KvMathEvalCosReal(double p_operand, double &r_value) {
    r_value = Cos(p_operand);
}

void KvMathEvalCosNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    UncheckedNumber(Cos, p_operand, r_value);
}

void KvMathEvalTanReal(double p_operand, double &r_value) {
    r_value = Tan(p_operand);
}

void KvMathEvalTanNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    UncheckedNumber(Tan, p_operand, r_value);
}

void KvMathEvalAsinReal(double p_operand, double &r_value) {
    // Operands outside -1 to 1, such as 2, give NaN and so throw. The answer is in radians, from
    // -pi/2 to pi/2.
    CheckedReal(Asin, p_operand, r_value);
}

void KvMathEvalAsinNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    CheckedNumber(Asin, p_operand, r_value);
}

void KvMathEvalAcosReal(double p_operand, double &r_value) {
    // Has the same domain as the arc sine, but answers from 0 to pi.
    CheckedReal(Acos, p_operand, r_value);
}

void KvMathEvalAcosNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    CheckedNumber(Acos, p_operand, r_value);
}

void KvMathEvalAtanReal(double p_operand, double &r_value) {
    r_value = Atan(p_operand);
}

void KvMathEvalAtanNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    UncheckedNumber(Atan, p_operand, r_value);
}

void KvMathEvalAtan2Real(double p_left, double p_right, double &r_value) {
    // The left operand is y and the right is x, and swapping them changes the angle. The signs of
    // both choose the quadrant: 1 and -1 give 3pi/4, where the arc tangent of their quotient would
    // give -pi/4.
    r_value = Atan2(p_left, p_right);
}

void KvMathEvalAtan2Number(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    KvHandlerStoreReal(Atan2(KvNumberFetchAsReal(p_left), KvNumberFetchAsReal(p_right)), r_value);
}

void KvMathEvalSqrtReal(double p_operand, double &r_value) {
    r_value = Sqrt(p_operand);
}

void KvMathEvalSqrtNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    UncheckedNumber(Sqrt, p_operand, r_value);
}
