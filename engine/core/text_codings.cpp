#include "engine/core/text_codings.h"

#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_data_filter.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool StaysAsItIs(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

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
            AppendEscape(encoded, '\r');
            AppendEscape(encoded, '\n');
        } else {
            AppendEscape(encoded, byte);
        }
    }
    KvMemoryDeallocate(bytes);
    return KvStringCreateWithNativeChars(encoded.data(), uint32_t(encoded.size()), r_string);
}

bool KvStringUrlDecode(KvStringRef string, bool as_utf8, KvStringRef &r_string) {
    char *bytes;
    uint32_t count;
    if (!KvStringConvertToNative(string, bytes, count))
        return false;
    std::string decoded;
    for (uint32_t index = 0; index < count; index++) {
        uint8_t byte = static_cast<uint8_t>(bytes[index]);
        int high = index + 2 < count ? HexValue(uint8_t(bytes[index + 1])) : -1;
        int low = index + 2 < count ? HexValue(uint8_t(bytes[index + 2])) : -1;
        if (byte == '+') {
            decoded += ' ';
        } else if (byte == '%' && high >= 0 && low >= 0) {
            decoded += char(high << 4 | low);
            index += 2;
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
