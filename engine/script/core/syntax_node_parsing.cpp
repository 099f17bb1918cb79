// The parse routines many node classes share: argument lists in their fixed
// shapes, "of" clauses, parameter and command argument lists, modifier keys
// and the "in" clause of a delay.
#include <cstring>
#include <new>

#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/variable_references.h"

namespace {

enum : uint16_t {
    kErrorArgumentParse = 122,
    kErrorOfMissing = 123,
    kErrorOpenParenMissing = 124,
    kErrorArgumentListEnded = 125,
    kErrorArgumentListToken = 126,
    kErrorCommandArgument = 394,
    kErrorCommandArgumentToken = 396,
    kErrorCommandArgumentLexer = 399,
    kErrorModifierKey = 393,
    kErrorModifierKeyMissing = 397,
    kErrorInClause = 392,
};

// Function codes of the unit and modifier-key keywords.
enum : uint32_t {
    kUnitMilliseconds = 129,
    kUnitSeconds = 192,
    kUnitTicks = 237,
};

// Consumes the next token only when it has the wanted class. A mismatch is put back, so callers
// can test for one class after another without losing a token.
bool NextIs(KvScriptLexer &lexer, uint32_t charClass) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (type == charClass)
        return true;
    lexer.ungetToken();
    return false;
}

// The factor-table row of the next token when it has one of the kinds; the
// token is left unread otherwise.
const KvKeywordRow *NextFactorOfKind(KvScriptLexer &lexer, uint32_t kind) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return nullptr;
    const KvKeywordRow *row = nullptr;
    // A word found in the table under another kind is put back just like a word the table does not
    // hold.
    if (lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken && row->kind == kind)
        return row;
    lexer.ungetToken();
    return nullptr;
}

} // namespace

void KvDeleteNodeArray(KvExpressionNode **nodes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        delete nodes[i];
        // Nulled so that the caller's array keeps no pointer to a deleted node.
        nodes[i] = nullptr;
    }
}

// Reads a parenthesised list into r_arguments, which needs room for kKvMaximumArgumentCount nodes.
// For "(a, b)" it stores a in slot 0, sees the comma, stores b in slot 1, and the closing
// parenthesis ends it with a count of 2. On failure the nodes stored so far are deleted and the
// count is 0, so the caller has nothing to free.
bool KvExpressionNode::parseArgumentList(KvScriptLexer &lexer, KvExpressionNode **r_arguments, uint32_t &r_count) {
    initPosition(lexer);
    r_count = 0;
    if (!NextIs(lexer, kKvCharClassLeftParen)) {
        g_parseErrors->addAtToken(kErrorOpenParenMissing, lexer);
        return false;
    }
    // "()" succeeds with a count of 0 and leaves the slots as they were, which is why callers zero
    // their arrays first.
    if (NextIs(lexer, kKvCharClassRightParen))
        return true;
    for (;;) {
        KvExpressionNode *argument = nullptr;
        if (lexer.parseExpression(false, false, argument) != 1) {
            // The argument that failed was not stored, so the cleanup covers only those before it.
            g_parseErrors->addAtToken(kErrorArgumentParse, lexer);
            KvDeleteNodeArray(r_arguments, r_count);
            r_count = 0;
            return false;
        }
        r_arguments[r_count++] = argument;
        uint32_t type;
        if (lexer.nextToken(type) != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorArgumentListEnded, lexer);
            break;
        }
        if (type == kKvCharClassRightParen)
            return true;
        if (type != kKvCharClassComma) {
            g_parseErrors->addAtToken(kErrorArgumentListToken, lexer);
            break;
        }
        // Tested after a comma, so a list of exactly the maximum still closes normally, while one
        // more argument is refused before it could be written past the array.
        if (r_count == kKvMaximumArgumentCount) {
            g_parseErrors->addAtToken(kErrorArgumentListEnded, lexer);
            break;
        }
    }
    // The breaks above, for a list that ended early, held a wrong token or grew too long, share
    // this cleanup.
    KvDeleteNodeArray(r_arguments, r_count);
    r_count = 0;
    return false;
}

bool KvExpressionNode::parseOfClause(KvScriptLexer &lexer, bool required, KvExpressionNode *&r_operand) {
    initPosition(lexer);
    // Without an "of" the token stays unread. An optional clause then succeeds with r_operand
    // untouched, so the caller has to give it a value beforehand.
    if (NextFactorOfKind(lexer, kKvKeywordKindOf) == nullptr) {
        if (!required)
            return true;
        g_parseErrors->addAtToken(kErrorOfMissing, lexer);
        return false;
    }
    if (lexer.parseExpression(required, false, r_operand) != 1) {
        g_parseErrors->addAtToken(kErrorArgumentParse, lexer);
        return false;
    }
    return true;
}

namespace {

// Reads the parenthesised list and keeps it when its count is in range.
bool ParseCounted(KvExpressionNode &node, KvScriptLexer &lexer, uint32_t minimum, uint32_t maximum,
                  KvExpressionNode **r_arguments, uint32_t &r_count) {
    if (!node.parseArgumentList(lexer, r_arguments, r_count))
        return false;
    // Both bounds are inclusive: with 1 and 2, "(a)" and "(a, b)" pass, while "()" and "(a, b, c)"
    // have their nodes deleted. A wrong count lists no error here; false is the only sign.
    if (r_count >= minimum && r_count <= maximum)
        return true;
    KvDeleteNodeArray(r_arguments, r_count);
    r_count = 0;
    return false;
}

} // namespace

bool KvExpressionNode::parseNoArguments(KvScriptLexer &lexer, bool afterThe) {
    // With afterThe set, the answer is false before a token is read and without a listed error.
    if (afterThe)
        return false;
    // Full size although no argument is allowed, because parseArgumentList stores what it reads
    // before ParseCounted checks the count. The other wrappers size their arrays this way for the
    // same reason.
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    return ParseCounted(*this, lexer, 0, 0, arguments, count);
}

bool KvExpressionNode::parseOneArgument(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_argument) {
    // In this form the argument comes from an optional "of" clause; without one, r_argument keeps
    // the caller's value.
    if (afterThe)
        return parseOfClause(lexer, false, r_argument);
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    if (!ParseCounted(*this, lexer, 0, 1, arguments, count))
        return false;
    // After "()" slot 0 is still null from the initialiser, so null tells the caller that no
    // argument was given.
    r_argument = arguments[0];
    return true;
}

bool KvExpressionNode::parseExactlyOneArgument(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_argument) {
    // Here the "of" is required, matching the lower bound of 1 for the parenthesised form.
    if (afterThe)
        return parseOfClause(lexer, true, r_argument);
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    if (!ParseCounted(*this, lexer, 1, 1, arguments, count))
        return false;
    r_argument = arguments[0];
    return true;
}

bool KvExpressionNode::parseUpToTwoArguments(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_first,
                                             KvExpressionNode *&r_second) {
    // An "of" clause supplies one operand at most, so r_second is not written on this path.
    if (afterThe)
        return parseOfClause(lexer, false, r_first);
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    if (!ParseCounted(*this, lexer, 0, 2, arguments, count))
        return false;
    // Slots beyond the count are null, so "(a)" gives a and null, and "()" gives two nulls.
    r_first = arguments[0];
    r_second = arguments[1];
    return true;
}

bool KvExpressionNode::parseOneOrTwoArguments(KvScriptLexer &lexer, bool afterThe, KvExpressionNode *&r_first,
                                              KvExpressionNode *&r_second) {
    // The required "of" operand fills r_first only; r_second keeps the value the caller gave it.
    if (afterThe)
        return parseOfClause(lexer, true, r_first);
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    if (!ParseCounted(*this, lexer, 1, 2, arguments, count))
        return false;
    r_first = arguments[0];
    r_second = arguments[1];
    return true;
}

bool KvExpressionNode::parseTwoArguments(KvScriptLexer &lexer, KvExpressionNode *&r_first,
                                         KvExpressionNode *&r_second) {
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    // There is no "of" form for two required arguments, so the parentheses are always needed.
    if (!ParseCounted(*this, lexer, 2, 2, arguments, count))
        return false;
    r_first = arguments[0];
    r_second = arguments[1];
    return true;
}

bool KvExpressionNode::parseTwoOrThreeArguments(KvScriptLexer &lexer, KvExpressionNode *&r_first,
                                                KvExpressionNode *&r_second, KvExpressionNode *&r_third) {
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    if (!ParseCounted(*this, lexer, 2, 3, arguments, count))
        return false;
    r_first = arguments[0];
    r_second = arguments[1];
    // Null when only two arguments were written.
    r_third = arguments[2];
    return true;
}

bool KvExpressionNode::parseThreeArguments(KvScriptLexer &lexer, KvExpressionNode *&r_first,
                                           KvExpressionNode *&r_second, KvExpressionNode *&r_third) {
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    if (!ParseCounted(*this, lexer, 3, 3, arguments, count))
        return false;
    r_first = arguments[0];
    r_second = arguments[1];
    r_third = arguments[2];
    return true;
}

bool KvExpressionNode::parseFourOrFiveArguments(KvScriptLexer &lexer, KvExpressionNode **r_arguments,
                                                uint32_t &r_count) {
    // Parsed into a local array first, because a list that is too long would overrun a caller's
    // array made for five.
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    if (!ParseCounted(*this, lexer, 4, 5, arguments, r_count))
        return false;
    // Copies only the slots in use: with four arguments the caller's fifth slot is left as it was,
    // so r_count must be consulted.
    memcpy(r_arguments, arguments, r_count * sizeof(KvExpressionNode *));
    return true;
}

bool KvExpressionNode::parseSixArguments(KvScriptLexer &lexer, KvExpressionNode **r_arguments) {
    KvExpressionNode *arguments[kKvMaximumArgumentCount] = {};
    uint32_t count;
    if (!ParseCounted(*this, lexer, 6, 6, arguments, count))
        return false;
    // The count is exactly 6 here, so the caller's array must hold six pointers.
    memcpy(r_arguments, arguments, count * sizeof(KvExpressionNode *));
    return true;
}

// Reads a parenthesised list of any length into a chain of nodes. Unlike parseArgumentList it
// frees nothing on failure: the nodes made so far stay linked from r_first for the caller to
// dispose of.
bool KvExpressionNode::parseParameterList(KvScriptLexer &lexer, KvArgumentNode *&r_first) {
    initPosition(lexer);
    if (!NextIs(lexer, kKvCharClassLeftParen)) {
        g_parseErrors->addAtToken(kErrorOpenParenMissing, lexer);
        return false;
    }
    if (NextIs(lexer, kKvCharClassRightParen))
        return true;
    // Points at the link the next node goes into, first r_first itself and then the next field of
    // the latest node, so the first node needs no case of its own.
    KvArgumentNode **tail = &r_first;
    for (;;) {
        // The nothrow form answers null when memory runs out; that ends the parse with false and
        // no listed error.
        KvArgumentNode *argument = new (std::nothrow) KvArgumentNode();
        if (argument == nullptr)
            return false;
        *tail = argument;
        // The node is linked before it parses, so one that fails halfway can still be reached from
        // r_first.
        tail = &argument->next;
        if (!argument->parse(lexer)) {
            g_parseErrors->addAtToken(kErrorArgumentParse, lexer);
            return false;
        }
        uint32_t type;
        if (lexer.nextToken(type) != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorArgumentListEnded, lexer);
            return false;
        }
        if (type == kKvCharClassRightParen)
            return true;
        if (type != kKvCharClassComma) {
            g_parseErrors->addAtToken(kErrorArgumentListToken, lexer);
            return false;
        }
        // A comma right before the closing parenthesis stands for one more, empty argument: "(a,)"
        // gives two nodes, the second never parsed.
        if (NextIs(lexer, kKvCharClassRightParen)) {
            KvArgumentNode *empty = new (std::nothrow) KvArgumentNode();
            if (empty == nullptr)
                return false;
            // The position is filled in by hand because this node does not go through parse.
            empty->line = lexer.getLine();
            empty->column = lexer.getTokenColumn();
            *tail = empty;
            return true;
        }
    }
}

// Reads arguments without parentheses, separated by commas, up to the end of the line or script or
// an "else". As in parseParameterList, nodes made before a failure stay linked from r_first.
bool KvParseCommandArguments(KvScriptLexer &lexer, KvArgumentNode *&r_first) {
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    if (result != kKvLexerToken)
        return true;
    // The token was only a look ahead. It goes back either way, as the start of the first argument
    // or as an "else" the caller still has to read.
    lexer.ungetToken();
    if (lexer.tokenIs("else"))
        return true;
    KvArgumentNode **tail = &r_first;
    for (;;) {
        KvArgumentNode *argument = new (std::nothrow) KvArgumentNode();
        if (argument == nullptr)
            return false;
        *tail = argument;
        tail = &argument->next;
        if (!argument->parse(lexer)) {
            g_parseErrors->addAtToken(kErrorCommandArgument, lexer);
            return false;
        }
        result = lexer.nextToken(type);
        // Here the end of the line is the normal end of the list, not an error as it is inside
        // parentheses.
        if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
            return true;
        if (result != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorCommandArgumentLexer, lexer);
            return false;
        }
        // Tested before the comma check, which would otherwise report the "else" as a wrong token.
        if (lexer.tokenIs("else")) {
            lexer.ungetToken();
            return true;
        }
        if (type != kKvCharClassComma) {
            g_parseErrors->addAtToken(kErrorCommandArgumentToken, lexer);
            return false;
        }
        // Looks past the comma: a list that stops there is an error, where parseParameterList
        // would add an empty argument.
        result = lexer.nextToken(type);
        if (result != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorCommandArgument, lexer);
            return false;
        }
        // Put back so that the next argument's parse begins with it.
        lexer.ungetToken();
    }
}

// Adds the bits of the named keys to x_keys and keeps those already set. Starting from 0,
// "shiftkey, optionkey" gives 1 and then 1 | 4 = 5. Names that share a bit cannot be told apart
// afterwards: "cmdkey, ctrlkey" gives 2.
bool KvParseModifierKeys(KvScriptLexer &lexer, uint32_t &x_keys) {
    static const struct {
        const char *name;
        uint32_t bit;
    } kKeys[] = {{"commandkey", 2}, {"cmdkey", 2}, {"controlkey", 2}, {"ctrlkey", 2},
                 {"optionkey", 4},  {"altkey", 4}, {"shiftkey", 1}};
    for (;;) {
        uint32_t type;
        // Reached at the start and after each comma, so an empty list and a trailing comma both
        // fail here.
        if (lexer.nextToken(type) != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorModifierKeyMissing, lexer);
            return false;
        }
        uint32_t bit = 0;
        for (const auto &key : kKeys)
            if (lexer.tokenIs(key.name))
                bit = key.bit;
        // Zero can mean "no match" because no key in the table has a bit of 0.
        if (bit == 0) {
            g_parseErrors->addAtToken(kErrorModifierKey, lexer);
            return false;
        }
        x_keys |= bit;
        // At least one key has been read by now, so running out of tokens ends the list
        // successfully.
        if (lexer.nextToken(type) != kKvLexerToken)
            return true;
        if (lexer.tokenIs("else")) {
            lexer.ungetToken();
            return true;
        }
        if (type != kKvCharClassComma) {
            g_parseErrors->addAtToken(kErrorCommandArgumentToken, lexer);
            return false;
        }
    }
}

// Reads an optional "in" with a time and a unit. Without an "in" it succeeds and writes neither
// r_time nor r_unit, so both need a value beforehand.
bool KvStatementNode::parseInClause(KvScriptLexer &lexer, KvExpressionNode *&r_time, uint32_t &r_unit) {
    if (NextFactorOfKind(lexer, kKvKeywordKindIn) == nullptr) {
        uint32_t type;
        // NextFactorOfKind put its token back, so this reads the same one again and compares its
        // text, in case the table did not give it as "in".
        if (lexer.nextToken(type) != kKvLexerToken)
            return true;
        if (!lexer.tokenIs("in")) {
            lexer.ungetToken();
            return true;
        }
    }
    if (lexer.parseExpression(false, true, r_time) != 1) {
        g_parseErrors->addAtToken(kErrorInClause, lexer);
        return false;
    }
    // Ticks apply unless a unit follows, so "in 5" at the end of a line means five ticks. The time
    // itself is not converted; the caller combines it with r_unit.
    r_unit = kUnitTicks;
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return true;
    const KvKeywordRow *row = nullptr;
    // The kind is checked along with the code, so a row of another kind with an equal code is not
    // taken for a unit.
    if (lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken && row->kind == kKvKeywordKindFunction &&
        (row->code == kUnitMilliseconds || row->code == kUnitSeconds || row->code == kUnitTicks)) {
        r_unit = row->code;
        return true;
    }
    // Spellings are also matched as text, whatever the table says: "in 2 secs" leaves r_unit at
    // kUnitSeconds.
    if (lexer.tokenIs("second") || lexer.tokenIs("seconds") || lexer.tokenIs("secs") || lexer.tokenIs("sec")) {
        r_unit = kUnitSeconds;
        return true;
    }
    // The unit is already ticks, so the word only has to be consumed.
    if (lexer.tokenIs("tick") || lexer.tokenIs("ticks"))
        return true;
    // A word that names no unit belongs to whatever follows the clause, so it goes back and the
    // unit stays ticks.
    lexer.ungetToken();
    return true;
}
