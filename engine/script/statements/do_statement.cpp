// do and debugdo, include and require, assert.
#include <new>

#include "engine/core/security_checks.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/debugging_exec.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/exec/program_message_exec.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "modules/extensions/library_calls.h"
#include "modules/widget/widget_browser_commands.h"

// --- do and debugdo --------------------------------------------------------

KvDoStatement::KvDoStatement(bool debug)
    : script(nullptr), language(nullptr), target(nullptr), flags(debug ? kKvDoFlagDebug : 0) {}

// The node owns these expressions. A parse that fails part way leaves what it built in the fields,
// and this is where that gets freed; fields never filled are still null from the constructor.
KvDoStatement::~KvDoStatement() {
    delete script;
    delete language;
    delete target;
}

// Reads the script, then at most one tail: "in" with a destination or "as" with a language. The
// "in" branch returns before "as" is looked for, so target and language are never both set.
uint32_t KvDoStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, script) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorDoScript, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "in")) {
        // These two words are tried first because anything else after "in" goes to the chunk
        // parser as an object reference.
        if (KvLexerSkipWord(lexer, "browser")) {
            flags |= kKvDoFlagInBrowser;
        } else if (KvLexerSkipWord(lexer, "caller")) {
            flags |= kKvDoFlagInCaller;
        } else {
            target = new (std::nothrow) KvChunk(false);
            if (target == nullptr || target->parse(lexer) != 1) {
                g_parseErrors->addAtToken(kKvParseErrorDoTarget, lexer);
                return 0;
            }
        }
        return 1;
    }
    if (KvLexerSkipWord(lexer, "as") && lexer.parseExpression(false, true, language) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorDoLanguage, lexer);
        return 0;
    }
    return 1;
}

// The script is evaluated once, before the form is chosen, and a failure there ends the statement.
// The debug flag is tested first, so debugdo takes the debugging call whatever tail was parsed.
// The browser form always throws.
void KvDoStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(script, kKvExecErrorDoScript, text.OutRef()))
        return;
    if ((flags & kKvDoFlagDebug) != 0)
        KvDebuggingExecDebugDo(context, text, line, column);
    else if (target != nullptr)
        execInObject(context, text);
    else if ((flags & kKvDoFlagInBrowser) != 0)
        context.throwError(kKvExecErrorDoInBrowser);
    else if (language != nullptr)
        execAsLanguage(context, text);
    else if ((flags & kKvDoFlagInCaller) != 0)
        KvEngineExecDoInCaller(context, text, line, column);
    else
        KvEngineExecDo(context, text, line, column);
}

void KvDoStatement::execInObject(KvExecutionContext &context, KvStringRef text) {
    KvObject *object = nullptr;
    uint32_t partId = 0;
    target->resolveToObjectQuietly(context, object, partId);
    // A reference that does not resolve leaves object null and shares one error with an object of
    // another type. The type test has to come before the static_cast below, which checks nothing
    // at run time.
    if (object == nullptr || object->getType() != kKvObjectTypeWidget) {
        context.throwError(kKvExecErrorDoTarget);
        return;
    }
    if (!KvWidgetSendDo(*static_cast<KvWidget *>(object), text))
        KvExtensionCatchError(context);
}

// The language name is evaluated before access is asked for, so a bad name expression fails with
// its own error and the access check is not reached.
void KvDoStatement::execAsLanguage(KvExecutionContext &context, KvStringRef text) {
    KvAutoString name;
    if (!context.evaluateNodeAsString(language, kKvExecErrorDoLanguage, name.OutRef()))
        return;
    // Refused at the statement's own position.
    if (!KvSecurityEnsureDoAlternateAccess(line, column)) {
        // No error is thrown through the context on this path, so the status is set by hand;
        // without it the script would carry on as if the do had succeeded.
        context.status = kKvEngineStatusError;
        return;
    }
    KvEngineExecDoAsAlternateLanguage(context, text, name);
}

// --- include and require ---------------------------------------------------

KvIncludeStatement::KvIncludeStatement(bool require) : isRequire(require ? 1 : 0), file(nullptr) {}

KvIncludeStatement::~KvIncludeStatement() {
    delete file;
}

uint32_t KvIncludeStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, file) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorIncludeFile, lexer);
        return 0;
    }
    return 1;
}

// The file name is evaluated on each run, so an expression can name a different file each time.
// Both statements share this path and differ only in the flag passed on.
void KvIncludeStatement::exec(KvExecutionContext &context) {
    KvAutoString name;
    if (!context.evaluateNodeAsString(file, kKvExecErrorIncludeFile, name.OutRef()))
        return;
    KvEngineExecInclude(context, name, isRequire != 0);
}

// --- assert ----------------------------------------------------------------

KvAssertStatement::KvAssertStatement() : form(kKvAssertPlain), expression(nullptr) {}

KvAssertStatement::~KvAssertStatement() {
    delete expression;
}

uint32_t KvAssertStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Saved before any form word is read, so that parse can back up and read the same word as an
    // expression.
    KvScriptLexer afterKeyword(lexer);
    static const char *const kFormWords[] = {"true", "false", "success", "failure"};
    for (uint32_t i = 0; i < 4; i++)
        if (KvLexerSkipWord(lexer, kFormWords[i])) {
            // The table order sets the code: "true" at index 0 gives 1 and "failure" at index 3
            // gives 4, so the words cannot be reordered on their own.
            form = int32_t(i + 1);
            break;
        }
    if (lexer.parseExpression(false, true, expression) == 1)
        return 1;
    // Drops whatever the failed attempt left, and nulls the field so that neither the second
    // attempt nor the destructor meets a freed node.
    delete expression;
    expression = nullptr;
    if (form != kKvAssertPlain) {
        // "assert true" alone asserts the constant.
        g_parseErrors->clear();
        lexer.restoreState(afterKeyword);
        form = kKvAssertPlain;
        if (lexer.parseExpression(false, true, expression) == 1)
            return 1;
    }
    g_parseErrors->addAtToken(kKvParseErrorAssert, lexer);
    return 0;
}

// An expression that fails does not stop the script here: the failure becomes evaluated = false
// and is handed to the assert call. Otherwise only the text "true", in any letter case, counts as
// true; "1" gives false.
void KvAssertStatement::exec(KvExecutionContext &context) {
    KvTaggedValue value = KvTaggedValueNone();
    expression->evalAs(context, kKvTaggedValueKindString, value);
    bool evaluated = !context.isFailed();
    bool isTrue = false;
    if (evaluated) {
        KvStringRef text = static_cast<KvStringRef>(value.slot.valueRef);
        isTrue = KvStringIsEqualToCString(text, "true", kKvCompareCaseless);
        KvValueRelease(text);
    }
    // Must follow the isFailed() test above, since it wipes the failure that evaluated records.
    context.status = kKvEngineStatusNormal;
    KvEngineExecAssert(context, form, evaluated, isTrue, line, column);
}
