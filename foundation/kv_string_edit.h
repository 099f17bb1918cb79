// Editing mutable strings in place: appending, prepending, inserting,
// removing and replacing text, replacing patterns throughout, case mapping,
// and line-ending normalisation.
//
// Every function takes a mutable string first and returns true on success;
// allocation failure (or growth beyond 0x7FFFFFFE units) leaves the
// out-of-memory error pending and returns false. Offsets are code-unit
// offsets clamped to the length; ranges are clamped as everywhere else.
// A native string stays native as long as everything written into it has a
// native equivalent.
#pragma once

#include "foundation/kv_base.h"

struct KvLocale;

typedef uint32_t KvLineEndingStyle;
enum : uint32_t {
    kKvLineEndingLF = 0,
    kKvLineEndingCR = 1,
    kKvLineEndingCRLF = 2,
};

// Option bits of KvStringNormalizeLineEndings.
enum : uint32_t {
    kKvLineEndingOptionParagraphSeparators = 1, // U+2029 becomes LF
    kKvLineEndingOptionLineSeparators = 2,      // U+2028 becomes VT
};

// Appending. Appending a string to itself appends an immutable copy.
KV_API bool KvStringAppend(KvStringRef string, KvStringRef text);
KV_API bool KvStringAppendSubstring(KvStringRef string, KvStringRef text, KvIndexRange range);
KV_API bool KvStringAppendChars(KvStringRef string, const KvUnichar *chars, uint32_t count);
KV_API bool KvStringAppendNativeChars(KvStringRef string, const KvNativeChar *chars, uint32_t count);
KV_API bool KvStringAppendChar(KvStringRef string, KvUnichar unit);
KV_API bool KvStringAppendNativeChar(KvStringRef string, KvNativeChar character);
// One unit, or a surrogate pair above U+FFFF.
KV_API bool KvStringAppendCodepoint(KvStringRef string, KvCodepoint codepoint);

// Prepending: the text goes before the current text.
KV_API bool KvStringPrepend(KvStringRef string, KvStringRef text);
KV_API bool KvStringPrependSubstring(KvStringRef string, KvStringRef text, KvIndexRange range);
KV_API bool KvStringPrependChars(KvStringRef string, const KvUnichar *chars, uint32_t count);
KV_API bool KvStringPrependNativeChars(KvStringRef string, const KvNativeChar *chars, uint32_t count);
KV_API bool KvStringPrependChar(KvStringRef string, KvUnichar unit);
KV_API bool KvStringPrependNativeChar(KvStringRef string, KvNativeChar character);
KV_API bool KvStringPrependCodepoint(KvStringRef string, KvCodepoint codepoint);

// Inserting at min(offset, length).
KV_API bool KvStringInsert(KvStringRef string, uint32_t offset, KvStringRef text);
KV_API bool KvStringInsertSubstring(KvStringRef string, uint32_t offset, KvStringRef text, KvIndexRange range);
KV_API bool KvStringInsertChars(KvStringRef string, uint32_t offset, const KvUnichar *chars, uint32_t count);
KV_API bool KvStringInsertNativeChars(KvStringRef string, uint32_t offset, const KvNativeChar *chars,
                                      uint32_t count);
KV_API bool KvStringInsertChar(KvStringRef string, uint32_t offset, KvUnichar unit);
KV_API bool KvStringInsertNativeChar(KvStringRef string, uint32_t offset, KvNativeChar character);
KV_API bool KvStringInsertCodepoint(KvStringRef string, uint32_t offset, KvCodepoint codepoint);

// Removes the clamped range.
KV_API bool KvStringRemove(KvStringRef string, KvIndexRange range);
// Keeps only the clamped range.
KV_API bool KvStringSubstring(KvStringRef string, KvIndexRange range);
// Replaces the clamped range with the text.
KV_API bool KvStringReplace(KvStringRef string, KvIndexRange range, KvStringRef text);

// Inserts count copies of the pad text at the offset. Without a pad text,
// count spaces are inserted.
KV_API bool KvStringPad(KvStringRef string, uint32_t offset, uint32_t count, KvStringRef pad);

// Replaces every occurrence of the pattern, left to right and without
// overlap; an empty pattern is never found.
KV_API bool KvStringFindAndReplace(KvStringRef string, KvStringRef pattern, KvStringRef replacement,
                                   KvCompareOption option);
KV_API bool KvStringFindAndReplaceChar(KvStringRef string, KvCodepoint from, KvCodepoint to,
                                       KvCompareOption option);

// Simple case folding in place for the caseless options (2 and 3); the other
// options leave the string as it is.
KV_API bool KvStringFold(KvStringRef string, KvCompareOption option);
// Full case mapping for the locale (the length can change: U+00DF becomes SS).
KV_API bool KvStringLowercase(KvStringRef string, KvLocale *locale);
KV_API bool KvStringUppercase(KvStringRef string, KvLocale *locale);

// A new immutable string with every CRLF and CR made LF, the optional
// separator replacements applied, and then every LF written in the target
// style. The source is not changed and need not be mutable. The detected
// style (may be null) is the one the source text had.
KV_API bool KvStringNormalizeLineEndings(KvStringRef source, KvLineEndingStyle style, uint32_t options,
                                         KvStringRef &r_result, KvLineEndingStyle *r_detected);
