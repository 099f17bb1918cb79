// The interpreter's state, shared by its loop, its calls and the foreign
// call path: one execution per entry into KvScriptExecuteHandler, one frame
// per active bytecode call.
#pragma once

#include "foundation/kv_value.h"
#include "foundation/value_internal.h"
#include "modules/runtime/decoded_handlers.h"
#include "modules/runtime/instruction_decoding.h"
#include "modules/runtime/module_instance.h"
#include "modules/runtime/value_conversion.h"

// A recursion pops several scalar results a level before the pushes down
// the next branch take them back; fewer kept would free and remake them.
constexpr uint32_t kKvScriptRecycledValueLimit = 32;

// A register's value kept without a box: an integer number, null (the
// result of an integer row done in the loop), or the bytes of a foreign
// value of plain contents. Its type is set only while the register's
// boxed value is empty (every store of a box clears it), and it is boxed
// as soon as anything but the scalar paths reads the register.
struct KvScriptUnboxed {
    KvTypeInfoRef type; // kKvNumberTypeInfo for an integer number, kKvNullTypeInfo for null, else the foreign type; null for none
    union {
        int32_t integer;
        uint8_t bytes[8];
    };
};

struct KvScriptFrame {
    KvScriptFrame *caller; // null for the entry frame; the next spare frame
    size_t capacity;       // bytes of the frame's block
    // A spare frame's: the execution's frame epoch when it was freed. Its
    // fields from module to unboxed still describe the decoded handler it
    // last ran while the epoch is the execution's.
    uint32_t epoch;
    KvScriptInstance *instance; // retained unless borrowed from the caller's frame, which outlives it
    bool ownsInstance;
    KvScriptModule *module;
    const KvScriptHandlerDefinition *handler;
    const KvScriptDecodedHandler *decoded; // the handler's instructions, or null
    uint32_t definition; // the handler's index, for names in errors
    KvTypeInfoRef signature;
    uint32_t parameterCount;
    bool hasOutParameters; // out or inout
    uint32_t returnOffset;   // the caller's resume offset
    uint32_t resultRegister; // the caller's
    bool resultTakesNumbers; // set by a planned push whose result register takes numbers as they are
    // The caller's decoded instruction to resume at, where a planned push
    // knew it; else null.
    const KvScriptDecodedInstruction *resume;
    uint32_t *argumentRegisters; // the caller's, kept for out and inout parameters
    uint32_t registerCount;
    KvValueRef *registers; // null is empty, unless its unboxed value is set
    KvScriptUnboxed *unboxed; // per register
};

struct KvScriptExecution {
    bool failed;
    KvScriptFrame *frame;
    uint32_t next; // the offset after the current instruction, or where it jumps to
    KvScriptOpcode opcode;
    const uint32_t *operands; // the decoded instruction's, or operandBuffer
    uint32_t operandCount;
    uint32_t operandBuffer[kKvScriptMaxOperands]; // for an instruction decoded as it runs
    KvScriptCallPlan *plan; // the decoded instruction's, or null
    // Where an unboxed return resumes its caller, or null when the offset
    // in next must be looked up.
    const KvScriptDecodedInstruction *resume;
    KvValueRef *arguments;
    uint32_t argumentCount;
    KvValueRef *result;
    // Frames popped, kept for the next push: a call tree pushes and pops
    // frames of the same handlers over and over.
    KvScriptFrame *spare;
    // Counts frames freed that owned their instance: releasing one may end
    // a module and its decoded handlers, which a spare frame of an earlier
    // epoch may still name.
    uint32_t frameEpoch;
    // Foreign values of plain contents that popped frames held the only
    // reference to, refilled by later foreign calls instead of new ones.
    struct Recycled {
        KvValueRef value;
        KvTypeInfoRef type; // the value's
    } recycled[kKvScriptRecycledValueLimit];
    uint32_t recycledCount;
    // A foreign type found to be a builtin bool by a conditional jump
    // (retained), so that the next jump on one needs no resolution.
    KvTypeInfoRef booleanType;
    // A builtin scalar type's, which plain contents share their moves with.
    const KvForeignTypeDescriptor *plainScalar;
    // Foreign types found to have plain contents as frames popped
    // (retained; null for none), asked again without their descriptor.
    KvTypeInfoRef plainTypes[2];
    // Arguments and returns of a call tree convert the same pairs of types.
    KvScriptImportMemo importMemo;
};

// A recycled foreign value of that type, or null; the caller takes its
// reference. The last one recycled is the likeliest.
inline KvValueRef KvScriptTakeRecycledValue(KvScriptExecution &execution, KvTypeInfoRef type) {
    for (uint32_t i = execution.recycledCount; i > 0; --i) {
        if (execution.recycled[i - 1].type != type)
            continue;
        KvValueRef value = execution.recycled[i - 1].value;
        execution.recycled[i - 1] = execution.recycled[--execution.recycledCount];
        return value;
    }
    return nullptr;
}

// A definition a Call or LoadDefinition names, externals resolved: the
// module and instance it runs in.
struct KvScriptCallee {
    KvScriptModule *module;
    KvScriptInstance *instance;
    const KvScriptDefinition *definition;
};
KvScriptCallee KvScriptResolveDefinition(KvScriptInstance *instance, uint32_t index);

// Register access of the current frame. Reading an empty register raises the
// unassigned-variable error; storing checks the register's type.
KvTypeInfoRef KvScriptRegisterType(const KvScriptFrame *frame, uint32_t index);
bool KvScriptReadRegister(const KvScriptFrame *frame, uint32_t index, KvValueRef &r_value);
// A temporary takes any value as it is; the decoded types answer inline.
inline bool KvScriptIsTemporary(const KvScriptFrame *frame, uint32_t index) {
    if (const KvScriptDecodedHandler *decoded = frame->decoded; decoded != nullptr && index < decoded->registerCount)
        return decoded->registerTypes[index] == nullptr;
    return KvScriptRegisterType(frame, index) == nullptr;
}
// KvValueRetain and KvValueRelease with the count kept inline, for the
// paths that store a value per instruction.
inline KvValueRef KvScriptRetainValue(KvValueRef value) {
    KvValueHeader(value)->references++;
    return value;
}
inline void KvScriptReleaseValue(KvValueRef value) {
    if (value != nullptr && KvValueHeader(value)->references != 1)
        KvValueHeader(value)->references--;
    else
        KvValueRelease(value);
}
// Stores a value the caller has retained into a register that takes it as
// it is (a temporary, or a typed register of the value's own type).
inline void KvScriptPutRegister(KvScriptFrame *frame, uint32_t index, KvValueRef value) {
    KvValueRef previous = frame->registers[index];
    frame->registers[index] = value;
    frame->unboxed[index].type = nullptr;
    KvScriptReleaseValue(previous);
}
// The register's unboxed value, or null when it is boxed or empty.
inline const KvScriptUnboxed *KvScriptUnboxedOf(const KvScriptFrame *frame, uint32_t index) {
    if (frame->registers[index] != nullptr || frame->unboxed[index].type == nullptr)
        return nullptr;
    return &frame->unboxed[index];
}
// Stores an unboxed value into a register that takes its boxed value as it
// is.
inline void KvScriptPutUnboxed(KvScriptFrame *frame, uint32_t index, const KvScriptUnboxed &value) {
    KvValueRef previous = frame->registers[index];
    frame->unboxed[index] = value;
    if (previous != nullptr) {
        frame->registers[index] = nullptr;
        KvScriptReleaseValue(previous);
    }
}
// Gives an unboxed register its boxed value; true with nothing done for
// any other register.
bool KvScriptBoxRegister(const KvScriptFrame *frame, uint32_t index);
bool KvScriptStoreRegister(KvScriptFrame *frame, uint32_t index, KvValueRef value);

// Pushes the entry frame of an execution: the arguments converted to the
// parameter types, out parameters empty.
bool KvScriptPushEntryFrame(KvScriptExecution &execution, const KvScriptCallee &callee, KvValueRef *arguments,
                            uint32_t count);

// Calls from the current frame: result register, then argument registers.
bool KvScriptPushHandlerFrame(KvScriptExecution &execution, const KvScriptCallee &callee,
                              const uint32_t *registers, uint32_t count);
// A call no plan serves, or one whose registers' values its plan's fast
// path does not take: resolved and checked as it runs.
bool KvScriptExecuteGeneralCall(KvScriptExecution &execution);
// A call a plan of kind Handler made: no argument count to check, no out
// parameters to keep.
bool KvScriptPushPlannedFrame(KvScriptExecution &execution, const KvScriptCallPlan &plan,
                              const uint32_t *registers);
bool KvScriptCallHandlerValue(KvScriptExecution &execution, KvHandlerRef handler, const uint32_t *registers,
                              uint32_t count);
bool KvScriptCallGroup(KvScriptExecution &execution, const KvScriptCallee &group, const uint32_t *registers,
                       uint32_t count);
bool KvScriptReturnFromFrame(KvScriptExecution &execution, KvValueRef value);
// A foreign handler called from a frame (result register, then argument
// registers).
bool KvScriptCallForeignHandler(KvScriptExecution &execution, const KvScriptCallee &callee,
                                const uint32_t *registers, uint32_t count);
// The foreign handler's value once bound, or the null value when it cannot
// be bound here.
bool KvScriptEvaluateForeignHandler(KvScriptInstance *instance, const KvScriptForeignHandlerDefinition *handler,
                                    KvValueRef &r_value);

// A register's value whose last reference a popped frame held: kept for a
// later foreign call to refill, or released.
void KvScriptDropLastReference(KvScriptExecution &execution, KvValueRef value);
// A popped frame's reference to a register's value.
[[gnu::always_inline]] inline void KvScriptDropReference(KvScriptExecution &execution, KvValueRef value) {
    if (KvValueHeader(value)->references != 1)
        KvValueHeader(value)->references--;
    else
        KvScriptDropLastReference(execution, value);
}
// Empties a popped frame and keeps it for a later push: its registers are
// left empty, so that a push of the same handler need not clear them.
[[gnu::always_inline]] inline void KvScriptFreeFrame(KvScriptExecution &execution, KvScriptFrame *frame) {
    KvValueRef *held = frame->registers;
    KvValueRef *end = held + frame->registerCount;
    KvScriptUnboxed *unboxed = frame->unboxed;
    // Most registers of a recursion hold nothing boxed: four are tested at
    // once.
    for (; end - held >= 4; held += 4, unboxed += 4) {
        unboxed[0].type = nullptr;
        unboxed[1].type = nullptr;
        unboxed[2].type = nullptr;
        unboxed[3].type = nullptr;
        if ((uintptr_t(held[0]) | uintptr_t(held[1]) | uintptr_t(held[2]) | uintptr_t(held[3])) == 0)
            continue;
        for (KvValueRef *each = held; each != held + 4; ++each)
            if (KvValueRef value = *each) {
                *each = nullptr;
                KvScriptDropReference(execution, value);
            }
    }
    for (; held != end; ++held, ++unboxed) {
        unboxed->type = nullptr;
        if (KvValueRef value = *held) {
            *held = nullptr;
            KvScriptDropReference(execution, value);
        }
    }
    frame->epoch = execution.frameEpoch;
    if (frame->ownsInstance) {
        KvScriptReleaseInstance(frame->instance);
        ++execution.frameEpoch;
    }
    frame->caller = execution.spare;
    execution.spare = frame;
}
// Frees the spare frames and recycled values at the end of an execution.
void KvScriptFreeSpareFrames(KvScriptExecution &execution);
