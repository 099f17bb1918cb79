// The statements that make, copy, select and remove objects (create, clone,
// delete, define, select, undo, redo, copy, cut, paste) and those that act
// as the user would (enable ... focus, click, drag, type, move).
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

// Only pointers to these two types are used in this header, so forward declarations are enough. A
// source that deletes such a pointer must include the full definition first, because a delete
// through an incomplete type cannot run the destructor.
class KvChunk;
class KvVariableReferenceNode;

// The values are spelled out and do not rise steadily: crop is 21 but stands before create, 20.
// Give a new entry its own number. One added without a value right after crop would become 22, the
// code of cut, and the compiler would accept the duplicate.
enum : uint32_t {
    kKvStatementCodeClick = 12,
    kKvStatementCodeClone = 13,
    kKvStatementCodeCopy = 19,
    kKvStatementCodeCrop = 21,
    kKvStatementCodeCreate = 20,
    kKvStatementCodeCut = 22,
    kKvStatementCodeDefine = 25,
    kKvStatementCodeDelete = 26,
    kKvStatementCodeDisable = 28,
    kKvStatementCodeDrag = 33,
    kKvStatementCodeEnable = 37,
    kKvStatementCodeFlip = 43,
    kKvStatementCodeFocus = 44,
    kKvStatementCodeGrab = 48,
    kKvStatementCodeGroup = 49,
    kKvStatementCodeHilite = 51,
    kKvStatementCodeMove = 68,
    kKvStatementCodePaste = 75,
    kKvStatementCodePlace = 76,
    kKvStatementCodeRedo = 89,
    kKvStatementCodeRelayer = 90,
    kKvStatementCodeRotate = 104,
    kKvStatementCodeSelect = 109,
    kKvStatementCodeType = 125,
    kKvStatementCodeUndefine = 126,
    kKvStatementCodeUndo = 127,
    kKvStatementCodeUngroup = 128,
    kKvStatementCodeUnhilite = 129,
};

// Flags of create.
enum : uint8_t {
    // Each flag is a single bit, so they combine with a bitwise or: a visible folder is 0x1 | 0x2
    // = 0x3. They are kept in the uint8_t flags of KvCreateStatement, which leaves four bits free.
    kKvCreateFlagFolder = 0x1,
    kKvCreateFlagVisible = 0x2,
    kKvCreateFlagAlias = 0x4,
    kKvCreateFlagScriptOnly = 0x8,
};

class KvCreateStatement : public KvStatementNode {
public:
    KvCreateStatement();
    ~KvCreateStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t objectType;
    KvExpressionNode *name;
    KvExpressionNode *aliasTarget;
    KvExpressionNode *widgetKind;
    KvChunk *container;
    uint8_t flags;
};

class KvCloneStatement : public KvStatementNode {
public:
    KvCloneStatement();
    ~KvCloneStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    KvExpressionNode *name;
    uint8_t visible;
};

class KvDeleteStatement : public KvStatementNode {
public:
    KvDeleteStatement();
    ~KvDeleteStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *path;
    KvChunk *targets;
    KvVariableReferenceNode *variable;
    // Unlike the bit mask of create, these are three separate bytes, so each is set and tested on
    // its own.
    uint8_t folder;
    uint8_t url;
    uint8_t session;
};

// define and undefine: parsed, and nothing when run.
class KvDefineStatement : public KvStatementNode {
public:
    explicit KvDefineStatement(bool define);
    ~KvDefineStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *object;
    uint8_t define;
};

class KvSelectStatement : public KvStatementNode {
public:
    KvSelectStatement();
    ~KvSelectStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t preposition;
    uint8_t text;
    KvChunk *targets;
};

// undo, redo and paste take nothing after the word.
class KvUndoStatement : public KvStatementNode {
public:
    // The code is fixed at construction and is the one field this class adds, so it is what can
    // tell undo (127), redo (89) and paste (75) apart when the statement runs.
    explicit KvUndoStatement(uint32_t code) : code(code) {}
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t code;
};

class KvCopyStatement : public KvStatementNode {
public:
    // Copy and cut share this class, and the argument says which of them the node stands for.
    explicit KvCopyStatement(bool cut);
    ~KvCopyStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;
    bool isCut() const { return cut; }

    KvChunk *sources;
    KvChunk *destination;
    bool cut;
};

// The statements of simulated input and object state (enable ... focus).
KvStatementNode *KvInputStatementCreate(uint32_t code);
