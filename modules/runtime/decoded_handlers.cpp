/*
 * Turns a handler's bytecode into a table of decoded instructions, made on first request and kept
 * in the handler definition. Decode walks the code twice, first to count and then to fill a single
 * memory block holding the header and all its tables. Calls start with the General step until
 * KvScriptSetPlannedStep is given their plan and picks a more specific or fused one. A plan and
 * its instruction share one index, which is how one is found from the other.
 * KvScriptReleaseDecodedHandlers frees the blocks and the integer types held in them.
 */
#include "modules/runtime/decoded_handlers.h"

#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_number.h"
#include "foundation/kv_value.h"
#include "foundation/kv_typeinfo.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/value_conversion.h"

namespace {

// Walks the handler's instructions in order, calling each(start, next,
// opcode, operands, count) until one does not decode or the code ends.
template <typename Each>
void EachInstruction(const KvScriptModuleRecord &stored, const KvScriptHandlerDefinition *handler, Each &&each) {
    // One buffer serves every instruction, so a callback that needs the operands later must copy
    // them, as Decode does.
    uint32_t operands[kKvScriptMaxOperands];
    uint32_t address = handler->startAddress;
    while (address < handler->finishAddress) {
        uint32_t start = address, count = 0;
        KvScriptOpcode opcode = 0;
        if (!KvScriptDecodeInstruction(stored.bytecode, handler->finishAddress, address, opcode, operands, count))
            return;
        each(start, address, opcode, operands, count);
    }
}

// The result is a set of flags: a type that accepts both kinds has both bits, one that accepts
// neither gives 0.
uint8_t TakesOf(KvTypeInfoRef type) {
    return (KvScriptIsOfPlaceType(kKvNumberTypeInfo, type) ? kKvScriptTakesNumbers : 0) |
           (KvScriptIsOfPlaceType(kKvBooleanTypeInfo, type) ? kKvScriptTakesBooleans : 0);
}

// Parameters are typed by the signature, locals by the module's types.
void FillRegisterTypes(const KvScriptModuleRecord &stored, const KvScriptHandlerDefinition *handler,
                       KvScriptDecodedHandler *decoded) {
    uint32_t parameters = KvHandlerTypeInfoGetParameterCount(handler->signature);
    decoded->parameterCount = parameters;
    decoded->returnType = KvHandlerTypeInfoGetReturnType(handler->signature);
    for (uint32_t i = 0; i < decoded->registerCount; ++i) {
        // Registers hold the parameters first, then the locals: with 2 parameters, register 3 has
        // the type localTypes[1]. A register past both is not given a type here.
        if (i < parameters)
            decoded->registerTypes[i] = KvHandlerTypeInfoGetParameterType(handler->signature, i);
        else if (i - parameters < handler->localTypeCount)
            decoded->registerTypes[i] = KvScriptTypeInfoOf(stored, handler->localTypes[i - parameters]);
        decoded->registerTakes[i] = TakesOf(decoded->registerTypes[i]);
    }
    decoded->returnTakes = TakesOf(decoded->returnType);
    // One parameter with a mode other than in settles the answer, so the loop stops there.
    for (uint32_t i = 0; i < parameters && !decoded->hasOutParameters; ++i)
        decoded->hasOutParameters =
            KvHandlerTypeInfoGetParameterMode(handler->signature, i) != kKvHandlerTypeInfoParameterModeIn;
}

// A LoadConstant whose constant is an integer number and whose register
// takes it as it is becomes a LoadInteger of the integer's bits.
void DecodeIntegerLoad(const KvScriptModuleRecord &stored, const KvScriptDecodedHandler *decoded,
                       KvScriptOpcode &x_opcode, uint32_t *x_operands, uint32_t count) {
    // Both indexes are checked before they are used; a load that fails any test here stays a
    // LoadConstant.
    if (x_opcode != kKvScriptOpcodeLoadConstant || count != 2 || x_operands[0] >= decoded->registerCount ||
        x_operands[1] >= stored.valueCount)
        return;
    KvValueRef constant = stored.values[x_operands[1]];
    uint32_t target = x_operands[0];
    // A register with a null type is untyped and takes any value, so its flags are not consulted.
    if (KvValueGetTypeCode(constant) != kKvValueTypeCodeNumber ||
        !KvNumberIsInteger(static_cast<KvNumberRef>(constant)) ||
        (decoded->registerTypes[target] != nullptr && (decoded->registerTakes[target] & kKvScriptTakesNumbers) == 0))
        return;
    // Opcode and operand must change together, as operand 1 is now the value itself and no longer
    // an index into stored.values. An integer of -1 is held as 4294967295.
    x_opcode = kKvScriptDecodedOpcodeLoadInteger;
    x_operands[1] = uint32_t(KvNumberFetchAsInteger(static_cast<KvNumberRef>(constant)));
}

// A jump's target among the decoded instructions, once all are decoded.
const KvScriptDecodedInstruction *JumpTargetOf(const KvScriptDecodedHandler *decoded,
                                               const KvScriptDecodedInstruction &instruction) {
    uint32_t target = 0;
    switch (instruction.opcode) {
    case kKvScriptOpcodeGoto:
        target = instruction.operands[0];
        break;
    case kKvScriptOpcodeGotoIfFalse:
    case kKvScriptOpcodeGotoIfTrue:
        target = instruction.operands[1];
        break;
    default:
        return nullptr;
    }
    // The subtraction is unsigned, so one comparison rejects targets on both sides. With start 100
    // and finish 140, target 90 wraps to 4294967286, which is not below 40.
    if (target - decoded->start >= decoded->finish - decoded->start)
        return nullptr;
    // A slot holds the instruction's index plus one, leaving 0 to mean that no instruction starts
    // at that address, as for a jump into the middle of one.
    uint32_t slot = decoded->slots[target - decoded->start];
    return slot != 0 ? decoded->instructions + (slot - 1) : nullptr;
}

// A call's step waits for its plan.
KvScriptDecodedStep StepOf(KvScriptOpcode opcode, uint32_t count) {
    // GotoIfTrue and a Return without operands stay General. A GotoIfTrue is only covered by a
    // special step when the comparison before it takes it in.
    switch (opcode) {
    case kKvScriptDecodedOpcodeLoadInteger:
        return KvScriptDecodedStep::LoadInteger;
    case kKvScriptOpcodeGoto:
        return KvScriptDecodedStep::Goto;
    case kKvScriptOpcodeGotoIfFalse:
        return KvScriptDecodedStep::GotoIfFalse;
    case kKvScriptOpcodeReturn:
        return count != 0 ? KvScriptDecodedStep::Return : KvScriptDecodedStep::General;
    default:
        return KvScriptDecodedStep::General;
    }
}

// The step of an integer operation, fused with the conditional jump after
// it where that jump tests the comparison's out register.
KvScriptDecodedStep IntegerStepOf(const KvScriptCallPlan &plan, const KvScriptDecodedInstruction &call,
                                  const KvScriptDecodedInstruction &after) {
    using enum KvScriptIntegerOperation;
    // The step is found by offset, so the steps from Plus on must be declared in the same order as
    // the integer operations.
    uint32_t operation = uint32_t(plan.operation) - uint32_t(Plus);
    auto step = KvScriptDecodedStep(uint32_t(KvScriptDecodedStep::Plus) + operation);
    // Operations before IsGreaterThan yield no condition to jump on and keep their plain step. A
    // comparison is fused only if the jump reads the very register it writes, operand 4.
    if (plan.operation < IsGreaterThan || call.operandCount != 5 || after.operandCount != 2 ||
        after.operands[0] != call.operands[4] ||
        (after.opcode != kKvScriptOpcodeGotoIfFalse && after.opcode != kKvScriptOpcodeGotoIfTrue))
        return step;
    // Each family of fused steps must follow the order of the comparisons too: the operation right
    // after IsGreaterThan gets the step right after the family's first.
    uint32_t comparison = uint32_t(plan.operation) - uint32_t(IsGreaterThan);
    KvScriptDecodedStep first = after.opcode == kKvScriptOpcodeGotoIfFalse
                                    ? KvScriptDecodedStep::IsGreaterThanThenJumpIfFalse
                                    : KvScriptDecodedStep::IsGreaterThanThenJumpIfTrue;
    return KvScriptDecodedStep(uint32_t(first) + comparison);
}

KvScriptDecodedHandler *Decode(const KvScriptModuleRecord &stored, const KvScriptHandlerDefinition *handler) {
    uint32_t start = handler->startAddress;
    // A finish address at or below the start gives an empty range instead of a wrapped one; the
    // walks then visit nothing.
    uint32_t range = handler->finishAddress > start ? handler->finishAddress - start : 0;
    size_t instructionCount = 0, operandCount = 0;
    // This count must match the second walk exactly, since the tables are sized from it.
    EachInstruction(stored, handler, [&](uint32_t, uint32_t, KvScriptOpcode, const uint32_t *, uint32_t count) {
        ++instructionCount;
        operandCount += count;
    });
    uint32_t registers = handler->registerCount;
    // The terms must cover each table laid out below. With 3 registers, a range of 20 and 4
    // instructions with 9 operands in all, that is 6 type references, 5 instructions, 4 plans, 29
    // uint32_t and 3 flag bytes.
    size_t size = sizeof(KvScriptDecodedHandler) + sizeof(KvTypeInfoRef) * registers +
                  sizeof(KvScriptDecodedInstruction) * (instructionCount + 1) +
                  sizeof(KvScriptCallPlan) * instructionCount + sizeof(KvTypeInfoRef) * registers +
                  sizeof(uint32_t) * (size_t(range) + operandCount) + registers;
    void *block = nullptr;
    // Running out of memory is not reported: the error is cleared and the null result tells the
    // caller there is no decoded form. Some entries are read below without being written first,
    // such as unused slots and hasOutParameters, so the block has to arrive zeroed.
    if (!KvMemoryNew(size, &block)) {
        KvErrorReset();
        return nullptr;
    }
    auto decoded = static_cast<KvScriptDecodedHandler *>(block);
    decoded->start = start;
    decoded->finish = start + range;
    decoded->registerCount = registers;
    decoded->instructionCount = uint32_t(instructionCount);
    // The tables follow the header from the widest elements to the narrowest, with the bytes last,
    // so each begins aligned without padding. A change in this order must keep that.
    decoded->registerTypes = reinterpret_cast<KvTypeInfoRef *>(decoded + 1);
    decoded->integerParameters = decoded->registerTypes + registers;
    decoded->integerReturn = nullptr;
    for (uint32_t i = 0; i < registers; ++i)
        decoded->integerParameters[i] = nullptr;
    decoded->plans = reinterpret_cast<KvScriptCallPlan *>(decoded->integerParameters + registers);
    decoded->instructions = reinterpret_cast<KvScriptDecodedInstruction *>(decoded->plans + instructionCount);
    decoded->slots = reinterpret_cast<uint32_t *>(decoded->instructions + instructionCount + 1);
    decoded->operands = decoded->slots + range;
    decoded->registerTakes = reinterpret_cast<uint8_t *>(decoded->operands + operandCount);
    // The types must be in place before the second walk, as DecodeIntegerLoad consults them.
    FillRegisterTypes(stored, handler, decoded);
    uint32_t index = 0, firstOperand = 0, end = start;
    EachInstruction(stored, handler, [&](uint32_t at, uint32_t next, KvScriptOpcode opcode, const uint32_t *operands,
                                         uint32_t count) {
        uint32_t *own = decoded->operands + firstOperand;
        for (uint32_t i = 0; i < count; ++i)
            own[i] = operands[i];
        // JumpTargetOf subtracts the handler's start from the operand, so a jump's operand must be
        // an address within the bytecode by then. It is resolved in the handler's own copy.
        KvScriptResolveJumpOperand(opcode, at, own, count);
        DecodeIntegerLoad(stored, decoded, opcode, own, count);
        decoded->instructions[index] = {next, opcode, StepOf(opcode, count), count, own, &decoded->plans[index],
                                        nullptr};
        firstOperand += count;
        decoded->slots[at - start] = ++index;
        end = next;
    });
    // The extra entry marks where decoding stopped, either the end of the code or the first
    // instruction that did not decode. It also lets the last real instruction look at its
    // successor.
    decoded->instructions[index] = {end,    kKvScriptDecodedOpcodeUndecoded, KvScriptDecodedStep::Undecoded, 0,
                                    decoded->operands, nullptr, nullptr};
    // A jump may lead forward, so targets are looked up only after every slot is filled.
    for (uint32_t i = 0; i < index; ++i)
        decoded->instructions[i].target = JumpTargetOf(decoded, decoded->instructions[i]);
    return decoded;
}

} // namespace

const KvScriptDecodedHandler *KvScriptDecodeHandler(const KvScriptModule *module,
                                                    const KvScriptHandlerDefinition *handler) {
    // A failed decode leaves the state null, so the next call tries again. The definition is const
    // to callers, but this cached field is written through the cast.
    if (handler->decodedState == nullptr)
        const_cast<KvScriptHandlerDefinition *>(handler)->decodedState = Decode(module->stored, handler);
    return static_cast<const KvScriptDecodedHandler *>(handler->decodedState);
}

// x_known owns a reference to the type it holds, which is why replacing it involves a release and
// a retain. It is left untouched when the result is false.
bool KvScriptLearnIntegerImport(const KvScriptImportMemo &memo, KvTypeInfoRef valueType, KvTypeInfoRef placeType,
                                KvTypeInfoRef &x_known) {
    if (!KvScriptMemoMakesInteger(memo, valueType, placeType))
        return false;
    KvValueRelease(x_known);
    x_known = static_cast<KvTypeInfoRef>(KvValueRetain(valueType));
    return true;
}

// The plan must be an element of this handler's own plans table, because its position there gives
// the instruction to change.
void KvScriptSetPlannedStep(const KvScriptDecodedHandler *decoded, const KvScriptCallPlan *plan) {
    // The handler's own block, made writable here.
    size_t index = size_t(plan - decoded->plans);
    auto &call = const_cast<KvScriptDecodedInstruction &>(decoded->instructions[index]);
    switch (plan->kind) {
    case KvScriptCallPlanKind::Handler:
        call.step = KvScriptDecodedStep::PlannedHandler;
        break;
    case KvScriptCallPlanKind::IntegerOperation:
        // The Undecoded step after the last instruction takes no fusion.
        call.step = IntegerStepOf(*plan, call, decoded->instructions[index + 1]);
        // A LoadInteger of the right operand just before is done with it.
        if (index > 0 && call.operandCount == 5) {
            // The fused load steps must run parallel to all steps from Plus on, including those
            // with a jump. For example, a load into register 7, a comparison with operand 3 equal
            // to 7 and operand 4 equal to 9, then a GotoIfFalse on 9 give the load one step for
            // all three. The call keeps its own step, so a jump landing directly on it still
            // works.
            auto &load = const_cast<KvScriptDecodedInstruction &>(decoded->instructions[index - 1]);
            if (load.step == KvScriptDecodedStep::LoadInteger && load.operands[0] == call.operands[3])
                load.step = KvScriptDecodedStep(uint32_t(call.step) + uint32_t(KvScriptDecodedStep::LoadIntegerThenPlus) -
                                                uint32_t(KvScriptDecodedStep::Plus));
        }
        break;
    default:
        call.step = KvScriptDecodedStep::General;
        break;
    }
}

void KvScriptReleaseDecodedHandlers(KvScriptModule *module) {
    KvScriptModuleRecord &stored = module->stored;
    for (uint32_t i = 0; i < stored.definitionCount; ++i) {
        // Definitions may have gaps, and the cast below is valid only for the handler kind.
        if (stored.definitions[i] == nullptr || uint32_t(stored.definitions[i]->kind) != kKvScriptDefinitionKindHandler)
            continue;
        auto handler = reinterpret_cast<KvScriptHandlerDefinition *>(stored.definitions[i]);
        if (auto decoded = static_cast<KvScriptDecodedHandler *>(handler->decodedState)) {
            // Decode sets every entry to null, so those never learned hold no reference. The
            // registerTypes entries are not released because Decode does not retain them.
            for (uint32_t r = 0; r < decoded->registerCount; ++r)
                KvValueRelease(decoded->integerParameters[r]);
            KvValueRelease(decoded->integerReturn);
        }
        KvMemoryDelete(handler->decodedState);
        // Clearing the pointer keeps the freed block from being used again and lets a later
        // request decode afresh.
        handler->decodedState = nullptr;
    }
}
