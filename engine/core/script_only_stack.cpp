// Script-only stacks: reading the header and body of the text form, making
// the stack, and writing the text back as UTF-8 behind a byte-order mark.
#include "engine/core/script_only_stack.h"

#include "engine/core/engine_result.h"
#include "engine/core/object_services.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/lexer.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"

// A record whose parse failed or never ran still has null fields, and one read from a header with
// no behaviour clause keeps a null behaviour, so these releases also run on null.
KvScriptOnlyText::~KvScriptOnlyText() {
    KvValueRelease(name);
    KvValueRelease(behaviour);
    KvValueRelease(body);
}

// A header on the last line with no line feed after it ends in the end of the script, so both
// results finish a header.
static bool IsLineEnd(KvLexerResult result) {
    return result == kKvLexerEndOfLine || result == kKvLexerEndOfScript;
}

// Consumes a token whether or not it matches, so a caller cannot retry with another form after
// false. On success the caller owns the reference put in r_literal; on failure r_literal is left
// alone.
static bool NextIsLiteral(KvScriptLexer &lexer, KvStringRef &r_literal) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken || !lexer.isQuotedLiteral())
        return false;
    KvStringRef literal = lexer.getTokenString();
    if (literal == nullptr)
        return false;
    r_literal = KvRetain(literal);
    return true;
}

// A quoted token is refused even when its text equals the word, so a name in quotes cannot pass
// for a keyword. The token is consumed either way.
static bool NextIsWord(KvScriptLexer &lexer, const char *word, const char *synonym = nullptr) {
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken || lexer.isQuotedLiteral())
        return false;
    return lexer.tokenIs(word) || (synonym != nullptr && lexer.tokenIs(synonym));
}

// The text after the line feed that ends the given line (lines from 1).
static bool CopyBodyAfterLine(KvStringRef text, uint32_t line, KvStringRef &r_body) {
    uint32_t length = KvStringGetLength(text);
    uint32_t offset = 0;
    for (uint32_t seen = 0; seen < line; seen++) {
        uint32_t index;
        // With too few line feeds the header is the last line; that is a valid text with an empty
        // body, not a failure.
        if (!KvStringFirstIndexOfChar(text, '\n', offset, kKvCompareExact, index)) {
            r_body = KvRetain(kKvEmptyString);
            return true;
        }
        offset = index + 1;
    }
    return KvStringCopySubstring(text, KvIndexRange{offset, length - offset}, r_body);
}

// The lexer reads the header only. The body is cut out of the text by line number, so its spacing
// and comments stay as they were. r_parsed changes only when the whole parse succeeds.
bool KvScriptOnlyTextParse(KvStringRef source, KvScriptOnlyText &r_parsed) {
    KvAutoString text;
    KvLineEndingStyle style = kKvLineEndingLF;
    // The style found in the source is kept for saving, while everything below works on LF alone,
    // which CopyBodyAfterLine searches for.
    if (!KvStringNormalizeLineEndings(source, kKvLineEndingLF, 0, text.OutRef(), &style))
        return false;

    KvScriptLexer lexer(nullptr, nullptr, text.Get());
    uint32_t type;
    if (lexer.nextTokenSkippingLineEnds(type) != kKvLexerToken || lexer.isQuotedLiteral() ||
        !lexer.tokenIs("script"))
        return false;
    KvAutoString name, behaviour;
    if (!NextIsLiteral(lexer, name.OutRef()))
        return false;
    // Read before the next token is fetched, while the lexer still stands on the name.
    uint32_t headerLine = lexer.getLine();
    KvLexerResult next = lexer.nextToken(type);
    if (!IsLineEnd(next)) {
        // The only thing allowed after the name is the behaviour clause, with its keyword in
        // either spelling; anything else means this is no script-only text.
        if (next != kKvLexerToken || lexer.isQuotedLiteral() || !lexer.tokenIs("with") ||
            !NextIsWord(lexer, "behavior", "parentscript") || !NextIsLiteral(lexer, behaviour.OutRef()))
            return false;
        // The behaviour's name is now the last part of the header, so the body starts after the
        // line it stands on.
        headerLine = lexer.getLine();
        if (!IsLineEnd(lexer.nextToken(type)))
            return false;
    }

    KvAutoString body;
    if (!CopyBodyAfterLine(text, headerLine, body.OutRef()))
        return false;
    // Nothing can fail from here on. The old references go first, so a record may be parsed into
    // again, and Take hands the new ones over without another retain.
    KvValueRelease(r_parsed.name);
    KvValueRelease(r_parsed.behaviour);
    KvValueRelease(r_parsed.body);
    r_parsed.name = name.Take();
    r_parsed.behaviour = behaviour.Take();
    r_parsed.body = body.Take();
    r_parsed.lineEnding = style;
    return true;
}

bool KvScriptOnlyTextParseBytes(const void *bytes, uint32_t count, KvTextEncoding encoding,
                                KvScriptOnlyText &r_parsed) {
    KvAutoString text;
    if (!KvStringCreateWithBytes(static_cast<const uint8_t *>(bytes), count, encoding, false, text.OutRef()))
        return false;
    return KvScriptOnlyTextParse(text, r_parsed);
}

bool KvScriptOnlyDecodeFileBytes(const void *bytes, uint32_t count, KvStringRef &r_text) {
    uint32_t markLength;
    KvFileEncoding encoding = KvTextDetectByteOrderMark(bytes, count, markLength);
    // A UTF-8 mark takes three bytes, so a file of 13 bytes is decoded from its fourth byte with a
    // count of 10.
    const uint8_t *start = static_cast<const uint8_t *>(bytes) + markLength;
    return KvStringCreateWithBytes(start, count - markLength, KvFileEncodingToStringEncoding(encoding), false,
                                   r_text);
}

bool KvScriptOnlyTextFormat(KvStringRef name, KvStringRef behaviour, KvStringRef script, KvLineEndingStyle style,
                            KvDataRef &r_bytes) {
    KvAutoString text;
    bool formatted = behaviour != nullptr
                         ? KvStringFormat(text.OutRef(), "script \"%@\" with behavior \"%@\"\n%@", name, behaviour,
                                          script)
                         : KvStringFormat(text.OutRef(), "script \"%@\"\n%@", name, script);
    KvAutoString styled;
    KvAutoData utf8;
    // Header and script are converted together, so the header's own line feed gets the same style
    // as the script's lines.
    if (!formatted || !KvStringNormalizeLineEndings(text, style, 0, styled.OutRef(), nullptr) ||
        !KvStringEncode(styled, kKvTextEncodingUTF8, false, utf8.OutRef()))
        return false;
    static const uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
    KvAutoData bytes;
    if (!KvDataCreateMutable(0, bytes.OutRef()) || !KvDataAppendBytes(bytes, kMark, sizeof(kMark)) ||
        !KvDataAppend(bytes, utf8))
        return false;
    r_bytes = bytes.Take();
    return true;
}

KvObject *KvStackCreateFromScriptText(const void *bytes, uint32_t count, KvTextEncoding encoding) {
    KvScriptOnlyText parsed;
    if (!KvScriptOnlyTextParseBytes(bytes, count, encoding, parsed))
        return nullptr;
    KvAutoName name, behaviour;
    KvObject *stack = nullptr;
    // The names are made before the stack, and createStack comes last, so no failure in this chain
    // leaves a stack to destroy.
    if (g_objectServices == nullptr || g_stackFileStacks == nullptr || !KvNameCreate(parsed.name, name.OutRef()) ||
        (parsed.behaviour != nullptr && !KvNameCreate(parsed.behaviour, behaviour.OutRef())) ||
        !g_objectServices->createStack(stack))
        return nullptr;
    g_stackFileStacks->setScriptOnlyContent(stack, parsed.body);
    stack->setName(name);
    g_stackFileStacks->setLineEndingStyle(stack, parsed.lineEnding);
    // The stack exists by now, so a refused behaviour must destroy it before null is returned.
    if (behaviour.Get() != nullptr && !g_stackFileStacks->setBehaviourStackName(stack, behaviour)) {
        g_stackFileStacks->destroyStack(stack);
        return nullptr;
    }
    return stack;
}

static KvIoStatus Fail(const char *text) {
    KvEngineResultSetCString(text);
    return kKvIoStatusError;
}

// The target is not touched until the new bytes are written and flushed under a temporary name, so
// a failed write leaves the previous file in place.
static KvIoStatus WriteReplacing(KvStringRef target, KvDataRef bytes) {
    KvAutoString temporary;
    if (!KvStackFileMakeTemporaryPath(target, temporary.OutRef()))
        return Fail(kKvStackErrorScriptOpen);
    KvIoHandle *handle = KvSysOpenFile(temporary, kKvOpenWrite, false, false, 0);
    if (handle == nullptr)
        return Fail(kKvStackErrorScriptOpen);
    KvIoStatus status = KvIoWriteBytes(KvDataGetBytePtr(bytes), KvDataGetLength(bytes), handle);
    // Flushing here brings out errors of buffered writes while they can still stop the rename.
    if (status == kKvIoStatusNormal)
        status = KvIoHandleFlush(handle);
    // Closed on success and failure alike, and before the rename or delete, which some platforms
    // refuse for an open file.
    KvIoHandleClose(handle);
    if (status == kKvIoStatusNormal && !KvSysRenameFile(temporary, target))
        status = kKvIoStatusError;
    if (status != kKvIoStatusNormal) {
        KvSysDeleteFile(temporary);
        return Fail(kKvStackErrorScriptWrite);
    }
    return kKvIoStatusNormal;
}

KvIoStatus KvScriptOnlyStackSave(KvObject *stack, KvStringRef target) {
    if (g_stackFileStacks == nullptr)
        return Fail(kKvStackErrorScriptOpen);
    // An empty target counts as none, and the stack's own file name stands in; if that is missing
    // too, the save fails.
    if (target == nullptr || KvStringIsEmpty(target))
        target = g_stackFileStacks->getFileName(stack);
    if (target == nullptr || KvStringIsEmpty(target))
        return Fail(kKvStackErrorNoFilename);
    KvAutoString native;
    // The resolved path only serves as a test; the steps below go on with target.
    if (!KvSysResolvePath(target, native.OutRef()) || KvStringIsEmpty(native))
        return Fail(kKvStackErrorScriptBadPath);
    if (!KvStackFileTargetIsWritable(target))
        return Fail(kKvStackErrorScriptNoPermission);

    KvNameRef behaviourName = g_stackFileStacks->getBehaviourStackName(stack);
    KvStringRef script = stack->getScript();
    KvAutoData bytes;
    if (!KvScriptOnlyTextFormat(KvNameGetString(stack->getName()),
                                behaviourName != nullptr ? KvNameGetString(behaviourName) : nullptr,
                                script != nullptr ? script : kKvEmptyString,
                                g_stackFileStacks->getLineEndingStyle(stack), bytes.OutRef()))
        return Fail(kKvStackErrorScriptWrite);
    KvIoStatus status = WriteReplacing(target, bytes);
    // The stack takes the new file name only after the write succeeded, so a failed save under
    // another name keeps the old one.
    if (status == kKvIoStatusNormal)
        g_stackFileStacks->setFileName(stack, target);
    return status;
}
