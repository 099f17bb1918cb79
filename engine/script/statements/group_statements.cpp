/*
 * Parses and runs the statements that group controls, ungroup a group and move a control to
 * another layer. Each parse stores chunk nodes that the statement owns, and its exec resolves them
 * to objects and hands these to the interface functions. Grouping and ungrouping accept a missing
 * operand and then act on the selection, whereas relayering reports a parse error when its
 * operands are missing. KvGroupStatementCreate builds the right node from a statement code.
 */
#include "engine/script/statements/group_statements.h"

#include <cstdint>
#include <new>
#include <vector>

#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_grouping.h"
#include "engine/script/exec/interface_marking.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/object_statements.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"

namespace {

// Parse errors kept out of the list; the lexer goes back when nothing
// parsed.
template <typename Parse>
bool ParseQuietly(KvScriptLexer &lexer, Parse parse) {
    KvScriptLexer saved(lexer);
    // A counter rather than a flag, so a quiet parse inside another one does not switch errors
    // back on early.
    g_errorSuppressCount += 1;
    bool parsed = parse();
    g_errorSuppressCount -= 1;
    if (!parsed)
        lexer.restoreState(saved);
    return parsed;
}

} // namespace

KvGroupStatement::~KvGroupStatement() { KvChunkListDelete(targets); }

uint32_t KvGroupStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // A list that does not parse is no error: whatever was built is deleted, targets becomes null,
    // and exec then groups the selection. The lexer is back where it started, so the tokens are
    // left for the next statement.
    if (!ParseQuietly(lexer, [&] { return KvParseChunkList(lexer, false, targets); })) {
        KvChunkListDelete(targets);
        targets = nullptr;
    }
    return 1;
}

void KvGroupStatement::exec(KvExecutionContext &context) {
    context.line = line;
    context.column = column;
    if (targets == nullptr) {
        KvInterfaceExecGroupSelection(context);
        return;
    }
    // All the chunks are resolved before anything is grouped, so one that fails leaves every
    // control as it was.
    std::vector<KvObject *> objects;
    for (KvChunk *chunk = targets; chunk != nullptr; chunk = chunk->next) {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        if (!chunk->resolveToObject(context, object, partId))
            return;
        objects.push_back(object);
    }
    KvInterfaceExecGroupControls(context, objects);
}

KvUngroupStatement::~KvUngroupStatement() { delete group; }

uint32_t KvUngroupStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvEnvironmentAtStatementEnd(lexer))
        return 1;
    if (!ParseQuietly(lexer, [&] { return KvEnvironmentParseChunk(lexer, group); })) {
        // Null is how exec recognises the selection form, so a partly built chunk must not remain
        // here.
        delete group;
        group = nullptr;
    }
    return 1;
}

void KvUngroupStatement::exec(KvExecutionContext &context) {
    if (group == nullptr) {
        KvInterfaceExecUngroupSelection(context);
        return;
    }
    KvObject *object = nullptr;
    if (!KvEnvironmentResolveObject(context, group, kKvGroupErrorUngroupObject, object))
        return;
    if (object->getType() != kKvObjectTypeGroup) {
        context.throwError(kKvGroupErrorNotAGroup);
        return;
    }
    KvInterfaceExecUngroupObject(context, object);
}

// --- relayer ------------------------------------------------------------------

namespace {

// Tells exec which operand was parsed: layer for the first, target for the second, and none for
// the third.
enum : uint8_t {
    kFormLayer = 1,
    kFormObject = 2,
    kFormOwner = 3,
};

enum : uint16_t {
    kParseErrorRelayerObject = 519,
    kParseErrorRelayerFrontBack = 520,
    kParseErrorRelayerTarget = 521,
};

uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

} // namespace

KvRelayerStatement::~KvRelayerStatement() {
    delete object;
    delete layer;
    delete target;
}

// Reads the control, then the relation, then what it is relative to. "before" and "after" are
// followed directly by that operand, while "to front" and "to back" need an "of" in between.
uint32_t KvRelayerStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!KvEnvironmentParseChunk(lexer, object))
        return FailAt(lexer, kParseErrorRelayerObject);
    if (KvLexerSkipWord(lexer, "before")) {
        relation = kKvRelayerBefore;
    } else if (KvLexerSkipWord(lexer, "after")) {
        relation = kKvRelayerAfter;
    } else if (KvLexerSkipWord(lexer, "to")) {
        if (KvLexerSkipWord(lexer, "front"))
            relation = kKvRelayerToFront;
        else if (KvLexerSkipWord(lexer, "back"))
            relation = kKvRelayerToBack;
        else
            return FailAt(lexer, kParseErrorRelayerFrontBack);
        if (!KvLexerSkipWord(lexer, "of"))
            return FailAt(lexer, kParseErrorRelayerTarget);
    }
    // "layer" and "owner" are tested before the general chunk parse, which would otherwise get to
    // read these words first.
    if (KvLexerSkipWord(lexer, "layer")) {
        form = kFormLayer;
        return lexer.parseExpression(false, true, layer) == 1 ? 1 : FailAt(lexer, kParseErrorRelayerTarget);
    }
    if (KvLexerSkipWord(lexer, "owner")) {
        form = kFormOwner;
        return 1;
    }
    form = kFormObject;
    return KvEnvironmentParseChunk(lexer, target) ? 1 : FailAt(lexer, kParseErrorRelayerTarget);
}

void KvRelayerStatement::exec(KvExecutionContext &context) {
    KvObject *control = nullptr;
    uint32_t partId = 0;
    // A null object is treated like a failed resolve, so the calls below get a real control.
    if (!object->resolveToObject(context, control, partId) || control == nullptr) {
        context.throwError(kKvInterfaceErrorRelayerObject);
        return;
    }
    KvRelayerRelation how = KvRelayerRelation(relation);
    if (form == kFormLayer) {
        uint32_t number = 0;
        if (!context.evaluateNodeAsUnsigned(layer, kKvInterfaceErrorRelayerLayer, number))
            return;
        // The layer is passed on as a signed number. 5 stays 5, but a value above INT32_MAX, such
        // as 3000000000, would not fit and is passed as 0.
        KvInterfaceExecRelayerToLayer(context, how, control, partId, number > INT32_MAX ? 0 : int32_t(number));
        return;
    }
    if (form == kFormOwner) {
        KvInterfaceExecRelayerToOwner(context, how, control, partId);
        return;
    }
    KvObject *other = nullptr;
    uint32_t otherPartId = 0;
    if (!target->resolveToObject(context, other, otherPartId) || other == nullptr) {
        context.throwError(kKvInterfaceErrorRelayerNoTarget);
        return;
    }
    KvInterfaceExecRelayerToObject(context, how, control, partId, other, otherPartId);
}

// Null means either a code that is not handled here or a failed allocation. The caller owns the
// node it gets.
KvStatementNode *KvGroupStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeRelayer:
        return new (std::nothrow) KvRelayerStatement();
    case kKvStatementCodeGroup:
        return new (std::nothrow) KvGroupStatement();
    case kKvStatementCodeUngroup:
        return new (std::nothrow) KvUngroupStatement();
    default:
        return nullptr;
    }
}
