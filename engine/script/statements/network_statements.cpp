/*
 * Parses and runs the accept, secure, post, load, unload, reply and request statements. The
 * factory makes an empty node, parse() fills its expression pointers and flags from the lexer, and
 * exec() evaluates those expressions and hands the results to an engine call. parse() returns 1 on
 * success and 0 after adding an error to g_parseErrors. Each node owns its expressions and deletes
 * them in its destructor. An operand that fails to evaluate ends exec() before the engine call.
 */
#include "engine/script/statements/network_statements.h"

#include <new>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/network_exec.h"
#include "engine/script/exec/program_message_exec.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/statements/stream_statements.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "modules/extensions/loaded_extensions.h"

namespace {

// Small keyword tables: the socket words, the appleEvent items and the
// reply's error words.
enum : uint32_t {
    // These numbers pick the table that KvStreamNextInTable searches, so they must stay in step
    // with the numbering of the tables themselves.
    kTableSocketWords = 0,
    kTableEventItems = 1,
    kTableReplyError = 14,
};

enum : uint32_t {
    // Only the values that accept has to tell apart are named. Any other value from the table
    // counts as a plain connection, with secure and datagram both 0.
    kSocketWordOn = 1,
    kSocketWordDatagram = 3,
    kSocketWordSecure = 4,
};

enum : uint16_t {
    // These codes go to g_parseErrors together with the lexer's position; the kExec codes below go
    // to the execution context while a statement runs.
    kParseAccept = 4,
    kParseAcceptVerification = 259,
    kParseLoadUrl = 216,
    kParseLoadMessage = 217,
    kParseLoadSource = 556,
    kParseLoadResource = 557,
    kParseLoadPath = 558,
    kParseLoadResourcePath = 559,
    kParseLoadFileOrData = 560,
    kParseLoadFrom = 561,
    kParsePostData = 282,
    kParsePostTo = 283,
    kParsePostUrl = 284,
    kParseReplyData = 343,
    kParseReplyKeyword = 344,
    kParseRequestQuestion = 345,
    kParseRequestProgram = 346,
    kParseRequestNothing = 347,
    kParseRequestItem = 348,
    kParseUnload = 433,
    kParseSecureSocketWord = 539,
    kParseSecureSocket = 540,
    kParseSecureVerification = 541,
    kParseSecureHost = 548,
    kParseSecureHostWord = 549,
};

enum : uint16_t {
    kExecAccept = 4,
    kExecLoadUrl = 288,
    kExecLoadMessage = 289,
    kExecPostUrl = 398,
    kExecPostData = 399,
    kExecReplyKeyword = 503,
    kExecReplyData = 504,
    kExecRequestKeyword = 505,
    kExecRequestQuestion = 506,
    kExecRequestProgram = 507,
    kExecUnloadName = 288,
    kExecLoadSource = 867,
    kExecLoadResourcePath = 868,
    kExecSecureSocket = 805,
    kExecSecureHost = 808,
};

// "message", "callback", "keyword", "new" or "empty" before a message.
void SkipMessageWord(KvScriptLexer &lexer) {
    // The || chain stops at the first match, so at most one word is skipped and none is required.
    // In "with message done" it takes "message" and leaves "done" for the expression parser.
    KvLexerSkipWord(lexer, "message") || KvLexerSkipWord(lexer, "callback") || KvLexerSkipWord(lexer, "keyword") ||
        KvLexerSkipWord(lexer, "new") || KvLexerSkipWord(lexer, "empty");
}

template <typename T>
KvStatementNode *Make() {
    // With std::nothrow a failed allocation yields null, the same result the factory gives for an
    // unknown code.
    return new (std::nothrow) T();
}

} // namespace

// The caller owns the returned node. parse() must succeed before exec() is called, because the
// constructors leave the required operands null.
KvStatementNode *KvNetworkStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeAccept:
        return Make<KvAcceptStatement>();
    case kKvStatementCodeLoad:
        return Make<KvLoadStatement>();
    case kKvStatementCodePost:
        return Make<KvPostStatement>();
    case kKvStatementCodeReply:
        return Make<KvReplyStatement>();
    case kKvStatementCodeRequest:
        return Make<KvRequestStatement>();
    case kKvStatementCodeSecure:
        return Make<KvSecureStatement>();
    case kKvStatementCodeUnload:
        return Make<KvUnloadStatement>();
    default:
        return nullptr;
    }
}

// --- accept ----------------------------------------------------------------

KvAcceptStatement::KvAcceptStatement() : port(nullptr), message(nullptr), datagram(0), secure(0), verify(0) {}

// The pointers start as null and parse() fills them one after the other, so a node whose parse
// stopped half way can be deleted too: delete on null does nothing.
KvAcceptStatement::~KvAcceptStatement() {
    delete port;
    delete message;
}

// For "accept secure connections on port 443 with message gotOne", secure becomes 1, datagram
// stays 0, port holds 443 and message holds gotOne.
uint32_t KvAcceptStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t word = 0;
    // A kind word has to come before "on", so a statement that starts with "accept on port" is
    // refused here.
    if (!KvStreamNextInTable(lexer, kTableSocketWords, word) || word == kSocketWordOn) {
        g_parseErrors->addAtToken(kParseAccept, lexer);
        return 0;
    }
    // Only the first word sets the flags; the optional second one is read just to step over it.
    secure = word == kSocketWordSecure;
    datagram = word == kSocketWordDatagram;
    // A prefix may be followed by the word itself: accept datagram connections.
    uint32_t second = 0;
    // If "on" comes next, the test ends at once. Otherwise the first word must have been a secure
    // or datagram prefix, and one more table word followed by "on" is consumed. A plain first word
    // without "on" after it is an error.
    if (!KvLexerSkipWord(lexer, "on") && (!(secure || datagram) || !KvStreamNextInTable(lexer, kTableSocketWords, second) ||
                                          !KvLexerSkipWord(lexer, "on"))) {
        g_parseErrors->addAtToken(kParseAccept, lexer);
        return 0;
    }
    // Each test consumes tokens, so their left-to-right order is the grammar itself. The "with" is
    // required here because accept has no form without a message.
    if (!KvLexerSkipWord(lexer, "port") || lexer.parseExpression(false, true, port) != 1 ||
        !KvLexerSkipWord(lexer, "with")) {
        g_parseErrors->addAtToken(kParseAccept, lexer);
        return 0;
    }
    SkipMessageWord(lexer);
    if (lexer.parseExpression(false, true, message) != 1) {
        g_parseErrors->addAtToken(kParseAccept, lexer);
        return 0;
    }
    // A verification clause is accepted and not used.
    if (KvLexerSkipWord(lexer, "with") && !KvLexerSkipWord(lexer, "verification")) {
        g_parseErrors->addAtToken(kParseAcceptVerification, lexer);
        return 0;
    }
    // As with the clause above, the word may be absent but may not stand alone: "without" must be
    // followed by "verification".
    if (KvLexerSkipWord(lexer, "without") && !KvLexerSkipWord(lexer, "verification")) {
        g_parseErrors->addAtToken(kParseAcceptVerification, lexer);
        return 0;
    }
    return 1;
}

void KvAcceptStatement::exec(KvExecutionContext &context) {
    int32_t number = 0;
    KvAutoName name;
    if (!context.evaluateNodeAsInteger(port, kExecAccept, number))
        return;
    // Below 0 would otherwise open a listener on a port the system picks.
    if (number < 0 || number >= 65536) {
        // Ports 0 and 65535 pass the test, 65536 does not. The lower bound also keeps the cast to
        // uint32_t below from wrapping a negative number.
        context.throwError(kExecAccept);
        return;
    }
    if (!context.evaluateNodeAsName(message, kExecAccept, name.OutRef()))
        return;
    // The position is stored after the operands are evaluated and just before the call, so the
    // engine call receives a context that points at this statement.
    context.line = line;
    context.column = column;
    KvNetworkExecAccept(context, uint32_t(number), name, datagram != 0, secure != 0);
}

// --- secure ----------------------------------------------------------------

KvSecureStatement::KvSecureStatement() : socket(nullptr), host(nullptr), verify(1) {}

KvSecureStatement::~KvSecureStatement() {
    delete socket;
    delete host;
}

// The first failure ends the chain, so at most one error is added. "secure socket s" leaves verify
// at 1 and host null, while "with verification for host h" also fills host.
uint32_t KvSecureStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint16_t failure = 0;
    if (!KvLexerSkipWord(lexer, "socket"))
        failure = kParseSecureSocketWord;
    else if (lexer.parseExpression(false, true, socket) != 1)
        failure = kParseSecureSocket;
    else if (KvLexerSkipWord(lexer, "with")) {
        if (!KvLexerSkipWord(lexer, "verification"))
            failure = kParseSecureVerification;
        else if (KvLexerSkipWord(lexer, "for")) {
            // Once "for" has been read, both "host" and an expression must follow. The host clause
            // exists only on the "with" side.
            if (!KvLexerSkipWord(lexer, "host"))
                failure = kParseSecureHostWord;
            else if (lexer.parseExpression(false, true, host) != 1)
                failure = kParseSecureHost;
        }
    } else if (KvLexerSkipWord(lexer, "without")) {
        if (!KvLexerSkipWord(lexer, "verification"))
            failure = kParseSecureVerification;
        // The constructor sets verify to 1, so this is the one place that turns it off. If
        // "verification" was missing, failure is already set and parse() still returns 0.
        verify = 0;
    }
    if (failure == 0)
        return 1;
    g_parseErrors->addAtToken(failure, lexer);
    return 0;
}

void KvSecureStatement::exec(KvExecutionContext &context) {
    KvAutoName name;
    KvAutoName hostName;
    // host is null unless "for host" was written, so it goes through the optional variant with
    // kKvEmptyName as the default.
    if (!context.evaluateNodeAsName(socket, kExecSecureSocket, name.OutRef()) ||
        !context.evaluateOptionalNodeAsName(host, kKvEmptyName, kExecSecureHost, hostName.OutRef()))
        return;
    context.line = line;
    context.column = column;
    KvNetworkExecSecureSocket(context, name, verify != 0, hostName);
}

// --- post ------------------------------------------------------------------

KvPostStatement::KvPostStatement() : data(nullptr), url(nullptr) {}

KvPostStatement::~KvPostStatement() {
    delete data;
    delete url;
}

uint32_t KvPostStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, data) != 1) {
        g_parseErrors->addAtToken(kParsePostData, lexer);
        return 0;
    }
    // One of these words must separate the data from the address. Which one was used is not
    // recorded, so exec() treats all three spellings alike.
    if (!KvLexerSkipWord(lexer, "to") && !KvLexerSkipWord(lexer, "relative") && !KvLexerSkipWord(lexer, "rel")) {
        g_parseErrors->addAtToken(kParsePostTo, lexer);
        return 0;
    }
    KvLexerSkipWord(lexer, "url");
    if (lexer.parseExpression(false, true, url) != 1) {
        g_parseErrors->addAtToken(kParsePostUrl, lexer);
        return 0;
    }
    return 1;
}

void KvPostStatement::exec(KvExecutionContext &context) {
    KvAutoValue value;
    KvAutoString text;
    // The data is evaluated first and stays a value, whereas the address is asked for as a string.
    if (!context.evaluateNodeAsValue(data, kExecPostData, value.OutRef()) ||
        !context.evaluateNodeAsString(url, kExecPostUrl, text.OutRef()))
        return;
    context.line = line;
    context.column = column;
    KvNetworkExecPost(context, value, text);
}

// --- load ------------------------------------------------------------------

KvLoadStatement::KvLoadStatement() : urlOrPath(nullptr), messageOrResourcePath(nullptr), flags(0) {}

KvLoadStatement::~KvLoadStatement() {
    delete urlOrPath;
    delete messageOrResourcePath;
}

uint32_t KvLoadStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // Tested before the expression is parsed, since "extension" would otherwise be read as the
    // start of the url.
    if (KvLexerSkipWord(lexer, "extension"))
        return parseExtension(lexer);
    KvLexerSkipWord(lexer, "url");
    if (lexer.parseExpression(false, true, urlOrPath) != 1) {
        g_parseErrors->addAtToken(kParseLoadUrl, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "with"))
        return 1;
    SkipMessageWord(lexer);
    if (lexer.parseExpression(false, true, messageOrResourcePath) != 1) {
        g_parseErrors->addAtToken(kParseLoadMessage, lexer);
        return 0;
    }
    return 1;
}

// Reuses the two pointers of the url form: urlOrPath takes the source and messageOrResourcePath
// the resource folder. "load extension from data d with resource path p" sets all three flags;
// with "file" in place of "data", kKvLoadFlagFromData stays clear.
uint32_t KvLoadStatement::parseExtension(KvScriptLexer &lexer) {
    flags |= kKvLoadFlagExtension;
    if (!KvLexerSkipWord(lexer, "from")) {
        g_parseErrors->addAtToken(kParseLoadFrom, lexer);
        return 0;
    }
    if (KvLexerSkipWord(lexer, "data")) {
        flags |= kKvLoadFlagFromData;
    } else if (!KvLexerSkipWord(lexer, "file")) {
        g_parseErrors->addAtToken(kParseLoadFileOrData, lexer);
        return 0;
    }
    if (lexer.parseExpression(false, true, urlOrPath) != 1) {
        g_parseErrors->addAtToken(kParseLoadSource, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "with"))
        return 1;
    if (!KvLexerSkipWord(lexer, "resource")) {
        g_parseErrors->addAtToken(kParseLoadResource, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "path")) {
        g_parseErrors->addAtToken(kParseLoadPath, lexer);
        return 0;
    }
    flags |= kKvLoadFlagResourcePath;
    if (lexer.parseExpression(false, true, messageOrResourcePath) != 1) {
        g_parseErrors->addAtToken(kParseLoadResourcePath, lexer);
        return 0;
    }
    return 1;
}

void KvLoadStatement::exec(KvExecutionContext &context) {
    // This branch must come first, because in the extension form the pointers hold a source and a
    // folder, which the code below would take for a url and a message.
    if ((flags & kKvLoadFlagExtension) != 0) {
        execExtension(context);
        return;
    }
    KvAutoName message;
    KvAutoString url;
    // The message is null when the statement had no "with" part, hence the optional variant; the
    // url is required.
    if (!context.evaluateOptionalNodeAsNullableName(messageOrResourcePath, kExecLoadMessage, message.OutRef()) ||
        !context.evaluateNodeAsString(urlOrPath, kExecLoadUrl, url.OutRef()))
        return;
    context.line = line;
    context.column = column;
    KvNetworkExecLoadUrl(context, url, message);
}

void KvLoadStatement::execExtension(KvExecutionContext &context) {
    KvAutoString resourceFolder;
    // The flag guards the evaluation: without a "resource path" clause the pointer is null, and
    // resourceFolder is passed on as constructed.
    if ((flags & kKvLoadFlagResourcePath) != 0 &&
        !context.evaluateNodeAsString(messageOrResourcePath, kExecLoadResourcePath, resourceFolder.OutRef()))
        return;
    if ((flags & kKvLoadFlagFromData) != 0) {
        KvAutoData data;
        // The same expression is read as data here and as a path string in the file form below,
        // with one error code for both.
        if (!context.evaluateNodeAsData(urlOrPath, kExecLoadSource, data.OutRef()))
            return;
        KvExtensionLoadFromData(context, data, resourceFolder);
        return;
    }
    KvAutoString path;
    if (!context.evaluateNodeAsString(urlOrPath, kExecLoadSource, path.OutRef()))
        return;
    KvExtensionLoadFromFile(context, path, resourceFolder);
}

// --- unload ----------------------------------------------------------------

KvUnloadStatement::KvUnloadStatement() : urlOrName(nullptr), extension(0) {}

KvUnloadStatement::~KvUnloadStatement() {
    delete urlOrName;
}

uint32_t KvUnloadStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // "url" is optional and changes nothing: "unload url x" and "unload x" give the same node.
    // Only "extension" sets the flag.
    if (KvLexerSkipWord(lexer, "extension"))
        extension = 1;
    else
        KvLexerSkipWord(lexer, "url");
    if (lexer.parseExpression(false, true, urlOrName) != 1) {
        g_parseErrors->addAtToken(kParseUnload, lexer);
        return 0;
    }
    return 1;
}

void KvUnloadStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    // One operand serves both forms, so it is evaluated once before the flag chooses the engine
    // call.
    if (!context.evaluateNodeAsString(urlOrName, kExecUnloadName, text.OutRef()))
        return;
    if (extension) {
        KvExtensionUnload(context, text);
        return;
    }
    context.line = line;
    context.column = column;
    KvNetworkExecUnloadUrl(context, text);
}

// --- reply -----------------------------------------------------------------

KvReplyStatement::KvReplyStatement() : data(nullptr), keyword(nullptr), isError(0) {}

KvReplyStatement::~KvReplyStatement() {
    delete data;
    delete keyword;
}

uint32_t KvReplyStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t word = 0;
    // The error word is optional. Without it isError stays 0 and parsing goes straight to the
    // data.
    if (KvStreamNextInTable(lexer, kTableReplyError, word))
        isError = 1;
    if (lexer.parseExpression(false, true, data) != 1) {
        g_parseErrors->addAtToken(kParseReplyData, lexer);
        return 0;
    }
    if (!KvLexerSkipWord(lexer, "with"))
        return 1;
    SkipMessageWord(lexer);
    // The first two arguments are the reverse of those in the other parseExpression calls here, so
    // keep that difference if these calls are ever merged.
    if (lexer.parseExpression(true, false, keyword) != 1) {
        g_parseErrors->addAtToken(kParseReplyKeyword, lexer);
        return 0;
    }
    return 1;
}

void KvReplyStatement::exec(KvExecutionContext &context) {
    KvAutoString text;
    if (!context.evaluateNodeAsString(data, kExecReplyData, text.OutRef()))
        return;
    // The error form leaves before the keyword is evaluated, so in "reply error x with y" the y is
    // parsed but never run.
    if (isError) {
        KvEngineExecReplyError(context, text);
        return;
    }
    KvAutoString word;
    if (!context.evaluateOptionalNodeAsNullableString(keyword, kExecReplyKeyword, word.OutRef()))
        return;
    KvEngineExecReply(context, text, word);
}

// --- request ---------------------------------------------------------------

KvRequestStatement::KvRequestStatement() : question(nullptr), programOrKeyword(nullptr), eventItem(0) {}

KvRequestStatement::~KvRequestStatement() {
    delete question;
    delete programOrKeyword;
}

uint32_t KvRequestStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // In this form question stays null and programOrKeyword holds the optional keyword; in the
    // plain form it holds the program. The same pointer is therefore optional in one form and
    // required in the other.
    if (KvLexerSkipWord(lexer, "appleevent") || KvLexerSkipWord(lexer, "ae")) {
        // Checked ahead of the table lookup so that a statement ending after "appleevent" gets its
        // own error code instead of the one for an unknown item.
        if (KvLexerAtLineEnd(lexer)) {
            g_parseErrors->addAtToken(kParseRequestNothing, lexer);
            return 0;
        }
        // Table value 1 is refused just like a word that is not in the table, so eventItem may
        // already be set when parse() fails here.
        if (!KvStreamNextInTable(lexer, kTableEventItems, eventItem) || eventItem == 1) {
            g_parseErrors->addAtToken(kParseRequestItem, lexer);
            return 0;
        }
        if (!KvLexerSkipWord(lexer, "with"))
            return 1;
        SkipMessageWord(lexer);
        if (lexer.parseExpression(false, true, programOrKeyword) != 1) {
            g_parseErrors->addAtToken(kParseRequestQuestion, lexer);
            return 0;
        }
        return 1;
    }
    if (lexer.parseExpression(false, true, question) != 1) {
        g_parseErrors->addAtToken(kParseRequestQuestion, lexer);
        return 0;
    }
    // "from" and "of" are skipped independently, and then at most one of the three program words.
    // All are optional, so "request q from program p" and "request q p" fill the same two
    // operands.
    KvLexerSkipWord(lexer, "from");
    KvLexerSkipWord(lexer, "of");
    KvLexerSkipWord(lexer, "application") || KvLexerSkipWord(lexer, "process") || KvLexerSkipWord(lexer, "program");
    if (lexer.parseExpression(false, true, programOrKeyword) != 1) {
        g_parseErrors->addAtToken(kParseRequestProgram, lexer);
        return 0;
    }
    return 1;
}

void KvRequestStatement::exec(KvExecutionContext &context) {
    // A non-zero eventItem marks the appleEvent form; the plain form never touches the 0 set by
    // the constructor.
    if (eventItem != 0) {
        KvAutoString keyword;
        if (!context.evaluateOptionalNodeAsNullableString(programOrKeyword, kExecRequestKeyword, keyword.OutRef()))
            return;
        // Without a "with" part the keyword may be null, so kKvEmptyString takes its place and the
        // engine call gets a non-null string.
        KvEngineExecRequestAppleEvent(context, uint16_t(eventItem), keyword.Get() != nullptr ? keyword.Get()
                                                                                               : kKvEmptyString);
        return;
    }
    KvAutoString text;
    KvAutoString program;
    // Both operands are required in this form. The question is evaluated first, and if it fails
    // the program expression is not evaluated at all.
    if (!context.evaluateNodeAsString(question, kExecRequestQuestion, text.OutRef()) ||
        !context.evaluateNodeAsString(programOrKeyword, kExecRequestProgram, program.OutRef()))
        return;
    KvEngineExecRequestFromProgram(context, text, program);
}
