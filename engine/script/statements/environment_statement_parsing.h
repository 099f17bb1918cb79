// Parsing and resolving helpers shared by the environment statements.
#pragma once

#include <cstdint>

class KvChunk;
class KvExecutionContext;
class KvObject;
class KvScriptLexer;
struct KvKeywordRow;

// The next token's row in the keyword table; the token stays read only
// when it has one (of the kind, when the kind is not zero).
const KvKeywordRow *KvEnvironmentNextKeyword(KvScriptLexer &lexer, uint32_t table);
// The next token is a factor keyword of the kind; read when it is.
bool KvEnvironmentNextIsFactorOfKind(KvScriptLexer &lexer, uint32_t kind);
// Nothing but the line end or the script end follows.
bool KvEnvironmentAtStatementEnd(const KvScriptLexer &lexer);
// A new object chunk parsed from the lexer (null when it did not parse).
bool KvEnvironmentParseChunk(KvScriptLexer &lexer, KvChunk *&r_chunk);
// The chunk's object; a chunk that does not resolve throws the code.
bool KvEnvironmentResolveObject(KvExecutionContext &context, KvChunk *chunk, uint16_t code, KvObject *&r_object);
