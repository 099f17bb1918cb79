// Parsing of repeat: the header of each form and the body up to "end repeat".
#include <cstdio>

#include "engine/script/statements/control_structures.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/parsed_script.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/statement_lists.h"
#include "engine/script/core/variable_references.h"

namespace {

enum : uint16_t {
    kErrorBodyStatement = 319,
    kErrorBadHeader = 320,
    kErrorBareAtEnd = 321,
    kErrorNoHeader = 322,
    kErrorHeaderAtEnd = 323,
    kErrorBlockKeyword = 325,
    kErrorBodyAtEnd = 326,
    kErrorBadEnd = 327,
    kErrorBadStart = 328,
    kErrorConstantVariable = 330,
    kErrorDownWithoutTo = 331,
    kErrorNothingAfterVariable = 332,
    kErrorNoIn = 333,
    kErrorNotAStatement = 334,
    kErrorNoEquals = 335,
    kErrorKeywordForTo = 336,
    kErrorNoTo = 337,
    kErrorNoVariable = 338,
    kErrorEndRepeat = 339,
};

// Rows of the repeat-form and for-each unit tables.
constexpr uint32_t kKeywordTableRepeatForms = 21;
constexpr uint32_t kKeywordTableRepeatUnits = 30;
// These values have to match the codes in the rows of the repeat-form table, because parseHeader
// switches on the code of the row it finds.
enum : uint32_t {
    kFormWordEach = 1,
    kFormWordFor = 2,
    kFormWordForever = 3,
    kFormWordStep = 4,
    kFormWordUntil = 5,
    kFormWordWhile = 6,
    kFormWordWith = 7,
    kFormWordTimes = 8,
};

// The next token ends the line (or the script).
bool AtLineEnd(KvScriptLexer &lexer) {
    // The token is consumed and not put back, so this suits places where anything but a line end
    // is an error. Callers pair it with FailAt.
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    return result == kKvLexerEndOfLine || result == kKvLexerEndOfScript;
}

// The fixed false result lets a caller write "test || FailAt(...)": the error is added only when
// the test fails, and the whole expression is then false.
bool FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return false;
}

// A declared or built-in constant of the token's name.
bool NamesConstant(KvScriptLexer &lexer) {
    uint32_t index;
    KvValueRef value;
    // Three places are searched in turn: the lexer's own constants, the current handler's and the
    // handler list's. Either of the last two may be absent. The index and value found are not
    // used, as the answer is just yes or no.
    KvNameRef name = lexer.getTokenName();
    if (lexer.findConstant(index) == kKvLexerToken)
        return true;
    if (name == nullptr)
        return false;
    return (lexer.getHandler() != nullptr && lexer.getHandler()->findConstantValue(name, value)) ||
           (lexer.getHandlerList() != nullptr && lexer.getHandlerList()->findConstantValue(name, value));
}

} // namespace

// A bare "repeat" relies on these defaults: the form stays forever, and parseHeader sets nothing
// but the bare flag.
KvRepeat::KvRepeat()
    : form(kKvRepeatFormForever), unit(0), startExpression(nullptr), mainExpression(nullptr),
      stepExpression(nullptr), variable(nullptr), step(1.0), body(nullptr) {}

KvRepeat::~KvRepeat() {
    // The node owns its expressions, variable and body. A parse that fails halfway leaves the
    // parts read so far in these fields, and they are freed here.
    delete startExpression;
    delete mainExpression;
    delete stepExpression;
    delete variable;
    KvStatementListDelete(body);
}

uint32_t KvRepeat::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    bool bare = false;
    if (!parseHeader(lexer, bare))
        return 0;
    return parseBody(lexer, bare);
}

bool KvRepeat::parseHeader(KvScriptLexer &lexer, bool &r_bare) {
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    if (result == kKvLexerEndOfLine) {
        r_bare = true;
        return true;
    }
    if (result != kKvLexerToken)
        return FailAt(lexer, kErrorNoHeader);
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(kKeywordTableRepeatForms, row) != kKvLexerToken) {
        // The word opens no known form, so it is already part of the count and must be read again
        // by the expression parser.
        lexer.ungetToken();
        form = kKvRepeatFormCount;
        // "repeat 10" and "repeat 10 times" alike: the rest of the line is
        // passed over with the line end.
        if (lexer.parseExpression(false, true, mainExpression) != 1)
            return FailAt(lexer, kErrorBadHeader);
        return true;
    }
    switch (row->code) {
    case kFormWordForever:
        form = kKvRepeatFormForever;
        return AtLineEnd(lexer) || FailAt(lexer, kErrorBadHeader);
    case kFormWordUntil:
    case kFormWordWhile:
        form = row->code == kFormWordUntil ? kKvRepeatFormUntil : kKvRepeatFormWhile;
        if (lexer.parseExpression(false, true, mainExpression) != 1)
            return FailAt(lexer, kErrorBadHeader);
        return AtLineEnd(lexer) || FailAt(lexer, kErrorBadHeader);
    case kFormWordFor:
        form = kKvRepeatFormCount;
        return parseFor(lexer);
    case kFormWordWith:
        form = kKvRepeatFormWith;
        return parseWith(lexer);
    default:
        fprintf(stderr, "Repeat: ERROR bad control form\n");
        return false;
    }
}

bool KvRepeat::parseFor(KvScriptLexer &lexer) {
    uint32_t type;
    // Without "each" this is a plain count, as in "repeat for 10 times", where "times" may be left
    // out. The variable stays null, which makes exec choose execCount.
    if (lexer.skipKeyword(kKeywordTableRepeatForms, kKvKeywordKindNone, kFormWordEach) != kKvLexerToken) {
        if (lexer.parseExpression(false, true, mainExpression) != 1)
            return FailAt(lexer, kErrorBadHeader);
        KvLexerResult result = lexer.nextToken(type);
        if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
            return true;
        if (result != kKvLexerToken || !lexer.tokenIs("times"))
            return FailAt(lexer, kErrorBadHeader);
        return AtLineEnd(lexer) || FailAt(lexer, kErrorBadHeader);
    }
    const KvKeywordRow *row = nullptr;
    if (lexer.nextToken(type) != kKvLexerToken || lexer.lookupKeyword(kKeywordTableRepeatUnits, row) != kKvLexerToken)
        return FailAt(lexer, kErrorBadHeader);
    // ChunkTypeOf and execForEach compare this code directly with the kKvRepeatUnit values, so the
    // unit table has to use the same numbers.
    unit = uint16_t(row->code);
    if (!parseVariable(lexer, kErrorBadHeader))
        return false;
    if (lexer.nextToken(type) != kKvLexerToken || !lexer.tokenIs("in"))
        return FailAt(lexer, kErrorNoIn);
    if (lexer.parseExpression(false, true, mainExpression) != 1)
        return FailAt(lexer, kErrorBadHeader);
    return AtLineEnd(lexer) || FailAt(lexer, kErrorBadHeader);
}

bool KvRepeat::parseVariable(KvScriptLexer &lexer, uint16_t missingCode) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassWord)
        return FailAt(lexer, missingCode);
    // The loop assigns to its variable on each pass, so a name that stands for a constant cannot
    // be used.
    if (NamesConstant(lexer))
        return FailAt(lexer, kErrorConstantVariable);
    KvNameRef name = lexer.getTokenName();
    KvVariableReferenceNode *reference = nullptr;
    if (name == nullptr)
        return FailAt(lexer, kErrorConstantVariable);
    // An existing variable is used first. An unknown name is declared as a local, unless
    // g_explicitVariables is set, in which case the header is an error.
    if (!KvScriptFindVariable(lexer, name, reference) &&
        (g_explicitVariables || !KvScriptDeclareLocal(lexer, name, nullptr, reference) || reference == nullptr))
        return FailAt(lexer, kErrorConstantVariable);
    // The reference is still owned by this function here, so a failure has to delete it. Once it
    // is stored in variable, the destructor takes care of it.
    if (reference->parse(lexer) != 1) {
        delete reference;
        return FailAt(lexer, kErrorConstantVariable);
    }
    variable = reference;
    return true;
}

bool KvRepeat::parseWith(KvScriptLexer &lexer) {
    if (!parseVariable(lexer, kErrorNoVariable))
        return false;
    uint32_t type;
    KvLexerResult result = lexer.nextToken(type);
    if (result != kKvLexerToken)
        return FailAt(lexer, kErrorNothingAfterVariable);
    if (!lexer.tokenIs("="))
        return FailAt(lexer, kErrorNoEquals);
    // The start value gets a field of its own, while the end value shares mainExpression with the
    // count, the condition and the container of the other forms.
    if (lexer.parseExpression(false, true, startExpression) != 1)
        return FailAt(lexer, kErrorBadStart);
    if (lexer.nextToken(type) != kKvLexerToken)
        return FailAt(lexer, kErrorNoTo);
    if (lexer.tokenIs("down")) {
        if (lexer.nextToken(type) != kKvLexerToken || !lexer.tokenIs("to"))
            return FailAt(lexer, kErrorDownWithoutTo);
        // For "3 down to 1" execWith stores 4 first and the passes see 3, 2 and 1. If a step
        // expression follows, its value replaces this one at run time.
        step = -1.0;
    } else if (!lexer.tokenIs("to")) {
        // The lookups serve just to pick the error: a word known as a factor or a statement gets
        // kErrorKeywordForTo, any other kErrorNoTo.
        const KvKeywordRow *row = nullptr;
        bool keyword = lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken ||
                       lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken;
        return FailAt(lexer, keyword ? kErrorKeywordForTo : kErrorNoTo);
    }
    if (lexer.parseExpression(false, true, mainExpression) != 1)
        return FailAt(lexer, kErrorBadEnd);
    result = lexer.nextToken(type);
    if (result == kKvLexerEndOfLine || result == kKvLexerEndOfScript)
        return true;
    if (result != kKvLexerToken || !lexer.tokenIs("step"))
        return FailAt(lexer, kErrorBadHeader);
    if (lexer.parseExpression(false, true, stepExpression) != 1)
        return FailAt(lexer, kErrorBadStart);
    return AtLineEnd(lexer) || FailAt(lexer, kErrorBadHeader);
}

uint32_t KvRepeat::parseBody(KvScriptLexer &lexer, bool bare) {
    // Leaves the header line. If the script ends here there is no body, and the bare flag does no
    // more than choose which error is reported.
    if (lexer.skipLine() == kKvLexerEndOfScript) {
        g_parseErrors->addAtToken(bare ? kErrorBareAtEnd : kErrorHeaderAtEnd, lexer);
        return 0;
    }
    KvStatementListBuilder statements;
    for (;;) {
        uint32_t type;
        KvLexerResult result = lexer.nextToken(type);
        if (result == kKvLexerEndOfLine) {
            // Handles blank lines and the end of a statement's line alike. Running out of script
            // here means that "end repeat" never came.
            if (lexer.skipLine() == kKvLexerEndOfScript) {
                g_parseErrors->addAtToken(kErrorEndRepeat, lexer);
                return 0;
            }
            continue;
        }
        if (result != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorBodyAtEnd, lexer);
            return 0;
        }
        // Has to come before the test with kind 0, which turns a block keyword into an error, or
        // the closing "end" could be taken for a misplaced one. A nested repeat reads its own "end
        // repeat" in its own parseBody, so the one seen here closes this loop.
        if (KvTokenIsBlockKeyword(lexer, kKvKeywordKindEnd)) {
            if (lexer.nextToken(type) != kKvLexerToken || !lexer.tokenIs("repeat")) {
                g_parseErrors->addAtToken(kErrorEndRepeat, lexer);
                return 0;
            }
            // The body is handed over only at this point, so after a failed parse it is still
            // null.
            body = statements.take();
            return 1;
        }
        if (KvTokenIsBlockKeyword(lexer, 0)) {
            g_parseErrors->addAtToken(kErrorBlockKeyword, lexer);
            return 0;
        }
        KvStatementNode *statement = KvParseBlockBodyStatement(lexer, type, kErrorBodyStatement, kErrorNotAStatement);
        if (statement == nullptr)
            return 0;
        statements.append(statement);
    }
}
