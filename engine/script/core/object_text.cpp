/*
 * Parses a text as one object chunk and resolves it; the two shorter forms only reduce the
 * detailed answer to a bool or a pointer.
 */
#include "engine/script/core/object_text.h"

#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"

KvChunkResolution KvResolveChunkFromStringWhy(KvExecutionContext &context, KvStringRef text,
                                              KvChunkObject &r_object) {
    if (text == nullptr)
        return kKvChunkNotAChunk;
    KvScriptLexer lexer(context, text);
    KvChunk chunk(false);
    // A counter, so calls can nest; KvScriptErrorList takes no entry while it is not 0. No return
    // may come between here and the decrement.
    g_errorSuppressCount++;
    uint32_t type;
    // A further token after the chunk makes the whole text no chunk.
    bool parsed = chunk.parse(lexer) == 1 && lexer.nextToken(type) == kKvLexerEndOfScript;
    KvChunkObject found{nullptr, 0};
    uint32_t savedStatus = context.status;
    bool resolved = parsed && chunk.resolveToObjectRecord(context, found) && found.object != nullptr;
    context.status = savedStatus;
    g_errorSuppressCount--;
    if (resolved)
        r_object = found;
    return resolved ? kKvChunkResolved : parsed ? kKvChunkNoObject : kKvChunkNotAChunk;
}

bool KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text, KvChunkObject &r_object) {
    return KvResolveChunkFromStringWhy(context, text, r_object) == kKvChunkResolved;
}

KvObject *KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text) {
    KvChunkObject found{nullptr, 0};
    return KvResolveChunkFromString(context, text, found) ? found.object : nullptr;
}
