// Evaluation of a statement's main operands with the debugger's retry: while
// tracing or with breakpoints set, and outside try statements and locked
// errors, a failure is offered to the debugger, which may ask to try again.
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Runs the attempt until it succeeds or no retry is asked for. Success needs both a true result
// and a context that has not failed, so an attempt that returns true but leaves an error set still
// counts as a failure. The attempt may run many times, so it must start from fresh locals and
// write its result only at the end.
template <typename Attempt>
bool WithRetry(KvExecutionContext &context, uint16_t line, uint16_t column, uint16_t code, Attempt attempt) {
    for (;;) {
        if (attempt() && !context.isFailed())
            return true;
        // Read anew after each failure, so a change made while the debugger had control counts for
        // the next round.
        bool debugging = KvDebuggerIsActive() && g_tryDepth == 0 && !g_lockErrors;
        if (!debugging)
            break;
        bool retry = context.debugError(line, column, code);
        // Needed for both answers: on a retry the old status would make isFailed reject even a
        // good attempt, and on a refusal the error is raised afresh by throwError below.
        context.status = kKvEngineStatusNormal;
        if (!retry)
            break;
    }
    context.throwError(code);
    return false;
}

} // namespace

bool KvExecutionContext::retryEvaluateNodeAsValue(KvExpressionNode *node, uint16_t line, uint16_t column,
                                                  uint16_t code, KvValueRef &r_value) {
    return WithRetry(*this, line, column, code, [&] {
        KvTaggedValue value = KvTaggedValueNone();
        node->evalAs(*this, kKvTaggedValueKindValue, value);
        if (isFailed())
            return false;
        // The reference passes to the caller without another retain, so releasing it is the
        // caller's job.
        r_value = value.slot.valueRef;
        return true;
    });
}

bool KvExecutionContext::retryEvaluateNodeAsDouble(KvExpressionNode *node, uint16_t line, uint16_t column,
                                                   uint16_t code, double &r_value) {
    return WithRetry(*this, line, column, code, [&] {
        KvTaggedValue value = KvTaggedValueNone();
        node->eval(*this, value);
        if (isFailed()) {
            // eval may have stored something before it failed. Because the value starts out as
            // none, the release also fits the case where nothing was stored.
            KvTaggedValueRelease(value);
            return false;
        }
        KvTaggedValueSlot slot;
        if (!coerceTaggedValue(value.kind, value.slot, kKvTaggedValueKindDouble, slot))
            return false;
        r_value = slot.doubleValue;
        return true;
    });
}

bool KvExecutionContext::retryEvaluateNodeAsString(KvExpressionNode *node, uint16_t line, uint16_t column,
                                                   uint16_t code, bool &r_value) {
    return WithRetry(*this, line, column, code, [&] {
        KvTaggedValue value = KvTaggedValueNone();
        node->evalAs(*this, kKvTaggedValueKindString, value);
        if (isFailed())
            return false;
        KvStringRef string = static_cast<KvStringRef>(value.slot.valueRef);
        // The answer goes into r_value, while the return value only says whether evaluation
        // worked. "TRUE" gives true; "false" or "yes" gives false without an error, so no retry is
        // offered for it.
        r_value = KvStringIsEqualToCString(string, "true", kKvCompareCaseless);
        KvValueRelease(string);
        return true;
    });
}

bool KvExecutionContext::retryEvaluateArgument(KvExpressionNode *node, uint16_t line, uint16_t column,
                                               uint16_t code, KvTaggedValue &r_value) {
    return WithRetry(*this, line, column, code, [&] {
        KvTaggedValue value = KvTaggedValueNone();
        node->eval(*this, value);
        if (isFailed()) {
            KvTaggedValueRelease(value);
            return false;
        }
        r_value = value;
        return true;
    });
}

bool KvExecutionContext::retryStoreVariable(KvVariableReferenceNode *node, uint16_t line, uint16_t column,
                                            uint16_t code, const KvTaggedValue &value) {
    // The value was evaluated beforehand, so a retry repeats just the store and not the expression
    // behind it.
    return WithRetry(*this, line, column, code, [&] { return node->setTaggedValue(*this, value, 0); });
}
