// The Strings operations that convert and measure text: case mapping,
// characters to numbers and back, text encodings, normal forms, Unicode
// character properties, length in characters, base direction, and whether
// a value is plain ASCII text. Each takes already-evaluated arguments and
// leaves its out-parameter unset when it fails (a code is thrown where one
// is named, otherwise the calling node reports its own).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

enum : uint16_t {
    kKvStringsErrorByteToNum = 667,
    kKvStringsErrorTextDecodeName = 833,
    kKvStringsErrorTextDecodeBytes = 834,
    kKvStringsErrorTextEncodeName = 836,
    kKvStringsErrorTextEncodeText = 837,
    kKvStringsErrorNormalizeForm = 838,
    kKvStringsErrorCodepointCharacter = 840,
    kKvStringsErrorCodepointName = 841,
};

// Full case mapping in the engine's system locale.
void KvStringsEvalToLower(KvExecutionContext &context, KvStringRef string, KvStringRef &r_result);
void KvStringsEvalToUpper(KvExecutionContext &context, KvStringRef string, KvStringRef &r_result);

// Use-unicode off: a one-character native string of the low 8 bits; on: two
// bytes of data, the low 16 bits low byte first.
void KvStringsEvalNumToChar(KvExecutionContext &context, uint32_t number, KvValueRef &r_result);
// Below 256 that native character, else "?".
void KvStringsEvalNumToNativeChar(KvExecutionContext &context, uint32_t number, KvStringRef &r_result);
// U+110000 and above give U+FFFD.
void KvStringsEvalNumToCodePoint(KvExecutionContext &context, uint32_t number, KvStringRef &r_result);
// Of the value as data: empty for none; the first byte, or with use-unicode
// the first two bytes little-endian (4294967295 when fewer than two).
void KvStringsEvalCharToNum(KvExecutionContext &context, KvValueRef value, KvValueRef &r_result);
// Empty 0; one unit its native byte; longer fails.
void KvStringsEvalNativeCharToNum(KvExecutionContext &context, KvStringRef string, uint32_t &r_result);
// Empty 0; one unit or one surrogate pair its code point; else fails.
void KvStringsEvalCodePointToNum(KvExecutionContext &context, KvStringRef string, uint32_t &r_result);
void KvStringsEvalNumToByte(KvExecutionContext &context, int32_t number, KvDataRef &r_result);
// Empty 0; one unit its native byte; longer 667.
void KvStringsEvalByteToNum(KvExecutionContext &context, KvStringRef string, int32_t &r_result);

// The encoding name (null: native) as the encoding-name table reads it.
void KvStringsEvalTextDecode(KvExecutionContext &context, KvDataRef data, KvStringRef encoding,
                             KvStringRef &r_result);
void KvStringsEvalTextEncode(KvExecutionContext &context, KvStringRef string, KvStringRef encoding,
                             KvDataRef &r_result);
// "NFC", "NFD", "NFKC" or "NFKD", caselessly; any other form 838.
void KvStringsEvalNormalizeText(KvExecutionContext &context, KvStringRef string, KvStringRef form,
                                KvStringRef &r_result);
// One character (a unit or a surrogate pair, else 840) and a property name
// ("_" reads as a space, compared caselessly; unknown 841). The result is
// true or false, a value name or number, a real, a one-character string or
// a string, as the property's kind says.
void KvStringsEvalCodePointProperty(KvExecutionContext &context, KvStringRef character, KvStringRef name,
                                    KvValueRef &r_result);

// In characters (grapheme clusters).
void KvStringsEvalLength(KvExecutionContext &context, KvStringRef string, int32_t &r_result);
// "ltr" when the text resolves left-to-right, else "rtl".
void KvStringsEvalBidiDirection(KvExecutionContext &context, KvStringRef string, KvStringRef &r_result);

// False for arrays, values that are not text, the empty string, and text
// with a NUL or a unit at or above 128.
void KvStringsEvalIsAscii(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvStringsEvalIsNotAscii(KvExecutionContext &context, KvValueRef value, bool &r_result);
