// read, write and seek.
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_internal.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/network_exec.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/stream_statements.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// Table numbers for KvStreamNextInTable, which looks up the next word in the given keyword table
// and yields its code.
enum : uint32_t {
    kTableStreamKinds = 18,
    kTableUnits = 30,
};

// Time units of the in clause.
enum : uint32_t {
    // parseInClause leaves one of these codes in timeoutUnits. They differ from the units that the
    // file functions take, so TimeUnit translates them before a call.
    kInMilliseconds = 129,
    kInSeconds = 192,
    kInTicks = 237,
};

// Codes for errors found while parsing. Each is reported at the current token, and the parser then
// returns 0.
enum : uint16_t {
    kParseReadPosition = 305,
    kParseReadCount = 306,
    kParseReadMessage = 307,
    kParseReadName = 308,
    kParseReadKind = 309,
    kParseReadNothingAfterName = 310,
    kParseReadFrom = 311,
    kParseReadCondition = 312,
    kParseReadNothing = 313,
    kParseReadIn = 449,
    kParseWritePosition = 453,
    kParseWriteData = 454,
    kParseWriteName = 455,
    kParseWriteKind = 456,
    kParseWriteTo = 457,
    kParseWriteNothing = 458,
    kParseSeekName = 358,
    kParseSeekFile = 359,
    kParseSeekPosition = 360,
    kParseSeekIn = 361,
    kParseSeekNothing = 362,
    kParseSeekNothingAfterIn = 363,
    kParseSeekMode = 357,
};

// Codes for errors raised while a statement runs. Most are handed to the evaluation of one
// operand; kExecWrite serves all the operands of write.
enum : uint16_t {
    kExecReadName = 368,
    kExecReadPosition = 471,
    kExecReadCondition = 472,
    kExecReadTimeout = 473,
    kExecReadTerminator = 476,
    kExecReadCount = 478,
    kExecSeekFile = 521,
    kExecWrite = 629,
};


// The standard streams are identified by their kind alone, so the write parser reads no name
// expression for them.
bool HasName(uint8_t kind) {
    return kind != kKvStreamStdin && kind != kKvStreamStdout && kind != kKvStreamStderr;
}

// "[message | msg | box] expression" after with.
bool ParseMessage(KvScriptLexer &lexer, KvExpressionNode *&r_message) {
    // The chain stops at the first word that matches, so at most one of the three is skipped. None
    // of them is required.
    KvLexerSkipWord(lexer, "message") || KvLexerSkipWord(lexer, "msg") || KvLexerSkipWord(lexer, "box");
    return lexer.parseExpression(false, true, r_message) == 1;
}

// Any code other than milliseconds or seconds counts as ticks, which is also the unit the read
// constructor sets.
uint32_t TimeUnit(uint32_t inUnit) {
    if (inUnit == kInMilliseconds)
        return kKvFilesTimeMilliseconds;
    if (inUnit == kInSeconds)
        return kKvFilesTimeSeconds;
    return kKvFilesTimeTicks;
}

// The position of a file read or write; false with the result set when the
// text is no position.
bool EvaluatePosition(KvExecutionContext &context, KvExpressionNode *node, uint16_t code, bool forRead,
                      KvFilesPosition &r_position) {
    // The position is set before anything can return, so a caller may pass an uninitialised one.
    // Without a node it stays the current position.
    r_position = {KvFilesPosition::kCurrent, 0};
    if (node == nullptr)
        return true;
    KvAutoString text;
    if (!context.evaluateNodeAsString(node, code, text.OutRef()))
        return false;
    if (KvFilesParsePosition(context, text, forRead, r_position))
        return true;
    // A text that is no position raises no script error here; the message goes into the result,
    // and the caller gives up the read or write. A failed evaluation above returns false too, but
    // without setting this text.
    context.storeResultCString("error seeking in file");
    return false;
}

} // namespace

// --- read ------------------------------------------------------------------

KvReadStatement::KvReadStatement()
    : kind(0), name(nullptr), condition(0), countOrTerminator(nullptr), unit(kKvFilesUnitCharacter),
      timeout(nullptr), timeoutUnits(kInTicks), positionOrMessage(nullptr), message(nullptr) {}

// All five nodes belong to the statement, including those read before a parse error.
KvReadStatement::~KvReadStatement() {
    delete name;
    delete countOrTerminator;
    delete timeout;
    delete positionOrMessage;
    delete message;
}

// Takes the clauses in a fixed order: from, kind, name, at, condition, in, with. For example, read
// from file "a" at 10 for 5 in 2 seconds stores "a" in name, 10 in positionOrMessage, kKvReadFor
// with 5 in countOrTerminator, and 2 with kInSeconds as the timeout. The unit stays characters.
uint32_t KvReadStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!KvLexerSkipWord(lexer, "from")) {
        g_parseErrors->addAtToken(kParseReadFrom, lexer);
        return 0;
    }
    // The end of the line is tested before the kind is looked up, so that a missing kind and an
    // unknown one give different errors.
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseReadNothing, lexer);
        return 0;
    }
    uint32_t code = 0;
    if (!KvStreamNextInTable(lexer, kTableStreamKinds, code)) {
        g_parseErrors->addAtToken(kParseReadKind, lexer);
        return 0;
    }
    kind = uint8_t(code);
    // Standard input has no name; name stays null, and exec skips its evaluation for the same
    // kind.
    if (kind != kKvStreamStdin && lexer.parseExpression(false, true, name) != 1) {
        g_parseErrors->addAtToken(kParseReadName, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "at") && lexer.parseExpression(false, true, positionOrMessage) != 1) {
        g_parseErrors->addAtToken(kParseReadPosition, lexer);
        return 0;
    }
    // A read has to say how much it wants, so a line that ends after the name or position is an
    // error.
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseReadNothingAfterName, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "for")) {
        condition = kKvReadFor;
    } else if (KvLexerSkipWord(lexer, "until")) {
        condition = kKvReadUntil;
    } else if (KvLexerSkipWord(lexer, "with")) {
        // With as the condition itself carries neither a count nor a terminator, and the block
        // that reads those is skipped. Only the socket path accepts this form when the statement
        // runs.
        condition = kKvReadWith;
        if (!ParseMessage(lexer, message)) {
            g_parseErrors->addAtToken(kParseReadMessage, lexer);
            return 0;
        }
    } else {
        g_parseErrors->addAtToken(kParseReadCondition, lexer);
        return 0;
    }
    if (condition != kKvReadWith) {
        // After no or not, the word that follows is optional and countOrTerminator stays null. An
        // until clause then runs without a terminator text.
        if (KvLexerSkipWord(lexer, "no") || KvLexerSkipWord(lexer, "not")) {
            KvLexerSkipWord(lexer, "message") || KvLexerSkipWord(lexer, "callback") ||
                KvLexerSkipWord(lexer, "keyword") || KvLexerSkipWord(lexer, "new") ||
                KvLexerSkipWord(lexer, "empty");
        } else if (lexer.parseExpression(false, true, countOrTerminator) != 1) {
            g_parseErrors->addAtToken(kParseReadCount, lexer);
            return 0;
        }
        if (condition == kKvReadFor) {
            // A unit is looked for only after for. When no unit word follows the count, unit keeps
            // the characters set by the constructor, and that is no error.
            uint32_t unitCode = 0;
            if (KvStreamNextInTable(lexer, kTableUnits, unitCode))
                unit = unitCode;
        }
    }
    if (!parseInClause(lexer, timeout, timeoutUnits)) {
        g_parseErrors->addAtToken(kParseReadIn, lexer);
        return 0;
    }
    // This is the message that follows for or until, as in for 5 with message "done". It fills the
    // same field as the with condition, and execSocket uses it as the callback.
    if (KvLexerSkipWord(lexer, "with") && !ParseMessage(lexer, message)) {
        g_parseErrors->addAtToken(kParseReadMessage, lexer);
        return 0;
    }
    return 1;
}

void KvReadStatement::exec(KvExecutionContext &context) {
    double seconds = kKvFilesNoTimeout;
    if (!context.evaluateOptionalNodeAsDouble(timeout, kKvFilesNoTimeout, kExecReadTimeout, seconds))
        return;
    // Without an in clause seconds holds kKvFilesNoTimeout, and its unit is then seconds and not
    // the ticks stored in timeoutUnits.
    uint32_t timeUnit = timeout != nullptr ? TimeUnit(timeoutUnits) : kKvFilesTimeSeconds;
    context.clearResult();
    KvAutoName streamName;
    if (kind != kKvStreamStdin && !context.evaluateNodeAsName(name, kExecReadName, streamName.OutRef()))
        return;
    // Sockets leave here because they take a callback name and have neither a position nor a
    // timeout in their calls.
    if (kind == kKvStreamSocket) {
        execSocket(context, streamName);
        return;
    }
    // A driver is read through the same functions as a file, told apart by the flag passed to
    // them.
    bool isFile = kind == kKvStreamFile || kind == kKvStreamDriver;
    if (!isFile && kind != kKvStreamProcess && kind != kKvStreamStdin)
        return;
    KvFilesPosition position = {KvFilesPosition::kCurrent, 0};
    // The position is evaluated for files and drivers alone; for a process or standard input an at
    // clause is parsed but has no effect.
    if (isFile && !EvaluatePosition(context, positionOrMessage, kExecReadPosition, true, position))
        return;
    context.line = line;
    context.column = column;
    if (condition == kKvReadFor) {
        uint32_t count = 0;
        if (!context.evaluateNodeAsUnsigned(countOrTerminator, kExecReadCount, count))
            return;
        // Past the kind test above, what is neither a file nor a process can only be standard
        // input, so the last branch needs no test.
        if (isFile)
            KvFilesExecReadFromFileFor(context, kind == kKvStreamDriver, streamName, position, count, unit, seconds,
                                       timeUnit);
        else if (kind == kKvStreamProcess)
            KvFilesExecReadFromProcessFor(context, streamName, count, unit, seconds, timeUnit);
        else
            KvFilesExecReadFromStdinFor(context, count, unit, seconds, timeUnit);
        return;
    }
    // The for case has returned by now, so this catches the with condition, which has no meaning
    // for files, processes and standard input.
    if (condition != kKvReadUntil) {
        context.throwError(kExecReadCondition);
        return;
    }
    // The terminator may stay null, as after until no message, and is passed on like that. The
    // socket path turns null into an empty string instead.
    KvAutoString terminator;
    if (!context.evaluateOptionalNodeAsNullableString(countOrTerminator, kExecReadTerminator, terminator.OutRef()))
        return;
    if (isFile)
        KvFilesExecReadFromFileUntil(context, kind == kKvStreamDriver, streamName, position, terminator, seconds,
                                     timeUnit);
    else if (kind == kKvStreamProcess)
        KvFilesExecReadFromProcessUntil(context, streamName, terminator, seconds, timeUnit);
    else
        KvFilesExecReadFromStdinUntil(context, terminator, seconds, timeUnit);
}

void KvReadStatement::execSocket(KvExecutionContext &context, KvNameRef socket) {
    KvAutoName callback;
    // The callback is optional. It is evaluated before the count or terminator, so a failure there
    // stops the read early.
    if (!context.evaluateOptionalNodeAsNullableName(message, kExecReadCondition, callback.OutRef()))
        return;
    context.line = line;
    context.column = column;
    if (condition == kKvReadUntil) {
        KvAutoString terminator;
        if (!context.evaluateOptionalNodeAsNullableString(countOrTerminator, kExecReadTerminator,
                                                          terminator.OutRef()))
            return;
        KvNetworkExecReadFromSocketUntil(context, socket, terminator.Get() != nullptr ? terminator.Get() : kKvEmptyString,
                                         callback);
        return;
    }
    // A read with only a message has no count expression. The count stays 0 and goes to the same
    // call as a for read, together with the callback.
    uint32_t count = 0;
    if (condition == kKvReadFor && !context.evaluateNodeAsUnsigned(countOrTerminator, kExecReadCount, count))
        return;
    KvNetworkExecReadFromSocketFor(context, socket, count, unit, callback);
}

// --- write -----------------------------------------------------------------

KvWriteStatement::KvWriteStatement()
    : data(nullptr), kind(0), name(nullptr), unit(kKvFilesUnitCharacter), positionOrMessage(nullptr), isMessage(0) {}

// positionOrMessage is a single node whichever clause filled it, so one delete covers both uses.
KvWriteStatement::~KvWriteStatement() {
    delete data;
    delete name;
    delete positionOrMessage;
}

// Takes the data, to, the kind, a name where the kind has one, then either at or with, and last a
// unit. At and with exclude each other since both fill positionOrMessage.
uint32_t KvWriteStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, data) != 1) {
        g_parseErrors->addAtToken(kParseWriteData, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "to")) {
        g_parseErrors->addAtToken(kParseWriteTo, lexer);
        return 0;
    }
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseWriteNothing, lexer);
        return 0;
    }
    uint32_t code = 0;
    if (!KvStreamNextInTable(lexer, kTableStreamKinds, code)) {
        g_parseErrors->addAtToken(kParseWriteKind, lexer);
        return 0;
    }
    kind = uint8_t(code);
    if (HasName(kind) && lexer.parseExpression(false, true, name) != 1) {
        g_parseErrors->addAtToken(kParseWriteName, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "at")) {
        if (lexer.parseExpression(false, true, positionOrMessage) != 1) {
            g_parseErrors->addAtToken(kParseWritePosition, lexer);
            return 0;
        }
    } else if (KvLexerSkipWord(lexer, "with")) {
        // Records that the shared field holds a callback message. exec relies on this flag to keep
        // a message from being read as a position and the reverse.
        isMessage = 1;
        if (!ParseMessage(lexer, positionOrMessage)) {
            g_parseErrors->addAtToken(kParseWritePosition, lexer);
            return 0;
        }
    }
    // A preposition followed by a unit word names the unit.
    uint32_t type;
    // Nothing more on the line is fine: the unit is optional and stays at characters.
    if (lexer.nextToken(type) != kKvLexerToken)
        return 1;
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken && row->kind == kKvKeywordKindPreposition) {
        uint32_t unitCode = 0;
        if (KvStreamNextInTable(lexer, kTableUnits, unitCode)) {
            unit = unitCode;
            return 1;
        }
    }
    // A token that is no preposition does not belong to this statement, so it goes back for
    // whoever parses next.
    lexer.ungetToken();
    return 1;
}

// The result is cleared once the operands are read: they may name it.
void KvWriteStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(data, kExecWrite, text.OutRef()))
        return;
    context.line = line;
    context.column = column;
    // The two standard outputs are dealt with before the name is evaluated, because the parser
    // left name null for them.
    if (kind == kKvStreamStdout) {
        context.clearResult();
        KvFilesExecWriteToStdout(context, text, unit);
        return;
    }
    if (kind == kKvStreamStderr) {
        context.clearResult();
        KvFilesExecWriteToStderr(context, text, unit);
        return;
    }
    KvAutoName streamName;
    if (!context.evaluateNodeAsName(name, kExecWrite, streamName.OutRef()))
        return;
    switch (kind) {
    case kKvStreamFile:
    case kKvStreamDriver: {
        KvFilesPosition position;
        // When the clause was with, the position is evaluated from a null node, which gives the
        // current position. The message itself is not evaluated for a file.
        if (!EvaluatePosition(context, isMessage ? nullptr : positionOrMessage, kExecWrite, false, position))
            return;
        context.clearResult();
        KvFilesExecWriteToFile(context, kind == kKvStreamDriver, streamName, position, text, unit);
        return;
    }
    case kKvStreamProcess:
        context.clearResult();
        KvFilesExecWriteToProcess(context, streamName, text, unit);
        return;
    case kKvStreamSocket: {
        KvAutoName callback;
        // Only a with clause gives a callback; for a socket, the expression of an at clause is not
        // evaluated.
        if (!context.evaluateOptionalNodeAsNullableName(isMessage ? positionOrMessage : nullptr, kExecWrite,
                                                        callback.OutRef()))
            return;
        context.clearResult();
        KvNetworkExecWriteToSocket(context, streamName, text, callback);
        return;
    }
    default:
        return;
    }
}

// --- seek ------------------------------------------------------------------

KvSeekStatement::KvSeekStatement() : mode(0), position(nullptr), file(nullptr) {}

// Both expressions belong to the statement, and either may still be null after a parse error.
KvSeekStatement::~KvSeekStatement() {
    delete position;
    delete file;
}

// The form is a mode word, a position, then in file and a name. Every part is required, and each
// missing one has its own error code.
uint32_t KvSeekStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseSeekNothing, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "to")) {
        mode = kKvSeekTo;
    } else if (KvLexerSkipWord(lexer, "relative") || KvLexerSkipWord(lexer, "rel")) {
        mode = kKvSeekRelative;
    } else if (KvLexerSkipWord(lexer, "from")) {
        // From is kept as a mode of its own, although exec treats it like relative: it tests for
        // kKvSeekTo and sends every other mode the same way.
        mode = kKvSeekFrom;
    } else {
        g_parseErrors->addAtToken(kParseSeekMode, lexer);
        return 0;
    }
    if (lexer.parseExpression(false, true, position) != 1) {
        g_parseErrors->addAtToken(kParseSeekPosition, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "in")) {
        g_parseErrors->addAtToken(kParseSeekIn, lexer);
        return 0;
    }
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseSeekNothingAfterIn, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "file")) {
        g_parseErrors->addAtToken(kParseSeekFile, lexer);
        return 0;
    }
    if (lexer.parseExpression(false, true, file) != 1) {
        g_parseErrors->addAtToken(kParseSeekName, lexer);
        return 0;
    }
    return 1;
}

void KvSeekStatement::exec(KvExecutionContext &context) {
    KvAutoName name;
    KvAutoString text;
    // The file name is evaluated before the position, and a failure in either ends the statement
    // before any seek.
    if (!context.evaluateNodeAsName(file, kExecSeekFile, name.OutRef()) ||
        !context.evaluateNodeAsString(position, kKvFilesErrorSeekPosition, text.OutRef()))
        return;
    context.line = line;
    context.column = column;
    // A text whose first character has code 4, or the word eof in any case, goes to the end of the
    // file whatever the mode is. The length is tested first because an empty text has no character
    // at index 0.
    if ((KvStringGetLength(text) != 0 && KvStringGetCharAtIndex(text, 0) == 4) ||
        KvStringIsEqualToCString(text, "eof", kKvCompareCaseless)) {
        KvFilesExecSeekToEnd(context, name);
        return;
    }
    double number = 0;
    int64_t offset = 0;
    // The text has to be a number, and that number has to convert to a 64-bit offset; both
    // failures raise the same error. The text "12" becomes 12.0 and then 12, which is the target
    // position in mode to and the distance to move in the other modes.
    if (!context.coerceToReal(text, number) || !KvFilesOffsetFromReal(number, offset)) {
        context.throwError(kKvFilesErrorSeekPosition);
        return;
    }
    if (mode == kKvSeekTo)
        KvFilesExecSeekTo(context, name, offset);
    else
        KvFilesExecSeekRelative(context, name, offset);
}
