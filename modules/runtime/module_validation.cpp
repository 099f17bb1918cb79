// Validation of a module's bytecode and of the signatures the interpreter
// will read. A jump must land on the first byte of an instruction of its
// own handler: bytes between instruction starts were never checked.
#include <initializer_list>
#include <vector>

#include "foundation/kv_typeinfo.h"
#include "modules/kv_script.h"
#include "modules/runtime/instruction_decoding.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/runtime_errors.h"

namespace {

// An operand with this value names no register and is refused wherever one is required. Its count
// would be 2^32, too large for registerCount, while 0xFFFFFFFE still gives 0xFFFFFFFF.
constexpr uint32_t kNoRegister = 0xFFFFFFFF;

// start is the address of the jump instruction itself, from which the distance is measured. The
// operand is kept raw until all instruction starts are known.
struct Jump {
    uint32_t start;
    uint32_t operand;
};

// Checks one handler and works out how many registers it needs. Registers and jumps pile up in the
// members, so an object serves for a single Run. The handler is written to only when every check
// has passed.
class HandlerCheck {
public:
    HandlerCheck(const KvScriptModuleRecord &module, KvScriptHandlerDefinition &handler)
        : m_module(module), m_handler(handler) {}

    // Needs the module's typeinfos to be made, since the signature comes from them. One pass
    // decodes and checks each instruction; jumps wait until it ends, because a forward jump's
    // target hasn't been decoded when the jump is met.
    bool Run() {
        KvTypeInfoRef signature = KvScriptHandlerSignatureOf(m_module, m_handler.type);
        if (signature == nullptr)
            return false;
        m_registers = uint64_t(KvHandlerTypeInfoGetParameterCount(signature)) + m_handler.localTypeCount;
        uint32_t start = m_handler.startAddress, finish = m_handler.finishAddress;
        // An empty range is refused, so the loop below runs at least once. A finish equal to the
        // bytecode size is allowed, as finish is excluded.
        if (start >= finish || finish > m_module.bytecodeSize)
            return false;
        std::vector<bool> starts(finish - start, false);
        KvScriptOpcode opcode = 0;
        for (uint32_t address = start; address < finish;) {
            starts[address - start] = true;
            // Decoding moves address on to the next instruction, so the start is saved for the
            // jump check. Passing finish as the limit keeps an instruction from running over the
            // handler's end.
            uint32_t instruction = address;
            if (!KvScriptDecodeInstruction(m_module.bytecode, finish, address, opcode, m_operands, m_count))
                return false;
            if (!OperandsAreValid(opcode, instruction))
                return false;
        }
        // opcode still holds the last instruction decoded. It must be a return, or execution could
        // run off the end of the handler.
        if (opcode != kKvScriptOpcodeReturn)
            return false;
        for (const Jump &jump : m_jumps) {
            // Computed in 64 bits so that a negative distance can't wrap. A jump at 10 with
            // distance -4 gives 6, which passes only if the handler starts at or before 6 and an
            // instruction begins there.
            int64_t target = int64_t(jump.start) + KvScriptJumpDistance(jump.operand);
            if (target < start || target >= finish || !starts[target - start])
                return false;
        }
        if (m_registers > UINT32_MAX)
            return false;
        m_handler.registerCount = uint32_t(m_registers);
        m_handler.signature = signature;
        return true;
    }

private:
    // A register index has no upper bound to meet; it raises the count instead. With 5 registers
    // so far, operand 7 makes it 8.
    bool Register(uint32_t index) {
        uint32_t operand = m_operands[index];
        if (operand == kNoRegister)
            return false;
        if (uint64_t(operand) + 1 > m_registers)
            m_registers = uint64_t(operand) + 1;
        return true;
    }

    bool RegistersFrom(uint32_t first) {
        for (uint32_t i = first; i < m_count; ++i)
            if (!Register(i))
                return false;
        return true;
    }

    // Only records the jump, and returns true so that it fits the chains of conditions in
    // OperandsAreValid.
    bool Target(uint32_t index, uint32_t instruction) {
        m_jumps.push_back({instruction, m_operands[index]});
        return true;
    }

    // The index is checked against the table before its kind is looked up.
    bool Definition(uint32_t index, std::initializer_list<KvScriptDefinitionKind> kinds) {
        uint32_t definition = m_operands[index];
        if (definition >= m_module.definitionCount)
            return false;
        KvScriptDefinitionKind kind = KvScriptEffectiveKindOf(m_module, definition);
        for (KvScriptDefinitionKind allowed : kinds)
            if (kind == allowed)
                return true;
        return false;
    }

    // The operand count is tested first in each chain: m_operands keeps values from earlier
    // instructions, so reading past m_count would check stale ones.
    bool OperandsAreValid(KvScriptOpcode opcode, uint32_t instruction) {
        switch (opcode) {
        case kKvScriptOpcodeGoto:
            return m_count == 1 && Target(0, instruction);
        case kKvScriptOpcodeGotoIfFalse:
        case kKvScriptOpcodeGotoIfTrue:
            return m_count == 2 && Register(0) && Target(1, instruction);
        case kKvScriptOpcodeLoadConstant:
            return m_count == 2 && Register(0) && m_operands[1] < m_module.valueCount;
        case kKvScriptOpcodeCopyRegister:
            return m_count == 2 && RegistersFrom(0);
        case kKvScriptOpcodeReturn:
            return m_count <= 1 && RegistersFrom(0);
        case kKvScriptOpcodeCall:
            return m_count >= 2 &&
                   Definition(0, {kKvScriptDefinitionKindHandler, kKvScriptDefinitionKindForeignHandler,
                                  kKvScriptDefinitionKindGroup}) &&
                   RegistersFrom(1);
        case kKvScriptOpcodeCallIndirect:
            // The callee is in a register, so its kind can't be checked here as it is for a direct
            // call.
            return m_count >= 2 && RegistersFrom(0);
        case kKvScriptOpcodeLoadDefinition:
            return m_count == 2 && Register(0) &&
                   Definition(1, {kKvScriptDefinitionKindConstant, kKvScriptDefinitionKindVariable,
                                  kKvScriptDefinitionKindHandler, kKvScriptDefinitionKindForeignHandler});
        case kKvScriptOpcodeStoreDefinition:
            return m_count == 2 && Register(0) && Definition(1, {kKvScriptDefinitionKindVariable});
        case kKvScriptOpcodeMakeList:
            return m_count >= 1 && RegistersFrom(0);
        case kKvScriptOpcodeMakeArray:
            // One register followed by pairs makes the count odd: 5 operands are 1 and 2 pairs. A
            // count of 0 fails this test too.
            return m_count % 2 == 1 && RegistersFrom(0);
        case kKvScriptOpcodeResetRegisters:
            return RegistersFrom(0);
        default:
            return false;
        }
    }

    const KvScriptModuleRecord &m_module;
    KvScriptHandlerDefinition &m_handler;
    // Wider than the 32-bit counts it sums, so the total can't wrap before Run compares it with
    // the limit.
    uint64_t m_registers = 0;
    uint32_t m_operands[kKvScriptMaxOperands] = {};
    uint32_t m_count = 0;
    std::vector<Jump> m_jumps;
};

// A group without handlers passes.
bool GroupIsValid(const KvScriptModuleRecord &module, const KvScriptGroupDefinition *group) {
    for (uint32_t i = 0; i < group->handlerCount; ++i) {
        KvScriptDefinitionKind kind = KvScriptEffectiveKindOf(module, group->handlers[i]);
        if (kind != kKvScriptDefinitionKindHandler && kind != kKvScriptDefinitionKindForeignHandler)
            return false;
    }
    return true;
}

// Also numbers the variables in definition order: with variables at definitions 1 and 4, they get
// slots 0 and 1 and slotCount becomes 2. slotCount is set only if everything passes, though some
// slot indexes may already be written on failure.
bool DefinitionsAreValid(KvScriptModule *module) {
    KvScriptModuleRecord &stored = module->stored;
    uint32_t slots = 0;
    for (uint32_t i = 0; i < stored.definitionCount; ++i) {
        KvScriptDefinition *definition = stored.definitions[i];
        switch (uint32_t(definition->kind)) {
        case kKvScriptDefinitionKindVariable:
            reinterpret_cast<KvScriptVariableDefinition *>(definition)->slotIndex = slots++;
            break;
        case kKvScriptDefinitionKindHandler:
            if (!HandlerCheck(stored, *reinterpret_cast<KvScriptHandlerDefinition *>(definition)).Run())
                return false;
            break;
        case kKvScriptDefinitionKindForeignHandler:
            // There is no bytecode to check here, only that the type yields a handler signature.
            if (KvScriptHandlerSignatureOf(stored, reinterpret_cast<KvScriptForeignHandlerDefinition *>(definition)->type) ==
                nullptr)
                return false;
            break;
        case kKvScriptDefinitionKindGroup:
            if (!GroupIsValid(stored, reinterpret_cast<const KvScriptGroupDefinition *>(definition)))
                return false;
            break;
        default:
            break;
        }
    }
    module->slotCount = slots;
    return true;
}

} // namespace

// Must run after the type step, whose typeinfos supply the signatures. Whichever check fails, the
// caller gets the same malformed bytecode error with the module's name.
KV_API bool KvScriptValidateModule(KvScriptModuleRef module) {
    if (DefinitionsAreValid(module))
        return true;
    return KvScriptThrowGenericError(KvScriptGenericError::MalformedBytecode, "name", module->stored.name, nullptr);
}
