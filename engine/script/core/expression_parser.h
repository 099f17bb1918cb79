// The expression parser's own nodes: literals and the joining comma. The
// parser itself is KvScriptLexer::parseExpression.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_base.h"

// Deepest nesting of groups, operators and nested parses one expression may
// use; deeper text is a parse error instead of exhausting the machine stack.
constexpr uint32_t kKvExpressionNestingLimit = 256;

// Rank of an open group and of the joining comma.
constexpr uint32_t kKvExpressionRankGroup = 1;
constexpr uint32_t kKvExpressionRankComma = 9;
constexpr uint32_t kKvExpressionRankPrefix = 13;

// Parse errors of expressions.
enum : uint16_t {
    kKvParseErrorChunkFailed = 109,
    kKvParseErrorFunctionFailed = 110,
    kKvParseErrorOperatorWithoutOperand = 112,
    kKvParseErrorOperandExpected = 113,
    kKvParseErrorExpressionMissing = 114,
    kKvParseErrorNoLeftOperand = 115,
    kKvParseErrorGroupNotClosed = 116,
    kKvParseErrorBadOperand = 117,
    kKvParseErrorBadNumberOrVariable = 118,
    kKvParseErrorBadTokenInGroup = 119,
    kKvParseErrorPropertyFailed = 297,
};

class KvLiteralNode : public KvExpressionNode {
public:
    // Takes a new reference to the value.
    explicit KvLiteralNode(KvValueRef value);
    ~KvLiteralNode() override;

    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    KvValueRef value;
    KvTaggedValueKind kind;
    // A number token's value, read once when parsed (its shape says so);
    // the text keeps the spelling, so "1.50" still puts as it was written.
    double number = 0;
};

// The number of a number-token literal, without evaluating it.
inline bool KvExpressionNodeGetLiteralNumber(KvExpressionNode *node, double &r_number) {
    if (node->shape != KvNodeShape::NumberLiteral)
        return false;
    r_number = static_cast<KvLiteralNode *>(node)->number;
    return true;
}

class KvCommaOperatorNode : public KvExpressionNode {
public:
    KvCommaOperatorNode();
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
};

// Factories for the parse routines of later node kinds: a chunk node and a
// property node made at the current token. Empty until those kinds exist.
extern KvExpressionNode *(*g_chunkNodeFactory)(bool afterThe);
extern KvExpressionNode *(*g_propertyNodeFactory)(bool afterThe);
