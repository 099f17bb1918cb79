// Conversions of text between UTF-8, UTF-16 (host order), code page 1252, the
// native single-byte set and the engine's character sets. The raw
// transcoders never fail: invalid input is skipped. Buffers made here come
// from the foundation allocator.
#pragma once

#include <cstdint>

#include "engine/core/charsets.h"
#include "foundation/kv_base.h"

// Return the number of bytes produced, or needed when the output is none.
// With an output, conversion stops before a character that would not fit.
uint32_t KvUtf8ToUtf16(const uint8_t *bytes, uint32_t length, KvUnichar *r_units, uint32_t capacity_in_bytes);
// A final odd byte is ignored; a lone surrogate is encoded by itself.
uint32_t KvUtf16ToUtf8(const KvUnichar *units, uint32_t length_in_bytes, uint8_t *r_bytes, uint32_t capacity);

// New NUL-terminated buffers.
bool KvUtf16ToUtf8CString(const KvUnichar *units, uint32_t count, char *&r_string);
bool KvWideCStringToUtf8(const KvUnichar *wide, char *&r_string);
bool KvUtf8ToWideCString(const char *utf8, KvUnichar *&r_wide);
// Characters code page 1252 cannot hold become "?".
bool KvUtf8ToCodePage1252(const char *utf8, char *&r_string);
bool KvCodePage1252ToUtf8(const char *string, char *&r_utf8);

// Through a foundation string; the out length counts the output's code units.
bool KvNativeToUtf16(const KvNativeChar *chars, uint32_t length, KvUnichar *&r_units, uint32_t &r_length);
bool KvUtf16ToNative(const KvUnichar *units, uint32_t length, KvNativeChar *&r_chars, uint32_t &r_length);
bool KvNativeToUtf8(const KvNativeChar *chars, uint32_t length, char *&r_utf8, uint32_t &r_length);
bool KvUtf8ToNative(const char *utf8, uint32_t length, KvNativeChar *&r_chars, uint32_t &r_length);

// Text data between an engine character set and UTF-16 in host order: UTF-8
// through the transcoders above, any other set through the system
// interface's text conversion. The data forms measure first, the chars forms
// convert once into the caller's buffer and return the bytes produced.
bool KvDataFromCharsetToUtf16(KvDataRef data, KvCharset charset, KvDataRef &r_data);
bool KvDataFromUtf16ToCharset(KvDataRef data, KvCharset charset, KvDataRef &r_data);
uint32_t KvCharsFromCharsetToUtf16(const uint8_t *bytes, uint32_t length, KvCharset charset, uint8_t *r_buffer,
                                   uint32_t capacity);
uint32_t KvCharsFromUtf16ToCharset(const uint8_t *bytes, uint32_t length, KvCharset charset, uint8_t *r_buffer,
                                   uint32_t capacity);
