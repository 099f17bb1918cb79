// The statements that send messages (send, call, dispatch, log), run text
// (do, debugdo), load server scripts (include, require), check conditions
// (assert) and end the program (quit).
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvArgumentNode;
class KvChunk;

// Statement codes of the family.
enum : uint32_t {
    kKvStatementCodeAssert = 5,
    kKvStatementCodeCall = 9,
    kKvStatementCodeDebugDo = 23,
    kKvStatementCodeDispatch = 29,
    kKvStatementCodeDo = 31,
    kKvStatementCodeInclude = 54,
    kKvStatementCodeLog = 64,
    kKvStatementCodeQuit = 86,
    kKvStatementCodeRequire = 98,
    kKvStatementCodeSend = 110,
};

// Parse errors.
enum : uint16_t {
    kKvParseErrorDoScript = 83,
    kKvParseErrorDoLanguage = 84,
    kKvParseErrorSendMessage = 369,
    kKvParseErrorSendWith = 370,
    kKvParseErrorSendTarget = 371,
    kKvParseErrorLogParameters = 395,
    kKvParseErrorDispatchMessage = 478,
    kKvParseErrorDispatchParameters = 479,
    kKvParseErrorDispatchTarget = 480,
    kKvParseErrorDoTarget = 481,
    kKvParseErrorIncludeFile = 514,
    kKvParseErrorAssert = 538,
};

// Execution errors of the nodes' own operands.
enum : uint16_t {
    kKvExecErrorDoScript = 163,
    kKvExecErrorDoLanguage = 164,
    kKvExecErrorSendProgram = 531,
    kKvExecErrorDoInBrowser = 702,
    kKvExecErrorDoTarget = 881,
};


// send and call: one class, apart only in isSend.
class KvSendStatement : public KvStatementNode {
public:
    explicit KvSendStatement(bool send);
    ~KvSendStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *message;
    KvExpressionNode *withData;
    KvChunk *target;
    KvExpressionNode *delayOrProgram;
    uint32_t delayUnits;
    uint8_t toProgram;
    uint8_t wantReply;
    uint8_t isSend;
    uint8_t isScript;

private:
    bool parseProgramTarget(KvScriptLexer &lexer);
    void execToProgram(KvExecutionContext &context);
};

class KvDispatchStatement : public KvStatementNode {
public:
    KvDispatchStatement();
    ~KvDispatchStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *message;
    KvChunk *target;
    KvArgumentNode *parameters;
    uint16_t parameterCount;
    uint8_t flags;
};

// Bits of KvDispatchStatement::flags.
enum : uint8_t {
    kKvDispatchFlagFunction = 1u << 0,
};

class KvLogStatement : public KvStatementNode {
public:
    KvLogStatement();
    ~KvLogStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvArgumentNode *parameters;
    uint16_t parameterCount;
};

// Bits of KvDoStatement::flags.
enum : uint8_t {
    kKvDoFlagInBrowser = 1u << 0,
    kKvDoFlagDebug = 1u << 1,
    kKvDoFlagInCaller = 1u << 2,
};

// do and debugdo.
class KvDoStatement : public KvStatementNode {
public:
    explicit KvDoStatement(bool debug);
    ~KvDoStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *script;
    KvExpressionNode *language;
    KvChunk *target;
    uint8_t flags;

private:
    void execInObject(KvExecutionContext &context, KvStringRef text);
    void execAsLanguage(KvExecutionContext &context, KvStringRef text);
};

// include and require.
class KvIncludeStatement : public KvStatementNode {
public:
    explicit KvIncludeStatement(bool require);
    ~KvIncludeStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint8_t isRequire;
    KvExpressionNode *file;
};

// Forms of assert.
enum : int32_t {
    kKvAssertPlain = 0,
    kKvAssertTrue = 1,
    kKvAssertFalse = 2,
    kKvAssertSuccess = 3,
    kKvAssertFailure = 4,
};

// The expression is read as a condition; a failed assertion is reported
// to the current object as "assertError".
class KvAssertStatement : public KvStatementNode {
public:
    KvAssertStatement();
    ~KvAssertStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    int32_t form;
    KvExpressionNode *expression;
};

class KvQuitStatement : public KvStatementNode {
public:
    KvQuitStatement();
    ~KvQuitStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *exitCode;
};
