// hide, show, lock, unlock, push, pop and save.
#include <new>

#include "engine/script/exec/pasteboard_exec.h"
#include "engine/core/engine_globals.h"
#include "engine/core/system_globals.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/script/exec/interface_navigation.h"
#include "engine/script/exec/interface_object_state.h"
#include "engine/objects/model/interface_settings.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/navigation_statements.h"
#include "engine/script/core/object_resolution.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Numbers of the keyword tables handed to lookupKeyword. The same word can have a row in one table
// and none in another, so each parser has to name the table it means.
enum : uint32_t {
    kTableLocks = 14,
    kTableRepeatForms = 21,
    kTableShowWords = 23,
};

// Row code compared with row->code from kTableShowWords, next to the kKvShow constants. It is only
// tested during parsing and is not stored in form.
constexpr uint32_t kShowBackground = 3;

// Codes of the preposition rows that pop accepts. The matched value is kept in the statement and
// later passed to the destination chunk's set, so it must stay in step with the factors table.
enum : uint32_t {
    kPrepositionAfter = 1,
    kPrepositionBefore = 4,
    kPrepositionInto = 7,
};

// Two separate series share this enum. The kParse codes go to g_parseErrors through FailAt, while
// the kExec codes are raised on the execution context. Equal numbers across the two do not clash:
// kParseLockRectangle and kExecSaveFileName are both 517.
enum : uint16_t {
    kParseHideEffect = 178,
    kParseHideObject = 179,
    kParseLockNothing = 222,
    kParseLockWord = 223,
    kParseLockRectangle = 517,
    kParseLockIn = 518,
    kParsePopDestination = 279,
    kParsePopPreposition = 280,
    kParsePopCard = 281,
    kParsePushCard = 299,
    kParseSaveStack = 355,
    kParseSaveAs = 356,
    kParseShowEffect = 379,
    kParseShowAt = 380,
    kParseShowObject = 381,
    kParseUnlockEffect = 434,
    kParseUnlockNothing = 435,
    kParseUnlockWord = 436,
    kParseSaveWith = 569,
    kExecHideObject = 246,
    kExecPopDestination = 397,
    kExecPushNotCard = 463,
    kExecPushCard = 464,
    kExecSaveFileName = 517,
    kExecSaveStack = 519,
    kExecSaveNotStack = 520,
    kExecShowCount = 545,
    kExecShowAt = 546,
    kExecShowObject = 547,
    kExecLockRectangle = 754,
    kExecSaveFormat = 883,
};

// Records the error at the lexer's current token and returns 0, the parse methods' failure value,
// so a caller can report and leave with a single return. Success is 1.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}



// Stores the new chunk in r_chunk before parsing it. After a failed parse the pointer can
// therefore still be set, and the statement that owns the field frees it in its destructor. A
// failed allocation leaves null and returns false.
bool ParseChunk(KvScriptLexer &lexer, bool destination, KvChunk *&r_chunk) {
    r_chunk = new (std::nothrow) KvChunk(destination);
    return r_chunk != nullptr && r_chunk->parse(lexer) == 1;
}

// Checked downcast: null or an object of another type gives null, so callers need only one test.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// The message box is a stack of that name, found from the running object.
KvStack *MessageBoxStack(KvExecutionContext &context) {
    KvAutoString name;
    if (!KvStringCreateWithCString("Message Box", name.OutRef()))
        return nullptr;
    // With no running object, or when its getStack yields no stack, the lookup starts from null
    // instead of being skipped.
    KvStack *from = context.object != nullptr ? AsStack(context.object->getStack()) : nullptr;
    return KvResolveStackByName(from, name);
}

} // namespace

// Reads one token and looks it up in the given table. A match is consumed and returns true with
// r_row set. Otherwise r_row is null, and r_token tells the two failures apart: true means a word
// was there but had no row, and it has been put back; false means there was no token to read.
bool KvNavigationNextRow(KvScriptLexer &lexer, uint32_t table, const KvKeywordRow *&r_row, bool &r_token) {
    uint32_t type;
    r_row = nullptr;
    r_token = lexer.nextToken(type) == kKvLexerToken;
    if (!r_token)
        return false;
    // A quoted word is a literal, not a keyword, so a quoted name that happens to equal a table
    // word is put back for the object or expression parser.
    if (!lexer.isQuotedLiteral() && lexer.lookupKeyword(table, r_row) == kKvLexerToken)
        return true;
    lexer.ungetToken();
    r_row = nullptr;
    return false;
}

// Tests whether an effect clause begins here. On a match the introducing word is already consumed,
// so KvNavigationParseEffect must be called next and starts after it; with no match the token is
// back in the lexer.
bool KvNavigationNextIsEffectStart(KvScriptLexer &lexer) {
    const KvKeywordRow *row;
    bool token;
    return KvNavigationNextRow(lexer, kTableRepeatForms, row, token);
}

// Parses the clause after its introducing word, with "visual" optional. The caller owns the
// returned statement. Null means that allocation or parsing failed; no error is added here, so
// each caller reports its own code.
KvVisualEffectStatement *KvNavigationParseEffect(KvScriptLexer &lexer) {
    KvLexerSkipWord(lexer, "visual");
    KvVisualEffectStatement *effect = new (std::nothrow) KvVisualEffectStatement();
    if (effect == nullptr || effect->parse(lexer) != 1) {
        // Deleting null is harmless, so one branch serves both the failed allocation and the
        // failed parse.
        delete effect;
        return nullptr;
    }
    return effect;
}

// --- hide and show ------------------------------------------------------------

KvHideShowStatement::KvHideShowStatement(bool show)
    : form(kKvShowObject), target(nullptr), cardPicture(false), at(nullptr), effect(nullptr), isShow(show) {}

// The statement owns its parsed parts. Since parse can stop after filling only some of them, this
// is also what releases a half-parsed statement; the unset ones are still null from the
// constructor.
KvHideShowStatement::~KvHideShowStatement() {
    delete target;
    delete at;
    delete effect;
}

// Decides the form from the leading word or words, then parses an object chunk unless the form is
// complete by itself. Some words both name a form and can begin an object reference, so the
// starting position is saved and the lexer is rewound when the second reading applies.
uint32_t KvHideShowStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint16_t objectError = isShow ? kParseShowObject : kParseHideObject;
    uint16_t effectError = isShow ? kParseShowEffect : kParseHideEffect;
    // A second lexer holds the position before the first word. One ungetToken would not be enough
    // later, because two words may have been read by then.
    KvScriptLexer start(lexer);
    start.restoreState(lexer);
    const KvKeywordRow *row;
    bool token;
    if (KvNavigationNextRow(lexer, kTableShowWords, row, token)) {
        uint32_t code = row->code;
        bool objectFollows = false;
        if (code == kKvShowAllCards || code == kKvShowMarkedCards) {
            // hide takes the form from the first word alone and swallows whatever further words of
            // this table follow. show is stricter and goes on to require the cards word.
            if (!isShow) {
                form = code;
                while (KvNavigationNextRow(lexer, kTableShowWords, row, token)) {
                }
                return 1;
            }
            const KvKeywordRow *cards;
            // The row is dereferenced only after a successful lookup, because a failed one leaves
            // cards null.
            if (!KvNavigationNextRow(lexer, kTableShowWords, cards, token) || cards->code != kKvShowCards)
                return FailAt(lexer, kParseShowObject);
            form = code;
            return 1;
        }
        if (code == kShowBackground || code == kKvShowCards) {
            const KvKeywordRow *following;
            // The second word settles the meaning: a picture or window word makes a complete form,
            // and anything else means the first word began an object reference.
            if (KvNavigationNextRow(lexer, kTableShowWords, following, token) && following->code == kKvShowPicture) {
                form = kKvShowPicture;
                cardPicture = code == kKvShowCards;
            } else if (following != nullptr && following->code == kKvShowWindow) {
                form = kKvShowWindow;
            } else {
                // Rewinds over both words, so that the chunk parser sees the reference from its
                // first word. Without this it would start in the middle of the reference.
                lexer.restoreState(start);
                objectFollows = true;
            }
        } else if (code == kKvShowGroups) {
            form = kKvShowGroups;
            return 1;
        } else if (code == kKvShowWindow) {
            lexer.restoreState(start);
            objectFollows = true;
        } else if (code == kKvShowPicture) {
            // The picture word stays consumed and "of" or "on" is optional; what follows is parsed
            // as the object into target.
            form = kKvShowPicture;
            if (!KvLexerSkipWord(lexer, "of"))
                KvLexerSkipWord(lexer, "on");
            objectFollows = true;
        } else {
            // The remaining words of the table name their form directly. The loop consumes further
            // words from the same table, so a name written as several words is taken whole.
            form = code;
            while (KvNavigationNextRow(lexer, kTableShowWords, row, token)) {
            }
            if (isShow && KvLexerSkipWord(lexer, "at") && lexer.parseExpression(false, true, at) != 1)
                return FailAt(lexer, kParseShowAt);
            return 1;
        }
        if (!objectFollows)
            return 1;
    }
    if (!ParseChunk(lexer, false, target))
        return FailAt(lexer, objectError);
    if (isShow) {
        // An "at" clause and a trailing cards word exclude each other: the lexer looks for the
        // latter only if there is no "at".
        if (KvLexerSkipWord(lexer, "at")) {
            if (lexer.parseExpression(false, true, at) != 1)
                return FailAt(lexer, kParseShowAt);
        } else if (KvNavigationNextRow(lexer, kTableShowWords, row, token)) {
            // Turns an object form into a count. In "show 5 cards" the 5 has been parsed into
            // target, and the cards word then changes form to kKvShowCards, so target is later
            // evaluated as a number and not resolved to an object. Any other table word is put
            // back for the effect check below.
            if (row->code == kKvShowCards && form == kKvShowObject)
                form = kKvShowCards;
            else
                lexer.ungetToken();
        }
    }
    if (KvNavigationNextIsEffectStart(lexer)) {
        effect = KvNavigationParseEffect(lexer);
        if (effect == nullptr)
            return FailAt(lexer, effectError);
    }
    return 1;
}

// The effect clause queues its request; whether it did is the operation's
// to report.
static bool QueueEffect(KvExecutionContext &context, KvVisualEffectStatement *effect) {
    if (effect == nullptr)
        return true;
    effect->exec(context);
    bool queued = !context.isFailed();
    context.status = kKvEngineStatusNormal;
    return queued;
}

void KvHideShowStatement::execHide(KvExecutionContext &context) {
    switch (form) {
    case kKvShowObject: {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        if (!target->resolveToObject(context, object, partId) || object == nullptr) {
            context.throwError(kExecHideObject);
            return;
        }
        // QueueEffect is evaluated as an argument, so the effect request is made before the object
        // is hidden.
        if (effect != nullptr)
            KvInterfaceExecHideObjectWithEffect(context, object, partId, QueueEffect(context, effect));
        else
            KvInterfaceExecHideObject(context, object, partId);
        return;
    }
    case kKvShowGroups:
        KvInterfaceExecHideGroups(context);
        return;
    case kKvShowMenubar:
        KvInterfaceExecHideMenuBar(context);
        return;
    case kKvShowMessageBox:
        // A null box means the stack was not found, and the statement then does nothing and raises
        // no error.
        if (KvStack *box = MessageBoxStack(context))
            KvInterfaceExecCloseStack(context, box);
        return;
    case kKvShowTaskbar:
        KvInterfaceExecHideTaskBar(context);
        return;
    default:
        return;
    }
}

void KvHideShowStatement::execShow(KvExecutionContext &context) {
    switch (form) {
    case kKvShowAllCards:
        KvInterfaceExecShowAllCards(context);
        return;
    case kKvShowObject: {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        if (!target->resolveToObject(context, object, partId) || object == nullptr) {
            context.throwError(kExecShowObject);
            return;
        }
        KvPoint point;
        // where is null without an "at" clause, which tells the operation that no position was
        // given. The point lives on this stack frame, so it is valid only during the call.
        KvPoint *where = at != nullptr ? &point : nullptr;
        if (at != nullptr && !context.evaluateOptionalNodeAsPoint(at, kExecShowAt, where))
            return;
        if (effect != nullptr)
            KvInterfaceExecShowObjectWithEffect(context, object, partId, where, QueueEffect(context, effect));
        else
            KvInterfaceExecShowObject(context, object, partId, where);
        return;
    }
    case kKvShowCards: {
        uint32_t count = 0;
        // In this form target holds the count expression from "show 5 cards", so it is evaluated
        // as an unsigned number with kExecShowCount as its error.
        if (!context.evaluateNodeAsUnsigned(target, kExecShowCount, count))
            return;
        KvInterfaceExecShowCards(context, count);
        return;
    }
    case kKvShowGroups:
        KvInterfaceExecShowGroups(context);
        return;
    case kKvShowMarkedCards:
        KvInterfaceExecShowMarkedCards(context);
        return;
    case kKvShowMenubar:
        KvInterfaceExecShowMenuBar(context);
        return;
    case kKvShowMessageBox:
        if (KvStack *box = MessageBoxStack(context))
            KvInterfaceExecOpenStack(context, box, kKvStackModePalette);
        return;
    case kKvShowTaskbar:
        KvInterfaceExecShowTaskBar(context);
        return;
    default:
        return;
    }
}

void KvHideShowStatement::exec(KvExecutionContext &context) {
    if (isShow)
        execShow(context);
    else
        execHide(context);
}

// --- lock and unlock ----------------------------------------------------------

KvLockStatement::KvLockStatement(bool lock) : form(0), rectangle(nullptr), effect(nullptr), isLock(lock) {}

// Both are null unless the matching clause was parsed, and a clause that failed halfway is
// released here as well.
KvLockStatement::~KvLockStatement() {
    delete rectangle;
    delete effect;
}

// Parses an optional "the", one word from the lock table, and for the screen an extra clause that
// differs by direction: lock may take "for visual effect" with a rectangle, unlock may take an
// effect to run.
uint32_t KvLockStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvLexerSkipWord(lexer, "the");
    const KvKeywordRow *row;
    bool token;
    if (!KvNavigationNextRow(lexer, kTableLocks, row, token))
        return FailAt(lexer, !token ? (isLock ? kParseLockNothing : kParseUnlockNothing)
                                    : (isLock ? kParseLockWord : kParseUnlockWord));
    form = row->code;
    if (form == kKvLockErrors) {
        // The second word is optional. The result is ignored on purpose: a matching word is
        // consumed, and any other is put back.
        KvNavigationNextRow(lexer, kTableLocks, row, token);
        return 1;
    }
    if (form != kKvLockScreen)
        return 1;
    if (isLock) {
        if (!KvLexerSkipWord(lexer, "for"))
            return 1;
        // Once "for" has been read both words are required; there is no way back to a plain screen
        // lock.
        if (!KvLexerSkipWord(lexer, "visual") || !KvLexerSkipWord(lexer, "effect"))
            return FailAt(lexer, kParseLockWord);
        // Changes the form, so exec takes the separate path for effects. The rectangle stays null
        // unless "in rect" or "in rectangle" follows.
        form = kKvLockScreenForEffect;
        if (KvLexerSkipWord(lexer, "in")) {
            if (!KvLexerSkipWord(lexer, "rect") && !KvLexerSkipWord(lexer, "rectangle"))
                return FailAt(lexer, kParseLockIn);
            if (lexer.parseExpression(false, true, rectangle) != 1)
                return FailAt(lexer, kParseLockRectangle);
        }
        return 1;
    }
    if (KvNavigationNextIsEffectStart(lexer)) {
        effect = KvNavigationParseEffect(lexer);
        if (effect == nullptr)
            return FailAt(lexer, kParseUnlockEffect);
    }
    return 1;
}

void KvLockStatement::exec(KvExecutionContext &context) {
    switch (form) {
    case kKvLockCursor:
        isLock ? KvInterfaceExecLockCursor(context) : KvInterfaceExecUnlockCursor(context);
        return;
    case kKvLockMenus:
        isLock ? KvInterfaceExecLockMenus(context) : KvInterfaceExecUnlockMenus(context);
        return;
    case kKvLockMessages:
        // The message lock is a plain flag and not a count: locking twice and unlocking once
        // leaves messages unlocked.
        g_lockMessages = isLock;
        return;
    case kKvLockMoves:
        isLock ? KvInterfaceExecLockMoves(context) : KvInterfaceExecUnlockMoves(context);
        return;
    case kKvLockRecent:
        isLock ? KvInterfaceExecLockRecent(context) : KvInterfaceExecUnlockRecent(context);
        return;
    case kKvLockScreen:
        if (isLock)
            KvInterfaceExecLockScreen(context);
        else if (effect != nullptr)
            KvInterfaceExecUnlockScreenWithEffect(context, QueueEffect(context, effect));
        else
            KvInterfaceExecUnlockScreen(context);
        return;
    case kKvLockScreenForEffect: {
        KvRectangle area;
        // Null stands for no rectangle clause. If the clause is present but cannot be evaluated,
        // the statement stops before locking.
        KvRectangle *where = rectangle != nullptr ? &area : nullptr;
        if (rectangle != nullptr && !context.evaluateOptionalNodeAsRectangle(rectangle, kExecLockRectangle, where))
            return;
        KvInterfaceExecLockScreenForEffect(context, where);
        return;
    }
    case kKvLockClipboard:
        isLock ? KvPasteboardExecLockClipboard(context) : KvPasteboardExecUnlockClipboard(context);
        return;
    case kKvLockColormap:
        isLock ? KvInterfaceExecLockColormap(context) : KvInterfaceExecUnlockColormap(context);
        return;
    case kKvLockErrors:
        isLock ? KvEngineExecLockErrorDialogs(context) : KvEngineExecUnlockErrorDialogs(context);
        return;
    default:
        // The parser makes no other form.
        context.status = kKvEngineStatusError;
        return;
    }
}

// --- push and pop -------------------------------------------------------------

KvPushStatement::KvPushStatement() : target(nullptr), recent(false) {}

KvPushStatement::~KvPushStatement() { delete target; }

// Leaves target null for the two short forms, "push card" and "push recent card", and uses recent
// to tell them apart. Everything else is parsed as a chunk.
uint32_t KvPushStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerSkipWord(lexer, "recent")) {
        recent = true;
        if (!KvLexerSkipWord(lexer, "card"))
            KvLexerSkipWord(lexer, "cd");
        return 1;
    }
    uint32_t type;
    if (lexer.nextToken(type) == kKvLexerToken) {
        bool cardWord = !lexer.isQuotedLiteral() && (lexer.tokenIs("card") || lexer.tokenIs("cd"));
        // The card word means the current card only when it ends the line. In "push card 3" more
        // follows, so the word is put back and the whole reference goes to the chunk parser.
        if (cardWord && KvLexerAtLineEnd(lexer))
            return 1;
        lexer.ungetToken();
    }
    return ParseChunk(lexer, false, target) ? 1 : FailAt(lexer, kParsePushCard);
}

void KvPushStatement::exec(KvExecutionContext &context) {
    // A null target is not an error here: parse leaves it so for the short forms.
    if (target == nullptr) {
        if (recent)
            KvInterfaceExecPushRecentCard(context);
        else
            KvInterfaceExecPushCurrentCard(context);
        return;
    }
    KvObject *object = nullptr;
    uint32_t partId = 0;
    if (!target->resolveToObject(context, object, partId) || object == nullptr) {
        context.throwError(kExecPushCard);
        return;
    }
    // The type must be checked before the static_cast below, which does no check of its own.
    if (object->getType() != kKvObjectTypeCard) {
        context.throwError(kExecPushNotCard);
        return;
    }
    KvInterfaceExecPushCard(context, static_cast<KvCard *>(object));
}

KvPopStatement::KvPopStatement() : preposition(0), destination(nullptr) {}

KvPopStatement::~KvPopStatement() { delete destination; }

// Accepts a chunk word alone, or the chunk word followed by into, after or before and a
// destination. A null destination is what later tells exec to go to the card instead of storing
// its id.
uint32_t KvPopStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    const KvKeywordRow *row;
    bool token;
    // Only the kind of the row is tested, so whichever word has a chunk row in the factors table
    // is accepted here.
    if (!KvNavigationNextRow(lexer, kKvKeywordTableFactors, row, token) || row->kind != kKvKeywordKindChunk)
        return FailAt(lexer, kParsePopCard);
    if (!KvNavigationNextRow(lexer, kKvKeywordTableFactors, row, token)) {
        // Any other word after the card is no destination.
        return token ? FailAt(lexer, kParsePopPreposition) : 1;
    }
    if (row->kind != kKvKeywordKindPreposition ||
        (row->code != kPrepositionInto && row->code != kPrepositionAfter && row->code != kPrepositionBefore))
        return FailAt(lexer, kParsePopPreposition);
    preposition = row->code;
    // The true argument marks the chunk as a destination to be written to, unlike the other chunks
    // in these statements, which are only read.
    return ParseChunk(lexer, true, destination) ? 1 : FailAt(lexer, kParsePopDestination);
}

void KvPopStatement::exec(KvExecutionContext &context) {
    if (destination == nullptr) {
        KvInterfaceExecPopCard(context);
        return;
    }
    KvAutoString longId;
    // The pop comes before the write, so an error in setting the destination is raised after the
    // pop has already run.
    KvInterfaceExecPopCardInto(context, longId.OutRef());
    if (context.isFailed())
        return;
    if (!destination->set(context, preposition, longId))
        context.throwError(kExecPopDestination);
}

// --- save ---------------------------------------------------------------------

KvSaveStatement::KvSaveStatement() : target(nullptr), fileName(nullptr), format(nullptr), newestFormat(false) {}

KvSaveStatement::~KvSaveStatement() {
    delete target;
    delete fileName;
    delete format;
}

// The clauses have a fixed order: the stack, then an optional "as" with a file name, then an
// optional "with". The last takes either "newest format" or "format" and an expression, so
// newestFormat and format are not both set.
uint32_t KvSaveStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!ParseChunk(lexer, false, target))
        return FailAt(lexer, kParseSaveStack);
    if (KvLexerSkipWord(lexer, "as") && lexer.parseExpression(false, true, fileName) != 1)
        return FailAt(lexer, kParseSaveAs);
    if (!KvLexerSkipWord(lexer, "with"))
        return 1;
    if (KvLexerSkipWord(lexer, "newest")) {
        if (!KvLexerSkipWord(lexer, "format"))
            return FailAt(lexer, kParseSaveWith);
        newestFormat = true;
        return 1;
    }
    if (!KvLexerSkipWord(lexer, "format") || lexer.parseExpression(false, true, format) != 1)
        return FailAt(lexer, kParseSaveWith);
    return 1;
}

// Resolves and evaluates everything the script supplied before it clears the result and checks
// permission. A bad stack, name or format expression therefore ends the statement with the result
// untouched.
void KvSaveStatement::exec(KvExecutionContext &context) {
    KvObject *object = nullptr;
    uint32_t partId = 0;
    if (!target->resolveToObject(context, object, partId) || object == nullptr) {
        context.throwError(kExecSaveStack);
        return;
    }
    if (object->getType() != kKvObjectTypeStack) {
        context.throwError(kExecSaveNotStack);
        return;
    }
    KvAutoString path;
    // Without an "as" clause path is left unset and is passed on that way.
    if (fileName != nullptr && !context.evaluateNodeAsString(fileName, kExecSaveFileName, path.OutRef()))
        return;
    KvAutoString versionText;
    if (format != nullptr && !context.evaluateNodeAsString(format, kExecSaveFormat, versionText.OutRef()))
        return;
    context.clearResult();
    if (!context.checkDiskPermission())
        return;
    uint32_t version = 0;
    // The text is converted to a version number only after the permission check, so a refused
    // script stops before its format is parsed.
    if (format != nullptr && !KvInterfaceStackFileVersionParse(context, versionText, version))
        return;
    // An explicit format wins, "newest format" is passed as -1, and with neither the global
    // g_stackFileVersion applies. The value is signed to leave room for that -1.
    int32_t chosen = format != nullptr ? int32_t(version) : newestFormat ? -1 : int32_t(g_stackFileVersion);
    static_cast<KvStack *>(object)->sendSaveRequest(path, chosen);
}
