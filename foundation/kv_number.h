// Numbers: immutable values holding an int32 or a double, fixed at creation.
#pragma once

#include "foundation/kv_base.h"

KV_API bool KvNumberCreateWithInteger(int32_t value, KvNumberRef &r_number);
// An integer when it fits int32, otherwise a real of the same value.
KV_API bool KvNumberCreateWithUnsignedInteger(uint32_t value, KvNumberRef &r_number);
KV_API bool KvNumberCreateWithReal(double value, KvNumberRef &r_number);
KV_API bool KvNumberIsInteger(KvNumberRef number);
KV_API bool KvNumberIsReal(KvNumberRef number);
// A real is rounded half away from zero; out-of-range reals and NaN saturate.
KV_API int32_t KvNumberFetchAsInteger(KvNumberRef number);
KV_API uint32_t KvNumberFetchAsUnsignedInteger(KvNumberRef number);
KV_API double KvNumberFetchAsReal(KvNumberRef number);
// True for an integer, or a real exactly equal to an int32.
KV_API bool KvNumberStrictFetchAsIndex(KvNumberRef number, int32_t &r_index);
KV_API int KvNumberCompareTo(KvNumberRef left, KvNumberRef right);

// Parsing answers false without an error for text that is not a number.
KV_API bool KvNumberParse(KvStringRef string, KvNumberRef &r_number);
KV_API bool KvNumberParseInteger(KvStringRef string, KvNumberRef &r_number);
KV_API bool KvNumberParseOffset(KvStringRef string, uint32_t offset, uint32_t length, KvNumberRef &r_number);
KV_API bool KvNumberParseOffsetPartial(KvStringRef string, uint32_t offset, uint32_t &r_chars_used,
                                       KvNumberRef &r_number);
KV_API bool KvNumberParseUnicodeChars(const KvUnichar *chars, uint32_t count, KvNumberRef &r_number);

// Parses native characters: `whole` demands every character be used,
// otherwise at least one; `integer_only` refuses reals and hexadecimal.
bool KvNumberParseNativeChars(const KvNativeChar *chars, uint32_t count, bool whole, bool integer_only,
                              uint32_t &r_chars_used, KvNumberRef &r_number);

extern "C" {
KV_EXPORT extern KvNumberRef kKvZero;
KV_EXPORT extern KvNumberRef kKvOne;
KV_EXPORT extern KvNumberRef kKvMinusOne;
}
