// Pushing and popping frames of planned calls inside the interpreter loop
// where they need nothing but moves; anything else is left untouched for
// the general push and return, which convert, check and raise.
#pragma once

#include <cstring>

#include "modules/runtime/interpreter.h"

// The fields of a frame that depend only on the handler it runs, set
// again only when a spare frame last ran another handler or outlived an
// epoch.
void KvScriptDescribePlannedFrame(KvScriptFrame *frame, const KvScriptCallPlan &plan);

// The frame of a planned call whose callee runs in the caller's instance,
// a spare frame large enough, and every argument going into its parameter
// as it is (a number or boolean its register takes, an integer kept
// unboxed): pushed, the callee to start. False, with nothing done, for any
// other call.
[[gnu::always_inline]] inline bool KvScriptTryPushPlannedFrame(KvScriptExecution &execution,
                                                               const KvScriptCallPlan &plan,
                                                               const uint32_t *registers,
                                                               const KvScriptDecodedInstruction *call) {
    KvScriptFrame *caller = execution.frame;
    const KvScriptDecodedHandler *decoded = plan.callee;
    KvScriptInstance *instance = caller->instance;
    KvScriptFrame *frame = execution.spare;
    size_t registersSize = (sizeof(KvValueRef) + sizeof(KvScriptUnboxed)) * size_t(decoded->registerCount);
    if ((plan.imported && plan.module->sharedInstance != instance) || frame == nullptr ||
        frame->capacity < sizeof(KvScriptFrame) + registersSize)
        return false;
    uint32_t parameterCount = decoded->parameterCount;
    const uint32_t *arguments = registers + 1;
    KvTypeInfoRef number = kKvNumberTypeInfo;
    // An unboxed type is set only while its register holds no box, so it
    // is asked first.
    for (uint32_t i = 0; i < parameterCount; ++i) {
        uint32_t index = arguments[i];
        uint8_t takes = decoded->registerTakes[i];
        KvTypeInfoRef type = caller->unboxed[index].type;
        if (type == number) {
            if ((takes & kKvScriptTakesNumbers) == 0)
                return false;
        } else if (type != nullptr) {
            if (!KvScriptMakesInteger(execution.importMemo, type, decoded->registerTypes[i],
                                      decoded->integerParameters[i]))
                return false;
        } else if (KvValueRef value = caller->registers[index]; value == nullptr || (takes & KvScriptTakesOf(value)) == 0) {
            return false;
        }
    }
    execution.spare = frame->caller;
    // A spare frame's registers are empty as it last laid them out.
    if (frame->epoch != execution.frameEpoch || frame->decoded != decoded) {
        KvScriptDescribePlannedFrame(frame, plan);
        memset(frame->registers, 0, registersSize);
    }
    frame->caller = caller;
    frame->instance = instance;
    frame->ownsInstance = false;
    frame->returnOffset = call->next;
    frame->resultRegister = registers[0];
    frame->resultTakesNumbers = plan.resultTakesNumbers;
    frame->resume = call + 1;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        uint32_t index = arguments[i];
        if (caller->unboxed[index].type != nullptr) {
            frame->unboxed[i].type = number;
            memcpy(&frame->unboxed[i].integer, caller->unboxed[index].bytes, sizeof(int32_t));
        } else {
            frame->registers[i] = KvScriptRetainValue(caller->registers[index]);
        }
    }
    execution.frame = frame;
    execution.next = decoded->start;
    return true;
}

namespace kv_planned_frames {

// The return converts the value to the number as it is: a number the
// handler's return takes, or a foreign 32-bit integer the import memo
// makes one.
[[gnu::always_inline]] inline bool ReturnsAsNumber(const KvScriptExecution &execution,
                                                   const KvScriptDecodedHandler *decoded,
                                                   const KvScriptUnboxed &value) {
    return value.type == kKvNumberTypeInfo
               ? (decoded->returnTakes & kKvScriptTakesNumbers) != 0
               : KvScriptMakesInteger(execution.importMemo, value.type, decoded->returnType, decoded->integerReturn);
}

// The number into the caller's register, and the frame left for its caller.
[[gnu::always_inline]] inline void ReturnNumber(KvScriptExecution &execution, KvScriptFrame *frame,
                                                uint32_t target, const KvScriptUnboxed &value) {
    KvScriptFrame *caller = frame->caller;
    KvScriptUnboxed number;
    number.type = kKvNumberTypeInfo;
    memcpy(&number.integer, value.bytes, sizeof(int32_t));
    KvScriptPutUnboxed(caller, target, number);
    execution.frame = caller;
    execution.next = frame->returnOffset;
    execution.resume = frame->resume;
    KvScriptFreeFrame(execution, frame);
}

} // namespace kv_planned_frames

// Returns an unboxed value where it stays unboxed: a number, or a foreign
// 32-bit integer the import memo makes one, into a caller's register that
// takes numbers as they are. False, with nothing done, for any other
// return, which the caller makes boxed.
[[gnu::always_inline]] inline bool KvScriptReturnUnboxed(KvScriptExecution &execution,
                                                         const KvScriptUnboxed &value) {
    KvScriptFrame *frame = execution.frame;
    KvScriptFrame *caller = frame->caller;
    const KvScriptDecodedHandler *decoded = frame->decoded;
    // A planned push checked the rest of the frame and the caller's
    // register when it was planned.
    if (frame->resultTakesNumbers) {
        if (!kv_planned_frames::ReturnsAsNumber(execution, decoded, value))
            return false;
        kv_planned_frames::ReturnNumber(execution, frame, frame->resultRegister, value);
        return true;
    }
    if (caller == nullptr || decoded == nullptr || frame->hasOutParameters || caller->decoded == nullptr ||
        !kv_planned_frames::ReturnsAsNumber(execution, decoded, value))
        return false;
    uint32_t target = frame->resultRegister;
    const KvScriptDecodedHandler *callerDecoded = caller->decoded;
    if (target >= callerDecoded->registerCount ||
        (callerDecoded->registerTypes[target] != nullptr &&
         (callerDecoded->registerTakes[target] & kKvScriptTakesNumbers) == 0))
        return false;
    kv_planned_frames::ReturnNumber(execution, frame, target, value);
    return true;
}
