// The node classes of the table-driven built-in functions: each node keeps
// its row (builtin_function_rows.h) and parses and evaluates by it.
#pragma once

#include <cstdint>

#include "engine/script/functions/builtin_function_rows.h"
#include "engine/script/core/syntax_nodes.h"

class KvArgumentNode;

// "the NAME" or "NAME()" (and the bare-word and optional-argument forms).
class KvArgumentlessFunctionNode : public KvExpressionNode {
public:
    explicit KvArgumentlessFunctionNode(const KvArgumentlessFunctionRow &row) : m_row(row) {}
    ~KvArgumentlessFunctionNode() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

private:
    const KvArgumentlessFunctionRow &m_row;
    // Read and never used (the optional-argument form).
    KvExpressionNode *m_argument = nullptr;
};

// "the NAME of X" or "NAME(X)".
class KvOneArgumentFunctionNode : public KvExpressionNode {
public:
    explicit KvOneArgumentFunctionNode(const KvOneArgumentFunctionRow &row) : m_row(row) {}
    ~KvOneArgumentFunctionNode() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

private:
    const KvOneArgumentFunctionRow &m_row;
    KvExpressionNode *m_argument = nullptr;
};

// "NAME(list)": one array, one comma-separated list, or several numbers.
class KvStatsFunctionNode : public KvExpressionNode {
public:
    explicit KvStatsFunctionNode(const KvStatsFunctionRow &row) : m_row(row) {}
    ~KvStatsFunctionNode() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    // The parameters as reals (a new buffer the caller frees with delete[],
    // null when empty); false with 220 listed when one is no number.
    bool evalNumberList(KvExecutionContext &context, double *&r_values, uint32_t &r_count);

private:
    const KvStatsFunctionRow &m_row;
    KvArgumentNode *m_parameters = nullptr;
};

// "NAME(X, Y)", and for the one-or-two shape "NAME(X)" and "the NAME of X".
class KvTwoArgumentFunctionNode : public KvExpressionNode {
public:
    explicit KvTwoArgumentFunctionNode(const KvTwoArgumentFunctionRow &row) : m_row(row) {}
    ~KvTwoArgumentFunctionNode() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

private:
    const KvTwoArgumentFunctionRow &m_row;
    KvExpressionNode *m_first = nullptr;
    KvExpressionNode *m_second = nullptr;
};
