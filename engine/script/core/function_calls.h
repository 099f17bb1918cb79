// Calls of script-defined functions by name: NAME(ARGUMENTS).
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_base.h"

class KvArgumentNode;
class KvObject;
class KvScriptHandler;

// What a handler call carries; the command-call statement holds one too.
struct KvHandlerCallRecord {
    KvNameRef name;
    KvArgumentNode *arguments;
    KvScriptHandler *resolvedHandler;
    uint32_t referenceCount;
    // Counted with the private handler's lookup, on the first call.
    uint32_t argumentCount;
    bool externalCall;
    bool externalHandler;
    // Set once the private handler has been looked up (found or not).
    bool privateResolved;
    // The route the call took for the object, while the route's number
    // (g_scriptHandlersGeneration) is unchanged: no private handler, and the
    // handler of the object's own script it reached first (none: the whole
    // path).
    KvObject *routeObject;
    KvScriptHandler *routeHandler;
    uint32_t routeGeneration;

    KvHandlerCallRecord();
    ~KvHandlerCallRecord();
    KvHandlerCallRecord(const KvHandlerCallRecord &) = delete;
    KvHandlerCallRecord &operator=(const KvHandlerCallRecord &) = delete;
};

class KvFunctionCallNode : public KvExpressionNode {
public:
    // Takes a new reference to the name.
    explicit KvFunctionCallNode(KvNameRef name);
    ~KvFunctionCallNode() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    KvHandlerCallRecord call;
};
