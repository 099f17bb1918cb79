// Base64 text and data (RFC 4648 alphabet and padding).
#include "foundation/kv_data.h"
#include "foundation/kv_data_filter.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Converts bytes to line-broken Base64 text and back. Encoding computes the exact output size
// first, fills one buffer and hands it to the new string. Decoding is lenient: it gathers alphabet
// characters four at a time, skips other characters and stops at padding, a NUL or the end of the
// text. In both directions the buffer is freed here if the create call that takes it over fails.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Must stay a multiple of 4: the encoder adds four characters at a time and breaks the line only
// when the count equals this.
constexpr uint32_t kCharactersPerLine = 72;

// The six-bit value of an alphabet character, or -1.
int SextetOf(uint8_t character) {
    if (character >= 'A' && character <= 'Z')
        return character - 'A';
    if (character >= 'a' && character <= 'z')
        return character - 'a' + 26;
    if (character >= '0' && character <= '9')
        return character - '0' + 52;
    if (character == '+')
        return 62;
    if (character == '/')
        return 63;
    return -1;
}

} // namespace

KV_API bool KvDataFilterBase64Encode(KvDataRef data, KvStringRef &r_string) {
    const uint8_t *input = KvDataGetBytePtr(data);
    uint64_t length = KvDataGetLength(data);
    if (length == 0)
        return KvStringCreateWithNativeChars(nullptr, 0, r_string);

    // Four characters per group of three bytes, and one line feed per line.
    uint64_t groups = (length + 2) / 3;
    // A full last line gets its line feed too: 54 bytes make 18 groups, 72 characters and 1 line
    // feed, 73 in all.
    uint64_t outputLength = groups * 4 + groups * 4 / kCharactersPerLine;
    // The string is created with a 32-bit length, so larger output is refused before anything is
    // allocated.
    if (outputLength > UINT32_MAX)
        return false;

    void *block = nullptr;
    if (!KvMemoryAllocate(outputLength, &block))
        return false;
    char *output = static_cast<char *>(block);

    uint64_t written = 0;
    uint32_t lineLength = 0;
    for (uint64_t at = 0; at < length; at += 3) {
        // Only the last group can be short; its missing bytes stay zero in the triple and their
        // characters become "=".
        uint64_t present = length - at < 3 ? length - at : 3;
        uint32_t triple = uint32_t(input[at]) << 16;
        if (present > 1)
            triple |= uint32_t(input[at + 1]) << 8;
        if (present > 2)
            triple |= input[at + 2];
        output[written++] = kAlphabet[(triple >> 18) & 63];
        output[written++] = kAlphabet[(triple >> 12) & 63];
        output[written++] = present > 1 ? kAlphabet[(triple >> 6) & 63] : '=';
        output[written++] = present > 2 ? kAlphabet[triple & 63] : '=';
        lineLength += 4;
        if (lineLength == kCharactersPerLine) {
            output[written++] = '\n';
            lineLength = 0;
        }
    }

    if (!KvStringCreateWithNativeCharsAndRelease(output, uint32_t(written), r_string)) {
        KvMemoryDeallocate(output);
        return false;
    }
    return true;
}

KV_API bool KvDataFilterBase64Decode(KvStringRef string, KvDataRef &r_data) {
    KvNativeChar *text = nullptr;
    uint32_t length = 0;
    if (!KvStringConvertToNative(string, text, length))
        return false;

    // Three bytes come from every four characters, so the input length bounds the output.
    void *block = nullptr;
    if (!KvMemoryAllocate(length, &block)) {
        KvMemoryDeallocate(text);
        return false;
    }
    uint8_t *output = static_cast<uint8_t *>(block);
    uint32_t written = 0;

    uint32_t at = 0;
    bool ended = false;
    while (!ended && at < length) {
        uint32_t group = 0;
        int filled = 0;
        while (filled < 4) {
            if (at == length) {
                ended = true;
                break;
            }
            uint8_t character = uint8_t(text[at++]);
            if (character == '=' || character == 0) {
                ended = true;
                break;
            }
            int sextet = SextetOf(character);
            // Line feeds and other characters outside the alphabet are skipped without counting
            // towards the group.
            if (sextet < 0)
                continue;
            group = group << 6 | uint32_t(sextet);
            ++filled;
        }
        // Left-aligns a short group in 24 bits so the shifts below fit any fill. "TWE=" gives
        // sextets 19, 22 and 4, then 0x4D6100 after the shift, and the two bytes 0x4D and 0x61.
        group <<= 6 * (4 - filled);
        // A lone sextet holds only 6 bits, less than a byte, so it is dropped.
        if (filled >= 2)
            output[written++] = uint8_t(group >> 16);
        if (filled >= 3)
            output[written++] = uint8_t(group >> 8);
        if (filled == 4)
            output[written++] = uint8_t(group);
    }
    KvMemoryDeallocate(text);

    // Text that yields no bytes gives empty data, not a failure; the unused buffer is freed here
    // because nothing takes it over.
    if (written == 0) {
        KvMemoryDeallocate(output);
        return KvDataCreateWithBytes(nullptr, 0, r_data);
    }
    if (!KvDataCreateWithBytesAndRelease(output, written, r_data)) {
        KvMemoryDeallocate(output);
        return false;
    }
    return true;
}
