// What every call of a handler needs, worked out once on its first call:
// its instructions decoded, so that the interpreter finds each by its
// offset instead of decoding its bytes every time it runs, and the type of
// each register.
#pragma once

#include "modules/runtime/instruction_decoding.h"
#include "modules/runtime/integer_operations.h"
#include "modules/runtime/module_instance.h"
#include "modules/runtime/value_conversion.h"

// What a Call instruction calls, worked out on its first run and kept: the
// definition resolved through imports, and the callee's decoded state or
// the binding of a builtin row a scalar call serves.
enum class KvScriptCallPlanKind : uint8_t {
    Unplanned,
    General, // the full resolution and checks on every run
    Handler, // a bytecode handler of in parameters only
    Scalar,  // a scalar call whose registers' types fit its slots
    IntegerPair, // a scalar call of two 32-bit integers in and one scalar out
    Counted,     // a scalar call of one inout scalar and a scalar result
    IntegerOperation, // an IntegerPair row of the builtin arithmetic module, done in the loop
};
struct KvScriptDecodedHandler;
struct KvScriptBoundForeignHandler;
struct KvScriptCallPlan {
    KvScriptCallPlanKind kind;
    bool imported; // runs in its module's shared instance, else in the caller's
    KvScriptModule *module;
    const KvScriptDefinition *definition;
    const KvScriptDecodedHandler *callee;      // Handler
    bool resultTakesNumbers; // Handler: the result register takes numbers as they are
    const KvScriptBoundForeignHandler *bound;  // Scalar, IntegerPair, Counted, IntegerOperation
    // IntegerOperation: the row's, its 32-bit integer type and its out
    // value's type; the result register is a temporary.
    KvScriptIntegerOperation operation;
    KvTypeInfoRef integerType;
    KvTypeInfoRef outType;
};

// Decoded only, never in bytecode: a LoadConstant of an integer number
// into a register that takes numbers as they are, which keeps it unboxed.
// Its operands: the register, the integer's bits.
constexpr KvScriptOpcode kKvScriptDecodedOpcodeLoadInteger = 16;
// Decoded only: the end of the decoded instructions, after the last one;
// the interpreter decodes from its offset on as it runs.
constexpr KvScriptOpcode kKvScriptDecodedOpcodeUndecoded = 17;

// The steps of an integer row: each operation, then each comparison whose
// out value the next instruction, a GotoIfFalse or GotoIfTrue, tests, the
// jump decided with the comparison.
#define KV_SCRIPT_INTEGER_STEPS(X)                                                                                 \
    X(Plus) X(Minus) X(Times) X(Over) X(Mod) X(IsGreaterThan) X(IsGreaterThanOrEqualTo) X(IsLessThan)              \
    X(IsLessThanOrEqualTo) X(EqualTo) X(NotEqualTo) X(IsGreaterThanThenJumpIfFalse)                               \
    X(IsGreaterThanOrEqualToThenJumpIfFalse) X(IsLessThanThenJumpIfFalse) X(IsLessThanOrEqualToThenJumpIfFalse)   \
    X(EqualToThenJumpIfFalse) X(NotEqualToThenJumpIfFalse) X(IsGreaterThanThenJumpIfTrue)                         \
    X(IsGreaterThanOrEqualToThenJumpIfTrue) X(IsLessThanThenJumpIfTrue) X(IsLessThanOrEqualToThenJumpIfTrue)      \
    X(EqualToThenJumpIfTrue) X(NotEqualToThenJumpIfTrue)
#define KV_SCRIPT_STEP_NAME(Name) Name,
#define KV_SCRIPT_LOAD_STEP_NAME(Name) LoadIntegerThen##Name,

// How the interpreter loop runs a decoded instruction, set as it is
// decoded and again once its call is planned, so that one switch picks the
// path; any step whose registers hold something else goes the general way.
enum class KvScriptDecodedStep : uint8_t {
    General,
    LoadInteger,
    Goto,
    GotoIfFalse,
    Return, // of a register
    Undecoded,
    PlannedHandler,
    // IntegerOperation plans, one step per operation, then each of those
    // after a LoadInteger of its right operand, which is done with it.
    KV_SCRIPT_INTEGER_STEPS(KV_SCRIPT_STEP_NAME)
    KV_SCRIPT_INTEGER_STEPS(KV_SCRIPT_LOAD_STEP_NAME)
};
#undef KV_SCRIPT_STEP_NAME
#undef KV_SCRIPT_LOAD_STEP_NAME
#undef KV_SCRIPT_INTEGER_STEPS

struct KvScriptDecodedInstruction {
    uint32_t next; // the offset after it
    KvScriptOpcode opcode;
    KvScriptDecodedStep step;
    uint32_t operandCount;
    const uint32_t *operands;                  // in the handler's operand array
    KvScriptCallPlan *plan;                    // its own, filled for a call as it first runs
    const KvScriptDecodedInstruction *target; // a jump's, where it jumps to a decoded instruction; else null
};

struct KvScriptDecodedHandler {
    uint32_t start;  // the handler's code range
    uint32_t finish;
    uint32_t *slots; // per offset of the range: the index of the instruction starting there, plus one; 0 for none
    // In the order of their offsets, each ending where the next starts,
    // then one Undecoded.
    KvScriptDecodedInstruction *instructions;
    uint32_t instructionCount; // the Undecoded one not counted
    KvScriptCallPlan *plans; // per instruction
    uint32_t *operands;
    uint32_t registerCount;
    KvTypeInfoRef *registerTypes; // per register: its parameter's or local's type, null for a temporary
    bool hasOutParameters;        // out or inout
    uint32_t parameterCount;      // the signature's, asked once
    KvTypeInfoRef returnType;
    uint8_t returnTakes;          // kKvScriptTakes... flags
    uint8_t *registerTakes;       // per register
    // A foreign type the import memo found to enter each parameter, and
    // the return, as the number of its 32-bit contents (retained; null for
    // none yet): one compare where a call tree passes the same type.
    KvTypeInfoRef *integerParameters; // per register, the parameters' used
    mutable KvTypeInfoRef integerReturn;
};

// The import memo's answer for a foreign value of that type entering that
// place as an integer; a yes is kept in x_known for the next call.
bool KvScriptLearnIntegerImport(const KvScriptImportMemo &memo, KvTypeInfoRef valueType, KvTypeInfoRef placeType,
                                KvTypeInfoRef &x_known);
// The type enters the place as an integer, as the decoded handler or the
// memo knows; false for none.
[[gnu::always_inline]] inline bool KvScriptMakesInteger(const KvScriptImportMemo &memo, KvTypeInfoRef valueType,
                                                        KvTypeInfoRef placeType, KvTypeInfoRef &x_known) {
    return valueType != nullptr &&
           (valueType == x_known || KvScriptLearnIntegerImport(memo, valueType, placeType, x_known));
}

// The handler's decoded state, made on first use (its instructions from
// the start of its code up to the first one that does not decode); null
// when there is no memory for it.
const KvScriptDecodedHandler *KvScriptDecodeHandler(const KvScriptModule *module,
                                                    const KvScriptHandlerDefinition *handler);
inline const KvScriptDecodedHandler *KvScriptDecodedHandlerOf(const KvScriptModule *module,
                                                              const KvScriptHandlerDefinition *handler) {
    if (handler->decodedState != nullptr)
        return static_cast<const KvScriptDecodedHandler *>(handler->decodedState);
    return KvScriptDecodeHandler(module, handler);
}
// The step of a decoded Call once its plan is made.
void KvScriptSetPlannedStep(const KvScriptDecodedHandler *decoded, const KvScriptCallPlan *plan);
// Frees every handler's decoded instructions as the module dies.
void KvScriptReleaseDecodedHandlers(KvScriptModule *module);
