// global, local and constant: declared on the handler being parsed, or on
// the script when they stand outside handlers.
#include "engine/script/statements/declaration_statements.h"

#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

namespace {

enum : uint16_t {
    kErrorConstantValue = 56,
    kErrorConstantWithoutValue = 57,
    kErrorBadGlobalName = 148,
    kErrorLocalValue = 218,
    kErrorBadLocalName = 219,
    kErrorAlreadyDeclared = 220,
    kErrorBadSeparator = 399,
    kErrorGlobalShadows = 555,
};

// Words that may stand as an initial value while undeclared variables are
// refused: the constants that stand for their own text.
const char *const kSelfNamedConstants[] = {"true", "false", "infinity", "done", "down", "left", "right", "up"};

// A plain word: no factor keyword and no constant of any kind.
bool IsPlainName(KvScriptLexer &lexer, uint32_t type) {
    // A quoted literal is refused before any lookup, whatever its text, so only a bare word can be
    // declared.
    if (type != kKvCharClassWord || lexer.isQuotedLiteral())
        return false;
    const KvKeywordRow *row;
    uint32_t constant;
    KvValueRef value;
    KvNameRef name = lexer.getTokenName();
    // Each lookup has to miss. The handler and the handler list may both be null while parsing,
    // and a null one counts as holding no constant. The row, code and value that the lookups fill
    // in are not used.
    return name != nullptr && lexer.lookupKeyword(kKvKeywordTableFactors, row) != kKvLexerToken &&
           lexer.findConstant(constant) != kKvLexerToken &&
           !(lexer.getHandler() != nullptr && lexer.getHandler()->findConstantValue(name, value)) &&
           !(lexer.getHandlerList() != nullptr && lexer.getHandlerList()->findConstantValue(name, value));
}

// Answers whether the name already resolves to a variable at this point of the parse. A successful
// lookup hands back a reference node, which is deleted because only the answer is wanted.
bool IsVisibleVariable(KvScriptLexer &lexer, KvNameRef name) {
    KvVariableReferenceNode *node = nullptr;
    if (!KvScriptFindVariable(lexer, name, node))
        return false;
    delete node;
    return true;
}

// Looks in the handler being parsed first and then among the script's own constants; a null scope
// simply does not match.
bool IsDeclaredConstant(KvScriptLexer &lexer, KvNameRef name) {
    KvValueRef value;
    return (lexer.getHandler() != nullptr && lexer.getHandler()->findConstantValue(name, value)) ||
           (lexer.getHandlerList() != nullptr && lexer.getHandlerList()->findConstantValue(name, value));
}

// After a declaration: "," goes on, the line end ends, anything else fails.
enum class Separator { Next, End, Bad };

// Consumes the token after a declaration. On Bad the error is already listed, so callers only
// return 0.
Separator ReadSeparator(KvScriptLexer &lexer) {
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    // The end of the script counts as a line end, so a last line without a line break still
    // parses.
    if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
        return Separator::End;
    if (result == kKvLexerToken && type == kKvCharClassComma)
        return Separator::Next;
    g_parseErrors->addAtToken(kErrorBadSeparator, lexer);
    return Separator::Bad;
}

// The name a declaration lists next; false, with the code listed, when the
// token is no plain name.
bool TakeDeclaredName(KvScriptLexer &lexer, KvLexerResult result, uint32_t type, uint16_t badNameCode,
                      KvNameRef &r_name) {
    if (result != kKvLexerToken || !IsPlainName(lexer, type)) {
        g_parseErrors->addAtToken(badNameCode, lexer);
        return false;
    }
    // The name is retained because KvLocalStatement::parse reads further tokens before it declares
    // it. The caller's KvAutoName gives the reference back.
    r_name = static_cast<KvNameRef>(KvValueRetain(lexer.getTokenName()));
    return true;
}

} // namespace

// --- global ----------------------------------------------------------------

uint32_t KvGlobalStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    // A bare "global" with no names is accepted and declares nothing. This holds only for the
    // first token: after a comma a name must follow.
    if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
        return 1;
    // Each name is declared as soon as it is read. In "global a, 5" the name a is already declared
    // when 5 makes the statement fail, and nothing here takes it back.
    for (;;) {
        KvAutoName name;
        if (!TakeDeclaredName(lexer, result, type, kErrorBadGlobalName, name.OutRef()))
            return 0;
        // A visible variable of the same name stops the declaration only while g_explicitVariables
        // is set; otherwise parsing goes on to declareGlobal.
        if (IsVisibleVariable(lexer, name) && g_explicitVariables) {
            g_parseErrors->addAtToken(kErrorGlobalShadows, lexer);
            return 0;
        }
        // The innermost scope at hand takes the declaration: the handler being parsed, else the
        // handler list, else the global variable itself is found or created at once.
        bool declared = lexer.getHandler() != nullptr       ? lexer.getHandler()->declareGlobal(name)
                        : lexer.getHandlerList() != nullptr ? lexer.getHandlerList()->declareGlobal(name)
                                                            : KvScriptVariableFindOrCreateGlobal(name) != nullptr;
        if (!declared)
            return 0;
        Separator separator = ReadSeparator(lexer);
        if (separator == Separator::Bad)
            return 0;
        if (separator == Separator::End)
            return 1;
        // After a trailing comma this yields the line end, which TakeDeclaredName refuses as a bad
        // name.
        result = lexer.nextToken(type);
    }
}

void KvGlobalStatement::exec(KvExecutionContext &) {}

// --- local and constant ----------------------------------------------------

uint32_t KvLocalStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // parseInitialValue lists no error of its own, so the code that fits the kind of declaration
    // is picked here and listed when it fails.
    uint16_t valueError = m_isConstant ? kErrorConstantValue : kErrorLocalValue;
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
        return 1;
    for (;;) {
        KvAutoName name;
        if (!TakeDeclaredName(lexer, result, type, kErrorBadLocalName, name.OutRef()))
            return 0;
        // The name "it" in any letter case skips both the duplicate check and declare. A value
        // written after it must still parse but is not stored.
        bool isIt = KvNameIsEqualToCaseless(name, g_itName);
        bool declared = m_isConstant ? IsDeclaredConstant(lexer, name) : IsVisibleVariable(lexer, name);
        if (!isIt && declared) {
            g_parseErrors->addAtToken(kErrorAlreadyDeclared, lexer);
            return 0;
        }
        KvAutoValue value;
        // This token settles the rest of the round. If it is "=", a value follows and the
        // separator is still unread; if not, it is itself the separator, and result and type are
        // kept for the checks at the end of the loop.
        result = lexer.nextToken(type);
        bool hasValue = result == kKvLexerToken && lexer.tokenIs("=");
        if (hasValue && !parseInitialValue(lexer, value.OutRef())) {
            g_parseErrors->addAtToken(valueError, lexer);
            return 0;
        }
        // A constant has to be given a value, whereas a local without one starts as the empty
        // string.
        if (!hasValue && m_isConstant) {
            g_parseErrors->addAtToken(kErrorConstantWithoutValue, lexer);
            return 0;
        }
        // "it" always exists: declaring it again changes nothing.
        if (!isIt && !declare(lexer, name, hasValue ? value.Get() : kKvEmptyString)) {
            g_parseErrors->addAtToken(kErrorBadLocalName, lexer);
            return 0;
        }
        // In "local a = 1, b" the value 1 is parsed first, so ReadSeparator must fetch the comma.
        // For b the token already read is the line end, and reading another here would run past
        // the statement.
        if (hasValue) {
            Separator separator = ReadSeparator(lexer);
            if (separator == Separator::Bad)
                return 0;
            if (separator == Separator::End)
                return 1;
        } else if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript) {
            return 1;
        } else if (result != kKvLexerToken || type != kKvCharClassComma) {
            g_parseErrors->addAtToken(kErrorBadSeparator, lexer);
            return 0;
        }
        result = lexer.nextToken(type);
    }
}

// Reads the token or two after "=". Only literals and single words are taken, not expressions, and
// the value is kept as text. On success r_value holds a reference that the caller must release.
bool KvLocalStatement::parseInitialValue(KvScriptLexer &lexer, KvValueRef &r_value) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    // Sign and number arrive as two tokens and are joined into one string: minus and 5 give "-5",
    // while plus and 5 give "5", the plus being dropped. A sign before anything but a number
    // fails.
    if (type == kKvCharClassMinus || (type == kKvCharClassOperator && lexer.tokenIs("+"))) {
        bool negative = type == kKvCharClassMinus;
        if (lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassNumber)
            return false;
        KvAutoString text;
        if (!KvStringFormat(text.OutRef(), negative ? "-%@" : "%@", lexer.getTokenString()))
            return false;
        r_value = text.Take();
        return true;
    }
    if (type == kKvCharClassNumber || lexer.isQuotedLiteral()) {
        r_value = KvValueRetain(lexer.getTokenString());
        return true;
    }
    if (type != kKvCharClassWord)
        return false;
    // With g_explicitVariables set, a bare word must be one of kSelfNamedConstants. Without it any
    // word stands for its own text, so "local a = foo" stores "foo" in one mode and fails in the
    // other.
    if (g_explicitVariables) {
        bool allowed = false;
        for (const char *word : kSelfNamedConstants)
            allowed = allowed || lexer.tokenIs(word);
        if (!allowed)
            return false;
    }
    r_value = KvValueRetain(lexer.getTokenString());
    return true;
}

// Stores the name in the scope being parsed. A constant goes to the handler if there is one, else
// to the handler list; with neither the result is false, which parse lists as a bad name.
bool KvLocalStatement::declare(KvScriptLexer &lexer, KvNameRef name, KvValueRef value) {
    if (m_isConstant) {
        if (lexer.getHandler() != nullptr)
            return lexer.getHandler()->addConstant(name, value);
        return lexer.getHandlerList() != nullptr && lexer.getHandlerList()->addConstant(name, value);
    }
    // KvScriptDeclareLocal can also hand back a reference node. The declaration needs none, so it
    // is deleted, and deleting null does nothing.
    KvVariableReferenceNode *node = nullptr;
    bool declared = KvScriptDeclareLocal(lexer, name, value, node);
    delete node;
    return declared;
}

void KvLocalStatement::exec(KvExecutionContext &) {}

// --- handler keywords ------------------------------------------------------

uint32_t KvHandlerKeywordStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Zero is the failure result of every parse here. No error is listed at this point.
    return 0;
}
