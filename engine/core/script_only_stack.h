// Script-only stacks: a text file whose first statement is the header
// `script "Name"` (optionally `with behavior "Other"`) and whose following
// lines are the stack's script.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"
#include "foundation/kv_string_edit.h"

class KvObject;

// The parts of a script-only text: the stack's name, the behaviour stack's
// name (null without one), the body after the header's line, and the line
// ending style the text had. References owned by the record.
struct KvScriptOnlyText {
    KvStringRef name = nullptr;
    KvStringRef behaviour = nullptr;
    KvStringRef body = nullptr;
    KvLineEndingStyle lineEnding = kKvLineEndingLF;

    KvScriptOnlyText() = default;
    KvScriptOnlyText(const KvScriptOnlyText &) = delete;
    KvScriptOnlyText &operator=(const KvScriptOnlyText &) = delete;
    ~KvScriptOnlyText();
};

// Decodes the text (line endings made LF) and reads its header; false when
// the header does not match.
bool KvScriptOnlyTextParse(KvStringRef text, KvScriptOnlyText &r_parsed);
// The same over bytes in the given encoding.
bool KvScriptOnlyTextParseBytes(const void *bytes, uint32_t count, KvTextEncoding encoding, KvScriptOnlyText &r_parsed);

// Bytes that may begin with a byte-order mark: the mark is skipped and names
// the encoding; without one the text is native.
bool KvScriptOnlyDecodeFileBytes(const void *bytes, uint32_t count, KvStringRef &r_text);

// The saved form: "script \"N\"\n" or "script \"N\" with behavior \"B\"\n",
// then the script, with LF made the given style, as UTF-8 behind EF BB BF.
bool KvScriptOnlyTextFormat(KvStringRef name, KvStringRef behaviour, KvStringRef script, KvLineEndingStyle style,
                            KvDataRef &r_bytes);

// A new script-only stack from the bytes (through g_objectServices and
// g_stackFileStacks), or none when the header does not match or no stack
// could be made.
KvObject *KvStackCreateFromScriptText(const void *bytes, uint32_t count, KvTextEncoding encoding);

// Writes a script-only stack to the target (the stack's file name when
// null). Status 2 with the text in the result on failure.
KvIoStatus KvScriptOnlyStackSave(KvObject *stack, KvStringRef target);
