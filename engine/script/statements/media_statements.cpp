// play, prepare, record, beep, cancel, rename, revert and compact, and the
// family's node factory.
#include <new>

#include "engine/core/url_path.h"
#include "engine/media/image.h"
#include "engine/media/image_commands.h"
#include "engine/media/sound_recorder.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/interface_navigation.h"
#include "engine/script/exec/interface_simulated_input.h"
#include "engine/script/exec/legacy_compact.h"
#include "engine/script/core/lexer.h"
#include "engine/script/exec/multimedia_exec.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/print_statement.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/statements/stream_statements.h"
#include "engine/services/printing/printing_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

enum : uint32_t {
    kTablePlayWords = 19,
};

// Play words (the play keyword table's codes).
enum : uint32_t {
    kWordAudioClip = 1,
    kWordBack = 2,
    kWordForward = 3,
    kWordLooping = 4,
    kWordOptions = 5,
    kWordPause = 6,
    kWordPlayer = 7,
    kWordResume = 8,
    kWordStep = 9,
    kWordStop = 10,
    kWordTempo = 11,
    kWordVideoClip = 12,
    kWordVideo = 13,
};

enum : uint32_t {
    kObjectBackground = 45,
    kObjectCard = 46,
    kNameById = 27,
    kNameByName = 28,
};

enum : uint16_t {
    kParseCancel = 30,
    kParseCompact = 53,
    kParsePlayClip = 274,
    kParsePlayAt = 275,
    kParsePlayOptions = 276,
    kParsePlayTempo = 277,
    kParsePlayChunk = 278,
    kParseRecord = 314,
    kParseRename = 318,
    kParseRevert = 571,
};

enum : uint16_t {
    kExecBeepCount = 44,
    kExecCancelId = 58,
    kExecCompactUnresolved = 110,
    kExecCompactNotStack = 111,
    kExecPlay = 391,
    kExecRecordPath = 480,
    kExecRenameOld = 486,
    kExecRenameNew = 487,
};

// Reads the next token only when it is the given play word. KvStreamNextInTable may consume a
// token that is some other word of the table, so the whole lexer state is copied first and put
// back on a mismatch. This lets parse test one optional word after another.
bool NextIsPlayWord(KvScriptLexer &lexer, uint32_t word) {
    KvScriptLexer before(lexer);
    uint32_t code = 0;
    if (KvStreamNextInTable(lexer, kTablePlayWords, code) && code == word)
        return true;
    lexer.restoreState(before);
    return false;
}


// An expression parsed with parse errors kept quiet; null when it does not
// parse (the lexer goes back to where it was).
KvExpressionNode *ParseQuietly(KvScriptLexer &lexer) {
    KvScriptLexer before(lexer);
    KvExpressionNode *node = nullptr;
    // A count and not a flag, so quiet parses can nest. It must go down again before either
    // return, or later parse errors would stay hidden.
    g_errorSuppressCount += 1;
    bool parsed = lexer.parseExpression(false, true, node) == 1;
    g_errorSuppressCount -= 1;
    if (parsed)
        return node;
    // A failed parse may still have built part of an expression, which nobody else would free.
    delete node;
    lexer.restoreState(before);
    return nullptr;
}

// An operand that may be dropped: when it does not parse, the rest of the
// line goes with it.
KvExpressionNode *ParseOrDropRest(KvScriptLexer &lexer) {
    // The caller gets null for an operand that was dropped, just as if none had been written. The
    // line is read to its end so that no stray token is left after the statement.
    KvExpressionNode *node = ParseQuietly(lexer);
    uint32_t type;
    if (node == nullptr)
        while (lexer.nextToken(type) == kKvLexerToken) {
        }
    return node;
}

} // namespace

// --- play and prepare ------------------------------------------------------

KvPlayStatement::KvPlayStatement(bool prepare)
    : clip(nullptr), tempo(nullptr), locationOrNotes(nullptr), options(nullptr), owner(nullptr), audio(0), video(0),
      player(0), pause(0), resume(0), forward(0), back(0), looping(0), stop(0), imageChunk(0), imageFile(0),
      objectKind(kObjectCard), nameKind(kNameByName), isPrepare(prepare ? 1 : 0) {}

// The statement owns each node its parse made. The constructor sets all five to null, so a parse
// that stopped halfway can still be destroyed.
KvPlayStatement::~KvPlayStatement() {
    delete clip;
    delete tempo;
    delete locationOrNotes;
    delete options;
    delete owner;
}

uint32_t KvPlayStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // A copy of the lexer that looks ahead. The real lexer stays before "image" until it is known
    // which of the two image forms this is.
    KvScriptLexer probe(lexer);
    if (isPrepare && KvLexerSkipWord(probe, "image")) {
        // "image" begins the image's reference unless "file" follows.
        if (KvLexerSkipWord(probe, "file")) {
            // The probe has read both words, but the real lexer has not, so they are skipped again
            // on it. The clip then holds the file's path.
            KvLexerSkipWord(lexer, "image");
            KvLexerSkipWord(lexer, "file");
            imageFile = 1;
            if (lexer.parseExpression(false, true, clip) != 1) {
                g_parseErrors->addAtToken(kParsePlayClip, lexer);
                return 0;
            }
            return 1;
        }
        // The lexer still stands before "image" here, so the chunk parser reads that word as part
        // of the reference. In this form owner is the image itself, not the place where a clip is
        // kept.
        imageChunk = 1;
        if (!KvStreamParseChunk(lexer, owner)) {
            g_parseErrors->addAtToken(kParsePlayChunk, lexer);
            return 0;
        }
        return 1;
    }
    // The "video" form takes one expression and ends. It does not go through parseClip, so
    // looping, a location and options are not read for it.
    if (NextIsPlayWord(lexer, kWordVideo)) {
        video = 1;
        if (lexer.parseExpression(false, true, clip) != 1) {
            g_parseErrors->addAtToken(kParsePlayClip, lexer);
            return 0;
        }
        return 1;
    }
    if (NextIsPlayWord(lexer, kWordStep)) {
        // Stepping counts as video, which sends "play step forward" to execMovie with the forward
        // action.
        video = 1;
        forward = NextIsPlayWord(lexer, kWordForward) ? 1 : 0;
        back = NextIsPlayWord(lexer, kWordBack) ? 1 : 0;
    }
    // The words are tried in a fixed order, and each is accepted only in its place. In "play pause
    // videoclip x" both words are taken, while in "play videoclip pause x" the word "pause" is
    // left for the clip expression.
    pause = NextIsPlayWord(lexer, kWordPause) ? 1 : 0;
    resume = NextIsPlayWord(lexer, kWordResume) ? 1 : 0;
    stop = NextIsPlayWord(lexer, kWordStop) ? 1 : 0;
    if (NextIsPlayWord(lexer, kWordAudioClip))
        audio = 1;
    if (NextIsPlayWord(lexer, kWordVideoClip))
        video = 1;
    if (KvLexerSkipWord(lexer, "background") || KvLexerSkipWord(lexer, "bg") ||
        KvLexerSkipWord(lexer, "bkgnd"))
        objectKind = kObjectBackground;
    else if (KvLexerSkipWord(lexer, "card") || KvLexerSkipWord(lexer, "cd"))
        objectKind = kObjectCard;
    if (NextIsPlayWord(lexer, kWordPlayer))
        player = 1;
    if (KvLexerSkipWord(lexer, "id"))
        nameKind = kNameById;
    // The word is read and dropped; no flag records that it was there.
    KvLexerSkipWord(lexer, "url");
    // Stopping the sound reads nothing more.
    if (stop && !video && !player) {
        audio = 1;
        return 1;
    }
    // Audio is the default: "play x" with neither a video nor a player word plays a sound.
    if (!video && !player)
        audio = 1;
    return parseClip(lexer) ? 1 : 0;
}

bool KvPlayStatement::parseClip(KvScriptLexer &lexer) {
    // The clip is parsed quietly because it may be left out in some forms. Whether its absence is
    // an error is decided below, and only then is one recorded.
    if (KvLexerAtLineEnd(lexer) || (clip = ParseQuietly(lexer)) == nullptr) {
        // A step or a stop may name no clip, so "play step forward" is complete as it is. Pause
        // and resume are not in this list and need one.
        if (forward || back || stop)
            return true;
        g_parseErrors->addAtToken(kParsePlayClip, lexer);
        return false;
    }
    // The reference after "of" or "on" is parsed only when one of those words was read, and then
    // it must be there.
    if ((KvLexerSkipWord(lexer, "of") || KvLexerSkipWord(lexer, "on")) && !KvStreamParseChunk(lexer, owner)) {
        g_parseErrors->addAtToken(kParsePlayChunk, lexer);
        return false;
    }
    if (NextIsPlayWord(lexer, kWordLooping))
        looping = 1;
    if (video) {
        // This field has two uses: a location after "at" for video, and the rest of the line for
        // audio. Video returns before the audio branch, so one statement never fills it twice.
        if (KvLexerSkipWord(lexer, "at") && lexer.parseExpression(false, true, locationOrNotes) != 1) {
            g_parseErrors->addAtToken(kParsePlayAt, lexer);
            return false;
        }
        if (NextIsPlayWord(lexer, kWordOptions) && lexer.parseExpression(false, true, options) != 1) {
            g_parseErrors->addAtToken(kParsePlayOptions, lexer);
            return false;
        }
        return true;
    }
    if (audio) {
        // The tempo must come before the notes, since what follows it is taken as one expression
        // or dropped by ParseOrDropRest.
        if (NextIsPlayWord(lexer, kWordTempo) && lexer.parseExpression(true, false, tempo) != 1) {
            g_parseErrors->addAtToken(kParsePlayTempo, lexer);
            return false;
        }
        if (!KvLexerAtLineEnd(lexer))
            locationOrNotes = ParseOrDropRest(lexer);
    }
    // A player that is neither video nor audio arrives here with nothing read after the looping
    // word.
    return true;
}

namespace {

// Decodes an image's picture, or a file's, into the image cache.
void PrepareImage(KvExecutionContext &context, bool file, KvExpressionNode *path, KvChunk *chunk) {
    constexpr uint16_t kErrorPrepareImage = 391;
    if (file) {
        KvAutoString name;
        if (!context.evaluateNodeAsString(path, kErrorPrepareImage, name.OutRef()))
            return;
        KvAutoString resolved;
        // A path that cannot be resolved is passed over without an error, and no image is
        // prepared.
        if (KvResolvePathInCurrentFolder(name, resolved.OutRef()))
            KvImageCommandPrepareFile(resolved);
        return;
    }
    KvObject *object = nullptr;
    if (!KvEnvironmentResolveObject(context, chunk, kErrorPrepareImage, object))
        return;
    // The reference may lead to another kind of object. The cast gives null for it, and the
    // statement then fails with the same code as a reference that cannot be resolved.
    KvImage *image = KvImageCast(object);
    if (image == nullptr) {
        context.throwError(kErrorPrepareImage);
        return;
    }
    KvImageCommandPrepare(image);
}

} // namespace

bool KvPlayStatement::resolveStack(KvExecutionContext &context, KvStack *&r_stack) {
    r_stack = nullptr;
    // No owner is not an error: the answer is true with r_stack null. Only a reference that fails
    // to resolve gives false, so callers must be ready for a null stack after true.
    if (owner == nullptr)
        return true;
    KvObject *object = nullptr;
    uint32_t partId = 0;
    if (!owner->resolveToObject(context, object, partId))
        return false;
    // The reference need not name a stack. For a card or another object, the stack it belongs to
    // is used.
    KvObject *inStack = object != nullptr ? object->getStack() : nullptr;
    // The type is tested because the cast below does not check it. If there is no such stack,
    // r_stack stays null and the answer is still true.
    if (inStack != nullptr && inStack->getType() == kKvObjectTypeStack)
        r_stack = static_cast<KvStack *>(inStack);
    return true;
}

void KvPlayStatement::execMovie(KvExecutionContext &context) {
    // Several flags can be set at once, and the first in this order wins: with both pause and stop
    // set the action is pause. Play is what remains when none is set.
    uint32_t action = pause    ? kKvMultimediaPlayActionPause
                      : resume ? kKvMultimediaPlayActionResume
                      : stop   ? kKvMultimediaPlayActionStop
                      : back   ? kKvMultimediaPlayActionBack
                      : forward ? kKvMultimediaPlayActionForward
                                : kKvMultimediaPlayActionPlay;
    KvAutoString name;
    // Without a clip the name stays unset, as in "play step forward", and the action call below
    // receives it that way.
    if (clip != nullptr && !context.evaluateNodeAsString(clip, kExecPlay, name.OutRef()))
        return;
    bool byId = nameKind == kNameById;
    // Only starting a clip that has a name goes further. Players and the other actions need just
    // the action and the name, so a location or stack is not evaluated for them.
    if (player || action != kKvMultimediaPlayActionPlay || clip == nullptr) {
        KvMultimediaExecPlayAction(context, action, name.Get(), byId);
        return;
    }
    KvPoint at{0, 0};
    if (locationOrNotes != nullptr && !context.evaluateNodeAsPoint(locationOrNotes, kExecPlay, at))
        return;
    KvStack *stack = nullptr;
    if (!resolveStack(context, stack))
        return;
    // A null pointer for the location means that no "at" was given, which keeps that case apart
    // from a location of 0,0.
    KvMultimediaExecPlayVideoClip(context, stack, name.Get(), byId, isPrepare != 0, looping != 0,
                                  locationOrNotes != nullptr ? &at : nullptr);
}

void KvPlayStatement::exec(KvExecutionContext &context) {
    // Cleared before any other work, so a result left by an earlier statement cannot be taken for
    // the outcome of this one.
    context.clearResult();
    // The image forms are tested first because they use clip and owner in their own way: clip is a
    // file path and owner is the image.
    if (imageChunk || imageFile) {
        PrepareImage(context, imageFile != 0, clip, owner);
        return;
    }
    if (video || player) {
        execMovie(context);
        return;
    }
    // On this path the clip is null only after "play stop", since parse refuses other audio
    // statements without one.
    if (clip == nullptr) {
        KvMultimediaExecStopAudio(context);
        return;
    }
    KvAutoString name;
    if (!context.evaluateNodeAsString(clip, kExecPlay, name.OutRef()))
        return;
    KvStack *stack = nullptr;
    if (!resolveStack(context, stack))
        return;
    KvMultimediaExecPlayAudioClip(context, stack, name, nameKind == kNameById, looping != 0);
}

// --- record ----------------------------------------------------------------

KvRecordStatement::KvRecordStatement() : path(nullptr), pause(0) {}

KvRecordStatement::~KvRecordStatement() {
    delete path;
}

uint32_t KvRecordStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Both pause and resume leave the path null, and the pause flag is what tells them apart when
    // the statement runs.
    if (KvLexerSkipWord(lexer, "pause")) {
        pause = 1;
        return 1;
    }
    if (KvLexerSkipWord(lexer, "resume"))
        return 1;
    // Both words may be left out, so "record sound file x", "record file x" and "record x" read
    // the same path.
    KvLexerSkipWord(lexer, "sound");
    KvLexerSkipWord(lexer, "file");
    if (lexer.parseExpression(false, true, path) != 1) {
        g_parseErrors->addAtToken(kParseRecord, lexer);
        return 0;
    }
    return 1;
}

void KvRecordStatement::exec(KvExecutionContext &context) {
    // A null path can only mean pause or resume, because parse fails on a recording without a
    // file.
    if (path == nullptr) {
        KvSoundRecordingPause(pause != 0);
        return;
    }
    KvAutoString file;
    if (!context.evaluateNodeAsString(path, kExecRecordPath, file.OutRef()))
        return;
    // Permission is asked for only when a recording is about to start, not for pause or resume. A
    // refusal ends the statement before the path is resolved.
    if (!context.checkPrivacyPermission())
        return;
    KvAutoString resolved;
    // When the path cannot be resolved, the recording starts with the path as the script gave it.
    if (!KvSysResolvePathFully(file, resolved.OutRef()))
        resolved.Retain(file);
    // A platform that makes no recorder says why in the result.
    KvSoundRecordingStart(resolved);
}

// --- beep ------------------------------------------------------------------

KvBeepStatement::KvBeepStatement() : count(nullptr) {}

KvBeepStatement::~KvBeepStatement() {
    delete count;
}

uint32_t KvBeepStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The count is optional. One that does not parse is dropped with the rest of the line, so
    // parse never fails.
    if (!KvLexerAtLineEnd(lexer))
        count = ParseOrDropRest(lexer);
    return 1;
}

void KvBeepStatement::exec(KvExecutionContext &context) {
    uint32_t times = 1;
    // A null count gives the default of 1, so a plain "beep" sounds once, and so does one whose
    // count was dropped.
    if (!context.evaluateOptionalNodeAsUnsigned(count, 1, kExecBeepCount, times))
        return;
    KvInterfaceExecBeep(context, times);
}

// --- cancel ----------------------------------------------------------------

KvCancelStatement::KvCancelStatement() : messageId(nullptr) {}

KvCancelStatement::~KvCancelStatement() {
    delete messageId;
}

uint32_t KvCancelStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // "cancel printing" leaves messageId null, and exec reads that null as the request to cancel
    // printing.
    if (KvLexerSkipWord(lexer, "printing"))
        return 1;
    if (lexer.parseExpression(false, true, messageId) != 1) {
        g_parseErrors->addAtToken(kParseCancel, lexer);
        return 0;
    }
    return 1;
}

void KvCancelStatement::exec(KvExecutionContext &context) {
    if (messageId == nullptr) {
        KvPrintingExecCancelPrinting(context);
        return;
    }
    int32_t id = 0;
    if (!context.evaluateNodeAsInteger(messageId, kExecCancelId, id))
        return;
    // Zero and negative ids are ignored without an error. The test also keeps the cast in range:
    // -1 would otherwise become 4294967295.
    if (id > 0)
        KvEngineExecCancelMessage(context, uint32_t(id));
}

// --- rename ----------------------------------------------------------------

KvRenameStatement::KvRenameStatement() : oldPath(nullptr), newPath(nullptr) {}

KvRenameStatement::~KvRenameStatement() {
    delete oldPath;
    delete newPath;
}

uint32_t KvRenameStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvLexerSkipWord(lexer, "file");
    // The || stops at the first word found, so at most one of the two is skipped. Which word was
    // written is not recorded, and exec treats files and folders alike.
    KvLexerSkipWord(lexer, "folder") || KvLexerSkipWord(lexer, "directory");
    if (lexer.parseExpression(false, true, oldPath) != 1) {
        g_parseErrors->addAtToken(kParseRename, lexer);
        return 0;
    }
    // The word is optional, so two expressions in a row are accepted as well.
    KvLexerSkipWord(lexer, "to");
    if (lexer.parseExpression(false, true, newPath) != 1) {
        g_parseErrors->addAtToken(kParseRename, lexer);
        return 0;
    }
    return 1;
}

void KvRenameStatement::exec(KvExecutionContext &context) {
    KvAutoString from;
    KvAutoString to;
    // The new path is not evaluated when the old one fails, so each failure is raised with the
    // code of its own operand.
    if (!context.evaluateNodeAsString(oldPath, kExecRenameOld, from.OutRef()) ||
        !context.evaluateNodeAsString(newPath, kExecRenameNew, to.OutRef()))
        return;
    // Set after both operands have been evaluated, so that the context holds this statement's
    // position when the rename runs.
    context.line = line;
    context.column = column;
    KvFilesExecRename(context, from, to);
}

// --- revert ----------------------------------------------------------------

KvRevertStatement::KvRevertStatement() : stack(nullptr) {}

KvRevertStatement::~KvRevertStatement() {
    delete stack;
}

uint32_t KvRevertStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // A bare "revert" is complete. It leaves stack null, which exec turns into the call that takes
    // no object.
    if (KvLexerAtLineEnd(lexer))
        return 1;
    if (!KvStreamParseChunk(lexer, stack)) {
        g_parseErrors->addAtToken(kParseRevert, lexer);
        return 0;
    }
    return 1;
}

void KvRevertStatement::exec(KvExecutionContext &context) {
    if (stack == nullptr) {
        KvInterfaceExecRevert(context);
        return;
    }
    KvObject *object = nullptr;
    uint32_t partId = 0;
    // A reference that fails to resolve ends the statement without a further error code, unlike in
    // compact.
    if (!stack->resolveToObject(context, object, partId))
        return;
    context.line = line;
    context.column = column;
    KvInterfaceExecRevertStack(context, object);
}

// --- compact ---------------------------------------------------------------

KvCompactStatement::KvCompactStatement() : stack(nullptr) {}

KvCompactStatement::~KvCompactStatement() {
    delete stack;
}

uint32_t KvCompactStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The reference is required here, so exec can use stack without a null test, which revert
    // cannot do.
    if (!KvStreamParseChunk(lexer, stack)) {
        g_parseErrors->addAtToken(kParseCompact, lexer);
        return 0;
    }
    return 1;
}

void KvCompactStatement::exec(KvExecutionContext &context) {
    KvObject *object = nullptr;
    uint32_t partId = 0;
    // A failed resolve and one that yields no object are given the same error code.
    if (!stack->resolveToObject(context, object, partId) || object == nullptr) {
        context.throwError(kExecCompactUnresolved);
        return;
    }
    // Must come before the cast below, which does not check the type. A card, for example, is
    // refused with its own code and is not replaced by the stack it is in.
    if (object->getType() != kKvObjectTypeStack) {
        context.throwError(kExecCompactNotStack);
        return;
    }
    KvLegacyExecCompactStack(context, static_cast<KvStack *>(object));
}

// --- the family ------------------------------------------------------------

KvStatementNode *KvStreamStatementCreate(uint32_t code) {
    // The caller owns the new node, which still has to be parsed before it can run. Null means
    // either a code outside this family or a failed allocation, and the caller cannot tell which.
    switch (code) {
    case kKvStatementCodeOpen:
        return new (std::nothrow) KvOpenStatement();
    case kKvStatementCodeClose:
        return new (std::nothrow) KvCloseStatement();
    case kKvStatementCodeKill:
        return new (std::nothrow) KvKillStatement();
    case kKvStatementCodeLaunch:
        return new (std::nothrow) KvLaunchStatement();
    case kKvStatementCodeRead:
        return new (std::nothrow) KvReadStatement();
    case kKvStatementCodeWrite:
        return new (std::nothrow) KvWriteStatement();
    case kKvStatementCodeSeek:
        return new (std::nothrow) KvSeekStatement();
    case kKvStatementCodePlay:
        // Play and prepare share one class. The flag opens the image forms in parse and is passed
        // on when a video clip starts.
        return new (std::nothrow) KvPlayStatement(false);
    case kKvStatementCodePrepare:
        return new (std::nothrow) KvPlayStatement(true);
    case kKvStatementCodeRecord:
        return new (std::nothrow) KvRecordStatement();
    case kKvStatementCodeBeep:
        return new (std::nothrow) KvBeepStatement();
    case kKvStatementCodeCancel:
        return new (std::nothrow) KvCancelStatement();
    case kKvStatementCodePrint:
        return new (std::nothrow) KvPrintStatement();
    case kKvStatementCodeRename:
        return new (std::nothrow) KvRenameStatement();
    case kKvStatementCodeRevert:
        return new (std::nothrow) KvRevertStatement();
    case kKvStatementCodeCompact:
        return new (std::nothrow) KvCompactStatement();
    default:
        return nullptr;
    }
}
