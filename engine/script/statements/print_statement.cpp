/*
 * Parses the print statement into one of several forms and, when run, evaluates its operands and
 * hands them to the printing calls. The first words choose the form, and a parser for that form
 * fills the shared slots target, first, second and third, whose meaning depends on it, so exec
 * must read them by the same form. A parse error is recorded and 0 returned, with half-built nodes
 * left for the destructor. At run time an operand that fails to evaluate ends the statement before
 * its printing call. Exec relies on a successful parse, since it does not test the required
 * operands for null.
 */
#include "engine/script/statements/print_statement.h"

#include "engine/core/engine_globals.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/services/printing/print_controller.h"
#include "engine/services/printing/printing_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string_compare.h"

namespace {

// Two families of codes: the kParse ones are recorded through Fail while parsing, and the kExec
// ones are given to the execution context, either with an evaluation or through throwError.
enum : uint16_t {
    kParseTarget = 285,
    kParseFromPoint = 286,
    kParseIntoRect = 287,
    kParseTo = 288,
    kParseToPoint = 289,
    kParseAnchorName = 486,
    kParseAnchorAt = 487,
    kParseAnchorPoint = 488,
    kParseLinkTo = 489,
    kParseLinkTarget = 490,
    kParseLinkWithRect = 491,
    kParseLinkRect = 492,
    kParseBookmarkTitle = 499,
    kParseBookmarkLevelWord = 500,
    kParseBookmarkLevel = 501,
    kParseBookmarkPoint = 502,
    kParseUnicodeBookmark = 503,
    kParseBookmarkState = 504,

    kExecAnchorName = 163,
    kExecPoint = 403,
    kExecCount = 404,
    kExecIntoRect = 405,
    kExecTargetKind = 410,
    kExecTarget = 412,
    kExecAnchorPoint = 712,
    kExecLinkTarget = 714,
    kExecLinkRect = 715,
    kExecBookmarkTitle = 724,
    kExecBookmarkLevel = 725,
    kExecBookmarkPoint = 726,
    kExecBookmarkState = 727,
};

// Codes of the show and hide words.
constexpr uint32_t kTableShowHide = 23;
// These are compared with the code of the row that lookupKeyword finds, so they must match the
// entries of that table. None of them is 0, which parseCards uses for a word that is not in the
// table.
enum : uint32_t {
    kWordAll = 1,
    kWordBreak = 4,
    kWordCard = 5,
    kWordMarked = 7,
};

// Returns 0 so that a parser can report and fail in one return statement. Call it before reading
// further, because the error is recorded from where the lexer stands.
uint32_t Fail(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// On failure whatever was stored in r_node stays in the member, and the destructor of the
// statement deletes it.
bool Parse(KvScriptLexer &lexer, KvExpressionNode *&r_node) {
    return lexer.parseExpression(false, true, r_node) == 1;
}

// Returns false when memory runs out as well as when the chunk does not parse. In the second case
// r_chunk still points to the failed chunk, so the caller must delete it or leave it to the
// destructor. The slot must be null on entry, since the old pointer is overwritten.
bool ParseChunk(KvScriptLexer &lexer, KvChunk *&r_chunk) {
    r_chunk = new (std::nothrow) KvChunk(false);
    return r_chunk != nullptr && r_chunk->parse(lexer) == 1;
}

bool SkipToWord(KvScriptLexer &lexer) {
    return KvLexerSkipWord(lexer, "to") || KvLexerSkipWord(lexer, "relative") || KvLexerSkipWord(lexer, "rel");
}

// The global is a handle and not a pointer, so the lookup can give null and callers have to test
// the result.
KvStack *DefaultStack() {
    return static_cast<KvStack *>(KvObjectHandleGet(g_defaultStack));
}

} // namespace

// The card form is the default because parseCards sets form just for the other cases and later
// tests for this value.
KvPrintStatement::KvPrintStatement()
    : form(kKvPrintFormCard), target(nullptr), first(nullptr), second(nullptr), third(nullptr),
      initialState(nullptr), closed(false) {}

KvPrintStatement::~KvPrintStatement() {
    delete target;
    delete first;
    delete second;
    delete third;
    delete initialState;
}

uint32_t KvPrintStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // These lead words are tried before parseCards, which would otherwise take them for the start
    // of a chunk.
    if (KvLexerSkipWord(lexer, "anchor"))
        return parseAnchor(lexer);
    if (KvLexerSkipWord(lexer, "link"))
        return parseLink(lexer);
    if (KvLexerSkipWord(lexer, "unicode")) {
        form = kKvPrintFormUnicodeBookmark;
        if (!KvLexerSkipWord(lexer, "bookmark"))
            return Fail(lexer, kParseUnicodeBookmark);
        return parseBookmark(lexer);
    }
    if (KvLexerSkipWord(lexer, "bookmark")) {
        form = kKvPrintFormBookmark;
        return parseBookmark(lexer);
    }
    return parseCards(lexer);
}

uint32_t KvPrintStatement::parseAnchor(KvScriptLexer &lexer) {
    form = kKvPrintFormAnchor;
    if (!Parse(lexer, first))
        return Fail(lexer, kParseAnchorName);
    if (!KvLexerSkipWord(lexer, "at"))
        return Fail(lexer, kParseAnchorAt);
    if (!Parse(lexer, third))
        return Fail(lexer, kParseAnchorPoint);
    return 1;
}

uint32_t KvPrintStatement::parseLink(KvScriptLexer &lexer) {
    // Starts as the plain link and is narrowed when "anchor" or "url" follows. With neither word,
    // exec passes kKvPrintLinkUnspecified and leaves the kind of destination open.
    form = kKvPrintFormLink;
    if (!KvLexerSkipWord(lexer, "to"))
        return Fail(lexer, kParseLinkTo);
    if (KvLexerSkipWord(lexer, "anchor"))
        form = kKvPrintFormAnchorLink;
    else if (KvLexerSkipWord(lexer, "url"))
        form = kKvPrintFormUrlLink;
    if (!Parse(lexer, second))
        return Fail(lexer, kParseLinkTarget);
    if (!KvLexerSkipWord(lexer, "with") || !KvLexerSkipWord(lexer, "rect"))
        return Fail(lexer, kParseLinkWithRect);
    if (!Parse(lexer, third))
        return Fail(lexer, kParseLinkRect);
    return 1;
}

uint32_t KvPrintStatement::parseBookmark(KvScriptLexer &lexer) {
    if (!Parse(lexer, first))
        return Fail(lexer, kParseBookmarkTitle);
    if (KvLexerSkipWord(lexer, "with")) {
        if (!KvLexerSkipWord(lexer, "level"))
            return Fail(lexer, kParseBookmarkLevelWord);
        if (!Parse(lexer, second))
            return Fail(lexer, kParseBookmarkLevel);
    }
    if (KvLexerSkipWord(lexer, "at") && !Parse(lexer, third))
        return Fail(lexer, kParseBookmarkPoint);
    // The words open and closed are settled here and need no evaluation. Anything else is kept as
    // an expression, and execBookmark compares its value with the same two words at run time.
    if (KvLexerSkipWord(lexer, "initially")) {
        if (KvLexerSkipWord(lexer, "open"))
            closed = false;
        else if (KvLexerSkipWord(lexer, "closed"))
            closed = true;
        else if (!Parse(lexer, initialState))
            return Fail(lexer, kParseBookmarkState);
    }
    return 1;
}

// Reads an optional target, then an optional "from ... to" area, then an optional "into"
// rectangle. The first word is looked at ahead of the rest because it may be a keyword, the start
// of a chunk or already one of the clauses.
uint32_t KvPrintStatement::parseCards(KvScriptLexer &lexer) {
    bool cardAttemptFailed = false;
    bool clauseFollows = false;
    uint32_t type;
    if (lexer.nextToken(type) == kKvLexerToken) {
        const KvKeywordRow *row = nullptr;
        // A word missing from the table becomes 0, matches none of the codes below and ends in the
        // last branch, which puts it back.
        uint32_t word = lexer.lookupKeyword(kTableShowHide, row) == kKvLexerToken ? row->code : 0;
        if (word == kWordAll || word == kWordMarked) {
            form = word == kWordAll ? kKvPrintFormAllCards : kKvPrintFormMarkedCards;
            if (!KvLexerSkipWord(lexer, "cards") && !KvLexerSkipWord(lexer, "cds"))
                return Fail(lexer, kParseTarget);
        } else if (word == kWordBreak) {
            if (!KvLexerSkipWord(lexer, "break"))
                KvLexerSkipWord(lexer, "page");
            form = kKvPrintFormBreak;
            return 1;
        } else if (word == kWordCard) {
            // The word must go back before the position is saved, otherwise restoring start would
            // resume after "card" and lose it.
            lexer.ungetToken();
            KvScriptLexer start(lexer);
            start.restoreState(lexer);
            // The attempt may fail without being an error of the script, so reporting is
            // suppressed while it runs. This is a counter, so suppressions can nest, and it is
            // lowered before the result is tested so that both outcomes leave it balanced.
            g_errorSuppressCount += 1;
            bool parsed = ParseChunk(lexer, target);
            g_errorSuppressCount -= 1;
            if (!parsed) {
                // A null target is what makes execCards use the current card, so the failed chunk
                // has to go. The flag set below keeps the general branch from trying the same
                // chunk again, this time with errors reported.
                delete target;
                target = nullptr;
                lexer.restoreState(start);
                cardAttemptFailed = true;
            }
        } else {
            // An area clause straight after print is the current card's.
            clauseFollows = lexer.tokenIs("from") || lexer.tokenIs("into");
            lexer.ungetToken();
        }
    }
    if (form == kKvPrintFormAllCards || form == kKvPrintFormMarkedCards) {
        if (KvLexerSkipWord(lexer, "of") && !ParseChunk(lexer, target))
            return Fail(lexer, kParseTarget);
    } else if (target == nullptr && !cardAttemptFailed && !clauseFollows && !KvLexerAtLineEnd(lexer)) {
        if (!ParseChunk(lexer, target))
            return Fail(lexer, kParseTarget);
    }
    // A number also reads as a chunk: in "print 10 cards" the target holds the 10, and the word
    // after it turns the form into a count. The test of form keeps this away from "all cards" and
    // "marked cards".
    if (target != nullptr && form == kKvPrintFormCard &&
        (KvLexerSkipWord(lexer, "cards") || KvLexerSkipWord(lexer, "cds")))
        form = kKvPrintFormSomeCards;
    // When first is set, second is set too, or the parse fails. execCards relies on this and tests
    // just first before it evaluates both.
    if (KvLexerSkipWord(lexer, "from")) {
        if (!Parse(lexer, first))
            return Fail(lexer, kParseFromPoint);
        if (!SkipToWord(lexer))
            return Fail(lexer, kParseTo);
        if (!Parse(lexer, second))
            return Fail(lexer, kParseToPoint);
    }
    if (KvLexerSkipWord(lexer, "into")) {
        KvLexerSkipWord(lexer, "rect");
        if (!Parse(lexer, third))
            return Fail(lexer, kParseIntoRect);
    }
    return 1;
}

void KvPrintStatement::exec(KvExecutionContext &context) {
    switch (form) {
    case kKvPrintFormBreak:
        context.line = line;
        context.column = column;
        KvPrintingExecPrintBreak(context);
        return;
    case kKvPrintFormAnchor: {
        KvAutoString name;
        KvPoint point;
        if (!context.evaluateNodeAsString(first, kExecAnchorName, name.OutRef()) ||
            !context.evaluateNodeAsPoint(third, kExecAnchorPoint, point))
            return;
        // The position is set after the operands are evaluated, so that an operand which sets it
        // too cannot leave its own position for the printing call.
        context.line = line;
        context.column = column;
        KvPrintingExecPrintAnchor(context, name, point);
        return;
    }
    case kKvPrintFormLink:
    case kKvPrintFormAnchorLink:
    case kKvPrintFormUrlLink: {
        KvAutoString destination;
        KvRectangle area;
        if (!context.evaluateNodeAsString(second, kExecLinkTarget, destination.OutRef()) ||
            !context.evaluateNodeAsRectangle(third, kExecLinkRect, area))
            return;
        int32_t type = form == kKvPrintFormAnchorLink ? kKvPrintLinkAnchor
                       : form == kKvPrintFormUrlLink  ? kKvPrintLinkUrl
                                                      : kKvPrintLinkUnspecified;
        context.line = line;
        context.column = column;
        KvPrintingExecPrintLink(context, type, destination, area);
        return;
    }
    case kKvPrintFormBookmark:
    case kKvPrintFormUnicodeBookmark:
        execBookmark(context);
        return;
    default:
        execCards(context);
        return;
    }
}

void KvPrintStatement::execBookmark(KvExecutionContext &context) {
    KvAutoString title;
    KvAutoData unicodeTitle;
    // Just one of the two titles is filled, so the choice of call at the end must use the same
    // test of form.
    if (form == kKvPrintFormUnicodeBookmark ? !context.evaluateNodeAsData(first, kExecBookmarkTitle, unicodeTitle.OutRef())
                                            : !context.evaluateNodeAsString(first, kExecBookmarkTitle, title.OutRef()))
        return;
    // Omitted clauses fall back to level 0 and point 0,0, so the printing call cannot tell a
    // missing "at" from "at 0,0".
    uint32_t level = 0;
    if (second != nullptr && !context.evaluateNodeAsUnsigned(second, kExecBookmarkLevel, level))
        return;
    KvPoint point = {0, 0};
    if (third != nullptr && !context.evaluateNodeAsPoint(third, kExecBookmarkPoint, point))
        return;
    // Works on a copy so that running the statement leaves the parsed node as it was.
    bool isClosed = closed;
    if (initialState != nullptr) {
        KvAutoString state;
        if (!context.evaluateNodeAsString(initialState, kExecBookmarkState, state.OutRef()))
            return;
        if (KvStringIsEqualToCString(state, "closed", kKvCompareExact))
            isClosed = true;
        else if (KvStringIsEqualToCString(state, "open", kKvCompareExact))
            isClosed = false;
        else {
            context.throwError(kExecBookmarkState);
            return;
        }
    }
    context.line = line;
    context.column = column;
    if (form == kKvPrintFormUnicodeBookmark)
        KvPrintingExecPrintUnicodeBookmark(context, unicodeTitle, level, point, isClosed);
    else
        KvPrintingExecPrintBookmark(context, title, level, point, isClosed);
}

void KvPrintStatement::execCards(KvExecutionContext &context) {
    KvObject *object = nullptr;
    int32_t count = 0;
    // In this form target is a number and must be evaluated as one; resolving it to an object, as
    // the other forms do, would make no sense for "print 10 cards".
    if (form == kKvPrintFormSomeCards) {
        if (!context.evaluateNodeAsInteger(target, kExecCount, count))
            return;
    } else if (target != nullptr) {
        uint32_t partId = 0;
        if (!target->resolveToObject(context, object, partId) || object == nullptr) {
            context.throwError(kExecTarget);
            return;
        }
    }
    KvPoint from = {0, 0};
    KvPoint to = {0, 0};
    if (first != nullptr && (!context.evaluateNodeAsPoint(first, kExecPoint, from) ||
                             !context.evaluateNodeAsPoint(second, kExecPoint, to)))
        return;
    bool hasArea = first != nullptr;
    context.line = line;
    context.column = column;
    if (form == kKvPrintFormSomeCards) {
        if (hasArea)
            KvPrintingExecPrintRectOfSomeCards(context, count, from, to);
        else
            KvPrintingExecPrintSomeCards(context, count);
        return;
    }
    bool allCards = form == kKvPrintFormAllCards || form == kKvPrintFormMarkedCards;
    // The object is cast to a stack further down, so another type has to be refused here. A null
    // object passes: without an "of" clause the printing call receives a null stack.
    if (allCards && object != nullptr && object->getType() != kKvObjectTypeStack) {
        context.throwError(kExecTarget);
        return;
    }
    if (form == kKvPrintFormCard) {
        if (object == nullptr) {
            KvStack *stack = DefaultStack();
            object = stack != nullptr ? stack->getCurrentCard() : nullptr;
            if (object == nullptr) {
                context.throwError(kExecTarget);
                return;
            }
        }
        if (object->getType() != kKvObjectTypeCard && object->getType() != kKvObjectTypeStack) {
            context.throwError(kExecTargetKind);
            return;
        }
        // A stack named without "all cards" is printed as all its cards: "print stack x" keeps the
        // card form, so markedOnly below is false and the whole stack goes to the all-cards call.
        allCards = object->getType() == kKvObjectTypeStack;
    }
    if (allCards) {
        KvStack *stack = static_cast<KvStack *>(object);
        bool markedOnly = form == kKvPrintFormMarkedCards;
        if (hasArea)
            KvPrintingExecPrintRectOfAllCards(context, stack, markedOnly, from, to);
        else
            KvPrintingExecPrintAllCards(context, stack, markedOnly);
        return;
    }
    // The cast holds because the type was checked above to be a card or a stack, and the stack
    // case has already returned.
    KvCard *card = static_cast<KvCard *>(object);
    // The area and the into rectangle are independent, which gives four calls for a single card.
    // With "from 0,0 to 50,50 into 10,10,110,110" both are present and
    // KvPrintingExecPrintRectOfCardIntoRect is used.
    if (third != nullptr) {
        KvRectangle destination;
        if (!context.evaluateNodeAsRectangle(third, kExecIntoRect, destination))
            return;
        if (hasArea)
            KvPrintingExecPrintRectOfCardIntoRect(context, card, from, to, destination);
        else
            KvPrintingExecPrintCardIntoRect(context, card, destination);
        return;
    }
    if (hasArea)
        KvPrintingExecPrintRectOfCard(context, card, from, to);
    else
        KvPrintingExecPrintCard(context, card);
}
