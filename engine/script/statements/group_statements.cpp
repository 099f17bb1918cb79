#include "engine/script/statements/group_statements.h"

#include <new>
#include <vector>

#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_grouping.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/object_statements.h"
#include "engine/script/core/script_state.h"

namespace {

// Parse errors kept out of the list; the lexer goes back when nothing
// parsed.
template <typename Parse>
bool ParseQuietly(KvScriptLexer &lexer, Parse parse) {
    KvScriptLexer saved(lexer);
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

KvStatementNode *KvGroupStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeGroup:
        return new (std::nothrow) KvGroupStatement();
    case kKvStatementCodeUngroup:
        return new (std::nothrow) KvUngroupStatement();
    default:
        return nullptr;
    }
}
