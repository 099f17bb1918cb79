// filter: the lines, items, keys or elements of a value that match a
// wildcard, a regular expression or a "where" condition.
#include <new>

#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/container_filters.h"
#include "engine/script/statements/container_statements.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_value.h"

namespace {

// The units decide which filter runs: lines and items are cut from text, while keys and elements
// come from an array.
enum : uint32_t {
    kUnitLines = 61,
    kUnitItems = 64,
    kUnitElements = 72,
    kUnitKeys = 74,
    kMatchWildcard = 1,
    kMatchRegex = 2,
    kMatchWhere = 3,
};

// The first three are reported while parsing, the rest thrown while running.
enum : uint16_t {
    kParseErrorSource = 127,
    kParseErrorPattern = 128,
    kParseErrorMatch = 129,
    kErrorSource = 206,
    kErrorPattern = 207,
    kErrorStore = 208,
};

// Returns 0, the parser's failure value, so a caller can report and leave in one statement.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

struct UnitWord {
    const char *word;
    uint32_t unit;
};

// "menuitems" is another spelling of "lines": both give the same unit.
constexpr UnitWord kUnitWords[] = {
    {"lines", kUnitLines}, {"menuitems", kUnitLines}, {"items", kUnitItems},
    {"keys", kUnitKeys},   {"elements", kUnitElements},
};

} // namespace

// At most one of sourceContainer and sourceValue is set, and target may be null; deleting null
// does nothing.
KvFilterStatement::~KvFilterStatement() {
    delete sourceContainer;
    delete target;
    delete sourceValue;
    delete pattern;
}

// Tries the source as a container first, because a container can also receive the result, and
// falls back to a plain expression.
uint32_t KvFilterStatement::parseSource(KvScriptLexer &lexer) {
    KvScriptLexer start(lexer);
    start.restoreState(lexer);
    sourceContainer = new (std::nothrow) KvChunk(true);
    if (sourceContainer == nullptr)
        return FailAt(lexer, kParseErrorSource);
    // The first attempt may fail without being a script error, so its messages are suppressed. The
    // count must come down again before the fallback, or that one's errors would be lost too.
    g_errorSuppressCount += 1;
    bool isContainer = sourceContainer->parse(lexer) == 1;
    g_errorSuppressCount -= 1;
    if (isContainer)
        return 1;
    // The pointer must go back to null, since exec tells the two kinds of source apart by it. The
    // lexer is also rewound, so the expression starts at the same token the container did.
    delete sourceContainer;
    sourceContainer = nullptr;
    lexer.restoreState(start);
    if (lexer.parseExpression(true, true, sourceValue) != 1)
        return FailAt(lexer, kParseErrorSource);
    return 1;
}

// The unit is optional and keeps its initial value when none is named. Once a unit word is found,
// "of" or "on" must follow.
uint32_t KvFilterStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    for (const UnitWord &word : kUnitWords)
        if (KvSkipPlainWord(lexer, word.word)) {
            unit = word.unit;
            if (!KvSkipPlainWord(lexer, "of") && !KvSkipPlainWord(lexer, "on"))
                return FailAt(lexer, kParseErrorSource);
            break;
        }
    if (parseSource(lexer) == 0)
        return 0;

    // "without" and "not matching" both invert the filter. For example, "without regex" followed
    // by a pattern gives exclude true and matchKind 2.
    if (KvSkipPlainWord(lexer, "without")) {
        exclude = true;
    } else if (KvSkipPlainWord(lexer, "not")) {
        if (!KvSkipPlainWord(lexer, "matching"))
            return FailAt(lexer, kParseErrorMatch);
        exclude = true;
    } else if (KvSkipPlainWord(lexer, "where")) {
        matchKind = kMatchWhere;
    } else if (!KvSkipPlainWord(lexer, "with") && !KvSkipPlainWord(lexer, "matching")) {
        return FailAt(lexer, kParseErrorMatch);
    }
    // A "where" condition takes none of these words. Otherwise "regex" changes the kind,
    // "wildcard" is consumed and changes nothing, and "pattern" is optional after either.
    if (matchKind != kMatchWhere) {
        if (KvSkipPlainWord(lexer, "regex"))
            matchKind = kMatchRegex;
        else
            KvSkipPlainWord(lexer, "wildcard");
        KvSkipPlainWord(lexer, "pattern");
    }
    if (lexer.parseExpression(false, true, pattern) != 1)
        return FailAt(lexer, kParseErrorPattern);
    if (KvSkipPlainWord(lexer, "into")) {
        target = new (std::nothrow) KvChunk(true);
        if (target == nullptr || target->parse(lexer) != 1)
            return FailAt(lexer, kParseErrorSource);
    }
    return 1;
}

// Filters lines or items. The wildcard and regex forms use the evaluated patternText, while the
// "where" form gets the pattern node itself, as exec leaves it unevaluated.
bool KvFilterStatement::filterText(KvExecutionContext &context, KvValueRef value, KvStringRef patternText,
                                   KvValueRef &r_output) {
    KvAutoString text;
    if (!context.coerceToString(value, text.OutRef())) {
        context.throwError(kErrorSource);
        return false;
    }
    // False here means items, the other unit that exec sends to this method.
    bool lines = unit == kUnitLines;
    KvStringRef output = nullptr;
    if (matchKind == kMatchWildcard)
        KvStringsExecFilterWildcard(context, text, patternText, exclude, lines, output);
    else if (matchKind == kMatchRegex)
        KvStringsExecFilterRegex(context, text, patternText, exclude, lines, output);
    else
        KvStringsExecFilterWhere(context, text, pattern, exclude, lines, output);
    r_output = output;
    return !context.isFailed();
}

// The array counterpart of filterText, where the flag chooses between matching keys and matching
// elements.
bool KvFilterStatement::filterArray(KvExecutionContext &context, KvValueRef value, KvStringRef patternText,
                                    KvValueRef &r_output) {
    KvAutoArray array;
    if (!context.coerceToArray(value, false, array.OutRef())) {
        context.throwError(kErrorSource);
        return false;
    }
    bool keys = unit == kUnitKeys;
    KvArrayRef output = nullptr;
    if (matchKind == kMatchWildcard)
        KvArraysExecFilterWildcard(context, array, patternText, exclude, keys, output);
    else if (matchKind == kMatchRegex)
        KvArraysExecFilterRegex(context, array, patternText, exclude, keys, output);
    else
        KvArraysExecFilterWhere(context, array, pattern, exclude, keys, output);
    r_output = output;
    return !context.isFailed();
}

void KvFilterStatement::exec(KvExecutionContext &context) {
    KvAutoValue value;
    KvExpressionNode *source = sourceContainer != nullptr ? static_cast<KvExpressionNode *>(sourceContainer)
                                                           : sourceValue;
    if (!context.evaluateNodeAsValue(source, kErrorSource, value.OutRef()))
        return;
    KvAutoString patternText;
    // A "where" condition is not evaluated up front; the node is handed on to the filter
    // operation.
    if (matchKind != kMatchWhere && !context.evaluateNodeAsString(pattern, kErrorPattern, patternText.OutRef()))
        return;

    KvAutoValue output;
    bool filtered = unit == kUnitLines || unit == kUnitItems
                        ? filterText(context, value, patternText, output.OutRef())
                        : filterArray(context, value, patternText, output.OutRef());
    // The filter has already recorded its own failure, and this adds the statement's error to it.
    if (!filtered) {
        context.throwError(kErrorStore);
        return;
    }
    // The result goes to the "into" container if there is one, else back into the source
    // container, replacing its content. When the source was a plain expression it goes to "it".
    KvChunk *destination = target != nullptr ? target : sourceContainer;
    if (destination != nullptr) {
        if (output.Get() != nullptr && !destination->set(context, kKvChunkPutInto, output))
            context.throwError(kErrorStore);
        return;
    }
    // A null result clears "it", so no value from an earlier statement is left there.
    if (output.Get() == nullptr)
        context.clearIt();
    else
        context.storeInIt(output);
}
