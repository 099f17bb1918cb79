/*
 * Rounds, floors and ceils reals, and supplies pi. The forms that take number objects read them as
 * doubles, apply the same C library call and store a new real. Rounding can also work in place,
 * where a number target is swapped for a new object.
 */
#include "modules/library/math_foundation_handlers.h"

#include <cmath>

#include "foundation/kv_number.h"
#include "modules/library/handler_slots.h"

namespace {

// round() itself: adding 0.5 first would round twice (0.49999999999999994
// would give 1).
double RoundedToNearest(double value) {
    return std::round(value);
}

constexpr double kPi = 3.141592653589793;

} // namespace

void KvMathFoundationExecRoundRealToNearest(double &x_target) {
    x_target = RoundedToNearest(x_target);
}

void KvMathFoundationExecRoundNumberToNearest(KvNumberRef &x_target) {
    double old = KvNumberFetchAsReal(x_target);
    double rounded = RoundedToNearest(old);
    // An unchanged target keeps its object, so the integer 3 stays an integer, while 2.5 becomes
    // the real 3.0. Comparing signs as well tells 0.0 from -0.0, which == treats as equal.
    if (rounded == old && std::signbit(rounded) == std::signbit(old))
        return;
    KvNumberRef made = nullptr;
    // If the new number cannot be made, the target keeps its old value.
    if (KvNumberCreateWithReal(rounded, made))
        KvHandlerReplaceTarget(x_target, made);
}

void KvMathFoundationEvalRoundedRealToNearest(double p_target, double &r_value) {
    r_value = RoundedToNearest(p_target);
}

void KvMathFoundationEvalRoundedNumberToNearest(KvNumberRef p_target, KvNumberRef &r_value) {
    KvHandlerStoreReal(RoundedToNearest(KvNumberFetchAsReal(p_target)), r_value);
}

void KvMathFoundationEvalFloorReal(double p_target, double &r_value) {
    r_value = std::floor(p_target);
}

void KvMathFoundationEvalFloorNumber(KvNumberRef p_target, KvNumberRef &r_value) {
    KvHandlerStoreReal(std::floor(KvNumberFetchAsReal(p_target)), r_value);
}

void KvMathFoundationEvalCeilingReal(double p_target, double &r_value) {
    r_value = std::ceil(p_target);
}

void KvMathFoundationEvalCeilingNumber(KvNumberRef p_target, KvNumberRef &r_value) {
    KvHandlerStoreReal(std::ceil(KvNumberFetchAsReal(p_target)), r_value);
}

void KvMathFoundationEvalPi(double &r_value) {
    r_value = kPi;
}
