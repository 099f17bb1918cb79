// Splitting a string into a plain C array of strings, for engine code that
// walks pieces by index (object and key lists, the line and item sort).
// Delimiters are compared exactly. The piece after the last delimiter is
// always added: an empty text gives one empty string and a trailing
// delimiter a trailing empty string. On success the caller owns the array
// and its strings (KvStringSplitRelease frees both); on failure nothing is
// left allocated and the result is false.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

bool KvStringSplitIntoCArray(KvStringRef string, KvUnichar delimiter, KvStringRef *&r_strings, uint32_t &r_count);
// The search resumes after the delimiter's full length; an empty delimiter
// never matches (the whole text is the one piece).
bool KvStringSplitByStringIntoCArray(KvStringRef string, KvStringRef delimiter, KvStringRef *&r_strings,
                                     uint32_t &r_count);

// Releases count strings and the array.
void KvStringSplitRelease(KvStringRef *strings, uint32_t count);
