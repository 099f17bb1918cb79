// URL encoding of text: UTF-8 bytes, "+" for space, "%XX" for the rest.
#include "foundation/kv_data_filter.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Turns text into URL-encoded form and back. Encoding works on the UTF-8 bytes in two passes, one
// that adds up the exact output size and one that writes, so the two must agree on every byte.
// Decoding makes one pass into a buffer as long as its input and reads the resulting bytes as
// UTF-8 at the end. Line ends travel as an escaped carriage return and line feed and come back as
// a single line feed.
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool StaysAsItIs(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

uint64_t EncodedLength(uint8_t byte) {
    if (StaysAsItIs(byte) || byte == ' ')
        return 1;
    // A line feed takes six characters because it is written as "%0D%0A". These lengths must match
    // what the loop in KvDataFilterUrlEncode writes, or it would overrun its block.
    return byte == '\n' ? 6 : 3;
}

// A hexadecimal digit's value; any other character counts as 0.
uint8_t HexValue(uint8_t character) {
    // Letters past F are folded too, but then miss the range below: 'g' becomes 'G' and gives 0.
    if (character >= 'a' && character <= 'z')
        character = uint8_t(character - 'a' + 'A');
    if (character >= '0' && character <= '9')
        return uint8_t(character - '0');
    if (character >= 'A' && character <= 'F')
        return uint8_t(character - 'A' + 10);
    return 0;
}

void AppendEscape(char *output, uint64_t &x_written, uint8_t byte) {
    output[x_written++] = '%';
    output[x_written++] = kHexDigits[byte >> 4];
    output[x_written++] = kHexDigits[byte & 15];
}

} // namespace

KV_API bool KvDataFilterUrlEncode(KvStringRef string, KvStringRef &r_string) {
    char *utf8 = nullptr;
    uint32_t length = 0;
    if (!KvStringConvertToUTF8(string, utf8, length))
        return false;
    const uint8_t *input = reinterpret_cast<const uint8_t *>(utf8);

    // A 64-bit sum cannot wrap even if each of the up to 2^32 - 1 bytes takes six characters.
    uint64_t outputLength = 0;
    for (uint32_t i = 0; i < length; ++i)
        outputLength += EncodedLength(input[i]);
    // Two cases leave here: empty text succeeds with an empty string, while output too long for a
    // 32-bit length fails.
    if (outputLength == 0 || outputLength > UINT32_MAX) {
        KvMemoryDeallocate(utf8);
        return outputLength == 0 && KvStringCreateWithNativeChars(nullptr, 0, r_string);
    }

    void *block = nullptr;
    if (!KvMemoryAllocate(outputLength, &block)) {
        KvMemoryDeallocate(utf8);
        return false;
    }
    char *output = static_cast<char *>(block);
    uint64_t written = 0;
    // For example, "a + b" and a line feed become "a+%2B+b%0D%0A", 13 characters.
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte = input[i];
        if (StaysAsItIs(byte)) {
            output[written++] = char(byte);
        } else if (byte == ' ') {
            output[written++] = '+';
        } else if (byte == '\n') {
            AppendEscape(output, written, '\r');
            AppendEscape(output, written, '\n');
        } else {
            AppendEscape(output, written, byte);
        }
    }
    KvMemoryDeallocate(utf8);

    if (!KvStringCreateWithNativeCharsAndRelease(output, uint32_t(written), r_string)) {
        KvMemoryDeallocate(output);
        return false;
    }
    return true;
}

KV_API bool KvDataFilterUrlDecode(KvStringRef string, KvStringRef &r_string) {
    KvNativeChar *text = nullptr;
    uint32_t length = 0;
    if (!KvStringConvertToNative(string, text, length))
        return false;
    const uint8_t *input = reinterpret_cast<const uint8_t *>(text);

    // Decoding never lengthens the text.
    void *block = nullptr;
    if (!KvMemoryAllocate(length, &block)) {
        KvMemoryDeallocate(text);
        return false;
    }
    uint8_t *output = static_cast<uint8_t *>(block);
    uint32_t written = 0;

    uint32_t at = 0;
    while (at < length) {
        uint8_t byte = input[at++];
        if (byte == '+') {
            output[written++] = ' ';
        } else if (byte == '%') {
            uint8_t value = 0;
            // Two characters are consumed even if they are not hexadecimal. If the text ends early
            // the missing digits count as 0, so a final "%4" gives 0x40.
            for (int digit = 0; digit < 2; ++digit) {
                value = uint8_t(value << 4);
                if (at == length)
                    break;
                value |= HexValue(input[at++]);
            }
            // Dropping an escaped carriage return makes "%0D%0A" one line feed; a lone "%0D"
            // leaves nothing.
            if (value != '\r')
                output[written++] = value;
        } else if (byte == '\r') {
            // An unescaped carriage return, with or without a line feed after it, becomes one line
            // feed.
            output[written++] = '\n';
            if (at < length && input[at] == '\n')
                ++at;
        } else {
            output[written++] = byte;
        }
    }
    KvMemoryDeallocate(text);

    // Characters of several bytes come together only here: "%C3%A9" was stored as two bytes and is
    // now read as one character. The buffer is freed whether or not this succeeds.
    bool made = KvStringCreateWithBytes(output, written, kKvTextEncodingUTF8, false, r_string);
    KvMemoryDeallocate(output);
    return made;
}
