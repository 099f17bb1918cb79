// send, call, dispatch and log.
#include <memory>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/objects/model/object_interface.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/statements/handler_call_statement.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/exec/program_message_exec.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// The next token is a factor keyword of the kind; it is read when it is.
bool NextIsFactorOfKind(KvScriptLexer &lexer, uint32_t kind) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken && row->kind == kind)
        return true;
    // The token goes back so that the caller can test it again: the send parser asks for to first
    // and for of second, and both tests must see the same word.
    lexer.ungetToken();
    return false;
}

// The chunk is stored in r_chunk before it is parsed, so a failed parse still leaves it there.
// Both callers pass their own target field, whose destructor then deletes it.
bool ParseObjectChunk(KvScriptLexer &lexer, KvChunk *&r_chunk) {
    r_chunk = new (std::nothrow) KvChunk(false);
    return r_chunk != nullptr && r_chunk->parse(lexer) == 1;
}

// A statement without a target succeeds here with a null object, which the exec functions pass on
// as it is. A chunk that resolves to no object counts as a failure and throws the caller's code,
// so null after success means that no target was written.
bool ResolveTarget(KvExecutionContext &context, KvChunk *chunk, uint16_t code, KvObject *&r_object) {
    r_object = nullptr;
    if (chunk == nullptr)
        return true;
    uint32_t partId = 0;
    if (chunk->resolveToObject(context, r_object, partId) && r_object != nullptr)
        return true;
    context.throwError(code);
    return false;
}

uint16_t CountArguments(KvArgumentNode *first) {
    uint16_t count = 0;
    for (KvArgumentNode *argument = first; argument != nullptr; argument = argument->next)
        count += 1;
    return count;
}

// The evaluated arguments as message parameters; a container travels by
// reference for handlers that take it so.
bool MakeParameters(KvExecutionContext &context, KvArgumentNode *first, KvMessageParameter *&r_list) {
    r_list = nullptr;
    // tail points at the link to fill next, first r_list itself and then the next field of the
    // last parameter. The list therefore keeps the order of the arguments without a special case
    // for the first one.
    KvMessageParameter **tail = &r_list;
    for (KvArgumentNode *argument = first; argument != nullptr; argument = argument->next) {
        KvAutoValue value;
        KvMessageParameter *parameter = nullptr;
        if (!argument->evalValue(context, value.OutRef()) || (parameter = KvMessageParameterCreate(value)) == nullptr) {
            // A failure halfway frees the parameters built so far. r_list has to become null as
            // well, because dispatch frees the list again after this call, whatever the outcome.
            KvMessageParameterListFree(r_list);
            r_list = nullptr;
            context.throwError(kKvScriptErrorCallSlots);
            return false;
        }
        parameter->reference = argument->getTarget();
        *tail = parameter;
        tail = &parameter->next;
    }
    return true;
}

} // namespace


// --- send and call ---------------------------------------------------------

KvSendStatement::KvSendStatement(bool send)
    : message(nullptr), withData(nullptr), target(nullptr), delayOrProgram(nullptr),
      delayUnits(kKvTimeUnitTicks), toProgram(0), wantReply(1), isSend(send ? 1 : 0), isScript(0) {}

// The statement owns its expression and chunk nodes. Those left by a parse that failed partway are
// freed here too, as the fields start out null.
KvSendStatement::~KvSendStatement() {
    delete message;
    delete withData;
    delete target;
    delete delayOrProgram;
}

// Reads the message, then an optional to or of with a target, then an optional delay. Without to
// or of the statement ends after the message, so an in clause is read only behind a target. Words
// that name a program are tried before an object chunk, and only for a plain send.
uint32_t KvSendStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (isSend) {
        // The word script may introduce the script form or be the start of the message expression
        // itself. The lexer state is copied first so that the attempt can be undone.
        KvScriptLexer beforeScript(lexer);
        if (KvLexerSkipWord(lexer, "script")) {
            // Errors of this trial parse must not reach the script's author, since a second
            // reading may succeed. The count goes up and down around this one call, so a
            // suppression already in force outside stays in force.
            g_errorSuppressCount += 1;
            bool parsed = lexer.parseExpression(false, true, message) == 1;
            g_errorSuppressCount -= 1;
            if (parsed) {
                isScript = 1;
            } else {
                // Whatever the failed attempt built is dropped and message is set to null, because
                // the null is what makes the next step parse the message again, this time from the
                // word script.
                delete message;
                message = nullptr;
                lexer.restoreState(beforeScript);
            }
        }
    }
    if (message == nullptr && lexer.parseExpression(false, true, message) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorSendMessage, lexer);
        return 0;
    }
    // The second test relies on the first one having put its token back. When neither word
    // follows, target stays null and the message is executed with a null object.
    if (!NextIsFactorOfKind(lexer, kKvKeywordKindTo) && !NextIsFactorOfKind(lexer, kKvKeywordKindOf))
        return 1;
    if (isSend && !isScript &&
        (KvLexerSkipWord(lexer, "program") || KvLexerSkipWord(lexer, "application") || KvLexerSkipWord(lexer, "process")))
        return parseProgramTarget(lexer) ? 1 : 0;
    if (!ParseObjectChunk(lexer, target)) {
        g_parseErrors->addAtToken(kKvParseErrorSendTarget, lexer);
        return 0;
    }
    // The script form runs at once: it has no delay.
    if (isScript)
        return 1;
    return parseInClause(lexer, delayOrProgram, delayUnits) ? 1 : 0;
}

bool KvSendStatement::parseProgramTarget(KvScriptLexer &lexer) {
    // From here on delayOrProgram holds the program and not a delay. exec must therefore look at
    // toProgram before anything else.
    toProgram = 1;
    if (lexer.parseExpression(false, true, delayOrProgram) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorSendTarget, lexer);
        return false;
    }
    if (KvLexerSkipWord(lexer, "with")) {
        // With reply states the default, so wantReply keeps the 1 from the constructor and parsing
        // ends. Any other expression after with is the data to send, and a without clause may
        // still follow it.
        if (KvLexerSkipWord(lexer, "reply"))
            return true;
        if (lexer.parseExpression(false, true, withData) != 1) {
            g_parseErrors->addAtToken(kKvParseErrorSendWith, lexer);
            return false;
        }
    }
    if (KvLexerSkipWord(lexer, "without")) {
        // Both words are optional: without alone, without reply and without waiting all set
        // wantReply to 0.
        KvLexerSkipWord(lexer, "reply");
        KvLexerSkipWord(lexer, "waiting");
        wantReply = 0;
    }
    return true;
}

void KvSendStatement::exec(KvExecutionContext &context) {
    if (toProgram) {
        execToProgram(context);
        return;
    }
    KvAutoString text;
    if (!context.evaluateNodeAsString(message, kKvExecErrorSend, text.OutRef()))
        return;
    KvObject *object = nullptr;
    if (!ResolveTarget(context, target, kKvExecErrorSendTarget, object))
        return;
    // A delayed message is handed over together with its delay and unit, and exec returns. This
    // branch is reached by send and call but not by the script form, whose parser reads no delay.
    if (delayOrProgram != nullptr) {
        double delay = 0;
        if (!context.evaluateNodeAsDouble(delayOrProgram, kKvExecErrorSendTime, delay))
            return;
        KvEngineExecSendInTime(context, text, object, delay, delayUnits);
        return;
    }
    context.line = line;
    context.column = column;
    // isScript is tested before isSend because a script send has both set; in the other order its
    // text would go out as a plain message.
    if (isScript)
        KvEngineExecSendScript(context, text, object);
    else if (isSend)
        KvEngineExecSend(context, text, object);
    else
        KvEngineExecCall(context, text, object);
}

void KvSendStatement::execToProgram(KvExecutionContext &context) {
    KvAutoString text;
    KvAutoString program;
    KvAutoString data;
    // The operands are evaluated from left to right and the first failure stops the rest, so
    // nothing is sent with part of its operands. withData is the only one that the syntax lets be
    // absent, hence the optional form.
    if (!context.evaluateNodeAsString(message, kKvExecErrorSend, text.OutRef()) ||
        !context.evaluateNodeAsString(delayOrProgram, kKvExecErrorSendProgram, program.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableString(withData, kKvExecErrorSend, data.OutRef()))
        return;
    KvEngineExecSendToProgram(context, text, program, data, wantReply != 0);
}

// --- dispatch --------------------------------------------------------------

KvDispatchStatement::KvDispatchStatement()
    : message(nullptr), target(nullptr), parameters(nullptr), parameterCount(0), flags(0) {}

KvDispatchStatement::~KvDispatchStatement() {
    delete message;
    delete target;
    KvArgumentListDelete(parameters);
}

uint32_t KvDispatchStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The kind is function when that word is present. Otherwise it is a command, whether command,
    // on or neither of them is written.
    if (KvLexerSkipWord(lexer, "function"))
        flags |= kKvDispatchFlagFunction;
    else if (!KvLexerSkipWord(lexer, "command"))
        KvLexerSkipWord(lexer, "on");
    if (lexer.parseExpression(false, true, message) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorDispatchMessage, lexer);
        return 0;
    }
    if (NextIsFactorOfKind(lexer, kKvKeywordKindTo) && !ParseObjectChunk(lexer, target)) {
        g_parseErrors->addAtToken(kKvParseErrorDispatchTarget, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "with")) {
        // With has to be followed by at least one argument, so an empty list is an error here,
        // whereas log accepts one.
        if (!KvParseCommandArguments(lexer, parameters) || parameters == nullptr) {
            g_parseErrors->addAtToken(kKvParseErrorDispatchParameters, lexer);
            return 0;
        }
        parameterCount = CountArguments(parameters);
    }
    return 1;
}

void KvDispatchStatement::exec(KvExecutionContext &context) {
    KvAutoName name;
    if (!context.evaluateNodeAsName(message, kKvExecErrorDispatchName, name.OutRef()))
        return;
    KvObject *object = nullptr;
    if (!ResolveTarget(context, target, kKvExecErrorDispatchTarget, object))
        return;
    bool isFunction = (flags & kKvDispatchFlagFunction) != 0;
    // One slot more than there are references keeps the array from having size zero: no references
    // give 1 slot, three give 4. A null pointer thus means that the allocation failed.
    std::unique_ptr<KvVariableTarget[]> slots(
        new (std::nothrow) KvVariableTarget[KvArgumentCountReferences(parameters) + 1]);
    if (slots == nullptr) {
        context.throwError(kKvScriptErrorCallSlots);
        return;
    }
    KvMessageParameter *values = nullptr;
    // The arguments are evaluated into the slots first and then copied into the parameter list.
    // Each step runs only if the one before it succeeded, and values stays null when the second is
    // not reached.
    if (KvEngineEvaluateHandlerParameters(context, parameters, slots.get(), line, column, isFunction) &&
        !context.isFailed() && MakeParameters(context, parameters, values)) {
        context.line = line;
        context.column = column;
        KvEngineExecDispatch(context, isFunction ? kKvDispatchFunction : kKvDispatchCommand, name, object, values);
    }
    // The cleanup is shared by the success and failure paths. The slots outlive it, since the
    // unique_ptr releases them when the function returns.
    KvMessageParameterListFree(values);
    KvEngineClearHandlerParameters(parameters);
}

// --- log -------------------------------------------------------------------

KvLogStatement::KvLogStatement() : parameters(nullptr), parameterCount(0) {}

KvLogStatement::~KvLogStatement() {
    KvArgumentListDelete(parameters);
}

uint32_t KvLogStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!KvParseCommandArguments(lexer, parameters)) {
        g_parseErrors->addAtToken(kKvParseErrorLogParameters, lexer);
        return 0;
    }
    parameterCount = CountArguments(parameters);
    return 1;
}

void KvLogStatement::exec(KvExecutionContext &context) {
    // With no log message set, the statement ends before its arguments are evaluated, so their
    // side effects do not happen either.
    if (g_logMessage == nullptr || KvNameIsEmpty(g_logMessage))
        return;
    KvVariableTarget *slots = nullptr;
    uint32_t references = KvArgumentCountReferences(parameters);
    if (references > 0) {
        // The array exists only when some argument is a reference; otherwise slots stays null, and
        // that is not an error.
        slots = new (std::nothrow) KvVariableTarget[references];
        if (slots == nullptr) {
            context.throwError(kKvScriptErrorCallSlots);
            return;
        }
    }
    if (KvEngineEvaluateHandlerParameters(context, parameters, slots, line, column, false)) {
        context.line = line;
        context.column = column;
        // The handler is looked up on each execution, so a changed g_logMessage takes effect at
        // the next log statement.
        KvScriptHandler *handler = KvEngineResolvePrivateHandler(context, g_logMessage, false);
        KvEngineExecCallHandler(context, handler, parameters, g_logMessage, line, column, false, false);
        if (!context.isFailed()) {
            // The handler's outcome is settled as for a command: in mode 1 the result moves into
            // it, with an empty string in place of null, and in mode 2 it is cleared and the mode
            // goes back to 0. After a failure both are left alone.
            if (g_resultMode == 1) {
                KvValueRef result = KvEngineResultGet();
                context.storeInIt(result != nullptr ? result : kKvEmptyString);
                context.clearResult();
            } else if (g_resultMode == 2) {
                context.clearIt();
                g_resultMode = 0;
            }
        }
    }
    // The arguments are cleared before the slots are deleted, because they were evaluated against
    // that array. This also runs when the evaluation failed partway.
    KvEngineClearHandlerParameters(parameters);
    delete[] slots;
}
