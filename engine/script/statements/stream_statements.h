// The statements on streams and files: open, close, read, write and seek on
// files, drivers, processes, sockets and the standard streams; kill and
// launch; rename, cancel, beep, revert and compact; play, prepare and record.
// Stream failures come back as texts in the result; operand failures throw
// the node's code.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvChunk;
class KvStack;

// Statement codes of the family.
enum : uint32_t {
    kKvStatementCodeBeep = 6,
    kKvStatementCodeCancel = 10,
    kKvStatementCodeClose = 14,
    kKvStatementCodeCompact = 16,
    kKvStatementCodeKill = 58,
    kKvStatementCodeLaunch = 59,
    kKvStatementCodeOpen = 71,
    kKvStatementCodePlay = 77,
    kKvStatementCodePrepare = 81,
    kKvStatementCodeRead = 87,
    kKvStatementCodeRecord = 88,
    kKvStatementCodeRename = 93,
    kKvStatementCodeRevert = 102,
    kKvStatementCodeSeek = 108,
    kKvStatementCodeWrite = 136,
};

// Stream kinds (the stream kind words); 4 is a stack window for close.
enum : uint8_t {
    kKvStreamFolder = 1,
    kKvStreamDriver = 2,
    kKvStreamFile = 3,
    kKvStreamStack = 4,
    kKvStreamPrinting = 5,
    kKvStreamProcess = 6,
    kKvStreamSocket = 7,
    kKvStreamStderr = 8,
    kKvStreamStdin = 9,
    kKvStreamStdout = 10,
};

// Bits of KvOpenStatement::flags.
enum : uint8_t {
    kKvOpenFlagDialog = 1u << 0,
    kKvOpenFlagDatagram = 1u << 1,
    kKvOpenFlagSheet = 1u << 2,
    kKvOpenFlagSecure = 1u << 3,
    kKvOpenFlagVerify = 1u << 4,
    kKvOpenFlagText = 1u << 5,
    kKvOpenFlagElevated = 1u << 6,
};

// Conditions of read.
enum : uint32_t {
    kKvReadFor = 2,
    kKvReadUntil = 5,
    kKvReadWith = 7,
};

// Modes of seek.
enum : uint32_t {
    kKvSeekFrom = 5,
    kKvSeekRelative = 10,
    kKvSeekTo = 11,
};

class KvOpenStatement : public KvStatementNode {
public:
    KvOpenStatement();
    ~KvOpenStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *target;
    KvExpressionNode *message;
    KvExpressionNode *encoding;
    KvExpressionNode *options;
    KvStatementNode *go;
    KvStringRef destination;
    // Kind in the low four bits, mode in the high four.
    uint8_t kindAndMode;
    uint8_t flags;
    KvExpressionNode *host;
    KvExpressionNode *localAddress;

    uint8_t kind() const { return kindAndMode & 15; }
    uint8_t mode() const { return kindAndMode >> 4; }

private:
    uint32_t parseGo(KvScriptLexer &lexer);
    void execSocket(KvExecutionContext &context);
    bool parsePrinting(KvScriptLexer &lexer);
    void execPrinting(KvExecutionContext &context);
    bool parseForClause(KvScriptLexer &lexer);
    bool parseWithClauses(KvScriptLexer &lexer);
};

class KvCloseStatement : public KvStatementNode {
public:
    KvCloseStatement();
    ~KvCloseStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t kind;
    KvExpressionNode *name;
    KvChunk *stack;
};

class KvKillStatement : public KvStatementNode {
public:
    KvKillStatement();
    ~KvKillStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *signal;
    KvExpressionNode *process;
};

class KvLaunchStatement : public KvStatementNode {
public:
    KvLaunchStatement();
    ~KvLaunchStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;
    // The browser chunk must name a widget, which receives the URL.
    void launchInWidget(KvExecutionContext &context, KvStringRef url);

    KvExpressionNode *document;
    KvExpressionNode *application;
    KvChunk *browser;
    uint8_t isUrl;
};

class KvReadStatement : public KvStatementNode {
public:
    KvReadStatement();
    ~KvReadStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint8_t kind;
    KvExpressionNode *name;
    uint32_t condition;
    KvExpressionNode *countOrTerminator;
    uint32_t unit;
    KvExpressionNode *timeout;
    uint32_t timeoutUnits;
    KvExpressionNode *positionOrMessage;
    KvExpressionNode *message;

private:
    void execSocket(KvExecutionContext &context, KvNameRef socket);
};

class KvWriteStatement : public KvStatementNode {
public:
    KvWriteStatement();
    ~KvWriteStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *data;
    uint8_t kind;
    KvExpressionNode *name;
    uint32_t unit;
    KvExpressionNode *positionOrMessage;
    uint8_t isMessage;
};

class KvSeekStatement : public KvStatementNode {
public:
    KvSeekStatement();
    ~KvSeekStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t mode;
    KvExpressionNode *position;
    KvExpressionNode *file;
};

// Player actions of play.
enum : uint8_t {
    kKvPlayActionPlay = 0,
    kKvPlayActionBack = 2,
    kKvPlayActionForward = 3,
    kKvPlayActionPause = 6,
    kKvPlayActionResume = 8,
    kKvPlayActionStop = 10,
};

// play and prepare.
class KvPlayStatement : public KvStatementNode {
public:
    explicit KvPlayStatement(bool prepare);
    ~KvPlayStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *clip;
    KvExpressionNode *tempo;
    KvExpressionNode *locationOrNotes;
    KvExpressionNode *options;
    KvChunk *owner;
    uint8_t audio, video, player;
    uint8_t pause, resume, forward, back, looping, stop;
    uint8_t imageChunk, imageFile;
    uint32_t objectKind;
    uint32_t nameKind;
    uint8_t isPrepare;

private:
    bool parseClip(KvScriptLexer &lexer);
    // The stack of the "of" object, none without one.
    bool resolveStack(KvExecutionContext &context, KvStack *&r_stack);
    // Video clips and players.
    void execMovie(KvExecutionContext &context);
};

class KvRecordStatement : public KvStatementNode {
public:
    KvRecordStatement();
    ~KvRecordStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *path;
    // 1 pause, 0 resume (without a path).
    uint32_t pause;
};

class KvBeepStatement : public KvStatementNode {
public:
    KvBeepStatement();
    ~KvBeepStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *count;
};

class KvCancelStatement : public KvStatementNode {
public:
    KvCancelStatement();
    ~KvCancelStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    // None means the print job.
    KvExpressionNode *messageId;
};

class KvRenameStatement : public KvStatementNode {
public:
    KvRenameStatement();
    ~KvRenameStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *oldPath;
    KvExpressionNode *newPath;
};

class KvRevertStatement : public KvStatementNode {
public:
    KvRevertStatement();
    ~KvRevertStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *stack;
};

class KvCompactStatement : public KvStatementNode {
public:
    KvCompactStatement();
    ~KvCompactStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *stack;
};

// Shared by the statements of the family: the row of the next token in a
// small keyword table (read when found).
bool KvStreamNextInTable(KvScriptLexer &lexer, uint32_t table, uint32_t &r_code);
// A parsed object chunk; false (nothing listed) when it does not parse.
bool KvStreamParseChunk(KvScriptLexer &lexer, KvChunk *&r_chunk);
