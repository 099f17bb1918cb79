// A handler's run, inline: the handler-call paths run it for every call
// (run itself is the same, out of line, for everyone else).
#pragma once

#include <cstdint>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_interface.h"
#include "engine/objects/model/object_state.h"
#include "engine/objects/stacks/screen_redraw.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/statement_lists.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_value.h"

namespace kv_handler_run {

enum : uint16_t {
    kErrorStatementFailed = 241,
    kErrorParameterBinding = 242,
};

// A handler's screen locks end with it: the count it found is put back
// when it returns, however it returns. The count is read where it lives:
// every call comes here twice.
class HandlerScreenLock {
public:
    HandlerScreenLock() : m_count(g_lockScreenCount) {}
    ~HandlerScreenLock() {
        if (g_lockScreenCount != m_count)
            KvScreenRestoreLockState(m_count);
    }
    HandlerScreenLock(const HandlerScreenLock &) = delete;
    HandlerScreenLock &operator=(const HandlerScreenLock &) = delete;

private:
    uint16_t m_count;
};

// A real into a parameter's variable.
[[gnu::always_inline]] inline void BindParameterReal(KvScriptVariable &variable, double real) {
    if (variable.holdsOwnName()) {
        variable.setReal(real);
        return;
    }
    // setReal without its change notice: a parameter being bound is never
    // the environment or the message box, nor watched yet.
    KvTaggedValueRelease(variable.value);
    variable.value.slot.doubleValue = real;
    variable.value.kind = kKvTaggedValueKindDouble;
}

// A parameter's value into its variable: a real as it is, none as empty.
inline bool BindParameterValue(KvScriptVariable &variable, const KvMessageParameter *parameter) {
    if (parameter != nullptr && parameter->isReal) {
        BindParameterReal(variable, parameter->real);
        return true;
    }
    return variable.setParameterValue(parameter != nullptr && parameter->value != nullptr ? parameter->value
                                                                                       : kKvEmptyString);
}

// A local that still holds what it started with (its declared value, or
// its name as an unquoted word) needs neither clearing nor resetting.
inline bool HoldsInitialValue(const KvScriptVariable &variable, KvValueRef initial) {
    if (initial == nullptr)
        return variable.holdsOwnName() && variable.value.kind == kKvTaggedValueKindName &&
               variable.value.slot.valueRef == variable.name;
    return !variable.holdsOwnName() && KvTaggedValueHoldsValueRef(variable.value.kind) &&
           variable.value.slot.valueRef == initial;
}

// The debugger's stops at the handler's first line and before its first
// statement, which follow each other: the run tests the debugger once for
// both. The statement to run first, or null when the debugger ends the run.
[[gnu::noinline]] inline KvStatementNode *TraceEntry(KvExecutionContext &context, uint16_t firstLine,
                                                     KvStatementNode *first) {
    if (!KvDebuggerTraceAt(context, firstLine, 0))
        return nullptr;
    context.status = kKvEngineStatusNormal;
    return KvDebuggerIsActive() ? KvStatementTraceBefore(context, first) : first;
}

// The statement after one that ended normally, with the debugger's stop
// before it; null at the end or when the debugger ends the run.
[[gnu::always_inline]] inline KvStatementNode *NextStatement(KvExecutionContext &context,
                                                             const KvStatementNode *statement) {
    KvStatementNode *next = statement->next;
    if (KvDebuggerIsActive()) [[unlikely]]
        return KvStatementTraceBefore(context, next);
    return next;
}

} // namespace kv_handler_run

// The usual end of a kept frame: every place by value and holding nothing
// to free, every local still at its declared value (as all are while no
// local has been reached), so there is nothing to do; anything else takes
// retireChanged. A frame that ran has its locals made.
[[gnu::always_inline]] inline void KvScriptHandler::retire(Activation &x_frame, uint32_t depth,
                                                          uint64_t handOuts) {
    if (depth >= m_quickRetireDepth) [[unlikely]]
        return retireChanged(x_frame, depth);
    // Places bound to reals, none handed out since: each still holds a
    // real or nothing.
    if (x_frame.placesMayHoldValues || handOuts != m_parameterHandOuts) {
        KvScriptVariable *const *parameter = x_frame.parameterVariables;
        for (KvScriptVariable *const *end = parameter + x_frame.parameterTargetCount; parameter != end; ++parameter)
            if (KvTaggedValueHoldsValueRef((*parameter)->value.kind)) [[unlikely]]
                return retireChanged(x_frame, depth);
        x_frame.placesMayHoldValues = false;
    }
    if (m_localsReached) {
        KvScriptVariable *const *local = x_frame.localVariables;
        const Local *declared = m_locals;
        for (KvScriptVariable *const *end = local + x_frame.localVariableCount; local != end; ++local, ++declared)
            if (*local == nullptr || !kv_handler_run::HoldsInitialValue(**local, declared->initialValue)) [[unlikely]]
                return retireChanged(x_frame, depth);
    }
}

[[gnu::always_inline]] inline bool KvScriptHandler::activate(KvMessageParameter *parameters, Activation &x_frame) {
    if (x_frame.parameterTargets != nullptr && reuseFrame(parameters, x_frame))
        return true;
    return bindParameters(parameters, x_frame) && makeLocals(x_frame);
}

// The frame's variables when its shape still fits: as many parameter
// places as this call binds, and the handler's locals as they are declared
// now (text run by "do" may have added some since it was kept). Otherwise
// it is freed, to be made again the ordinary way. The parameters are
// counted as they are bound: a frame of the wrong shape is freed anyway.
[[gnu::always_inline]] inline
bool KvScriptHandler::reuseFrame(KvMessageParameter *parameters, Activation &x_frame) {
    // The locals were put back to their declared values as the frame's
    // last call ended.
    if (x_frame.localsVersion != m_localsVersion) {
        freeActivation(x_frame);
        return false;
    }
    KvMessageParameter *parameter = parameters;
    uint32_t skipped = 0;
    if (m_isPropertyHandler && !m_hasKeyParameter && parameter != nullptr) {
        parameter = parameter->next;
        skipped = 1;
    }
    uint32_t places = x_frame.parameterTargetCount;
    bool ready = true;
    uint32_t i = 0;
    for (; ready && parameter != nullptr; parameter = parameter->next, i++)
        ready = i < places && bindPlace(i, parameter, x_frame);
    uint32_t bound = i;
    // Declared parameters the call leaves out are empty; places beyond
    // them belong to a call that bound more.
    for (; ready && i < places; i++)
        ready = i < m_parameterCount && bindPlace(i, nullptr, x_frame);
    if (!ready) {
        // Start again the ordinary way, which reports what failed.
        freeActivation(x_frame);
        return false;
    }
    x_frame.actualParameterCount = skipped + bound;
    return true;
}

// One parameter place of a kept frame bound again.
[[gnu::always_inline]] inline
bool KvScriptHandler::bindPlace(uint32_t index, KvMessageParameter *parameter, Activation &x_frame) const {
    if (m_hasReferenceParameter && index < m_parameterCount && m_parameters[index].byReference) {
        KvVariableTarget *target = x_frame.parameterTargets[index];
        if (parameter == nullptr || parameter->reference == nullptr || !target->copyFrom(*parameter->reference))
            return false;
        x_frame.parameterVariables[index] = target->keyCount == 0 ? target->variable : nullptr;
        return true;
    }
    x_frame.placesMayHoldValues = x_frame.placesMayHoldValues || parameter == nullptr || !parameter->isReal;
    return kv_handler_run::BindParameterValue(*x_frame.parameterVariables[index], parameter);
}

// A kept frame with a place for each real takes them straight; any other
// shape takes the reals as the message parameters a call would pass. A
// frame not made has version 0, which the handler's never is; a handler
// that binds no reals in place asks for a version no frame has.
[[gnu::always_inline]] inline bool KvScriptHandler::activateReals(const double *reals, uint32_t count,
                                                                  Activation &x_frame) {
    if (x_frame.localsVersion == m_realsFrameVersion && count == x_frame.parameterTargetCount) {
        // Retiring left every place holding a number or nothing, and none
        // in its own name's state: the real replaces it with no call.
        KvScriptVariable *const *places = x_frame.parameterVariables;
        for (uint32_t i = 0; i < count; i++) {
            KvScriptVariable *variable = places[i];
            variable->value.slot.doubleValue = reals[i];
            variable->value.kind = kKvTaggedValueKindDouble;
        }
        x_frame.actualParameterCount = count;
        return true;
    }
    return activateRealsAsParameters(reals, count, x_frame);
}

[[gnu::always_inline]] inline KvEngineStatus KvScriptHandler::runInline(KvExecutionContext &context,
                                                                       KvMessageParameter *parameters) {
    return runActivated(context, [&](Activation &x_frame) __attribute__((always_inline)) {
        return activate(parameters, x_frame);
    });
}

[[gnu::always_inline]] inline KvEngineStatus KvScriptHandler::runReals(KvExecutionContext &context,
                                                                      const double *reals, uint32_t count) {
    return runActivated(context, [&](Activation &x_frame) __attribute__((always_inline)) {
        return activateReals(reals, count, x_frame);
    });
}

template <typename Activate>
[[gnu::always_inline]] inline KvEngineStatus KvScriptHandler::runActivated(KvExecutionContext &context,
                                                                          Activate activate) {
    // The activation is made in its depth's frame: nothing reads it while it
    // is bound. Nested calls may move the frames; they are found by depth.
    uint32_t depth = m_activationDepth;
    if ((depth >= m_frameCapacity && !growFrames(depth + 1)) || !activate(m_frames[depth])) [[unlikely]] {
        if (depth < m_frameCapacity)
            freeActivation(m_frames[depth]);
        g_executionErrors->addValue(kv_handler_run::kErrorParameterBinding, uint16_t(m_firstLine - 1), 1, m_name);
        return kKvEngineStatusError;
    }
    uint64_t handOuts = viewStarting(m_frames[depth]);
    kv_handler_run::HandlerScreenLock screenLock;
    uint32_t declaredLocals = m_localCount;
    m_activationDepth += 1;
    // The context's clearResult, without its frame.
    KvEngineResultClear();
    g_resultMode = 0;

    KvEngineStatus status = kKvEngineStatusNormal;
    KvStatementNode *first = m_statements;
    if (KvDebuggerIsActive()) [[unlikely]]
        first = kv_handler_run::TraceEntry(context, uint16_t(m_firstLine), first);
    // Each statement starts with a normal status: the one before it left it
    // so (else the loop ended), and the debugger's hook sets it again.
    context.status = kKvEngineStatusNormal;
    for (KvStatementNode *statement = first; statement != nullptr;
         statement = kv_handler_run::NextStatement(context, statement)) {
        context.line = statement->line;
        context.column = statement->column;
        statement->exec(context);
        if ((g_deferredActions & kKvDeferredActionDeleteObjects) != 0) [[unlikely]]
            KvDeletionPoolDrain();
        uint32_t result = context.status;
        if (result == kKvEngineStatusNormal) [[likely]] {
            if (g_abortRequested) [[unlikely]]
                break;
            continue;
        }
        if (result == kKvEngineStatusReturnHandler) [[likely]]
            break;
        bool failed = result == kKvEngineStatusError || result == kKvEngineStatusNextRepeat ||
                      result == kKvEngineStatusExitRepeat;
        // The debugger may fix the cause and run the statement again.
        if (failed && KvDebuggerIsActive()) {
            result = KvStatementRetryOnError(context, statement, kv_handler_run::kErrorStatementFailed);
            // A statement run again leaves the status normal.
            if (result == kKvEngineStatusNormal) {
                if (g_abortRequested)
                    break;
                continue;
            }
            failed = result == kKvEngineStatusError || result == kKvEngineStatusNextRepeat ||
                     result == kKvEngineStatusExitRepeat;
        }
        if (failed) {
            g_executionErrors->addValue(kv_handler_run::kErrorStatementFailed, statement->line, statement->column,
                                        m_name);
            status = g_abortRequested ? kKvEngineStatusNormal : kKvEngineStatusError;
            break;
        }
        if (result == kKvEngineStatusExitHandler || result == kKvEngineStatusBreak ||
            result == kKvEngineStatusReturnHandler)
            break;
        status = KvEngineStatus(result);
        break;
    }
    if (KvDebuggerIsActive() && !g_abortRequested) [[unlikely]]
        KvDebuggerTraceAt(context, uint16_t(m_lastLine), 0);

    m_activationDepth -= 1;
    retire(m_frames[depth], depth, handOuts);
    if (m_localCount > declaredLocals) [[unlikely]]
        removeLocalsFrom(declaredLocals);
    // The caller's activation, if it is this handler's, is the frame below.
    if (depth > 0)
        view(m_frames[depth - 1]);
    else
        viewIdle();
    if (depth == 0 && m_frameCapacity > kKeptFrames)
        shrinkFrames();
    // A normal end answered as the constant: the call paths this is inlined
    // into then skip their tests of the status.
    if (status == kKvEngineStatusNormal) [[likely]]
        return kKvEngineStatusNormal;
    if (status == kKvEngineStatusPass)
        g_handlerPassed = true;
    return status;
}
