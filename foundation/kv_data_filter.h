// Whole-value filters: Base64 text and data, gzip-compressed and plain data,
// URL-encoded and plain text. Results are new values owned by the caller.
//
// Every filter answers false on failure: allocation failure leaves the
// out-of-memory error pending; malformed input and compression failures
// leave no error (callers report their own).
#pragma once

#include "foundation/kv_base.h"

// RFC 4648 alphabet and padding; a line feed after every 72 characters.
KV_API bool KvDataFilterBase64Encode(KvDataRef data, KvStringRef &r_string);
// Skips characters outside the alphabet; stops after the first group that
// met padding, a zero byte or the end (so padding is optional).
KV_API bool KvDataFilterBase64Decode(KvStringRef string, KvDataRef &r_data);

// A gzip member with the fixed header 1F 8B 08 00 00000000 00 03.
KV_API bool KvDataFilterGzipCompress(KvDataRef data, KvDataRef &r_data);
// At least 10 bytes, 1F 8B 08, and none of the reserved flag bits set.
KV_API bool KvDataFilterGzipIsCompressed(KvDataRef data);
// Inflates one member. Fails on a malformed, truncated or corrupt member (the
// CRC-32 and the length of the trailer are checked).
KV_API bool KvDataFilterGzipDecompress(KvDataRef data, KvDataRef &r_data);

// UTF-8 bytes; letters, digits and "*-._" stay, space is "+", a line feed
// "%0D%0A", anything else "%XX".
KV_API bool KvDataFilterUrlEncode(KvStringRef string, KvStringRef &r_string);
// "+" is a space, "%XX" a byte; carriage returns become line ends; the bytes
// are then decoded as UTF-8.
KV_API bool KvDataFilterUrlDecode(KvStringRef string, KvStringRef &r_string);
