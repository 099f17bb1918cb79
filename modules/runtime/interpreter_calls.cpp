// Calls between bytecode handlers: pushing a frame with its arguments
// converted to the parameter types, returning with out and inout values
// copied back, handler values, and the dispatch of a group.
#include <cstring>
#include <string>

#include "foundation/kv_error.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/interpreter.h"
#include "modules/runtime/module_definitions.h"
#include "modules/runtime/planned_frames.h"
#include "modules/runtime/runtime_errors.h"
#include "modules/runtime/value_conversion.h"

namespace {

// An out parameter carries nothing into the call, so the argument loops skip it: its argument
// register may be empty, and a group match does not look at its type.
bool IsOut(KvTypeInfoRef signature, uint32_t index) {
    return KvHandlerTypeInfoGetParameterMode(signature, index) == kKvHandlerTypeInfoParameterModeOut;
}

// Tested as anything but in, so out and inout answer alike; these are the parameters whose values
// travel back when the handler returns.
bool IsOutOrInOut(KvTypeInfoRef signature, uint32_t index) {
    return KvHandlerTypeInfoGetParameterMode(signature, index) != kKvHandlerTypeInfoParameterModeIn;
}

KvNameRef NameOf(const KvScriptCallee &callee) {
    return KvScriptNameOfDefinition(callee.module->stored, callee.definition);
}

bool FailArgumentCount(const KvScriptCallee &callee) {
    return KvScriptThrowNamedError(KvScriptNamedError::WrongNumberOfArguments, "module", callee.module->stored.name,
                                   "handler", NameOf(callee), nullptr);
}

// One block: the frame, its registers, and the kept argument registers; a
// spare block when the last one popped is large enough. Only the registers
// start empty; every other field is set here. A caller's frame resumes
// after its current instruction, the result going to the register.
inline bool MakeFrame(KvScriptExecution &execution, const KvScriptCallee &callee,
                      const KvScriptDecodedHandler *decoded, uint32_t parameterCount, bool hasOut,
                      KvScriptFrame *caller, uint32_t resultRegister, KvScriptFrame *&r_frame) {
    auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(callee.definition);
    uint32_t registerCount = handler->registerCount;
    // With 8-byte pointers a register costs 24 bytes: 8 for its boxed value and 16 for its unboxed
    // one. Three registers take 72 bytes, and two kept argument registers would add 8 more.
    size_t registersSize = (sizeof(KvValueRef) + sizeof(KvScriptUnboxed)) * size_t(registerCount);
    size_t argumentsSize = hasOut ? sizeof(uint32_t) * size_t(parameterCount) : 0;
    size_t size = sizeof(KvScriptFrame) + registersSize + argumentsSize;
    // Just the head of the spare list is tried. When its block is too small it stays at the head
    // and a new block is made. The next spare is linked through the caller field, so it has to be
    // read before that field is set to the real caller below.
    KvScriptFrame *frame = execution.spare;
    if (frame != nullptr && frame->capacity >= size) {
        execution.spare = frame->caller;
    } else {
        void *block = nullptr;
        if (!KvMemoryNew(size, &block))
            return false;
        frame = static_cast<KvScriptFrame *>(block);
        frame->capacity = size;
    }
    frame->caller = caller;
    // A call within the caller's own instance borrows the caller's reference. An entry frame, or a
    // call into another instance, takes its own, which KvScriptFreeFrame gives back along with a
    // step of the frame epoch.
    frame->ownsInstance = caller == nullptr || caller->instance != callee.instance;
    frame->instance = frame->ownsInstance ? KvScriptRetainInstance(callee.instance) : callee.instance;
    frame->module = callee.module;
    frame->handler = handler;
    frame->decoded = decoded;
    frame->definition = 0;
    frame->signature = handler->signature;
    frame->parameterCount = parameterCount;
    frame->hasOutParameters = hasOut;
    // Taken while next still holds the caller's resume offset; the push overwrites next with the
    // callee's start address once the arguments are in.
    frame->returnOffset = caller != nullptr ? execution.next : 0;
    frame->resultRegister = resultRegister;
    // A spare block still holds what its last call left in these two fields, so both go back to
    // the plain case here; a planned push may set them afterwards.
    frame->resultTakesNumbers = false;
    frame->resume = nullptr;
    frame->registerCount = registerCount;
    // The block is laid out as frame, boxed values, unboxed values, argument registers. The
    // pointer-sized arrays come first, so the 32-bit indices at the end need no padding.
    frame->registers = reinterpret_cast<KvValueRef *>(frame + 1);
    frame->unboxed = reinterpret_cast<KvScriptUnboxed *>(frame->registers + registerCount);
    // One clear covers both arrays, since they lie side by side: a null boxed value with a null
    // unboxed type is what an empty register looks like. A spare block last laid out for another
    // handler may hold other bytes here.
    memset(frame->registers, 0, registersSize);
    // These slots are not cleared. KvScriptPushHandlerFrame fills them once its arguments are
    // taken, and an entry frame leaves them unset, which holds because the return reads them just
    // when there is a caller.
    frame->argumentRegisters =
        hasOut ? reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(frame->registers) + registersSize) : nullptr;
    r_frame = frame;
    return true;
}

// MakeFrame for any handler, its decoded state made or found.
bool NewFrame(KvScriptExecution &execution, const KvScriptCallee &callee, uint32_t parameterCount,
              KvScriptFrame *caller, uint32_t resultRegister, KvScriptFrame *&r_frame) {
    auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(callee.definition);
    const KvScriptDecodedHandler *decoded = KvScriptDecodedHandlerOf(callee.module, handler);
    bool hasOut = decoded != nullptr && decoded->hasOutParameters;
    // Runs only for a handler without decoded state, asking the signature parameter by parameter
    // and stopping at the first out or inout one.
    for (uint32_t i = 0; decoded == nullptr && i < parameterCount && !hasOut; ++i)
        hasOut = IsOutOrInOut(handler->signature, i);
    return MakeFrame(execution, callee, decoded, parameterCount, hasOut, caller, resultRegister, r_frame);
}

// The parameter count of a handler's signature: its decoded state's once
// made.
uint32_t ParameterCountOf(const KvScriptCallee &callee, KvTypeInfoRef signature) {
    auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(callee.definition);
    if (const KvScriptDecodedHandler *decoded = KvScriptDecodedHandlerOf(callee.module, handler))
        return decoded->parameterCount;
    return KvHandlerTypeInfoGetParameterCount(signature);
}

// Converts an argument into parameter register i of a new frame.
bool TakeArgument(KvScriptExecution &execution, KvScriptFrame *frame, uint32_t index, KvValueRef value) {
    // The conversion writes straight into the register, which MakeFrame left empty, so there is no
    // earlier value to release. A refusal raises the argument type error here; a failed conversion
    // just returns false and adds no error of its own.
    KvTypeInfoRef type = KvScriptRegisterType(frame, index);
    switch (KvScriptConvertValueRemembered(value, type, execution.importMemo, frame->registers[index])) {
    case KvScriptConversion::Converted:
        return true;
    case KvScriptConversion::Refused:
        return KvScriptThrowNamedError(
            KvScriptNamedError::ArgumentValueType, "module", frame->module->stored.name, "handler",
            KvScriptNameOfDefinition(frame->module->stored, &frame->handler->header), "parameter",
            KvScriptRegisterNameOf(frame->module->stored, frame->handler, frame->parameterCount, index), "type", type,
            "value", value, nullptr);
    default:
        return false;
    }
}

// An unboxed number, or a foreign 32-bit integer the import memo makes
// one, into a parameter register that takes numbers, as it is; false for
// anything else, which goes boxed.
bool TakeUnboxedArgument(const KvScriptExecution &execution, KvScriptFrame *frame, uint32_t index,
                         const KvScriptUnboxed *unboxed) {
    // Null stands for a register that is boxed or empty; the caller's general path deals with
    // both. Past this point the frame must have decoded state, as a planned frame does.
    if (unboxed == nullptr)
        return false;
    const KvScriptDecodedHandler *decoded = frame->decoded;
    // A number needs the register's takes-numbers bit. Whatever else is unboxed, null included,
    // passes only if the memo turns that pair of types into an integer.
    if (unboxed->type == kKvNumberTypeInfo ? (decoded->registerTakes[index] & kKvScriptTakesNumbers) == 0
                                           : !KvScriptMemoMakesInteger(execution.importMemo, unboxed->type,
                                                                       decoded->registerTypes[index]))
        return false;
    // The type becomes the number type even when the source was a foreign integer: the value has
    // been imported by this step, and just its four bytes are carried over.
    frame->unboxed[index].type = kKvNumberTypeInfo;
    memcpy(&frame->unboxed[index].integer, unboxed->bytes, sizeof(int32_t));
    return true;
}

// Boxes the out and inout parameters, which the return hands back.
bool BoxOutParameters(const KvScriptFrame *frame) {
    // The return reads the boxed array directly, where a parameter held unboxed would look empty.
    // Without this step an out parameter set to an integer would be reported as unassigned.
    for (uint32_t i = 0; frame->hasOutParameters && i < frame->parameterCount; ++i)
        if (IsOutOrInOut(frame->signature, i) && !KvScriptBoxRegister(frame, i))
            return false;
    return true;
}

// The signature of a handler or foreign handler.
KvTypeInfoRef SignatureOf(const KvScriptCallee &callee) {
    // The two kinds keep their type differently: a handler's record holds its signature itself,
    // while a foreign handler's holds a type that has to be looked up in its module.
    if (uint32_t(callee.definition->kind) == kKvScriptDefinitionKindHandler)
        return reinterpret_cast<const KvScriptHandlerDefinition *>(callee.definition)->signature;
    return KvScriptHandlerSignatureOf(
        callee.module->stored, reinterpret_cast<const KvScriptForeignHandlerDefinition *>(callee.definition)->type);
}

bool Dispatch(KvScriptExecution &execution, const KvScriptCallee &callee, const uint32_t *registers,
              uint32_t count) {
    // A bytecode handler is merely pushed here: success means its frame is current and next is its
    // start address, not that it has run.
    if (uint32_t(callee.definition->kind) == kKvScriptDefinitionKindHandler)
        return KvScriptPushHandlerFrame(execution, callee, registers, count);
    return KvScriptCallForeignHandler(execution, callee, registers, count);
}

// A group member that takes the arguments, and how many of them only
// conform to its parameter types.
struct Candidate {
    KvScriptCallee callee;
    uint32_t score;
};

bool JoinDescriptions(std::string &x_text, KvValueRef value) {
    KvStringRef description = nullptr;
    if (!KvValueCopyDescription(value, description))
        return false;
    // The comma goes in front of an entry that follows another, so the list has none at either
    // end. A failed description returns before the text is touched.
    if (!x_text.empty())
        x_text += ",";
    x_text += KvScriptUtf8Of(description);
    KvValueRelease(description);
    return true;
}

bool StringOfUtf8(const std::string &text, KvStringRef &r_string) {
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                   kKvTextEncodingUTF8, false, r_string);
}

bool FailNoMatch(const KvScriptCallee &group, const KvValueRef *values, uint32_t count) {
    auto definition = reinterpret_cast<const KvScriptGroupDefinition *>(group.definition);
    std::string handlers, types;
    for (uint32_t i = 0; i < definition->handlerCount; ++i) {
        if (!handlers.empty())
            handlers += ",";
        handlers += KvScriptUtf8Of(KvScriptDefinitionNameOf(group.module->stored, definition->handlers[i]));
    }
    // A value is null where the argument register was empty, which an out argument may be; it is
    // listed as the null value, as there is no type to ask for.
    for (uint32_t i = 0; i < count; ++i)
        if (!JoinDescriptions(types, values[i] != nullptr ? KvValueGetTypeInfo(values[i]) : kKvNull))
            return false;
    // Both start null so that the releases below hold on every path: if the first string cannot be
    // made, the second is not tried and stays null.
    KvStringRef handlersText = nullptr, typesText = nullptr;
    bool made = StringOfUtf8(handlers, handlersText) && StringOfUtf8(types, typesText);
    // The named error is raised only when both texts exist; otherwise the failure that stopped
    // their making is what remains. The result is false either way.
    if (made)
        KvScriptThrowNamedError(KvScriptNamedError::NoMatchingHandler, "handlers", handlersText, "types", typesText,
                                nullptr);
    KvValueRelease(handlersText);
    KvValueRelease(typesText);
    return false;
}

} // namespace

bool KvScriptPushEntryFrame(KvScriptExecution &execution, const KvScriptCallee &callee, KvValueRef *arguments,
                            uint32_t count) {
    KvTypeInfoRef signature = SignatureOf(callee);
    uint32_t parameterCount = KvHandlerTypeInfoGetParameterCount(signature);
    if (count != parameterCount)
        return FailArgumentCount(callee);
    KvScriptFrame *frame = nullptr;
    if (!NewFrame(execution, callee, parameterCount, nullptr, 0, frame))
        return false;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        if (frame->hasOutParameters && IsOut(signature, i))
            continue;
        // An in or inout argument passed as a null pointer counts as the null value and is still
        // converted, so a parameter type that refuses null refuses it.
        if (!TakeArgument(execution, frame, i, arguments[i] != nullptr ? arguments[i] : kKvNull)) {
            // Freeing the frame drops the arguments already converted and keeps the block as a
            // spare. The execution's current frame has not been changed yet, so nothing else needs
            // undoing.
            KvScriptFreeFrame(execution, frame);
            return false;
        }
    }
    execution.frame = frame;
    execution.next = frame->handler->startAddress;
    return true;
}

bool KvScriptPushHandlerFrame(KvScriptExecution &execution, const KvScriptCallee &callee,
                              const uint32_t *registers, uint32_t count) {
    KvScriptFrame *caller = execution.frame;
    KvTypeInfoRef signature = reinterpret_cast<const KvScriptHandlerDefinition *>(callee.definition)->signature;
    uint32_t parameterCount = ParameterCountOf(callee, signature);
    // The count includes the result register in front: a handler of two parameters is called with
    // three registers.
    if (count - 1 != parameterCount)
        return FailArgumentCount(callee);
    KvScriptFrame *frame = nullptr;
    if (!NewFrame(execution, callee, parameterCount, caller, registers[0], frame))
        return false;
    // Arguments are converted with the callee's module current, and the previous one is put back
    // before the outcome is looked at, so a failed argument restores it as well.
    KvScriptModuleRef previous = KvScriptSetCurrentModule(callee.module);
    bool taken = true;
    for (uint32_t i = 0; i < parameterCount && taken; ++i) {
        if (frame->hasOutParameters && IsOut(signature, i))
            continue;
        KvValueRef value = nullptr;
        taken = KvScriptReadRegister(caller, registers[1 + i], value) && TakeArgument(execution, frame, i, value);
    }
    KvScriptSetCurrentModule(previous);
    if (!taken) {
        KvScriptFreeFrame(execution, frame);
        return false;
    }
    // Copied rather than pointed to, because the return reads them after the callee has run, when
    // the array passed in need not still hold this call's operands. All parameters are recorded,
    // so that a parameter's index is also its index here.
    for (uint32_t i = 0; frame->hasOutParameters && i < parameterCount; ++i)
        frame->argumentRegisters[i] = registers[1 + i];
    execution.frame = frame;
    execution.next = frame->handler->startAddress;
    return true;
}

// Sets what follows from the plan alone. The caller, instance and its ownership, return offset,
// result register and resume point differ from call to call and are left as they are, and the
// registers are not cleared. The block must already have room for the decoded register count.
void KvScriptDescribePlannedFrame(KvScriptFrame *frame, const KvScriptCallPlan &plan) {
    auto handler = reinterpret_cast<const KvScriptHandlerDefinition *>(plan.definition);
    const KvScriptDecodedHandler *decoded = plan.callee;
    frame->module = plan.module;
    frame->handler = handler;
    frame->decoded = decoded;
    frame->definition = 0;
    frame->signature = handler->signature;
    frame->parameterCount = decoded->parameterCount;
    frame->hasOutParameters = false;
    frame->registerCount = decoded->registerCount;
    frame->registers = reinterpret_cast<KvValueRef *>(frame + 1);
    frame->unboxed = reinterpret_cast<KvScriptUnboxed *>(frame->registers + decoded->registerCount);
    frame->argumentRegisters = nullptr;
}

bool KvScriptPushPlannedFrame(KvScriptExecution &execution, const KvScriptCallPlan &plan,
                              const uint32_t *registers) {
    KvScriptFrame *caller = execution.frame;
    const KvScriptDecodedHandler *decoded = plan.callee;
    // As the definition's resolution finds it on every call.
    KvScriptInstance *instance =
        plan.imported ? static_cast<KvScriptInstance *>(plan.module->sharedInstance) : caller->instance;
    // A local call keeps the caller's instance, which MakeFrame then borrows; an imported one runs
    // in its module's shared instance, retained unless the caller already runs in that one.
    KvScriptCallee callee = {plan.module, instance, plan.definition};
    uint32_t parameterCount = decoded->parameterCount;
    KvScriptFrame *frame = nullptr;
    if (!MakeFrame(execution, callee, decoded, parameterCount, false, caller, registers[0], frame))
        return false;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        // Read without KvScriptReadRegister, so null may mean unboxed as well as empty. The paths
        // below go from cheapest to dearest: share a boxed value, copy an unboxed number, import
        // through the memo, and last the general conversion.
        KvValueRef value = caller->registers[registers[1 + i]];
        // The bits of the value's kind are matched against those the parameter register accepts.
        // One in common means no conversion is needed, and the new frame just takes another
        // reference to the same value.
        if (value != nullptr && (decoded->registerTakes[i] & KvScriptTakesOf(value)) != 0) {
            frame->registers[i] = KvScriptRetainValue(value);
            continue;
        }
        if (value == nullptr && TakeUnboxedArgument(execution, frame, i, KvScriptUnboxedOf(caller, registers[1 + i])))
            continue;
        // A foreign value whose import the execution remembers needs no
        // current module: the import calls nothing of it.
        KvScriptConversion remembered = KvScriptConversion::Refused;
        // The outcome starts as Refused, so a value that skips this test falls through to the
        // general path. So does a refusal by the memo, since TakeArgument is what raises the error
        // naming the parameter.
        if (value != nullptr && KvValueTypeCodeOf(value) == kKvValueTypeCodeForeignValue &&
            KvScriptConvertFromMemo(value, decoded->registerTypes[i], execution.importMemo, remembered,
                                    frame->registers[i]) &&
            remembered == KvScriptConversion::Converted)
            continue;
        if (remembered == KvScriptConversion::Failed) {
            KvScriptFreeFrame(execution, frame);
            return false;
        }
        KvScriptModuleRef previous = KvScriptSetCurrentModule(callee.module);
        // The general path takes whatever is left: an empty register raises the unassigned error,
        // an unboxed value no faster path took is read as a boxed one, and a value of another type
        // is converted or refused.
        bool taken = KvScriptReadRegister(caller, registers[1 + i], value) && TakeArgument(execution, frame, i, value);
        KvScriptSetCurrentModule(previous);
        if (!taken) {
            KvScriptFreeFrame(execution, frame);
            return false;
        }
    }
    // Made current only after the last argument: until then the argument registers are the
    // caller's, and a failure leaves the caller as the current frame.
    execution.frame = frame;
    execution.next = frame->handler->startAddress;
    return true;
}

// Every out and inout parameter must hold a value by now, in the entry frame
// as in any other: the entry hands them back to its caller too.
bool KvScriptReturnFromFrame(KvScriptExecution &execution, KvValueRef value) {
    KvScriptFrame *frame = execution.frame;
    const KvScriptModuleRecord &stored = frame->module->stored;
    // Has to come before the check below, which takes a null boxed value to mean the parameter was
    // not assigned.
    if (!BoxOutParameters(frame))
        return false;
    for (uint32_t i = 0; frame->hasOutParameters && i < frame->parameterCount; ++i)
        if (IsOutOrInOut(frame->signature, i) && frame->registers[i] == nullptr) {
            KvValueRef unused = nullptr;
            // The register is known to be empty, so this read is made for its error alone: it
            // raises the unassigned-variable error and its failure is the result.
            return KvScriptReadRegister(frame, i, unused);
        }
    KvTypeInfoRef type = frame->decoded != nullptr ? frame->decoded->returnType
                                                   : KvHandlerTypeInfoGetReturnType(frame->signature);
    KvValueRef result = nullptr;
    // When the return type takes a value of this kind as it is, the conversion is skipped and the
    // value is retained instead. Either way the result holds a reference of its own, which does
    // not depend on the frame being popped.
    bool takes = frame->decoded != nullptr && (frame->decoded->returnTakes & KvScriptTakesOf(value)) != 0;
    switch (takes ? KvScriptConversion::Converted
                  : KvScriptConvertValueRemembered(value, type, execution.importMemo, result)) {
    case KvScriptConversion::Converted:
        if (takes)
            result = KvScriptRetainValue(value);
        break;
    case KvScriptConversion::Refused:
        // Raised while the frame is still the current one; it is popped only once the result has
        // been converted.
        return KvScriptThrowNamedError(KvScriptNamedError::ReturnValueType, "module", stored.name, "handler",
                                       KvScriptNameOfDefinition(stored, &frame->handler->header), "type", type,
                                       "value", value, nullptr);
    default:
        return false;
    }
    KvScriptFrame *caller = frame->caller;
    // The frame leaves the chain here but is not freed until the end, as its out values, result
    // register and argument registers are still to be read.
    execution.frame = caller;
    if (caller == nullptr) {
        *execution.result = result;
        // The entry's caller may have passed no argument array, in which case the out values are
        // dropped with the frame.
        for (uint32_t i = 0; execution.arguments != nullptr && frame->hasOutParameters && i < frame->parameterCount;
             ++i) {
            if (!IsOutOrInOut(frame->signature, i))
                continue;
            KvValueRelease(execution.arguments[i]);
            // The register's reference moves to the argument array. The register is then emptied,
            // or KvScriptFreeFrame would drop a reference the array now owns.
            execution.arguments[i] = frame->registers[i];
            frame->registers[i] = nullptr;
        }
        KvScriptFreeFrame(execution, frame);
        return true;
    }
    execution.next = frame->returnOffset;
    bool copied = true;
    uint32_t target = frame->resultRegister;
    // A temporary takes the result as it is, as does a register that takes
    // numbers or booleans a number or boolean.
    const KvScriptDecodedHandler *decoded = caller->decoded;
    // The first path hands the result's reference over to the register. The other goes through the
    // type check of KvScriptStoreRegister, which leaves that reference here, so it is released
    // afterwards whether or not the store succeeded.
    if (KvScriptIsTemporary(caller, target) ||
        (decoded != nullptr && target < decoded->registerCount &&
         (decoded->registerTakes[target] & KvScriptTakesOf(result)) != 0)) {
        KvScriptPutRegister(caller, target, result);
    } else {
        copied = KvScriptStoreRegister(caller, target, result);
        KvValueRelease(result);
    }
    // Follows the store of the result, in parameter order, so when two of them name the same
    // register the later one stays. The first store that fails ends the copying, and the ones
    // before it remain.
    for (uint32_t i = 0; copied && frame->hasOutParameters && i < frame->parameterCount; ++i)
        if (IsOutOrInOut(frame->signature, i))
            copied = KvScriptStoreRegister(caller, frame->argumentRegisters[i], frame->registers[i]);
    // Comes after the copies, since it empties the registers they read, and runs also when one of
    // them failed.
    KvScriptFreeFrame(execution, frame);
    return copied;
}

bool KvScriptCallHandlerValue(KvScriptExecution &execution, KvHandlerRef handler, const uint32_t *registers,
                              uint32_t count) {
    KvScriptInstanceRef instance = nullptr;
    const KvScriptDefinition *definition = nullptr;
    // A handler value made from a script definition goes back to the dispatch, so a bytecode one
    // gets a frame in this execution instead of an invocation through KvHandlerInvoke.
    if (KvScriptQueryInternalHandler(handler, instance, definition))
        return Dispatch(execution, {instance->module, instance, definition}, registers, count);
    KvScriptFrame *frame = execution.frame;
    KvResolvedTypeInfo resolved = {};
    if (!KvTypeInfoResolve(KvValueGetTypeInfo(handler), resolved))
        return false;
    uint32_t parameterCount = KvHandlerTypeInfoGetParameterCount(resolved.type);
    uint32_t argumentCount = count - 1;
    KvValueRef arguments[kKvScriptMaxOperands];
    // Counts the argument slots written, for the release at the end. If the second of three
    // arguments cannot be read, its slot is set to null and the count stops at 2; the third slot
    // stays uninitialized and is not touched.
    uint32_t taken = 0;
    bool ok = true;
    for (; taken < argumentCount && ok; ++taken) {
        KvValueRef value = kKvNull;
        // An out argument is passed as null without reading its register, which may be empty.
        // Arguments beyond the parameter count have no mode to ask for and are read like in
        // arguments.
        if (taken >= parameterCount || !IsOut(resolved.type, taken))
            ok = KvScriptReadRegister(frame, registers[1 + taken], value);
        arguments[taken] = ok ? KvValueRetain(value) : nullptr;
    }
    KvValueRef result = nullptr;
    ok = ok && KvHandlerInvoke(handler, arguments, argumentCount, result);
    // The invocation leaves out and inout values in the argument array. Both bounds are needed: an
    // argument past the parameters has no mode, and a parameter past the arguments has no
    // register.
    for (uint32_t i = 0; ok && i < argumentCount && i < parameterCount; ++i)
        if (IsOutOrInOut(resolved.type, i))
            ok = KvScriptStoreRegister(frame, registers[1 + i], arguments[i]);
    // The result is stored after the out values, so it stays if both name the same register. A
    // handler that gives no result stores the null value.
    ok = ok && KvScriptStoreRegister(frame, registers[0], result != nullptr ? result : kKvNull);
    KvValueRelease(result);
    for (uint32_t i = 0; i < taken; ++i)
        KvValueRelease(arguments[i]);
    return ok;
}

bool KvScriptCallGroup(KvScriptExecution &execution, const KvScriptCallee &group, const uint32_t *registers,
                       uint32_t count) {
    auto definition = reinterpret_cast<const KvScriptGroupDefinition *>(group.definition);
    KvScriptFrame *frame = execution.frame;
    uint32_t argumentCount = count - 1;
    KvValueRef values[kKvScriptMaxOperands];
    for (uint32_t i = 0; i < argumentCount; ++i) {
        // Boxing lets the values be read straight from the array for the error text. An empty
        // register passes and leaves null, as it may belong to an out parameter. These are
        // borrowed from the frame and not released.
        if (!KvScriptBoxRegister(frame, registers[1 + i]))
            return false;
        values[i] = frame->registers[registers[1 + i]];
    }
    Candidate best = {};
    bool found = false, ambiguous = false;
    for (uint32_t h = 0; h < definition->handlerCount; ++h) {
        KvScriptCallee callee = KvScriptResolveDefinition(group.instance, definition->handlers[h]);
        KvTypeInfoRef signature = SignatureOf(callee);
        // A member with another number of parameters, or without a signature, is passed over
        // without an error; the others are scored.
        if (signature == nullptr || KvHandlerTypeInfoGetParameterCount(signature) != argumentCount)
            continue;
        uint32_t score = 0;
        bool conforms = true;
        for (uint32_t i = 0; i < argumentCount && conforms; ++i) {
            if (IsOut(signature, i))
                continue;
            KvValueRef value = nullptr;
            // An empty register ends the whole call with the unassigned error, once a member of
            // the right count reads it as an in or inout argument.
            if (!KvScriptReadRegister(frame, registers[1 + i], value))
                return false;
            KvTypeInfoRef valueType = KvValueGetTypeInfo(value);
            KvTypeInfoRef parameterType = KvHandlerTypeInfoGetParameterType(signature, i);
            conforms = KvTypeInfoConforms(valueType, parameterType);
            // The score counts inexact matches, so lower is better: two arguments that both match
            // exactly give 0, one exact and one merely conforming give 1.
            if (conforms && !KvScriptTypeMatchesExactly(valueType, parameterType))
                ++score;
        }
        // Drops an error the comparisons may have left, so that trying one member does not make
        // the call look failed. The unassigned error above is kept, because that path returns
        // before reaching this line.
        KvErrorReset();
        if (!conforms)
            continue;
        // A strictly better member also clears an earlier tie. Scores of 2, 2, 1 pick the third
        // member; scores of 1, 1, 2 stay ambiguous, as the last one neither beats nor equals the
        // best.
        if (!found || score < best.score) {
            best = {callee, score};
            found = true;
            ambiguous = false;
        } else if (score == best.score) {
            ambiguous = true;
        }
    }
    // A tie for the best score is reported with the same error as no match at all; the order of
    // the members does not decide it.
    if (!found || ambiguous)
        return FailNoMatch(group, values, argumentCount);
    // The scoring converted nothing, so the chosen member's own call path still converts the
    // arguments and may fail on them.
    return Dispatch(execution, best.callee, registers, count);
}
