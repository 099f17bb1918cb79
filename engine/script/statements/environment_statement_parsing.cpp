/*
 * Small helpers for reading keywords, testing for the end of a statement, and parsing and
 * resolving object chunks. The keyword readers consume a token only on a match, so callers can try
 * one alternative after another. The chunk helpers set their out parameter to null on failure.
 */
#include "engine/script/statements/environment_statement_parsing.h"

#include <new>

#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"

const KvKeywordRow *KvEnvironmentNextKeyword(KvScriptLexer &lexer, uint32_t table) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return nullptr;
    const KvKeywordRow *row = nullptr;
    if (!lexer.isQuotedLiteral() && lexer.lookupKeyword(table, row) == kKvLexerToken && row != nullptr)
        return row;
    lexer.ungetToken();
    return nullptr;
}

bool KvEnvironmentNextIsFactorOfKind(KvScriptLexer &lexer, uint32_t kind) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    const KvKeywordRow *row = nullptr;
    if (!lexer.isQuotedLiteral() && lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken &&
        row->kind == kind)
        return true;
    lexer.ungetToken();
    return false;
}

bool KvEnvironmentAtStatementEnd(const KvScriptLexer &lexer) {
    // Reads ahead on a copy, so the caller's lexer does not move.
    KvScriptLexer probe(lexer);
    uint32_t type;
    // A one-line if goes on with its else.
    return probe.nextToken(type) != kKvLexerToken || (!probe.isQuotedLiteral() && probe.tokenIs("else"));
}

bool KvEnvironmentParseChunk(KvScriptLexer &lexer, KvChunk *&r_chunk) {
    r_chunk = new (std::nothrow) KvChunk(false);
    if (r_chunk != nullptr && r_chunk->parse(lexer) == 1)
        return true;
    delete r_chunk;
    // Keeps the caller's field from holding a freed chunk that its destructor would delete again.
    r_chunk = nullptr;
    return false;
}

bool KvEnvironmentResolveObject(KvExecutionContext &context, KvChunk *chunk, uint16_t code, KvObject *&r_object) {
    r_object = nullptr;
    uint32_t partId = 0;
    if (chunk != nullptr && chunk->resolveToObject(context, r_object, partId) && r_object != nullptr)
        return true;
    // A failed resolve may have written to r_object, so it is cleared again.
    r_object = nullptr;
    context.throwError(code);
    return false;
}
