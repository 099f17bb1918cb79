// Strings to and from encoded bytes, NUL-terminated and wide strings, and
// Unicode normal forms.
//
// Encodings handled: ASCII, the platform's native single-byte set (the
// other player's native code is refused), UTF-8, and UTF-16 / UTF-32 in
// little, big and host byte order. Refused codes (ISO-8859-1, the other
// player's native set, codes above 10) make a conversion fail without a
// pending error; so does UTF-32 output of a high surrogate followed by
// anything but a low surrogate.
//
// UTF-8 input: a lead byte 0xC0-0xF7 followed by enough continuation bytes
// gives the code point of its payload; any other byte at or above 0x80 is
// dropped. UTF-8 output: a valid surrogate pair is one 4-byte sequence; any
// other unit, a lone surrogate included, is encoded on its own.
//
// Buffers returned are newly allocated and freed with KvMemoryDeallocate;
// counts are in output units. Allocation failure leaves the out-of-memory
// error pending; a buffer given to an "AndRelease" function then stays with
// the caller.
#pragma once

#include "foundation/kv_base.h"

// The native single-byte encoding of the running player.
KV_API KvTextEncoding KvTextEncodingGetNative(void);
// True when the string layer converts this encoding.
KV_API bool KvTextEncodingIsSupported(KvTextEncoding encoding);

// Decoding. Zero bytes give the empty string whatever the encoding.
KV_API bool KvStringCreateWithBytes(const uint8_t *bytes, uint32_t count, KvTextEncoding encoding,
                                    bool external, KvStringRef &r_string);
// Consumes the buffer on success (adopted as it is for ASCII and native).
KV_API bool KvStringCreateWithBytesAndRelease(uint8_t *bytes, uint32_t count, KvTextEncoding encoding,
                                              bool external, KvStringRef &r_string);
KV_API bool KvStringDecode(KvDataRef data, KvTextEncoding encoding, bool external, KvStringRef &r_string);
// Releases the data whatever the outcome.
KV_API bool KvStringDecodeAndRelease(KvDataRef data, KvTextEncoding encoding, bool external,
                                     KvStringRef &r_string);

// Encoding.
KV_API bool KvStringConvertToBytes(KvStringRef string, KvTextEncoding encoding, bool external,
                                   uint8_t *&r_bytes, uint32_t &r_count);
KV_API bool KvStringEncode(KvStringRef string, KvTextEncoding encoding, bool external, KvDataRef &r_data);
// Releases the string whatever the outcome.
KV_API bool KvStringEncodeAndRelease(KvStringRef string, KvTextEncoding encoding, bool external,
                                     KvDataRef &r_data);

// Native bytes with 0x80-0xFF replaced by '?'; count = length (a NUL follows).
KV_API bool KvStringConvertToAscii(KvStringRef string, KvNativeChar *&r_chars, uint32_t &r_count);
// Native bytes, a NUL after them; units without native equivalent become
// '?' (a surrogate pair gives two).
KV_API bool KvStringConvertToNative(KvStringRef string, KvNativeChar *&r_chars, uint32_t &r_count);
// UTF-16 units with a 0 unit after them.
KV_API bool KvStringConvertToUnicode(KvStringRef string, KvUnichar *&r_chars, uint32_t &r_count);
// UTF-8 bytes with a NUL after them.
KV_API bool KvStringConvertToUTF8(KvStringRef string, char *&r_bytes, uint32_t &r_count);
KV_API bool KvStringConvertToUTF8String(KvStringRef string, char *&r_bytes);
// Code points in host order, a 0 after them.
KV_API bool KvStringConvertToUTF32(KvStringRef string, uint32_t *&r_codepoints, uint32_t &r_count);
KV_API bool KvStringConvertToCString(KvStringRef string, char *&r_chars);
KV_API bool KvStringConvertToWString(KvStringRef string, KvUnichar *&r_chars);
// The same as the native conversions, of the NFC-normalised text.
KV_API bool KvStringNormalizeAndConvertToNative(KvStringRef string, KvNativeChar *&r_chars, uint32_t &r_count);
KV_API bool KvStringNormalizeAndConvertToCString(KvStringRef string, char *&r_chars);

// From NUL-terminated UTF-16 (native storage when every unit allows it).
KV_API bool KvStringCreateWithWString(const KvUnichar *chars, KvStringRef &r_string);
// Frees the wide string on success.
KV_API bool KvStringCreateWithWStringAndRelease(KvUnichar *chars, KvStringRef &r_string);
// The count is the first byte; the characters follow it.
KV_API bool KvStringCreateWithPascalString(const uint8_t *pascal, KvStringRef &r_string);
// One UTF-16 unit per byte (byte value = code point).
KV_API bool KvStringCreateFromDataBytes(KvDataRef data, KvStringRef &r_string);

// Normalised copies (immutable; NFC and NFKC come out native when they can).
KV_API bool KvStringNormalizedCopyNFC(KvStringRef string, KvStringRef &r_string);
KV_API bool KvStringNormalizedCopyNFD(KvStringRef string, KvStringRef &r_string);
KV_API bool KvStringNormalizedCopyNFKC(KvStringRef string, KvStringRef &r_string);
KV_API bool KvStringNormalizedCopyNFKD(KvStringRef string, KvStringRef &r_string);
