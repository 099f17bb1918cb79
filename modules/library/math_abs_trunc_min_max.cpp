// The math module's absolute value, truncation, minimum, maximum and random
// reals.
#include <cmath>
#include <cstdint>

#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_system.h"
#include "modules/library/handler_slots.h"
#include "modules/library/math_handlers.h"

namespace {

// The magnitude as unsigned, so that -2147483648 does not overflow.
uint32_t Magnitude(int32_t value) {
    // Unsigned subtraction wraps modulo 2^32: -5 converts to 4294967291, and 0 minus that is 5.
    // For -2147483648 the result is 2147483648.
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// A NaN on either side makes the comparison false, so the right operand is answered.
double MinReal(double left, double right) {
    return left < right ? left : right;
}

double MaxReal(double left, double right) {
    return left > right ? left : right;
}

// Folds the list with MinReal or MaxReal, working in doubles throughout, so the result is a real
// number even for a list of integers. Both errors leave r_value untouched.
void ListExtreme(KvProperListRef list, double (*pick)(double, double), KvNumberRef &r_value) {
    // Must come first, because the fold starts from element 0.
    if (KvProperListIsEmpty(list)) {
        KvHandlerThrowReason("list must be non-empty");
        return;
    }
    // The static casts below rely on this check that the elements are all numbers.
    if (!KvProperListIsListOfType(list, kKvValueTypeCodeNumber)) {
        KvHandlerThrowReason("list must be numeric");
        return;
    }
    uint32_t count = KvProperListGetLength(list);
    double extreme = KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, 0)));
    // Each element is passed on the left and the extreme so far on the right, so a NaN after the
    // first element does not displace the extreme.
    for (uint32_t i = 1; i < count; i++)
        extreme = pick(KvNumberFetchAsReal(static_cast<KvNumberRef>(KvProperListFetchElementAtIndex(list, i))),
                       extreme);
    KvHandlerStoreReal(extreme, r_value);
}

} // namespace

void KvMathEvalAbsInteger(int32_t p_operand, int32_t &r_value) {
    r_value = static_cast<int32_t>(Magnitude(p_operand));
}

void KvMathEvalAbsReal(double p_operand, double &r_value) {
    r_value = std::fabs(p_operand);
}

void KvMathEvalAbsNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    // Reals and integers take separate paths so that an integer operand gives an integer result.
    // The unsigned constructor can carry 2147483648, the magnitude of the lowest int32_t, which no
    // int32_t can hold.
    if (!KvNumberIsInteger(p_operand)) {
        KvHandlerStoreReal(std::fabs(KvNumberFetchAsReal(p_operand)), r_value);
        return;
    }
    KvNumberRef made = nullptr;
    KvHandlerStoreIfMade(KvNumberCreateWithUnsignedInteger(Magnitude(KvNumberFetchAsInteger(p_operand)), made), made,
                r_value);
}

void KvMathEvalTruncInteger(int32_t p_operand, int32_t &r_value) {
    r_value = p_operand;
}

void KvMathEvalTruncReal(double p_operand, double &r_value) {
    // Rounds towards zero, so -2.7 gives -2 where floor would give -3.
    r_value = std::trunc(p_operand);
}

void KvMathEvalTruncNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    // An integer has no fraction to drop, so it is made anew as an integer instead of passing
    // through a double.
    if (!KvNumberIsInteger(p_operand)) {
        KvHandlerStoreReal(std::trunc(KvNumberFetchAsReal(p_operand)), r_value);
        return;
    }
    KvNumberRef made = nullptr;
    KvHandlerStoreIfMade(KvNumberCreateWithInteger(KvNumberFetchAsInteger(p_operand), made), made, r_value);
}

void KvMathEvalMinInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    r_value = p_left < p_right ? p_left : p_right;
}

void KvMathEvalMinReal(double p_left, double p_right, double &r_value) {
    r_value = MinReal(p_left, p_right);
}

void KvMathEvalMinNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    // Both operands are read as reals, so the minimum of the integers 2 and 3 is the real 2.0.
    KvHandlerStoreReal(MinReal(KvNumberFetchAsReal(p_left), KvNumberFetchAsReal(p_right)), r_value);
}

void KvMathEvalMaxInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    r_value = p_left > p_right ? p_left : p_right;
}

void KvMathEvalMaxReal(double p_left, double p_right, double &r_value) {
    r_value = MaxReal(p_left, p_right);
}

void KvMathEvalMaxNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    KvHandlerStoreReal(MaxReal(KvNumberFetchAsReal(p_left), KvNumberFetchAsReal(p_right)), r_value);
}

void KvMathEvalMinList(KvProperListRef p_list, KvNumberRef &r_value) {
    ListExtreme(p_list, MinReal, r_value);
}

void KvMathEvalMaxList(KvProperListRef p_list, KvNumberRef &r_value) {
    ListExtreme(p_list, MaxReal, r_value);
}

void KvMathEvalRandomReal(double &r_value) {
    // A failed generator answers NaN with its error pending.
    double value = KvSRandomReal();
    if (!std::isnan(value))
        r_value = value;
}
