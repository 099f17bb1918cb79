/*
 * Parses and runs the script statements that create, clone, delete, define, select, copy, cut,
 * undo and paste objects or the text inside them. A statement node works in two steps: parse reads
 * the words after the verb into expression and chunk fields and returns 1, or records a parse
 * error and returns 0; exec later evaluates those fields and hands plain objects, ranges and
 * strings to the interface, pasteboard, files or network functions. The nodes own what parse
 * stored in them, so a parse that stops halfway leaves nothing for its caller to free. A null
 * field often has a meaning of its own in exec, such as a missing target list standing for the
 * current selection. The factory at the end turns a statement code into the matching node and
 * passes codes it doesn't know to the next family.
 */
#include "engine/script/statements/object_statements.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/network_exec.h"
#include "engine/script/statements/group_statements.h"
#include "engine/script/exec/interface_object_create.h"
#include "engine/script/exec/interface_field_chunks.h"
#include "engine/script/exec/interface_menu_items.h"
#include "engine/script/exec/interface_object_state.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/exec/pasteboard_exec.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Parse codes and run-time codes share one enum but go to different places: the first group to
// g_parseErrors through Fail, the second to throwError and the evaluate calls. Their numbers
// overlap, 65 being both kParseErrorCreateContainer and kErrorNoTextInField, so a code passed to
// the wrong side still compiles and reports a different error.
enum : uint16_t {
    kParseErrorCopyDestination = 63,
    kParseErrorCreateContainer = 65,
    kParseErrorCreateAliasTarget = 66,
    kParseErrorCreateCantCreate = 67,
    kParseErrorCreateAliasTo = 68,
    kParseErrorCreatePath = 69,
    kParseErrorCreateUnknownWord = 70,
    kParseErrorCreateNoWord = 71,
    kParseErrorCloneObject = 48,
    kParseErrorCloneName = 49,
    kParseErrorDefineObject = 75,
    kParseErrorDefineWord = 76,
    kParseErrorDeletePath = 77,
    kParseErrorDeleteVariable = 78,
    kParseErrorSelectNothing = 364,
    kParseErrorSelectChunks = 366,

    kErrorNoTextInField = 65,
    kErrorDeleteVariableChunk = 83,
    kErrorCloneName = 103,
    kErrorCloneObject = 106,
    kErrorCopyObject = 126,
    kErrorCreateName = 132,
    kErrorCreateFolderPath = 132,
    kErrorCreateAliasPath = 133,
    kErrorDeletePath = 143,
    kErrorSelectObject = 524,
    kErrorMixedChunks = 640,
    kErrorCopyText = 641,
    kErrorDeleteSession = 749,
};

// Factor-table codes of the words create reads.
enum : uint32_t {
    // A code is compared together with the kind of its keyword row: folder, script and invisible
    // must be property rows, while alias and the object types must be chunk rows.
    kCodeStack = 41,
    kCodeBackground = 45,
    kCodeCard = 46,
    kCodeGroup = 48,
    kCodeMenu = 51,
    kCodeWidget = 59,
    kCodeField = 60,
    kCodeAlias = 32,
    kCodeFolder = 43,
    kCodeScript = 319,
    kCodeInvisible = 272,
};


// An expression read with its parse errors kept out of the list; the lexer
// goes back when it does not parse.
KvExpressionNode *ParseQuietExpression(KvScriptLexer &lexer) {
    // The lexer is copied before anything is read, because a failed parse may already have
    // consumed tokens. Suppression is a counter rather than a flag, so quiet parses can nest; it
    // must be lowered again on both outcomes, which is why the result is kept in a variable first.
    // On success the caller owns the node; on failure a partly built one is deleted here.
    KvScriptLexer saved(lexer);
    KvExpressionNode *node = nullptr;
    g_errorSuppressCount += 1;
    bool parsed = lexer.parseExpression(false, true, node) == 1;
    g_errorSuppressCount -= 1;
    if (parsed)
        return node;
    delete node;
    lexer.restoreState(saved);
    return nullptr;
}

// A list that does not parse is freed and its words are given back to the lexer. Delete and copy
// ignore the returned bool and let exec look at the list, since having no targets is a legal form
// of both statements.
bool ParseQuietChunkList(KvScriptLexer &lexer, bool destination, KvChunk *&r_first) {
    KvScriptLexer saved(lexer);
    g_errorSuppressCount += 1;
    bool parsed = KvParseChunkList(lexer, destination, r_first);
    g_errorSuppressCount -= 1;
    if (!parsed) {
        KvChunkListDelete(r_first);
        lexer.restoreState(saved);
    }
    return parsed;
}

// Returns 0, the failure value of parse, so that a parse method can record the error and leave in
// one return statement.
uint32_t Fail(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// The object a chunk names; a chunk that does not resolve throws the code.
bool ResolveObject(KvExecutionContext &context, KvChunk *chunk, uint16_t code, KvObject *&r_object) {
    return KvEnvironmentResolveObject(context, chunk, code, r_object);
}

// A null node counts as success and leaves r_text untouched, so an omitted name is not an error.
// False means that evaluation failed and exec must stop.
bool OptionalString(KvExecutionContext &context, KvExpressionNode *node, uint16_t code, KvAutoString &r_text) {
    return node == nullptr || context.evaluateNodeAsString(node, code, r_text.OutRef());
}

// Text that lives in an object rather than in a variable. Delete needs the distinction because the
// two kinds resolve to different ranges and are removed by different code.
bool NamesFieldOrButtonText(KvChunk *chunk) {
    return chunk->isTextChunk() && !chunk->isVariableTextChunk();
}

} // namespace

// --- create ------------------------------------------------------------------

KvCreateStatement::KvCreateStatement()
    : objectType(0), name(nullptr), aliasTarget(nullptr), widgetKind(nullptr), container(nullptr),
      flags(kKvCreateFlagVisible) {}

// Frees whatever parse managed to read. The constructor sets these fields to null, so forms that
// fill just some of them, and parses that failed early, are covered too.
KvCreateStatement::~KvCreateStatement() {
    delete name;
    delete aliasTarget;
    delete widgetKind;
    delete container;
}

// An optional invisible comes first, then one keyword that decides the form. Folder, alias and
// script only stack are finished in their own branches; the object types go on to an optional
// name, the kind for a widget, and an optional container.
uint32_t KvCreateStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvEnvironmentAtStatementEnd(lexer))
        return Fail(lexer, kParseErrorCreateNoWord);
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableFactors);
    // Objects start out visible, so the word clears a flag instead of setting one, and the keyword
    // that decides the form is then read as the next word.
    if (row != nullptr && row->kind == kKvKeywordKindProperty && row->code == kCodeInvisible) {
        flags &= uint8_t(~kKvCreateFlagVisible);
        row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableFactors);
    }
    // Fail places the error at the lexer's token, so the word that is no keyword is read before
    // the error is recorded.
    if (row == nullptr) {
        uint32_t type;
        lexer.nextToken(type);
        return Fail(lexer, kParseErrorCreateUnknownWord);
    }
    bool isChunkWord = row->kind == kKvKeywordKindChunk;
    // The path is kept in name and objectType stays 0. That works because exec tests the folder
    // flag before it looks at the type.
    if (row->kind == kKvKeywordKindProperty && row->code == kCodeFolder) {
        flags |= kKvCreateFlagFolder;
        if (lexer.parseExpression(false, true, name) != 1)
            return Fail(lexer, kParseErrorCreatePath);
        return 1;
    }
    // Here name is the path of the alias itself and aliasTarget the path it points to, in the
    // order they are written.
    if (isChunkWord && row->code == kCodeAlias) {
        flags |= kKvCreateFlagAlias;
        if (lexer.parseExpression(false, true, name) != 1)
            return Fail(lexer, kParseErrorCreatePath);
        if (!KvLexerSkipWord(lexer, "to"))
            return Fail(lexer, kParseErrorCreateAliasTo);
        // The word for the kind of target is optional and is not recorded; it is skipped so that
        // it isn't taken as the start of the path.
        if (!KvLexerSkipWord(lexer, "file") && !KvLexerSkipWord(lexer, "folder"))
            KvLexerSkipWord(lexer, "directory");
        if (lexer.parseExpression(false, true, aliasTarget) != 1)
            return Fail(lexer, kParseErrorCreateAliasTarget);
        return 1;
    }
    if (row->kind == kKvKeywordKindProperty && row->code == kCodeScript) {
        if (!KvLexerSkipWord(lexer, "only") || !KvLexerSkipWord(lexer, "stack"))
            return Fail(lexer, kParseErrorCreateCantCreate);
        flags |= kKvCreateFlagScriptOnly;
        objectType = kCodeStack;
        // A name that does not parse is given back to the lexer, so the end check that follows
        // finds those words and rejects the statement. The same check rejects anything written
        // after a valid name.
        if (!KvEnvironmentAtStatementEnd(lexer))
            name = ParseQuietExpression(lexer);
        if (!KvEnvironmentAtStatementEnd(lexer))
            return Fail(lexer, kParseErrorCreateCantCreate);
        return 1;
    }
    // The range 50 to 56 lets through seven codes, menu (51) among them. The chunk-kind test
    // matters as much as the number, since a property row may carry the same code.
    bool creatable = isChunkWord && (row->code == kCodeStack || row->code == kCodeBackground ||
                                     row->code == kCodeCard || row->code == kCodeGroup ||
                                     (row->code >= 50 && row->code <= 56) || row->code == kCodeWidget ||
                                     row->code == kCodeField);
    if (!creatable)
        return Fail(lexer, kParseErrorCreateCantCreate);
    objectType = row->code;
    // The skip calls in the condition consume a word when it matches, so the else branch goes back
    // to the probe. For a widget with no name, "as" is matched, the lexer is restored, and the
    // widget step below can read the same "as" again. Without the restore that step would fail.
    // "with" is tested for stacks alone, as it introduces a container just for them.
    KvScriptLexer probe(lexer);
    if (!KvEnvironmentAtStatementEnd(lexer) && !KvLexerSkipWord(lexer, "in") && !KvLexerSkipWord(lexer, "as") &&
        !(objectType == kCodeStack && KvLexerSkipWord(lexer, "with")))
        name = ParseQuietExpression(lexer);
    else
        lexer.restoreState(probe);
    // A widget can't be created without a kind, so "as" and its expression are required here, and
    // they come before the container.
    if (objectType == kCodeWidget) {
        if (!KvLexerSkipWord(lexer, "as") || lexer.parseExpression(false, true, widgetKind) != 1)
            return Fail(lexer, kParseErrorCreateCantCreate);
    }
    if (KvLexerSkipWord(lexer, "in") || (objectType == kCodeStack && KvLexerSkipWord(lexer, "with"))) {
        if (!KvEnvironmentParseChunk(lexer, container))
            return Fail(lexer, kParseErrorCreateContainer);
    }
    return 1;
}

// The path forms come first because they have no object type. The name is evaluated next, and a
// script only stack is made before the container is looked at, since its parse branch never reads
// one.
void KvCreateStatement::exec(KvExecutionContext &context) {
    KvAutoString nameText;
    if ((flags & kKvCreateFlagFolder) != 0) {
        if (context.evaluateNodeAsString(name, kErrorCreateFolderPath, nameText.OutRef()))
            KvFilesExecCreateFolder(context, nameText);
        return;
    }
    if ((flags & kKvCreateFlagAlias) != 0) {
        KvAutoString target;
        if (context.evaluateNodeAsString(name, kErrorCreateAliasPath, nameText.OutRef()) &&
            context.evaluateNodeAsString(aliasTarget, kErrorCreateFolderPath, target.OutRef()))
            KvFilesExecCreateAlias(context, target, nameText);
        return;
    }
    if (!OptionalString(context, name, kErrorCreateName, nameText))
        return;
    bool invisible = (flags & kKvCreateFlagVisible) == 0;
    if ((flags & kKvCreateFlagScriptOnly) != 0) {
        KvInterfaceExecCreateScriptOnlyStack(context, nameText);
        return;
    }
    KvObject *inside = nullptr;
    // The quiet resolve leaves inside null when the container names nothing. insideType is then 0,
    // and the checks below, which test whether a container was written and not whether it was
    // found, turn that into the container error.
    if (container != nullptr) {
        uint32_t partId = 0;
        container->resolveToObjectQuietly(context, inside, partId);
    }
    uint32_t insideType = inside != nullptr ? inside->getType() : 0;
    switch (objectType) {
    case kCodeStack:
        // Without a container the check is passed over and a null stack is handed on. A group as
        // container takes its own route, because the new stack is made with that group instead of
        // inside a stack.
        if (container != nullptr && insideType != kKvObjectTypeStack && insideType != kKvObjectTypeGroup) {
            context.throwError(kKvCreateErrorContainer);
            return;
        }
        if (insideType == kKvObjectTypeGroup) {
            KvInterfaceExecCreateStackWithGroup(context, static_cast<KvGroup *>(inside), nameText, invisible);
            return;
        }
        KvInterfaceExecCreateStack(context, static_cast<KvStack *>(inside), nameText, invisible);
        return;
    case kCodeCard:
        if (container != nullptr && insideType != kKvObjectTypeStack) {
            context.throwError(kKvCreateErrorContainer);
            return;
        }
        KvInterfaceExecCreateCard(context, nameText, static_cast<KvStack *>(inside));
        return;
    // What is not a stack or card is placed on a card or in a group. With no container written,
    // inside is null and the create function is left to choose the place.
    default:
        if (container != nullptr && insideType != kKvObjectTypeCard && insideType != kKvObjectTypeGroup) {
            context.throwError(kKvCreateErrorContainer);
            return;
        }
        if (objectType == kCodeWidget) {
            KvAutoName kind;
            if (!context.evaluateNodeAsName(widgetKind, kErrorCreateName, kind.OutRef()))
                return;
            KvInterfaceExecCreateWidget(context, nameText, kind.Get(), inside, invisible);
            return;
        }
        KvInterfaceExecCreateControl(context, nameText, objectType, inside, invisible);
        return;
    }
}

// --- clone -------------------------------------------------------------------

KvCloneStatement::KvCloneStatement() : object(nullptr), name(nullptr), visible(1) {}

KvCloneStatement::~KvCloneStatement() {
    delete object;
    delete name;
}

// The object is required, while the leading word for invisible and the "as" name are optional.
uint32_t KvCloneStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvEnvironmentNextIsFactorOfKind(lexer, kKvKeywordKindProperty)) {
        // The kind test has already read the token. A property word other than these three belongs
        // to what follows, so it is put back for the chunk parser.
        if (!lexer.tokenIs("invisible") && !lexer.tokenIs("hidden") && !lexer.tokenIs("inv")) {
            lexer.ungetToken();
        } else {
            visible = 0;
        }
    }
    if (!KvEnvironmentParseChunk(lexer, object))
        return Fail(lexer, kParseErrorCloneObject);
    // The error is reached just when "as" was read; without it the right side is not evaluated and
    // name stays null.
    if (KvLexerSkipWord(lexer, "as") && lexer.parseExpression(false, true, name) != 1)
        return Fail(lexer, kParseErrorCloneName);
    return 1;
}

// The source is resolved before the name is evaluated, so if both are bad the object's error is
// the one reported. The node stores visible, but the call takes the opposite sense, as the create
// calls do.
void KvCloneStatement::exec(KvExecutionContext &context) {
    KvObject *source = nullptr;
    if (!ResolveObject(context, object, kErrorCloneObject, source))
        return;
    KvAutoString nameText;
    if (!OptionalString(context, name, kErrorCloneName, nameText))
        return;
    KvInterfaceExecClone(context, source, nameText, visible == 0);
}

// --- delete ------------------------------------------------------------------

namespace {

// One piece of text to remove from a variable. finish is exclusive, so the length is finish minus
// start. key is used just to tell whether two ranges lie in the same text, and neither pointer is
// owned.
struct VariableRange {
    KvVariableReferenceNode *node;
    const void *key;
    uint32_t start;
    uint32_t finish;
};

// Ranges of one variable are merged and removed from the highest down, so
// each removes the text it named before anything moved.
void DeleteVariableRanges(KvExecutionContext &context, std::vector<VariableRange> &ranges) {
    // Ranges with the same key end up next to each other with the highest start first. Take 2-4,
    // 8-10 and 3-6 of one variable: they sort to 8-10, 3-6, 2-4. The first is removed alone, as 6
    // is below 8; the other two merge to 2-6 and are removed as four units at 2. Nothing removed
    // shifts a range still waiting.
    std::stable_sort(ranges.begin(), ranges.end(), [](const VariableRange &a, const VariableRange &b) {
        return a.key != b.key ? a.key < b.key : a.start > b.start;
    });
    for (size_t index = 0; index < ranges.size();) {
        VariableRange merged = ranges[index];
        size_t next = index + 1;
        // Touching ranges merge as well as overlapping ones: 2-5 followed by 0-2 becomes 0-5.
        // Merging keeps text named twice from being removed twice, which would take neighbouring
        // text with it.
        while (next < ranges.size() && ranges[next].key == merged.key && ranges[next].finish >= merged.start) {
            merged.start = std::min(merged.start, ranges[next].start);
            merged.finish = std::max(merged.finish, ranges[next].finish);
            next += 1;
        }
        // An empty range is skipped without a call. If a removal fails the loop ends there, and
        // ranges already removed stay removed.
        if (merged.finish > merged.start &&
            !merged.node->deleteRange(context, KvIndexRange{merged.start, merged.finish - merged.start}))
            return;
        index = next;
    }
}

} // namespace

KvDeleteStatement::KvDeleteStatement()
    : path(nullptr), targets(nullptr), variable(nullptr), folder(0), url(0), session(0) {}

KvDeleteStatement::~KvDeleteStatement() {
    delete path;
    KvChunkListDelete(targets);
    delete variable;
}

// Four forms are tried in order: a declared variable, the session, a file, folder or URL path, and
// last a list of chunks. The keyword forms must come before the chunk list, which accepts the
// absence of targets without an error.
uint32_t KvDeleteStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    bool declared = false;
    // Once one word has matched, the short circuit keeps the rest from being tried, so at most one
    // declaration word is consumed.
    for (const char *word : {"variable", "var", "local", "global", "constant"})
        declared = declared || KvLexerSkipWord(lexer, word);
    if (declared) {
        uint32_t type;
        // The name must be an unquoted token that already stands for a variable in the script;
        // naming an unknown one is a parse error, not a new variable.
        if (lexer.nextToken(type) != kKvLexerToken || lexer.isQuotedLiteral() ||
            !KvScriptFindVariable(lexer, lexer.getTokenName(), variable))
            return Fail(lexer, kParseErrorDeleteVariable);
        return variable->parseSubscripts(lexer) ? 1 : 0;
    }
    if (KvLexerSkipWord(lexer, "session")) {
        session = 1;
        return 1;
    }
    // The assignments inside the condition are deliberate: they run just after their word has
    // matched and yield 1, so the flag is set and the test succeeds in one step.
    if (KvLexerSkipWord(lexer, "file") || (KvLexerSkipWord(lexer, "folder") && (folder = 1)) ||
        (KvLexerSkipWord(lexer, "directory") && (folder = 1)) || (KvLexerSkipWord(lexer, "url") && (url = 1))) {
        if (lexer.parseExpression(false, true, path) != 1)
            return Fail(lexer, kParseErrorDeletePath);
        return 1;
    }
    // The result is not checked. Exec takes an empty list as a delete without targets.
    ParseQuietChunkList(lexer, true, targets);
    return 1;
}

// The order of the tests follows the forms in parse: variable, path, no targets, then chunks. For
// chunks, the first one decides whether variable text, object text or whole objects are removed,
// and the targets are resolved before the removal starts, so a bad one leaves the earlier ones in
// place.
void KvDeleteStatement::exec(KvExecutionContext &context) {
    if (variable != nullptr) {
        if (!variable->remove(context))
            context.status = kKvEngineStatusError;
        return;
    }
    if (path != nullptr) {
        KvAutoString text;
        if (!context.evaluateNodeAsString(path, kErrorDeletePath, text.OutRef()))
            return;
        if (url)
            KvNetworkExecDeleteUrl(context, text);
        else
            KvFilesExecDeleteFile(context, text);
        return;
    }
    if (targets == nullptr) {
        if (session) {
            context.throwError(kErrorDeleteSession);
            return;
        }
        KvInterfaceExecDelete(context);
        return;
    }
    if (targets->isVariableTextChunk()) {
        std::vector<VariableRange> ranges;
        // A chunk of another kind in the list throws the mixed error. The ranges are only
        // collected here, so nothing has been removed at that point.
        for (KvChunk *chunk = targets; chunk != nullptr; chunk = chunk->next) {
            if (!chunk->isVariableTextChunk()) {
                context.throwError(kErrorMixedChunks);
                return;
            }
            KvChunkTextTarget target;
            // The status left by the failed resolve is set back to normal, and delete then throws
            // its own error.
            if (!chunk->resolveVariableTextRange(context, false, true, target)) {
                context.status = kKvEngineStatusNormal;
                context.throwError(kErrorDeleteVariableChunk);
                return;
            }
            // Taken out of the target because DeleteVariableRanges uses the node after the target
            // has been released; this relies on the release leaving the node alive.
            KvVariableReferenceNode *node = target.variable;
            // Elements of one variable are separate texts.
            bool element = node->subscriptCount != 0 && node->subscriptCount != kKvSubscriptsNotAllowed;
            // For a plain variable the key is the variable itself, so char 1 of x and char 3 of x,
            // which are two nodes, share a key and are ordered together. For an element the key is
            // the node, so ranges in x[1] and x[2] are never merged although both belong to x.
            const void *key = element ? static_cast<const void *>(node) : node->resolveVariable(context, nullptr);
            ranges.push_back(VariableRange{node, key, target.mark.start, target.mark.finish});
            KvChunkTextTargetRelease(target);
        }
        DeleteVariableRanges(context, ranges);
        return;
    }
    // Needed by both remaining forms: a first target that can't be resolved ends the statement
    // before the text and object cases part.
    KvObject *first = nullptr;
    uint32_t partId = 0;
    if (!targets->resolveToObject(context, first, partId))
        return;
    if (NamesFieldOrButtonText(targets)) {
        // Every range is resolved before any text goes.
        std::vector<KvObjectTextRange> ranges;
        for (KvChunk *chunk = targets; chunk != nullptr; chunk = chunk->next) {
            if (!NamesFieldOrButtonText(chunk)) {
                context.throwError(kErrorMixedChunks);
                return;
            }
            KvChunkTextTarget target;
            if (!chunk->resolveObjectTextRange(context, false, true, target))
                return;
            // The part id travels with the range, since the object alone does not say which part's
            // text is meant. The offsets are copied out before the release.
            ranges.push_back(KvObjectTextRange{target.object, target.partId, target.mark.start, target.mark.finish});
            KvChunkTextTargetRelease(target);
        }
        // Unlike the variable ranges, these are passed on in script order, neither sorted nor
        // merged here.
        KvInterfaceExecDeleteObjectText(context, ranges);
        return;
    }
    // The first object was resolved above, so the loop starts at the second. The list is handed
    // over whole once the last one has resolved.
    std::vector<KvObject *> objects{first};
    for (KvChunk *chunk = targets->next; chunk != nullptr; chunk = chunk->next) {
        KvObject *object = nullptr;
        if (!chunk->resolveToObject(context, object, partId))
            return;
        objects.push_back(object);
    }
    KvInterfaceExecDeleteObjects(context, objects);
}

// --- define and undefine -----------------------------------------------------

KvDefineStatement::KvDefineStatement(bool isDefine) : object(nullptr), define(isDefine ? 1 : 0) {}

KvDefineStatement::~KvDefineStatement() { delete object; }

uint32_t KvDefineStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    const KvKeywordRow *row = nullptr;
    // The lookup is used in reverse: finding the word in the factor table is the failure. A name
    // that is quoted, is not a word, or is already a keyword there is refused.
    if (lexer.nextToken(type) != kKvLexerToken || lexer.isQuotedLiteral() || type != kKvCharClassWord ||
        lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken)
        return Fail(lexer, kParseErrorDefineWord);
    if (!KvLexerSkipWord(lexer, "of"))
        KvLexerSkipWord(lexer, "on");
    if (!KvEnvironmentParseChunk(lexer, object))
        return Fail(lexer, kParseErrorDefineObject);
    return 1;
}

void KvDefineStatement::exec(KvExecutionContext &) {}

// --- select ------------------------------------------------------------------

namespace {
// These are compared with the code of a preposition row from the factor table. The value 3, set by
// the constructor, is what remains when no preposition is written, and exec then selects the
// target itself.
constexpr uint32_t kPrepositionAfter = 1;
constexpr uint32_t kPrepositionBefore = 4;
} // namespace

KvSelectStatement::KvSelectStatement() : preposition(3), text(0), targets(nullptr) {}

KvSelectStatement::~KvSelectStatement() { KvChunkListDelete(targets); }

// Reads "empty", or an optional "the text of" or preposition followed by the targets.
uint32_t KvSelectStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvEnvironmentAtStatementEnd(lexer))
        return Fail(lexer, kParseErrorSelectNothing);
    // This is the one successful parse that leaves targets null, and exec relies on that to clear
    // the selection.
    if (KvLexerSkipWord(lexer, "empty"))
        return 1;
    // "the" may introduce "the text of" or belong to the target itself, which is not known until
    // the next word is read. The saved lexer lets the last branch give it back.
    KvScriptLexer start(lexer);
    bool sawThe = KvLexerSkipWord(lexer, "the");
    if (KvLexerSkipWord(lexer, "text")) {
        text = 1;
        if (!KvLexerSkipWord(lexer, "of"))
            KvLexerSkipWord(lexer, "on");
    } else if (KvEnvironmentNextIsFactorOfKind(lexer, kKvKeywordKindPreposition)) {
        // The kind test left the preposition as the current token, so it can be looked up again
        // here for its code.
        const KvKeywordRow *row = nullptr;
        lexer.lookupKeyword(kKvKeywordTableFactors, row);
        preposition = row != nullptr ? row->code : 3;
        if (KvLexerSkipWord(lexer, "text"))
            text = 1;
        if (!KvLexerSkipWord(lexer, "of"))
            KvLexerSkipWord(lexer, "on");
    } else if (sawThe) {
        lexer.restoreState(start);
    }
    // Not parsed quietly as in delete and copy: a select without targets has no meaning, so the
    // errors inside the list are kept and this one is added.
    if (!KvParseChunkList(lexer, true, targets) || targets == nullptr)
        return Fail(lexer, kParseErrorSelectChunks);
    return 1;
}

// Tries the cases from special to general: nothing, the whole text of a field or button, several
// objects, a range or insertion point in text, and last one single object.
void KvSelectStatement::exec(KvExecutionContext &context) {
    if (targets == nullptr) {
        KvInterfaceExecSelectEmpty(context);
        return;
    }
    KvObject *first = nullptr;
    if (text && preposition == 3) {
        if (!ResolveObject(context, targets, kErrorSelectObject, first))
            return;
        // The type is tested before the static_cast below, which does no check of its own; another
        // object would be treated as a field.
        if (first->getType() != kKvObjectTypeField && first->getType() != kKvObjectTypeButton) {
            context.throwError(kErrorNoTextInField);
            return;
        }
        if (first->getType() == kKvObjectTypeButton) {
            KvInterfaceExecSelectAllTextOfButton(context, first);
        } else {
            KvField *field = static_cast<KvField *>(first);
            // From 0 to the length of the paragraphs covers the entire text.
            field->selectRange(0, field->getParagraphsLength(nullptr), true, true);
        }
        return;
    }
    if (!text && targets->next != nullptr) {
        std::vector<KvObject *> objects;
        for (KvChunk *chunk = targets; chunk != nullptr; chunk = chunk->next) {
            KvObject *object = nullptr;
            if (!ResolveObject(context, chunk, kErrorSelectObject, object))
                return;
            objects.push_back(object);
        }
        KvInterfaceExecSelectObjects(context, objects);
        return;
    }
    if (!ResolveObject(context, targets, kErrorSelectObject, first))
        return;
    // A preposition is enough to make this a text selection: "before field 1" has no text units
    // but still needs a place in the field's text.
    if (targets->hasTextUnits() || preposition == kPrepositionBefore || preposition == kPrepositionAfter) {
        if (first->getType() != kKvObjectTypeField && first->getType() != kKvObjectTypeButton) {
            context.throwError(kErrorNoTextInField);
            return;
        }
        // Filled with nulls and zeros so that the copies and the release below work on defined
        // values if the resolve fails early.
        KvChunkTextTarget target{nullptr, nullptr, nullptr, 0, 0, KvTextMark{nullptr, 0, 0, 0}};
        bool resolved = targets->resolveObjectTextRange(context, false, false, target);
        // The values are copied out and the target released before the result is tested, so that
        // the early return leaks nothing.
        uint32_t partId = target.partId, start = target.mark.start, finish = target.mark.finish;
        KvChunkTextTargetRelease(target);
        if (!resolved)
            return;
        if (first->getType() == kKvObjectTypeButton) {
            // A button is given the part and the start of the range; the preposition and the end
            // play no part here.
            KvInterfaceExecSelectTextOfButton(context, first, partId, start);
            return;
        }
        // Before a chunk is its start, after it its end.
        if (preposition == kPrepositionBefore)
            finish = start;
        else if (preposition == kPrepositionAfter)
            start = finish;
        // With a preposition both ends are equal by now, which makes an insertion point: for the
        // range 4-9, before gives 4-4 and after gives 9-9.
        static_cast<KvField *>(first)->selectRange(int32_t(start), int32_t(finish), true, true);
        return;
    }
    KvInterfaceExecSelectObjects(context, {first});
}

// --- undo, redo, paste -------------------------------------------------------

namespace {

// A paste that can't be done puts a message in the result instead of throwing, so the script goes
// on. After a successful one, the long id of the last pasted object is stored in it; when no
// object is reported, it is left alone.
void Paste(KvExecutionContext &context) {
    KvObject *last = nullptr;
    if (g_dispatcher == nullptr || !g_dispatcher->paste(last, true)) {
        context.storeResultCString("can't paste (empty clipboard or locked destination)");
        return;
    }
    KvAutoString id;
    if (last == nullptr)
        return;
    // An object was pasted but its id could not be built. This is treated as an engine error,
    // unlike the failed paste above.
    if (!last->getLongId(id.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    context.storeInIt(KvValueRef(id.Get()));
}

// The field that holds the text selection, when one does.
KvField *SelectingField() {
    // A field that is active but has nothing selected gives null as well, so copy and cut then
    // turn to the selection outside the field.
    KvField *field = KvFieldCast(KvObjectHandleGet(g_activeField));
    return field != nullptr && field->hasSelection() ? field : nullptr;
}

} // namespace

uint32_t KvUndoStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    return 1;
}

void KvUndoStatement::exec(KvExecutionContext &context) {
    if (code == kKvStatementCodeUndo)
        KvInterfaceExecUndo(context);
    else if (code == kKvStatementCodePaste)
        Paste(context);
}

// --- copy and cut ------------------------------------------------------------

KvCopyStatement::KvCopyStatement(bool isCut) : sources(nullptr), destination(nullptr), cut(isCut) {}

KvCopyStatement::~KvCopyStatement() {
    KvChunkListDelete(sources);
    delete destination;
}

// Sources and destination are both optional. Without "to" the destination stays null, and exec
// uses the pasteboard.
uint32_t KvCopyStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    ParseQuietChunkList(lexer, false, sources);
    if (KvLexerSkipWord(lexer, "to") && !KvEnvironmentParseChunk(lexer, destination))
        return Fail(lexer, kParseErrorCopyDestination);
    return 1;
}

void KvCopyStatement::exec(KvExecutionContext &context) {
    if (sources == nullptr) {
        // Selected text in the active field takes precedence over selected objects.
        if (KvField *field = SelectingField()) {
            if (cut)
                field->cutSelection();
            else
                field->copySelection();
            return;
        }
        KvPasteboardExecCopySelection(context, cut);
        return;
    }
    KvObject *first = nullptr;
    uint32_t partId = 0;
    if (!sources->resolveToObject(context, first, partId))
        return;
    // Text is copied from one chunk of one field at a time; a longer list that begins with text is
    // refused.
    if (sources->isTextChunk()) {
        if (sources->next != nullptr) {
            context.throwError(kErrorMixedChunks);
            return;
        }
        if (first->getType() != kKvObjectTypeField) {
            context.throwError(kErrorNoTextInField);
            return;
        }
        KvChunkTextTarget target{nullptr, nullptr, nullptr, 0, 0, KvTextMark{nullptr, 0, 0, 0}};
        bool resolved = sources->resolveObjectTextRange(context, false, false, target);
        // The part id of the target is passed on as the card, so the field works on the text
        // belonging to that card.
        uint32_t card = target.partId, start = target.mark.start, finish = target.mark.finish;
        KvChunkTextTargetRelease(target);
        if (!resolved) {
            // The resolve can fail with or without raising an error. Throwing just in the second
            // case keeps a more exact error from being covered by this general one.
            if (!context.isFailed())
                context.throwError(kErrorCopyText);
            return;
        }
        KvField *field = static_cast<KvField *>(first);
        if (cut)
            field->cutRange(card, int32_t(start), int32_t(finish));
        else
            field->copyRange(card, int32_t(start), int32_t(finish));
        return;
    }
    std::vector<KvObject *> objects;
    std::vector<uint32_t> partIds;
    // Starts again from the first source, although it was resolved above, so that objects and
    // partIds stay in step: index i of one belongs to index i of the other. A text chunk later in
    // the list is caught here.
    for (KvChunk *chunk = sources; chunk != nullptr; chunk = chunk->next) {
        if (chunk->isTextChunk()) {
            context.throwError(kErrorMixedChunks);
            return;
        }
        KvObject *object = nullptr;
        // The quiet form raises nothing itself, so a null object is what signals failure, and the
        // statement throws its own code.
        chunk->resolveToObjectQuietly(context, object, partId);
        if (object == nullptr) {
            context.throwError(kErrorCopyObject);
            return;
        }
        objects.push_back(object);
        partIds.push_back(partId);
    }
    if (destination == nullptr) {
        KvPasteboardExecCopyObjects(context, objects, partIds, cut);
        return;
    }
    KvObject *to = nullptr;
    // partId serves as scratch space here; the ids that matter are already in partIds.
    destination->resolveToObjectQuietly(context, to, partId);
    if (to == nullptr) {
        context.throwError(kErrorCopyObject);
        return;
    }
    // With a destination the objects go straight to it, and the part ids, needed for the
    // pasteboard, are not passed.
    cut ? KvInterfaceExecCutObjects(context, objects, to) : KvInterfaceExecCopyObjects(context, objects, to);
}

// --- family ------------------------------------------------------------------

KvStatementNode *KvObjectStatementCreate(uint32_t code) {
    // The new form used here gives null when memory runs out, so the caller must test the result.
    // Otherwise the caller receives a new node.
    switch (code) {
    case kKvStatementCodeCreate:
        return new (std::nothrow) KvCreateStatement();
    case kKvStatementCodeClone:
        return new (std::nothrow) KvCloneStatement();
    case kKvStatementCodeDelete:
        return new (std::nothrow) KvDeleteStatement();
    case kKvStatementCodeDefine:
        return new (std::nothrow) KvDefineStatement(true);
    case kKvStatementCodeUndefine:
        return new (std::nothrow) KvDefineStatement(false);
    case kKvStatementCodeSelect:
        return new (std::nothrow) KvSelectStatement();
    // These verbs take no words after them, so one class serves them and keeps the code to tell
    // them apart.
    case kKvStatementCodeUndo:
    case kKvStatementCodeRedo:
    case kKvStatementCodePaste:
        return new (std::nothrow) KvUndoStatement(code);
    case kKvStatementCodeCopy:
        return new (std::nothrow) KvCopyStatement(false);
    case kKvStatementCodeCut:
        return new (std::nothrow) KvCopyStatement(true);
    // The group family builds its own nodes; the codes are listed here so that they don't fall
    // through to the default.
    case kKvStatementCodeGroup:
    case kKvStatementCodeUngroup:
    case kKvStatementCodeRelayer:
        return KvGroupStatementCreate(code);
    default:
        // A code unknown here is not yet an error: the input family gets its turn and its answer
        // is returned as it is.
        return KvInputStatementCreate(code);
    }
}
