// The Filters module: values to bytes and back. Binary packing by a format
// of letters, gzip, the Latin/MacRoman byte tables, form URL coding and the
// UTF-16 and language character-set conversions.
//
// Each operation reports failure through the context: an execution error
// where the operation has a code of its own, else error status alone.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

// Errors of the filters.
enum : uint16_t {
    kKvScriptErrorBinaryDecodeVariable = 45,
    kKvScriptErrorBinaryDecodeLetter = 46,
    kKvScriptErrorBinaryDecodeData = 47,
    kKvScriptErrorBinaryDecodeFormat = 48,
    kKvScriptErrorBinaryEncodeValue = 49,
    kKvScriptErrorBinaryEncodeArgument = 50,
    kKvScriptErrorBinaryEncodeFormat = 51,
    kKvScriptErrorCompress = 115,
    kKvScriptErrorDecompressNotGzip = 141,
    kKvScriptErrorDecompress = 142,
};

// Binary data never grows beyond this many bytes.
constexpr uint64_t kKvFiltersDataLimit = 0x7fffffff;

// The values packed by the format; arguments left over are ignored.
void KvFiltersEvalBinaryEncode(KvExecutionContext &context, KvStringRef format, const KvValueRef *values,
                               uint32_t count, KvDataRef &r_data);
// Unpacks up to count values into r_values (owned by the caller, count null
// slots on entry; a slot stays null where nothing was produced) and gives
// the number of variable positions used. Values stored before an error
// stay in r_values.
void KvFiltersEvalBinaryDecode(KvExecutionContext &context, KvStringRef format, KvDataRef data,
                               KvValueRef *r_values, uint32_t count, uint32_t &r_decoded);

// A gzip member with a fixed header (115 on failure) and its inflation (141
// not gzip data, 142 inflation failed).
void KvFiltersEvalCompress(KvExecutionContext &context, KvDataRef data, KvDataRef &r_data);
void KvFiltersEvalDecompress(KvExecutionContext &context, KvDataRef data, KvDataRef &r_data);

// Byte-wise Windows Latin to MacRoman and back.
void KvFiltersEvalIsoToMac(KvExecutionContext &context, KvDataRef data, KvDataRef &r_data);
void KvFiltersEvalMacToIso(KvExecutionContext &context, KvDataRef data, KvDataRef &r_data);

// Form URL coding of the native bytes of the text.
void KvFiltersEvalUrlEncode(KvExecutionContext &context, KvStringRef string, KvStringRef &r_string);
void KvFiltersEvalUrlDecode(KvExecutionContext &context, KvStringRef string, KvStringRef &r_string);

// UTF-16 in host order.
void KvFiltersEvalUniEncode(KvExecutionContext &context, KvStringRef string, KvDataRef &r_data);
void KvFiltersEvalUniDecode(KvExecutionContext &context, KvDataRef data, KvStringRef &r_string);
// From the language's character set to UTF-16 ("utf8": from UTF-8), and
// from UTF-16 to the language's set ("utf8": to UTF-8).
void KvFiltersEvalUniEncodeToEncoding(KvExecutionContext &context, KvDataRef data, KvNameRef language,
                                      KvDataRef &r_data);
void KvFiltersEvalUniDecodeToEncoding(KvExecutionContext &context, KvDataRef data, KvNameRef language,
                                      KvDataRef &r_data);
