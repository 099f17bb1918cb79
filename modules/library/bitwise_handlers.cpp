/*
 * Computes bit operations on 32-bit integers, with no shared state. Both shifts first limit their
 * count through ShiftCount. The left shift can fail, and then throws and leaves r_value unwritten.
 */
#include "modules/library/bitwise_handlers.h"

#include <algorithm>

#include "modules/library/handler_slots.h"

namespace {

// Shifting a 32-bit value by 32 or more is undefined in C++, so a count of 40 becomes 31.
uint32_t ShiftCount(uint32_t shift) {
    return std::min(shift, 31u);
}

} // namespace

void KvBitwiseEvalBitwiseAnd(int32_t p_left, int32_t p_right, int32_t &r_value) {
    r_value = p_left & p_right;
}

void KvBitwiseEvalBitwiseOr(int32_t p_left, int32_t p_right, int32_t &r_value) {
    r_value = p_left | p_right;
}

void KvBitwiseEvalBitwiseNot(int32_t p_operand, int32_t &r_value) {
    r_value = ~p_operand;
}

void KvBitwiseEvalBitwiseXor(int32_t p_left, int32_t p_right, int32_t &r_value) {
    r_value = p_left ^ p_right;
}

void KvBitwiseEvalBitwiseShiftLeft(int32_t p_target, uint32_t p_shift, int32_t &r_value) {
    uint32_t count = ShiftCount(p_shift);
    // Shifted as unsigned: a signed left shift past the sign is undefined.
    auto shifted = static_cast<int32_t>(static_cast<uint32_t>(p_target) << count);
    // Shifting back must restore the operand: 1 << 31 comes back as -1 and throws, while -1 << 31
    // comes back as -1 and passes.
    if ((shifted >> count) != p_target) {
        KvHandlerThrowReason("overflow in bitwise operation");
        return;
    }
    r_value = shifted;
}

void KvBitwiseEvalBitwiseShiftRight(int32_t p_target, uint32_t p_shift, int32_t &r_value) {
    // Rounds downwards, so -5 >> 1 is -3; counts from 31 up give 0 or -1.
    r_value = p_target >> ShiftCount(p_shift);
}
