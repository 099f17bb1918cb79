// Reading an EPS document: the whole stream as the text, then its DOS
// binary header, preview section, bounding box and page comments. Every
// read and search stays inside the text.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/io_handle.h"
#include "engine/objects/controls/eps.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

// Only this first byte is tested; the rest of the header is taken at its fixed places.
constexpr uint8_t kBinaryHeaderMark = 0xC5;
// The header must reach through byte 11, because parsePostScript reads four-byte numbers at 4 and
// 8.
constexpr uint32_t kBinaryHeaderSize = 12;
// The leading line feed ties each pattern to the start of a line, and Find then returns the
// position of that line feed, not of the percent signs.
constexpr char kBeginPreview[] = "\n%%BeginPreview:";
constexpr char kEndPreview[] = "\n%%EndPreview";
constexpr char kBoundingBox[] = "\n%%BoundingBox:";
constexpr char kAtEnd[] = "(atend)";
constexpr char kPage[] = "\n%%Page:";
// The count is handed on as a uint16_t, and 65535 is the largest that survives the cast.
constexpr uint32_t kMaxPages = 65535;

// N counts the terminating null of the literal, so "(atend)" gives 7.
template <size_t N> constexpr uint32_t Length(const char (&)[N]) { return uint32_t(N - 1); }

uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

bool MatchesAt(const uint8_t *text, uint32_t size, uint32_t at, const char *pattern, uint32_t length) {
    // Testing at first makes size - at valid; adding at and length instead could wrap around.
    if (at > size || length > size - at)
        return false;
    for (uint32_t i = 0; i < length; i++)
        if (Lower(text[at + i]) != Lower(uint8_t(pattern[i])))
            return false;
    return true;
}

// The first caseless occurrence at or after from; -1 when none. Every
// pattern here starts with a line feed, which memchr finds quickly.
int64_t Find(const uint8_t *text, uint32_t size, uint64_t from, const char *pattern, uint32_t length) {
    // An empty text never enters the loop, so a null text with size 0 is not passed to memchr.
    while (from < size) {
        const void *hit = std::memchr(text + from, pattern[0], size - from);
        if (hit == nullptr)
            return -1;
        uint32_t at = uint32_t(static_cast<const uint8_t *>(hit) - text);
        if (MatchesAt(text, size, at, pattern, length))
            return at;
        // Steps past the line feed that failed. The 64-bit position cannot wrap, even near the top
        // of the 32-bit range.
        from = uint64_t(at) + 1;
    }
    return -1;
}

// Built byte by byte, so neither the machine's byte order nor the alignment of the pointer
// matters. Bytes 0, 1, 0, 0 give 256.
uint32_t ReadLE32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A decimal number (sign, digits, point, exponent) at x_at, after white
// space; false when none is there.
bool ReadNumber(const uint8_t *text, uint32_t size, uint32_t &x_at, double &r_value) {
    // Works on a copy of the position; x_at stays where it was when no digits are found.
    uint32_t at = x_at;
    while (at < size && IsSpace(text[at]))
        at++;
    // strtod needs a terminated string that holds nothing but the number, so the accepted
    // characters are collected here, at most 63 of them.
    char buffer[64];
    uint32_t used = 0;
    // Moves one character to the buffer, keeping a byte for the null. A false result ends the
    // digit loops when the buffer is full.
    auto take = [&](bool ok) {
        if (!ok || at >= size || used + 1 >= sizeof(buffer))
            return false;
        buffer[used++] = char(text[at++]);
        return true;
    };
    auto digit = [&]() { return at < size && text[at] >= '0' && text[at] <= '9'; };
    take(at < size && (text[at] == '+' || text[at] == '-'));
    uint32_t digits = 0;
    while (digit() && take(true))
        digits++;
    if (take(at < size && text[at] == '.'))
        while (digit() && take(true))
            digits++;
    // Digits on either side of the point will do: ".5" and "5." are numbers, a lone "-" or "." is
    // not.
    if (digits == 0)
        return false;
    if (at < size && (text[at] == 'e' || text[at] == 'E') && at + 1 < size) {
        uint32_t mark = at, markUsed = used;
        take(true);
        take(at < size && (text[at] == '+' || text[at] == '-'));
        uint32_t exponent = 0;
        while (digit() && take(true))
            exponent++;
        // An e without digits is not an exponent. For "12em" the position and buffer go back to
        // before the e, giving 12.
        if (exponent == 0) {
            at = mark;
            used = markUsed;
        }
    }
    buffer[used] = 0;
    r_value = std::strtod(buffer, nullptr);
    x_at = at;
    // An overflow such as 1e999 becomes infinity and is refused.
    return std::isfinite(r_value);
}

// A NaN fails both comparisons, so it never fits.
bool Fits16(double value, double low, double high) { return value >= low && value <= high; }

} // namespace

// Edits m_postScript in place and only ever shortens it, so the buffer needs one byte beyond
// m_size for the terminator. A bad header returns before the text, m_size or the page offsets
// change, but the box is already back at its default.
KvEpsParseResult KvEPS::parsePostScript() {
    boxX = boxY = 0;
    boxWidth = 612;
    boxHeight = 792;
    uint8_t *text = reinterpret_cast<uint8_t *>(m_postScript);
    uint32_t size = m_postScript != nullptr ? m_size : 0;

    if (size > 0 && text[0] == kBinaryHeaderMark) {
        if (size < kBinaryHeaderSize)
            return kKvEpsParseBadHeader;
        uint32_t offset = ReadLE32(text + 4), length = ReadLE32(text + 8);
        // The subtraction runs only once offset is known to lie inside the text. With size 100 and
        // offset 30, a length of 70 passes and 71 fails.
        if (offset > size || length > size - offset)
            return kKvEpsParseBadHeader;
        // The two ranges can overlap, which memcpy would not allow.
        std::memmove(text, text + offset, length);
        size = length;
        text[size] = 0;
    }

    int64_t begin = Find(text, size, 0, kBeginPreview, Length(kBeginPreview));
    if (begin >= 0) {
        int64_t end = Find(text, size, uint64_t(begin) + 1, kEndPreview, Length(kEndPreview));
        if (end >= 0) {
            // The cut runs from the line feed before the begin comment through the end comment's
            // keyword. The line feed after the keyword stays and keeps the neighbouring lines
            // apart. Without an end comment nothing is cut.
            uint32_t cutEnd = uint32_t(end) + Length(kEndPreview);
            std::memmove(text + begin, text + cutEnd, size - cutEnd);
            size -= cutEnd - uint32_t(begin);
            text[size] = 0;
        }
    }
    // Set before the page search, so that the stored offsets refer to the shortened text.
    m_size = size;

    int64_t box = Find(text, size, 0, kBoundingBox, Length(kBoundingBox));
    // The value starts one character after the colon. When it is "(atend)", the real box is looked
    // for further on, and if none follows the default box stays.
    if (box >= 0 && MatchesAt(text, size, uint32_t(box) + Length(kBoundingBox) + 1, kAtEnd, Length(kAtEnd)))
        box = Find(text, size, uint64_t(box) + Length(kBoundingBox) + 1 + Length(kAtEnd) + 1, kBoundingBox,
                   Length(kBoundingBox));
    if (box >= 0) {
        uint32_t at = uint32_t(box) + Length(kBoundingBox);
        double llx, lly, urx, ury;
        if (ReadNumber(text, size, at, llx) && ReadNumber(text, size, at, lly) && ReadNumber(text, size, at, urx) &&
            ReadNumber(text, size, at, ury)) {
            // The size comes from the unrounded corners: llx 10.6 and urx 110.2 give x 10 and
            // width 99.
            double x = std::trunc(llx), y = std::trunc(lly);
            double width = std::trunc(urx - llx), height = std::trunc(ury - lly);
            // A box that is empty, reversed or too big for its fields keeps the default.
            if (Fits16(x, INT16_MIN, INT16_MAX) && Fits16(y, INT16_MIN, INT16_MAX) && Fits16(width, 1, UINT16_MAX) &&
                Fits16(height, 1, UINT16_MAX)) {
                boxX = int16_t(x);
                boxY = int16_t(y);
                boxWidth = uint16_t(width);
                boxHeight = uint16_t(height);
            }
        }
    }

    uint32_t *offsets = nullptr;
    uint32_t count = 0, room = 0;
    for (int64_t page = Find(text, size, 0, kPage, Length(kPage)); page >= 0 && count < kMaxPages;
         page = Find(text, size, uint64_t(page) + 1, kPage, Length(kPage))) {
        if (count == room) {
            // Room doubles from 16 and is capped, so 32768 grows to 65535.
            uint32_t grown = room == 0 ? 16 : std::min<uint32_t>(room * 2, kMaxPages);
            uint32_t *bigger = static_cast<uint32_t *>(std::realloc(offsets, grown * sizeof(uint32_t)));
            // realloc leaves the old block intact on failure, so the pages found so far are still
            // used.
            if (bigger == nullptr)
                break;
            offsets = bigger;
            room = grown;
        }
        // Skips the matched line feed, so the offset points at the first percent sign.
        offsets[count++] = uint32_t(page) + 1;
    }
    // The array is handed over and not freed here; without pages it is null with count 0.
    setPageOffsets(offsets, uint16_t(count));
    return kKvEpsParseOk;
}

// Reads from the stream's present position to its end. The text and name are replaced before
// parsing, so a false result caused by a bad header still leaves the new ones in place.
bool KvEPS::importFromStream(KvStringRef path, KvIoHandle *stream) {
    if (stream == nullptr)
        return false;
    int64_t total = stream->getFileSize(), at = stream->tell();
    // A stream already at its end is accepted and gives an empty text. The strict upper limit
    // keeps length + 1 within 32 bits.
    if (total < 0 || at < 0 || at > total || total - at >= int64_t(UINT32_MAX))
        return false;
    uint32_t length = uint32_t(total - at);
    char *text = static_cast<char *>(std::malloc(size_t(length) + 1));
    if (text == nullptr)
        return false;
    if (length > 0 && KvIoHandleRead(text, length, stream) != kKvIoStatusNormal) {
        std::free(text);
        return false;
    }
    text[length] = 0;
    replacePostScript(text, length);

    if (path != nullptr) {
        // Takes the part after the last slash: "/a/b.eps" gives start 3 and the name "b.eps". A
        // name that cannot be made does not stop the import.
        uint32_t count = KvStringGetLength(path), start = 0;
        for (uint32_t i = 0; i < count; i++)
            if (KvStringGetCharAtIndex(path, i) == '/')
                start = i + 1;
        KvAutoString name;
        if (KvStringCopySubstring(path, KvIndexRange{start, count - start}, name.OutRef())) {
            KvNameRef made = nullptr;
            if (KvNameCreate(name, made)) {
                setName(made);
                KvValueRelease(made);
            }
        }
    }
    if (parsePostScript() != kKvEpsParseOk)
        return false;
    // Comes after parsing, which is what sets the box.
    sizeFromBox();
    return true;
}
