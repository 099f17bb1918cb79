// The XBM reader: "#define" header lines, then hexadecimal bytes of rows,
// least significant bit first.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/media/image_reader_support.h"
#include "foundation/kv_string.h"

namespace {

// "#define <name> <decimal>"; false for any other form.
bool ParseDefine(const std::string &line, std::string &r_name, uint64_t &r_value) {
    // Exactly one space must follow the word here; further spaces or tabs before the name are
    // skipped below.
    if (line.compare(0, 8, "#define ") != 0)
        return false;
    size_t start = 8;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        start++;
    size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        end++;
    if (end == start)
        return false;
    r_name = line.substr(start, end - start);
    size_t value = end;
    while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
        value++;
    size_t value_end = line.size();
    while (value_end > value && (line[value_end - 1] == ' ' || line[value_end - 1] == '\t'))
        value_end--;
    // Everything after the name, less the blanks around it, is the number's text. "#define a_width
    // 16 " gives the name "a_width" and the text "16".
    return KvImageParseDecimal(line.substr(value, value_end - value), r_value);
}

// On a match r_base gets the text before the suffix, so "cursor_width" with "_width" gives
// "cursor". Without a match r_base is left alone.
bool EndsWith(const std::string &text, const char *suffix, std::string &r_base) {
    size_t length = std::strlen(suffix);
    if (text.size() < length || text.compare(text.size() - length, length, suffix) != 0)
        return false;
    r_base = text.substr(0, text.size() - length);
    return true;
}

// loadHeader must succeed before loadFrames runs: the pixels are read with the sizes it stored and
// from the place where it left m_lines.
class XbmLoader : public KvImageBufferedLoader {
public:
    explicit XbmLoader(KvIoHandle *stream) : KvImageBufferedLoader(stream) {}
    KvImageFormat getFormat() const override { return kKvImageFormatXbm; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &r_name,
                    uint32_t &r_frame_count, KvImageMetadata &) override;
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    // Built over no data; loadHeader replaces it once readAll has filled the buffer.
    KvImageLineReader m_lines{nullptr, 0, 127};
};

bool XbmLoader::loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                           KvStringRef &r_name, uint32_t &r_frame_count, KvImageMetadata &) {
    if (!readAll())
        return false;
    m_lines = KvImageLineReader(m_data, m_size, 127);
    std::string line, base;
    bool have_base = false, have_width = false, have_height = false;
    uint64_t width = 0, height = 0;
    int64_t hot_x = 0, hot_y = 0;
    for (;;) {
        if (!m_lines.next(line))
            return false;
        // The first line that is empty or has no '#' ends the header. It stays in line, because
        // the test after the loop expects the "_bits" declaration in it.
        if (line.empty() || line[0] != '#')
            break;
        std::string name, prefix;
        uint64_t value = 0;
        if (!ParseDefine(line, name, value))
            return false;
        enum { kWidth, kHeight, kXHot, kYHot, kOther } field = kOther;
        if (EndsWith(name, "_width", prefix))
            field = kWidth;
        else if (EndsWith(name, "_height", prefix))
            field = kHeight;
        else if (EndsWith(name, "_x_hot", prefix))
            field = kXHot;
        else if (EndsWith(name, "_y_hot", prefix))
            field = kYHot;
        if (field == kOther)
            continue;
        // The first name with a known suffix fixes the base. After "a_width", a "b_height" line is
        // ignored and "a_height" is still required.
        if (!have_base) {
            base = prefix;
            have_base = true;
        } else if (prefix != base) {
            continue;
        }
        switch (field) {
        case kWidth:
            width = value, have_width = true;
            // Each size line puts the hot spot back at the centre, so a stated hot spot holds only
            // when its line follows both sizes. A 16 by 16 image without one gets 8, 8.
            hot_x = int64_t(width / 2), hot_y = int64_t(height / 2);
            break;
        case kHeight:
            height = value, have_height = true;
            hot_x = int64_t(width / 2), hot_y = int64_t(height / 2);
            break;
        case kXHot:
            hot_x = int64_t(value);
            break;
        case kYHot:
            hot_y = int64_t(value);
            break;
        default:
            break;
        }
    }
    if (!have_width || !have_height || line.find(base + "_bits[] = {") == std::string::npos)
        return false;
    // The sizes are still 64-bit here, so they are judged before the casts below narrow them.
    if (width == 0 || height == 0 || !KvImageSizeIsWithinCap(width, height))
        return false;
    // The name is made only after the last check, so no failing path of this method has a string
    // to release.
    KvStringCreateWithCString(base.c_str(), r_name);
    m_width = r_width = uint32_t(width);
    m_height = r_height = uint32_t(height);
    // The header may give a larger number than the result can hold: 3000000000 becomes 2147483647.
    r_hot_x = int32_t(std::min<int64_t>(hot_x, INT32_MAX));
    r_hot_y = int32_t(std::min<int64_t>(hot_y, INT32_MAX));
    r_frame_count = 1;
    return true;
}

bool XbmLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    // Each row starts on a new number, so the width is rounded up: 10 pixels take 2 numbers and
    // leave 6 bits unused. The test below compares the whole image with the data left before any
    // bitmap is allocated.
    uint64_t row_numbers = (uint64_t(m_width) + 7) / 8;
    // Each number takes at least two characters.
    if (row_numbers * m_height > m_lines.left())
        return false;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(m_width, m_height, bitmap))
        return false;
    bitmap->has_transparency = bitmap->has_alpha = false;
    std::string line;
    // The line and the position in it carry over from row to row, since the text may break its
    // lines anywhere. Both start empty, so the first number comes from the line after the
    // declaration.
    size_t position = 0;
    for (uint32_t y = 0; y < m_height; y++) {
        uint32_t *out = bitmap->data + size_t(y) * m_width;
        for (uint64_t n = 0; n < row_numbers; n++) {
            unsigned long value = 0;
            for (;;) {
                const char *start = line.c_str() + position;
                char *end = nullptr;
                // Base 16 also accepts the "0x" prefix and leading blanks. When end equals start
                // the line has no number left, and the next line is fetched.
                value = std::strtoul(start, &end, 16);
                if (end != start) {
                    position = size_t(end - line.c_str());
                    // Steps over the separator: after "0x01" in "0x01,0x02" the position goes from
                    // 4 to 5. It never passes the line's size, so the next start is at worst the
                    // terminating null.
                    if (position < line.size())
                        position++;
                    break;
                }
                if (!m_lines.next(line)) {
                    // The bitmap belongs to this method until KvImageSingleFrame takes it, so a
                    // failure here must free it.
                    KvImageBitmapFree(bitmap);
                    return false;
                }
                position = 0;
            }
            for (uint32_t bit = 0; bit < 8; bit++) {
                // Bit 0 is the leftmost pixel of its eight. At width 10 the second number covers x
                // from 8 to 15, and the test drops 10 to 15, which would land in the next row.
                uint64_t x = n * 8 + bit;
                if (x < m_width)
                    out[x] = (value >> bit) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
            }
        }
    }
    return KvImageSingleFrame(bitmap, r_frames, r_count);
}

} // namespace

// The loader comes from new and nothing here keeps it, so releasing it falls to the caller.
KvImageLoader *KvImageXbmLoaderNew(KvIoHandle *stream) {
    return new XbmLoader(stream);
}
