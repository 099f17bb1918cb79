// The XWD reader: version 7 dumps of 1, 4, 8, 16 and 32 bits per pixel.
// Unrecognised data reaches this reader and fails here.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/media/image_reader_support.h"
#include "foundation/kv_string.h"

namespace {

// The values are indexes into m_words in the order of the file, so an entry added or moved shifts
// the meaning of those after it. The last five words are read but have no name here.
enum {
    kHeaderSize,
    kFileVersion,
    kPixmapFormat,
    kPixmapDepth,
    kPixmapWidth,
    kPixmapHeight,
    kXOffset,
    kByteOrder,
    kBitmapUnit,
    kBitmapBitOrder,
    kBitmapPad,
    kBitsPerPixel,
    kBytesPerLine,
    kVisualClass,
    kRedMask,
    kGreenMask,
    kBlueMask,
    kBitsPerRgb,
    kColourMapEntries,
    kColourCount,
    kWordCount = 25,
};

// A channel of a 16-bit pixel as 8 bits: narrow masks widened, wide ones
// cut to their top 8 bits, a zero mask 0.
uint32_t MaskedChannel(uint32_t value, uint32_t mask) {
    // Needed before the search for the lowest set bit, which would find none in a zero mask and
    // shift by 32 or more, undefined in C++.
    if (mask == 0)
        return 0;
    uint32_t shift = 0, bits = 0;
    while ((mask & (1u << shift)) == 0)
        shift++;
    // The limit is tested first, so a mask reaching bit 31 never causes a shift by 32.
    while (shift + bits < 32 && (mask & (1u << (shift + bits))) != 0)
        bits++;
    uint32_t field = (value & mask) >> shift;
    // Mask 0x07E0 has shift 5 and 6 bits, so a full field of 63 becomes 63 << 2, or 252: the added
    // low bits are zeros. A 10-bit field loses its lowest 2 bits.
    return (bits <= 8 ? field << (8 - bits) : field >> (bits - 8)) & 0xFF;
}

class XwdLoader : public KvImageBufferedLoader {
public:
    explicit XwdLoader(KvIoHandle *stream) : KvImageBufferedLoader(stream) {}
    KvImageFormat getFormat() const override { return kKvImageFormatXwd; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &r_name,
                    uint32_t &r_frame_count, KvImageMetadata &) override;
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    // Shared by both steps: loadHeader leaves it at the colour table, and loadFrames reads the
    // table and then the pixels from there.
    KvImageByteCursor m_cursor;
    uint32_t m_words[kWordCount] = {};
};

bool XwdLoader::loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                           KvStringRef &r_name, uint32_t &r_frame_count, KvImageMetadata &) {
    if (!readAll())
        return false;
    m_cursor = KvImageByteCursor(m_data, m_size);
    for (uint32_t &word : m_words)
        if (!m_cursor.be32(word))
            return false;
    uint32_t header = m_words[kHeaderSize];
    // The limit of 256 colours is the size of the table in loadFrames. The header's limits keep
    // the subtraction below from wrapping and the name within 256 bytes.
    if (m_words[kFileVersion] != 7 || m_words[kColourCount] > 256 || header < 100 || header > 356)
        return false;
    // The 25 words take 100 bytes, and the rest of the header is the name: a header of 108 leaves
    // 8 bytes.
    std::string name(header - 100, '\0');
    if (!m_cursor.bytes(name.data(), name.size()))
        return false;
    // Cuts the name at its first null, so padding bytes do not become part of it.
    name.resize(std::strlen(name.c_str()));
    uint32_t width = m_words[kPixmapWidth], height = m_words[kPixmapHeight];
    if (width == 0 || height == 0 || !KvImageSizeIsWithinCap(width, height))
        return false;
    // An empty name leaves r_name as the caller set it.
    if (!name.empty())
        KvStringCreateWithCString(name.c_str(), r_name);
    m_width = r_width = width;
    m_height = r_height = height;
    r_hot_x = r_hot_y = 0;
    r_frame_count = 1;
    return true;
}

bool XwdLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    // Entries are 12 bytes each and are placed by their order. The pixel number, flags and pad are
    // read only to move the cursor on.
    uint32_t count = m_words[kColourCount];
    uint32_t table[256] = {};
    for (uint32_t i = 0; i < count; i++) {
        uint32_t pixel;
        uint16_t red, green, blue;
        uint8_t flags, pad;
        if (!m_cursor.be32(pixel) || !m_cursor.be16(red) || !m_cursor.be16(green) || !m_cursor.be16(blue) ||
            !m_cursor.u8(flags) || !m_cursor.u8(pad))
            return false;
        table[i] = 0xFF000000u | uint32_t(red >> 8) << 16 | uint32_t(green >> 8) << 8 | (blue >> 8);
    }
    uint32_t bits = m_words[kBitsPerPixel];
    uint64_t line = m_words[kBytesPerLine];
    // The bytes a row's pixels fill: width 10 takes 2 at 1 bit, 5 at 4 bits and 20 at 16 bits.
    // Depths not named count four bytes a pixel, as the last branch of the loop reads them.
    uint64_t needed = bits == 1 ? (uint64_t(m_width) + 7) / 8
                      : bits == 4 ? (uint64_t(m_width) + 1) / 2
                      : bits == 8 ? m_width
                      : bits == 16 ? uint64_t(m_width) * 2
                                   : uint64_t(m_width) * 4;
    // A line shorter than its pixels would read into the next row and past
    // the data.
    if (line < needed)
        return false;
    // At 1 bit per pixel the data counts one full image per plane, with a depth of 0 taken as 1;
    // the loop below reads the first plane.
    uint64_t total = uint64_t(m_height) * line * (bits == 1 ? std::max<uint32_t>(m_words[kPixmapDepth], 1) : 1);
    if (total > m_cursor.left())
        return false;
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(m_width, m_height, bitmap))
        return false;
    const uint8_t *data = m_cursor.here();
    bool indexed_out = false;
    for (uint32_t y = 0; y < m_height; y++) {
        // Rows are line bytes apart, not needed bytes, so padding at their ends is skipped.
        const uint8_t *row = data + size_t(y * line);
        uint32_t *out = bitmap->data + size_t(y) * m_width;
        for (uint32_t x = 0; x < m_width; x++) {
            uint32_t pixel = 0;
            if (bits == 1) {
                // The top bit is the leftmost pixel: x of 10 is bit 5 of the second byte.
                pixel = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
            } else if (bits == 4 || bits == 8) {
                // The low half of a byte comes first, so 0x21 gives index 1 and then 2.
                uint32_t index = bits == 4 ? (row[x / 2] >> (4 * (x % 2))) & 15 : row[x];
                // An index beyond the colours read becomes a transparent pixel, and indexed_out
                // records that for the bitmap's flag.
                pixel = index < count ? table[index] : 0;
                indexed_out |= index >= count;
            } else if (bits == 16) {
                // The low byte comes first, so bytes 0x00 0xF8 make 0xF800.
                uint32_t v = uint32_t(row[size_t(x) * 2]) | uint32_t(row[size_t(x) * 2 + 1]) << 8;
                pixel = 0xFF000000u | MaskedChannel(v, m_words[kRedMask]) << 16 |
                        MaskedChannel(v, m_words[kGreenMask]) << 8 | MaskedChannel(v, m_words[kBlueMask]);
            } else if (bits == 32) {
                const uint8_t *p = row + size_t(x) * 4;
                pixel = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            } else {
                // Depths without a branch of their own take their channels from the last three of
                // four bytes, in reverse order.
                const uint8_t *p = row + size_t(x) * 4;
                pixel = 0xFF000000u | uint32_t(p[3]) << 16 | uint32_t(p[2]) << 8 | p[1];
            }
            out[x] = pixel;
        }
    }
    bitmap->has_transparency = indexed_out;
    bitmap->has_alpha = false;
    return KvImageSingleFrame(bitmap, r_frames, r_count);
}

} // namespace

KvImageLoader *KvImageXwdLoaderNew(KvIoHandle *stream) {
    return new XwdLoader(stream);
}
