// The block statements: if, repeat, switch, try and throw. Each parses its
// header and its bodies of further statements and runs them through the
// statement-list runners; control flow between them travels only through
// the context's status.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvComparisonOperator;
class KvVariableReferenceNode;

class KvIfStatement : public KvStatementNode {
public:
    KvIfStatement();
    ~KvIfStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *condition;
    KvStatementNode *thenList;
    KvStatementNode *elseList;

private:
    // The condition when it is a comparison, whose numbers may be at hand.
    KvComparisonOperator *m_comparison;
};

// Forms of repeat; "for each" is the count form with a loop variable.
enum KvRepeatForm : uint16_t {
    kKvRepeatFormCount = 2,
    kKvRepeatFormForever = 3,
    kKvRepeatFormUntil = 5,
    kKvRepeatFormWhile = 6,
    kKvRepeatFormWith = 7,
};

// Units of "repeat for each".
enum KvRepeatUnit : uint16_t {
    kKvRepeatUnitByte = 1,
    kKvRepeatUnitChar = 2,
    kKvRepeatUnitCodepoint = 3,
    kKvRepeatUnitCodeunit = 4,
    kKvRepeatUnitItem = 9,
    kKvRepeatUnitLine = 10,
    kKvRepeatUnitParagraph = 11,
    kKvRepeatUnitToken = 14,
    kKvRepeatUnitSentence = 15,
    kKvRepeatUnitWord = 16,
    kKvRepeatUnitTrueword = 17,
    kKvRepeatUnitElement = 22,
    kKvRepeatUnitKey = 23,
};

class KvRepeat : public KvStatementNode {
public:
    KvRepeat();
    ~KvRepeat() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint16_t form;
    uint16_t unit;
    KvExpressionNode *startExpression;
    // Count, condition, container or end value.
    KvExpressionNode *mainExpression;
    KvExpressionNode *stepExpression;
    KvVariableReferenceNode *variable;
    double step;
    KvStatementNode *body;

private:
    bool parseHeader(KvScriptLexer &lexer, bool &r_bare);
    bool parseFor(KvScriptLexer &lexer);
    bool parseVariable(KvScriptLexer &lexer, uint16_t missingCode);
    bool parseWith(KvScriptLexer &lexer);
    uint32_t parseBody(KvScriptLexer &lexer, bool bare);
    void execCount(KvExecutionContext &context);
    void execForever(KvExecutionContext &context);
    void execCondition(KvExecutionContext &context);
    void execWith(KvExecutionContext &context);
    void execForEach(KvExecutionContext &context);
};

class KvSwitchStatement : public KvStatementNode {
public:
    KvSwitchStatement();
    ~KvSwitchStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *switchExpression;
    KvExpressionNode **cases;
    // Where each case's statements start, as positions while parsing and
    // as the statements themselves once parsed.
    uint16_t *caseStarts;
    KvStatementNode **caseBodies;
    uint16_t caseCount;
    int16_t defaultIndex;
    KvStatementNode *defaultBody;
    KvStatementNode *statements;
    // The text of each case that is a literal, made once when parsed (a
    // null text for cases that must be evaluated each time).
    // The length of a case compared the general way.
    static constexpr uint32_t kGeneralLength = UINT32_MAX;
    struct CaseText {
        KvStringRef text;
        // When the text is plain ASCII: a copy of its characters and then
        // of their lowered form (the string's own may change storage under
        // another reader); else null, and the length is kGeneralLength.
        KvNativeChar *chars;
        uint32_t length;
    };
    CaseText *caseTexts;
    // Every case is a literal: comparing runs no script, so the value may be
    // borrowed from its variable.
    bool literalCases;

private:
    bool addCase(KvExpressionNode *expression, uint16_t start);
    bool evaluateValue(KvExecutionContext &context, KvStringRef &r_held, KvStringRef &r_value);
    // The first case equal to the value, or -1; false when evaluating a case
    // failed.
    bool findCase(KvExecutionContext &context, KvStringRef value, int32_t &r_found);
    // Out of line: the search keeps a small frame.
    [[gnu::noinline]] bool matchesGenerally(KvExecutionContext &context, KvStringRef value, uint16_t i,
                                            bool &r_equal);
    bool borrowElementValue(KvExecutionContext &context, KvVariableReferenceNode *reference, KvStringRef &r_held,
                            KvStringRef &r_value);
    bool makeCaseTexts();
    bool resolveCaseBodies();
};

class KvTryStatement : public KvStatementNode {
public:
    KvTryStatement();
    ~KvTryStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvStatementNode *tryList;
    KvStatementNode *catchList;
    KvStatementNode *finallyList;
    KvVariableReferenceNode *catchVariable;
};

class KvThrowStatement : public KvStatementNode {
public:
    KvThrowStatement();
    ~KvThrowStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *expression;
};
