// The statements that reach outside the engine: accept (socket listeners),
// secure (switches an open socket to TLS), post, load and unload (URLs, whose messages go to script handlers; the
// extension forms of load and unload), reply and request (program
// messages).
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

enum : uint32_t {
    kKvStatementCodeAccept = 1,
    kKvStatementCodeLoad = 62,
    kKvStatementCodePost = 80,
    kKvStatementCodeReply = 96,
    kKvStatementCodeRequest = 97,
    kKvStatementCodeSecure = 107,
    kKvStatementCodeUnload = 131,
};

class KvAcceptStatement : public KvStatementNode {
public:
    KvAcceptStatement();
    ~KvAcceptStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *port;
    KvExpressionNode *message;
    uint8_t datagram;
    uint8_t secure;
    uint8_t verify;
};

// secure socket name [with verification [for host h] | without verification]
class KvSecureStatement : public KvStatementNode {
public:
    KvSecureStatement();
    ~KvSecureStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *socket;
    KvExpressionNode *host;
    uint8_t verify;
};

class KvPostStatement : public KvStatementNode {
public:
    KvPostStatement();
    ~KvPostStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *data;
    KvExpressionNode *url;
};

// Bits of KvLoadStatement::flags.
enum : uint8_t {
    kKvLoadFlagExtension = 1u << 0,
    kKvLoadFlagResourcePath = 1u << 1,
    kKvLoadFlagFromData = 1u << 2,
};

class KvLoadStatement : public KvStatementNode {
public:
    KvLoadStatement();
    ~KvLoadStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *urlOrPath;
    KvExpressionNode *messageOrResourcePath;
    uint8_t flags;

private:
    uint32_t parseExtension(KvScriptLexer &lexer);
    void execExtension(KvExecutionContext &context);
};

class KvUnloadStatement : public KvStatementNode {
public:
    KvUnloadStatement();
    ~KvUnloadStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *urlOrName;
    uint8_t extension;
};

class KvReplyStatement : public KvStatementNode {
public:
    KvReplyStatement();
    ~KvReplyStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *data;
    KvExpressionNode *keyword;
    uint8_t isError;
};

class KvRequestStatement : public KvStatementNode {
public:
    KvRequestStatement();
    ~KvRequestStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *question;
    KvExpressionNode *programOrKeyword;
    // 0 for the program form, else the appleEvent item code.
    uint32_t eventItem;
};
