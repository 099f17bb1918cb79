// String values: creation, copies, simple queries, the two storage forms
// (native single-byte text and UTF-16) and the cached analysis of UTF-16 text.
//
// Lengths, indices and ranges count UTF-16 code units; a native string has one
// unit per byte. Functions returning bool give true on success; created values
// come back through the last argument with one reference for the caller.
// Allocation failure leaves the out-of-memory error pending and returns false.
// Ranges are clamped to the string first: start = min(offset, length),
// end = min(offset + min(length, 0xFFFFFFFF - offset), length).
#pragma once

#include "foundation/kv_base.h"

// Shared immutable native constants, alive from string start-up to shut-down.
extern "C" KV_EXPORT KvStringRef kKvEmptyString;    // ""
extern "C" KV_EXPORT KvStringRef kKvTrueString;     // "true"
extern "C" KV_EXPORT KvStringRef kKvFalseString;    // "false"
extern "C" KV_EXPORT KvStringRef kKvMixedString;    // "mixed"
extern "C" KV_EXPORT KvStringRef kKvCommaString;    // ","
extern "C" KV_EXPORT KvStringRef kKvLineEndString;  // "\n"
extern "C" KV_EXPORT KvStringRef kKvTabString;      // "\t"
extern "C" KV_EXPORT KvStringRef kKvNulString;      // one NUL character

// --- creation ---------------------------------------------------------------
// Every creation function given no characters answers kKvEmptyString (retained).

// Native storage when every unit has a native equivalent, else UTF-16.
KV_API bool KvStringCreateWithChars(const KvUnichar *chars, uint32_t count, KvStringRef &r_string);
// As above; on success the caller's buffer (foundation allocator) is freed.
KV_API bool KvStringCreateWithCharsAndRelease(KvUnichar *chars, uint32_t count, KvStringRef &r_string);
// Always UTF-16 storage.
KV_API bool KvStringCreateUnicodeWithChars(const KvUnichar *chars, uint32_t count, KvStringRef &r_string);
// Native storage, a copy; a null pointer gives the empty constant.
KV_API bool KvStringCreateWithNativeChars(const KvNativeChar *chars, uint32_t count, KvStringRef &r_string);
// Adopts the caller's buffer of exactly count bytes.
KV_API bool KvStringCreateWithNativeCharsAndRelease(KvNativeChar *chars, uint32_t count, KvStringRef &r_string);
// Adopts the caller's buffer of buffer_size bytes holding count characters;
// grows it when it has no room for the terminator.
KV_API bool KvStringCreateWithNativeCharBufferAndRelease(KvNativeChar *chars, uint32_t count, uint32_t buffer_size,
                                                         KvStringRef &r_string);
// The bytes before the NUL, native; null gives the empty constant.
KV_API bool KvStringCreateWithCString(const char *cstring, KvStringRef &r_string);
// As above, then frees the caller's byte string (foundation allocator).
KV_API bool KvStringCreateWithCStringAndRelease(char *cstring, KvStringRef &r_string);
// first then second.
KV_API bool KvStringCreateWithStrings(KvStringRef &r_string, KvStringRef first, KvStringRef second);
// first, the separator unit, second.
KV_API bool KvStringCreateWithStringsAndSeparator(KvStringRef &r_string, KvUnichar separator, KvStringRef first,
                                                  KvStringRef second);
// An empty mutable native string with room for at least capacity units.
KV_API bool KvStringCreateMutable(uint32_t capacity, KvStringRef &r_string);
// The interned string of a native literal. The result is kept alive until
// shut-down; the caller must not release it.
KV_API KvStringRef KvSTR(const char *literal);

// --- copies -----------------------------------------------------------------

// An immutable string of the same text; never copies characters.
KV_API bool KvStringCopy(KvStringRef string, KvStringRef &r_copy);
// The same, consuming the caller's reference.
KV_API bool KvStringCopyAndRelease(KvStringRef string, KvStringRef &r_copy);
// A new mutable string of the same text (shares it until edited).
KV_API bool KvStringMutableCopy(KvStringRef string, KvStringRef &r_copy);
// The same, reusing the value in place when the caller holds its only reference.
KV_API bool KvStringMutableCopyAndRelease(KvStringRef string, KvStringRef &r_copy);
// An immutable string of the clamped range.
KV_API bool KvStringCopySubstring(KvStringRef string, KvIndexRange range, KvStringRef &r_copy);
KV_API bool KvStringCopySubstringAndRelease(KvStringRef string, KvIndexRange range, KvStringRef &r_copy);
// A mutable string of the clamped range, in the source's storage form.
KV_API bool KvStringMutableCopySubstring(KvStringRef string, KvIndexRange range, KvStringRef &r_copy);
KV_API bool KvStringMutableCopySubstringAndRelease(KvStringRef string, KvIndexRange range, KvStringRef &r_copy);
// The text with its grapheme clusters in reverse order (a mutable string when
// the text has two units or more).
KV_API bool KvStringCopyReversed(KvStringRef string, KvStringRef &r_reversed);

// --- queries ----------------------------------------------------------------

KV_API uint32_t KvStringGetLength(KvStringRef string);
// True for a null pointer or length 0.
KV_API bool KvStringIsEmpty(KvStringRef string);
KV_API bool KvStringIsMutable(KvStringRef string);
// An optional "-" then "0" alone or ASCII digits not beginning with "0".
KV_API bool KvStringIsInteger(KvStringRef string);
// Caches a number on an immutable string (or an indirect string's target);
// false, caching nothing, on a direct mutable string.
KV_API bool KvStringSetNumericValue(KvStringRef string, double value);
// True with the cached number when one is cached.
KV_API bool KvStringGetNumericValue(KvStringRef string, double &r_value);

// --- storage forms and analysis ---------------------------------------------

KV_API bool KvStringIsNative(KvStringRef string);
// Native storage, or UTF-16 known to hold only native characters (no analysis).
KV_API bool KvStringCanBeNative(KvStringRef string);
// No surrogate pairs (analyses first).
KV_API bool KvStringIsBasic(KvStringRef string);
// Every unit is a grapheme cluster of its own (analyses first).
KV_API bool KvStringIsTrivial(KvStringRef string);
// True when the string can be proven unequal to every native text under the option.
KV_API bool KvStringCantBeEqualToNative(KvStringRef string, KvCompareOption option);
// Runs the analysis once per unedited state.
KV_API void KvStringAnalyse(KvStringRef string);

// Per-character access; indices are not checked, the caller keeps them below
// the length.
KV_API KvUnichar KvStringGetCharAtIndex(KvStringRef string, uint32_t index);
// The native byte, or '?' for a unit without one.
KV_API KvNativeChar KvStringGetNativeCharAtIndex(KvStringRef string, uint32_t index);
// A high surrogate followed by a low one gives the supplementary code point.
KV_API KvCodepoint KvStringGetCodepointAtIndex(KvStringRef string, uint32_t index);
// Copies the units of the range (up to the length) and returns their count.
KV_API uint32_t KvStringGetChars(KvStringRef string, KvIndexRange range, KvUnichar *r_chars);
// The same as native bytes ('?' for units without a native equivalent).
KV_API uint32_t KvStringGetNativeChars(KvStringRef string, KvIndexRange range, KvNativeChar *r_chars);

// Pointers stay valid until the string is edited, switched or destroyed.
// The UTF-16 units, after switching the string to UTF-16 in place; null on failure.
KV_API const KvUnichar *KvStringGetCharPtr(KvStringRef string);
// The native bytes; null when the text is in UTF-16 storage.
KV_API const KvNativeChar *KvStringGetNativeCharPtr(KvStringRef string);
// The native bytes and their count after switching to native storage (lossy);
// null on failure. A name's or an interned string keeps its text: its lossy
// native form is made beside it.
KV_API const KvNativeChar *KvStringGetNativeCharPtrAndLength(KvStringRef string, uint32_t &r_length);
// Null for null; else the NUL-terminated native bytes, as above.
KV_API const char *KvStringGetCString(KvStringRef string);
// Switches to native storage in place (lossy); false only on allocation
// failure. A name's or an interned string is left as it is unless lossless.
KV_API bool KvStringNativize(KvStringRef string);
// An immutable copy in native storage (lossy).
KV_API bool KvStringNativeCopy(KvStringRef string, KvStringRef &r_copy);
// An immutable copy in UTF-16 storage.
KV_API bool KvStringUnicodeCopy(KvStringRef string, KvStringRef &r_copy);
