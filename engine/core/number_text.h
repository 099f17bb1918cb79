// The engine's conversions between script text and numbers. They differ from
// the C library's where scripts can see it: integers take hexadecimal after
// "0x" and optionally octal, a fraction is rounded or refused, a delimiter
// ends a field, and reals print through a number format without trailing
// zeros or the sign of a value that shows as zero. No parser sets an error.
#pragma once

#include <string>

#include "engine/core/char_span.h"
#include "foundation/kv_base.h"

// A number format: total length, maximum and minimum decimals.
struct KvNumberFormat {
    uint16_t length;
    uint16_t maximumDecimals;
    uint16_t minimumDecimals;
};

// The default format, "0.######".
constexpr KvNumberFormat kKvDefaultNumberFormat = {8, 6, 0};

// One integer ending at white space, the delimiter or the end; the span moves
// past what was read. `r_done` is set only on success.
bool KvCharsParseInteger(KvCharSpan &x_span, KvNativeChar delimiter, bool &r_done, bool round_decimals,
                         bool allow_octal, int32_t &r_value);
// One number: an integer as above, else the C library's real conversion.
bool KvCharsParseReal(KvCharSpan &x_span, KvNativeChar delimiter, bool &r_done, bool allow_octal,
                      double &r_value);

// Whole-text conversions: the parse must use every character.
bool KvStringToLeadingInteger(KvStringRef string, int32_t &r_value);
bool KvCharsToInt16(KvCharSpan span, int16_t &r_value);
bool KvStringToInt16(KvStringRef string, int16_t &r_value);
bool KvCharsToUInt16(KvCharSpan span, uint16_t &r_value);
bool KvStringToUInt16(KvStringRef string, uint16_t &r_value);
bool KvCharsToInteger(KvCharSpan span, int32_t &r_value);
bool KvStringToInteger(KvStringRef string, int32_t &r_value);
bool KvCharsToInt32(KvCharSpan span, int32_t &r_value);
bool KvStringToInt32(KvStringRef string, int32_t &r_value);
bool KvCharsToInt16Pair(KvCharSpan span, int16_t &r_first, int16_t &r_second);
bool KvStringToInt16Pair(KvStringRef string, int16_t &r_first, int16_t &r_second);
bool KvStringToIntPair(KvStringRef string, int32_t &r_first, int32_t &r_second);
// The four values are stored only when all four read.
bool KvCharsToRectangle(KvCharSpan span, int16_t &r_a, int16_t &r_b, int16_t &r_c, int16_t &r_d);
bool KvStringToRectangle(KvStringRef string, int16_t &r_a, int16_t &r_b, int16_t &r_c, int16_t &r_d);
// Each value is stored as soon as it reads.
bool KvCharsToInt32Quad(KvCharSpan span, int32_t &r_a, int32_t &r_b, int32_t &r_c, int32_t &r_d);
bool KvStringToInt32Quad(KvStringRef string, int32_t &r_a, int32_t &r_b, int32_t &r_c, int32_t &r_d);
// Two fields each followed by ","; true only when text follows the second.
bool KvCharsToInt32Pair(KvCharSpan span, int32_t &r_first, int32_t &r_second);
bool KvCharsToBoolean(KvCharSpan span, bool &r_value);
bool KvStringToBoolean(KvStringRef string, bool &r_value);
bool KvStringToLong(KvStringRef string, long &r_value);
bool KvStringToReal(KvStringRef string, double &r_value);
// The value is stored even when the whole-text test fails.
bool KvCharsToReal(KvCharSpan span, double &r_value, bool allow_octal);
bool KvStringToRealEx(KvStringRef string, double &r_value, bool allow_octal);

// The text of a real under a number format; returns its length.
uint32_t KvRealFormat(std::string &r_text, double value, uint16_t width, uint16_t maximum, uint16_t minimum);
// The text of a whole real (below 1e15 in size) under a format that adds
// nothing to its digits (no padding, no decimals left after stripping), in
// `r_chars` (24 bytes); the same text as KvRealFormat. 0 when the value or the
// format needs KvRealFormat.
uint32_t KvRealFormatWhole(char *r_chars, double value, uint16_t width, uint16_t maximum, uint16_t minimum);
// The decimal text of an integer ("%d") in `r_chars` (12 bytes); its length.
uint32_t KvIntegerFormat(char *r_chars, int32_t value);
// The same as a string whose numeric cache holds the value.
bool KvRealFormatAsString(double value, uint16_t width, uint16_t maximum, uint16_t minimum,
                          KvStringRef &r_string);
// Removes trailing zeros (and a bare point) past the minimum decimals.
void KvRealStripZeros(std::string &x_text, uint16_t maximum, uint16_t minimum);
bool KvNumberFormatParse(KvStringRef format, uint16_t &r_length, uint16_t &r_maximum, uint16_t &r_minimum);
bool KvNumberFormatToString(uint16_t length, uint16_t maximum, uint16_t minimum, KvStringRef &r_string);

bool KvIsNaN(double value);
bool KvIsFinite(double value);
// An AIFF sample rate: big-endian IEEE 754 80-bit extended.
double KvExtendedToReal(const uint8_t bytes[10]);
// 1-based modular arithmetic: wrap(5, 3) = 2, wrap(3, 3) = 3, wrap(-2, 3) = -2.
double KvRealWrap(double value, double modulus);
