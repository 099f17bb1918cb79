// Mapping ranges between code units and code points, grapheme clusters
// (characters), true words and sentences; grapheme-cluster navigation;
// surrogate helpers; a text's base direction.
//
// Where the cached analysis shows that the units coincide (native text,
// basic text for code points, trivial text for graphemes) a mapping is the
// clamped identity and walks nothing. The mapping functions fail only where
// noted; the out range is then unchanged.
#pragma once

#include "foundation/kv_base.h"

struct KvLocale;

typedef uint32_t KvStringIndexUnit;
enum : uint32_t {
    kKvStringIndexUnitCodeunit = 0,
    kKvStringIndexUnitCodepoint = 1,
    kKvStringIndexUnitGrapheme = 2, // and any other value
};

// Dispatch on the unit; code units map to themselves.
KV_API bool KvStringMapIndices(KvStringRef string, KvStringIndexUnit unit, KvIndexRange range,
                               KvIndexRange &r_codeunits);
KV_API bool KvStringUnmapIndices(KvStringRef string, KvStringIndexUnit unit, KvIndexRange codeunits,
                                 KvIndexRange &r_range);

KV_API bool KvStringMapCodepointIndices(KvStringRef string, KvIndexRange codepoints, KvIndexRange &r_codeunits);
// False when the range ends beyond the text (on the walking path).
KV_API bool KvStringUnmapCodepointIndices(KvStringRef string, KvIndexRange codeunits, KvIndexRange &r_codepoints);
KV_API bool KvStringMapGraphemeIndices(KvStringRef string, KvIndexRange graphemes, KvIndexRange &r_codeunits);
KV_API bool KvStringUnmapGraphemeIndices(KvStringRef string, KvIndexRange codeunits, KvIndexRange &r_graphemes);

// False when the locale's word iterator cannot be made.
KV_API bool KvStringMapTrueWordIndices(KvStringRef string, KvLocale *locale, KvIndexRange words,
                                       KvIndexRange &r_codeunits);
// False also when the range ends beyond the text.
KV_API bool KvStringUnmapTrueWordIndices(KvStringRef string, KvLocale *locale, KvIndexRange codeunits,
                                         KvIndexRange &r_words);
KV_API bool KvStringMapSentenceIndices(KvStringRef string, KvLocale *locale, KvIndexRange sentences,
                                       KvIndexRange &r_codeunits);
// False when the range ends beyond the text.
KV_API bool KvStringUnmapSentenceIndices(KvStringRef string, KvLocale *locale, KvIndexRange codeunits,
                                         KvIndexRange &r_sentences);

// Where the cluster after the one starting at the index starts; 0xFFFFFFFF
// when that cluster is the last.
KV_API uint32_t KvStringNextGraphemeBoundary(KvStringRef string, uint32_t index);
// Where the cluster ending at the index starts; 0xFFFFFFFF for index 0 and
// when the step back reaches the start (read it as position 0).
KV_API uint32_t KvStringPreviousGraphemeBoundary(KvStringRef string, uint32_t index);
// True when a cluster starts at the index (the start and end always do).
KV_API bool KvStringIsGraphemeClusterBoundary(KvStringRef string, uint32_t index);

// True when the string is UTF-16 and a high and a low surrogate stand at the
// index and the unit after it.
KV_API bool KvStringIsValidSurrogatePair(KvStringRef string, uint32_t index);
// 0x10000 + ((high & 0x3FF) << 10) + (low & 0x3FF), unchecked.
KV_API KvCodepoint KvStringSurrogatesToCodepoint(KvUnichar high, KvUnichar low);
// Writes one unit (below 0x10000) or a surrogate pair; returns the count.
KV_API uint32_t KvStringCodepointToSurrogates(KvCodepoint codepoint, KvUnichar *r_units);
// Alphabetic or decimal digit.
KV_API bool KvStringCodepointIsWordPart(KvCodepoint codepoint);
// True when the text can be native, else when its first strong character is
// not right-to-left (no strong character reads left-to-right).
KV_API bool KvStringResolvesLeftToRight(KvStringRef string);
