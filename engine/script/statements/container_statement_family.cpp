/*
 * Turns a statement code into a new, still empty statement object and supplies two lexer helpers
 * that the statements' parse methods share. The object gets its operands later, when its parse
 * method runs; the creator passes on only what the code itself decides, such as combine or split.
 * Both helpers report a mismatch by returning false, but only the word helper puts the token back.
 */
#include <new>

#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/container_statements.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/core/variable_references.h"

// Clearing the chunk's pointer passes ownership to the caller; otherwise the local chunk would
// free the reference on return. On failure the lexer is not moved back, so a caller with another
// form to try must restore it.
bool KvParsePlainVariable(KvScriptLexer &lexer, KvVariableReferenceNode *&r_variable) {
    KvChunk chunk(true);
    if (chunk.parse(lexer) != 1 || !chunk.isPlainSource() || chunk.sourceVariable == nullptr)
        return false;
    r_variable = chunk.sourceVariable;
    chunk.sourceVariable = nullptr;
    return true;
}

// Because a mismatch is put back, calls can be chained to test alternatives, as with `with`, `by`
// and `using`.
bool KvSkipPlainWord(KvScriptLexer &lexer, const char *word) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    if (type == kKvCharClassWord && !lexer.isQuotedLiteral() && lexer.tokenIs(word))
        return true;
    lexer.ungetToken();
    return false;
}

KvStatementNode *KvContainerStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeAdd:
    case kKvStatementCodeSubtract:
    case kKvStatementCodeMultiply:
    case kKvStatementCodeDivide:
        return KvArithmeticStatementCreate(code);
    case kKvStatementCodeCombine:
    case kKvStatementCodeSplit:
        return new (std::nothrow) KvCombineStatement(code == kKvStatementCodeCombine);
    case kKvStatementCodeUnion:
        return new (std::nothrow) KvSetOperationStatement(kKvSetUnion);
    case kKvStatementCodeIntersect:
        return new (std::nothrow) KvSetOperationStatement(kKvSetIntersect);
    case kKvStatementCodeDifference:
        return new (std::nothrow) KvSetOperationStatement(kKvSetDifference);
    case kKvStatementCodeSymmetric:
        return new (std::nothrow) KvSetOperationStatement(kKvSetSymmetricDifference);
    case kKvStatementCodeFind:
        return new (std::nothrow) KvFindStatement();
    case kKvStatementCodeMark:
    case kKvStatementCodeUnmark:
        return new (std::nothrow) KvMarkStatement(code == kKvStatementCodeMark);
    case kKvStatementCodeSort:
        return new (std::nothrow) KvSortStatement();
    case kKvStatementCodeConvert:
        return new (std::nothrow) KvConvertStatement();
    case kKvStatementCodeReplace:
        return new (std::nothrow) KvReplaceStatement();
    case kKvStatementCodeFilter:
        return new (std::nothrow) KvFilterStatement();
    case kKvStatementCodeEncrypt:
    case kKvStatementCodeDecrypt:
        // The flag is true for decrypt, the second code of the pair, unlike combine and mark,
        // where true stands for the first.
        return new (std::nothrow) KvEncryptStatement(code == kKvStatementCodeDecrypt);
    default:
        return nullptr;
    }
}
