// go: the destination's pieces (card, background, stacks, a history step or
// the home stack), resolved at run time into a stack and a card that the
// navigation core shows.
#include <cstdio>
#include <new>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/memory_io_handle.h"
#include "engine/core/stack_file_format.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_navigation.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/navigation_statements.h"
#include "engine/script/core/object_resolution.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "modules/extensions/library_calls.h"
#include "modules/widget/widget_browser_commands.h"

namespace {

constexpr uint32_t kTableGoDestinations = 11;
constexpr uint32_t kTableTypeWords = 31;

// The kType values are factor row codes, and their order matters: stack (41) < background (45) <
// card (46) is what parseDestination relies on to reject pieces named from large to small. Codes
// from kTypeFirstTextChunk up are parsed as text expressions. kTypeWidget is also compared with an
// object's getType.
enum : uint32_t {
    kTypeUrl = 30,
    kTypeStack = 41,
    kTypeBackground = 45,
    kTypeCard = 46,
    kTypeWidget = 59,
    kTypeFirstTextChunk = 60,
    kPropertyInvisible = 272,
    kPropertyVisible = 273,
    kPluralMarked = 47,
};

// The kParse codes go to the parse error list through the lexer position; the kExec codes are
// handed to the execution context, either thrown directly or as the error for a failed evaluation.
enum : uint16_t {
    kParseNotDestination = 150,
    kParseDestinationExpression = 151,
    kParseOutOfOrder = 152,
    kParsePrepositionFirst = 156,
    kParseWindow = 157,
    kParseUnexpected = 159,
    kParseNoDestination = 160,
    kParseMode = 161,
    kParseWidget = 567,
    kExecSubstack = 72,
    kExecBackground = 226,
    kExecCard = 227,
    kExecStack = 228,
    kExecWindow = 229,
    kExecNothing = 231,
    kExecNotWidget = 879,
};

// This text reports a card that was not found in a resolved stack; the next one reports text in
// the stack position that named neither a stack nor a card.
const char kNoSuchACard[] = "No such a card";
const char kNoSuchCardText[] = "no such card";
const char kCantBuildStack[] = "can't build stack from string";

// Statement keyword codes of the window statements and their modes.
struct ModeWord {
    uint32_t statement;
    uint32_t mode;
};
// Used only by parseAs, which scans it in order; a statement word without a row here is a parse
// error after "as".
const ModeWord kModeWords[] = {
    {kKvStatementCodeToplevel, kKvStackModeTopLevel}, {kKvStatementCodeModeless, kKvStackModeModeless},
    {kKvStatementCodePalette, kKvStackModePalette},   {kKvStatementCodeModal, kKvStackModeModal},
    {kKvStatementCodeSheet, kKvStackModeSheet},       {kKvStatementCodePulldown, kKvStackModePulldown},
    {kKvStatementCodePopup, kKvStackModePopup},       {kKvStatementCodeOption, kKvStackModeOption},
    {kKvStatementCodeDrawer, kKvStackModeDrawer},
};

// Returns 0 so that a parse method can record the error and fail in one return statement.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

bool IsOrdinal(uint32_t code) { return code >= kKvGoFirstOrdinal && code <= kKvGoLastOrdinal; }



// Consumes at most one word, the first in the list that matches, and leaves the lexer alone when
// none does.
bool SkipOneOf(KvScriptLexer &lexer, std::initializer_list<const char *> words) {
    for (const char *word : words)
        if (KvLexerSkipWord(lexer, word))
            return true;
    return false;
}

// The factor row of the next token, left unread.
const KvKeywordRow *PeekFactor(KvScriptLexer &lexer) {
    const KvKeywordRow *row = nullptr;
    bool token = false;
    if (KvNavigationNextRow(lexer, kKvKeywordTableFactors, row, token))
        lexer.ungetToken();
    return row;
}

// Null and objects of another type both give null, so lookups can be passed straight in and
// checked once.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

KvCard *AsCard(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(object) : nullptr;
}

// Tells a stack file image from an ordinary name by its first 8 characters. Shorter text, such as
// "Home", is turned down at once, and so is a non-ASCII character in those 8, since it could not
// be narrowed to a char unchanged. The parsed version is dropped; only whether it parses counts.
bool IsStackData(KvStringRef text) {
    if (KvStringGetLength(text) < 8)
        return false;
    char header[8];
    for (uint32_t i = 0; i < 8; i += 1) {
        KvUnichar c = KvStringGetCharAtIndex(text, i);
        if (c > 0x7F)
            return false;
        header[i] = char(c);
    }
    uint32_t version;
    return KvStackFileParseVersion(header, version);
}

// A stack built from a stack file image held in the text.
KvStack *LoadStackFromData(KvStringRef text) {
    if (g_dispatcher == nullptr)
        return nullptr;
    KvNativeChar *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToNative(text, bytes, count))
        return nullptr;
    KvObject *stack = nullptr;
    {
        // The inner block destroys the handle before the buffer it was built on is deallocated.
        KvMemoryIoHandle handle(bytes, count);
        if (g_dispatcher->loadStackFromHandle(kKvEmptyString, nullptr, &handle, stack) != kKvIoStatusNormal)
            stack = nullptr;
    }
    KvMemoryDeallocate(bytes);
    return AsStack(stack);
}

// The first message wins: a more specific text stored earlier is kept. This depends on exec
// clearing the result before it starts.
void SetResultIfEmpty(KvExecutionContext &context, const char *text) {
    if (!KvEngineResultHasValue())
        context.storeResultCString(text);
}

// A stack from text: a stack file image, a stack's name, path or title,
// else an object reference naming a stack or a card.
void StackFromText(KvExecutionContext &context, KvStack *from, KvStringRef text, KvStack *&r_stack,
                   KvCard *&r_card) {
    r_stack = nullptr;
    r_card = nullptr;
    if (IsStackData(text)) {
        r_stack = LoadStackFromData(text);
        if (r_stack == nullptr)
            SetResultIfEmpty(context, kCantBuildStack);
        return;
    }
    // A name is tried before a reference, so text that is both opens the stack of that name.
    r_stack = KvResolveStackByName(from, text);
    if (r_stack != nullptr)
        return;
    KvScriptLexer lexer(context, text);
    KvChunk chunk(false);
    // Text that is no reference is an ordinary outcome here, so parse errors stay out of the list.
    // The counter must be lowered again on every path, which is why nothing returns between the
    // two lines.
    g_errorSuppressCount += 1;
    bool parsed = chunk.parse(lexer) == 1;
    KvObject *object = nullptr;
    uint32_t partId = 0;
    if (parsed)
        chunk.resolveToObjectQuietly(context, object, partId);
    g_errorSuppressCount -= 1;
    if ((r_stack = AsStack(object)) != nullptr)
        return;
    // A reference to a card also settles the stack. exec keeps this card as the target when the
    // statement has no card piece of its own.
    if ((r_card = AsCard(object)) != nullptr) {
        r_stack = AsStack(r_card->getStack());
        return;
    }
    // Nothing is thrown: the script finds the text in the result, and exec goes on with a null
    // stack and card.
    SetResultIfEmpty(context, kNoSuchCardText);
}

} // namespace

// Null means "not given" to both parseDestination and exec, and it lets the destructor run after a
// parse that stopped halfway.
KvGoStatement::KvGoStatement()
    : background(nullptr), stacks(nullptr), card(nullptr), window(nullptr), mode(kKvStackModeOwn), marked(false),
      visibility(kKvGoVisibilityUnchanged), inThisStack(false), widget(nullptr), widgetDirection(kKvGoBack) {}

KvGoStatement::~KvGoStatement() {
    KvChunkObjectPartListDelete(background);
    KvChunkObjectPartListDelete(stacks);
    KvChunkObjectPartListDelete(card);
    delete window;
    delete widget;
}

// Files a parsed piece under its type and takes over the expression, so callers must not use or
// delete it after the call, even on failure. Stacks go to the front of their list: "stack "a" of
// stack "b"" yields b, then a, so the outer stack comes first for exec. A second background or
// card, or any other type, is refused.
bool KvGoStatement::addPiece(KvScriptLexer &lexer, uint32_t form, uint32_t type, KvExpressionNode *expression) {
    KvChunkObjectPart *piece = new (std::nothrow) KvChunkObjectPart();
    if (piece == nullptr) {
        delete expression;
        return false;
    }
    piece->entryKind = form;
    piece->objectType = int32_t(type);
    piece->first = expression;
    if (type == kTypeStack) {
        piece->next = stacks;
        stacks = piece;
    } else if (type == kTypeBackground && background == nullptr) {
        background = piece;
    } else if (type == kTypeCard && card == nullptr) {
        card = piece;
    } else {
        delete piece;
        g_parseErrors->addAtToken(kParseNotDestination, lexer);
        return false;
    }
    return true;
}

// Reads what follows "as": a statement word from kModeWords, or a mode number. A quoted word is
// never taken as a keyword.
uint32_t KvGoStatement::parseAs(KvScriptLexer &lexer) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return FailAt(lexer, kParseMode);
    const KvKeywordRow *row = nullptr;
    if (!lexer.isQuotedLiteral() && lexer.lookupKeyword(kKvKeywordTableStatements, row) == kKvLexerToken &&
        row->kind == kKvKeywordKindStatement) {
        for (const ModeWord &word : kModeWords)
            if (word.statement == row->code) {
                mode = word.mode;
                return 1;
            }
        return FailAt(lexer, kParseMode);
    }
    KvAutoNumber number;
    if (type != kKvCharClassNumber || !KvNumberParse(lexer.getTokenString(), number.OutRef()))
        return FailAt(lexer, kParseMode);
    double value = KvNumberFetchAsReal(number);
    // Only whole numbers from 1 to 15 pass. For 3.5 the cast gives 3, which differs from 3.5, so
    // it is refused; 4 survives the round trip and becomes the mode.
    if (value < 1 || value > 15 || value != double(uint32_t(value)))
        return FailAt(lexer, kParseMode);
    mode = uint32_t(value);
    return 1;
}

uint32_t KvGoStatement::parseIn(KvScriptLexer &lexer) {
    KvLexerSkipWord(lexer, "the");
    const KvKeywordRow *row = PeekFactor(lexer);
    // The type word was only peeked at, so it is consumed here before the rest is read. "this" or
    // "current" sets inThisStack and leaves window null; anything else is parsed as an expression
    // that exec evaluates later.
    if (row != nullptr && row->kind == kKvKeywordKindChunk && row->code == kTypeStack) {
        uint32_t type;
        lexer.nextToken(type);
        SkipOneOf(lexer, {"of", "on"});
        if (SkipOneOf(lexer, {"this", "current"})) {
            KvLexerSkipWord(lexer, "stack");
            inThisStack = true;
            return 1;
        }
        KvLexerSkipWord(lexer, "stack");
        if (lexer.parseExpression(false, true, window) != 1)
            return FailAt(lexer, kParseWindow);
        return 1;
    }
    // "in a new window without dialog" and the like: read and let go.
    const KvKeywordRow *typeRow = nullptr;
    bool token = false;
    KvNavigationNextRow(lexer, kTableTypeWords, typeRow, token);
    SkipOneOf(lexer, {"new", "callback", "empty", "keyword", "message"});
    SkipOneOf(lexer, {"window", "stack", "project"});
    KvLexerSkipWord(lexer, "without");
    SkipOneOf(lexer, {"dialog", "dialogs", "error"});
    return 1;
}

// Reads the pieces from small to large in a loop, one token or phrase per pass. pendingOrdinal
// holds an ordinal or "recent" until the type it applies to arrives, lastType holds the type of
// the last piece for the order check, and expecting tells whether a new piece may start. It is
// true at the start and after "of", and false once a piece has been added.
uint32_t KvGoStatement::parseDestination(KvScriptLexer &lexer) {
    uint32_t pendingOrdinal = 0;
    uint32_t lastType = 0;
    bool expecting = true;
    for (;;) {
        uint32_t type;
        if (lexer.nextToken(type) != kKvLexerToken)
            break;
        const KvKeywordRow *row = nullptr;
        const KvKeywordRow *destination = nullptr;
        if (!lexer.isQuotedLiteral() && type == kKvCharClassWord) {
            lexer.lookupKeyword(kKvKeywordTableFactors, row);
            // Destination words win over a property of the same name (home).
            if ((row == nullptr || row->kind != kKvKeywordKindChunk) &&
                lexer.lookupKeyword(kTableGoDestinations, destination) == kKvLexerToken)
                row = destination;
        }
        if (row == nullptr) {
            // A literal or a variable: the stack's name.
            if (!expecting) {
                lexer.ungetToken();
                return 1;
            }
            // A bare expression can only be the first piece. After "card 2 of" a stack needs its
            // type word: "card 2 of stack "Main"" parses, while "card 2 of "Main"" stops here.
            if (stacks != nullptr || background != nullptr || card != nullptr)
                return FailAt(lexer, kParseUnexpected);
            lexer.ungetToken();
            KvExpressionNode *expression = nullptr;
            if (lexer.parseExpression(false, true, expression) != 1) {
                delete expression;
                return FailAt(lexer, kParseDestinationExpression);
            }
            if (!addPiece(lexer, kKvGoByExpression, kTypeStack, expression))
                return 0;
            lastType = kTypeStack;
            expecting = false;
            continue;
        }
        switch (row->kind) {
        case kKvKeywordKindThe:
        case kKvKeywordKindTo:
            continue;
        case kKvKeywordKindOf:
            expecting = true;
            continue;
        case kKvKeywordKindIn:
            return parseIn(lexer);
        case kKvKeywordKindPreposition:
            if (stacks == nullptr && background == nullptr && card == nullptr && pendingOrdinal == 0)
                return FailAt(lexer, kParsePrepositionFirst);
            // Any preposition other than "as" is not part of the destination and goes back to the
            // lexer.
            if (lexer.tokenIs("as"))
                return parseAs(lexer);
            lexer.ungetToken();
            return 1;
        case kKvKeywordKindPluralChunk:
            // "marked" only sets a flag and leaves expecting and pendingOrdinal as they were, so
            // it can stand between an ordinal and its type.
            if (row->code != kPluralMarked)
                return FailAt(lexer, kParseUnexpected);
            marked = true;
            continue;
        // The only kind that leaves this switch; the other cases either return or go to the next
        // token.
        case kKvKeywordKindChunk:
            break;
        default: {
            // Words of other kinds, such as a property, start an expression as well, but here its
            // value names a card, whereas a literal or an unknown word above names a stack.
            if (!expecting) {
                lexer.ungetToken();
                return 1;
            }
            if (stacks != nullptr || background != nullptr || card != nullptr)
                return FailAt(lexer, kParseUnexpected);
            lexer.ungetToken();
            KvExpressionNode *expression = nullptr;
            if (lexer.parseExpression(false, true, expression) != 1) {
                delete expression;
                return FailAt(lexer, kParseDestinationExpression);
            }
            if (!addPiece(lexer, kKvGoByExpression, kTypeCard, expression))
                return 0;
            lastType = kTypeCard;
            expecting = false;
            continue;
        }
        }

        uint32_t code = row->code;
        // destination stays null when the factor table already gave a chunk row, so the first test
        // holds only for words taken from the destination table. Ordinals and object types from
        // the factor table go on below the switch.
        if (row == destination || code < kKvGoFirstOrdinal) {
            switch (code) {
            case kKvGoStart:
            case kKvGoFinish:
                if (!addPiece(lexer, code, kTypeCard, nullptr))
                    return 0;
                // The type word after these is optional and carries no information, so "start" and
                // "start card" end up the same.
                SkipOneOf(lexer, {"card", "cd"});
                return 1;
            case kKvGoBack:
            case kKvGoForth: {
                // This form fills widget instead of a card piece, and exec handles it before it
                // looks at any piece.
                if (KvLexerSkipWord(lexer, "in")) {
                    widget = new (std::nothrow) KvChunk(false);
                    if (widget == nullptr || widget->parse(lexer) != 1)
                        return FailAt(lexer, kParseWidget);
                    widgetDirection = code;
                    return 1;
                }
                KvExpressionNode *count = nullptr;
                // The count is optional, so it is tried on a copy of the lexer with errors
                // suppressed. "back 3" moves the real lexer past the 3; for a plain "back" the
                // attempt fails, the real lexer has not moved, and the count stays null, which
                // exec reads as one step.
                KvScriptLexer attempt(lexer);
                attempt.restoreState(lexer);
                g_errorSuppressCount += 1;
                bool parsed = attempt.parseExpression(false, true, count) == 1;
                g_errorSuppressCount -= 1;
                if (parsed) {
                    lexer.restoreState(attempt);
                } else {
                    delete count;
                    count = nullptr;
                }
                return addPiece(lexer, code, kTypeCard, count) ? 1 : 0;
            }
            case kKvGoHome:
            case kKvGoHelp:
                return addPiece(lexer, code, kTypeStack, nullptr) ? 1 : 0;
            case kKvGoRecent:
                pendingOrdinal = code;
                continue;
            default:
                return FailAt(lexer, kParseUnexpected);
            }
        }
        if (IsOrdinal(code)) {
            pendingOrdinal = code;
            continue;
        }

        // An object type: card, background or stack, in that order.
        if (lastType != 0 && lastType < code)
            return FailAt(lexer, kParseOutOfOrder);
        KvExpressionNode *expression = nullptr;
        uint32_t form = kKvGoByExpression;
        uint32_t pieceType = code;
        // An ordinal replaces the expression: for "next card" the form is the ordinal and the
        // expression stays null.
        if (pendingOrdinal != 0) {
            form = pendingOrdinal;
            pendingOrdinal = 0;
        } else if (code >= kTypeFirstTextChunk || code == kTypeUrl) {
            // "go field 1", "go line 2 of tList", "go url ...": the text names a card.
            lexer.ungetToken();
            pieceType = kTypeCard;
            if (lexer.parseExpression(false, true, expression) != 1) {
                delete expression;
                return FailAt(lexer, kParseDestinationExpression);
            }
        } else {
            const KvKeywordRow *following = PeekFactor(lexer);
            // A property word right after the type selects the id form. It is consumed here so
            // that the expression starts at the id's value.
            if (following != nullptr && following->kind == kKvKeywordKindProperty) {
                lexer.nextToken(type);
                form = kKvGoById;
            }
            if (lexer.parseExpression(true, false, expression) != 1) {
                delete expression;
                return FailAt(lexer, kParseDestinationExpression);
            }
        }
        if (!addPiece(lexer, form, pieceType, expression))
            return 0;
        lastType = pieceType;
        expecting = false;
    }
    // An ordinal or "recent" with no type after it means a card, so "next" alone equals "next
    // card".
    if (pendingOrdinal != 0 && card == nullptr && !addPiece(lexer, pendingOrdinal, kTypeCard, nullptr))
        return 0;
    if (stacks == nullptr && background == nullptr && card == nullptr)
        return FailAt(lexer, kParseNoDestination);
    return 1;
}

// Takes an optional visibility word, then leaves the rest to parseDestination.
uint32_t KvGoStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    const KvKeywordRow *row = PeekFactor(lexer);
    if (row != nullptr && row->kind == kKvKeywordKindProperty && row->code == kPropertyInvisible) {
        uint32_t type;
        lexer.nextToken(type);
        visibility = kKvGoVisibilityInvisible;
        // The old row has been consumed, so the next token must be peeked at again before the
        // second test. If both words are given, the later "visible" decides.
        row = PeekFactor(lexer);
    }
    if (row != nullptr && row->kind == kKvKeywordKindProperty && row->code == kPropertyVisible) {
        uint32_t type;
        lexer.nextToken(type);
        visibility = kKvGoVisibilityVisible;
    }
    return parseDestination(lexer);
}

// Works from the outside in: the stack, a substack of it, the background as a filter, then the
// card, and at the end one navigation call. A destination that cannot be found is mostly reported
// in the result, while a failed evaluation ends the statement.
void KvGoStatement::exec(KvExecutionContext &context) {
    // Must come first, since SetResultIfEmpty would otherwise keep a text left by an earlier
    // statement.
    context.clearResult();
    KvStack *defaultStack = AsStack(KvObjectHandleGet(g_defaultStack));

    // A widget moves through its own history, so no stack or card is resolved and the navigation
    // calls at the end are skipped.
    if (widget != nullptr) {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        widget->resolveToObjectQuietly(context, object, partId);
        if (object == nullptr || object->getType() != kTypeWidget) {
            context.throwError(kExecNotWidget);
            return;
        }
        KvWidget &target = *static_cast<KvWidget *>(object);
        bool sent = widgetDirection == kKvGoForth ? KvWidgetSendGoForward(target) : KvWidgetSendGoBack(target);
        if (!sent)
            KvExtensionCatchError(context);
        return;
    }
    if (stacks == nullptr && background == nullptr && card == nullptr) {
        context.throwError(kExecNothing);
        return;
    }

    // Without a stack piece the card and background are looked up in the default stack.
    KvStack *stack = defaultStack;
    KvCard *target = nullptr;
    bool home = false;
    if (stacks != nullptr) {
        stack = nullptr;
        switch (stacks->entryKind) {
        case kKvGoHome:
            // Home is the first stack in the dispatcher's list. The flag is needed as well,
            // because it selects a different navigation call at the end.
            stack = g_dispatcher != nullptr ? AsStack(g_dispatcher->getStacks()) : nullptr;
            home = true;
            break;
        case kKvGoHelp: {
            if (defaultStack != nullptr)
                stack = defaultStack->findStackByName(KvNAME("help"));
            break;
        }
        case kKvGoThis:
            stack = defaultStack;
            break;
        case kKvGoById: {
            uint32_t id;
            if (!context.evaluateNodeAsUnsigned(stacks->first, kExecStack, id))
                return;
            // The lookup relative to the default stack goes first; the dispatcher's is asked only
            // when that finds nothing.
            stack = KvResolveStackById(defaultStack, id);
            if (stack == nullptr && g_dispatcher != nullptr)
                stack = AsStack(g_dispatcher->findStackById(id));
            break;
        }
        case kKvGoByExpression: {
            KvAutoString text;
            if (!context.evaluateNodeAsString(stacks->first, kExecStack, text.OutRef()))
                return;
            StackFromText(context, defaultStack, text, stack, target);
            break;
        }
        default:
            context.status = kKvEngineStatusError;
            return;
        }
        // The list runs from outer to inner, so for "stack "a" of stack "b"" stack is now b and
        // this entry is a, searched for among b's related stacks. It is skipped when b was not
        // found.
        KvChunkObjectPart *substack = stacks->next;
        if (stack != nullptr && substack != nullptr) {
            if (substack->entryKind == kKvGoById) {
                uint32_t id;
                if (!context.evaluateNodeAsUnsigned(substack->first, kExecSubstack, id))
                    return;
                stack = stack->findRelatedStackById(id);
            } else if (substack->entryKind == kKvGoByExpression) {
                KvAutoName name;
                if (!context.evaluateNodeAsName(substack->first, kExecSubstack, name.OutRef()))
                    return;
                stack = stack->findRelatedStackByName(name);
            } else {
                context.throwError(kExecSubstack);
                return;
            }
        }
    }

    if (stack != nullptr) {
        stack->stopEditingBackground();
        if (background != nullptr) {
            KvControl *group = nullptr;
            // An ordinal has no expression to evaluate, so it is looked up by its code; the id and
            // name forms both pass their value as text.
            if (IsOrdinal(background->entryKind)) {
                group = stack->getBackgroundByOrdinal(background->entryKind);
            } else {
                KvAutoString text;
                if (!context.evaluateNodeAsString(background->first, kExecBackground, text.OutRef()))
                    return;
                group = stack->getBackground(background->entryKind, text, kKvObjectTypeGroup);
            }
            if (group != nullptr)
                stack->setBackgroundFilter(group);
        }
    }

    uint32_t history = 0;
    // Used when no count was given: "back" moves 1 step, "back 3" replaces this with 3.
    double steps = 1;
    if (card != nullptr) {
        // The range test needs the codes for back and forth to lie between those for start and
        // finish. These forms are carried out by the navigation calls, so they leave target unset.
        if (card->entryKind >= kKvGoStart && card->entryKind <= kKvGoFinish) {
            if (stack != nullptr)
                stack->clearBackgroundFilter();
            history = card->entryKind;
            if ((history == kKvGoBack || history == kKvGoForth) && card->first != nullptr &&
                !context.evaluateNodeAsDouble(card->first, kExecCard, steps))
                return;
        } else if (card->entryKind == kKvGoRecent) {
            history = kKvGoRecent;
        } else if (IsOrdinal(card->entryKind) || card->entryKind == kKvGoById || card->entryKind == kKvGoByExpression) {
            KvAutoString text;
            // Ordinals carry no expression, so for them text stays unset and getCard works from
            // entryKind.
            if (card->first != nullptr &&
                !context.evaluateNodeAsString(card->first, kExecCard, text.OutRef())) {
                if (stack != nullptr)
                    stack->clearBackgroundFilter();
                return;
            }
            if (stack != nullptr) {
                // The restriction to marked cards is wrapped tightly around this one lookup, so
                // that it cannot affect others.
                if (marked)
                    stack->setMarkedCardsOnly();
                target = stack->getCard(card->entryKind, text.Get(), kKvObjectTypeCard);
                stack->clearMarkedCardsOnly();
            } else {
                target = nullptr;
            }
            // Text that named no card may still be a stack file image, in which case its stack is
            // loaded and its current card becomes the target. An ordinal that finds no card does
            // not stop here; it goes on with a null target.
            if (target == nullptr && !IsOrdinal(card->entryKind)) {
                // Has to happen before stack is pointed at the loaded one, since the general
                // clearing further down then reaches only the new stack.
                if (stack != nullptr)
                    stack->clearBackgroundFilter();
                if (IsStackData(text)) {
                    KvStack *loaded = LoadStackFromData(text);
                    if (loaded == nullptr) {
                        SetResultIfEmpty(context, kCantBuildStack);
                        SetResultIfEmpty(context, kNoSuchACard);
                        return;
                    }
                    stack = loaded;
                    target = AsCard(loaded->getCurrentCard());
                } else {
                    SetResultIfEmpty(context, kNoSuchACard);
                    return;
                }
            }
        } else {
            fprintf(stderr, "Go: ERROR no card type %d\n", int(card->entryKind));
            context.status = kKvEngineStatusError;
            return;
        }
    } else if (target == nullptr && stack != nullptr) {
        // Only a stack or background was named, so the stack's current card is shown. It is
        // fetched while the background filter is still set, and not at all when the stack text
        // already referred to a card.
        target = AsCard(stack->getCurrentCard());
    }
    // The filters served the lookup only and must be gone before navigation starts.
    if (stack != nullptr) {
        stack->clearBackgroundFilter();
        stack->clearMarkedCardsOnly();
    }

    KvAutoString windowText;
    // With inThisStack there is no window to name, so nothing is evaluated and windowText stays
    // unset.
    if (!inThisStack && window != nullptr &&
        !context.evaluateOptionalNodeAsNullableString(window, kExecWindow, windowText.OutRef()))
        return;
    // Records where this statement stands before any navigation call runs.
    context.line = line;
    context.column = column;
    // The order decides: home comes first even when a card was named, and that card is passed
    // along. The history forms come next and ignore target, and only then do a window or a mode
    // matter.
    if (home)
        KvInterfaceExecGoHome(context, target);
    else if (history == kKvGoStart || history == kKvGoFinish)
        KvInterfaceExecGoStartOrEnd(context, history == kKvGoStart);
    else if (history == kKvGoBack || history == kKvGoForth)
        KvInterfaceExecGoBackOrForth(context, history == kKvGoForth, steps);
    else if (history == kKvGoRecent)
        KvInterfaceExecGoRecentCard(context);
    else if (window != nullptr || inThisStack)
        KvInterfaceExecGoCardInWindow(context, target, windowText.Get(), visibility, inThisStack);
    else
        KvInterfaceExecGoCardAsMode(context, target, mode, visibility, inThisStack);
}
