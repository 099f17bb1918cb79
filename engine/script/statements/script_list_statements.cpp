// insert and remove of front and back scripts (and of groups), start and
// stop with library and release.
#include <new>

#include "engine/media/player.h"
#include "engine/media/sound_recorder.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/exec/engine_message_exec.h"
#include "engine/script/exec/interface_grouping.h"
#include "engine/script/exec/interface_simulated_input.h"
#include "engine/script/statements/environment_statement_parsing.h"
#include "engine/script/statements/environment_statements.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/message_statements.h"
#include "engine/script/exec/multimedia_exec.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/text_font_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Compared with the position that ParseFrontOrBack takes from the table row, so it has to equal
// the code of the front entry. Any other code is treated as the back.
constexpr uint32_t kPositionFront = 1;
constexpr uint32_t kFactorCodeStack = 41;
constexpr uint32_t kFactorCodeThis = 10;

bool ParseFrontOrBack(KvScriptLexer &lexer, uint32_t &r_position) {
    // The position is written just when a keyword was found, so on failure the caller's value
    // stays as it was.
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableFrontBack);
    if (row == nullptr)
        return false;
    r_position = row->code;
    return true;
}

bool NextIsOfOrOn(KvScriptLexer &lexer) {
    return KvLexerSkipWord(lexer, "of") || KvLexerSkipWord(lexer, "on");
}

// A chunk read with its parse errors kept out of the list.
bool ParseChunkQuietly(KvScriptLexer &lexer, KvChunk *&r_chunk) {
    // A count rather than a flag, so that this can run inside another suppressed attempt. It has
    // to be lowered again before returning, or later errors would be lost.
    g_errorSuppressCount += 1;
    bool parsed = KvEnvironmentParseChunk(lexer, r_chunk);
    g_errorSuppressCount -= 1;
    return parsed;
}

void ExecFontFile(KvExecutionContext &context, KvExpressionNode *path, bool start, bool globally) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(path, kKvExecErrorFontPath, text.OutRef()))
        return;
    // The globally choice matters for starting alone; the stop path ignores it.
    if (start)
        KvTextExecStartUsingFontFile(context, text, globally);
    else
        KvTextExecStopUsingFontFile(context, text);
}

} // namespace

// Shared by start, library and stop. A successful parse fills one of the three outputs: the font
// path, the object or the name expression. The exec methods rely on this when they test fontPath
// first, then object, and otherwise evaluate stackName. Passing null for x_flags means that
// "globally" is not accepted after a font file.
bool KvParseUsingOperand(KvScriptLexer &lexer, KvChunk *&r_object, KvExpressionNode *&r_stackName,
                         KvExpressionNode *&r_fontPath, uint8_t *x_flags) {
    if (KvEnvironmentAtStatementEnd(lexer)) {
        g_parseErrors->addAtToken(kKvParseErrorStartStopOperand, lexer);
        return false;
    }
    if (KvLexerSkipWord(lexer, "font")) {
        if (!KvLexerSkipWord(lexer, "file") || lexer.parseExpression(false, true, r_fontPath) != 1) {
            g_parseErrors->addAtToken(kKvParseErrorStartStopOperand, lexer);
            return false;
        }
        if (x_flags != nullptr && KvLexerSkipWord(lexer, "globally"))
            *x_flags |= kKvStartFlagGlobally;
        return true;
    }
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableFactors);
    // The keyword was read just to look ahead, so it goes back for whichever parser handles the
    // operand.
    if (row != nullptr)
        lexer.ungetToken();
    bool parsed;
    // An operand that begins with one of these two chunk words is parsed as an object reference.
    // Everything else is an expression whose value names the stack at run time, so a quoted name
    // or a variable ends up in r_stackName.
    if (row != nullptr && row->kind == kKvKeywordKindChunk &&
        (row->code == kFactorCodeStack || row->code == kFactorCodeThis))
        parsed = KvEnvironmentParseChunk(lexer, r_object);
    else
        parsed = lexer.parseExpression(false, true, r_stackName) == 1;
    if (!parsed)
        g_parseErrors->addAtToken(kKvParseErrorStartStopOperand, lexer);
    return parsed;
}

// --- insert ------------------------------------------------------------------

KvInsertScriptStatement::KvInsertScriptStatement() : object(nullptr), position(0) {}

KvInsertScriptStatement::~KvInsertScriptStatement() {
    delete object;
}

uint32_t KvInsertScriptStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    KvLexerSkipWord(lexer, "the");
    // The word "the" may be left out, but both "script" and a following "of" or "on" are required
    // here, unlike in the remove statement.
    if (!KvLexerSkipWord(lexer, "script") || !NextIsOfOrOn(lexer)) {
        g_parseErrors->addAtToken(kKvParseErrorInsertScriptOf, lexer);
        return 0;
    }
    if (!KvEnvironmentParseChunk(lexer, object)) {
        g_parseErrors->addAtToken(kKvParseErrorInsertObject, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "into") && !KvLexerSkipWord(lexer, "onto")) {
        g_parseErrors->addAtToken(kKvParseErrorInsertInto, lexer);
        return 0;
    }
    if (!ParseFrontOrBack(lexer, position)) {
        g_parseErrors->addAtToken(kKvParseErrorInsertPosition, lexer);
        return 0;
    }
    return 1;
}

void KvInsertScriptStatement::exec(KvExecutionContext &context) {
    KvObject *target = nullptr;
    if (!KvEnvironmentResolveObject(context, object, kKvExecErrorInsertScript, target))
        return;
    // Whatever is not the front counts as the back, since the parser lets no other position words
    // through than those in its table.
    KvEngineExecInsertScript(context, target, position == kPositionFront);
}

// --- remove ------------------------------------------------------------------

KvRemoveStatement::KvRemoveStatement() : object(nullptr), card(nullptr), scriptForm(0), position(0), all(0) {}

KvRemoveStatement::~KvRemoveStatement() {
    delete object;
    delete card;
}

bool KvRemoveStatement::parseFrontOrBack(KvScriptLexer &lexer) {
    // Serves both script forms of remove, "all" and a single script, which share the same ending.
    if (!KvLexerSkipWord(lexer, "from")) {
        g_parseErrors->addAtToken(kKvParseErrorRemoveFrom, lexer);
        return false;
    }
    if (!ParseFrontOrBack(lexer, position)) {
        g_parseErrors->addAtToken(kKvParseErrorRemovePosition, lexer);
        return false;
    }
    return true;
}

// Reads three shapes: all scripts from the front or back, one object's script from the front or
// back, and a group from a card. The fields all and scriptForm record which one it was, and exec
// tests them in that order.
uint32_t KvRemoveStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerSkipWord(lexer, "all")) {
        all = 1;
        // The word after "all" ("scripts") is not read.
        uint32_t type;
        if (lexer.nextToken(type) != kKvLexerToken) {
            g_parseErrors->addAtToken(kKvParseErrorRemoveFrom, lexer);
            return 0;
        }
        return parseFrontOrBack(lexer) ? 1 : 0;
    }
    // "the" may introduce "script" or belong to the object reference itself. The saved state lets
    // the parser go back before it when "script" does not follow.
    KvScriptLexer beforeThe(lexer);
    bool sawThe = KvLexerSkipWord(lexer, "the");
    if (KvLexerSkipWord(lexer, "script")) {
        scriptForm = 1;
        // The result is ignored, so "of" or "on" may be left out.
        NextIsOfOrOn(lexer);
        if (!KvEnvironmentParseChunk(lexer, object)) {
            g_parseErrors->addAtToken(kKvParseErrorRemoveObject, lexer);
            return 0;
        }
        return parseFrontOrBack(lexer) ? 1 : 0;
    }
    if (sawThe)
        lexer.restoreState(beforeThe);
    if (!KvEnvironmentParseChunk(lexer, object)) {
        g_parseErrors->addAtToken(kKvParseErrorRemoveObject, lexer);
        return 0;
    }
    // Takes any number of "from" words, including none.
    while (KvLexerSkipWord(lexer, "from"))
        ;
    if (!KvEnvironmentParseChunk(lexer, card)) {
        g_parseErrors->addAtToken(kKvParseErrorRemoveObject, lexer);
        return 0;
    }
    return 1;
}

void KvRemoveStatement::exec(KvExecutionContext &context) {
    bool front = position == kPositionFront;
    // Has to be tested before the object is resolved, because the "all" form never parses one and
    // object is null.
    if (all) {
        KvEngineExecRemoveAllScripts(context, front);
        return;
    }
    KvObject *target = nullptr;
    if (!KvEnvironmentResolveObject(context, object, kKvExecErrorRemoveObject, target))
        return;
    if (scriptForm) {
        KvEngineExecRemoveScript(context, target, front);
        return;
    }
    // From here on the statement is the group and card form, so the object has to be a group.
    if (target->getType() != kKvObjectTypeGroup) {
        context.throwError(kKvExecErrorRemoveNotAGroup);
        return;
    }
    KvObject *from = nullptr;
    uint32_t partId = 0;
    // The quiet lookup reports a miss through a null result, so a missing object and one that is
    // not a card end in the same error.
    card->resolveToObjectQuietly(context, from, partId);
    if (from == nullptr || from->getType() != kKvObjectTypeCard) {
        context.throwError(kKvExecErrorRemoveNotACard);
        return;
    }
    KvInterfaceExecRemoveGroupFromCard(context, target, from);
}

// --- start and library -----------------------------------------------------

KvStartStatement::KvStartStatement(bool library)
    : object(nullptr), stackName(nullptr), fontPath(nullptr), flags(0),
      kind(library ? kKvStartStopUsing : kKvStartStopNone) {}

KvStartStatement::~KvStartStatement() {
    delete object;
    delete stackName;
    delete fontPath;
}

uint32_t KvStartStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The library form gets its kind from the constructor and goes straight to the operand. The
    // start form has to read its kind word first.
    if (kind == kKvStartStopNone) {
        if (KvEnvironmentAtStatementEnd(lexer)) {
            g_parseErrors->addAtToken(kKvParseErrorStartNothing, lexer);
            return 0;
        }
        const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableStartStopKinds);
        if (row == nullptr) {
            uint32_t type;
            // Reads the unknown word so that the error is placed on it.
            lexer.nextToken(type);
            g_parseErrors->addAtToken(kKvParseErrorStartKind, lexer);
            return 0;
        }
        kind = row->code;
        // "me" and "player" name the object themselves.
        if (kind == kKvStartStopPlayer)
            lexer.ungetToken();
    }
    if (kind == kKvStartStopUsing)
        return KvParseUsingOperand(lexer, object, stackName, fontPath, &flags) ? 1 : 0;
    // A session takes no operand and parses without complaint; the error comes when the statement
    // runs.
    if (kind == kKvStartStopSession)
        return 1;
    if (!KvEnvironmentParseChunk(lexer, object)) {
        g_parseErrors->addAtToken(kKvParseErrorStartStopOperand, lexer);
        return 0;
    }
    return 1;
}

void KvStartStatement::exec(KvExecutionContext &context) {
    if (kind == kKvStartStopSession) {
        context.throwError(kKvExecErrorSession);
        return;
    }
    if (kind == kKvStartStopUsing) {
        if (fontPath != nullptr) {
            // The font file is opened only after the disk permission check has passed.
            if (context.checkDiskPermission())
                ExecFontFile(context, fontPath, true, (flags & kKvStartFlagGlobally) != 0);
            return;
        }
        // A null object means that the operand was parsed as an expression, so the stack is looked
        // up by name.
        if (object == nullptr) {
            KvAutoString name;
            if (context.evaluateNodeAsString(stackName, kKvExecErrorStartUsing, name.OutRef()))
                KvEngineExecStartUsingStackByName(context, name);
            return;
        }
        KvObject *stack = nullptr;
        uint32_t partId = 0;
        object->resolveToObjectQuietly(context, stack, partId);
        // The parser also accepts "this" followed by other objects, so the type has to be checked
        // once the reference is resolved.
        if (stack == nullptr || stack->getType() != kKvObjectTypeStack) {
            context.throwError(kKvExecErrorStartUsing);
            return;
        }
        KvEngineExecStartUsingStack(context, stack);
        return;
    }
    KvObject *target = nullptr;
    if (!KvEnvironmentResolveObject(context, object, kKvExecErrorStartUsing, target))
        return;
    // The kind word is not consulted any more: the type of the resolved object decides. A player
    // starts playing, a group is opened for editing, and any other object is an error.
    uint32_t type = target->getType();
    if (type != kKvObjectTypePlayer && type != kKvObjectTypeGroup) {
        context.throwError(kKvExecErrorStartNotPlayerOrGroup);
        return;
    }
    if (type == kKvObjectTypePlayer) {
        KvMultimediaExecStartPlayer(context, KvPlayerCast(target));
        return;
    }
    KvInterfaceExecStartEditingGroup(context, target);
}

// --- stop and release --------------------------------------------------------

KvStopStatement::KvStopStatement() : object(nullptr), stackName(nullptr), fontPath(nullptr), kind(0) {}

KvStopStatement::~KvStopStatement() {
    delete object;
    delete stackName;
    delete fontPath;
}

uint32_t KvStopStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvEnvironmentAtStatementEnd(lexer)) {
        g_parseErrors->addAtToken(kKvParseErrorStopNothing, lexer);
        return 0;
    }
    const KvKeywordRow *row = KvEnvironmentNextKeyword(lexer, kKvKeywordTableStartStopKinds);
    if (row == nullptr) {
        uint32_t type;
        lexer.nextToken(type);
        g_parseErrors->addAtToken(kKvParseErrorStopKind, lexer);
        return 0;
    }
    kind = uint16_t(row->code);
    switch (kind) {
    case kKvStartStopUsing:
        // Null flags, because "globally" belongs to starting a font file and stop has no field for
        // it.
        return KvParseUsingOperand(lexer, object, stackName, fontPath, nullptr) ? 1 : 0;
    case kKvStartStopRecording:
    case kKvStartStopSession:
        return 1;
    case kKvStartStopPlayer:
        // The word is part of the object reference, as in the start statement, so the chunk parser
        // has to see it again.
        lexer.ungetToken();
        break;
    default:
        // "stop drag", "stop playing" and "stop editing" may stand alone.
        if (KvEnvironmentAtStatementEnd(lexer))
            return 1;
        break;
    }
    // Saved because the attempt below may read words that do not belong to this statement.
    KvScriptLexer beforeObject(lexer);
    if (ParseChunkQuietly(lexer, object))
        return 1;
    // "stop editing" without a readable object still stands, with the words given back for the
    // next statement. For the other kinds the quiet attempt has added no error, so one is added
    // below.
    if (kind == kKvStartStopEditing) {
        lexer.restoreState(beforeObject);
        return 1;
    }
    g_parseErrors->addAtToken(kKvParseErrorStopObject, lexer);
    return 0;
}

void KvStopStatement::exec(KvExecutionContext &context) {
    if (kind == kKvStartStopSession) {
        context.throwError(kKvExecErrorSession);
        return;
    }
    if (kind == kKvStartStopUsing) {
        if (fontPath != nullptr) {
            ExecFontFile(context, fontPath, false, false);
            return;
        }
        // With an object present the code goes on to the shared lookup below and ends in the using
        // case of the switch.
        if (object == nullptr) {
            KvAutoString name;
            if (context.evaluateNodeAsString(stackName, kKvExecErrorStopUsing, name.OutRef()))
                KvEngineExecStopUsingStackByName(context, name);
            return;
        }
    }
    KvObject *target = nullptr;
    // The object is optional for kinds that may stand alone, so target can still be null in the
    // switch, and those cases have to test it.
    if (object != nullptr && !KvEnvironmentResolveObject(context, object, kKvExecErrorStopUsing, target))
        return;
    switch (kind) {
    case kKvStartStopUsing:
        // No null test is needed: the using kind gets this far only with an object that was
        // resolved.
        if (target->getType() != kKvObjectTypeStack) {
            context.throwError(kKvExecErrorStopUsing);
            return;
        }
        KvEngineExecStopUsingStack(context, target);
        return;
    case kKvStartStopEditing:
        // A named object has to be a group. Without one, the group edited by default is closed.
        if (target != nullptr && target->getType() != kKvObjectTypeGroup) {
            context.throwError(kKvExecErrorStopNotAGroup);
            return;
        }
        if (target != nullptr)
            KvInterfaceExecStopEditingGroup(context, target);
        else
            KvInterfaceExecStopEditingDefaultGroup(context);
        return;
    case kKvStartStopMoving:
        // Without an object there is nothing to act on, and the statement does nothing.
        if (target != nullptr)
            KvInterfaceExecStopMovingObject(context, target);
        return;
    case kKvStartStopPlayer:
    case kKvStartStopPlaying:
        // A player is stopped on its own. Another kind of object, or "stop playing" with no
        // object, stops the audio instead.
        if (KvPlayer *player = KvPlayerCast(target))
            KvMultimediaExecStopPlayer(context, player);
        else if (target != nullptr || kind == kKvStartStopPlaying)
            KvMultimediaExecStopAudio(context);
        return;
    case kKvStartStopRecording: KvSoundRecordingStop(); return;
    default:
        // Drag has nothing to stop.
        return;
    }
}
