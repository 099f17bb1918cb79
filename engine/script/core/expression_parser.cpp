/*
 * Turns script text into a tree of expression nodes and evaluates text given at run time. Tokens
 * are taken one at a time: an operand fills the open right side of the last operator, and a binary
 * operator is worked into the right edge of the tree by rank, so precedence is settled while
 * reading and no second pass is needed. Operator, function, chunk and property nodes parse their
 * own part from the same lexer and may start nested parses, which share one nesting budget. A
 * token that ends the expression is put back for the caller. The parser owns the tree until it
 * succeeds, then the caller does.
 */
#include "engine/script/core/expression_parser.h"
#include "engine/script/core/chunk_node.h"
#include "engine/objects/model/property_node.h"

#include <new>
#include <vector>

#include "engine/core/number_text.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/function_calls.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_ops.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

// Both pointers are checked for null before use. Without a chunk factory a chunk is a parse error;
// without a property factory the word goes on to its other readings.
KvExpressionNode *(*g_chunkNodeFactory)(bool afterThe) = KvChunkNodeCreate;
KvExpressionNode *(*g_propertyNodeFactory)(bool afterThe) = KvPropertyNodeCreate;

// The kind follows the value's type once here, so that conversions of the
// literal take the string and name paths instead of boxing it first.
KvLiteralNode::KvLiteralNode(KvValueRef value_) : value(KvValueRetain(value_)) {
    // Used only to learn the kind. It takes no reference of its own, so it is not released; the
    // node's one reference is the retain above.
    KvTaggedValue typed;
    KvTaggedValueSetFromValueRef(typed, value);
    kind = typed.kind == kKvTaggedValueKindNone ? kKvTaggedValueKindValue : typed.kind;
    if (kind == kKvTaggedValueKindString)
        shape = KvNodeShape::TextLiteral;
    else if (kind == kKvTaggedValueKindName)
        shape = KvNodeShape::NameLiteral;
}

KvLiteralNode::~KvLiteralNode() {
    KvValueRelease(value);
}

// Hands out a new reference on each call, so the result stays valid after the node is deleted, as
// evaluateTextToTaggedValue requires.
void KvLiteralNode::eval(KvExecutionContext &, KvTaggedValue &r_value) {
    // Clears the whole slot first, so no stale bits remain beside the reference if the slot is
    // wider than a pointer.
    r_value.slot.bits = 0;
    r_value.slot.valueRef = KvValueRetain(value);
    r_value.kind = kind;
}

KvCommaOperatorNode::KvCommaOperatorNode() {
    rank = kKvExpressionRankComma;
}

// Evaluates left before right and stops at the first failure, leaving r_value untouched. Both
// operands are taken as strings, so 1,2 yields the text "1,2".
void KvCommaOperatorNode::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString first, second;
    if (!context.evaluateNodeAsString(left, 118, first.OutRef()) ||
        !context.evaluateNodeAsString(right, 119, second.OutRef()))
        return;
    KvStringRef joined;
    KvStringsEvalConcatenateWithComma(context, first, second, joined);
    if (context.isFailed())
        return;
    // Passes the reference to the joined string on to r_value, which is why it is not released
    // here.
    KvTaggedValueSetFromValueRef(r_value, joined);
}

namespace {

// Quoted text that reads as the same number in every context: digits only,
// no leading zero (octal when that is on), at most nine of them. Arithmetic
// takes its number without reading the text each time.
bool PlainDecimal(KvNameRef name, double &r_number) {
    if (name == nullptr)
        return false;
    KvStringRef text = KvNameGetString(name);
    uint32_t length = KvStringGetLength(text);
    // Nine digits reach at most 999999999, which fits in 32 bits, so the sum below cannot
    // overflow.
    if (length == 0 || length > 9)
        return false;
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; i++) {
        KvUnichar c = KvStringGetCharAtIndex(text, i);
        // A lone "0" passes, while "007" is refused at its first character. "42" runs through 4
        // and then 4 * 10 + 2.
        if (c < '0' || c > '9' || (i == 0 && c == '0' && length > 1))
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    r_number = double(value);
    return true;
}

// Operators, groups and nested parses used by the outermost expression being
// parsed: the height of its tree, and so of its evaluation, stays below this.
uint32_t s_nestingDepth = 0;
// Counts up through the whole outermost parse and is not lowered when a nested parse ends. In 1 +
// 2 * 3 the parse itself and the two operators use three.
uint32_t s_nestingUsed = 0;

// Marks a running parse. Only the outermost one resets the count, so expressions nested in
// arguments draw on the same budget as the expression around them.
class NestingGuard {
public:
    NestingGuard() {
        if (s_nestingDepth++ == 0)
            s_nestingUsed = 0;
    }
    ~NestingGuard() { s_nestingDepth--; }
};

// Spends one unit of the budget, and records the error itself when the limit is passed, so callers
// just free their node and give up.
bool UseNesting(KvScriptLexer &lexer) {
    if (++s_nestingUsed <= kKvExpressionNestingLimit)
        return true;
    g_parseErrors->addAtToken(kKvScriptErrorExpressionTooDeep, lexer);
    return false;
}

// Next asks run for another token. Done means the expression ended at a token that has already
// been put back. Failed ends the parse with result 0.
enum class Step { Next, Done, Failed };

// Builds one expression, switching between waiting for an operand and waiting for an operator. If
// the parse fails, the destructor frees the tree built so far.
class ExpressionParser {
public:
    ExpressionParser(KvScriptLexer &lexer, bool singleFactor, bool commaJoins)
        : m_lexer(lexer), m_singleFactor(singleFactor), m_callerCommaJoins(commaJoins), m_commaJoins(commaJoins) {}
    ~ExpressionParser() { delete m_root; }

    // Returns 1 and sets r_root on success, or returns 0 and leaves r_root alone.
    uint32_t run(KvExpressionNode *&r_root) {
        uint32_t type;
        if (m_lexer.nextToken(type) != kKvLexerToken)
            return fail(kKvParseErrorExpressionMissing);
        for (;;) {
            Step step = handleToken(type);
            if (step == Step::Failed)
                return 0;
            if (step == Step::Done)
                return succeed(r_root);
            // A single factor ends once its operand is complete and no group is open, before
            // another token is read. From -3 + 4 it takes -3, and from (1 + 2) * 3 it takes the
            // whole group.
            if (m_singleFactor && !m_expectOperand && m_depth == 0)
                return succeed(r_root);
            KvLexerResult result = m_lexer.nextToken(type);
            if (result != kKvLexerToken) {
                // A line end or the end of the text is not consumed by the lexer.
                if (!m_expectOperand && m_depth == 0 && result != kKvLexerError)
                    return succeed(r_root);
                // "1 +" at the end of a line reports a missing expression, "(1" an unclosed group.
                return fail(m_expectOperand ? kKvParseErrorExpressionMissing : kKvParseErrorGroupNotClosed);
            }
        }
    }

private:
    uint32_t succeed(KvExpressionNode *&r_root) {
        r_root = m_root;
        // Gives up ownership, so the destructor does not delete the tree the caller now holds.
        m_root = nullptr;
        return 1;
    }

    uint32_t fail(uint16_t code) {
        g_parseErrors->addAtToken(code, m_lexer);
        return 0;
    }

    Step failStep(uint16_t code) {
        fail(code);
        return Step::Failed;
    }

    // Puts an operand (or a prefix node) in the open place of the tree.
    bool place(KvExpressionNode *node) {
        // Takes ownership whatever happens: a node that finds no open place is deleted here, so
        // callers must not touch it after false. A first operand becomes the root and leaves
        // m_last null, which isUnaryPlace relies on.
        if (m_root == nullptr) {
            m_root = node;
        } else if (m_last != nullptr && m_last->right == nullptr) {
            m_last->right = node;
            node->parent = m_last;
        } else {
            delete node;
            return false;
        }
        return true;
    }

    Step placeOperand(KvExpressionNode *node) {
        if (!place(node))
            return failStep(kKvParseErrorOperandExpected);
        m_expectOperand = false;
        m_afterThe = false;
        return Step::Next;
    }

    // Inserts a binary node by rank along the right edge of the tree.
    bool insert(KvExpressionNode *node) {
        if (m_root == nullptr) {
            delete node;
            return false;
        }
        KvExpressionNode *from = m_top != nullptr ? m_top : (m_last != nullptr ? m_last : m_root);
        // The new operator binds tighter, so it takes over the right operand. In 1 + 2 * 3 the *
        // takes the 2 as its left side and becomes the right side of +.
        if (from->rank < node->rank) {
            node->left = from->right;
            if (node->left != nullptr)
                node->left->parent = node;
            from->right = node;
            node->parent = from;
        } else {
            // Climbs past parents that bind at least as tightly, then puts the new node above the
            // one reached. 1 - 2 - 3 thus becomes (1 - 2) - 3, and 1 * 2 + 3 gets + as its root.
            // The climb stops at a parent of lower rank, which keeps operators inside an open
            // group.
            KvExpressionNode *reached = from;
            while (reached->parent != nullptr && reached->parent->rank >= node->rank)
                reached = reached->parent;
            // With two operators of rank 12 the second goes below the first, so a op b op c is
            // read as a op (b op c).
            if (reached->rank == 12 && node->rank == 12) {
                node->left = reached->right;
                if (node->left != nullptr)
                    node->left->parent = node;
                reached->right = node;
                node->parent = reached;
            } else {
                KvExpressionNode *above = reached->parent;
                node->left = reached;
                reached->parent = node;
                node->parent = above;
                if (above == nullptr)
                    m_root = node;
                else
                    above->right = node;
            }
        }
        m_top = node;
        // The new node's empty right side is now the open place for the next operand.
        m_last = node;
        return true;
    }

    Step binary(KvExpressionNode *node) {
        if (m_expectOperand) {
            delete node;
            return failStep(kKvParseErrorOperatorWithoutOperand);
        }
        if (!UseNesting(m_lexer)) {
            delete node;
            return Step::Failed;
        }
        // The node parses before it is inserted, so if it fails it can be deleted without being
        // unhooked from the tree.
        uint32_t result = node->parse(m_lexer);
        if (result == 0) {
            delete node;
            return Step::Failed;
        }
        if (!insert(node))
            return failStep(kKvParseErrorNoLeftOperand);
        // The operator has already read what follows it. Its left operand moves to the right side,
        // so the node counts as complete: place refuses another operand there, and closeGroup sees
        // a filled right side.
        if (result == kKvParseOperandRead) {
            node->right = node->left;
            node->left = nullptr;
            m_expectOperand = false;
        } else {
            m_expectOperand = true;
        }
        return Step::Next;
    }

    Step prefix(KvExpressionNode *node) {
        if (!UseNesting(m_lexer)) {
            delete node;
            return Step::Failed;
        }
        uint32_t result = node->parse(m_lexer);
        if (result == 0) {
            delete node;
            return Step::Failed;
        }
        if (!place(node))
            return failStep(kKvParseErrorOperandExpected);
        // Must come after place, which still needs the old m_last to find where the node goes.
        m_last = node;
        m_top = node;
        m_expectOperand = result != kKvParseOperandRead;
        return Step::Next;
    }

    // Tells a sign from an operator. It is a sign at the start, right after an open parenthesis,
    // or after a binary operator, as in 2 * -3. After a lone operand, as in 5 - 3, m_last is null
    // and the answer is no.
    bool isUnaryPlace() const {
        if (m_root == nullptr)
            return true;
        if (m_last == nullptr)
            return false;
        if (m_last->rank == kKvExpressionRankGroup && m_last->right == nullptr)
            return true;
        return m_last->left != nullptr && m_last->right == nullptr;
    }

    Step closeGroup() {
        // No group is open here, so the parenthesis belongs to the caller, such as an argument
        // list, and is put back.
        if (m_depth == 0) {
            if (m_expectOperand)
                return failStep(kKvParseErrorExpressionMissing);
            m_lexer.ungetToken();
            return Step::Done;
        }
        // Catches () and (1 +), where the last node still lacks its right side.
        if (m_last == nullptr || m_last->right == nullptr)
            return failStep(kKvParseErrorExpressionMissing);
        KvExpressionNode *group = m_last;
        // Closed groups no longer have the group rank, so the first match going up is the
        // innermost open one.
        while (group != nullptr && group->rank != kKvExpressionRankGroup)
            group = group->parent;
        if (group == nullptr)
            return failStep(kKvParseErrorExpressionMissing);
        // From now on the group counts as an operand. In (1 + 2) * 3 the * therefore goes above
        // the group instead of into it.
        group->rank = kKvExpressionRankOperand;
        m_last = group;
        m_top = group;
        if (--m_depth == 0)
            m_commaJoins = m_callerCommaJoins;
        return Step::Next;
    }

    Step literalWord() {
        KvLiteralNode *literal = new (std::nothrow) KvLiteralNode(m_lexer.getTokenName());
        if (literal == nullptr)
            return Step::Failed;
        literal->initPosition(m_lexer);
        return placeOperand(literal);
    }

    // A bare word: a variable, a new local, or the word as its own value.
    Step nameOperand(bool beforeBracket) {
        KvNameRef name = m_lexer.getTokenName();
        KvVariableReferenceNode *reference = nullptr;
        if (!KvScriptFindVariable(m_lexer, name, reference)) {
            // With explicit variables on, an unknown word is an error. Otherwise it becomes a new
            // local, or a literal of itself if none can be declared.
            if (g_explicitVariables)
                return failStep(kKvParseErrorBadNumberOrVariable);
            if (!KvScriptDeclareLocal(m_lexer, name, beforeBracket ? kKvEmptyString : nullptr, reference) ||
                reference == nullptr)
                return literalWord();
        }
        if (reference->parse(m_lexer) != 1) {
            delete reference;
            return failStep(kKvParseErrorBadOperand);
        }
        return placeOperand(reference);
    }

    Step functionCall() {
        KvFunctionCallNode *call = new (std::nothrow) KvFunctionCallNode(m_lexer.getTokenName());
        if (call == nullptr)
            return Step::Failed;
        if (call->parse(m_lexer) != 1) {
            delete call;
            return Step::Failed;
        }
        return placeOperand(call);
    }

    // A property node tried without recording errors; false puts the lexer back.
    bool tryProperty(KvExpressionNode *&r_node) {
        if (g_propertyNodeFactory == nullptr)
            return false;
        KvScriptLexer saved(m_lexer);
        // The property node reads its name itself, so the word goes back first. The saved copy
        // still stands on the word, where callers need the lexer if this fails.
        m_lexer.ungetToken();
        KvExpressionNode *node = g_propertyNodeFactory(m_afterThe);
        if (node == nullptr) {
            m_lexer.restoreState(saved);
            return false;
        }
        // A count rather than a flag, so that a try nested inside another one does not turn error
        // recording back on too early.
        g_errorSuppressCount++;
        uint32_t result = node->parse(m_lexer);
        g_errorSuppressCount--;
        if (result != 1) {
            delete node;
            m_lexer.restoreState(saved);
            return false;
        }
        r_node = node;
        return true;
    }

    // After "the", a word is tried as a property and then as a function. Otherwise a constant
    // comes first, then a call if a parenthesis follows, and last a variable.
    Step word(uint32_t type) {
        if (m_afterThe) {
            KvExpressionNode *property = nullptr;
            if (tryProperty(property))
                return placeOperand(property);
            if (type != kKvCharClassWord || m_lexer.getTokenLength() == 0)
                return failStep(kKvParseErrorBadOperand);
            return functionCall();
        }
        if (type != kKvCharClassWord)
            return failStep(kKvParseErrorBadOperand);
        KvExpressionNode *constant = nullptr;
        if (m_lexer.parseConstant(constant) == kKvLexerToken)
            return placeOperand(constant);
        uint32_t following = followingType();
        if (following == kKvCharClassLeftParen)
            return functionCall();
        return nameOperand(following == kKvCharClassLeftBracket);
    }

    // The type of the token after the current one (0 when there is none);
    // the lexer is left on the current token.
    uint32_t followingType() {
        KvScriptLexer atWord(m_lexer);
        uint32_t type = 0;
        if (m_lexer.nextToken(type) != kKvLexerToken)
            type = 0;
        m_lexer.restoreState(atWord);
        return type;
    }

    Step builtInFunction(const KvKeywordRow &row) {
        KvScriptLexer atKeyword(m_lexer);
        KvExpressionNode *node = KvFunctionFactoryCreate(row.code);
        if (node != nullptr) {
            // Set before parse, so the node can tell the two forms apart while it reads.
            node->afterThe = m_afterThe;
            if (node->parse(m_lexer) == 1)
                return placeOperand(node);
            delete node;
        }
        // If the function form does not fit and no error is on record, the name is read again as a
        // variable. The lexer must first return to the keyword, since parse may have moved past it
        // and nameOperand works on the current token.
        if (!m_afterThe && g_parseErrors->isEmpty()) {
            m_lexer.restoreState(atKeyword);
            return nameOperand(followingType() == kKvCharClassLeftBracket);
        }
        return failStep(kKvParseErrorFunctionFailed);
    }

    Step chunk() {
        m_lexer.ungetToken();
        KvExpressionNode *node = g_chunkNodeFactory != nullptr ? g_chunkNodeFactory(m_afterThe) : nullptr;
        if (node == nullptr || node->parse(m_lexer) != 1) {
            delete node;
            return failStep(kKvParseErrorChunkFailed);
        }
        return placeOperand(node);
    }

    Step property(const KvKeywordRow &) {
        KvExpressionNode *node = nullptr;
        if (tryProperty(node))
            return placeOperand(node);
        // A property name that does not parse as one may stand for itself as text, but not after
        // "the" or with explicit variables on.
        if (m_afterThe || g_explicitVariables)
            return failStep(kKvParseErrorPropertyFailed);
        return literalWord();
    }

    Step number() {
        KvNameRef name = m_lexer.getTokenName();
        double value;
        if (!KvStringToRealEx(KvNameGetString(name), value, false))
            return failStep(kKvParseErrorBadNumberOrVariable);
        // The literal keeps the source spelling in a string of its own that
        // caches the number: the interned name is shared with quoted text of
        // the same spelling, which must not read as this number ("0x10").
        KvStringRef spelling = KvNameGetString(name);
        std::vector<KvUnichar> chars(KvStringGetLength(spelling));
        KvStringGetChars(spelling, KvIndexRange{0, uint32_t(chars.size())}, chars.data());
        KvAutoString text;
        if (!KvStringCreateWithChars(chars.data(), uint32_t(chars.size()), text.OutRef()))
            return Step::Failed;
        KvStringSetNumericValue(text, value);
        KvLiteralNode *literal = new (std::nothrow) KvLiteralNode(text);
        if (literal == nullptr)
            return Step::Failed;
        // Set after construction, because the constructor chose the text shape from the value's
        // type. The value stays text, so the literal still evaluates to its spelling.
        literal->number = value;
        literal->shape = KvNodeShape::NumberLiteral;
        literal->initPosition(m_lexer);
        return placeOperand(literal);
    }

    Step comma() {
        // After a complete operand handleToken gets here only when commas join, so the comma
        // becomes an operator.
        if (!m_expectOperand) {
            KvCommaOperatorNode *node = new (std::nothrow) KvCommaOperatorNode();
            if (node == nullptr)
                return Step::Failed;
            node->initPosition(m_lexer);
            return binary(node);
        }
        if (m_commaJoins)
            return failStep(kKvParseErrorOperatorWithoutOperand);
        // An operand left out before a separating comma counts as empty, as the first argument in
        // f(,2). The comma is put back for the caller to read.
        KvLiteralNode *empty = new (std::nothrow) KvLiteralNode(kKvEmptyString);
        if (empty == nullptr || !place(empty))
            return failStep(kKvParseErrorOperandExpected);
        m_lexer.ungetToken();
        m_expectOperand = false;
        return Step::Done;
    }

    Step byRow(const KvKeywordRow &row) {
        switch (row.kind) {
        case kKvKeywordKindThe:
            // Stays set until an operand is placed, or a parenthesis or prefix operator clears it.
            m_afterThe = true;
            return Step::Next;
        case kKvKeywordKindChunk:
            return chunk();
        case kKvKeywordKindFunction:
            return builtInFunction(row);
        case kKvKeywordKindLeftParen:
        case kKvKeywordKindPrefixOperator: {
            if (row.kind == kKvKeywordKindLeftParen) {
                // Inside parentheses commas join even where the caller uses them as separators, so
                // f((1,2),3) has two arguments.
                m_commaJoins = true;
                m_depth++;
            }
            KvExpressionNode *node = KvOperatorFactoryCreate(row.code);
            if (node == nullptr)
                return failStep(kKvParseErrorBadOperand);
            node->initPosition(m_lexer);
            m_afterThe = false;
            return prefix(node);
        }
        case kKvKeywordKindPlusMinus:
            if (isUnaryPlace()) {
                KvExpressionNode *node = KvOperatorFactoryCreate(row.code);
                if (node == nullptr)
                    return failStep(kKvParseErrorBadOperand);
                node->initPosition(m_lexer);
                // The factory's node is the same as for the binary operator, so a sign needs its
                // rank replaced before it is placed.
                node->rank = kKvExpressionRankPrefix;
                return prefix(node);
            }
            [[fallthrough]];
        case kKvKeywordKindBinaryOperator: {
            KvExpressionNode *node = KvOperatorFactoryCreate(row.code);
            if (node == nullptr)
                return failStep(kKvParseErrorBadOperand);
            node->initPosition(m_lexer);
            return binary(node);
        }
        case kKvKeywordKindRightParen:
            return closeGroup();
        case kKvKeywordKindProperty:
            return property(row);
        default:
            m_lexer.ungetToken();
            return failStep(kKvParseErrorBadOperand);
        }
    }

    Step handleToken(uint32_t type) {
        // With an operand complete, only an operator, a joining comma or a closing parenthesis can
        // carry on. Any other token ends the expression at depth 0 and is an error inside a group.
        if (!m_expectOperand && type != kKvCharClassOperator && type != kKvCharClassMinus &&
            type != kKvCharClassRightParen) {
            if (type == kKvCharClassWord) {
                const KvKeywordRow *row = nullptr;
                if (m_lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken &&
                    (row->kind == kKvKeywordKindPrefixOperator || row->kind == kKvKeywordKindBinaryOperator))
                    return byRow(*row);
            }
            if (type == kKvCharClassComma && m_commaJoins)
                return comma();
            if (m_depth == 0) {
                m_lexer.ungetToken();
                return Step::Done;
            }
            return failStep(kKvParseErrorBadTokenInGroup);
        }
        switch (type) {
        case kKvCharClassNumber:
            return number();
        case kKvCharClassComma:
            return comma();
        case kKvCharClassQuote: {
            KvLiteralNode *literal = new (std::nothrow) KvLiteralNode(m_lexer.getTokenName());
            if (literal == nullptr)
                return Step::Failed;
            literal->initPosition(m_lexer);
            double number;
            // "42" in quotes also carries its number for arithmetic, while "042" remains just
            // text.
            if (PlainDecimal(m_lexer.getTokenName(), number)) {
                literal->number = number;
                literal->shape = KvNodeShape::NumberLiteral;
            }
            return placeOperand(literal);
        }
        default:
            break;
        }
        const KvKeywordRow *row = nullptr;
        if (m_lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken) {
            // After "the", this one chunk word is read as a property instead.
            if (m_afterThe && row->kind == kKvKeywordKindChunk && m_lexer.tokenIs("url"))
                return property(*row);
            return byRow(*row);
        }
        return word(type);
    }

    KvScriptLexer &m_lexer;
    bool m_singleFactor;
    bool m_callerCommaJoins;
    // The rule in force now: true inside any group, the caller's choice outside.
    bool m_commaJoins;
    bool m_expectOperand = true;
    bool m_afterThe = false;
    uint32_t m_depth = 0;
    // The node whose right side is open or was filled last; null while the tree is a single
    // operand.
    KvExpressionNode *m_last = nullptr;
    // Where insert begins its climb; it is set together with m_last.
    KvExpressionNode *m_top = nullptr;
    KvExpressionNode *m_root = nullptr;
};

} // namespace

uint32_t KvScriptLexer::parseExpression(bool singleFactor, bool commaJoins, KvExpressionNode *&r_root) {
    // Must come before UseNesting, since the outermost guard resets the count and would wipe out
    // this parse's own unit.
    NestingGuard guard;
    if (!UseNesting(*this))
        return 0;
    ExpressionParser parser(*this, singleFactor, commaJoins);
    return parser.run(r_root);
}

KvLexerResult KvScriptLexer::parseConstant(KvExpressionNode *&r_node) {
    if (isQuotedLiteral())
        return kKvLexerNotFound;
    KvNameRef name = getTokenName();
    KvValueRef value = nullptr;
    // The handler's constants hide those of its handler list, which in turn hide the built-in
    // ones, because the search stops at the first match.
    bool found = (m_handler != nullptr && m_handler->findConstantValue(name, value)) ||
                 (m_handler_list != nullptr && m_handler_list->findConstantValue(name, value)) ||
                 lookupConstantValue(value) == kKvLexerToken;
    if (!found)
        return kKvLexerNotFound;
    KvLiteralNode *literal = new (std::nothrow) KvLiteralNode(value);
    if (literal == nullptr)
        return kKvLexerError;
    literal->initPosition(*this);
    r_node = literal;
    return kKvLexerToken;
}

bool KvExecutionContext::evaluateTextToTaggedValue(KvStringRef text, KvTaggedValue &r_value) {
    KvScriptLexer lexer(*this, text);
    KvExpressionNode *node = nullptr;
    if (lexer.parseExpression(false, true, node) != 1) {
        // The parser only records its errors, so the status is set here for isFailed to see.
        status = kKvEngineStatusError;
        return false;
    }
    uint32_t type;
    // The text must be one expression and nothing more: "1 2" parses the 1 and then fails on the
    // 2.
    if (lexer.nextToken(type) != kKvLexerEndOfScript) {
        delete node;
        g_parseErrors->addAtToken(kKvParseErrorBadOperand, lexer);
        status = kKvEngineStatusError;
        return false;
    }
    bool evaluated = evaluateNode(node, kKvScriptErrorValueFailed, r_value);
    delete node;
    return evaluated;
}

bool KvExecutionContext::evaluateText(KvStringRef text, KvValueRef &r_value) {
    KvTaggedValue value = KvTaggedValueNone();
    if (!evaluateTextToTaggedValue(text, value))
        return false;
    // The conversion must both report success and leave the context without an error.
    return makeValueFromTaggedValue(value.kind, value.slot, r_value) && !isFailed();
}
