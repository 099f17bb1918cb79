/*
 * Converts between C text or counted bytes and the engine's strings and names, and sets the retval
 * that callbacks report. Names are built on the string conversion, and values are first coerced to
 * a string and then follow the same path out. When a foundation call fails, the pending error is
 * cleared and the failure shows only in the return value, so a callback leaves no script error
 * behind.
 */
#include "engine/services/externals/external_xtable_text.h"

#include <cstring>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

bool KvXtableStringFromText(const char *text, KvXtableEncoding encoding, KvStringRef &r_string) {
    if (text == nullptr)
        return false;
    // Both native encodings take the same path inward; they differ only when text goes out. The
    // length comes from strlen, so the text ends at its first zero byte.
    bool made = encoding == kKvXtableUtf8 ? KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text),
                                                            uint32_t(strlen(text)), kKvTextEncodingUTF8, false,
                                                            r_string)
                                  : KvStringCreateWithCString(text, r_string);
    if (!made)
        KvErrorReset();
    return made;
}

bool KvXtableNameFromText(const char *text, KvXtableEncoding encoding, KvNameRef &r_name) {
    KvStringRef string = nullptr;
    if (!KvXtableStringFromText(text, encoding, string))
        return false;
    // The create call consumes the string only on success, so the failure path below has to
    // release it.
    if (KvNameCreateAndRelease(string, r_name))
        return true;
    KvValueRelease(string);
    KvErrorReset();
    return false;
}

char *KvXtableTextFromString(KvStringRef string, KvXtableEncoding encoding) {
    char *text = nullptr;
    bool made = encoding == kKvXtableUtf8 ? KvStringConvertToUTF8String(string, text)
                : encoding == kKvXtableNative ? KvStringNormalizeAndConvertToCString(string, text)
                                      : KvStringConvertToCString(string, text);
    if (!made) {
        KvErrorReset();
        return nullptr;
    }
    return text;
}

char *KvXtableTextFromValue(KvExecutionContext &context, KvValueRef value, KvXtableEncoding encoding) {
    KvAutoString string;
    // A null value is treated as the empty string, so it yields text rather than a failure.
    if (!context.coerceToString(value != nullptr ? value : kKvEmptyString, string.OutRef())) {
        KvErrorReset();
        return nullptr;
    }
    return KvXtableTextFromString(string, encoding);
}

bool KvXtableBytesFromString(KvStringRef string, KvXtableEncoding encoding, char *&r_bytes, uint32_t &r_count) {
    bool made = encoding == kKvXtableUtf8 ? KvStringConvertToUTF8(string, r_bytes, r_count)
                : encoding == kKvXtableNative ? KvStringNormalizeAndConvertToNative(string, r_bytes, r_count)
                                              : KvStringConvertToNative(string, r_bytes, r_count);
    if (!made)
        KvErrorReset();
    return made;
}

bool KvXtableStringFromBytes(const char *bytes, int count, KvXtableEncoding encoding, KvStringRef &r_string) {
    // The count is signed, and -1 cast to uint32_t would be 4294967295, hence the test. Zero is
    // accepted with a non-null pointer, and the bytes may contain zeros since no terminator is
    // sought.
    if (bytes == nullptr || count < 0)
        return false;
    bool made = encoding == kKvXtableUtf8
                    ? KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), uint32_t(count),
                                              kKvTextEncodingUTF8, false, r_string)
                    : KvStringCreateWithNativeChars(bytes, uint32_t(count), r_string);
    if (!made)
        KvErrorReset();
    return made;
}

KvExecutionContext *KvXtableCurrentContext(void) {
    // The innermost handler's context sits at depth - 1; the depth test avoids indexing below the
    // array.
    return g_executionContextStackDepth > 0 ? g_executionContextStack[g_executionContextStackDepth - 1] : nullptr;
}

// Returns null so that a callback can set the retval and leave in one statement.
char *KvXtableFail(int *r_retval) {
    *r_retval = 1;
    return nullptr;
}

char *KvXtableAnswer(int *r_retval, char *result) {
    *r_retval = result != nullptr ? 0 : 1;
    return result;
}
