// The operations behind get, set and put: storing into "it", assigning a
// property, writing the message box, the server output forms this engine
// refuses, and putting a value into a variable or a range of one. Each
// reports failure through the context (an execution error and status 0).
#pragma once

#include <cstdint>

#include "engine/script/core/tagged_value.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvProperty;
class KvVariableReferenceNode;

// Execution errors of these operations.
enum : uint16_t {
    kKvScriptErrorPutNotConvertible = 85,
    kKvScriptErrorGetValue = 223,
    kKvScriptErrorPutValue = 465,
    kKvScriptErrorPutOutput = 467,
    kKvScriptErrorSetValue = 534,
    kKvScriptErrorSetFailed = 535,
};

// Prepositions of put (their keyword codes).
enum : uint32_t {
    kKvPutPrepositionAfter = 1,
    kKvPutPrepositionBefore = 4,
    kKvPutPrepositionInto = 7,
};

// Kinds of KvEngineWriteMessageBox: 1 and 4 replace, 2 append, 3 prepend;
// any other kind is a server destination and answers false.
enum : uint32_t {
    kKvOutputInto = 1,
    kKvOutputAfter = 2,
    kKvOutputBefore = 3,
    kKvOutputPlain = 4,
};

// Stores into "msg" and shows the new text; false when the store failed or
// the kind names no message-box form.
bool KvEngineWriteMessageBox(KvExecutionContext &context, uint32_t kind, KvValueRef value);

void KvEngineExecGet(KvExecutionContext &context, const KvTaggedValue &value);
// Clears the result, then the property node assigns the value; a failed
// assignment adds 535 after the property's own error.
void KvEngineExecSet(KvExecutionContext &context, KvProperty &property, const KvTaggedValue &value);

void KvEngineExecPutIntoMessageBox(KvExecutionContext &context, KvStringRef text);
// The data's bytes read as UTF-16 code units (an odd last byte is ignored).
void KvEngineExecPutUnicodeIntoMessageBox(KvExecutionContext &context, KvDataRef data);
void KvEngineExecPutIntoMessageBoxWithPreposition(KvExecutionContext &context, KvStringRef text,
                                                  uint32_t preposition);
// There is no server output channel: these always fail with 467.
void KvEngineExecPutHeader(KvExecutionContext &context, KvStringRef text, bool isNewHeader);
void KvEngineExecPutBinary(KvExecutionContext &context, KvDataRef data);
void KvEngineExecPutContent(KvExecutionContext &context, KvStringRef text);
void KvEngineExecPutUnicodeContent(KvExecutionContext &context, KvDataRef data);
void KvEngineExecPutMarkup(KvExecutionContext &context, KvStringRef text);
void KvEngineExecPutUnicodeMarkup(KvExecutionContext &context, KvDataRef data);
// A cookie goes nowhere in a desktop engine.
void KvEngineExecPutCookie(KvExecutionContext &context, KvStringRef name, KvStringRef value, uint32_t expiry,
                           KvStringRef path, KvStringRef domain, bool secure, bool httpOnly);

// Puts the value into, after or before the variable or, with a range
// [offset, offset + length) of its text (or of its bytes when both values
// are data), into, after or before that range. The tagged form keeps data
// only when the variable holds data too, else puts text.
bool KvEngineExecPutIntoVariableChunk(KvExecutionContext &context, KvValueRef value, uint32_t preposition,
                                      KvVariableReferenceNode &variable, const KvIndexRange *range);
bool KvEngineExecPutTaggedIntoVariableChunk(KvExecutionContext &context, const KvTaggedValue &value,
                                            uint32_t preposition, KvVariableReferenceNode &variable,
                                            const KvIndexRange *range);

// The UTF-16 text of data (byte count halved, an odd byte ignored).
bool KvEngineStringFromUtf16Data(KvDataRef data, KvStringRef &r_string);
