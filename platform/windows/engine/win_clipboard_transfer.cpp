/*
 * Converts between the engine's data and the byte layouts Windows programs exchange: file lists,
 * HTML blocks and bitmaps. The functions share no state; each takes a whole block and builds a new
 * one, with numbers read and written low byte first. Encoders append header fields in order, so
 * the order of the Put calls is the layout itself. Decoders check a length or clamp an offset
 * before using it, and report bad input by an empty result or false.
 */
#include "platform/windows/engine/win_clipboard_transfer.h"

#include <cstdio>
#include <cstring>

namespace {

// The five 32-bit fields written by KvWinEncodeFileList: names offset, two for the drop point, a
// flag, and the wide flag at offset 16.
constexpr size_t kDropFilesHeader = 20;
// Two letters and three 32-bit fields, as KvWinDecodeBmp writes them: 2 + 12 = 14.
constexpr size_t kFileHeader = 14;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

// Built from single bytes, so the address need not be aligned. The caller makes sure that four
// bytes are there.
uint32_t Le32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint16_t Le16(const uint8_t *bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

void PutLe32(std::vector<uint8_t> &bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8_t(value >> shift));
}

void PutLe16(std::vector<uint8_t> &bytes, uint16_t value) {
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void PutText(std::vector<uint8_t> &bytes, const char *text) {
    bytes.insert(bytes.end(), text, text + strlen(text));
}

bool IsLineEnd(uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

// Only the key is folded to lower case, so the name must be passed in lower case.
bool SameCaseless(const std::string &key, const char *name) {
    if (key.size() != strlen(name))
        return false;
    for (size_t index = 0; index < key.size(); index++) {
        char c = key[index];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != name[index])
            return false;
    }
    return true;
}

// A decimal number with an optional sign, held within the range of sizes;
// false without digits.
bool ParseOffset(const std::string &text, int64_t &r_value) {
    size_t index = 0;
    while (index < text.size() && text[index] == ' ')
        index++;
    bool negative = index < text.size() && text[index] == '-';
    if (index < text.size() && (text[index] == '-' || text[index] == '+'))
        index++;
    int64_t value = 0;
    size_t digits = 0;
    // Digits past the limit are still consumed and counted but no longer added, which keeps the
    // value far below overflow however long the text is. Anything after the digits is ignored.
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; index++, digits++)
        if (value < (int64_t(1) << 40))
            value = value * 10 + (text[index] - '0');
    r_value = negative ? -value : value;
    return digits != 0;
}

// One "key:value" line of the header from the position; false where the
// header ends (a line end or "<" before a colon, or no line end).
bool NextHeaderField(const uint8_t *bytes, size_t length, size_t &x_position, std::string &r_key,
                     std::string &r_value) {
    // x_position moves only when a whole line was taken. Only the first colon splits it, so a
    // value may hold colons of its own.
    size_t index = x_position;
    while (index < length && bytes[index] != ':') {
        if (IsLineEnd(bytes[index]) || bytes[index] == '<')
            return false;
        index++;
    }
    if (index >= length)
        return false;
    r_key.assign(reinterpret_cast<const char *>(bytes + x_position), index - x_position);
    size_t valueStart = index + 1;
    index = valueStart;
    while (index < length && !IsLineEnd(bytes[index]))
        index++;
    if (index >= length)
        return false;
    r_value.assign(reinterpret_cast<const char *>(bytes + valueStart), index - valueStart);
    // CR LF is skipped as one line end, and a lone CR or LF is accepted too.
    index += bytes[index] == '\r' && index + 1 < length && bytes[index + 1] == '\n' ? 2 : 1;
    x_position = index;
    return true;
}

} // namespace

std::vector<uint8_t> KvWinEncodeFileList(const std::u16string &lines) {
    std::vector<uint8_t> bytes;
    PutLe32(bytes, uint32_t(kDropFilesHeader));
    PutLe32(bytes, 0);
    PutLe32(bytes, 0);
    PutLe32(bytes, 0);
    PutLe32(bytes, 1);
    std::u16string names = lines;
    // With the two NULs added below, "a\nb" becomes a, 0, b, 0, 0: one NUL ends the last name and
    // the other ends the list. That is 20 + 10 = 30 bytes.
    for (char16_t &unit : names)
        if (unit == u'\n')
            unit = 0;
    names.push_back(0);
    names.push_back(0);
    for (char16_t unit : names)
        PutLe16(bytes, uint16_t(unit));
    return bytes;
}

KvWinTransferredFileList KvWinDecodeFileList(const uint8_t *bytes, size_t length) {
    KvWinTransferredFileList list;
    if (bytes == nullptr || length < kDropFilesHeader)
        return list;
    size_t start = Le32(bytes);
    list.wide = Le32(bytes + 16) != 0;
    if (start > length)
        return list;
    size_t unitSize = list.wide ? 2 : 1;
    // Division rounds down, so an odd last byte of a wide list is never read as half a unit.
    size_t units = (length - start) / unitSize;
    // The names run to the first two NULs in a row, or to the data's end.
    std::u16string name;
    bool afterNul = false;
    for (size_t index = 0; index < units; index++) {
        const uint8_t *at = bytes + start + index * unitSize;
        char16_t unit = list.wide ? char16_t(Le16(at)) : char16_t(*at);
        if (unit != 0) {
            name.push_back(unit);
            afterNul = false;
            continue;
        }
        // For a, 0, b, 0, 0 the first two NULs each store a name and the third, following another
        // NUL, stops the loop. A leading NUL stores nothing.
        if (afterNul)
            break;
        afterNul = true;
        if (!name.empty())
            list.names.push_back(name);
        name.clear();
    }
    // Keeps a last name that reaches the end of the data without a terminator.
    if (!name.empty())
        list.names.push_back(name);
    return list;
}

std::vector<uint8_t> KvWinEncodeHtmlFragment(const uint8_t *fragment, size_t length) {
    static const char kBefore[] = "<html><body><!--StartFragment -->";
    static const char kAfter[] = "<!--EndFragment --></body></html>";
    char header[160];
    long long fragmentLength = (long long)length;
    // The offsets count bytes from the start of the block. Ten-digit padding fixes the header at
    // 105 bytes, and kBefore and kAfter are 33 bytes each, so the fragment starts at 138 and the
    // document ends 33 bytes after it. A 5-byte fragment gives EndFragment 143 and EndHTML 176.
    // Changing any of these texts means changing the numbers.
    snprintf(header, sizeof header,
             "Version:0.9\r\nStartHTML:%010lld\r\nEndHTML:%010lld\r\nStartFragment:%010lld\r\nEndFragment:%010lld\r\n",
             105LL, fragmentLength + 171, 138LL, fragmentLength + 138);
    std::vector<uint8_t> bytes;
    PutText(bytes, header);
    PutText(bytes, kBefore);
    if (length != 0)
        bytes.insert(bytes.end(), fragment, fragment + length);
    PutText(bytes, kAfter);
    return bytes;
}

// The two fields may come in either order, and a repeated one overrides the earlier. Null input
// skips the loop and ends as a missing field.
std::vector<uint8_t> KvWinDecodeHtml(const uint8_t *bytes, size_t length) {
    bool haveStart = false, haveEnd = false;
    int64_t start = 0, end = 0;
    size_t position = 0;
    std::string key, value;
    while (bytes != nullptr && NextHeaderField(bytes, length, position, key, value)) {
        int64_t number = 0;
        if (SameCaseless(key, "starthtml") && ParseOffset(value, number)) {
            start = number;
            haveStart = true;
        } else if (SameCaseless(key, "endhtml") && ParseOffset(value, number)) {
            end = number;
            haveEnd = true;
        }
    }
    if (!haveStart || !haveEnd)
        return {};
    // Offsets below 0 count as 0: nothing is read before the data.
    int64_t stop = end < 0 ? 0 : end > int64_t(length) ? int64_t(length) : end;
    // Start is held to stop, so the range never runs backwards. With 200 bytes, offsets 105 and
    // 999 give bytes 105 to 200, while a start of 300 gives an empty result.
    int64_t from = start < 0 ? 0 : start > stop ? stop : start;
    return std::vector<uint8_t>(bytes + from, bytes + stop);
}

std::vector<uint8_t> KvWinEncodeBmp(const uint8_t *bytes, size_t length) {
    if (bytes == nullptr || length <= kFileHeader)
        return {};
    return std::vector<uint8_t>(bytes + kFileHeader, bytes + length);
}

bool KvWinDecodeBmp(const uint8_t *bytes, size_t length, std::vector<uint8_t> &r_file) {
    // The upper limit keeps the file size, 14 bytes more than the data, within its 32-bit field.
    if (bytes == nullptr || length < 4 || length > UINT32_MAX - kFileHeader)
        return false;
    // Held in 64 bits, as are the colour count and masks, so the sum for the pixel offset cannot
    // wrap.
    uint64_t header = Le32(bytes);
    if (header < 12 || header > length)
        return false;
    uint64_t colours = 0, colourSize = 4, masks = 0;
    // The old 12-byte header has 16-bit sizes, its bit depth at offset 10, and three-byte colours
    // with no count field.
    if (header == 12) {
        if (length < 12)
            return false;
        uint16_t bits = Le16(bytes + 10);
        colours = bits <= 8 ? uint64_t(1) << bits : 0;
        colourSize = 3;
    } else {
        // The colour count read below ends at byte 36.
        if (header < 36)
            return false;
        uint16_t bits = Le16(bytes + 14);
        uint32_t compression = Le32(bytes + 16);
        colours = Le32(bytes + 32);
        // A count of 0 means a full table at low depths. With a 40-byte header and 8 bits that is
        // 256 colours of 4 bytes, so pixels start at 40 + 1024 = 1064, or 1078 in the file.
        if (colours == 0 && bits <= 8)
            colours = uint64_t(1) << bits;
        // Masks follow only the plain 40-byte header; later ones hold them.
        if (header == 40 && compression == kBitFields)
            masks = 12;
        else if (header == 40 && compression == kAlphaBitFields)
            masks = 16;
    }
    uint64_t pixels = header + masks + colours * colourSize;
    if (pixels > length)
        return false;
    // All checks are done by now, so a false result leaves r_file as it was. The input must not
    // lie inside r_file, which is emptied here.
    r_file.clear();
    r_file.reserve(length + kFileHeader);
    r_file.push_back('B');
    r_file.push_back('M');
    PutLe32(r_file, uint32_t(length + kFileHeader));
    PutLe32(r_file, 0);
    PutLe32(r_file, uint32_t(pixels + kFileHeader));
    r_file.insert(r_file.end(), bytes, bytes + length);
    return true;
}

std::vector<uint8_t> KvWinDibV5FromPixels(uint32_t width, uint32_t height, uint32_t stride, const uint32_t *pixels) {
    std::vector<uint8_t> bytes;
    bytes.reserve(124 + size_t(width) * height * 4);
    PutLe32(bytes, 124);
    PutLe32(bytes, width);
    // A positive height declares the rows bottom-up, which the row loop below has to match.
    PutLe32(bytes, height);
    PutLe16(bytes, 1);
    PutLe16(bytes, 32);
    PutLe32(bytes, 0); // BI_RGB
    for (int field = 0; field < 5; field++)
        PutLe32(bytes, 0); // image size, resolutions, colours
    PutLe32(bytes, 0x00FF0000);
    PutLe32(bytes, 0x0000FF00);
    PutLe32(bytes, 0x000000FF);
    PutLe32(bytes, 0xFF000000);
    PutLe32(bytes, 0x57696E20); // the Windows default colour space
    // Zeroes the header fields after the colour space, so the pixels begin exactly at offset 124.
    bytes.resize(124, 0);
    // Tests before decrementing, so the unsigned counter stops after row 0 and a height of 0
    // writes nothing.
    for (uint32_t row = height; row-- > 0;) {
        // The stride is in bytes and may exceed the row's pixels. Output rows need no padding,
        // since 4-byte pixels already end on the 4-byte boundary a DIB requires.
        const uint32_t *line = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) +
                                                                  size_t(row) * stride);
        for (uint32_t column = 0; column < width; column++)
            PutLe32(bytes, line[column]);
    }
    return bytes;
}
