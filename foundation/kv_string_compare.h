// String comparison and search under a comparison option (0 exact,
// 1 normalised, 2 caseless, 3 caseless and normalised).
//
// A native text and its UTF-16 equivalent always give the same answer. None
// of these functions fails: not equal and not found are ordinary false
// results and leave no error pending. Ranges are clamped to the string;
// offsets and lengths returned count code units of the searched string. An
// empty needle is never found.
#pragma once

#include "foundation/kv_base.h"

// --- equality -----------------------------------------------------------------

KV_API bool KvStringIsEqualTo(KvStringRef string, KvStringRef other, KvCompareOption option);
KV_API bool KvStringIsEqualToNativeChars(KvStringRef string, const KvNativeChar *chars, uint32_t count,
                                         KvCompareOption option);
KV_API bool KvStringIsEqualToCString(KvStringRef string, const char *cstring, KvCompareOption option);
KV_API bool KvStringSubstringIsEqualTo(KvStringRef string, KvIndexRange range, KvStringRef other,
                                       KvCompareOption option);
KV_API bool KvStringSubstringIsEqualToSubstring(KvStringRef string, KvIndexRange range, KvStringRef other,
                                                KvIndexRange other_range, KvCompareOption option);
KV_API bool KvStringSubstringIsEqualToNativeChars(KvStringRef string, KvIndexRange range,
                                                  const KvNativeChar *chars, uint32_t count,
                                                  KvCompareOption option);
KV_API bool KvStringSubstringIsEqualToCString(KvStringRef string, KvIndexRange range, const char *cstring,
                                              KvCompareOption option);

// --- ordering and hashing -----------------------------------------------------------

// Negative, 0 or positive.
KV_API int32_t KvStringCompareTo(KvStringRef string, KvStringRef other, KvCompareOption option);
// Equal for texts equal under the option, in either storage form.
KV_API uint32_t KvStringHash(KvStringRef string, KvCompareOption option);
// What KvStringHash gives a string of these native characters.
KV_API uint32_t KvStringHashNativeChars(const KvNativeChar *chars, uint32_t count, KvCompareOption option);

// --- prefixes and suffixes --------------------------------------------------------------
// r_matched_length (may be null): the units of the string the prefix covered.

KV_API bool KvStringBeginsWith(KvStringRef string, KvStringRef prefix, KvCompareOption option,
                               uint32_t *r_matched_length);
KV_API bool KvStringBeginsWithCString(KvStringRef string, const char *prefix, KvCompareOption option);
KV_API bool KvStringEndsWith(KvStringRef string, KvStringRef suffix, KvCompareOption option,
                             uint32_t *r_matched_length);
KV_API bool KvStringEndsWithCString(KvStringRef string, const char *suffix, KvCompareOption option);
// The units of the range covered by the longest common prefix (suffix) with
// the other string; true when all of the other string was matched.
KV_API bool KvStringSharedPrefix(KvStringRef string, KvIndexRange range, KvStringRef other,
                                 KvCompareOption option, uint32_t &r_length);
KV_API bool KvStringSharedSuffix(KvStringRef string, KvIndexRange range, KvStringRef other,
                                 KvCompareOption option, uint32_t &r_length);

// --- search ---------------------------------------------------------------------------
// The index functions leave the out value untouched when nothing is found.

// A null or empty needle gives false.
KV_API bool KvStringContains(KvStringRef string, KvStringRef needle, KvCompareOption option);
KV_API bool KvStringSubstringContains(KvStringRef string, KvIndexRange range, KvStringRef needle,
                                      KvCompareOption option);
// First occurrence at or after `after`.
KV_API bool KvStringFirstIndexOf(KvStringRef string, KvStringRef needle, uint32_t after, KvCompareOption option,
                                 uint32_t &r_offset);
KV_API bool KvStringFirstIndexOfStringInRange(KvStringRef string, KvStringRef needle, KvIndexRange range,
                                              KvCompareOption option, uint32_t &r_offset);
KV_API bool KvStringFirstIndexOfChar(KvStringRef string, KvCodepoint needle, uint32_t after,
                                     KvCompareOption option, uint32_t &r_offset);
KV_API bool KvStringFirstIndexOfCharInRange(KvStringRef string, KvCodepoint needle, KvIndexRange range,
                                            KvCompareOption option, uint32_t &r_offset);
// Last occurrence inside {0, before}.
KV_API bool KvStringLastIndexOf(KvStringRef string, KvStringRef needle, uint32_t before, KvCompareOption option,
                                uint32_t &r_offset);
KV_API bool KvStringLastIndexOfStringInRange(KvStringRef string, KvStringRef needle, KvIndexRange range,
                                             KvCompareOption option, uint32_t &r_offset);
KV_API bool KvStringLastIndexOfChar(KvStringRef string, KvCodepoint needle, uint32_t before,
                                    KvCompareOption option, uint32_t &r_offset);
// The first occurrence inside the range, as the range of string units it covers.
KV_API bool KvStringFind(KvStringRef string, KvIndexRange range, KvStringRef needle, KvCompareOption option,
                         KvIndexRange &r_result);
// Non-overlapping occurrences.
KV_API uint32_t KvStringCount(KvStringRef string, KvIndexRange range, KvStringRef needle, KvCompareOption option);
KV_API uint32_t KvStringCountChar(KvStringRef string, KvIndexRange range, KvCodepoint needle,
                                  KvCompareOption option);

// True when the whole range matches the pattern ("*", "?", "[...]", "[!...]").
KV_API bool KvStringWildcardMatch(KvStringRef string, KvIndexRange range, KvStringRef pattern,
                                  KvCompareOption option);
