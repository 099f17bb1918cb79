// Calls of script handlers by name: the statement a line that begins with a
// word that is no keyword becomes, and the operations every call uses (the
// function call node, call, send and dispatch): the private handler lookup,
// evaluating and clearing the parameters, and the call itself.
#pragma once

#include <cstdint>

#include "engine/script/core/function_calls.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_base.h"

class KvArgumentNode;
class KvExecutionContext;
class KvScriptHandler;
struct KvTaggedValue;
struct KvVariableTarget;

// Execution errors of handler calls.
enum : uint16_t {
    kKvScriptErrorCallSlots = 1,
    kKvScriptErrorFunctionCall = 219,
    kKvScriptErrorFunctionArgument = 220,
    kKvScriptErrorCallAborted = 240,
    kKvScriptErrorCommandArgument = 572,
    kKvScriptErrorCommandCall = 573,
};

// A private handler of the kind in the running script (the behaviour's
// script when one runs); public handlers and none give null.
KvScriptHandler *KvEngineResolvePrivateHandler(KvExecutionContext &context, KvNameRef name, bool isFunction);

// Each argument in order: a plain variable is bound as a container (using
// the next of the slots), anything else is evaluated to its value (error
// 220 for a function, 572 for a command). False at the first failure.
bool KvEngineEvaluateHandlerParameters(KvExecutionContext &context, KvArgumentNode *arguments,
                                       KvVariableTarget *slots, uint16_t line, uint16_t column, bool isFunction);

// Drops every argument's value and bound container.
void KvEngineClearHandlerParameters(KvArgumentNode *arguments);

// Calls the handler: the private one directly, else the front scripts and
// the message path of the context's object, with the arguments' values (and
// their containers for by-reference parameters). Errors 573 (command) or
// 219 (function) with the name when nothing handled it, it failed or a
// private handler passed. The context's status is normal for handled, exit
// and passed, else the final status.
void KvEngineExecCallHandler(KvExecutionContext &context, KvScriptHandler *privateHandler, KvArgumentNode *arguments,
                             KvNameRef name, uint16_t line, uint16_t column, bool hooked, bool isFunction);

// A function call as its node makes it: the private handler looked up once
// for the record, the parameters, the call, then its result as the node's
// value (a real as it is; "the result" cleared for a plain return).
void KvEngineCallFunctionRecord(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line,
                                uint16_t column, KvTaggedValue &r_value);

class KvHandlerCallStatement : public KvStatementNode {
public:
    KvHandlerCallStatement() = default;

    // The lexer stands on the handler's name.
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvHandlerCallRecord call;
};
