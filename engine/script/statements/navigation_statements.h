// The statements that move between cards and stacks and change what the
// interface shows: go, the window-mode statements (toplevel ... drawer),
// hide and show, lock and unlock, push and pop, save, and visual effect.
// Each parses its own words and calls one interface operation.
#pragma once

#include <cstdint>

#include "engine/script/core/chunk_object_part.h"
#include "engine/script/core/syntax_nodes.h"

class KvChunk;

// Statement codes of the family.
enum : uint32_t {
    kKvStatementCodeDrawer = 34,
    kKvStatementCodeGo = 47,
    kKvStatementCodeHide = 50,
    kKvStatementCodeLock = 63,
    kKvStatementCodeModal = 66,
    kKvStatementCodeModeless = 67,
    kKvStatementCodeOption = 72,
    kKvStatementCodePalette = 73,
    kKvStatementCodePop = 78,
    kKvStatementCodePopup = 79,
    kKvStatementCodePulldown = 83,
    kKvStatementCodePush = 84,
    kKvStatementCodeSave = 105,
    kKvStatementCodeSheet = 112,
    kKvStatementCodeShow = 113,
    kKvStatementCodeToplevel = 122,
    kKvStatementCodeUnlock = 132,
    kKvStatementCodeVisual = 134,
};

// Forms of a go destination piece: the history words, the ordinals 8-25,
// by id and by expression.
enum : uint32_t {
    kKvGoStart = 1,
    kKvGoBack = 2,
    kKvGoForth = 3,
    kKvGoFinish = 4,
    kKvGoHome = 5,
    kKvGoHelp = 7,
    kKvGoFirstOrdinal = 8,
    kKvGoRecent = 9,
    kKvGoThis = 10,
    kKvGoLastOrdinal = 25,
    kKvGoById = 27,
    kKvGoByExpression = 28,
};

class KvGoStatement : public KvStatementNode {
public:
    KvGoStatement();
    ~KvGoStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunkObjectPart *background;
    // The head names the outer stack, its next the substack.
    KvChunkObjectPart *stacks;
    KvChunkObjectPart *card;
    KvExpressionNode *window;
    uint32_t mode;
    bool marked;
    uint32_t visibility;
    bool inThisStack;
    KvChunk *widget;
    uint32_t widgetDirection;

private:
    uint32_t parseDestination(KvScriptLexer &lexer);
    uint32_t parseIn(KvScriptLexer &lexer);
    uint32_t parseAs(KvScriptLexer &lexer);
    bool addPiece(KvScriptLexer &lexer, uint32_t form, uint32_t type, KvExpressionNode *expression);
};

// toplevel, modeless, palette, modal, sheet, pulldown, popup, option and
// drawer: one node, the mode set by the keyword.
class KvSubwindowStatement : public KvStatementNode {
public:
    explicit KvSubwindowStatement(uint32_t mode);
    ~KvSubwindowStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *target;
    bool inThisStack;
    KvExpressionNode *parentWindow;
    KvExpressionNode *at;
    KvExpressionNode *aligned;
    KvExpressionNode *widgetKind;
    KvExpressionNode *properties;
    uint32_t mode;
};

class KvVisualEffectStatement : public KvStatementNode {
public:
    KvVisualEffectStatement();
    ~KvVisualEffectStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    struct Argument {
        KvStringRef name;
        bool isId;
        KvExpressionNode *value;
        Argument *next;
    };

    KvExpressionNode *effect;
    KvExpressionNode *sound;
    // Newest first: the reverse of the written order.
    Argument *arguments;
    uint32_t kind;
    uint32_t direction;
    uint32_t speed;
    uint32_t image;

private:
    void clearArguments();
};

// Forms of hide and show (their word table), 2 an object.
enum : uint32_t {
    kKvShowAllCards = 1,
    kKvShowObject = 2,
    kKvShowBreak = 4,
    kKvShowCards = 5,
    kKvShowGroups = 6,
    kKvShowMarkedCards = 7,
    kKvShowMenubar = 8,
    kKvShowMessageBox = 9,
    kKvShowWindow = 10,
    kKvShowPicture = 11,
    kKvShowTaskbar = 12,
    kKvShowTitlebar = 13,
};

class KvHideShowStatement : public KvStatementNode {
public:
    explicit KvHideShowStatement(bool show);
    ~KvHideShowStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t form;
    KvChunk *target;
    bool cardPicture;
    KvExpressionNode *at;
    KvVisualEffectStatement *effect;
    bool isShow;

private:
    void execHide(KvExecutionContext &context);
    void execShow(KvExecutionContext &context);
};

// Words of lock and unlock; 9 is the screen with a visual effect.
enum : uint32_t {
    kKvLockColormap = 1,
    kKvLockCursor = 2,
    kKvLockErrors = 3,
    kKvLockMenus = 4,
    kKvLockMessages = 5,
    kKvLockMoves = 6,
    kKvLockRecent = 7,
    kKvLockScreen = 8,
    kKvLockScreenForEffect = 9,
    kKvLockClipboard = 10,
};

class KvLockStatement : public KvStatementNode {
public:
    explicit KvLockStatement(bool lock);
    ~KvLockStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t form;
    KvExpressionNode *rectangle;
    KvVisualEffectStatement *effect;
    bool isLock;
};

class KvPushStatement : public KvStatementNode {
public:
    KvPushStatement();
    ~KvPushStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *target;
    bool recent;
};

class KvPopStatement : public KvStatementNode {
public:
    KvPopStatement();
    ~KvPopStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t preposition;
    KvChunk *destination;
};

class KvSaveStatement : public KvStatementNode {
public:
    KvSaveStatement();
    ~KvSaveStatement() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *target;
    KvExpressionNode *fileName;
    KvExpressionNode *format;
    bool newestFormat;
};

// Shared by the statements of the family: the next token's row in a
// keyword table (consumed only when it has one; a quoted literal never
// has); false at a line end too, r_token telling whether a token was there.
bool KvNavigationNextRow(KvScriptLexer &lexer, uint32_t table, const struct KvKeywordRow *&r_row, bool &r_token);
// The next token is in the repeat-form table ("with", "each", "for" ...);
// consumed when it is.
bool KvNavigationNextIsEffectStart(KvScriptLexer &lexer);
// "visual" skipped when present, then a visual effect parsed; null when it
// fails (the error is listed).
KvVisualEffectStatement *KvNavigationParseEffect(KvScriptLexer &lexer);
