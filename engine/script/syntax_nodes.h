// The bases of every syntax node. A node owns its operands and sub-lists and
// deletes them with itself.
#pragma once

#include <cstdint>

#include "engine/script/tagged_value.h"

class KvExecutionContext;
class KvScriptLexer;
class KvVariableReferenceNode;
struct KvVariableTarget;

// Operand rank of the expression parser.
constexpr uint32_t kKvExpressionRankOperand = 14;

class KvExpressionNode {
public:
    KvExpressionNode();
    virtual ~KvExpressionNode();
    KvExpressionNode(const KvExpressionNode &) = delete;
    KvExpressionNode &operator=(const KvExpressionNode &) = delete;

    // 1 parsed, 0 failed (error already listed); the base records the position.
    virtual uint32_t parse(KvScriptLexer &lexer);
    // Reports failure through the context's status.
    virtual void eval(KvExecutionContext &context, KvTaggedValue &r_value);
    // True when the node can be assigned to.
    virtual bool evalContainer(KvExecutionContext &context, KvVariableTarget &r_target);
    virtual KvVariableReferenceNode *getVariableReference();

    // Evaluates and converts to the kind; a failed context leaves r_value unset.
    void evalAs(KvExecutionContext &context, uint32_t kind, KvTaggedValue &r_value);
    void initPosition(const KvScriptLexer &lexer);

    uint16_t line;
    uint16_t column;
    uint32_t rank;
    KvExpressionNode *parent;
    KvExpressionNode *left;
    KvExpressionNode *right;
};

class KvStatementNode {
public:
    KvStatementNode();
    virtual ~KvStatementNode();
    KvStatementNode(const KvStatementNode &) = delete;
    KvStatementNode &operator=(const KvStatementNode &) = delete;

    virtual uint32_t parse(KvScriptLexer &lexer);
    virtual void exec(KvExecutionContext &context);

    void initPosition(const KvScriptLexer &lexer);

    uint16_t line;
    uint16_t column;
    KvStatementNode *next;
};

// Deletes a statement list through its next links.
void KvStatementListDelete(KvStatementNode *first);
