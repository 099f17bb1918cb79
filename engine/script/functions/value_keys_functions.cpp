// value, keys, cmdargs, cmdname, frontscripts, backscripts, files and folders.
#include <new>

#include "engine/objects/model/object.h"
#include "engine/script/exec/array_ops.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_environment_exec.h"
#include "engine/script/exec/engine_functions.h"
#include "engine/script/functions/environment_functions.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/core/expression_parser.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Consumes the next token only when it has the wanted type; any other token is pushed back.
// Parsers can therefore try several types in turn, as value does with a right parenthesis and then
// a comma.
bool NextIsOfType(KvScriptLexer &lexer, uint32_t charClass) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (type == charClass)
        return true;
    lexer.ungetToken();
    return false;
}

// Pairs a word that may follow "keys of the" with the selector handed to KvPasteboardEvalKeys.
struct DataWord {
    const char *word;
    uint32_t which;
};

// No row may use kKvKeysOfArray, since KvKeysFunction::parse reads that value as "no word
// matched".
const DataWord kKeysDataWords[] = {
    {"dragdata", kKvKeysOfDragData},
    {"clipboarddata", kKvKeysOfClipboardData},
    {"rawclipboarddata", kKvKeysOfRawClipboardData},
    {"rawdragdata", kKvKeysOfRawDragData},
    {"fullclipboarddata", kKvKeysOfFullClipboardData},
    {"fulldragdata", kKvKeysOfFullDragData},
};

// Argument-less functions: nothing after "the", else "()".
bool ParseNoArguments(KvExpressionNode &node, KvScriptLexer &lexer) {
    node.initPosition(lexer);
    return node.afterThe || node.parseNoArguments(lexer, false);
}

} // namespace

// --- value -------------------------------------------------------------------

KvValueFunction::KvValueFunction() : text(nullptr), object(nullptr) {}

KvValueFunction::~KvValueFunction() {
    delete text;
    delete object;
}

// Accepts an of clause after "the", and otherwise value(), value(text) or value(text, object).
// Each failure records the error for the part that was expected at that point.
uint32_t KvValueFunction::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (afterThe) {
        if (!parseOfClause(lexer, true, text)) {
            g_parseErrors->addAtToken(kKvParseErrorValueText, lexer);
            return 0;
        }
        return 1;
    }
    if (!NextIsOfType(lexer, kKvCharClassLeftParen)) {
        g_parseErrors->addAtToken(kKvParseErrorValueOpen, lexer);
        return 0;
    }
    // With empty parentheses both text and object stay null, and eval passes on a null source.
    if (NextIsOfType(lexer, kKvCharClassRightParen))
        return 1;
    if (lexer.parseExpression(false, false, text) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorValueText, lexer);
        return 0;
    }
    if (NextIsOfType(lexer, kKvCharClassRightParen))
        return 1;
    if (!NextIsOfType(lexer, kKvCharClassComma)) {
        g_parseErrors->addAtToken(kKvParseErrorValueClose, lexer);
        return 0;
    }
    // The object is parsed as a chunk, not as an expression, because eval has to resolve it to a
    // KvObject.
    if (!KvEnvironmentParseChunk(lexer, object)) {
        g_parseErrors->addAtToken(kKvParseErrorValueObject, lexer);
        return 0;
    }
    if (NextIsOfType(lexer, kKvCharClassRightParen) || NextIsOfType(lexer, kKvCharClassComma))
        return 1;
    g_parseErrors->addAtToken(kKvParseErrorValueClose, lexer);
    return 0;
}

// Evaluates the text first, then resolves the object if there is one. A missing text gives a null
// source, not an error.
void KvValueFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString source;
    if (!context.evaluateOptionalNodeAsNullableString(text, kKvExecErrorValueText, source.OutRef()))
        return;
    KvAutoValue value;
    // The presence of the second argument decides between evaluating in the context of that object
    // and evaluating without one.
    if (object != nullptr) {
        KvObject *target = nullptr;
        if (!KvEnvironmentResolveObject(context, object, kKvExecErrorValueObject, target))
            return;
        KvEngineEvalValueOfObject(context, source, target, value.OutRef());
    } else {
        KvEngineEvalValue(context, source, value.OutRef());
    }
    if (!context.isFailed())
        KvTaggedValueSetFromValueRef(r_value, value.Take());
}

// --- keys --------------------------------------------------------------------

KvKeysFunction::KvKeysFunction() : source(nullptr), which(kKvKeysOfArray) {}

KvKeysFunction::~KvKeysFunction() {
    delete source;
}

// Accepts keys(x), keys of x and keys on x. The operand is either an expression, kept in source,
// or "the" and one of the data words, kept in which.
uint32_t KvKeysFunction::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    bool parenthesised = !afterThe && NextIsOfType(lexer, kKvCharClassLeftParen);
    // The words are tried only when no parenthesis was consumed, so keys(x) needs no "of". After
    // "the" a parenthesis is not looked for, and one of the two words is required.
    if (!parenthesised && !KvLexerSkipWord(lexer, "of") && !KvLexerSkipWord(lexer, "on")) {
        g_parseErrors->addAtToken(kKvParseErrorKeysOf, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "the")) {
        uint32_t type;
        // A quoted literal is turned down even if its text equals a data word, because these are
        // keywords.
        if (lexer.nextToken(type) == kKvLexerToken && !lexer.isQuotedLiteral())
            for (const DataWord &word : kKeysDataWords)
                if (lexer.tokenIs(word.word))
                    which = word.which;
        // which still has the value set by the constructor, so none of the words matched.
        if (which == kKvKeysOfArray) {
            g_parseErrors->addAtToken(kKvParseErrorKeysOperand, lexer);
            return 0;
        }
    } else if (lexer.parseExpression(true, false, source) != 1) {
        g_parseErrors->addAtToken(kKvParseErrorKeysOperand, lexer);
        return 0;
    }
    if (parenthesised)
        NextIsOfType(lexer, kKvCharClassRightParen);
    return 1;
}

// Has two separate paths: the data words ask the pasteboard and never use source, while the array
// path evaluates source and lists its keys.
void KvKeysFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    if (which != kKvKeysOfArray) {
        // A plain reference, so it has to be settled by hand: r_value takes it on success, and it
        // is released after a failure. If it stays null, r_value is not written.
        KvStringRef keys = nullptr;
        KvPasteboardEvalKeys(context, which, keys);
        if (keys != nullptr && !context.isFailed())
            KvTaggedValueSetFromValueRef(r_value, keys);
        else if (keys != nullptr)
            KvValueRelease(keys);
        return;
    }
    // A successful parse sets either which or source, so this catches a node that was not parsed.
    if (source == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvAutoArray array;
    KvAutoString keys;
    context.evaluateNodeAsArrayOrEmpty(source, 0, array.OutRef());
    KvArraysEvalKeys(context, array, keys.OutRef());
    if (!context.isFailed())
        KvTaggedValueSetFromValueRef(r_value, keys.Take());
}

// --- cmdargs, cmdname, frontscripts, backscripts ---------------------------

KvEngineListFunction::KvEngineListFunction(uint32_t functionCode) : code(functionCode), index(nullptr) {}

KvEngineListFunction::~KvEngineListFunction() {
    delete index;
}

// Only the command arguments function may take an argument, and it may be left out. The other
// codes accept nothing after "the" and empty parentheses elsewhere.
uint32_t KvEngineListFunction::parse(KvScriptLexer &lexer) {
    if (code != kKvFunctionCodeCommandArguments) {
        if (ParseNoArguments(*this, lexer))
            return 1;
        g_parseErrors->addAtToken(kKvParseErrorFunctionFailed, lexer);
        return 0;
    }
    initPosition(lexer);
    if (parseOneArgument(lexer, afterThe, index))
        return 1;
    // Recorded at the node's line and column, whereas the branch above uses the current token.
    g_parseErrors->add(kKvParseErrorCommandArguments, line, column);
    return 0;
}

// Each case leaves one owned reference in result, or null, and the shared code at the end either
// releases it or hands it to r_value.
void KvEngineListFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvValueRef result = nullptr;
    switch (code) {
    case kKvFunctionCodeCommandName: {
        // The call writes through a reference to its own handle type, so a local of that type is
        // needed before the value can go into result. The lists and the argument array below do
        // the same.
        KvStringRef name = nullptr;
        KvEngineEvalCommandName(context, name);
        result = name;
        break;
    }
    case kKvFunctionCodeFrontScripts:
    case kKvFunctionCodeBackScripts: {
        KvStringRef list = nullptr;
        if (code == kKvFunctionCodeFrontScripts)
            KvEngineEvalFrontScripts(context, list);
        else
            KvEngineEvalBackScripts(context, list);
        result = list;
        break;
    }
    // Stands for the command arguments: without an index the result is the whole array, with one
    // it is that single argument.
    default:
        if (index == nullptr) {
            KvArrayRef arguments = nullptr;
            KvEngineEvalCommandArguments(context, arguments);
            result = arguments;
        } else {
            uint32_t which = 0;
            // Returning here skips the release below, which is fine because result is still null.
            if (!context.evaluateNodeAsUnsigned(index, kKvExecErrorCommandArgumentIndex, which))
                return;
            KvEngineEvalCommandArgument(context, which, result);
        }
        break;
    }
    // result is not held by an auto object, so this release is needed to avoid a leak when the
    // call failed after producing a value.
    if (context.isFailed()) {
        KvValueRelease(result);
        return;
    }
    // Null becomes the empty string, retained because r_value takes over a reference in either
    // case.
    KvTaggedValueSetFromValueRef(r_value, result != nullptr ? result : KvValueRetain(kKvEmptyString));
}

// --- files and folders -------------------------------------------------------

KvFilesFunction::KvFilesFunction(bool files) : folder(nullptr), kind(nullptr), wantFiles(files ? 1 : 0) {}

KvFilesFunction::~KvFilesFunction() {
    delete folder;
    delete kind;
}

// After "the" no arguments are read, so folder and kind stay null. Otherwise up to two are parsed,
// and the error depends on which of the two functions this node stands for.
uint32_t KvFilesFunction::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (afterThe || parseUpToTwoArguments(lexer, false, folder, kind))
        return 1;
    g_parseErrors->addAtToken(wantFiles ? kKvParseErrorFilesArguments : kKvParseErrorFoldersArguments, lexer);
    return 0;
}

// One body serves both files and folders: wantFiles selects the error codes and is passed on to
// choose what gets listed.
void KvFilesFunction::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    KvAutoString path;
    KvAutoString listing;
    KvAutoString list;
    // The folder is evaluated before the kind, and a failure there skips the kind. Arguments left
    // out arrive as null strings, not as errors.
    if (!context.evaluateOptionalNodeAsNullableString(folder, wantFiles ? kKvExecErrorFilesFolder
                                                                        : kKvExecErrorFoldersFolder,
                                                      path.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableString(kind, wantFiles ? kKvExecErrorFilesKind
                                                                      : kKvExecErrorFoldersKind,
                                                      listing.OutRef()))
        return;
    KvFilesEvalFilesOrFolders(context, path, listing, wantFiles != 0, list.OutRef());
    // An absent list is returned as the empty string, so a successful call always gives r_value a
    // value.
    if (!context.isFailed())
        KvTaggedValueSetFromValueRef(r_value, list.Get() != nullptr ? list.Take() : KvValueRetain(kKvEmptyString));
}
