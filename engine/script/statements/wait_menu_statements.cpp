// choose, reset, wait, domenu, edit and resolve.
#include <new>

#include "engine/core/tool_state.h"
#include "engine/services/printing/printing_exec.h"
#include "engine/media/image_commands.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_environment_exec.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/statements/environment_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_marking.h"
#include "engine/script/exec/interface_object_create.h"
#include "engine/script/exec/interface_simulated_input.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/exec/legacy_exec.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// Row kinds of the tools table as choose reads them: a row of the first kind names a tool, and one
// of the second may close the phrase and is consumed.
constexpr uint32_t kToolWordKind = 16;
constexpr uint32_t kToolClosingKind = 10;
constexpr uint32_t kFactorCodeImage = 54;
// Targets with a reset routine of their own. Any other code is passed to the template reset.
constexpr int32_t kResetCursors = 1;
constexpr int32_t kResetPaint = 2;
constexpr int32_t kResetPrinting = 3;

// The unit word after a wait duration, ticks when there is none.
int32_t ParseWaitUnit(KvScriptLexer &lexer) {
    uint32_t type;
    // At the end of the input there is no token to put back, so this return skips the unget at the
    // bottom.
    if (lexer.nextToken(type) != kKvLexerToken)
        return kKvTimeUnitTicks;
    const KvKeywordRow *row = nullptr;
    // A quoted word is never taken as a unit; it goes back to the lexer like any other foreign
    // token.
    if (!lexer.isQuotedLiteral()) {
        if (lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken &&
            row->kind == kKvKeywordKindFunction &&
            (row->code == kKvTimeUnitMilliseconds || row->code == kKvTimeUnitSeconds ||
             row->code == kKvTimeUnitTicks))
            return int32_t(row->code);
        // Spellings accepted in addition to those the factors table yields.
        if (lexer.tokenIs("second") || lexer.tokenIs("sec") || lexer.tokenIs("secs"))
            return kKvTimeUnitSeconds;
        if (lexer.tokenIs("millisecond") || lexer.tokenIs("ms"))
            return kKvTimeUnitMilliseconds;
        if (lexer.tokenIs("tick"))
            return kKvTimeUnitTicks;
    }
    // The token was not a unit and may belong to the rest of the statement. In "wait 5 with
    // messages" the word "with" goes back here for parse to find, and the 5 counts as ticks.
    lexer.ungetToken();
    return kKvTimeUnitTicks;
}

} // namespace

// --- choose ------------------------------------------------------------------

KvChooseStatement::KvChooseStatement() : tool(0), expression(nullptr) {}

// The expression belongs to the statement. It is null when the tool was named by a keyword, which
// delete accepts.
KvChooseStatement::~KvChooseStatement() {
    delete expression;
}

// Fills one of two fields: tool when the script names a tool by keyword, or expression when the
// tool has to be worked out at run time. Both paths leave in row the first keyword after the tool,
// if there is one, for the check at the end.
uint32_t KvChooseStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvLexerSkipWord(lexer, "the");
    if (KvEnvironmentAtStatementEnd(lexer)) {
        g_parseErrors->addAtToken(kKvParseErrorNoTarget, lexer);
        return 0;
    }
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableTools);
    // A code of 0 is not accepted as a tool word, since 0 in tool means that none was named.
    if (row != nullptr && row->kind == kToolWordKind && row->code != 0) {
        tool = int32_t(row->code);
        // Further tool words ("round rect") add nothing.
        while ((row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableTools)) != nullptr && row->kind == kToolWordKind)
            ;
    } else {
        // A keyword that is not a tool word may begin the expression, so it is put back before the
        // expression is parsed.
        if (row != nullptr)
            lexer.ungetToken();
        if (lexer.parseExpression(false, true, expression) != 1) {
            g_parseErrors->addAtToken(kKvParseErrorChooseTool, lexer);
            return 0;
        }
        row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableTools);
    }
    // A closing word is swallowed as part of the phrase. Any other keyword read ahead belongs to
    // what follows and goes back.
    if (row != nullptr && row->kind != kToolClosingKind)
        lexer.ungetToken();
    return 1;
}

// Hands over both the name and the index. For a tool chosen by keyword there is no expression, so
// the name is made from the default text and the index carries the choice.
void KvChooseStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    if (!context.evaluateOptionalNodeAsString(expression, kKvEmptyString, kKvExecErrorChooseTool, text.OutRef()))
        return;
    KvAuto<KvNameRef> name;
    // A name that cannot be created raises the same script error as a tool expression that cannot
    // be evaluated.
    if (!KvNameCreate(text, name.OutRef())) {
        context.throwError(kKvExecErrorChooseTool);
        return;
    }
    KvEngineSetToolByIndex(context, name, uint32_t(tool));
}

// --- reset -------------------------------------------------------------------

KvResetStatement::KvResetStatement() : target(0) {}

uint32_t KvResetStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvLexerSkipWord(lexer, "the");
    if (KvEnvironmentAtStatementEnd(lexer)) {
        g_parseErrors->addAtToken(kKvParseErrorNoTarget, lexer);
        return 0;
    }
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableResetTargets);
    if (row == nullptr) {
        uint32_t type;
        // Steps onto the word that did not match, so that the error is recorded at that word and
        // not at the one before it.
        lexer.nextToken(type);
        g_parseErrors->addAtToken(kKvParseErrorResetTarget, lexer);
        return 0;
    }
    // The table's code is stored unchecked; exec decides what it means.
    target = int32_t(row->code);
    return 1;
}

void KvResetStatement::exec(KvExecutionContext &context) {
    switch (target) {
    case kResetCursors:
        KvInterfaceExecResetCursors(context);
        return;
    case kResetPaint:
        KvImageCommandResetPaint();
        return;
    case kResetPrinting:
        KvPrintingExecResetPrinting(context);
        return;
    default:
        // A new row in the reset table ends up here unless it gets a case above, so the template
        // reset must be able to handle its code.
        KvInterfaceExecResetTemplate(context, uint32_t(target));
        return;
    }
}

// --- wait --------------------------------------------------------------------

KvWaitStatement::KvWaitStatement() : form(kKvWaitFor), expression(nullptr), unit(kKvTimeUnitTicks), withMessages(0) {}

KvWaitStatement::~KvWaitStatement() {
    delete expression;
}

// Reads the form, then a duration or a condition, then an optional "with messages". The form
// decides whether a unit is looked for.
uint32_t KvWaitStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvEnvironmentAtStatementEnd(lexer)) {
        g_parseErrors->addAtToken(kKvParseErrorWaitNothing, lexer);
        return 0;
    }
    // The table holds the repeat forms, of which wait takes three. Any other match is put back and
    // form keeps its default, so "wait 5 seconds" reads the same as "wait for 5 seconds".
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableRepeatForms);
    if (row != nullptr && (row->code == kKvWaitFor || row->code == kKvWaitUntil || row->code == kKvWaitWhile))
        form = int32_t(row->code);
    else if (row != nullptr)
        lexer.ungetToken();
    // "wait messages" and "wait for messages" end here with no expression. exec recognises this
    // form by the null expression.
    if (form == kKvWaitFor && KvLexerSkipWord(lexer, "messages")) {
        withMessages = 1;
        return 1;
    }
    if (lexer.parseExpression(false, true, expression) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorWaitDuration, lexer);
        return 0;
    }
    // Only a duration has a unit; after "until" or "while" the expression is a condition.
    if (form == kKvWaitFor)
        unit = ParseWaitUnit(lexer);
    if (KvLexerSkipWord(lexer, "with")) {
        if (KvLexerSkipWord(lexer, "messages"))
            withMessages = 1;
        else
            lexer.ungetToken();
    }
    return 1;
}

void KvWaitStatement::exec(KvExecutionContext &context) {
    bool dispatching = withMessages != 0;
    if (form == kKvWaitUntil) {
        // The condition is passed on as a node, not as a value, because it has to be evaluated
        // again while the wait lasts. The same holds for the "while" form below.
        KvEngineExecWaitUntil(context, expression, dispatching);
        return;
    }
    if (form == kKvWaitWhile) {
        KvEngineExecWaitWhile(context, expression, dispatching);
        return;
    }
    // The form without a duration: a wait of zero length with message dispatching switched on.
    if (expression == nullptr) {
        KvEngineExecWaitFor(context, 0, 0, true);
        return;
    }
    // A duration that does not evaluate to a number ends the statement before any waiting starts.
    double duration = 0;
    if (!context.evaluateNodeAsDouble(expression, kKvExecErrorWaitCondition, duration))
        return;
    KvEngineExecWaitFor(context, duration, uint32_t(unit), dispatching);
}

// --- domenu ------------------------------------------------------------------

KvDoMenuStatement::KvDoMenuStatement() : item(nullptr) {}

KvDoMenuStatement::~KvDoMenuStatement() {
    delete item;
}

// The whole item is one expression, so a script can compute the menu text. It is evaluated afresh
// on each exec.
uint32_t KvDoMenuStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, item) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorDoMenuItem, lexer);
        return 0;
    }
    return 1;
}

void KvDoMenuStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(item, kKvExecErrorDoMenu, text.OutRef()))
        return;
    KvLegacyExecDoMenu(context, text);
}

// --- edit --------------------------------------------------------------------

KvEditStatement::KvEditStatement() : object(nullptr), position(nullptr) {}

KvEditStatement::~KvEditStatement() {
    delete object;
    delete position;
}

// Reads "edit [the] PROPERTY of OBJECT [at POSITION]". Each missing part has its own error code,
// and the first one found ends the parse.
uint32_t KvEditStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvLexerSkipWord(lexer, "the");
    // The word is tested for its kind only and is not stored, so exec learns nothing about which
    // property was written.
    if (!KvEnvironmentNextIsFactorOfKind(lexer, kKvKeywordKindProperty)) {
        g_parseErrors->addAtToken(kKvParseErrorEditProperty, lexer);
        return 0;
    }
    if (!KvEnvironmentNextIsFactorOfKind(lexer, kKvKeywordKindOf)) {
        g_parseErrors->addAtToken(kKvParseErrorEditOf, lexer);
        return 0;
    }
    if (!KvEnvironmentParseChunk(lexer, object)) {
        g_parseErrors->addAtToken(kKvParseErrorEditObject, lexer);
        return 0;
    }
    // The right side runs only after "at" has been read. Without it position stays null, which is
    // not an error.
    if (KvLexerSkipWord(lexer, "at") && lexer.parseExpression(false, true, position) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorEditPosition, lexer);
        return 0;
    }
    return 1;
}

// Resolves the object first; if that fails, the position expression is not evaluated and its side
// effects do not happen.
void KvEditStatement::exec(KvExecutionContext &context) {
    KvObject *target = nullptr;
    if (!KvEnvironmentResolveObject(context, object, kKvExecErrorEditObject, target))
        return;
    KvAutoString at;
    if (!context.evaluateOptionalNodeAsNullableString(position, kKvExecErrorEditPosition, at.OutRef()))
        return;
    KvEngineExecEditScript(context, target, at);
}

// --- resolve -----------------------------------------------------------------

KvResolveStatement::KvResolveStatement() : object(nullptr), nameOrId(nullptr), flags(0) {}

KvResolveStatement::~KvResolveStatement() {
    delete object;
    delete nameOrId;
}

// Reads "resolve image [id] NAME relative to OBJECT". The part after the name is required, because
// exec uses object without a null check.
uint32_t KvResolveStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableFactors);
    if (row == nullptr || row->kind != kKvKeywordKindChunk || row->code != kFactorCodeImage) {
        g_parseErrors->addAtToken(kKvParseErrorResolveImage, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "id"))
        flags |= kKvResolveFlagById;
    if (lexer.parseExpression(false, true, nameOrId) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorResolveImage, lexer);
        return 0;
    }
    // The three tests run in the order of the words and stop at the first that fails, so they
    // share one error code.
    if (!KvLexerSkipWord(lexer, "relative") || !KvLexerSkipWord(lexer, "to") ||
        !KvEnvironmentParseChunk(lexer, object)) {
        g_parseErrors->addAtToken(kKvParseErrorResolveRelative, lexer);
        return 0;
    }
    return 1;
}

void KvResolveStatement::exec(KvExecutionContext &context) {
    KvObject *relativeTo = nullptr;
    uint32_t partId = 0;
    // Success without an object is treated as a failure too, since both resolve calls below need
    // something to be relative to.
    if (!object->resolveToObject(context, relativeTo, partId) || relativeTo == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    if ((flags & kKvResolveFlagById) != 0) {
        uint32_t id = 0;
        if (context.evaluateNodeAsUnsigned(nameOrId, kKvExecErrorResolveImage, id))
            KvInterfaceExecResolveImageById(context, relativeTo, id);
        // Leaves whether or not the id could be evaluated, so a bad id is never retried as a name.
        return;
    }
    KvAutoString name;
    if (context.evaluateNodeAsString(nameOrId, kKvExecErrorResolveImage, name.OutRef()))
        KvInterfaceExecResolveImageByName(context, relativeTo, name);
}
