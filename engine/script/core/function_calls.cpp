/*
 * Parses the argument list of a function call into a KvHandlerCallRecord and later evaluates the
 * call from that same record. The record owns the name and the arguments, and it also carries what
 * earlier calls have resolved.
 */
#include "engine/script/core/function_calls.h"

#include "engine/script/core/execution_context.h"
#include "engine/script/statements/handler_call_statement.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorFunctionParse = 143,
};

} // namespace

// A null resolvedHandler can mean either not looked up or looked up and not found; privateResolved
// tells the two apart, so it must start false.
KvHandlerCallRecord::KvHandlerCallRecord()
    : name(nullptr), arguments(nullptr), resolvedHandler(nullptr), referenceCount(0), argumentCount(0),
      externalCall(false), externalHandler(false), privateResolved(false), routeObject(nullptr),
      routeHandler(nullptr), routeGeneration(0) {}

KvHandlerCallRecord::~KvHandlerCallRecord() {
    KvArgumentListDelete(arguments);
    KvValueRelease(name);
}

KvFunctionCallNode::KvFunctionCallNode(KvNameRef name) {
    shape = KvNodeShape::FunctionCall;
    // This reference is given back by the record's destructor, not by the node's own.
    call.name = KvRetain(name);
}

KvFunctionCallNode::~KvFunctionCallNode() = default;

uint32_t KvFunctionCallNode::parse(KvScriptLexer &lexer) {
    // The position is taken before the argument list moves the lexer on.
    initPosition(lexer);
    if (!parseParameterList(lexer, call.arguments)) {
        g_parseErrors->addAtToken(kErrorFunctionParse, lexer);
        return 0;
    }
    call.referenceCount = KvArgumentCountReferences(call.arguments);
    return 1;
}

void KvFunctionCallNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    // The record goes in itself, not a copy, so the private handler and the route found by one
    // call are there for the next.
    KvEngineCallFunctionRecord(context, call, line, column, r_value);
}
