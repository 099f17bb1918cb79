// Calls of script-defined functions by name: NAME(ARGUMENTS).
#pragma once

#include <cstdint>

#include "engine/script/syntax_nodes.h"
#include "foundation/kv_base.h"

class KvArgumentNode;
class KvScriptHandler;

// What a handler call carries; the command-call statement holds one too.
struct KvHandlerCallRecord {
    KvNameRef name;
    KvArgumentNode *arguments;
    KvScriptHandler *resolvedHandler;
    uint32_t referenceCount;
    bool externalCall;
    bool externalHandler;

    KvHandlerCallRecord();
    ~KvHandlerCallRecord();
    KvHandlerCallRecord(const KvHandlerCallRecord &) = delete;
    KvHandlerCallRecord &operator=(const KvHandlerCallRecord &) = delete;
};

// Runs a call of a handler by name on the context's object (function kind
// when asked): parameters evaluated in order, the message routine, errors
// 219 (function) or 573 (command) with the name. Leaves the final status.
void KvScriptCallHandler(KvExecutionContext &context, KvHandlerCallRecord &call, uint16_t line, uint16_t column,
                         bool isFunction);

class KvFunctionCallNode : public KvExpressionNode {
public:
    // Takes a new reference to the name.
    explicit KvFunctionCallNode(KvNameRef name);
    ~KvFunctionCallNode() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    KvHandlerCallRecord call;
};
