// The bases of every syntax node. A node owns its operands and sub-lists and
// deletes them with itself.
#pragma once

#include <cstdint>

#include "engine/script/core/tagged_value.h"

class KvArgumentNode;
class KvExecutionContext;
class KvScriptLexer;
class KvVariableReferenceNode;
struct KvVariableTarget;

// Operand rank of the expression parser.
constexpr uint32_t kKvExpressionRankOperand = 14;

// Errors of the node bases themselves.
enum : uint16_t {
    // A node class without its own evaluation or execution was run.
    kKvScriptErrorNodeNotImplemented = 950,
    // An expression nests deeper than the parser allows.
    kKvScriptErrorExpressionTooDeep = 951,
};

// Most arguments a built-in function's parenthesised list takes.
constexpr uint32_t kKvMaximumArgumentCount = 7;

// The node kinds arithmetic reads numbers from, and concatenation reads
// texts from, without evaluating them.
enum class KvNodeShape : uint8_t {
    Other,
    // A literal of a number token or of quoted plain digits (a KvLiteralNode
    // whose number is read).
    NumberLiteral,
    // A KvLiteralNode of any other string.
    TextLiteral,
    // A KvVariableReferenceNode.
    VariableReference,
    // A KvArithmeticOperator.
    Arithmetic,
    // A KvGroupingOperator (parentheses).
    Grouping,
    // A KvLiteralNode of any other name (quoted text, a word as its own value).
    NameLiteral,
    // A KvConcatOperator ("&").
    Concat,
    // A KvFunctionCallNode.
    FunctionCall,
};

class KvExpressionNode {
public:
    KvExpressionNode();
    virtual ~KvExpressionNode();
    KvExpressionNode(const KvExpressionNode &) = delete;
    KvExpressionNode &operator=(const KvExpressionNode &) = delete;

    // 1 parsed, 0 failed (error already listed); the base records the position.
    virtual uint32_t parse(KvScriptLexer &lexer);
    // Reports failure through the context's status.
    virtual void eval(KvExecutionContext &context, KvTaggedValue &r_value);
    // True when the node can be assigned to.
    virtual bool evalContainer(KvExecutionContext &context, KvVariableTarget &r_target);
    virtual KvVariableReferenceNode *getVariableReference();

    // Evaluates and converts to the kind; a failed context leaves r_value unset.
    void evalAs(KvExecutionContext &context, uint32_t kind, KvTaggedValue &r_value);
    void initPosition(const KvScriptLexer &lexer);

    // Argument lists of built-in functions: "(", up to seven expressions,
    // ")". The array (owned by the caller) has room for seven nodes.
    bool parseArgumentList(KvScriptLexer &lexer, KvExpressionNode **r_arguments, uint32_t &r_count);
    // The shapes: the "the NAME of X" form where offered, else the
    // parenthesised list with the count checked (no error of their own for a
    // wrong count).
    bool parseNoArguments(KvScriptLexer &lexer, bool afterThe);
    bool parseOneArgument(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_argument);
    bool parseExactlyOneArgument(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_argument);
    bool parseUpToTwoArguments(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_first,
                               KvExpressionNode *&r_second);
    bool parseOneOrTwoArguments(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_first,
                                KvExpressionNode *&r_second);
    bool parseTwoArguments(KvScriptLexer &lexer, KvExpressionNode *&r_first, KvExpressionNode *&r_second);
    bool parseTwoOrThreeArguments(KvScriptLexer &lexer, KvExpressionNode *&r_first, KvExpressionNode *&r_second,
                                  KvExpressionNode *&r_third);
    bool parseThreeArguments(KvScriptLexer &lexer, KvExpressionNode *&r_first, KvExpressionNode *&r_second,
                             KvExpressionNode *&r_third);
    bool parseFourOrFiveArguments(KvScriptLexer &lexer, KvExpressionNode **r_arguments, uint32_t &r_count);
    bool parseSixArguments(KvScriptLexer &lexer, KvExpressionNode **r_arguments);
    // "of" (or "on") and one factor when required, else a full expression.
    bool parseOfClause(KvScriptLexer &lexer, bool required, KvExpressionNode *&r_operand);
    // "(", arguments separated by ",", ")" (no count limit).
    bool parseParameterList(KvScriptLexer &lexer, KvArgumentNode *&r_first);

    uint16_t line;
    uint16_t column;
    uint32_t rank;
    KvExpressionNode *parent;
    KvExpressionNode *left;
    KvExpressionNode *right;
    // Set by the expression parser before parse when "the" preceded the word.
    bool afterThe;
    // What the quick paths of arithmetic know of the node without a
    // virtual call.
    KvNodeShape shape = KvNodeShape::Other;
};

class KvStatementNode {
public:
    KvStatementNode();
    virtual ~KvStatementNode();
    KvStatementNode(const KvStatementNode &) = delete;
    KvStatementNode &operator=(const KvStatementNode &) = delete;

    virtual uint32_t parse(KvScriptLexer &lexer);
    virtual void exec(KvExecutionContext &context);

    void initPosition(const KvScriptLexer &lexer);
    // "in TIME [unit]": the unit is 129 milliseconds, 192 seconds or 237
    // ticks (the default). Without "in" nothing is read and the time is null.
    bool parseInClause(KvScriptLexer &lexer, KvExpressionNode *&r_time, uint32_t &r_unit);

    uint16_t line;
    uint16_t column;
    KvStatementNode *next;
};

// Deletes a statement list through its next links.
void KvStatementListDelete(KvStatementNode *first);
// Command arguments separated by "," up to the line end or "else".
bool KvParseCommandArguments(KvScriptLexer &lexer, KvArgumentNode *&r_first);
// "shiftkey" 1, "commandkey"/"controlkey" 2, "optionkey"/"altkey" 4, ORed in.
bool KvParseModifierKeys(KvScriptLexer &lexer, uint32_t &x_keys);
// Deletes an argument list through its next links.
void KvArgumentListDelete(KvArgumentNode *first);
// Deletes the nodes of an array and clears their slots.
void KvDeleteNodeArray(KvExpressionNode **nodes, uint32_t count);
