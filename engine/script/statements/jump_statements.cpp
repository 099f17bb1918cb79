// exit, next repeat, pass, return and break: each leaves a status that the
// enclosing structures and the handler act on.
#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/script/statements/declaration_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_handler.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"

namespace {

// Parse methods record these with addAtToken, except kErrorReturnValueFailed, which is thrown
// while a return runs.
enum : uint16_t {
    kErrorExitTarget = 97,
    kErrorExitToNothing = 98,
    kErrorNextNothing = 255,
    kErrorNextNotRepeat = 256,
    kErrorPassName = 269,
    kErrorReturnValue = 351,
    kErrorPassInPrivate = 472,
    kErrorReturnValueFailed = 511,
    kErrorReturnFormKind = 573,
    kErrorReturnFormWord = 574,
};

// The exit, next and rename words.
constexpr uint32_t kKeywordTableExitTargets = 6;
// These are compared with the code of the row that lookupKeyword finds. They start at 1, which
// leaves 0 free in parse to mean that no row was found.
enum : uint32_t {
    kExitTargetTop = 1,
    kExitTargetRepeat = 2,
    kExitTargetSwitch = 3,
    kExitTargetTo = 4,
};

// True when the current token is a word that spells the name of the handler being parsed, in
// whatever case: in a handler mouseUp, "exit MOUSEUP" matches. The type must be the one nextToken
// gave for that token. Outside a handler the answer is false, so a caller that got true may use
// getHandler without a null test.
bool NamesParsedHandler(KvScriptLexer &lexer, uint32_t type) {
    KvScriptHandler *handler = lexer.getHandler();
    KvNameRef name = lexer.getTokenName();
    return handler != nullptr && type == kKvCharClassWord && name != nullptr &&
           KvNameIsEqualToCaseless(name, handler->getName());
}

} // namespace

uint32_t KvExitStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken) {
        g_parseErrors->addAtToken(kErrorExitTarget, lexer);
        return 0;
    }
    const KvKeywordRow *row = nullptr;
    // A word outside the table gives 0, which matches no case below and so reaches the default
    // branch, where it may still be the handler's name.
    uint32_t target = lexer.lookupKeyword(kKeywordTableExitTargets, row) == kKvLexerToken ? row->code : 0;
    if (target == kExitTargetTo) {
        if (lexer.nextToken(type) != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorExitToNothing, lexer);
            return 0;
        }
        // After "to" the one word accepted is the one for the top. The row is read only when the
        // lookup succeeded, as it may be null otherwise.
        if (lexer.lookupKeyword(kKeywordTableExitTargets, row) != kKvLexerToken || row->code != kExitTargetTop) {
            g_parseErrors->addAtToken(kErrorExitTarget, lexer);
            return 0;
        }
        target = kExitTargetTop;
    }
    switch (target) {
    case kExitTargetTop:
        m_status = kKvEngineStatusExitAll;
        return 1;
    case kExitTargetRepeat:
        m_status = kKvEngineStatusExitRepeat;
        return 1;
    case kExitTargetSwitch:
        // Leaving a switch uses the same status as the break statement, so the enclosing structure
        // handles both in one way.
        m_status = kKvEngineStatusBreak;
        return 1;
    default:
        // The type is still that of the first token here, because the "to" branch either returns
        // or sets the target to top.
        if (!NamesParsedHandler(lexer, type)) {
            g_parseErrors->addAtToken(kErrorExitTarget, lexer);
            return 0;
        }
        m_status = kKvEngineStatusExitHandler;
        return 1;
    }
}

void KvExitStatement::exec(KvExecutionContext &context) {
    // Exit to top does not travel as a status. The global flag carries the request, and the status
    // is put back to normal, so code that looks only at the status will not notice this exit.
    if (m_status == kKvEngineStatusExitAll) {
        g_abortRequested = true;
        context.status = kKvEngineStatusNormal;
        return;
    }
    context.status = uint32_t(m_status);
}

uint32_t KvNextRepeatStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken) {
        g_parseErrors->addAtToken(kErrorNextNothing, lexer);
        return 0;
    }
    if (!lexer.tokenIs("repeat")) {
        g_parseErrors->addAtToken(kErrorNextNotRepeat, lexer);
        return 0;
    }
    return 1;
}

void KvNextRepeatStatement::exec(KvExecutionContext &context) {
    context.status = kKvEngineStatusNextRepeat;
}

uint32_t KvPassStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken || !NamesParsedHandler(lexer, type)) {
        g_parseErrors->addAtToken(kErrorPassName, lexer);
        return 0;
    }
    // The "to" part is optional. Without it m_toTop is left alone and exec uses the plain pass
    // status.
    if (lexer.skipKeyword(kKvKeywordTableFactors, kKvKeywordKindTo, 0) == kKvLexerToken) {
        // The word after "to" is not examined.
        if (lexer.nextToken(type) != kKvLexerToken) {
            g_parseErrors->addAtToken(kErrorPassName, lexer);
            return 0;
        }
        m_toTop = true;
    }
    // The handler cannot be null here, since NamesParsedHandler has refused a pass outside one.
    // The test stands after the optional "to" part, so a private handler's error is placed at the
    // last token read.
    if (lexer.getHandler()->isPrivate()) {
        g_parseErrors->addAtToken(kErrorPassInPrivate, lexer);
        return 0;
    }
    return 1;
}

void KvPassStatement::exec(KvExecutionContext &context) {
    context.status = m_toTop ? kKvEngineStatusPassAll : kKvEngineStatusPass;
}

// The node owns both expressions. m_urlResult is filled only by the "with urlresult" form, and
// deleting a null one does nothing.
KvReturnStatement::~KvReturnStatement() {
    delete m_value;
    delete m_urlResult;
}

uint32_t KvReturnStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, m_value) != 1) {
        g_parseErrors->addAtToken(kErrorReturnValue, lexer);
        return 0;
    }
    uint32_t type;
    // At the end of the line the form is left as it was and only the value has been read.
    if (lexer.nextToken(type) != kKvLexerToken)
        return 1;
    if (lexer.tokenIs("for")) {
        if (lexer.nextToken(type) != kKvLexerToken || (!lexer.tokenIs("value") && !lexer.tokenIs("error"))) {
            g_parseErrors->addAtToken(kErrorReturnFormWord, lexer);
            return 0;
        }
        m_form = lexer.tokenIs("value") ? kKvReturnFormForValue : kKvReturnFormForError;
        KvScriptHandler *handler = lexer.getHandler();
        // The two "for" forms are accepted only in message and function handlers. The kind is
        // tested after the word has been read, so a wrong word is reported before a wrong kind.
        if (handler == nullptr ||
            (handler->getKind() != kKvHandlerKindMessage && handler->getKind() != kKvHandlerKindFunction)) {
            g_parseErrors->addAtToken(kErrorReturnFormKind, lexer);
            return 0;
        }
        return 1;
    }
    if (lexer.tokenIs("with")) {
        // The word and its expression share one error code with the return value itself. The ||
        // runs the expression parser only after "urlresult" was found.
        if (lexer.nextToken(type) != kKvLexerToken || !lexer.tokenIs("urlresult") ||
            lexer.parseExpression(false, true, m_urlResult) != 1) {
            g_parseErrors->addAtToken(kErrorReturnValue, lexer);
            return 0;
        }
        m_form = kKvReturnFormWithUrlResult;
        return 1;
    }
    // Anything else ("else" of a one-line if) belongs to the enclosing line.
    lexer.ungetToken();
    return 1;
}

namespace {

// evaluateNode for a return value, without its frame and virtual call for
// the two values most returned: a variable's number and arithmetic.
bool EvaluateReturnValue(KvExecutionContext &context, KvExpressionNode *node, KvTaggedValue &r_value) {
    // A variable that holds a double is copied straight from its slot. One that holds something
    // else falls through to evaluateNode below, because its shape is not Arithmetic.
    if (node != nullptr && node->shape == KvNodeShape::VariableReference) {
        const KvTaggedValue *held = KvPlainVariableValue(node);
        if (held != nullptr && held->kind == kKvTaggedValueKindDouble) {
            // The whole slot is cleared before one member is written, so no bits of an earlier
            // value stay in it.
            r_value.slot.bits = 0;
            r_value.slot.doubleValue = held->slot.doubleValue;
            r_value.kind = kKvTaggedValueKindDouble;
            return true;
        }
    }
    if (node == nullptr || node->shape != KvNodeShape::Arithmetic)
        return context.evaluateNode(node, kErrorReturnValueFailed, r_value);
    // What evaluateNode and the operator's eval do together.
    r_value.slot.bits = 0;
    r_value.kind = kKvTaggedValueKindNone;
    double number;
    // evaluateReal answers in two ways: a real goes to number and leaves r_value at kind none,
    // while other results are put in r_value. For 2 + 3 number is 5 and the kind is none, so the 5
    // is packed as a double here.
    if (static_cast<KvArithmeticOperator *>(node)->evaluateReal(context, number, r_value) &&
        r_value.kind == kKvTaggedValueKindNone) {
        r_value.slot.doubleValue = number;
        r_value.kind = kKvTaggedValueKindDouble;
    }
    // Evaluation may leave a value in r_value even when it fails. It is released before the error
    // is thrown, so a caller that gets false has nothing to free.
    if (context.isFailed()) {
        KvTaggedValueRelease(r_value);
        context.throwError(kErrorReturnValueFailed);
        return false;
    }
    return true;
}

} // namespace

// Only a plain return keeps its real as it is: a real kept as the result
// is then always a function's value with the result mode 0, which the
// caller takes with one test.
void KvReturnStatement::returnPlainReal(KvExecutionContext &context, double number) {
    // Callers must have made sure that the form is plain. exec and execArithmetic rely on
    // m_quickValue, which names a fast path only for that form, and finish tests m_form itself.
    g_resultMode = 0;
    context.status = kKvEngineStatusReturnHandler;
    KvEngineResultSetReal(number);
}

// The hot paths keep no frame of their own: the rest is out of line.
void KvReturnStatement::exec(KvExecutionContext &context) {
    // m_quickValue is settled on the first run by execOther and then picks the path of each later
    // run. The fast paths are only shortcuts: what they cannot handle goes on to execOther or
    // finish.
    if (m_quickValue == QuickValue::Variable) {
        const KvScriptVariable *variable = m_variable.resolve();
        // The variable is looked at again on each run, as its value may have changed kind since
        // the last one. If it resolves to nothing, holds its own name or holds no double,
        // execOther evaluates the expression in full.
        if (variable != nullptr && !variable->holdsOwnName() && variable->value.kind == kKvTaggedValueKindDouble) {
            returnPlainReal(context, variable->value.slot.doubleValue);
            return;
        }
    } else if (m_quickValue == QuickValue::Arithmetic) {
        execArithmetic(context);
        return;
    }
    execOther(context);
}

void KvReturnStatement::execArithmetic(KvExecutionContext &context) {
    // What EvaluateReturnValue does for arithmetic, the real kept apart.
    KvTaggedValue tagged;
    tagged.slot.bits = 0;
    tagged.kind = kKvTaggedValueKindNone;
    double number;
    // The cast rests on m_quickValue, which is Arithmetic only when the shape of m_value is.
    bool evaluated = static_cast<KvArithmeticOperator *>(m_value)->evaluateReal(context, number, tagged);
    // Failure is tested before the result is looked at, so a number from a failed evaluation is
    // never returned.
    if (context.isFailed()) {
        KvTaggedValueRelease(tagged);
        context.throwError(kErrorReturnValueFailed);
        return;
    }
    // The number counts only when evaluateReal succeeded and left tagged empty. In the other cases
    // the result is in tagged, and finish converts and stores it.
    if (evaluated && tagged.kind == kKvTaggedValueKindNone)
        returnPlainReal(context, number);
    else
        finish(context, tagged);
}

void KvReturnStatement::execOther(KvExecutionContext &context) {
    if (m_quickValue == QuickValue::Unknown) {
        // Set before the tests so that no path leaves it at Unknown. The call to exec below then
        // comes back here at most once, and that time goes on to evaluate.
        m_quickValue = QuickValue::Other;
        // Other forms and a missing value stay at Other, since the fast paths store a real without
        // looking at m_form.
        if (m_form == kKvReturnFormPlain && m_value != nullptr) {
            if (m_value->shape == KvNodeShape::VariableReference) {
                // Binds m_variable to the node once, so later runs resolve the variable without
                // going through the expression.
                m_variable.bind(static_cast<KvVariableReferenceNode *>(m_value));
                m_quickValue = QuickValue::Variable;
            } else if (m_value->shape == KvNodeShape::Arithmetic) {
                m_quickValue = QuickValue::Arithmetic;
            }
        }
        // Starts again with the kind now known, so even the first run of a return can take a fast
        // path.
        exec(context);
        return;
    }
    KvTaggedValue tagged;
    if (!EvaluateReturnValue(context, m_value, tagged))
        return;
    finish(context, tagged);
}

void KvReturnStatement::finish(KvExecutionContext &context, KvTaggedValue &tagged) {
    // A plain return's real is held as it is: the caller's arithmetic takes
    // it without a number value made and freed for every call.
    if (tagged.kind == kKvTaggedValueKindDouble && m_form == kKvReturnFormPlain) {
        returnPlainReal(context, tagged.slot.doubleValue);
        return;
    }
    KvTaggedValueSlot converted;
    converted.bits = 0;
    // Storing needs a value reference, so numbers and other tagged kinds are converted first. The
    // context is tested as well as the answer, and a failure in either one ends the return with an
    // error.
    if (!context.coerceTaggedValue(tagged.kind, tagged.slot, kKvTaggedValueKindValue, converted) ||
        context.isFailed()) {
        context.throwError(kErrorReturnValueFailed);
        return;
    }
    KvAutoValue value(converted.valueRef);
    switch (m_form) {
    case kKvReturnFormForValue:
        context.storeResultMovingToIt(value);
        break;
    case kKvReturnFormForError:
        context.storeResultClearingIt(value);
        break;
    case kKvReturnFormWithUrlResult: {
        // The result is stored before the URL expression is evaluated. If that evaluation fails,
        // the result has already changed, but the return status is not set.
        context.storeResult(value);
        KvAutoValue urlResult;
        // The global is replaced only after this succeeds, so a failed evaluation keeps the
        // earlier URL result.
        if (!context.evaluateNodeAsValue(m_urlResult, kErrorReturnValueFailed, urlResult.OutRef()))
            return;
        // The one URL result that get url, post and the urlResponse read.
        KvValueRelease(g_urlResult);
        // Take hands the reference over to the global, so the local does not release it when it
        // goes out of scope.
        g_urlResult = urlResult.Take();
        break;
    }
    default:
        context.storeResult(value);
        break;
    }
    // If storing failed, the status it left stays in place instead of being covered by the return
    // status.
    if (!context.isFailed())
        context.status = kKvEngineStatusReturnHandler;
}

void KvBreakStatement::exec(KvExecutionContext &context) {
    context.status = kKvEngineStatusBreak;
}
