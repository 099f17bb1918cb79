// The statements that move values: put (into a container, the message box,
// or a server output form this engine refuses), get (into "it") and set (a
// property).
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/whole_variable.h"
#include "foundation/kv_base.h"

class KvArithmeticOperator;
class KvChunk;
class KvVariableReferenceNode;
class KvProperty;

// Statement codes of the family.
enum : uint32_t {
    kKvStatementCodeGet = 45,
    kKvStatementCodePut = 85,
    kKvStatementCodeSet = 111,
};

// Parse errors.
enum : uint16_t {
    kKvParseErrorGetValue = 147,
    kKvParseErrorPutContainer = 300,
    kKvParseErrorPutValue = 301,
    kKvParseErrorPutPreposition = 302,
    kKvParseErrorSetValue = 372,
    kKvParseErrorSetProperty = 373,
    kKvParseErrorSetThe = 374,
    kKvParseErrorSetTo = 375,
};

// Where put sends its value.
enum KvPutKind : uint8_t {
    kKvPutKindMessageBox = 0,
    kKvPutKindAfter = 1,
    kKvPutKindBefore = 4,
    kKvPutKindInto = 7,
    kKvPutKindHeader = 15,
    kKvPutKindNewHeader = 16,
    kKvPutKindContent = 17,
    kKvPutKindMarkup = 18,
    kKvPutKindBinary = 19,
    kKvPutKindCookie = 20,
};

class KvPutStatement : public KvStatementNode {
public:
    KvPutStatement();
    ~KvPutStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *value;
    // Null for the message box and the output forms.
    KvChunk *container;
    // `put ... into` a whole variable (subscripts allowed), found when parsed.
    KvVariableReferenceNode *intoVariable = nullptr;
    KvPutKind kind;
    bool isUnicode;
    // The cookie form.
    KvExpressionNode *cookieName;
    KvExpressionNode *cookiePath;
    KvExpressionNode *cookieDomain;
    KvExpressionNode *cookieExpiry;
    bool cookieSecure;
    bool cookieHttpOnly;

private:
    uint32_t parseCookie(KvScriptLexer &lexer);
    uint32_t parseDestination(KvScriptLexer &lexer);
    void execCookie(KvExecutionContext &context, KvStringRef text);
    void execOutput(KvExecutionContext &context, const KvTaggedValue &value);
    void execEvaluated(KvExecutionContext &context);

    // The value when it is arithmetic put into a variable (intoVariable),
    // and that variable.
    KvArithmeticOperator *m_arithmeticInto = nullptr;
    KvWholeVariable m_into;
};

class KvGetStatement : public KvStatementNode {
public:
    KvGetStatement();
    ~KvGetStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *value;
};

class KvSetStatement : public KvStatementNode {
public:
    KvSetStatement();
    ~KvSetStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvProperty *property;
    KvExpressionNode *value;
};
