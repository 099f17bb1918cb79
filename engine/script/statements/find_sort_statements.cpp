// find, mark and unmark, sort and convert.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/statements/container_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/date_time.h"
#include "engine/script/exec/interface_find_sort.h"
#include "engine/script/exec/interface_marking.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_sort.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Keyword tables of these statements.
enum : uint32_t {
    // Each number selects the table a lookup searches, so the same word can carry a different code
    // in each statement.
    kTableConvertFormats = 4,
    kTableFindModes = 9,
    kTableMark = 15,
    kTableSort = 24,
};

// Words of the mark table.
enum : uint32_t {
    kMarkAll = 1,
    kMarkBy = 2,
    kMarkCards = 3,
    kMarkFinding = 4,
    kMarkWhere = 5,
};

// Words of the sort table that are no sort type or direction.
enum : uint32_t {
    kSortOf = 1,
    kSortBy = 2,
    kSortLines = 3,
    kSortItems = 4,
    kSortMarked = 5,
    kSortCards = 6,
};

// Words of the convert table.
enum : uint32_t {
    // Time and date are bases to which an adjective code of 1 to 4 is added: time gives 8 to 11
    // and date 12 to 15, so the sums do not overlap. English or system adds 1000 or 2000 on top.
    // Codes below kFormatSeconds are the adjectives.
    kFormatSeconds = 5,
    kFormatDateItems = 6,
    kFormatTime = 7,
    kFormatDate = 11,
    kFormatEnglish = 1000,
    kFormatSystem = 2000,
};

// The kParseError codes are reported at a token while parsing, and the kError codes are used while
// a statement runs.
enum : uint16_t {
    kParseErrorConvertAnd = 58,
    kParseErrorConvertSource = 59,
    kParseErrorConvertNoFormat = 60,
    kParseErrorConvertBadFormat = 61,
    kParseErrorConvertTo = 62,
    kParseErrorFindField = 130,
    kParseErrorFindText = 131,
    kParseErrorFindNothing = 132,
    kParseErrorMarkField = 228,
    kParseErrorMarkText = 229,
    kParseErrorMarkCondition = 230,
    kParseErrorMarkCardsAlone = 231,
    kParseErrorMarkNothing = 232,
    kParseErrorMarkByFinding = 233,
    kParseErrorMarkFindingAlone = 234,
    kParseErrorMarkCardsWord = 235,
    kParseErrorMarkCard = 236,
    kParseErrorSortKey = 383,
    kParseErrorSortContainer = 384,
    kParseErrorSortNothing = 385,
    kErrorConvertSource = 122,
    kErrorConvertStore = 123,
    kErrorFindText = 209,
    kErrorSortText = 550,
};

// Marks a sort whose unit was not named, which lets parse tell a bare "sort by" from one that
// chose a unit.
constexpr int32_t kChunkNotGiven = 60;

uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// The next token's row in the table; the token stays consumed only when it
// has one (a quoted literal never has). False at a line end, the script's
// end or a lexer failure.
bool NextRow(KvScriptLexer &lexer, uint32_t table, const KvKeywordRow *&r_row, bool &r_token) {
    // r_token separates the two ways of returning false: no token at all, or a token that is not
    // in the table. In the second case the token is put back, so the caller can parse it as a
    // chunk or an expression.
    uint32_t type;
    r_row = nullptr;
    r_token = lexer.nextToken(type) == kKvLexerToken;
    if (!r_token)
        return false;
    if (!lexer.isQuotedLiteral() && lexer.lookupKeyword(table, r_row) == kKvLexerToken)
        return true;
    lexer.ungetToken();
    r_row = nullptr;
    return false;
}

// On failure the partial node is freed and the pointer cleared, so the caller has nothing to clean
// up.
bool ParseExpression(KvScriptLexer &lexer, KvExpressionNode *&r_node) {
    if (lexer.parseExpression(false, true, r_node) == 1)
        return true;
    delete r_node;
    r_node = nullptr;
    return false;
}

// Unlike ParseExpression, a failed parse leaves the chunk in r_chunk. It is freed by the
// statement's destructor, or by the caller if it wants to try something else.
bool ParseChunk(KvScriptLexer &lexer, bool destination, KvChunk *&r_chunk) {
    r_chunk = new (std::nothrow) KvChunk(destination);
    return r_chunk != nullptr && r_chunk->parse(lexer) == 1;
}

// [mode] text [in field], after find or "by finding".
uint32_t ParseSearch(KvScriptLexer &lexer, uint32_t &r_mode, KvExpressionNode *&r_text, KvChunk *&r_field,
                     uint16_t textError, uint16_t fieldError) {
    const KvKeywordRow *row;
    bool token;
    // The mode is optional, and r_mode keeps the caller's default without it. The token flag is
    // not checked, because a missing token makes the text expression fail just below.
    if (NextRow(lexer, kTableFindModes, row, token))
        r_mode = row->code;
    if (!ParseExpression(lexer, r_text))
        return FailAt(lexer, textError);
    if (KvSkipPlainWord(lexer, "in") && !ParseChunk(lexer, false, r_field))
        return FailAt(lexer, fieldError);
    return 1;
}

// The field of a search, when one is named.
bool ResolveField(KvExecutionContext &context, KvChunk *field, KvObject *&r_object, uint32_t &r_partId) {
    // The outputs are set before anything can fail, so callers may pass uninitialised variables.
    // No field counts as success with a null object; false means a named field could not be
    // resolved.
    r_object = nullptr;
    r_partId = 0;
    return field == nullptr || field->getObject(context, r_object, r_partId);
}

// A format: words joined by "and", at most two date or time codes.
uint32_t ParseFormat(KvScriptLexer &lexer, uint32_t (&r_codes)[2]) {
    // The prefix and the adjective are collected until a base word arrives, so they may come in
    // either order, and a repeated one replaces the earlier.
    uint32_t adjective = 0;
    uint32_t prefix = 0;
    for (uint32_t slot = 0;;) {
        uint32_t type;
        if (lexer.nextToken(type) != kKvLexerToken)
            return FailAt(lexer, kParseErrorConvertNoFormat);
        const KvKeywordRow *row = nullptr;
        // An "and" found where a format word should stand gets its own error code.
        if (lexer.lookupKeyword(kTableConvertFormats, row) != kKvLexerToken)
            return FailAt(lexer, lexer.tokenIs("and") ? kParseErrorConvertAnd : kParseErrorConvertBadFormat);
        uint32_t code = row->code;
        if (code == kFormatEnglish || code == kFormatSystem) {
            prefix = code;
            continue;
        }
        if (code < kFormatSeconds) {
            adjective = code;
            continue;
        }
        // Seconds and date items stand alone: they take no prefix or adjective and end the format
        // at once. They can fill the second slot after "and", but no "and" is read after them. For
        // the other words, "english date" without an adjective gives 1000 + 11 + 1 = 1012.
        if (code == kFormatSeconds || code == kFormatDateItems) {
            r_codes[slot] = code;
            return 1;
        }
        // No adjective counts as short.
        r_codes[slot] = prefix + code + (adjective == 0 ? 1 : adjective);
        // Without "and" the second slot is not written and keeps the 0 set by the constructor.
        if (slot == 1 || !KvSkipPlainWord(lexer, "and"))
            return 1;
        // The collected words belong to the first code and must be cleared, or an "english" before
        // the date would also apply to the time after it.
        slot = 1;
        adjective = 0;
        prefix = 0;
    }
}

} // namespace

// --- find ---------------------------------------------------------------------

KvFindStatement::KvFindStatement() : mode(kKvFindModeNormal), text(nullptr), field(nullptr) {}

KvFindStatement::~KvFindStatement() {
    delete text;
    delete field;
}

uint32_t KvFindStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    // One token is read and put back just to give an empty find its own error, distinct from the
    // one for text that does not parse.
    if (lexer.nextToken(type) != kKvLexerToken)
        return FailAt(lexer, kParseErrorFindNothing);
    lexer.ungetToken();
    return ParseSearch(lexer, mode, text, field, kParseErrorFindText, kParseErrorFindField);
}

// Without a field the search gets a null object and part 0.
void KvFindStatement::exec(KvExecutionContext &context) {
    KvAutoString needle;
    if (!context.evaluateNodeAsString(text, kErrorFindText, needle.OutRef()))
        return;
    KvObject *object;
    uint32_t partId;
    if (!ResolveField(context, field, object, partId))
        return;
    KvInterfaceExecFind(context, mode, needle, object, partId);
}

// --- mark and unmark ----------------------------------------------------------

KvMarkStatement::KvMarkStatement(bool mark)
    : condition(nullptr), text(nullptr), field(nullptr), card(nullptr), mode(kKvFindModeNormal),
      target(kKvMarkCard), isMark(mark) {}

KvMarkStatement::~KvMarkStatement() {
    delete condition;
    delete text;
    delete field;
    delete card;
}

// Entered after "by" was consumed, so "finding" must come next. NextRow is tested first because
// the row is null when it fails.
uint32_t KvMarkStatement::parseByFinding(KvScriptLexer &lexer) {
    const KvKeywordRow *row;
    bool token;
    if (!NextRow(lexer, kTableMark, row, token) || row->code != kMarkFinding)
        return FailAt(lexer, kParseErrorMarkByFinding);
    uint32_t type;
    // Looks one token ahead, so that "finding" with nothing after it is reported differently from
    // a text that fails to parse.
    if (lexer.nextToken(type) != kKvLexerToken)
        return FailAt(lexer, kParseErrorMarkFindingAlone);
    lexer.ungetToken();
    target = kKvMarkCardsByFinding;
    return ParseSearch(lexer, mode, text, field, kParseErrorMarkText, kParseErrorMarkField);
}

// Tells four forms apart by their first words: "all cards", "cards where", "cards by finding", or
// a chunk naming one card. The target keeps the constructor's kKvMarkCard for the last form.
uint32_t KvMarkStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    const KvKeywordRow *row;
    bool token;
    bool known = NextRow(lexer, kTableMark, row, token);
    if (!token)
        return FailAt(lexer, kParseErrorMarkNothing);
    if (known && row->code == kMarkAll) {
        if (!NextRow(lexer, kTableMark, row, token) || row->code != kMarkCards)
            return FailAt(lexer, kParseErrorMarkNothing);
        target = kKvMarkAllCards;
        return 1;
    }
    // After "cards" a "where" or "by" is required. The line's end and an unexpected word are
    // reported with different codes.
    if (known && row->code == kMarkCards) {
        known = NextRow(lexer, kTableMark, row, token);
        if (!token)
            return FailAt(lexer, kParseErrorMarkCardsAlone);
        if (known && row->code == kMarkWhere) {
            target = kKvMarkCardsWhere;
            return ParseExpression(lexer, condition) ? 1 : FailAt(lexer, kParseErrorMarkCondition);
        }
        if (known && row->code == kMarkBy)
            return parseByFinding(lexer);
        return FailAt(lexer, kParseErrorMarkCardsWord);
    }
    // NextRow consumed this word because it is in the table, though here it does not begin one of
    // the card set forms. It is put back so that the chunk parser sees the whole reference; an
    // unknown word was already put back.
    if (known)
        lexer.ungetToken();
    return ParseChunk(lexer, false, card) ? 1 : FailAt(lexer, kParseErrorMarkCard);
}

// Each target has a pair of operations, and isMark picks between them, so mark and unmark share
// this node and its parser.
void KvMarkStatement::exec(KvExecutionContext &context) {
    switch (target) {
    case kKvMarkCard: {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        // The card is set here because parse succeeds with this target just after its chunk was
        // parsed.
        if (!card->getObject(context, object, partId))
            return;
        if (isMark)
            KvInterfaceExecMarkCard(context, object, partId);
        else
            KvInterfaceExecUnmarkCard(context, object, partId);
        return;
    }
    case kKvMarkAllCards:
        if (isMark)
            KvInterfaceExecMarkAllCards(context);
        else
            KvInterfaceExecUnmarkAllCards(context);
        return;
    case kKvMarkCardsWhere:
        // The condition is passed as a node and not evaluated here.
        if (isMark)
            KvInterfaceExecMarkCardsWhere(context, condition);
        else
            KvInterfaceExecUnmarkCardsWhere(context, condition);
        return;
    case kKvMarkCardsByFinding: {
        KvAutoString needle;
        KvObject *object;
        uint32_t partId;
        // The object and part are uninitialised until ResolveField sets them. If the text fails
        // first, the method returns without reading them.
        if (!context.evaluateNodeAsString(text, kKvInterfaceErrorMarkCondition, needle.OutRef()) ||
            !ResolveField(context, field, object, partId))
            return;
        if (isMark)
            KvInterfaceExecMarkCardsByFinding(context, mode, needle, object, partId);
        else
            KvInterfaceExecUnmarkCardsByFinding(context, mode, needle, object, partId);
        return;
    }
    }
}

// --- sort ---------------------------------------------------------------------

KvSortStatement::KvSortStatement()
    : container(nullptr), chunkType(kChunkNotGiven), direction(kKvSortAscending), sortType(kKvSortTypeText),
      key(nullptr) {}

KvSortStatement::~KvSortStatement() {
    delete container;
    delete key;
}

// Reads words in a loop, so units, direction and sort type may come in any order around the
// container, and a later word of the same kind replaces an earlier one. The loop ends at "by", at
// the end of the tokens, or at a second token that is not a sort word.
uint32_t KvSortStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    for (;;) {
        const KvKeywordRow *row;
        bool token;
        if (!NextRow(lexer, kTableSort, row, token)) {
            if (!token)
                break;
            // The first unknown token starts the container. A second one belongs to whatever
            // follows, and NextRow has already put it back.
            if (container != nullptr)
                break;
            if (!ParseChunk(lexer, true, container))
                return FailAt(lexer, kParseErrorSortContainer);
            continue;
        }
        uint32_t code = row->code;
        // "marked" wins over "cards" in either order: "marked cards" sets the marked unit, and
        // "cards" then does not replace it.
        if (code == kSortLines)
            chunkType = kKvChunkLine;
        else if (code == kSortItems)
            chunkType = kKvChunkItem;
        else if (code == kSortMarked)
            chunkType = kKvChunkMarked;
        else if (code == kSortCards && chunkType != kKvChunkMarked)
            chunkType = kKvChunkCard;
        else if (code == kKvSortAscending || code == kKvSortDescending)
            direction = code;
        else if (code >= kKvSortTypeText && code <= kKvSortTypeDateTime)
            sortType = code;
        else if (code == kSortBy) {
            if (!ParseExpression(lexer, key))
                return FailAt(lexer, kParseErrorSortKey);
            // A bare "sort by" with neither container nor unit sorts cards. The key ends the
            // statement, so direction and type words must come before "by".
            if (chunkType == kChunkNotGiven && container == nullptr)
                chunkType = kKvChunkCard;
            break;
        }
    }
    if (container == nullptr && chunkType == kChunkNotGiven)
        return FailAt(lexer, kParseErrorSortNothing);
    return 1;
}

// Sorts the text of a container and writes it back. Items are sorted as items, and any other unit
// is treated as lines.
void KvSortStatement::execText(KvExecutionContext &context) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(container, kErrorSortText, text.OutRef()))
        return;
    // Kept just to compare identity after the sort. Take hands the string out of the holder
    // because the sort may replace the pointer, and Reset puts the result back under the holder's
    // care.
    KvStringRef original = text.Get();
    KvStringRef sorted = text.Take();
    KvInterfaceExecSortContainer(context, sorted, chunkType == kKvChunkItem ? kKvChunkItem : kKvChunkLine,
                                 direction, sortType, key);
    text.Reset(sorted);
    // The container is left alone when the text stayed the same value.
    if (context.isFailed() || sorted == original)
        return;
    // The failure is marked through the status, without throwing a further error here.
    if (!container->set(context, kKvChunkPutInto, text))
        context.status = kKvEngineStatusError;
}

// Chooses among three sorts: plain text, the cards of a stack, or a field.
void KvSortStatement::exec(KvExecutionContext &context) {
    KvObject *object = nullptr;
    uint32_t partId = 0;
    if (container != nullptr) {
        // A container that is not an object, such as a variable, resolves to null and is sorted as
        // text, and so is a button. The quiet lookup keeps that from being an error.
        container->resolveToObjectQuietly(context, object, partId);
        if (object == nullptr || object->getType() == kKvObjectTypeButton)
            return execText(context);
    } else {
        // Without a container the sort applies to the default stack.
        object = KvObjectHandleGet(g_defaultStack);
    }

    int32_t unit = chunkType;
    bool cards = unit == kKvChunkCard || unit == kKvChunkMarked;
    // This relies on the order of the object types: those from kKvObjectTypeGroup upward count as
    // controls here.
    if (cards && object != nullptr && object->getType() >= kKvObjectTypeGroup) {
        // A control sorts its lines.
        cards = false;
        unit = kKvChunkLine;
    }
    if (cards) {
        // Cards are sorted on a stack alone; other objects still in this branch are refused.
        if (object == nullptr || object->getType() != kKvObjectTypeStack) {
            context.throwError(kKvInterfaceErrorSort);
            return;
        }
        KvInterfaceExecSortCardsOfStack(context, object, direction == kKvSortAscending, sortType, key,
                                        unit == kKvChunkMarked);
        return;
    }
    // What remains must be a field, and a container must also pass hasNoTextUnits. "sort lines by
    // ..." with no container fails here, because the default stack is not a field.
    if (object == nullptr || object->getType() != kKvObjectTypeField ||
        (container != nullptr && !container->hasNoTextUnits())) {
        context.throwError(kKvInterfaceErrorSort);
        return;
    }
    KvInterfaceExecSortField(context, object, partId, unit, direction, sortType, key);
}

// --- convert ------------------------------------------------------------------

KvConvertStatement::KvConvertStatement() : container(nullptr), source(nullptr), fromFormat{0, 0}, toFormat{0, 0} {}

KvConvertStatement::~KvConvertStatement() {
    delete container;
    delete source;
}

// Like filter, this tries a container first with errors suppressed, then rewinds and reads an
// expression. "from" is optional, "to" is not.
uint32_t KvConvertStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvScriptLexer start(lexer);
    start.restoreState(lexer);
    g_errorSuppressCount += 1;
    bool isContainer = ParseChunk(lexer, true, container);
    g_errorSuppressCount -= 1;
    if (!isContainer) {
        // ParseChunk leaves the failed chunk behind. It must be freed and cleared, since exec
        // takes a non-null container as both the input and the place for the result.
        delete container;
        container = nullptr;
        lexer.restoreState(start);
        if (!ParseExpression(lexer, source))
            return FailAt(lexer, kParseErrorConvertSource);
    }
    // Without "from" both codes stay 0, and they are passed to the conversion like that.
    if (KvSkipPlainWord(lexer, "from") && ParseFormat(lexer, fromFormat) == 0)
        return 0;
    if (!KvSkipPlainWord(lexer, "to"))
        return FailAt(lexer, kParseErrorConvertTo);
    return ParseFormat(lexer, toFormat);
}

void KvConvertStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    KvExpressionNode *input = container != nullptr ? static_cast<KvExpressionNode *>(container) : source;
    if (!context.evaluateNodeAsString(input, kErrorConvertSource, text.OutRef()))
        return;
    KvAutoString output;
    // Each format is passed as two codes, the second being 0 when no "and" joined another. A null
    // output is how a failed conversion shows, and the container then keeps its old text.
    KvDateTimeExecConvert(context, text, fromFormat[0], fromFormat[1], toFormat[0], toFormat[1], output.OutRef());
    if (output.Get() == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    // An expression has nowhere to receive the result, so it goes to "it".
    if (container == nullptr) {
        context.storeInIt(output);
        return;
    }
    // The converted text is passed along with the error when the container cannot be set.
    if (!container->set(context, kKvChunkPutInto, output))
        context.throwError(kErrorConvertStore, output);
}
