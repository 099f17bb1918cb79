/*
 * Gives syntax nodes their shared lifetime, source position and fallback behaviour. Parsing stores
 * where a node begins, and the fallback eval and exec copy that position into the context before
 * raising their error. evalAs builds on the virtual eval and adds a conversion to the kind asked
 * for. Expression operands go with their node, while statements are chained and freed by a loop.
 */
#include "engine/script/core/syntax_nodes.h"

#include <cstdio>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"

KvExpressionNode::KvExpressionNode()
    : line(0), column(0), rank(kKvExpressionRankOperand), parent(nullptr), left(nullptr), right(nullptr),
      afterThe(false) {}

KvExpressionNode::~KvExpressionNode() {
    // The parent link is not owned: a parent deletes its operands, so deleting upwards would free
    // nodes twice.
    delete left;
    delete right;
}

uint32_t KvExpressionNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    return 1;
}

// A class that lacks its own evaluation is an engine fault: report it and
// fail the statement instead of ending the process.
void KvExpressionNode::eval(KvExecutionContext &context, KvTaggedValue &) {
    fprintf(stderr, "ERROR: eval method for expression not implemented properly\n");
    context.line = line;
    context.column = column;
    context.throwError(kKvScriptErrorNodeNotImplemented);
}

bool KvExpressionNode::evalContainer(KvExecutionContext &, KvVariableTarget &) {
    return false;
}

KvVariableReferenceNode *KvExpressionNode::getVariableReference() {
    return nullptr;
}

void KvExpressionNode::evalAs(KvExecutionContext &context, uint32_t kind, KvTaggedValue &r_value) {
    KvTaggedValue value = KvTaggedValueNone();
    eval(context, value);
    // eval returns nothing, so the context's status is the only sign of failure; a value left half
    // made is released before giving up.
    if (context.isFailed()) {
        KvTaggedValueRelease(value);
        return;
    }
    KvTaggedValueSlot converted;
    converted.bits = 0;
    if (!context.coerceTaggedValue(value.kind, value.slot, KvTaggedValueKind(kind), converted))
        return;
    r_value.slot = converted;
    r_value.kind = KvTaggedValueKind(kind);
}

void KvExpressionNode::initPosition(const KvScriptLexer &lexer) {
    line = lexer.getLine();
    column = lexer.getTokenColumn();
}

KvStatementNode::KvStatementNode() : line(0), column(0), next(nullptr) {}

KvStatementNode::~KvStatementNode() = default;

uint32_t KvStatementNode::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    return 1;
}

void KvStatementNode::exec(KvExecutionContext &context) {
    fprintf(stderr, "ERROR: exec method for statement not implemented properly\n");
    context.line = line;
    context.column = column;
    context.throwError(kKvScriptErrorNodeNotImplemented);
}

void KvStatementNode::initPosition(const KvScriptLexer &lexer) {
    line = lexer.getLine();
    column = lexer.getTokenColumn();
}

void KvStatementListDelete(KvStatementNode *first) {
    while (first != nullptr) {
        // The next link is read before the delete. The statement's destructor does not follow it,
        // so deleting the first node alone would leave the rest.
        KvStatementNode *next = first->next;
        delete first;
        first = next;
    }
}
