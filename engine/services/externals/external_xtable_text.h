// What every old-interface callback shares: C strings in the native 8-bit
// encoding or in UTF-8 turned into strings and names and back, the context
// of the running handler, and the retval convention (0 done, 1 failed).
#pragma once

#include "foundation/kv_base.h"

class KvExecutionContext;

enum KvXtableEncoding { kKvXtableNative, kKvXtableNativeUnnormalised, kKvXtableUtf8 };

inline const char *KvXtableText(const void *argument) { return static_cast<const char *>(argument); }

// False for a null text or one that does not decode; no error is left.
bool KvXtableStringFromText(const char *text, KvXtableEncoding encoding, KvStringRef &r_string);
bool KvXtableNameFromText(const char *text, KvXtableEncoding encoding, KvNameRef &r_name);
// A new C string of the string in the encoding (native ones NFC first,
// unless unnormalised), or null.
char *KvXtableTextFromString(KvStringRef string, KvXtableEncoding encoding);
// The value as a string of the context, as a new C string, or null.
char *KvXtableTextFromValue(KvExecutionContext &context, KvValueRef value, KvXtableEncoding encoding);
// The characters and their count, in a block of the foundation's
// allocator; false (no error left) when it cannot be converted.
bool KvXtableBytesFromString(KvStringRef string, KvXtableEncoding encoding, char *&r_bytes, uint32_t &r_count);
// A string of counted characters in the encoding.
bool KvXtableStringFromBytes(const char *bytes, int count, KvXtableEncoding encoding, KvStringRef &r_string);

// The context of the handler that is running; null outside handlers.
KvExecutionContext *KvXtableCurrentContext(void);

char *KvXtableFail(int *r_retval);
// Retval 0 with a result, 1 without one.
char *KvXtableAnswer(int *r_retval, char *result);
