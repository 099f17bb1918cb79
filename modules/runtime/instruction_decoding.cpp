// Operand varints are read strictly: a value past 32 bits is malformed
// rather than wrapped, so that no operand means something else than it says.
#include "modules/runtime/instruction_decoding.h"

namespace {

// A first byte from 0xF0 up has 15 in its count bits, which says that the next byte holds the
// count less 15: F3 02 is opcode 3 with 17 operands.
constexpr uint32_t kLongCountMarker = 0xF0;
constexpr uint32_t kLongCountBias = 15;

bool DecodeVarint(const uint8_t *bytecode, uint32_t limit, uint32_t &x_address, uint32_t &r_value) {
    uint64_t value = 0;
    for (uint32_t shift = 0;; shift += 7) {
        // At most five bytes are read, at shifts 0 to 28. AC 02 gives 0x2C + (2 << 7) = 300.
        if (x_address >= limit || shift > 28)
            return false;
        uint8_t byte = bytecode[x_address++];
        value |= uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            break;
    }
    // Five bytes carry 35 bits, hence the 64-bit sum and this test.
    if (value > UINT32_MAX)
        return false;
    r_value = uint32_t(value);
    return true;
}

} // namespace

bool KvScriptDecodeInstruction(const uint8_t *bytecode, uint32_t limit, uint32_t &x_address,
                               KvScriptOpcode &r_opcode, uint32_t (&r_operands)[kKvScriptMaxOperands],
                               uint32_t &r_count) {
    if (x_address >= limit)
        return false;
    uint8_t first = bytecode[x_address++];
    uint32_t count = first >> 4;
    if (first >= kLongCountMarker) {
        if (x_address >= limit)
            return false;
        count = bytecode[x_address++] + kLongCountBias;
    }
    // The long form reaches 255 + 15 = 270, more than r_operands holds.
    if (count > kKvScriptMaxOperands)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!DecodeVarint(bytecode, limit, x_address, r_operands[i]))
            return false;
    r_opcode = first & 0x0F;
    r_count = count;
    return true;
}

void KvScriptResolveJumpOperand(KvScriptOpcode opcode, uint32_t start, uint32_t *x_operands, uint32_t count) {
    // Goto has its distance first; the conditional jumps have the tested register there and the
    // distance second.
    uint32_t index = opcode == kKvScriptOpcodeGoto ? 0 : 1;
    if ((opcode != kKvScriptOpcodeGoto && opcode != kKvScriptOpcodeGotoIfFalse && opcode != kKvScriptOpcodeGotoIfTrue) ||
        index >= count)
        return;
    // From start 10, operand 6 leads to 13 and operand 7 to 7.
    x_operands[index] = uint32_t(int64_t(start) + KvScriptJumpDistance(x_operands[index]));
}
