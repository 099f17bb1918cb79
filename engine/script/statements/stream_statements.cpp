// open, close, kill and launch, and the parse helpers of the family.
#include <new>

#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/interface_navigation.h"
#include "engine/script/exec/network_exec.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/navigation_statements.h"
#include "engine/script/statements/stream_statements.h"
#include "engine/services/printing/printing_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "modules/extensions/library_calls.h"
#include "modules/widget/widget_browser_commands.h"

namespace {

// Small keyword tables of the family.
enum : uint32_t {
    // These numbers are handed to lookupKeyword to pick a table, so they have to match the lexer's
    // own table numbering.
    kTableOpenModes = 16,
    kTableStreamKinds = 18,
    kTableVisualEffects = 32,
};

// Two codes of the open-modes table that are not modes themselves. In parseForClause they set the
// text or binary side and must be followed by a real mode word from the same table.
enum : uint32_t {
    kModeText = 6,
    kModeBinary = 7,
};

// Codes listed in g_parseErrors while a statement is parsed.
enum : uint16_t {
    kParseCloseStack = 50,
    kParseCloseName = 51,
    kParseCloseNothing = 52,
    kParseKillName = 210,
    kParseKillProcess = 211,
    kParseLaunch = 212,
    kParseOpenWith = 259,
    kParseOpenMode = 260,
    kParseOpenTarget = 261,
    kParseOpenKind = 262,
    kParseOpenFor = 263,
    kParseOpenNothing = 264,
    kParseOpenPrintingTarget = 484,
    kParseOpenPrintingOptions = 485,
    kParseOpenEncoding = 546,
    kParseOpenEncodingBinary = 547,
    kParseOpenHostFor = 551,
    kParseOpenHost = 550,
    kParseLaunchBrowser = 568,
    kParseOpenLocalAddress = 577,
};

// Codes raised at run time, either passed to an evaluate call as the code for a failing operand or
// thrown directly with throwError.
enum : uint16_t {
    kExecCloseName = 107,
    kExecCloseStack = 108,
    kExecKillProcess = 278,
    kExecKillSignal = 279,
    kExecLaunch = 280,
    kExecOpenMessage = 367,
    kExecOpenTarget = 368,
    kExecOpenOptions = 707,
    kExecOpenEncoding = 842,
    kExecLaunchNotWidget = 880,
};

bool NextIsModeWord(KvScriptLexer &lexer, uint32_t &r_mode) {
    return KvStreamNextInTable(lexer, kTableOpenModes, r_mode);
}


} // namespace


// Takes one token and looks it up in the given table. On a match the token stays consumed and its
// code goes to r_code. On a miss r_code keeps its old value, so callers set it beforehand or read
// it after true.
bool KvStreamNextInTable(KvScriptLexer &lexer, uint32_t table, uint32_t &r_code) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(table, row) == kKvLexerToken) {
        r_code = row->code;
        return true;
    }
    // The token goes back so that the caller can try another reading of the same word, such as a
    // go, an encoding expression or a chunk.
    lexer.ungetToken();
    return false;
}

// The new chunk is stored in r_chunk before it is parsed, so after a failed parse the caller still
// holds it. Callers here pass a member field, which the statement's destructor deletes. A failed
// allocation also returns false, with r_chunk null.
bool KvStreamParseChunk(KvScriptLexer &lexer, KvChunk *&r_chunk) {
    r_chunk = new (std::nothrow) KvChunk(false);
    return r_chunk != nullptr && r_chunk->parse(lexer) == 1;
}

// --- open ------------------------------------------------------------------

KvOpenStatement::KvOpenStatement()
    : target(nullptr), message(nullptr), encoding(nullptr), options(nullptr), go(nullptr), destination(nullptr),
      kindAndMode(uint8_t(kKvFilesModeUpdate << 4)), flags(kKvOpenFlagVerify | kKvOpenFlagText), host(nullptr),
      localAddress(nullptr) {}

// The statement owns its operand nodes and the nested go, whichever of them the parse reached, so
// a parse that stops halfway needs no cleanup of its own. The destination is a string value and
// not a node, hence the release call.
KvOpenStatement::~KvOpenStatement() {
    delete target;
    delete message;
    delete encoding;
    delete options;
    delete go;
    KvValueRelease(destination);
    delete host;
    delete localAddress;
}

// Reads an optional prefix word, the stream kind, the target and then the "for" and "with"
// clauses. Returns 1 on success and 0 after listing an error. Printing and go leave early because
// they have their own grammar.
uint32_t KvOpenStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseOpenNothing, lexer);
        return 0;
    }
    // One prefix word at most is taken, since the tests are chained with else. The bit is recorded
    // before the kind is known; execSocket reads secure and datagram, and the process branch of
    // exec reads elevated.
    if (KvLexerSkipWord(lexer, "secure"))
        flags |= kKvOpenFlagSecure;
    else if (KvLexerSkipWord(lexer, "datagram") || KvLexerSkipWord(lexer, "datagrams"))
        flags |= kKvOpenFlagDatagram;
    else if (KvLexerSkipWord(lexer, "elevated"))
        flags |= kKvOpenFlagElevated;
    uint32_t kind = 0;
    // No stream kind follows. The lookup has put the token back, so the go statement starts at
    // that same word.
    if (!KvStreamNextInTable(lexer, kTableStreamKinds, kind))
        return parseGo(lexer);
    // Replaces the low four bits and keeps the default mode from the constructor in the high four.
    // A file, kind 3, turns a mode m into m * 16 + 3. The mask of 15 holds every kind, as the
    // highest is 10.
    kindAndMode = uint8_t((kindAndMode & 0xF0) | kind);
    if (kind == kKvStreamPrinting)
        return parsePrinting(lexer) ? 1 : 0;
    // The order of the tests matters: "from" is consumed for sockets alone, and the address
    // expression is parsed when that word was there.
    if (kind == kKvStreamSocket && KvLexerSkipWord(lexer, "from") &&
        lexer.parseExpression(false, true, localAddress) != 1) {
        g_parseErrors->addAtToken(kParseOpenLocalAddress, lexer);
        return 0;
    }
    // The word is optional, so the answer is ignored.
    KvLexerSkipWord(lexer, "to");
    if (lexer.parseExpression(false, true, target) != 1) {
        g_parseErrors->addAtToken(kParseOpenTarget, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "for") && !parseForClause(lexer))
        return 0;
    return parseWithClauses(lexer) ? 1 : 0;
}

// Opening anything that is no stream is a go.
uint32_t KvOpenStatement::parseGo(KvScriptLexer &lexer) {
    go = new (std::nothrow) KvGoStatement();
    // The go parse is a trial. The counter is raised around it so that its own errors do not add
    // to the one listed below, and it is lowered again before that error is added. Being a counter
    // and not a flag, it keeps any outer suppression intact.
    g_errorSuppressCount += 1;
    bool parsed = go != nullptr && go->parse(lexer) == 1;
    g_errorSuppressCount -= 1;
    if (parsed)
        return 1;
    g_parseErrors->addAtToken(kParseOpenKind, lexer);
    return 0;
}

// Accepts three forms: nothing more, "with" plus dialog words, or "to" plus a destination word, a
// target expression and optional options. The first two leave destination null, which is how
// execPrinting tells them from the third.
bool KvOpenStatement::parsePrinting(KvScriptLexer &lexer) {
    if (KvLexerSkipWord(lexer, "with")) {
        if (KvLexerSkipWord(lexer, "dialog") || KvLexerSkipWord(lexer, "dialogs") ||
            KvLexerSkipWord(lexer, "error"))
            flags |= kKvOpenFlagDialog;
        // The sheet bit has an effect only together with the dialog bit, because execPrinting
        // reads it inside the dialog branch.
        if (KvLexerSkipWord(lexer, "as") && KvLexerSkipWord(lexer, "sheet"))
            flags |= kKvOpenFlagSheet;
        return true;
    }
    if (!KvLexerSkipWord(lexer, "to"))
        return true;
    uint32_t type;
    // The destination is taken as a bare token and not parsed as an expression, so it is fixed at
    // parse time. The target after it is an expression, evaluated on each run.
    if (lexer.nextToken(type) != kKvLexerToken) {
        g_parseErrors->addAtToken(kParseOpenPrintingTarget, lexer);
        return false;
    }
    // Keeps a string of the statement's own, which the destructor releases.
    if (!KvStringCopy(lexer.getTokenString(), destination)) {
        g_parseErrors->addAtToken(kParseOpenPrintingTarget, lexer);
        return false;
    }
    if (lexer.parseExpression(false, true, target) != 1) {
        g_parseErrors->addAtToken(kParseOpenPrintingTarget, lexer);
        return false;
    }
    if (!KvLexerSkipWord(lexer, "with"))
        return true;
    // A missing "options" and a bad expression after it share one error code.
    if (!KvLexerSkipWord(lexer, "options") || lexer.parseExpression(false, true, options) != 1) {
        g_parseErrors->addAtToken(kParseOpenPrintingOptions, lexer);
        return false;
    }
    return true;
}

// Picks the printing call from what the parse left behind: the dialog bit is tested first, then a
// null destination means plain printing, and otherwise the target and options are evaluated. A
// failing operand ends the statement before any printing call.
void KvOpenStatement::execPrinting(KvExecutionContext &context) {
    context.line = line;
    context.column = column;
    if ((flags & kKvOpenFlagDialog) != 0) {
        KvPrintingExecOpenPrintingWithDialog(context, (flags & kKvOpenFlagSheet) != 0);
        return;
    }
    if (destination == nullptr) {
        KvPrintingExecOpenPrinting(context);
        return;
    }
    KvAutoString file;
    if (!context.evaluateNodeAsString(target, kExecOpenTarget, file.OutRef()))
        return;
    KvAutoArray optionArray;
    // Without an options node the evaluation is skipped and the array is passed on as it was
    // constructed.
    if (options != nullptr && !context.evaluateNodeAsArrayOrEmpty(options, kExecOpenOptions, optionArray.OutRef()))
        return;
    KvPrintingExecOpenPrintingTo(context, destination, file, optionArray);
}

// Grammar after "for": an optional encoding expression, an optional text or binary, then a
// required mode. In "for binary read" the first word gives 7, which clears the text bit, and the
// second lookup overwrites word with the code of the mode. In "for read" the first word is already
// the mode.
bool KvOpenStatement::parseForClause(KvScriptLexer &lexer) {
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseOpenFor, lexer);
        return false;
    }
    uint32_t word = 0;
    bool haveWord = NextIsModeWord(lexer, word);
    if (!haveWord) {
        // A word outside the mode table must start an encoding expression, and a mode-table word
        // has to follow it.
        if (lexer.parseExpression(true, false, encoding) != 1) {
            g_parseErrors->addAtToken(kParseOpenEncoding, lexer);
            return false;
        }
        haveWord = NextIsModeWord(lexer, word);
        if (!haveWord) {
            g_parseErrors->addAtToken(kParseOpenMode, lexer);
            return false;
        }
    }
    if (word == kModeText || word == kModeBinary) {
        if (word == kModeBinary) {
            // An encoding applies to text, so naming one together with binary is refused. Exec
            // relies on this: an encoding node there implies the text bit.
            if (encoding != nullptr) {
                g_parseErrors->addAtToken(kParseOpenEncodingBinary, lexer);
                return false;
            }
            // The complement is computed as an int, so the cast brings it back to eight bits. The
            // text bit is 0x20 and the mask 0xDF, which turns the initial flags 0x30 into 0x10 and
            // leaves verification on.
            flags &= uint8_t(~kKvOpenFlagText);
        }
        if (KvLexerAtLineEnd(lexer)) {
            g_parseErrors->addAtToken(kParseOpenFor, lexer);
            return false;
        }
        // Text or binary alone is not a mode, and neither may be given twice, so the second word
        // has to be some other entry of the table.
        if (!NextIsModeWord(lexer, word) || word == kModeText || word == kModeBinary) {
            g_parseErrors->addAtToken(kParseOpenMode, lexer);
            return false;
        }
    }
    // Stores the mode in the high four bits and keeps the kind. Mode codes must stay below 16,
    // since the cast drops anything higher.
    kindAndMode = uint8_t((word << 4) | (kindAndMode & 15));
    return true;
}

// Takes any number of "with" clauses and then at most one "without". Verification is on from the
// constructor, so "with verification" mainly serves to introduce a host, while "without
// verification" comes last and wins.
bool KvOpenStatement::parseWithClauses(KvScriptLexer &lexer) {
    while (KvLexerSkipWord(lexer, "with")) {
        if (KvLexerSkipWord(lexer, "verification")) {
            flags |= kKvOpenFlagVerify;
            if (!KvLexerSkipWord(lexer, "for"))
                continue;
            if (!KvLexerSkipWord(lexer, "host")) {
                g_parseErrors->addAtToken(kParseOpenHostFor, lexer);
                return false;
            }
            if (lexer.parseExpression(false, true, host) != 1) {
                g_parseErrors->addAtToken(kParseOpenHost, lexer);
                return false;
            }
            continue;
        }
        if (message != nullptr) {
            // A second "with" must name the verification; noted, parsing goes on.
            g_parseErrors->addAtToken(kParseOpenWith, lexer);
            continue;
        }
        // At most one of these filler words is consumed, as the chain stops at the first match.
        // The message expression may also follow "with" directly.
        KvLexerSkipWord(lexer, "message") || KvLexerSkipWord(lexer, "callback") ||
            KvLexerSkipWord(lexer, "keyword") || KvLexerSkipWord(lexer, "new") ||
            KvLexerSkipWord(lexer, "empty");
        if (lexer.parseExpression(false, true, message) != 1) {
            g_parseErrors->addAtToken(kParseOpenWith, lexer);
            return false;
        }
    }
    if (KvLexerSkipWord(lexer, "without")) {
        if (KvLexerSkipWord(lexer, "verification"))
            flags &= uint8_t(~kKvOpenFlagVerify);
        else
            g_parseErrors->addAtToken(kParseOpenWith, lexer);
    }
    return true;
}

// Runs a nested go if there is one, otherwise dispatches on the kind. Operands are evaluated
// before the stream call, and a failing one ends the statement with nothing opened.
void KvOpenStatement::exec(KvExecutionContext &context) {
    if (go != nullptr) {
        go->exec(context);
        return;
    }
    // Stream failures are reported through the result, so an older text must not survive into this
    // statement. A nested go has already returned and does not pass here.
    context.clearResult();
    uint8_t streamKind = kind();
    if (streamKind == kKvStreamPrinting) {
        execPrinting(context);
        return;
    }
    if (streamKind == kKvStreamSocket) {
        execSocket(context);
        return;
    }
    // This filter leaves three kinds, which is why the default case of the switch below can stand
    // for a process.
    if (streamKind != kKvStreamFile && streamKind != kKvStreamDriver && streamKind != kKvStreamProcess)
        return;
    KvAutoName name;
    if (!context.evaluateNodeAsName(target, kExecOpenTarget, name.OutRef()))
        return;
    // The text bit picks the starting encoding. An encoding expression then overwrites it with
    // whatever its evaluated name stands for, and an unusable name stops the open.
    KvFileEncoding streamEncoding = (flags & kKvOpenFlagText) != 0 ? kKvFileEncodingText : kKvFileEncodingBinary;
    if (encoding != nullptr) {
        KvAutoString text;
        if (!context.evaluateNodeAsString(encoding, kExecOpenEncoding, text.OutRef()) ||
            !KvFilesParseEncodingName(context, text, streamEncoding))
            return;
    }
    // Set after the operands are evaluated, so the stream call runs with this statement's position
    // whatever the evaluation left in the context.
    context.line = line;
    context.column = column;
    switch (streamKind) {
    case kKvStreamFile:
        KvFilesExecOpenFile(context, name, mode(), streamEncoding);
        break;
    case kKvStreamDriver:
        KvFilesExecOpenDriver(context, name, mode(), streamEncoding);
        break;
    default:
        if ((flags & kKvOpenFlagElevated) != 0)
            KvFilesExecOpenElevatedProcess(context, name, mode(), streamEncoding);
        else
            KvFilesExecOpenProcess(context, name, mode(), streamEncoding);
        break;
    }
}

// Evaluates the target and three optional operands in turn, and the first failure skips the rest
// and the socket call. Absent operands are passed on as null names or strings.
void KvOpenStatement::execSocket(KvExecutionContext &context) {
    KvAutoName name;
    KvAutoName callback;
    KvAutoString local;
    KvAutoName verifyHost;
    if (!context.evaluateNodeAsName(target, kExecOpenTarget, name.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableName(message, kExecOpenMessage, callback.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableString(localAddress, kExecOpenTarget, local.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableName(host, kExecOpenTarget, verifyHost.OutRef()))
        return;
    context.line = line;
    context.column = column;
    KvNetworkExecOpenSocket(context, name, local, callback, (flags & kKvOpenFlagDatagram) != 0,
                            (flags & kKvOpenFlagSecure) != 0, (flags & kKvOpenFlagVerify) != 0, verifyHost);
}

// --- close -----------------------------------------------------------------

KvCloseStatement::KvCloseStatement() : kind(kKvStreamStack), name(nullptr), stack(nullptr) {}

KvCloseStatement::~KvCloseStatement() {
    delete name;
    delete stack;
}

// Tries three readings in order: a stream kind with its name, a visual-effect word, and a chunk
// naming a stack. Each failed lookup returns its token, so the next reading starts at the same
// word. The last two keep the kind from the constructor, which is a stack.
uint32_t KvCloseStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseCloseNothing, lexer);
        return 0;
    }
    uint32_t code = 0;
    if (KvStreamNextInTable(lexer, kTableStreamKinds, code)) {
        kind = code;
        // Printing has no name to parse, and exec does not evaluate one for it.
        if (kind == kKvStreamPrinting)
            return 1;
        if (lexer.parseExpression(false, true, name) != 1) {
            g_parseErrors->addAtToken(kParseCloseName, lexer);
            return 0;
        }
        return 1;
    }
    // A visual-effect word closes the default stack.
    if (KvStreamNextInTable(lexer, kTableVisualEffects, code)) {
        // An optional word after the effect, consumed so that it is not left over in the line.
        KvLexerSkipWord(lexer, "window");
        return 1;
    }
    if (!KvStreamParseChunk(lexer, stack)) {
        g_parseErrors->addAtToken(kParseCloseStack, lexer);
        return 0;
    }
    return 1;
}

// Chooses the closing call by kind. Name stays null for stacks and printing, so those branches
// must not evaluate it.
void KvCloseStatement::exec(KvExecutionContext &context) {
    switch (kind) {
    case kKvStreamFile:
    case kKvStreamDriver:
    case kKvStreamProcess: {
        KvAutoName text;
        if (!context.evaluateNodeAsName(name, kExecCloseName, text.OutRef()))
            return;
        if (kind == kKvStreamProcess)
            KvFilesExecCloseProcess(context, text);
        else if (kind == kKvStreamDriver)
            KvFilesExecCloseDriver(context, text);
        else
            KvFilesExecCloseFile(context, text);
        return;
    }
    case kKvStreamStack: {
        // No chunk was parsed, as after a visual-effect word, and null asks for the default stack.
        if (stack == nullptr) {
            KvInterfaceExecCloseStack(context, nullptr);
            return;
        }
        KvObject *object = nullptr;
        uint32_t partId = 0;
        // The null test has to come before getType, and the type test is what makes the cast to
        // KvStack below valid. A chunk that resolves to some other object throws the same error as
        // one that does not resolve.
        if (!stack->resolveToObject(context, object, partId) || object == nullptr ||
            object->getType() != kKvObjectTypeStack) {
            context.throwError(kExecCloseStack);
            return;
        }
        context.line = line;
        context.column = column;
        KvInterfaceExecCloseStack(context, static_cast<KvStack *>(object));
        return;
    }
    case kKvStreamSocket: {
        KvAutoName text;
        if (!context.evaluateNodeAsName(name, kExecCloseName, text.OutRef()))
            return;
        KvNetworkExecCloseSocket(context, text);
        return;
    }
    case kKvStreamPrinting:
        context.line = line;
        context.column = column;
        KvPrintingExecClosePrinting(context);
        return;
    default:
        return;
    }
}

// --- kill ------------------------------------------------------------------

KvKillStatement::KvKillStatement() : signal(nullptr), process(nullptr) {}

KvKillStatement::~KvKillStatement() {
    delete signal;
    delete process;
}

// Accepts "kill process X" and "kill S process X". The signal expression is tried when the first
// word is not "process", and the word is then required after it.
uint32_t KvKillStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (!KvLexerSkipWord(lexer, "process")) {
        if (lexer.parseExpression(true, false, signal) != 1 || !KvLexerSkipWord(lexer, "process")) {
            g_parseErrors->addAtToken(kParseKillProcess, lexer);
            return 0;
        }
    }
    if (lexer.parseExpression(false, true, process) != 1) {
        g_parseErrors->addAtToken(kParseKillName, lexer);
        return 0;
    }
    return 1;
}

// An omitted signal reaches the kill call as null. The signal is evaluated before the process
// name, so if both would fail, the signal's error is the one raised.
void KvKillStatement::exec(KvExecutionContext &context) {
    KvAutoString signalText;
    KvAutoName name;
    if (!context.evaluateOptionalNodeAsNullableString(signal, kExecKillSignal, signalText.OutRef()) ||
        !context.evaluateNodeAsName(process, kExecKillProcess, name.OutRef()))
        return;
    context.line = line;
    context.column = column;
    KvFilesExecKill(context, name, signalText);
}

// --- launch ----------------------------------------------------------------

KvLaunchStatement::KvLaunchStatement() : document(nullptr), application(nullptr), browser(nullptr), isUrl(0) {}

KvLaunchStatement::~KvLaunchStatement() {
    delete document;
    delete application;
    delete browser;
}

// Four forms are told apart here: "document X", "url X" with an optional "in" widget, "X with Y",
// and plain "X". The fields they fill are all that exec has to go by.
uint32_t KvLaunchStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerSkipWord(lexer, "document")) {
        if (lexer.parseExpression(false, true, document) != 1) {
            g_parseErrors->addAtToken(kParseLaunch, lexer);
            return 0;
        }
        return 1;
    }
    if (KvLexerSkipWord(lexer, "url")) {
        isUrl = 1;
        if (lexer.parseExpression(false, true, document) != 1) {
            g_parseErrors->addAtToken(kParseLaunch, lexer);
            return 0;
        }
        // The chunk is parsed here without checking what it names; launchInWidget tests for a
        // widget at run time.
        if (KvLexerSkipWord(lexer, "in") && !KvStreamParseChunk(lexer, browser)) {
            g_parseErrors->addAtToken(kParseLaunchBrowser, lexer);
            return 0;
        }
        return 1;
    }
    // Held in a local because its role is unknown until the next word is seen: a document if
    // "with" follows, an application otherwise.
    KvExpressionNode *first = nullptr;
    if (lexer.parseExpression(false, true, first) != 1) {
        // The statement does not own this node yet, so its destructor would not free it.
        delete first;
        g_parseErrors->addAtToken(kParseLaunch, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "with")) {
        // Without "with" the expression names the application.
        application = first;
        return 1;
    }
    // From here the statement owns the node, so a failure on the application needs no delete.
    document = first;
    if (lexer.parseExpression(false, true, application) != 1) {
        g_parseErrors->addAtToken(kParseLaunch, lexer);
        return 0;
    }
    return 1;
}

// Picks the launch call from the fields. For a document "a.txt" with an application "edit", the
// first branch passes both on. For "url X" the application is null, so the choice falls to isUrl
// and the browser chunk.
void KvLaunchStatement::exec(KvExecutionContext &context) {
    KvAutoName app;
    KvAutoString text;
    if (!context.evaluateOptionalNodeAsNullableName(application, kExecLaunch, app.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableString(document, kExecLaunch, text.OutRef()))
        return;
    context.line = line;
    context.column = column;
    // The document text is null here when the script named an application alone.
    if (app.Get() != nullptr) {
        KvFilesExecLaunchApplication(context, app, text);
    } else if (isUrl && browser != nullptr) {
        launchInWidget(context, text);
    } else if (isUrl) {
        KvFilesExecLaunchUrl(context, text);
    } else {
        KvFilesExecLaunchDocument(context, text);
    }
}

// Sends the URL to the widget named by the "in" chunk. The caller has checked that browser is not
// null.
void KvLaunchStatement::launchInWidget(KvExecutionContext &context, KvStringRef url) {
    KvObject *object = nullptr;
    uint32_t partId = 0;
    // The return value is not used: object starts as null, and the test below covers both a failed
    // lookup and an object of another type.
    browser->resolveToObjectQuietly(context, object, partId);
    if (object == nullptr || object->getType() != kKvObjectTypeWidget) {
        context.throwError(kExecLaunchNotWidget);
        return;
    }
    // When the widget call reports failure, the context is handed to the extension error handler.
    if (!KvWidgetSendLaunchUrl(*static_cast<KvWidget *>(object), url))
        KvExtensionCatchError(context);
}
