// Small value operations the engine shares: emptiness, text forms of values,
// array sequences and joins, list appends and colour text.
#pragma once

#include "engine/core/char_span.h"
#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

// True for null, the empty name, and an empty array, string, name, data or list.
KV_API bool KvValueIsEmpty(KvValueRef value);
KV_API bool KvValueIsArray(KvValueRef value);

// Null and arrays give the empty string, numbers the default number format;
// kinds without a text form give true and no string.
bool KvValueCopyAsString(KvValueRef value, KvStringRef &r_string);

bool KvNativeCharsCreateString(KvCharSpan span, KvStringRef &r_string);
bool KvStringIsEqualToCharSpan(KvStringRef string, KvCharSpan span, KvCompareOption option);
KvCharSpan KvCharSpanFromData(KvDataRef data);

// A key that names an integer index: no leading "0" (but "0" itself), read
// as a base-10 integer within int32, cached on the key's string.
bool KvNameToArrayIndex(KvNameRef key, int32_t &r_index);
// Keys exactly 1 .. count; an empty array is no sequence.
bool KvArrayIsSequence(KvArrayRef array);
// Integer keys forming one gap-free run; the smallest key.
bool KvArrayGetSequenceStart(KvArrayRef array, int32_t &r_first);
bool KvArrayHasNestedArrays(KvArrayRef array);
// The values in iteration order, delimited by the character.
bool KvArrayJoinValues(KvArrayRef array, KvNativeChar delimiter, KvStringRef &r_string);

// A null C string appends an empty item.
bool KvListAppendCString(KvListRef list, const char *text);
bool KvListAppendCharSpan(KvListRef list, KvCharSpan span);
bool KvListAppendInteger(KvListRef list, int32_t value);
bool KvListAppendUnsigned(KvListRef list, uint32_t value);

// "r,g,b" with the high byte of each component.
bool KvColorFormatAsString(const KvColor &color, KvStringRef &r_string);
double KvColorComponentToReal(uint16_t component);
// Truncated toward zero, not clamped.
uint16_t KvRealToColorComponent(double value);
