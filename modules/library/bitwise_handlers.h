// The bitwise module's handlers on the 32-bit two's-complement pattern.
#pragma once

#include "foundation/kv_base.h"

KV_API void KvBitwiseEvalBitwiseAnd(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvBitwiseEvalBitwiseOr(int32_t p_left, int32_t p_right, int32_t &r_value);
KV_API void KvBitwiseEvalBitwiseNot(int32_t p_operand, int32_t &r_value);
KV_API void KvBitwiseEvalBitwiseXor(int32_t p_left, int32_t p_right, int32_t &r_value);
// Shifts by min(shift, 31). Left throws "overflow in bitwise operation" when
// bits or the sign are lost; right copies the sign bit in.
KV_API void KvBitwiseEvalBitwiseShiftLeft(int32_t p_target, uint32_t p_shift, int32_t &r_value);
KV_API void KvBitwiseEvalBitwiseShiftRight(int32_t p_target, uint32_t p_shift, int32_t &r_value);
