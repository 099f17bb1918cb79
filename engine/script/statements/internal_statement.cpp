// _internal and its verbs.
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/statements/environment_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "modules/canvas/kv_canvas_path.h"

namespace {

// Nothrow new makes a failed allocation come back as null, which parse reports as a parse error
// instead of letting an exception out.
template <typename T>
KvStatementNode *MakeVerb() {
    return new (std::nothrow) T();
}

struct InternalVerb {
    const char *first;
    // Null for a one-word verb.
    const char *second;
    // Makes an unparsed node on the heap. The statement that calls it keeps the node in verb and
    // deletes it in its destructor.
    KvStatementNode *(*create)();
};

// The verb words compare exactly.
const InternalVerb kInternalVerbs[] = {
    {"vectorpath", "getbbox", MakeVerb<KvInternalVectorPathGetBBox>},
};

bool TokenIsExactly(KvScriptLexer &lexer, const char *word) {
    return lexer.getTokenType() == kKvCharClassWord &&
           KvStringIsEqualToCString(lexer.getTokenString(), word, kKvCompareExact);
}

// The next token is the word, read when it is.
bool NextIsExactly(KvScriptLexer &lexer, const char *word) {
    uint32_t type;
    // With no token left there is nothing to give back, so this way out skips ungetToken.
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (TokenIsExactly(lexer, word))
        return true;
    // A token that is not the word goes back, so a failed match leaves the lexer before it.
    lexer.ungetToken();
    return false;
}

} // namespace

// --- _internal ---------------------------------------------------------------

KvInternalStatement::KvInternalStatement() : verb(nullptr) {}

KvInternalStatement::~KvInternalStatement() {
    delete verb;
}

uint32_t KvInternalStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    // The first word of the verb must be of the word class. A quoted string or a number is refused
    // here, before the table is searched.
    if (lexer.nextToken(type) != kKvLexerToken || lexer.getTokenType() != kKvCharClassWord) {
        g_parseErrors->addAtToken(kKvParseErrorInternalVerb, lexer);
        return 0;
    }
    for (const InternalVerb &row : kInternalVerbs) {
        if (!TokenIsExactly(lexer, row.first))
            continue;
        if (row.second != nullptr && !NextIsExactly(lexer, row.second))
            continue;
        // A null from create leaves verb null, so running out of memory ends in the same error as
        // a verb that matches no row.
        verb = row.create();
        break;
    }
    if (verb == nullptr) {
        g_parseErrors->addAtToken(kKvParseErrorInternalVerb, lexer);
        return 0;
    }
    // The verb has already recorded its own parse error, so none is added here.
    if (verb->parse(lexer) != 1)
        return 0;
    if (!KvEnvironmentAtStatementEnd(lexer)) {
        // The trailing token is read first so that the error is placed at it and not at the last
        // token of the verb.
        lexer.nextToken(type);
        g_parseErrors->addAtToken(kKvParseErrorInternalTrailing, lexer);
        return 0;
    }
    return 1;
}

void KvInternalStatement::exec(KvExecutionContext &context) {
    // Needs a parse that returned 1, since only then is verb sure to be set.
    verb->exec(context);
    // Whatever status other than normal the verb leaves is turned into an error, so a verb cannot
    // act as a jump such as exit or pass.
    if (context.status != kKvEngineStatusNormal)
        context.status = kKvEngineStatusError;
}

// --- _internal vectorpath getbbox --------------------------------------------

KvInternalVectorPathGetBBox::KvInternalVectorPathGetBBox() : path(nullptr) {}

KvInternalVectorPathGetBBox::~KvInternalVectorPathGetBBox() {
    delete path;
}

uint32_t KvInternalVectorPathGetBBox::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, path) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorInternalOperand, lexer);
        return 0;
    }
    return 1;
}

void KvInternalVectorPathGetBBox::exec(KvExecutionContext &context) {
    KvAutoString instructions;
    if (!context.evaluateNodeAsString(path, kKvExecErrorVectorPath, instructions.OutRef()))
        return;
    // Data that does not parse, or a path that cannot be measured, is an
    // error of the handler with no code; the library's error stays here.
    KvCanvasPathRef parsed = nullptr;
    KvCanvasPathMakeWithInstructionsAsString(instructions, parsed);
    // Not read again: it holds the reference to parsed through each way out of the function.
    KvAuto<KvCanvasPathRef> vector(parsed);
    KvGRectangle box;
    if (parsed == nullptr || !KvGPathGetBoundingBox(KvCanvasPathGetGPath(parsed), &box)) {
        KvErrorReset();
        context.status = kKvEngineStatusError;
        return;
    }
    char text[256];
    // The last two numbers are the right and bottom edges, not the size. A box at 10,20 that is 30
    // wide and 40 high gives 10.0000000000,20.0000000000,40.0000000000,60.0000000000.
    snprintf(text, sizeof text, "%.10lf,%.10lf,%.10lf,%.10lf", double(box.x), double(box.y),
             double(box.x + box.width), double(box.y + box.height));
    context.storeResultCString(text);
}
