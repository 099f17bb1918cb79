/*
 * Parses the put statement and stores its value in a variable, a container, the message box or the
 * server output. Parse tries the server-output words first and then reads a value with an optional
 * preposition and destination; the result is a kind plus, for some kinds, a container. When run,
 * arithmetic into a whole variable takes a short path that stores the real directly. Everything
 * else is evaluated once and goes to the variable, to the container or, when there is neither, to
 * execOutput, which converts it to text or data and picks the call by kind. The shortcuts used by
 * exec are set up during parse, so that has to succeed first.
 */
#include <new>

#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_value_exec.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/statements/value_statements.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Returns null for a null node, for one without a plain variable value and for a value that is not
// a number, and the caller then evaluates normally. Numbers sit in the slot itself, so the caller
// can copy the value without sharing a reference with the variable.
const KvTaggedValue *PlainVariableNumber(KvExpressionNode *node) {
    const KvTaggedValue *value = node != nullptr ? KvPlainVariableValue(node) : nullptr;
    return value != nullptr && (value->kind == kKvTaggedValueKindDouble || value->kind == kKvTaggedValueKindInteger)
               ? value
               : nullptr;
}

// The server-output words: a destination kind (23) or an option (31).
constexpr uint32_t kServerOutputTable = 33;
constexpr uint32_t kKindDestination = 23;
constexpr uint32_t kKindOption = 31;
enum : uint32_t {
    kOptionNew = 3,
    kOptionUnicode = 4,
    kOptionSecure = 5,
    kOptionHttpOnly = 6,
};

// Destination codes are passed as KvPutKind values, so those enum values must equal the codes in
// the keyword table.
bool SkipServerWord(KvScriptLexer &lexer, uint32_t kind, uint32_t code) {
    return lexer.skipKeyword(kServerOutputTable, kind, code) == kKvLexerToken;
}

// A plain (unquoted) word of the given text, consumed when it is next.
bool SkipPlainWord(KvScriptLexer &lexer, const char *word) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    // The quote test keeps a literal apart from the word: in put x into "msg" the quoted text is
    // put back and goes to the chunk parser.
    if (type == kKvCharClassWord && !lexer.isQuotedLiteral() && lexer.tokenIs(word))
        return true;
    lexer.ungetToken();
    return false;
}

bool SkipMessageBoxWord(KvScriptLexer &lexer) {
    return SkipPlainWord(lexer, "message") || SkipPlainWord(lexer, "msg") || SkipPlainWord(lexer, "box");
}

bool ParseValue(KvScriptLexer &lexer, KvExpressionNode *&r_node, uint16_t error) {
    if (lexer.parseExpression(false, true, r_node) == 1)
        return true;
    // The slot is reset to null so that the destructor does not delete the node a second time.
    delete r_node;
    r_node = nullptr;
    g_parseErrors->addAtToken(error, lexer);
    return false;
}

} // namespace

// The message box is the default kind because a put with nothing after its value returns from
// parse without setting one.
KvPutStatement::KvPutStatement()
    : value(nullptr), container(nullptr), kind(kKvPutKindMessageBox), isUnicode(false), cookieName(nullptr),
      cookiePath(nullptr), cookieDomain(nullptr), cookieExpiry(nullptr), cookieSecure(false), cookieHttpOnly(false) {}

KvPutStatement::~KvPutStatement() {
    delete value;
    delete container;
    delete cookieName;
    delete cookiePath;
    delete cookieDomain;
    delete cookieExpiry;
}

uint32_t KvPutStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The two options are accepted in this order only. With httpOnly written before secure, the
    // first test fails, the second succeeds, and the cookie word is not next, so the parse ends in
    // the error below.
    cookieSecure = SkipServerWord(lexer, kKindOption, kOptionSecure);
    cookieHttpOnly = SkipServerWord(lexer, kKindOption, kOptionHttpOnly);
    if (SkipServerWord(lexer, kKindDestination, kKvPutKindCookie))
        return parseCookie(lexer);
    if (cookieSecure || cookieHttpOnly) {
        g_parseErrors->addAtToken(kKvParseErrorPutPreposition, lexer);
        return 0;
    }
    if (SkipServerWord(lexer, kKindOption, kOptionNew)) {
        if (!SkipServerWord(lexer, kKindDestination, kKvPutKindHeader)) {
            g_parseErrors->addAtToken(kKvParseErrorPutPreposition, lexer);
            return 0;
        }
        kind = kKvPutKindNewHeader;
        return ParseValue(lexer, value, kKvParseErrorPutValue) ? 1 : 0;
    }

    // The option may also stand before an ordinary value. When none of the outputs below follows,
    // the flag stays set and is later passed to the container or used by execOutput.
    isUnicode = SkipServerWord(lexer, kKindOption, kOptionUnicode);
    for (KvPutKind output : {kKvPutKindHeader, kKvPutKindContent, kKvPutKindMarkup, kKvPutKindBinary}) {
        if (!SkipServerWord(lexer, kKindDestination, output))
            continue;
        if (isUnicode && (output == kKvPutKindHeader || output == kKvPutKindBinary)) {
            g_parseErrors->addAtToken(kKvParseErrorPutPreposition, lexer);
            return 0;
        }
        kind = output;
        return ParseValue(lexer, value, kKvParseErrorPutValue) ? 1 : 0;
    }

    if (!ParseValue(lexer, value, kKvParseErrorPutValue))
        return 0;
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    // A line end stays for the caller; so does the "else" of a one-line if.
    if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
        return 1;
    const KvKeywordRow *row = nullptr;
    if (result == kKvLexerToken && lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken &&
        row->kind == kKvKeywordKindElse) {
        lexer.ungetToken();
        return 1;
    }
    // Other prepositions are refused, because the code of the row is turned directly into a
    // KvPutKind and just these three are valid there.
    if (result != kKvLexerToken || lexer.lookupKeyword(kKvKeywordTableFactors, row) != kKvLexerToken ||
        row->kind != kKvKeywordKindPreposition ||
        (row->code != kKvPutKindAfter && row->code != kKvPutKindBefore && row->code != kKvPutKindInto)) {
        g_parseErrors->addAtToken(kKvParseErrorPutPreposition, lexer);
        return 0;
    }
    kind = KvPutKind(row->code);
    return parseDestination(lexer);
}

// For the message box, container stays null, and that is how execEvaluated knows to call
// execOutput. kind still holds the preposition, so "put x after msg" arrives there as
// kKvPutKindAfter.
uint32_t KvPutStatement::parseDestination(KvScriptLexer &lexer) {
    // "msg", "message box", "msg box": up to two of the words.
    if (SkipMessageBoxWord(lexer)) {
        SkipMessageBoxWord(lexer);
        return 1;
    }
    container = new (std::nothrow) KvChunk(true);
    if (container == nullptr || container->parse(lexer) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorPutContainer, lexer);
        return 0;
    }
    // The shortcut is for a whole variable replaced outright: "put 1 into x" qualifies, while "put
    // 1 after x" and "put 1 into char 2 of x" go through the chunk.
    if (kind == kKvPutKindInto && container->elements == nullptr && container->sourceVariable != nullptr &&
        container->hasNoTextUnits()) {
        // This pointer is borrowed from container, and m_arithmeticInto from value, so the
        // destructor deletes neither of them separately. Replacing container or value later would
        // leave them dangling.
        intoVariable = container->sourceVariable;
        if (value->shape == KvNodeShape::Arithmetic) {
            m_arithmeticInto = static_cast<KvArithmeticOperator *>(value);
            m_into.bind(intoVariable);
        }
    }
    return 1;
}

// The clauses have a fixed order: name, "for" path, "on" domain, value, "until" expiry. Only the
// name and the value are required, and the "with" before the value may be left out. The text of
// the cookie goes into the same value slot as in other forms, so exec evaluates it in the usual
// way.
uint32_t KvPutStatement::parseCookie(KvScriptLexer &lexer) {
    kind = kKvPutKindCookie;
    if (!ParseValue(lexer, cookieName, kKvParseErrorPutValue))
        return 0;
    if (SkipPlainWord(lexer, "for") && !ParseValue(lexer, cookiePath, kKvParseErrorPutValue))
        return 0;
    if (SkipPlainWord(lexer, "on") && !ParseValue(lexer, cookieDomain, kKvParseErrorPutValue))
        return 0;
    SkipPlainWord(lexer, "with");
    if (!ParseValue(lexer, value, kKvParseErrorPutValue))
        return 0;
    if (SkipPlainWord(lexer, "until") && !ParseValue(lexer, cookieExpiry, kKvParseErrorPutValue))
        return 0;
    return 1;
}

void KvPutStatement::exec(KvExecutionContext &context) {
    // Arithmetic whose numbers are at hand, into a whole variable: the real
    // is stored in place (which also ends the variable's literal state).
    double number;
    // Nothing is stored until both the number and the variable are at hand, so falling through to
    // the full path starts afresh. For "put x + 1 into x" with x at 2, the 3 is worked out before
    // x is overwritten.
    if (m_arithmeticInto != nullptr && m_arithmeticInto->quickReal(number)) {
        if (KvScriptVariable *plain = m_into.resolve()) {
            plain->setReal(number, &context);
            return;
        }
    }
    execEvaluated(context);
}

// Out of line, so that the quick store above saves no registers for it.
[[gnu::noinline]] void KvPutStatement::execEvaluated(KvExecutionContext &context) {
    // Starting as none matters: when evaluateReal succeeds and leaves this untouched, the result
    // is in number. Any other kind means that the result is in evaluated and must take the general
    // path.
    KvTaggedValue evaluated = KvTaggedValueNone();
    // Arithmetic into a whole variable stores its real in place, as the
    // variable's own store of a number would.
    if (m_arithmeticInto != nullptr) {
        double number;
        if (!m_arithmeticInto->evaluateReal(context, number, evaluated)) {
            context.throwError(kKvScriptErrorPutValue);
            return;
        }
        if (evaluated.kind == kKvTaggedValueKindNone) {
            if (KvScriptVariable *plain = intoVariable->resolvePlainVariable()) {
                plain->setReal(number, &context);
                return;
            }
            // Without a plain variable to store into, the real is wrapped as a tagged value so
            // that the general store below can take it.
            evaluated.slot.doubleValue = number;
            evaluated.kind = kKvTaggedValueKindDouble;
        }
    } else if (const KvTaggedValue *plain = PlainVariableNumber(value)) {
        // `put i into a[k]`: a whole variable's real or integer is copied as
        // it is, which is what evaluating the reference gives.
        evaluated = *plain;
    } else if (!context.evaluateNode(value, kKvScriptErrorPutValue, evaluated)) {
        return;
    }
    // A failed store raises the general destination error just when no error is pending, so a more
    // specific one raised during the store is kept.
    if (intoVariable != nullptr) {
        // What the chunk would do for a whole variable, with the value moved.
        if (!intoVariable->putTakingValue(context, evaluated) && !context.isFailed())
            context.throwError(kKvChunkErrorBadDestination);
    } else if (container != nullptr) {
        if (!container->setTaggedValue(context, kind, evaluated, isUnicode) && !context.isFailed())
            context.throwError(kKvChunkErrorBadDestination);
    } else {
        execOutput(context, evaluated);
    }
    // Reached by all three destinations, also after a failed store. A return added between the
    // evaluation and this line would skip the release.
    KvTaggedValueRelease(evaluated);
}

void KvPutStatement::execOutput(KvExecutionContext &context, const KvTaggedValue &evaluated) {
    // Binary is sent as data whatever the flag says, while unicode changes the type just for the
    // message box, content and markup. With a preposition, as in "put unicode x after msg", the
    // value is still converted to a string.
    bool asData = kind == kKvPutKindBinary || (isUnicode && (kind == kKvPutKindMessageBox ||
                                                            kind == kKvPutKindContent || kind == kKvPutKindMarkup));
    // Converts a copy, because evaluated belongs to the caller, which releases it afterwards.
    KvTaggedValue copy;
    if (!evaluated.copyAsValue(copy)) {
        context.throwError(kKvScriptErrorPutNotConvertible);
        return;
    }
    KvTaggedValueSlot slot;
    slot.bits = 0;
    if (!context.coerceTaggedValue(copy.kind, copy.slot, asData ? kKvTaggedValueKindData : kKvTaggedValueKindString,
                                   slot)) {
        context.throwError(kKvScriptErrorPutNotConvertible);
        return;
    }
    KvAutoValue converted(slot.valueRef);
    // Both names refer to the same object, and asData decides which type it really has. Each case
    // below must use data when asData is true and text otherwise; binary can use data without a
    // test because it sets asData itself.
    KvStringRef text = static_cast<KvStringRef>(converted.Get());
    KvDataRef data = static_cast<KvDataRef>(converted.Get());

    switch (kind) {
    case kKvPutKindMessageBox:
        if (asData)
            KvEngineExecPutUnicodeIntoMessageBox(context, data);
        else
            KvEngineExecPutIntoMessageBox(context, text);
        return;
    // These kinds reach this point only for the message box, since a parsed container or variable
    // was handled in execEvaluated.
    case kKvPutKindAfter:
    case kKvPutKindBefore:
    case kKvPutKindInto:
        KvEngineExecPutIntoMessageBoxWithPreposition(context, text, kind);
        return;
    case kKvPutKindHeader:
    case kKvPutKindNewHeader:
        KvEngineExecPutHeader(context, text, kind == kKvPutKindNewHeader);
        return;
    case kKvPutKindContent:
        if (asData)
            KvEngineExecPutUnicodeContent(context, data);
        else
            KvEngineExecPutContent(context, text);
        return;
    case kKvPutKindMarkup:
        if (asData)
            KvEngineExecPutUnicodeMarkup(context, data);
        else
            KvEngineExecPutMarkup(context, text);
        return;
    case kKvPutKindBinary:
        KvEngineExecPutBinary(context, data);
        return;
    case kKvPutKindCookie:
        execCookie(context, text);
        return;
    }
}

void KvPutStatement::execCookie(KvExecutionContext &context, KvStringRef text) {
    KvAutoString name, path, domain;
    uint32_t expiry = 0;
    // Clauses that were left out have null nodes and take the default given here: kKvEmptyString
    // for the path and domain, 0 for the expiry. The chain stops at the first operand that fails,
    // and no cookie is put in that case.
    if (!context.evaluateOptionalNodeAsString(cookieName, kKvEmptyString, kKvScriptErrorPutOutput, name.OutRef()) ||
        !context.evaluateOptionalNodeAsString(cookiePath, kKvEmptyString, kKvScriptErrorPutOutput, path.OutRef()) ||
        !context.evaluateOptionalNodeAsString(cookieDomain, kKvEmptyString, kKvScriptErrorPutOutput,
                                              domain.OutRef()) ||
        !context.evaluateOptionalNodeAsUnsigned(cookieExpiry, 0, kKvScriptErrorPutOutput, expiry))
        return;
    KvEngineExecPutCookie(context, name, text, expiry, path, domain, cookieSecure, cookieHttpOnly);
}
