// The statements that change containers in place or reorder and mark
// things: add, subtract, multiply and divide (numbers, or element by
// element on arrays), combine and split, the set operations union,
// intersect, difference and symmetric difference, find, mark and unmark,
// sort, convert, replace, filter, and encrypt and decrypt.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

class KvChunk;
class KvVariableReferenceNode;
struct KvArithmeticRow;

// Statement codes of the family.
enum : uint32_t {
    kKvStatementCodeAdd = 2,
    kKvStatementCodeCombine = 15,
    kKvStatementCodeConvert = 18,
    kKvStatementCodeDecrypt = 24,
    kKvStatementCodeDifference = 27,
    kKvStatementCodeDivide = 30,
    kKvStatementCodeEncrypt = 38,
    kKvStatementCodeFilter = 41,
    kKvStatementCodeFind = 42,
    kKvStatementCodeIntersect = 57,
    kKvStatementCodeMark = 65,
    kKvStatementCodeMultiply = 69,
    kKvStatementCodeReplace = 95,
    kKvStatementCodeSort = 114,
    kKvStatementCodeSplit = 115,
    kKvStatementCodeSubtract = 118,
    kKvStatementCodeSymmetric = 119,
    kKvStatementCodeUnion = 130,
    kKvStatementCodeUnmark = 133,
};

// Parse errors of combine, split and the set operations.
enum : uint16_t {
    kKvParseErrorCombineContainer = 14,
    kKvParseErrorCombineBy = 15,
    kKvParseErrorCombineDelimiter = 16,
    kKvParseErrorCombineAsSet = 523,
    kKvParseErrorSetSymmetric = 579,
    kKvParseErrorSetRecursively = 580,
    kKvParseErrorSetInto = 581,
    // The operand or destination of combine, split and the set operations.
    kKvScriptErrorContainerOperand = 23,
};

// add, subtract, multiply and divide; the row holds the codes and the
// operations of one of them.
class KvArithmeticStatement : public KvStatementNode {
public:
    explicit KvArithmeticStatement(const KvArithmeticRow &row);
    ~KvArithmeticStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    const KvArithmeticRow &row;
    KvExpressionNode *operand;
    KvChunk *destination;
    // Borrowed from the destination when it is a plain variable.
    KvVariableReferenceNode *variable;

private:
    bool parseDestination(KvScriptLexer &lexer);
    bool parseWord(KvScriptLexer &lexer);
    void execGenerally(KvExecutionContext &context);
};

// Delimiter modes of combine and split.
enum KvCombineMode : uint8_t {
    kKvCombineByDelimiters = 0,
    kKvCombineByRow = 1,
    kKvCombineByColumn = 2,
};

class KvCombineStatement : public KvStatementNode {
public:
    explicit KvCombineStatement(bool combine);
    ~KvCombineStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvVariableReferenceNode *variable;
    KvExpressionNode *primary;
    KvExpressionNode *secondary;
    bool isCombine;
    KvCombineMode mode;
    bool asSet;
};

// Kinds of set operation.
enum KvSetOperationKind : uint32_t {
    kKvSetUnion = 1,
    kKvSetUnionRecursively = 2,
    kKvSetIntersect = 3,
    kKvSetIntersectRecursively = 4,
    kKvSetDifference = 5,
    kKvSetSymmetricDifference = 6,
};

class KvSetOperationStatement : public KvStatementNode {
public:
    explicit KvSetOperationStatement(KvSetOperationKind kind);
    ~KvSetOperationStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvVariableReferenceNode *destination;
    // The first operand when it is no variable or "into" is written.
    KvExpressionNode *source;
    KvExpressionNode *right;
    KvSetOperationKind kind;
    bool hasInto;
};

class KvFindStatement : public KvStatementNode {
public:
    KvFindStatement();
    ~KvFindStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    uint32_t mode;
    KvExpressionNode *text;
    KvChunk *field;
};

// What mark and unmark act on.
enum KvMarkTarget : uint8_t {
    kKvMarkCard = 0,
    kKvMarkAllCards = 1,
    kKvMarkCardsWhere = 2,
    kKvMarkCardsByFinding = 3,
};

class KvMarkStatement : public KvStatementNode {
public:
    explicit KvMarkStatement(bool mark);
    ~KvMarkStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *condition;
    KvExpressionNode *text;
    KvChunk *field;
    KvChunk *card;
    uint32_t mode;
    KvMarkTarget target;
    bool isMark;

private:
    uint32_t parseByFinding(KvScriptLexer &lexer);
};

class KvSortStatement : public KvStatementNode {
public:
    KvSortStatement();
    ~KvSortStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *container;
    // 60 not given, 61 lines, 64 items, 46 cards, 47 marked cards.
    int32_t chunkType;
    uint32_t direction;
    uint32_t sortType;
    KvExpressionNode *key;

private:
    void execText(KvExecutionContext &context);
};

class KvConvertStatement : public KvStatementNode {
public:
    KvConvertStatement();
    ~KvConvertStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvChunk *container;
    KvExpressionNode *source;
    // Up to two date and time format codes each (0 when absent).
    uint32_t fromFormat[2];
    uint32_t toFormat[2];
};

// replace pattern with replacement in container [replacing | preserving
// styles]; with a styles mode the container must be a field's text.
class KvReplaceStatement : public KvStatementNode {
public:
    KvReplaceStatement() = default;
    ~KvReplaceStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *pattern = nullptr;
    KvExpressionNode *replacement = nullptr;
    KvChunk *container = nullptr;
    // 0 none, 1 replacing styles, 2 preserving styles.
    uint32_t styles = 0;
};

// filter [unit of] source (with | without | matching | not matching | where)
// [regex | wildcard] [pattern] pattern [into target].
class KvFilterStatement : public KvStatementNode {
public:
    KvFilterStatement() = default;
    ~KvFilterStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    // 61 lines, 64 items, 72 elements, 74 keys.
    uint32_t unit = 61;
    KvChunk *sourceContainer = nullptr;
    KvChunk *target = nullptr;
    KvExpressionNode *sourceValue = nullptr;
    KvExpressionNode *pattern = nullptr;
    // 1 wildcard, 2 regular expression, 3 where.
    uint32_t matchKind = 1;
    bool exclude = false;

private:
    uint32_t parseSource(KvScriptLexer &lexer);
    bool filterText(KvExecutionContext &context, KvValueRef value, KvStringRef patternText, KvValueRef &r_output);
    bool filterArray(KvExecutionContext &context, KvValueRef value, KvStringRef patternText, KvValueRef &r_output);
};

// encrypt | decrypt source using (rsa with (public | private) key k [and
// passphrase p] | cipher with [key | password] secret [and salt s] [and iv v]
// [at bits bit]).
class KvEncryptStatement : public KvStatementNode {
public:
    explicit KvEncryptStatement(bool decrypt) : isDecrypt(decrypt) {}
    ~KvEncryptStatement() override;

    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    KvExpressionNode *cipher = nullptr;
    KvExpressionNode *source = nullptr;
    KvExpressionNode *secretValue = nullptr;
    KvExpressionNode *bits = nullptr;
    KvExpressionNode *salt = nullptr;
    KvExpressionNode *iv = nullptr;
    bool isPassword = true;
    bool isRsa = false;
    // 0 public, 2 private.
    uint32_t rsaKeyKind = 0;
    KvExpressionNode *rsaKey = nullptr;
    KvExpressionNode *rsaPassphrase = nullptr;
    bool isDecrypt;

private:
    uint32_t parseRsa(KvScriptLexer &lexer);
    uint32_t parseCipher(KvScriptLexer &lexer);
};

// A destination chunk that must be a plain variable (with subscripts): its
// reference, detached from the chunk. False, with nothing listed, for any
// other chunk; a chunk that does not parse lists its own errors.
bool KvParsePlainVariable(KvScriptLexer &lexer, KvVariableReferenceNode *&r_variable);
// A plain word (not a quoted literal) of the given text, consumed when next.
bool KvSkipPlainWord(KvScriptLexer &lexer, const char *word);
// The family's creators of the rows-driven statements.
KvStatementNode *KvArithmeticStatementCreate(uint32_t code);
