/*
 * Parses text as an object chunk and resolves it, with error recording suppressed meanwhile.
 */
#include "engine/script/object_text.h"

#include "engine/script/chunk_node.h"
#include "engine/script/execution_context.h"
#include "engine/script/lexer.h"
#include "engine/script/script_state.h"

KvObject *KvResolveChunkFromString(KvExecutionContext &context, KvStringRef text) {
    if (text == nullptr)
        return nullptr;
    KvScriptLexer lexer(context, text);
    KvChunk chunk(false);
    g_errorSuppressCount++;
    uint32_t type;
    // Anything left over after the chunk makes the text name no object.
    bool parsed = chunk.parse(lexer) == 1 && lexer.nextToken(type) == kKvLexerEndOfScript;
    KvObject *object = nullptr;
    uint32_t partId = 0;
    uint32_t savedStatus = context.status;
    if (parsed)
        chunk.resolveToObjectQuietly(context, object, partId);
    // A failed lookup must not fail the statement being run.
    context.status = savedStatus;
    g_errorSuppressCount--;
    return object;
}
