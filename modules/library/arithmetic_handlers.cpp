// The arithmetic grid. Integer results are checked in 64 bits before they
// are stored, so nothing overflows a signed 32-bit value (which would be
// undefined behaviour) and no division traps.
#include "modules/library/arithmetic_handlers.h"

#include <climits>
#include <cmath>

#include "foundation/kv_number.h"
#include "modules/library/handler_slots.h"

namespace {

// Arithmetic and comparison handlers, each operation in a version for 32-bit integers, for doubles
// and for number values. The integer versions test first whether the exact result exists in 32
// bits; if not, commands keep their target, while operators give one operand or leave the slot
// unwritten. The real versions apply the C++ operator or fmod directly, so IEEE infinities and NaN
// come through as results. The binary number versions read both operands as doubles; commands then
// store through ReplaceWithReal and operators through KvHandlerStoreReal. No state is shared
// between calls, and no handler returns a status.
bool FitsInteger(int64_t value) {
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Two's complement negation without signed overflow: -2147483648 stays itself.
int32_t NegatedInteger(int32_t value) {
    // Unsigned subtraction wraps modulo 2^32: 5 becomes 4294967291, which converts back to -5, and
    // 2147483648 maps to itself.
    return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}

bool IntegerQuotientIsDefined(int32_t left, int32_t right) {
    // The second case would give +2147483648, one above the largest 32-bit integer.
    return right != 0 && !(left == INT32_MIN && right == -1);
}

// Shifts Left one step toward zero, takes the remainder and shifts back, so a multiple of Right
// gives Right instead of 0: 6 wrap 3 is fmod(5, 3) + 1 = 3, and 7 wrap 3 is fmod(6, 3) + 1 = 1.
// Negative Left is mirrored: -6 wrap 3 is -3. The sign of Right has no effect, because fmod takes
// its sign from the dividend.
double Wrapped(double left, double right) {
    if (left > 0)
        return std::fmod(left - 1, right) + 1;
    if (left < 0)
        return -(std::fmod(-left - 1, right) + 1);
    // Zero has its own formula: with Right 3 it gives -1 + 1 = 0, with Right 1 it gives 0 + 1 = 1.
    return std::fmod(-1.0, right) + 1;
}

double Real(KvNumberRef number) {
    return KvNumberFetchAsReal(number);
}

void ReplaceWithReal(KvNumberRef &x_target, double value) {
    KvNumberRef made = nullptr;
    // When no number can be made, the target keeps its old value.
    if (KvNumberCreateWithReal(value, made))
        KvHandlerReplaceTarget(x_target, made);
}

} // namespace

// --- commands ---------------------------------------------------------------

void KvArithmeticExecAddIntegerToInteger(int32_t p_value, int32_t &x_target) {
    // Widening one operand before the addition makes the whole sum 64-bit. With target 2147483647
    // and value 1 the sum is 2147483648, so the target stays 2147483647.
    int64_t sum = int64_t(x_target) + p_value;
    if (FitsInteger(sum))
        x_target = int32_t(sum);
}

void KvArithmeticExecAddRealToReal(double p_value, double &x_target) {
    x_target += p_value;
}

void KvArithmeticExecAddNumberToNumber(KvNumberRef p_value, KvNumberRef &x_target) {
    // Both operands are read before the target is replaced, so both parameters may refer to the
    // same number. Two integers past the 32-bit range still add up: 2147483647 and 1 give the real
    // 2147483648.
    ReplaceWithReal(x_target, Real(x_target) + Real(p_value));
}

// The value comes first in the parameter list, but the target is the left operand: target 10 and
// value 3 leave 7.
void KvArithmeticExecSubtractIntegerFromInteger(int32_t p_value, int32_t &x_target) {
    int64_t difference = int64_t(x_target) - p_value;
    if (FitsInteger(difference))
        x_target = int32_t(difference);
}

void KvArithmeticExecSubtractRealFromReal(double p_value, double &x_target) {
    x_target -= p_value;
}

void KvArithmeticExecSubtractNumberFromNumber(KvNumberRef p_value, KvNumberRef &x_target) {
    ReplaceWithReal(x_target, Real(x_target) - Real(p_value));
}

// Multiply and divide take the target first, unlike add and subtract.
void KvArithmeticExecMultiplyIntegerByInteger(int32_t &x_target, int32_t p_value) {
    // A product of two 32-bit integers is at most 2^62 in size, so it is exact in 64 bits.
    int64_t product = int64_t(x_target) * p_value;
    if (FitsInteger(product))
        x_target = int32_t(product);
}

void KvArithmeticExecMultiplyRealByReal(double &x_target, double p_value) {
    x_target *= p_value;
}

void KvArithmeticExecMultiplyNumberByNumber(KvNumberRef &x_target, KvNumberRef p_value) {
    ReplaceWithReal(x_target, Real(x_target) * Real(p_value));
}

void KvArithmeticExecDivideIntegerByInteger(int32_t &x_target, int32_t p_value) {
    // The quotient is cut toward zero: -7 by 2 leaves -3.
    if (IntegerQuotientIsDefined(x_target, p_value))
        x_target /= p_value;
}

void KvArithmeticExecDivideRealByReal(double &x_target, double p_value) {
    // A zero divisor gives an infinity, or NaN when the target is zero too.
    x_target /= p_value;
}

void KvArithmeticExecDivideNumberByNumber(KvNumberRef &x_target, KvNumberRef p_value) {
    ReplaceWithReal(x_target, Real(x_target) / Real(p_value));
}

// --- unary operators --------------------------------------------------------

void KvArithmeticEvalPlusInteger(int32_t p_operand, int32_t &r_value) {
    r_value = p_operand;
}

void KvArithmeticEvalPlusReal(double p_operand, double &r_value) {
    r_value = p_operand;
}

void KvArithmeticEvalPlusNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    // The result is the operand itself with one more reference, so an integer number stays an
    // integer.
    r_value = static_cast<KvNumberRef>(KvValueRetain(p_operand));
}

void KvArithmeticEvalMinusInteger(int32_t p_operand, int32_t &r_value) {
    r_value = NegatedInteger(p_operand);
}

void KvArithmeticEvalMinusReal(double p_operand, double &r_value) {
    r_value = -p_operand;
}

void KvArithmeticEvalMinusNumber(KvNumberRef p_operand, KvNumberRef &r_value) {
    if (!KvNumberIsInteger(p_operand)) {
        KvHandlerStoreReal(-Real(p_operand), r_value);
        return;
    }
    // The negation of -2147483648 has no 32-bit form: it becomes a real.
    int32_t operand = KvNumberFetchAsInteger(p_operand);
    // This must come before the integer negation below, which would overflow for this one value.
    if (operand == INT32_MIN) {
        // The conversion to double comes before the minus sign, so the result is exactly
        // 2147483648.
        KvHandlerStoreReal(-double(operand), r_value);
        return;
    }
    KvNumberRef made = nullptr;
    // The slot is written only when the number was made.
    if (KvNumberCreateWithInteger(-operand, made))
        r_value = made;
}

// --- binary operators -------------------------------------------------------

void KvArithmeticEvalIntegerPlusInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    int64_t sum = int64_t(p_left) + p_right;
    // 2147483647 plus 1 does not fit, so the result is Right, 1.
    r_value = FitsInteger(sum) ? int32_t(sum) : p_right;
}

void KvArithmeticEvalRealPlusReal(double p_left, double p_right, double &r_value) {
    r_value = p_left + p_right;
}

void KvArithmeticEvalNumberPlusNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    KvHandlerStoreReal(Real(p_left) + Real(p_right), r_value);
}

void KvArithmeticEvalIntegerMinusInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    int64_t difference = int64_t(p_left) - p_right;
    // -2147483648 minus 1 does not fit, so the result is Left, -2147483648.
    r_value = FitsInteger(difference) ? int32_t(difference) : p_left;
}

void KvArithmeticEvalRealMinusReal(double p_left, double p_right, double &r_value) {
    r_value = p_left - p_right;
}

void KvArithmeticEvalNumberMinusNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    KvHandlerStoreReal(Real(p_left) - Real(p_right), r_value);
}

void KvArithmeticEvalIntegerTimesInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    int64_t product = int64_t(p_left) * p_right;
    // 65536 times 65536 is 4294967296, which does not fit, so the result is Left, 65536.
    r_value = FitsInteger(product) ? int32_t(product) : p_left;
}

void KvArithmeticEvalRealTimesReal(double p_left, double p_right, double &r_value) {
    r_value = p_left * p_right;
}

void KvArithmeticEvalNumberTimesNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    KvHandlerStoreReal(Real(p_left) * Real(p_right), r_value);
}

void KvArithmeticEvalIntegerOverInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    if (IntegerQuotientIsDefined(p_left, p_right))
        r_value = p_left / p_right;
}

void KvArithmeticEvalRealOverReal(double p_left, double p_right, double &r_value) {
    r_value = p_left / p_right;
}

void KvArithmeticEvalNumberOverNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    KvHandlerStoreReal(Real(p_left) / Real(p_right), r_value);
}

void KvArithmeticEvalIntegerModInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    // Doubles hold each 32-bit integer exactly, so fmod gives the exact remainder: -7 mod 3 is -1.
    // It also handles -2147483648 mod -1, where the % operator would be undefined.
    if (p_right != 0)
        r_value = int32_t(std::fmod(double(p_left), double(p_right)));
}

void KvArithmeticEvalRealModReal(double p_left, double p_right, double &r_value) {
    // A zero divisor gives NaN here, while the integer version skips the write.
    r_value = std::fmod(p_left, p_right);
}

void KvArithmeticEvalNumberModNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    KvHandlerStoreReal(std::fmod(Real(p_left), Real(p_right)), r_value);
}

void KvArithmeticEvalIntegerWrapInteger(int32_t p_left, int32_t p_right, int32_t &r_value) {
    // The result is never larger in size than Right, nor than a nonzero Left, so the cast back to
    // 32 bits loses nothing.
    if (p_right != 0)
        r_value = int32_t(Wrapped(p_left, p_right));
}

void KvArithmeticEvalRealWrapReal(double p_left, double p_right, double &r_value) {
    r_value = Wrapped(p_left, p_right);
}

void KvArithmeticEvalNumberWrapNumber(KvNumberRef p_left, KvNumberRef p_right, KvNumberRef &r_value) {
    // With a zero Right, fmod inside Wrapped gives NaN, and that is the value passed on to be
    // stored.
    KvHandlerStoreReal(Wrapped(Real(p_left), Real(p_right)), r_value);
}

// --- comparisons ------------------------------------------------------------

void KvArithmeticEvalIntegerIsGreaterThanInteger(int32_t p_left, int32_t p_right, bool &r_value) {
    r_value = p_left > p_right;
}

void KvArithmeticEvalRealIsGreaterThanReal(double p_left, double p_right, bool &r_value) {
    r_value = p_left > p_right;
}

void KvArithmeticEvalNumberIsGreaterThanNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value) {
    // Comparing as doubles lets integer and real numbers mix without rounding the integers: 3 is
    // not greater than 3.0.
    r_value = Real(p_left) > Real(p_right);
}

void KvArithmeticEvalIntegerIsGreaterThanOrEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value) {
    r_value = p_left >= p_right;
}

void KvArithmeticEvalRealIsGreaterThanOrEqualToReal(double p_left, double p_right, bool &r_value) {
    r_value = p_left >= p_right;
}

void KvArithmeticEvalNumberIsGreaterThanOrEqualToNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value) {
    r_value = Real(p_left) >= Real(p_right);
}

void KvArithmeticEvalIntegerIsLessThanInteger(int32_t p_left, int32_t p_right, bool &r_value) {
    r_value = p_left < p_right;
}

void KvArithmeticEvalRealIsLessThanReal(double p_left, double p_right, bool &r_value) {
    r_value = p_left < p_right;
}

void KvArithmeticEvalNumberIsLessThanNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value) {
    r_value = Real(p_left) < Real(p_right);
}

void KvArithmeticEvalIntegerIsLessThanOrEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value) {
    r_value = p_left <= p_right;
}

void KvArithmeticEvalRealIsLessThanOrEqualToReal(double p_left, double p_right, bool &r_value) {
    r_value = p_left <= p_right;
}

void KvArithmeticEvalNumberIsLessThanOrEqualToNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value) {
    r_value = Real(p_left) <= Real(p_right);
}

void KvArithmeticEvalEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value) {
    r_value = p_left == p_right;
}

void KvArithmeticEvalEqualToReal(double p_left, double p_right, bool &r_value) {
    // The comparison is exact, with no tolerance: 0.1 + 0.2 does not equal 0.3.
    r_value = p_left == p_right;
}

void KvArithmeticEvalEqualToNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value) {
    // The representation does not matter: the integer 1 equals the real 1.0.
    r_value = Real(p_left) == Real(p_right);
}

void KvArithmeticEvalNotEqualToInteger(int32_t p_left, int32_t p_right, bool &r_value) {
    r_value = p_left != p_right;
}

void KvArithmeticEvalNotEqualToReal(double p_left, double p_right, bool &r_value) {
    r_value = p_left != p_right;
}

void KvArithmeticEvalNotEqualToNumber(KvNumberRef p_left, KvNumberRef p_right, bool &r_value) {
    r_value = Real(p_left) != Real(p_right);
}
