/*
 * Parses and runs a call such as NAME(1, 2) inside an expression. Parsing fills the node's call
 * record with the arguments, and evaluation passes that record to the handler routine, then takes
 * the value from the engine result. The global result mode decides whether that result is kept,
 * cleared after reading or replaced by empty.
 */
#include "engine/script/function_calls.h"

#include "engine/core/engine_result.h"
#include "engine/objects/object.h"
#include "engine/objects/object_interface.h"
#include "engine/script/execution_context.h"
#include "engine/script/handler_call_statement.h"
#include "engine/script/lexer.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_handler.h"
#include "engine/script/script_state.h"
#include "engine/script/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorFunctionParse = 143,
};

} // namespace

KvHandlerCallRecord::KvHandlerCallRecord()
    : name(nullptr), arguments(nullptr), resolvedHandler(nullptr), referenceCount(0), externalCall(false),
      externalHandler(false), privateResolved(false), ownScriptObject(nullptr), ownScriptHandler(nullptr),
      ownScriptGeneration(0) {}

// Frees the parsed arguments and gives back the name reference taken by the node's constructor.
KvHandlerCallRecord::~KvHandlerCallRecord() {
    KvArgumentListDelete(arguments);
    KvValueRelease(name);
}

KvFunctionCallNode::KvFunctionCallNode(KvNameRef name) {
    call.name = KvRetain(name);
}

KvFunctionCallNode::~KvFunctionCallNode() = default;

uint32_t KvFunctionCallNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!parseParameterList(lexer, call.arguments)) {
        g_parseErrors->addAtToken(kErrorFunctionParse, lexer);
        return 0;
    }
    call.referenceCount = KvArgumentCountReferences(call.arguments);
    return 1;
}

void KvFunctionCallNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvEngineCallHandlerRecord(context, call, line, column, true);
    if (context.isFailed())
        return;
    double real;
    // A real result skips the value object: 2.5 in mode 1 leaves as a double, and the result is
    // cleared.
    if (g_resultMode <= 1 && KvEngineResultPeekReal(real)) {
        if (g_resultMode == 1)
            context.clearResult();
        r_value.slot.bits = 0;
        r_value.slot.doubleValue = real;
        r_value.kind = kKvTaggedValueKindDouble;
        return;
    }
    KvValueRef result = KvEngineResultGet();
    KvValueRef copy = nullptr;
    switch (g_resultMode) {
    case 0:
    case 1:
        // A missing result reads as the empty string. The copy is made before mode 1 clears the
        // result.
        if (!KvValueCopy(result != nullptr ? result : kKvEmptyString, copy)) {
            context.status = kKvEngineStatusError;
            return;
        }
        if (g_resultMode == 1)
            context.clearResult();
        break;
    case 2:
        // Mode 2 ignores the result and falls back to mode 0 for the next reader.
        copy = KvRetain(kKvEmptyString);
        g_resultMode = 0;
        break;
    default:
        context.status = kKvEngineStatusError;
        return;
    }
    r_value.slot.bits = 0;
    r_value.slot.valueRef = copy;
    r_value.kind = kKvTaggedValueKindValue;
}
