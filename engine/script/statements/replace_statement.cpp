// The replace statement: every occurrence of a text in a container, or in
// a field's text range keeping or taking the styles.
#include <new>

#include "engine/text/field.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/container_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_field_chunks.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_regex.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

enum : uint16_t {
    kParseErrorReplaceContainer = 340,
    kParseErrorReplaceText = 341,
    kParseErrorReplaceStyles = 570,
    kErrorReplacePattern = 498,
    kErrorReplaceReplacement = 499,
    kErrorReplaceContainer = 500,
    kErrorReplaceNotField = 884,
};

uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

} // namespace

KvReplaceStatement::~KvReplaceStatement() {
    delete pattern;
    delete replacement;
    delete container;
}

uint32_t KvReplaceStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, pattern) != 1)
        return FailAt(lexer, kParseErrorReplaceText);
    // The result is ignored, so "with" may be left out; the same goes for "in" below.
    KvSkipPlainWord(lexer, "with");
    if (lexer.parseExpression(false, true, replacement) != 1)
        return FailAt(lexer, kParseErrorReplaceText);
    KvSkipPlainWord(lexer, "in");
    container = new (std::nothrow) KvChunk(true);
    if (container == nullptr || container->parse(lexer) != 1)
        return FailAt(lexer, kParseErrorReplaceContainer);
    // The field styles is 0 for a plain replace, 1 for "replacing styles" and 2 for "preserving
    // styles". Either word commits the statement to being followed by "styles".
    if (KvSkipPlainWord(lexer, "replacing"))
        styles = 1;
    else if (KvSkipPlainWord(lexer, "preserving"))
        styles = 2;
    if (styles != 0 && !KvSkipPlainWord(lexer, "styles"))
        return FailAt(lexer, kParseErrorReplaceStyles);
    return 1;
}

void KvReplaceStatement::exec(KvExecutionContext &context) {
    KvAutoString from, to;
    if (!context.evaluateNodeAsString(pattern, kErrorReplacePattern, from.OutRef()))
        return;
    // An empty pattern has no occurrence to look for. The check comes before the replacement is
    // evaluated, so that expression does not run for a bad pattern.
    if (KvStringIsEmpty(from)) {
        context.throwError(kErrorReplacePattern);
        return;
    }
    if (!context.evaluateNodeAsString(replacement, kErrorReplaceReplacement, to.OutRef()))
        return;
    // With a styles clause the text is edited inside the field itself. Without one, the container
    // is read as a string, changed in a copy and written back.
    if (styles != 0) {
        KvChunkTextTarget target;
        if (!container->resolveObjectTextRange(context, false, false, target)) {
            // The failed lookup may have left its own status behind; it is reset so that the
            // script gets the "not a field" error instead.
            context.status = kKvEngineStatusNormal;
            context.throwError(kErrorReplaceNotField);
            return;
        }
        KvField *field = KvFieldCast(target.object);
        if (field == nullptr)
            context.throwError(kErrorReplaceNotField);
        else
            KvInterfaceExecReplaceInField(context, *field, target.partId, target.mark, from, to, styles == 2);
        // The target resolved above has to be released on both paths, after a replace as well as
        // after the error.
        KvChunkTextTargetRelease(target);
        return;
    }
    KvAutoString text, edited;
    if (!context.evaluateNodeAsString(container, kErrorReplaceContainer, text.OutRef()))
        return;
    if (!KvStringMutableCopy(text, edited.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    // Works on the mutable copy in place. If it fails, the container is not written and keeps its
    // old text.
    KvStringsExecReplace(context, edited, from, to);
    if (!context.isFailed() && !container->set(context, kKvChunkPutInto, edited))
        context.status = kKvEngineStatusError;
}
