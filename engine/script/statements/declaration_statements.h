// Declarations (global, local, constant) and the jump statements (exit,
// next repeat, pass, return, break). Declarations act while the script is
// parsed and run as nothing; jumps only set the context's status.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/whole_variable.h"

class KvGlobalStatement : public KvStatementNode {
public:
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;
};

class KvLocalStatement : public KvStatementNode {
public:
    explicit KvLocalStatement(bool isConstant) : m_isConstant(isConstant) {}
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

private:
    bool parseInitialValue(KvScriptLexer &lexer, KvValueRef &r_value);
    bool declare(KvScriptLexer &lexer, KvNameRef name, KvValueRef value);

    bool m_isConstant;
};

// A handler keyword where a statement is expected: never parses.
class KvHandlerKeywordStatement : public KvStatementNode {
public:
    uint32_t parse(KvScriptLexer &lexer) override;
};

class KvExitStatement : public KvStatementNode {
public:
    KvExitStatement() : m_status(0) {}
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

private:
    int32_t m_status;
};

class KvNextRepeatStatement : public KvStatementNode {
public:
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;
};

class KvPassStatement : public KvStatementNode {
public:
    KvPassStatement() : m_toTop(false) {}
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

private:
    bool m_toTop;
};

// Forms of return.
enum KvReturnForm : int32_t {
    kKvReturnFormPlain = 0,
    kKvReturnFormForValue = 1,
    kKvReturnFormForError = 2,
    kKvReturnFormWithUrlResult = 3,
};

class KvReturnStatement : public KvStatementNode {
public:
    KvReturnStatement() : m_value(nullptr), m_urlResult(nullptr), m_form(kKvReturnFormPlain) {}
    ~KvReturnStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

private:
    void execArithmetic(KvExecutionContext &context);
    void execOther(KvExecutionContext &context);
    // The evaluated value converted and stored as the form says.
    void finish(KvExecutionContext &context, KvTaggedValue &tagged);
    // A plain return's real result, held as it is.
    void returnPlainReal(KvExecutionContext &context, double number);

    KvExpressionNode *m_value;
    KvExpressionNode *m_urlResult;
    int32_t m_form;
    // The value's shape, read on the first run: a plain return's whole
    // variable or arithmetic is read without the general evaluation.
    enum class QuickValue : uint8_t { Unknown, Variable, Arithmetic, Other };
    QuickValue m_quickValue = QuickValue::Unknown;
    KvWholeVariable m_variable;
};

class KvBreakStatement : public KvStatementNode {
public:
    void exec(KvExecutionContext &context) override;
};
