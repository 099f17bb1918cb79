// Delimited chunks (lines, items, any delimiter) and splitting into arrays
// and proper lists. Delimiters are found left to right without overlap
// under the comparison option. A delimiter at the very end of the text does
// not start an empty chunk; one at the start gives an empty first chunk; two
// adjacent delimiters give an empty chunk between them.
#pragma once

#include "foundation/kv_base.h"

// True when the needle occurs after the first skip delimiters of the range.
// The chunk count is the 0-based chunk of the range holding the match. The
// range before is the last delimiter before the match ({range start, 0}
// without one); the range after the first delimiter after the match
// ({range end, 0} without one). No match is false with no pending error.
KV_API bool KvStringDelimitedOffset(KvStringRef string, KvIndexRange range, KvStringRef needle,
                                    KvStringRef delimiter, uint32_t skip, KvCompareOption option,
                                    uint32_t &r_chunk_count, KvIndexRange *r_match, KvIndexRange *r_before,
                                    KvIndexRange *r_after);

// The units covered by chunks.length chunks starting with the 0-based chunk
// chunks.offset of the range; {range end, 0} when the range holds fewer.
KV_API bool KvStringForwardDelimitedRegion(KvStringRef string, KvIndexRange range, KvStringRef delimiter,
                                           KvIndexRange chunks, KvCompareOption option, KvIndexRange &r_region);

// One {offset, length} per chunk in order; empty chunks are kept. The array
// is freed by the caller with KvMemoryDeallocate.
KV_API bool KvStringBreakIntoChunks(KvStringRef string, KvCodepoint delimiter, KvCompareOption option,
                                    KvIndexRange *&r_ranges, uint32_t &r_count);

// Head = the text before the first occurrence of the character, tail = the
// text after it; without one, head = the whole string and tail = empty.
KV_API bool KvStringDivideAtChar(KvStringRef string, KvCodepoint character, KvCompareOption option,
                                 KvStringRef &r_head, KvStringRef &r_tail);
// Head = units [0, index), tail = units after the index (the unit at the
// index is dropped).
KV_API bool KvStringDivideAtIndex(KvStringRef string, uint32_t index, KvStringRef &r_head, KvStringRef &r_tail);

// An immutable array: elements at indices 1..n, or, with a key delimiter,
// values under the name before the key delimiter of each element (a later
// equal key replaces the earlier value).
KV_API bool KvStringSplit(KvStringRef string, KvStringRef element_delimiter, KvStringRef key_delimiter,
                          KvCompareOption option, KvArrayRef &r_array);
// An immutable proper list of the pieces between delimiters.
KV_API bool KvStringSplitByDelimiter(KvStringRef string, KvStringRef delimiter, KvCompareOption option,
                                     KvProperListRef &r_list);
