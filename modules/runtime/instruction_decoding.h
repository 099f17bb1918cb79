// The bytecode's instruction encoding, shared by validation and the
// interpreter: an opcode and operand count byte (with a count byte after it
// for long instructions), then each operand as a base-128 varint.
#pragma once

#include <cstdint>

typedef uint32_t KvScriptOpcode;
enum : uint32_t {
    kKvScriptOpcodeGoto = 0,
    kKvScriptOpcodeGotoIfFalse = 1,
    kKvScriptOpcodeGotoIfTrue = 2,
    kKvScriptOpcodeLoadConstant = 3,
    kKvScriptOpcodeCopyRegister = 4,
    kKvScriptOpcodeReturn = 5,
    kKvScriptOpcodeCall = 6,
    kKvScriptOpcodeCallIndirect = 7,
    kKvScriptOpcodeLoadDefinition = 8,
    kKvScriptOpcodeStoreDefinition = 9,
    kKvScriptOpcodeMakeList = 10,
    kKvScriptOpcodeMakeArray = 11,
    kKvScriptOpcodeResetRegisters = 12,
};
constexpr uint32_t kKvScriptOpcodeCount = 13;
constexpr uint32_t kKvScriptMaxOperands = 256;

// Decodes the instruction starting at x_address, advancing it past the
// instruction. False when a byte lies at or past limit, the count exceeds
// kKvScriptMaxOperands or an operand does not fit 32 bits; the opcode is
// the raw low four bits (13-15 included).
bool KvScriptDecodeInstruction(const uint8_t *bytecode, uint32_t limit, uint32_t &x_address,
                               KvScriptOpcode &r_opcode, uint32_t (&r_operands)[kKvScriptMaxOperands],
                               uint32_t &r_count);

// A jump operand's signed distance from the start of the jump instruction.
inline int64_t KvScriptJumpDistance(uint32_t operand) {
    return (operand & 1) == 0 ? int64_t(operand / 2) : -int64_t(operand >> 1);
}

// The interpreter's form of a validated instruction starting at that
// offset: a jump's distance operand becomes the offset it jumps to.
void KvScriptResolveJumpOperand(KvScriptOpcode opcode, uint32_t start, uint32_t *x_operands, uint32_t count);
