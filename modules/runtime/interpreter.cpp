// The register machine: KvScriptExecuteHandler, its instruction loop, and
// how an error leaves it with one backtrace level per active frame.
#include <cstring>

#include "foundation/foreign_internal.h"
#include "foundation/kv_array.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/value_internal.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "modules/runtime/interpreter.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/planned_frames.h"
#include "modules/runtime/runtime_errors.h"
#include "modules/runtime/scalar_foreign_calls.h"
#include "modules/runtime/value_conversion.h"

namespace {

// Shared by all executions. KvScriptExecuteHandler sets it for the length of a run and then puts
// the previous module back, so a nested run leaves the outer one's module current again. No
// reference is taken on it.
KvScriptModuleRef s_currentModule = nullptr;
// Both hooks are optional and run around handlers of widget modules. What the entry hook returns
// is handed to the exit hook as its token; without an entry hook the token is null.
KvScriptWidgetEntryHook s_entryHook = nullptr;
KvScriptWidgetExitHook s_exitHook = nullptr;


// KvScriptTestBoolean, the foreign bool type it last accepted remembered.
bool TestBoolean(KvScriptExecution &execution, KvValueRef value, bool &r_isBoolean) {
    // Holds for the three quick returns below; on the last path KvScriptTestBoolean gives the
    // answer.
    r_isBoolean = true;
    if (value == kKvTrue)
        return true;
    uint32_t code = KvValueTypeCodeOf(value);
    // True was matched by its address above, so a boolean that gets here is false.
    if (code == kKvValueTypeCodeBoolean)
        return false;
    bool foreign = code == kKvValueTypeCodeForeignValue;
    if (foreign && static_cast<__KvForeignValue *>(value)->typeinfo == execution.booleanType)
        return static_cast<__KvForeignValue *>(value)->contents[0] != 0;
    bool truth = KvScriptTestBoolean(value, r_isBoolean);
    if (foreign && r_isBoolean) {
        KvValueRelease(execution.booleanType);
        // The type is retained because later tests compare its address alone: were it freed,
        // another type could turn up at the same address and be taken for it.
        // KvScriptExecuteHandler drops this reference at the end of the run.
        execution.booleanType = static_cast<KvTypeInfoRef>(KvValueRetain(static_cast<__KvForeignValue *>(value)->typeinfo));
    }
    return truth;
}

// The slow half of ExecuteConditionalJump. It reads the register as a boxed value, raises
// NotABooleanValue for anything that is no boolean, and through TestBoolean remembers a foreign
// bool's type, so that the next jump on that type can take the quick half.
[[gnu::noinline]] bool ExecuteBoxedConditionalJump(KvScriptExecution &execution, bool jumpWhen) {
    KvValueRef value = nullptr;
    if (!KvScriptReadRegister(execution.frame, execution.operands[0], value))
        return false;
    bool isBoolean = false;
    bool truth = TestBoolean(execution, value, isBoolean);
    if (!isBoolean)
        return KvScriptThrowNamedError(KvScriptNamedError::NotABooleanValue, "value", value, nullptr);
    // execution.next already points past the jump, so a jump not taken needs no work.
    if (truth == jumpWhen)
        execution.next = execution.operands[1];
    return true;
}

// A foreign bool of the type the last jump accepted, boxed or not,
// decides here; anything else goes the general way, boxed.
[[gnu::always_inline]] inline bool ExecuteConditionalJump(KvScriptExecution &execution, bool jumpWhen) {
    const KvScriptFrame *frame = execution.frame;
    uint32_t index = execution.operands[0];
    const uint8_t *contents = nullptr;
    // A box wins over the unboxed cell, which counts only while the register holds no box. The
    // test for a remembered type in the second branch matters: an unset register has a null type,
    // which would equal a null booleanType and have stale bytes read as a bool.
    if (KvValueRef value = frame->registers[index]) {
        if (KvValueTypeCodeOf(value) == kKvValueTypeCodeForeignValue &&
            static_cast<__KvForeignValue *>(value)->typeinfo == execution.booleanType)
            contents = static_cast<__KvForeignValue *>(value)->contents;
    } else if (frame->unboxed[index].type == execution.booleanType && execution.booleanType != nullptr) {
        contents = frame->unboxed[index].bytes;
    }
    if (contents == nullptr)
        return ExecuteBoxedConditionalJump(execution, jumpWhen);
    if ((contents[0] != 0) == jumpWhen)
        execution.next = execution.operands[1];
    return true;
}

// A register that is not a temporary may have a type to meet, so the constant goes through
// KvScriptStoreRegister, which can fail. A temporary takes it as it is, with a reference retained
// for the register.
bool ExecuteLoadConstant(KvScriptExecution &execution) {
    KvScriptFrame *frame = execution.frame;
    uint32_t target = execution.operands[0];
    KvValueRef constant = frame->module->stored.values[execution.operands[1]];
    if (!KvScriptIsTemporary(frame, target))
        return KvScriptStoreRegister(frame, target, constant);
    KvScriptPutRegister(frame, target, KvScriptRetainValue(constant));
    return true;
}

// Operand 1 is the integer itself in unsigned form, not an index into the module's values:
// 4294967295 stands for -1. RunDecodedStep normally does this load; this is the form the general
// switch uses.
void ExecuteLoadInteger(KvScriptExecution &execution) {
    KvScriptUnboxed integer;
    integer.type = kKvNumberTypeInfo;
    integer.integer = int32_t(execution.operands[1]);
    KvScriptPutUnboxed(execution.frame, execution.operands[0], integer);
}

// Reading boxes the source if need be, and storing applies the target's type; either step can fail
// and then ends the run.
bool ExecuteCopy(KvScriptExecution &execution) {
    KvValueRef value = nullptr;
    return KvScriptReadRegister(execution.frame, execution.operands[1], value) &&
           KvScriptStoreRegister(execution.frame, execution.operands[0], value);
}

[[gnu::always_inline]] inline bool ExecuteReturn(KvScriptExecution &execution) {
    KvValueRef value = execution.operandCount != 0 ? execution.frame->registers[execution.operands[0]] : kKvNull;
    // A return without operands gives null, which is a real value, so a null pointer here means
    // that operand 0 names a register without a box. Reading operands[0] below is therefore valid.
    if (value == nullptr) {
        const KvScriptUnboxed *unboxed = KvScriptUnboxedOf(execution.frame, execution.operands[0]);
        // An unboxed return may be declined, for instance where it cannot be taken as it is; the
        // value is then boxed by KvScriptReadRegister and returned the ordinary way.
        if (unboxed != nullptr && KvScriptReturnUnboxed(execution, *unboxed))
            return true;
        if (!KvScriptReadRegister(execution.frame, execution.operands[0], value))
            return false;
    }
    return KvScriptReturnFromFrame(execution, value);
}

// An integer pair row of the builtin arithmetic module whose result goes
// to a temporary and whose out value to another register is done in the
// loop.
void PlanIntegerOperation(const KvScriptFrame *frame, const KvScriptForeignHandlerDefinition *foreign,
                          const uint32_t *registers, KvScriptCallPlan &x_plan) {
    // The registers are result, left, right and out, in that order. If result and out were the
    // same register, the null result and the out value would overwrite each other, so such a call
    // keeps its IntegerPair plan.
    if (x_plan.kind != KvScriptCallPlanKind::IntegerPair || registers[0] == registers[3] ||
        !KvScriptIsTemporary(frame, registers[0]))
        return;
    KvScriptIntegerOperation operation = KvScriptIntegerOperationOf(x_plan.module, foreign);
    const KvScriptForeignSlot *slots = x_plan.bound->parameters;
    // Relies on the order of KvScriptIntegerOperation: the comparisons come after the arithmetic
    // ones, from IsGreaterThan on. A new arithmetic operation must be placed before it, or its out
    // value would be expected to be a bool.
    bool comparison = operation >= KvScriptIntegerOperation::IsGreaterThan;
    KvScriptScalarKind out = comparison ? KvScriptScalarKind::Bool : KvScriptScalarKind::SInt32;
    // Both parameters must share one foreign type, since the plan keeps a single integerType to
    // compare operands with.
    if (operation == KvScriptIntegerOperation::None || slots[0].foreignType != slots[1].foreignType ||
        slots[2].scalar != out)
        return;
    // The bound row stays in the plan, because ExecuteCall still calls it when TryIntegerOperation
    // declines.
    x_plan.kind = KvScriptCallPlanKind::IntegerOperation;
    x_plan.operation = operation;
    x_plan.integerType = slots[0].foreignType;
    x_plan.outType = slots[2].foreignType;
}

// The call's result register of a decoded frame takes a number as it is,
// so that an unboxed return may leave it unboxed.
bool ResultTakesNumbers(const KvScriptFrame *frame, uint32_t target) {
    // A null register type means that the register is untyped and takes anything. Frames without
    // decoded instructions, and targets past the register count, answer false, which merely
    // forgoes the shortcut.
    const KvScriptDecodedHandler *decoded = frame->decoded;
    return decoded != nullptr && target < decoded->registerCount &&
           (decoded->registerTypes[target] == nullptr || (decoded->registerTakes[target] & kKvScriptTakesNumbers) != 0);
}

// A plan of kind General where the fast paths never apply; left unplanned
// until a foreign handler is bound, which the general path does.
void MakeCallPlan(const KvScriptExecution &execution, KvScriptCallPlan &plan) {
    // Works on a local plan and copies it out at the end. The early return for an unbound foreign
    // handler thus leaves the caller's plan Unplanned, and the next execution of the call tries
    // again.
    const KvScriptFrame *frame = execution.frame;
    uint32_t index = execution.operands[0];
    KvScriptCallee callee = KvScriptResolveDefinition(frame->instance, index);
    bool imported = uint32_t(frame->module->stored.definitions[index]->kind) == kKvScriptDefinitionKindExternal;
    KvScriptCallPlan made = {KvScriptCallPlanKind::General, imported, callee.module, callee.definition, nullptr,
                             false, nullptr, KvScriptIntegerOperation::None, nullptr, nullptr};
    // Operand 0 names the callee and operand 1 the result register; the arguments follow. The
    // count passed on therefore includes the result register.
    const uint32_t *registers = execution.operands + 1;
    uint32_t count = execution.operandCount - 1;
    switch (uint32_t(callee.definition->kind)) {
    case kKvScriptDefinitionKindHandler: {
        auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(callee.definition);
        const KvScriptDecodedHandler *decoded = KvScriptDecodedHandlerOf(callee.module, handler);
        // A handler with two parameters needs a count of 3: the result and two arguments. Out
        // parameters or a different count keep the plan General, so KvScriptPushHandlerFrame deals
        // with them on each call.
        if (decoded != nullptr && !decoded->hasOutParameters && count == decoded->parameterCount + 1) {
            made.kind = KvScriptCallPlanKind::Handler;
            made.callee = decoded;
            made.resultTakesNumbers = ResultTakesNumbers(frame, registers[0]);
        }
        break;
    }
    case kKvScriptDefinitionKindForeignHandler: {
        auto foreign = reinterpret_cast<const KvScriptForeignHandlerDefinition *>(callee.definition);
        if (foreign->bindingState == nullptr)
            return;
        const KvScriptBoundForeignHandler *bound = KvScriptBoundStateOf(foreign);
        if (KvScriptScalarCallFits(frame, *bound, registers, count)) {
            // The kinds are tried from the most specific to the least. An IntegerPair may then be
            // raised to IntegerOperation by PlanIntegerOperation, which needs made.bound to be set
            // already.
            made.kind = KvScriptIsIntegerPairRow(*bound) ? KvScriptCallPlanKind::IntegerPair
                        : KvScriptIsCountedRow(*bound)   ? KvScriptCallPlanKind::Counted
                                                          : KvScriptCallPlanKind::Scalar;
            made.bound = bound;
            PlanIntegerOperation(frame, foreign, registers, made);
        }
        break;
    }
    default:
        break;
    }
    plan = made;
}

} // namespace

// Resolves the callee afresh on each call and relies on no plan, which makes it the fallback for
// every kind of callee: script handlers get a frame, groups choose among their members, and the
// rest are called as foreign handlers.
bool KvScriptExecuteGeneralCall(KvScriptExecution &execution) {
    KvScriptCallee callee = KvScriptResolveDefinition(execution.frame->instance, execution.operands[0]);
    const uint32_t *registers = execution.operands + 1;
    uint32_t count = execution.operandCount - 1;
    switch (uint32_t(callee.definition->kind)) {
    case kKvScriptDefinitionKindHandler:
        return KvScriptPushHandlerFrame(execution, callee, registers, count);
    case kKvScriptDefinitionKindGroup:
        return KvScriptCallGroup(execution, callee, registers, count);
    default:
        return KvScriptCallForeignHandler(execution, callee, registers, count);
    }
}

namespace {

// Declared early because it and ExecuteCall call each other. Keeping it out of line also lets
// ExecuteCall be inlined in spite of that cycle.
[[gnu::noinline]] bool PlanAndExecuteCall(KvScriptExecution &execution);

// The row's answer without calling it, where both integers are unboxed and
// the out register holds no box; false, with nothing done, otherwise. An
// unboxed type is set only while the register holds no box, so the types
// alone tell the operands.
// With a known right operand, the integer a LoadInteger just stored into
// its register is taken as it is.
template <KvScriptIntegerOperation Operation, bool KnownRight = false>
[[gnu::always_inline]] inline bool TryIntegerOperationOf(KvScriptFrame *frame, const KvScriptCallPlan &plan,
                                                         const uint32_t *registers, int32_t &r_value,
                                                         int32_t knownRight = 0) {
    // The result register takes the row's empty return, while out takes the computed value.
    // PlanIntegerOperation has made sure that the two differ.
    uint32_t result = registers[0], left = registers[1], right = registers[2], out = registers[3];
    KvValueRef *boxed = frame->registers;
    KvScriptUnboxed *unboxed = frame->unboxed;
    KvTypeInfoRef number = kKvNumberTypeInfo;
    KvTypeInfoRef leftType = unboxed[left].type;
    if constexpr (KnownRight) {
        // An operand may be a plain number or the row's own integer type, as both keep their 32
        // bits in the same member.
        if (leftType != number && leftType != plan.integerType)
            return false;
    } else {
        KvTypeInfoRef rightType = unboxed[right].type;
        // Two numbers are the likeliest pair: one test for both.
        if (((uintptr_t(leftType) ^ uintptr_t(number)) | (uintptr_t(rightType) ^ uintptr_t(number))) != 0 &&
            ((leftType != number && leftType != plan.integerType) ||
             (rightType != number && rightType != plan.integerType)))
            return false;
    }
    int32_t rightValue = KnownRight ? knownRight : unboxed[right].integer;
    // Nothing in the frame has changed up to here, so declining leaves the row's own call to start
    // from the same registers. For example, 2147483647 plus 1 overflows and is left to the row, as
    // is a division by 0. Both operands are read before any write, so out may also be the left or
    // right register.
    if (boxed[out] != nullptr ||
        !KvScriptApplyIntegerOperationOf<Operation>(unboxed[left].integer, rightValue, r_value))
        return false;
    // The row's result of nothing: null, kept unboxed unless it is boxed
    // already; a temporary a row wrote before holds it unboxed.
    if (unboxed[result].type != kKvNullTypeInfo) {
        // Three cases: no box, where changing the type is enough; a box that is null already,
        // which stays; and another box, which is taken out of the register before it is released,
        // so the release finds the frame in order.
        if (KvValueRef previous = boxed[result]; previous == nullptr) {
            unboxed[result].type = kKvNullTypeInfo;
        } else if (previous != kKvNull) {
            boxed[result] = nullptr;
            unboxed[result].type = kKvNullTypeInfo;
            KvScriptReleaseValue(previous);
        }
    }
    // Its out cell: the integer's or the bool's bytes, the rest zero.
    uint64_t bits = uint32_t(r_value);
    // The value passes through uint32_t before it is widened, so -1 fills four bytes and leaves
    // the upper four zero instead of being sign-extended over them. A bool ends up as 0 or 1 in
    // the first byte, the one a conditional jump tests.
    unboxed[out].type = plan.outType;
    memcpy(unboxed[out].bytes, &bits, sizeof bits);
    return true;
}

// Picks the template instance for an operation known only from the plan. The decoded steps skip
// this switch by naming the operation themselves. The computed value is dropped here, as the out
// register already holds it.
bool TryIntegerOperation(KvScriptFrame *frame, const KvScriptCallPlan &plan, const uint32_t *registers) {
    using enum KvScriptIntegerOperation;
    int32_t value = 0;
    switch (plan.operation) {
    case Plus:
        return TryIntegerOperationOf<Plus>(frame, plan, registers, value);
    case Minus:
        return TryIntegerOperationOf<Minus>(frame, plan, registers, value);
    case Times:
        return TryIntegerOperationOf<Times>(frame, plan, registers, value);
    case Over:
        return TryIntegerOperationOf<Over>(frame, plan, registers, value);
    case Mod:
        return TryIntegerOperationOf<Mod>(frame, plan, registers, value);
    case IsGreaterThan:
        return TryIntegerOperationOf<IsGreaterThan>(frame, plan, registers, value);
    case IsGreaterThanOrEqualTo:
        return TryIntegerOperationOf<IsGreaterThanOrEqualTo>(frame, plan, registers, value);
    case IsLessThan:
        return TryIntegerOperationOf<IsLessThan>(frame, plan, registers, value);
    case IsLessThanOrEqualTo:
        return TryIntegerOperationOf<IsLessThanOrEqualTo>(frame, plan, registers, value);
    case EqualTo:
        return TryIntegerOperationOf<EqualTo>(frame, plan, registers, value);
    case NotEqualTo:
        return TryIntegerOperationOf<NotEqualTo>(frame, plan, registers, value);
    default:
        return false;
    }
}

// A call by its plan; a scalar call whose registers' values its fast path
// does not take goes the general way.
[[gnu::always_inline]] inline bool ExecuteCall(KvScriptExecution &execution) {
    const KvScriptCallPlan *plan = execution.plan;
    // Instructions decoded as they run have no plan; DecodeAndExecute clears it.
    if (plan == nullptr)
        return KvScriptExecuteGeneralCall(execution);
    switch (plan->kind) {
    case KvScriptCallPlanKind::IntegerOperation:
        // When the loop cannot give the answer, the row itself is called through the pair path,
        // which also covers boxed operands, overflow and the divisors 0 and -1.
        return TryIntegerOperation(execution.frame, *plan, execution.operands + 1) ||
               KvScriptMakeIntegerPairCall(execution, *plan->bound, execution.operands + 1);
    case KvScriptCallPlanKind::Handler:
        return KvScriptPushPlannedFrame(execution, *plan, execution.operands + 1);
    case KvScriptCallPlanKind::IntegerPair:
        return KvScriptMakeIntegerPairCall(execution, *plan->bound, execution.operands + 1);
    case KvScriptCallPlanKind::Counted:
        return KvScriptMakeCountedCall(execution, *plan->bound, execution.operands + 1);
    case KvScriptCallPlanKind::Scalar: {
        // Two answers are kept apart: handled tells whether the scalar path took the call at all,
        // and called whether it succeeded. A call that was taken and failed must not be run a
        // second time by the general path.
        bool handled = false;
        bool called = KvScriptMakeScalarCall(execution, *plan->bound, execution.operands + 1, handled);
        return handled ? called : KvScriptExecuteGeneralCall(execution);
    }
    case KvScriptCallPlanKind::Unplanned:
        return PlanAndExecuteCall(execution);
    default:
        return KvScriptExecuteGeneralCall(execution);
    }
}

bool PlanAndExecuteCall(KvScriptExecution &execution) {
    // Reached while the plan is still Unplanned. The plan is written into the decoded instruction,
    // so later executions of the same call use it directly.
    MakeCallPlan(execution, *execution.plan);
    // A foreign handler not bound yet stays unplanned until the general
    // path binds it.
    if (execution.plan->kind == KvScriptCallPlanKind::Unplanned)
        return KvScriptExecuteGeneralCall(execution);
    // Plans belong to the frame's decoded instructions.
    KvScriptSetPlannedStep(execution.frame->decoded, execution.plan);
    // The plan now has another kind than Unplanned, so this second pass cannot come back here.
    return ExecuteCall(execution);
}

[[gnu::noinline]] bool ExecuteCallIndirect(KvScriptExecution &execution) {
    // The register is read boxed, since a handler value is called through its reference. Operand 0
    // holds the handler; the result register and the arguments follow, as in a direct call.
    KvValueRef value = nullptr;
    if (!KvScriptReadRegister(execution.frame, execution.operands[0], value))
        return false;
    if (KvValueGetTypeCode(value) != kKvValueTypeCodeHandler)
        return KvScriptThrowNamedError(KvScriptNamedError::NotAHandlerValue, "value", value, nullptr);
    // The register may be overwritten by the call's result.
    KvValueRef handler = KvValueRetain(value);
    bool called = KvScriptCallHandlerValue(execution, static_cast<KvHandlerRef>(handler), execution.operands + 1,
                                           execution.operandCount - 1);
    KvValueRelease(handler);
    return called;
}

[[gnu::noinline]] bool ExecuteLoadDefinition(KvScriptExecution &execution) {
    // The callee carries the module and instance that own the definition, which for an imported
    // one are not the frame's. Values, slots and names below must therefore be looked up through
    // the callee.
    KvScriptCallee callee = KvScriptResolveDefinition(execution.frame->instance, execution.operands[1]);
    const KvScriptModuleRecord &stored = callee.module->stored;
    KvValueRef value = nullptr;
    switch (uint32_t(callee.definition->kind)) {
    case kKvScriptDefinitionKindConstant:
        // The constant is borrowed from the module's values and stored without a release; the
        // variable case below borrows from its slot in the same way.
        return KvScriptStoreRegister(
            execution.frame, execution.operands[0],
            stored.values[reinterpret_cast<const KvScriptConstantDefinition *>(callee.definition)->value]);
    case kKvScriptDefinitionKindVariable:
        value = callee.instance->slots[reinterpret_cast<const KvScriptVariableDefinition *>(callee.definition)->slotIndex];
        if (value == nullptr)
            return KvScriptThrowNamedError(KvScriptNamedError::VariableUsedBeforeAssigned, "module", stored.name,
                                           "variable", KvScriptNameOfDefinition(stored, callee.definition), nullptr);
        return KvScriptStoreRegister(execution.frame, execution.operands[0], value);
    case kKvScriptDefinitionKindHandler:
        // Unlike the two cases above, this one and the foreign one yield a reference of their own,
        // so they leave the switch for the release at the end.
        if (!KvScriptEvaluateHandlerOfInstance(callee.instance, callee.definition, value))
            return false;
        break;
    default:
        if (!KvScriptEvaluateForeignHandler(
                callee.instance, reinterpret_cast<const KvScriptForeignHandlerDefinition *>(callee.definition), value))
            return false;
        break;
    }
    bool ok = KvScriptStoreRegister(execution.frame, execution.operands[0], value);
    // Done whether or not the store succeeded, as the register holds its own reference by then.
    KvValueRelease(value);
    return ok;
}

[[gnu::noinline]] bool ExecuteStoreDefinition(KvScriptExecution &execution) {
    KvValueRef value = nullptr;
    if (!KvScriptReadRegister(execution.frame, execution.operands[0], value))
        return false;
    KvScriptCallee callee = KvScriptResolveDefinition(execution.frame->instance, execution.operands[1]);
    // The operand must name a variable: the definition is read as one without a look at its kind.
    auto variable = reinterpret_cast<const KvScriptVariableDefinition *>(callee.definition);
    const KvScriptModuleRecord &stored = callee.module->stored;
    KvTypeInfoRef type = KvScriptTypeInfoOf(stored, variable->type);
    KvValueRef converted = nullptr;
    // Conversion comes before the slot is touched, so a value of the wrong type raises
    // VariableValueType and the variable keeps what it had. KvScriptSetPropertyOfInstance follows
    // the same order.
    switch (KvScriptConvertValue(value, type, converted)) {
    case KvScriptConversion::Converted:
        break;
    case KvScriptConversion::Refused:
        return KvScriptThrowNamedError(KvScriptNamedError::VariableValueType, "module", stored.name, "variable",
                                       KvScriptNameOfDefinition(stored, callee.definition), "type", type, "value",
                                       value, nullptr);
    default:
        return false;
    }
    KvValueRef &slot = callee.instance->slots[variable->slotIndex];
    KvValueRelease(slot);
    // The slot takes over the reference that the conversion made.
    slot = converted;
    return true;
}

[[gnu::noinline]] bool ExecuteMakeList(KvScriptExecution &execution) {
    // The first is set for the compiler, which cannot see that an empty list reads none.
    KvValueRef elements[kKvScriptMaxOperands];
    elements[0] = nullptr;
    // Counts the elements that hold a reference. When a read or an import fails the loop stops,
    // and the release loop at the end covers exactly those gathered so far.
    uint32_t count = 0;
    bool ok = true;
    // Operand 0 is the target register, so the elements start at 1; with at most 256 operands they
    // fit the array.
    for (uint32_t i = 1; i < execution.operandCount && ok; ++i) {
        KvValueRef value = nullptr;
        ok = KvScriptReadRegister(execution.frame, execution.operands[i], value) &&
             KvScriptImportIfForeign(value, elements[count]);
        count += ok ? 1 : 0;
    }
    KvProperListRef list = nullptr;
    ok = ok && KvProperListCreate(elements, count, list) &&
         KvScriptStoreRegister(execution.frame, execution.operands[0], list);
    // The list is let go here on both outcomes: after a store the register has its own reference,
    // and after a failure it may still be null.
    KvValueRelease(list);
    for (uint32_t i = 0; i < count; ++i)
        KvValueRelease(elements[i]);
    return ok;
}

// Keys compare caselessly: a later equal key replaces the earlier entry.
bool StoreArrayEntry(KvArrayRef array, KvValueRef key, KvValueRef value) {
    // Keys are not converted: anything but a string raises NotAStringValue before a name or an
    // element is made.
    if (KvValueGetTypeCode(key) != kKvValueTypeCodeString)
        return KvScriptThrowNamedError(KvScriptNamedError::NotAStringValue, "value", key, nullptr);
    KvNameRef name = nullptr;
    KvValueRef element = nullptr;
    bool ok = KvNameCreate(static_cast<KvStringRef>(key), name) && KvScriptImportIfForeign(value, element);
    // The array takes references of its own, so the name and the element are released below
    // whether or not the store worked.
    ok = ok && KvArrayStoreValue(array, false, name, element);
    KvValueRelease(element);
    KvValueRelease(name);
    return ok;
}

[[gnu::noinline]] bool ExecuteMakeArray(KvScriptExecution &execution) {
    KvArrayRef array = nullptr;
    if (!KvArrayCreateMutable(array))
        return false;
    bool ok = true;
    // Operands after the target are read as pairs of key and value. The test on i + 1 leaves out a
    // last key without a value: target, a, 1, b gives one entry.
    for (uint32_t i = 1; i + 1 < execution.operandCount && ok; i += 2) {
        KvValueRef key = nullptr, value = nullptr;
        ok = KvScriptReadRegister(execution.frame, execution.operands[i], key) &&
             KvScriptReadRegister(execution.frame, execution.operands[i + 1], value) &&
             StoreArrayEntry(array, key, value);
    }
    KvArrayRef finished = nullptr;
    // On success the mutable array is consumed by the copy, leaving finished as the one to
    // release. If an entry or the copy fails, the array is still owned here and is released below.
    ok = ok && KvArrayCopyAndRelease(array, finished);
    if (!ok) {
        KvValueRelease(array);
        return false;
    }
    ok = KvScriptStoreRegister(execution.frame, execution.operands[0], finished);
    KvValueRelease(finished);
    return ok;
}

[[gnu::noinline]] void ExecuteResetRegisters(KvScriptExecution &execution) {
    KvScriptFrame *frame = execution.frame;
    for (uint32_t i = 0; i < execution.operandCount; ++i) {
        uint32_t index = execution.operands[i];
        // Each register goes back to its type's default, or to unset where it has no type or the
        // type has no default.
        KvTypeInfoRef type = KvScriptRegisterType(frame, index);
        KvValueRef initial = type != nullptr ? KvTypeInfoGetDefault(type) : nullptr;
        KvValueRelease(frame->registers[index]);
        frame->registers[index] = initial != nullptr ? KvValueRetain(initial) : nullptr;
        // Without this a register left without a box would still show its old unboxed value.
        frame->unboxed[index].type = nullptr;
    }
}

// Expects execution.next to point past the instruction and jump operands to be offsets already.
// The default case is ResetRegisters, the one bytecode opcode without a case of its own, which
// cannot fail.
bool ExecuteInstruction(KvScriptExecution &execution) {
    const uint32_t *operands = execution.operands;
    switch (execution.opcode) {
    case kKvScriptOpcodeGoto:
        execution.next = operands[0];
        return true;
    case kKvScriptOpcodeGotoIfFalse:
        return ExecuteConditionalJump(execution, false);
    case kKvScriptOpcodeGotoIfTrue:
        return ExecuteConditionalJump(execution, true);
    case kKvScriptOpcodeLoadConstant:
        return ExecuteLoadConstant(execution);
    case kKvScriptOpcodeCopyRegister:
        return ExecuteCopy(execution);
    case kKvScriptOpcodeReturn:
        return ExecuteReturn(execution);
    case kKvScriptOpcodeCall:
        return ExecuteCall(execution);
    case kKvScriptOpcodeCallIndirect:
        return ExecuteCallIndirect(execution);
    case kKvScriptOpcodeLoadDefinition:
        return ExecuteLoadDefinition(execution);
    case kKvScriptOpcodeStoreDefinition:
        return ExecuteStoreDefinition(execution);
    case kKvScriptOpcodeMakeList:
        return ExecuteMakeList(execution);
    case kKvScriptOpcodeMakeArray:
        return ExecuteMakeArray(execution);
    default:
        ExecuteResetRegisters(execution);
        return true;
    }
}

// An instruction the handler's decoding did not reach, decoded as it runs.
[[gnu::noinline]] bool DecodeAndExecute(KvScriptExecution &execution) {
    const KvScriptFrame *frame = execution.frame;
    // Validation checked every instruction of the handler.
    execution.operands = execution.operandBuffer;
    // Plans are stored with decoded instructions, so a call met here takes the general path.
    execution.plan = nullptr;
    // Decoding moves execution.next past the instruction, while a jump's distance counts from its
    // start, so the start is kept for KvScriptResolveJumpOperand.
    uint32_t start = execution.next;
    if (!KvScriptDecodeInstruction(frame->module->stored.bytecode, frame->handler->finishAddress, execution.next,
                                   execution.opcode, execution.operandBuffer, execution.operandCount))
        return KvScriptThrowGenericError(KvScriptGenericError::MalformedBytecode, "name", frame->module->stored.name,
                                         nullptr);
    KvScriptResolveJumpOperand(execution.opcode, start, execution.operandBuffer, execution.operandCount);
    return ExecuteInstruction(execution);
}

// The decoded instruction starting at that offset of the frame's handler;
// null for none.
const KvScriptDecodedInstruction *InstructionAt(const KvScriptDecodedHandler *handler, uint32_t offset) {
    // The unsigned subtraction checks both ends at once: with a handler from 40 to 60, offset 39
    // wraps to 4294967295, which is not below 20.
    if (handler == nullptr || offset - handler->start >= handler->finish - handler->start)
        return nullptr;
    // There is one slot per bytecode offset, holding the instruction's index plus one. Zero means
    // that no decoded instruction starts there, and Run then decodes at that offset.
    uint32_t slot = handler->slots[offset - handler->start];
    return slot != 0 ? handler->instructions + (slot - 1) : nullptr;
}

// A LoadInteger, a jump on an unboxed foreign bool of the type the last
// jump accepted, an integer row, and planned calls and unboxed returns
// that need nothing but moves are done here; every other instruction, and
// any of these whose registers hold something else, goes the general
// switch, which converts, checks and raises.
enum class Step { Next, Jump, Enter, Resume, General };

// Runs one integer row whose plan is already made. Operand 0 is the callee's index, so the four
// registers start at operand 1. General leaves the same instruction to ExecuteCall, with the frame
// as it was.
template <KvScriptIntegerOperation Operation>
[[gnu::always_inline]] inline Step IntegerStep(KvScriptFrame *frame, const KvScriptDecodedInstruction *instruction) {
    int32_t value = 0;
    return TryIntegerOperationOf<Operation>(frame, *instruction->plan, instruction->operands + 1, value) ? Step::Next
                                                                                                         : Step::General;
}

// The comparison, then the jump after it where its out value is a bool of
// the type the last jump accepted; else the jump runs as its own step.
template <KvScriptIntegerOperation Operation, bool JumpWhen, bool KnownRight = false>
[[gnu::always_inline]] inline Step ComparisonJumpStep(KvScriptExecution &execution, KvScriptFrame *frame,
                                                      const KvScriptDecodedInstruction *&x_instruction,
                                                      int32_t knownRight = 0) {
    const KvScriptDecodedInstruction *call = x_instruction;
    const KvScriptCallPlan &plan = *call->plan;
    int32_t value = 0;
    // x_instruction still points at the comparison, so General runs the call alone and the jump
    // after it as a separate instruction.
    if (!TryIntegerOperationOf<Operation, KnownRight>(frame, plan, call->operands + 1, value, knownRight))
        return Step::General;
    // The comparison is finished here, and Next moves on to the jump. That happens on the first
    // pass of a loop, when no bool type is remembered yet; the jump then takes the slow way and
    // remembers it, and later passes can do both at once.
    if (plan.outType != execution.booleanType)
        return Step::Next;
    const KvScriptDecodedInstruction *jump = call + 1;
    // A jump not taken is still consumed: x_instruction moves onto it and Run's increment steps
    // past it.
    if ((value != 0) != JumpWhen) {
        x_instruction = jump;
        return Step::Next;
    }
    // Run follows the target of the instruction it is left with, so that must be the jump and not
    // the comparison. execution.next serves where the jump has no target recorded.
    x_instruction = jump;
    execution.next = jump->operands[1];
    return Step::Jump;
}

// A LoadInteger's integer into its register; the instruction after it is
// the one to run.
[[gnu::always_inline]] inline int32_t LoadInteger(KvScriptFrame *frame,
                                                  const KvScriptDecodedInstruction *&x_instruction) {
    const uint32_t *operands = x_instruction->operands;
    KvScriptUnboxed integer;
    integer.type = kKvNumberTypeInfo;
    integer.integer = int32_t(operands[1]);
    KvScriptPutUnboxed(frame, operands[0], integer);
    // Moving on at once means that a later General answer applies to the instruction after the
    // load, and the load is not done twice.
    ++x_instruction;
    return integer.integer;
}

// A LoadInteger, then the integer row after it, which takes the integer as
// its right operand; the row's own general step where its registers hold
// something else.
template <KvScriptIntegerOperation Operation>
[[gnu::always_inline]] inline Step LoadThenIntegerStep(KvScriptFrame *frame,
                                                       const KvScriptDecodedInstruction *&x_instruction) {
    // The integer is written to its register even though the row gets it directly, since the
    // general step and later instructions may read it from there.
    int32_t right = LoadInteger(frame, x_instruction);
    const KvScriptDecodedInstruction *call = x_instruction;
    int32_t value = 0;
    return TryIntegerOperationOf<Operation, true>(frame, *call->plan, call->operands + 1, value, right)
               ? Step::Next
               : Step::General;
}

template <KvScriptIntegerOperation Operation, bool JumpWhen>
[[gnu::always_inline]] inline Step LoadThenComparisonJumpStep(KvScriptExecution &execution, KvScriptFrame *frame,
                                                              const KvScriptDecodedInstruction *&x_instruction) {
    int32_t right = LoadInteger(frame, x_instruction);
    // The load has moved x_instruction to the comparison, which is where ComparisonJumpStep
    // expects it.
    return ComparisonJumpStep<Operation, JumpWhen, true>(execution, frame, x_instruction, right);
}

// For one operation, the plain row and the row with a load before it. The second is given
// x_instruction by reference because it has to move past the load; the plain row leaves it in
// place. The step names are pasted together from the operation's name, so the two enumerations
// must spell it alike.
#define KV_INTEGER_STEPS(Name)                                                                                     \
    case KvScriptDecodedStep::Name:                                                                                \
        return IntegerStep<KvScriptIntegerOperation::Name>(frame, instruction);                                    \
    case KvScriptDecodedStep::LoadIntegerThen##Name:                                                               \
        return LoadThenIntegerStep<KvScriptIntegerOperation::Name>(frame, x_instruction);
// The four fused forms of a comparison: jumping on false or on true, each with or without a load
// before it. The template's bool is the truth value on which the jump is taken.
#define KV_COMPARISON_JUMP_STEPS(Name)                                                                             \
    case KvScriptDecodedStep::Name##ThenJumpIfFalse:                                                               \
        return ComparisonJumpStep<KvScriptIntegerOperation::Name, false>(execution, frame, x_instruction);         \
    case KvScriptDecodedStep::Name##ThenJumpIfTrue:                                                                \
        return ComparisonJumpStep<KvScriptIntegerOperation::Name, true>(execution, frame, x_instruction);          \
    case KvScriptDecodedStep::LoadIntegerThen##Name##ThenJumpIfFalse:                                              \
        return LoadThenComparisonJumpStep<KvScriptIntegerOperation::Name, false>(execution, frame, x_instruction); \
    case KvScriptDecodedStep::LoadIntegerThen##Name##ThenJumpIfTrue:                                               \
        return LoadThenComparisonJumpStep<KvScriptIntegerOperation::Name, true>(execution, frame, x_instruction);

// Tells Run how to go on. Next means to step past x_instruction, Jump to follow it or
// execution.next, Enter and Resume that the frame has changed, and General that the instruction
// now at x_instruction has yet to be run. Steps that cover several instructions move x_instruction
// to the one the answer is about.
[[gnu::always_inline]] inline Step RunDecodedStep(KvScriptExecution &execution, KvScriptFrame *frame,
                                                  const KvScriptDecodedInstruction *&x_instruction) {
    const KvScriptDecodedInstruction *instruction = x_instruction;
    const uint32_t *operands = instruction->operands;
    switch (instruction->step) {
    // Enters the callee's frame directly when the arguments need nothing but moves. Otherwise the
    // general switch runs the same plan through KvScriptPushPlannedFrame.
    case KvScriptDecodedStep::PlannedHandler:
        return KvScriptTryPushPlannedFrame(execution, *instruction->plan, operands + 1, instruction) ? Step::Enter
                                                                                                     : Step::General;
    KV_INTEGER_STEPS(Plus)
    KV_INTEGER_STEPS(Minus)
    KV_INTEGER_STEPS(Times)
    KV_INTEGER_STEPS(Over)
    KV_INTEGER_STEPS(Mod)
    KV_INTEGER_STEPS(IsGreaterThan)
    KV_INTEGER_STEPS(IsGreaterThanOrEqualTo)
    KV_INTEGER_STEPS(IsLessThan)
    KV_INTEGER_STEPS(IsLessThanOrEqualTo)
    KV_INTEGER_STEPS(EqualTo)
    KV_INTEGER_STEPS(NotEqualTo)
    KV_COMPARISON_JUMP_STEPS(IsGreaterThan)
    KV_COMPARISON_JUMP_STEPS(IsGreaterThanOrEqualTo)
    KV_COMPARISON_JUMP_STEPS(IsLessThan)
    KV_COMPARISON_JUMP_STEPS(IsLessThanOrEqualTo)
    KV_COMPARISON_JUMP_STEPS(EqualTo)
    KV_COMPARISON_JUMP_STEPS(NotEqualTo)
    case KvScriptDecodedStep::LoadInteger:
        LoadInteger(frame, x_instruction);
        // LoadInteger has moved past the load, and Run adds one for Next. Without this step back
        // the following instruction would be skipped.
        --x_instruction;
        return Step::Next;
    case KvScriptDecodedStep::GotoIfFalse: {
        uint32_t index = operands[0];
        KvTypeInfoRef boolean = execution.booleanType;
        // An unset or boxed register has a null type, which would match while no bool type is
        // remembered yet; the null test sends that case to the general switch.
        if (frame->unboxed[index].type != boolean || boolean == nullptr)
            return Step::General;
        // A nonzero first byte is true, so this jump on false falls through.
        if (frame->unboxed[index].bytes[0] != 0)
            return Step::Next;
        execution.next = operands[1];
        return Step::Jump;
    }
    case KvScriptDecodedStep::Goto:
        execution.next = operands[0];
        return Step::Jump;
    case KvScriptDecodedStep::Return: {
        const KvScriptUnboxed &value = frame->unboxed[operands[0]];
        // No unboxed value means that the register is boxed or unset; ExecuteReturn deals with
        // both.
        if (value.type == nullptr)
            return Step::General;
        return KvScriptReturnUnboxed(execution, value) ? Step::Resume : Step::General;
    }
    case KvScriptDecodedStep::Undecoded:
        // Marks a place where decoding stopped. Sending Run to the offset makes it look there for
        // a decoded instruction and, finding none, decode the bytecode as it runs.
        execution.next = instruction->next;
        return Step::Jump;
    default:
        return Step::General;
    }
}

#undef KV_INTEGER_STEPS
#undef KV_COMPARISON_JUMP_STEPS

// The general switch for a decoded instruction.
[[gnu::always_inline]] inline bool RunGeneralStep(KvScriptExecution &execution,
                                               const KvScriptDecodedInstruction *instruction) {
    // Set before the instruction runs: a taken jump overwrites it, and Run compares it with
    // instruction->next afterwards to see whether one was taken. After a failure it gives the
    // offset that FinishError starts the backtrace from.
    execution.next = instruction->next;
    execution.operands = instruction->operands;
    execution.operandCount = instruction->operandCount;
    execution.opcode = instruction->opcode;
    execution.plan = instruction->plan;
    switch (instruction->opcode) {
    case kKvScriptOpcodeCall:
        return ExecuteCall(execution);
    // This opcode exists in decoded instructions only and must be caught here, as the default case
    // of ExecuteInstruction would take it for ResetRegisters.
    case kKvScriptDecodedOpcodeLoadInteger:
        ExecuteLoadInteger(execution);
        return true;
    case kKvScriptOpcodeLoadConstant:
        return ExecuteLoadConstant(execution);
    case kKvScriptOpcodeReturn:
        return ExecuteReturn(execution);
    default:
        return ExecuteInstruction(execution);
    }
}

// Where no jump was taken, the next instruction is the next one decoded;
// only calls, returns and the general switch change the frame.
[[gnu::always_inline]] inline void Run(KvScriptExecution &execution) {
    // Set already when the entry frame could not be pushed; KvScriptExecuteHandler then goes
    // straight on to its error path.
    if (execution.failed)
        return;
    KvScriptFrame *frame = execution.frame;
    const KvScriptDecodedHandler *handler = frame != nullptr ? frame->decoded : nullptr;
    const KvScriptDecodedInstruction *instruction = frame != nullptr ? InstructionAt(handler, execution.next) : nullptr;
    // Ends when the entry frame has returned and no frame is left. Inside, frame, handler and
    // instruction are local copies of the execution's state, and each path that may change the
    // frame must load all three again.
    while (frame != nullptr) {
        // Nothing decoded starts at this offset, so one instruction is decoded and run, and the
        // lookup is then repeated. Decoded code can thus be picked up again further on.
        if (instruction == nullptr) {
            if (!DecodeAndExecute(execution)) {
                execution.failed = true;
                return;
            }
            frame = execution.frame;
            handler = frame != nullptr ? frame->decoded : nullptr;
            instruction = frame != nullptr ? InstructionAt(handler, execution.next) : nullptr;
            continue;
        }
        switch (RunDecodedStep(execution, frame, instruction)) {
        case Step::Next:
            ++instruction;
            continue;
        case Step::Jump:
            // A recorded target saves the lookup by offset; without one, execution.next says where
            // to go.
            instruction = instruction->target != nullptr ? instruction->target : InstructionAt(handler, execution.next);
            continue;
        case Step::Enter:
            frame = execution.frame;
            handler = frame->decoded;
            // A frame entered by plan has a decoded handler and starts at its first instruction.
            instruction = handler->instructions;
            continue;
        case Step::Resume:
            frame = execution.frame;
            handler = frame->decoded;
            // The return may have left the caller's instruction to go on with. If not, it is found
            // by offset.
            instruction = execution.resume != nullptr ? execution.resume : InstructionAt(handler, execution.next);
            continue;
        case Step::General:
            // Leaves the switch only, to reach the general step below; the other answers continue
            // the loop.
            break;
        }
        if (!RunGeneralStep(execution, instruction)) {
            execution.failed = true;
            return;
        }
        // A call or return in the general switch has changed the frame, or left none. Otherwise an
        // unchanged offset means the next decoded instruction, and any other offset a taken jump.
        if (execution.frame != frame) {
            frame = execution.frame;
            handler = frame != nullptr ? frame->decoded : nullptr;
            instruction = frame != nullptr ? InstructionAt(handler, execution.next) : nullptr;
        } else if (execution.next == instruction->next) {
            ++instruction;
        } else {
            instruction = InstructionAt(handler, execution.next);
        }
    }
}

// The source position of a frame resuming at that offset, if its module has
// positions: the last one below the offset.
void AddBacktraceLevel(KvErrorRef error, const KvScriptModuleRecord &stored, uint32_t offset) {
    const KvScriptPosition *found = nullptr;
    for (uint32_t i = 0; i < stored.positionCount; ++i)
        if (stored.positions[i].address < offset)
            found = &stored.positions[i];
    // A module without positions, or with a file index out of range, adds no level to the
    // backtrace, but the unwinding goes on.
    if (found == nullptr || found->file >= stored.sourceFileCount)
        return;
    KvErrorUnwind(error, stored.sourceFiles[found->file], found->line, 1);
}

void FinishError(KvScriptExecution &execution) {
    KvErrorRef error = nullptr;
    // The pending error is taken down while the frames are freed and is thrown again at the end.
    // If a step failed without raising anything, a generic error is put in its place, so that a
    // failed run still reports one.
    if (!KvErrorCatch(error)) {
        KvScriptThrowGenericError(KvScriptGenericError::PropagatedWithoutError);
        KvErrorCatch(error);
    }
    // The innermost frame failed just before execution.next; each caller's place is the return
    // offset kept in the frame it called.
    uint32_t offset = execution.next;
    while (KvScriptFrame *frame = execution.frame) {
        if (error != nullptr)
            AddBacktraceLevel(error, frame->module->stored, offset);
        // Read before the frame is freed, together with its caller.
        offset = frame->returnOffset;
        execution.frame = frame->caller;
        KvScriptFreeFrame(execution, frame);
    }
    if (error != nullptr) {
        KvErrorThrow(error);
        // Gives up the reference that the catch handed over, now that the error is pending again.
        KvValueRelease(error);
    }
}

} // namespace

// Runs a script handler to its end, with an execution of its own on the stack, so a handler may
// call out and be entered again. Other kinds of definition raise HandlerNotFound. On failure the
// error is left pending and r_result is not written.
KV_API bool KvScriptExecuteHandler(KvScriptInstanceRef instance, const KvScriptDefinition *handler,
                                   KvValueRef *arguments, uint32_t count, KvValueRef &r_result) {
    KvScriptModule *module = instance->module;
    if (uint32_t(handler->kind) != kKvScriptDefinitionKindHandler)
        return KvScriptThrowNamedError(KvScriptNamedError::HandlerNotFound, "module", module->stored.name, "handler",
                                       KvScriptNameOfDefinition(module->stored, handler), nullptr);
    bool widget = module->stored.moduleKind == kKvScriptModuleKindWidget;
    // Runs while the previous module is still current. The exit hook below is called before that
    // module is restored, and on failed runs too.
    void *token = widget && s_entryHook != nullptr ? s_entryHook(instance, instance->hostPtr, arguments, count)
                                                   : nullptr;
    KvScriptModuleRef previous = KvScriptSetCurrentModule(module);
    KvScriptExecution execution;
    execution.failed = false;
    execution.frame = nullptr;
    execution.next = 0;
    execution.operands = execution.operandBuffer;
    execution.operandCount = 0;
    execution.plan = nullptr;
    execution.resume = nullptr;
    execution.arguments = arguments;
    execution.argumentCount = count;
    KvValueRef result = nullptr;
    execution.result = &result;
    execution.spare = nullptr;
    execution.frameEpoch = 0;
    execution.recycledCount = 0;
    // From here on come caches that last for this run: the scalar descriptor, the remembered types
    // and the import memo start out empty, and the references they gather are released below.
    execution.plainScalar = KvScriptPlainScalarDescriptor();
    execution.booleanType = nullptr;
    execution.plainTypes[0] = execution.plainTypes[1] = nullptr;
    execution.importMemo = {};
    // A failed push is handled like a failure during the run: Run returns at once, and the hooks,
    // the current module and the error are dealt with below as usual.
    execution.failed = !KvScriptPushEntryFrame(execution, {module, instance, handler}, arguments, count);
    Run(execution);
    if (widget && s_exitHook != nullptr)
        s_exitHook(instance, instance->hostPtr, token);
    KvScriptSetCurrentModule(previous);
    if (execution.failed)
        FinishError(execution);
    // Comes after FinishError, which frees its frames through this same execution.
    KvScriptFreeSpareFrames(execution);
    KvValueRelease(execution.booleanType);
    for (KvTypeInfoRef type : execution.plainTypes)
        KvValueRelease(type);
    if (execution.failed)
        return false;
    // The caller takes over the result's reference.
    r_result = result;
    return true;
}

KV_API KvScriptModuleRef KvScriptGetCurrentModule(void) {
    return s_currentModule;
}

// Hands back the module it replaces, so that the caller can restore it afterwards, as
// KvScriptExecuteHandler does.
KV_API KvScriptModuleRef KvScriptSetCurrentModule(KvScriptModuleRef module) {
    KvScriptModuleRef previous = s_currentModule;
    s_currentModule = module;
    return previous;
}

// Replaces both hooks together. Null for either turns that one off, as each is tested before it is
// called.
KV_API void KvScriptSetWidgetHooks(KvScriptWidgetEntryHook entry, KvScriptWidgetExitHook exit) {
    s_entryHook = entry;
    s_exitHook = exit;
}
