// Statements that act on the engine's environment: choose, reset, wait,
// domenu, edit and resolve; insert and remove of front and back scripts and
// of groups; start and stop (with library and release); and _internal, the
// escape to engine verbs without a keyword of their own.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvChunk;

// Statement codes of the family.
enum : uint32_t {
    kKvStatementCodeChoose = 11,
    kKvStatementCodeDoMenu = 32,
    kKvStatementCodeEdit = 36,
    kKvStatementCodeInsert = 55,
    kKvStatementCodeInternal = 56,
    kKvStatementCodeLibrary = 60,
    kKvStatementCodeRemove = 92,
    kKvStatementCodeReset = 99,
    kKvStatementCodeResolve = 100,
    kKvStatementCodeStart = 116,
    kKvStatementCodeStop = 117,
    kKvStatementCodeWait = 135,
};

// Keyword tables the family reads.
enum : uint32_t {
    kKvKeywordTableFrontBack = 13,
    kKvKeywordTableRepeatForms = 21,
    kKvKeywordTableResetTargets = 22,
    kKvKeywordTableStartStopKinds = 26,
    kKvKeywordTableTools = 29,
};

// Parse errors.
enum : uint16_t {
    kKvParseErrorChooseTool = 32,
    kKvParseErrorNoTarget = 33,
    kKvParseErrorDoMenuItem = 85,
    kKvParseErrorEditOf = 93,
    kKvParseErrorEditProperty = 94,
    kKvParseErrorEditObject = 95,
    kKvParseErrorInsertObject = 198,
    kKvParseErrorInsertInto = 199,
    kKvParseErrorInsertPosition = 200,
    kKvParseErrorInsertScriptOf = 201,
    kKvParseErrorInternalOperand = 301,
    kKvParseErrorRemoveObject = 315,
    kKvParseErrorRemoveFrom = 316,
    kKvParseErrorRemovePosition = 317,
    kKvParseErrorResetTarget = 349,
    kKvParseErrorStartStopOperand = 388,
    kKvParseErrorStartKind = 389,
    kKvParseErrorStartNothing = 390,
    kKvParseErrorStopObject = 401,
    kKvParseErrorStopKind = 402,
    kKvParseErrorStopNothing = 403,
    kKvParseErrorWaitDuration = 449,
    kKvParseErrorWaitNothing = 450,
    kKvParseErrorInternalVerb = 494,
    kKvParseErrorInternalTrailing = 496,
    kKvParseErrorResolveImage = 534,
    kKvParseErrorResolveRelative = 535,
    kKvParseErrorEditPosition = 536,
};

// Execution errors of the nodes.
enum : uint16_t {
    kKvExecErrorChooseTool = 60,
    kKvExecErrorChooseUnknownTool = 61,
    kKvExecErrorDoMenu = 169,
    kKvExecErrorEditObject = 179,
    kKvExecErrorRemoveObject = 483,
    kKvExecErrorRemoveNotAGroup = 484,
    kKvExecErrorRemoveNotACard = 485,
    kKvExecErrorStartNotPlayerOrGroup = 570,
    kKvExecErrorStopNotAGroup = 576,
    kKvExecErrorSession = 749,
    kKvExecErrorFontPath = 798,
    kKvExecErrorEditPosition = 799,
    kKvExecErrorResolveImage = 813,
    kKvExecErrorVectorPath = 849,
};

// Start and stop kinds.
enum : uint32_t {
    kKvStartStopNone = 0,
    kKvStartStopDrag = 1,
    kKvStartStopEditing = 2,
    kKvStartStopMoving = 3,
    kKvStartStopPlayer = 4,
    kKvStartStopPlaying = 5,
    kKvStartStopRecording = 6,
    kKvStartStopSession = 7,
    kKvStartStopUsing = 8,
};

// Forms of wait (the repeat-form codes).
enum : int32_t {
    kKvWaitFor = 2,
    kKvWaitUntil = 5,
    kKvWaitWhile = 6,
};

class KvChooseStatement : public KvStatementNode {
public:
    KvChooseStatement();
    ~KvChooseStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    int32_t tool;
    KvExpressionNode *expression;
};

class KvResetStatement : public KvStatementNode {
public:
    KvResetStatement();
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    int32_t target;
};

class KvWaitStatement : public KvStatementNode {
public:
    KvWaitStatement();
    ~KvWaitStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    int32_t form;
    // Duration or condition; none waits for messages.
    KvExpressionNode *expression;
    int32_t unit;
    uint8_t withMessages;
};

class KvDoMenuStatement : public KvStatementNode {
public:
    KvDoMenuStatement();
    ~KvDoMenuStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *item;
};

class KvEditStatement : public KvStatementNode {
public:
    KvEditStatement();
    ~KvEditStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    KvExpressionNode *position;
};

class KvResolveStatement : public KvStatementNode {
public:
    KvResolveStatement();
    ~KvResolveStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    KvExpressionNode *nameOrId;
    uint8_t flags;
};

// Bits of KvResolveStatement::flags.
enum : uint8_t {
    kKvResolveFlagById = 1u << 0,
};

class KvInsertScriptStatement : public KvStatementNode {
public:
    KvInsertScriptStatement();
    ~KvInsertScriptStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    uint32_t position;
};

class KvRemoveStatement : public KvStatementNode {
public:
    KvRemoveStatement();
    ~KvRemoveStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    KvChunk *card;
    uint16_t scriptForm;
    uint32_t position;
    uint8_t all;

private:
    bool parseFrontOrBack(KvScriptLexer &lexer);
};

// start (kind read by parse) and library (kind 8 from the start).
class KvStartStatement : public KvStatementNode {
public:
    explicit KvStartStatement(bool library);
    ~KvStartStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    KvExpressionNode *stackName;
    KvExpressionNode *fontPath;
    uint8_t flags;
    uint32_t kind;
};

// Bits of KvStartStatement::flags.
enum : uint8_t {
    kKvStartFlagGlobally = 1u << 0,
};

// stop and release.
class KvStopStatement : public KvStatementNode {
public:
    KvStopStatement();
    ~KvStopStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    KvExpressionNode *stackName;
    KvExpressionNode *fontPath;
    uint16_t kind;
};

class KvInternalStatement : public KvStatementNode {
public:
    KvInternalStatement();
    ~KvInternalStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvStatementNode *verb;
};

// _internal vectorpath getbbox: the bounding box of a vector path.
class KvInternalVectorPathGetBBox : public KvStatementNode {
public:
    KvInternalVectorPathGetBBox();
    ~KvInternalVectorPathGetBBox() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *path;
};

// Library stacks (start using, library) and the shared parse of what
// follows the kind: an object chunk, "font file" path, or a name.
bool KvParseUsingOperand(KvScriptLexer &lexer, KvChunk *&r_object, KvExpressionNode *&r_stackName,
                         KvExpressionNode *&r_fontPath, uint8_t *x_flags);
