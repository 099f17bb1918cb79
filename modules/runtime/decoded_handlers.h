// What every call of a handler needs, worked out once on its first call:
// its instructions decoded, so that the interpreter finds each by its
// offset instead of decoding its bytes every time it runs, and the type of
// each register.
#pragma once

#include "modules/runtime/instruction_decoding.h"
#include "modules/runtime/module_instance.h"

struct KvScriptDecodedInstruction {
    uint32_t next; // the offset after it
    KvScriptOpcode opcode;
    uint32_t operandCount;
    uint32_t firstOperand; // in the handler's operand array
};

struct KvScriptDecodedHandler {
    uint32_t start;  // the handler's code range
    uint32_t finish;
    uint32_t *slots; // per offset of the range: the index of the instruction starting there, plus one; 0 for none
    KvScriptDecodedInstruction *instructions;
    uint32_t *operands;
    uint32_t registerCount;
    KvTypeInfoRef *registerTypes; // per register: its parameter's or local's type, null for a temporary
    bool hasOutParameters;        // out or inout
};

// The instruction starting at that offset, or null where the handler's
// decoding stopped (the interpreter decodes those bytes as it goes).
inline const KvScriptDecodedInstruction *KvScriptDecodedInstructionAt(const KvScriptDecodedHandler *decoded,
                                                                      uint32_t offset) {
    if (decoded == nullptr || offset < decoded->start || offset >= decoded->finish)
        return nullptr;
    uint32_t slot = decoded->slots[offset - decoded->start];
    return slot != 0 ? &decoded->instructions[slot - 1] : nullptr;
}

// The handler's decoded state, made on first use (its instructions from
// the start of its code up to the first one that does not decode); null
// when there is no memory for it.
const KvScriptDecodedHandler *KvScriptDecodedHandlerOf(const KvScriptModule *module,
                                                       const KvScriptHandlerDefinition *handler);
// Frees every handler's decoded instructions as the module dies.
void KvScriptReleaseDecodedHandlers(KvScriptModule *module);
