// "there is [not] [a] file|folder|directory|url|process X" and
// "there is [not] [a] <object>".
#include <new>

#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/existence_ops.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/functions/operators.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"

namespace {

// The first three are reported while parsing. kErrorThereName belongs to eval, for a file, folder
// or process name that cannot be evaluated.
enum : uint16_t {
    kErrorThereOperand = 416,
    kErrorThereIs = 417,
    kErrorThereObject = 418,
    kErrorThereName = 591,
};

constexpr uint32_t kKeywordTableThere = 28;

// Codes of keyword table 28.
enum : uint32_t {
    kThereObject = 0,
    kThereFolder = 1,
    kThereFile = 2,
    kThereProcess = 3,
};

} // namespace

KvThereOperator::KvThereOperator() : mode(kThereObject), negated(false) {
    rank = 13;
}

// Begins at "is", so "there" must already have been taken from the lexer. Success returns
// kKvParseOperandRead instead of 1, because the operand has been read here and stored in right.
uint32_t KvThereOperator::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!KvOperatorNextWord(lexer) || !lexer.tokenIs("is"))
        return KvOperatorParseFail(lexer, kErrorThereIs);
    if (!KvOperatorNextWord(lexer))
        return KvOperatorParseFail(lexer, kErrorThereObject);
    // "there is no file x" and "there is not a file x" both set negated. The word after the
    // negation is fetched at once, as the tests below look at the current token.
    if (lexer.tokenIs("not") || lexer.tokenIs("no")) {
        negated = true;
        if (!KvOperatorNextWord(lexer))
            return KvOperatorParseFail(lexer, kErrorThereObject);
    }
    if ((lexer.tokenIs("a") || lexer.tokenIs("an")) && !KvOperatorNextWord(lexer))
        return KvOperatorParseFail(lexer, kErrorThereObject);
    const KvKeywordRow *row = nullptr;
    // A word from the table selects the mode, and an expression for the name must follow. Any
    // other word, such as "button" in "there is a button 1", has to be part of an object
    // reference.
    if (lexer.lookupKeyword(kKeywordTableThere, row) == kKvLexerToken) {
        mode = row->code;
        if (lexer.parseExpression(true, false, right) != 1)
            return KvOperatorParseFail(lexer, kErrorThereOperand);
        return kKvParseOperandRead;
    }
    // The word was read only to look it up. It is put back so that the chunk parser sees the
    // reference from its start.
    lexer.ungetToken();
    KvChunk *chunk = new (std::nothrow) KvChunk(false);
    // The chunk is attached before it is parsed, so the node holds it even if parsing fails. A
    // text chunk is refused after parsing, since this mode asks about objects only.
    right = chunk;
    if (chunk == nullptr || chunk->parse(lexer) != 1 || chunk->isTextChunk())
        return KvOperatorParseFail(lexer, kErrorThereObject);
    return kKvParseOperandRead;
}

void KvThereOperator::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    bool result = false;
    if (right == nullptr) {
        // Only a node that never parsed lacks its operand.
        context.status = kKvEngineStatusError;
        return;
    }
    if (mode == kThereObject) {
        // parse made the operand a chunk node in this mode.
        KvChunk &chunk = *static_cast<KvChunk *>(right);
        // The negated question has a routine of its own; the positive answer is not inverted here.
        // The same holds for files, processes and folders below.
        if (negated)
            KvInterfaceEvalDoesNotExist(context, chunk, result);
        else
            KvInterfaceEvalExists(context, chunk, result);
    } else {
        KvAutoString name;
        if (!context.evaluateNodeAsString(right, kErrorThereName, name.OutRef()))
            return;
        switch (mode) {
        case kThereFile:
            (negated ? KvFilesEvalThereIsNoFile : KvFilesEvalThereIsAFile)(context, name, result);
            break;
        case kThereProcess:
            (negated ? KvFilesEvalThereIsNoProcess : KvFilesEvalThereIsAProcess)(context, name, result);
            break;
        default: // a folder, directory or url
            (negated ? KvFilesEvalThereIsNoFolder : KvFilesEvalThereIsAFolder)(context, name, result);
            break;
        }
        // After a failure the result means nothing, so it must not reach r_value.
        if (context.isFailed())
            return;
    }
    KvOperatorSetBool(r_value, result);
}
