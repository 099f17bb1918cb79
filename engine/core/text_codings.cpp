/*
 * Converts between text or data and its Base64 or URL-coded form. Base64 is passed on to the data
 * filter functions, while URL coding is done here byte by byte: the text becomes a byte array, a
 * std::string collects the outcome, and a new engine string is made from it. Encoder and decoder
 * agree on line ends, writing a line feed as an escaped CR LF and reading that back as one line
 * feed.
 */
#include "engine/core/text_codings.h"

#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_data_filter.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The ranges are compared directly, so the answer does not depend on the C locale, and bytes from
// 128 up are escaped.
bool StaysAsItIs(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

// A hexadecimal digit's value; any other character counts as 0.
uint8_t HexValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return 0;
}

// The high half comes first: byte 0xE9 becomes "%E9".
void AppendEscape(std::string &x_text, uint8_t byte) {
    x_text += '%';
    x_text += kHexDigits[byte >> 4];
    x_text += kHexDigits[byte & 15];
}

// The text as native or UTF-8 bytes, owned by the caller.
bool TextBytes(KvStringRef string, bool as_utf8, char *&r_bytes, uint32_t &r_count) {
    return as_utf8 ? KvStringConvertToUTF8(string, r_bytes, r_count)
                   : KvStringConvertToNative(string, r_bytes, r_count);
}

} // namespace

bool KvDataBase64Encode(KvDataRef data, KvStringRef &r_string) {
    return KvDataFilterBase64Encode(data, r_string);
}

bool KvStringBase64Decode(KvStringRef string, KvDataRef &r_data) {
    return KvDataFilterBase64Decode(string, r_data);
}

bool KvStringUrlEncode(KvStringRef string, bool as_utf8, KvStringRef &r_string) {
    char *bytes;
    uint32_t count;
    if (!TextBytes(string, as_utf8, bytes, count))
        return false;
    std::string encoded;
    for (uint32_t index = 0; index < count; index++) {
        uint8_t byte = static_cast<uint8_t>(bytes[index]);
        if (StaysAsItIs(byte)) {
            encoded += char(byte);
        } else if (byte == ' ') {
            encoded += '+';
        } else if (byte == '\n') {
            // Only a line feed gets the added CR. A CR already in the text takes the last branch
            // and becomes "%0D", which decoding drops.
            AppendEscape(encoded, '\r');
            AppendEscape(encoded, '\n');
        } else {
            AppendEscape(encoded, byte);
        }
    }
    // The collected text is a separate copy, so the bytes can be freed before the string is
    // created, whether or not that succeeds.
    KvMemoryDeallocate(bytes);
    return KvStringCreateWithNativeChars(encoded.data(), uint32_t(encoded.size()), r_string);
}

bool KvStringUrlDecode(KvStringRef string, bool as_utf8, KvStringRef &r_string) {
    char *bytes;
    uint32_t count;
    // The coded text is read as native bytes whatever as_utf8 says; the flag matters only once the
    // escapes have been undone.
    if (!KvStringConvertToNative(string, bytes, count))
        return false;
    std::string decoded;
    for (uint32_t index = 0; index < count;) {
        uint8_t byte = static_cast<uint8_t>(bytes[index++]);
        if (byte == '+') {
            decoded += ' ';
        } else if (byte == '%') {
            // Two characters are taken whatever they are (a non-digit counts
            // as 0); an escape cut short by the end takes what is there.
            uint8_t value = 0;
            for (int digit = 0; digit < 2; digit++) {
                // The shift happens even when no character is left, so a final "%4" gives 0x40,
                // which is "@".
                value = uint8_t(value << 4);
                if (index < count)
                    value |= HexValue(uint8_t(bytes[index++]));
            }
            if (value != '\r')
                decoded += char(value);
        } else if (byte == '\r') {
            decoded += '\n';
            // Only an unescaped line feed is joined to the CR; a CR followed by "%0A" gives two
            // line feeds.
            if (index < count && bytes[index] == '\n')
                index++;
        } else {
            decoded += char(byte);
        }
    }
    KvMemoryDeallocate(bytes);
    if (as_utf8)
        return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(decoded.data()), uint32_t(decoded.size()),
                                       kKvTextEncodingUTF8, false, r_string);
    return KvStringCreateWithNativeChars(decoded.data(), uint32_t(decoded.size()), r_string);
}
