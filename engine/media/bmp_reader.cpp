// The BMP reader: the file form ("BM" header, then the DIB) and the bare DIB;
// uncompressed, RLE8, RLE4 and bit-field pixels.
#include <algorithm>
#include <cstring>

#include "engine/media/image_reader_support.h"

namespace {

// These are the codes stored in the header's compression field; loadHeader refuses larger ones.
const uint32_t kCompressionNone = 0, kCompressionRle8 = 1, kCompressionRle4 = 2, kCompressionBitFields = 3;

// Returns 32 for an empty mask, a shift a 32-bit value cannot take, so Field deals with that mask
// before calling.
uint32_t LowestBit(uint32_t mask) {
    uint32_t shift = 0;
    while (shift < 32 && (mask & (1u << shift)) == 0)
        shift++;
    return shift;
}

// Scales the masked bits to 0..255. With mask 0x7C00 the shift is 10 and the range 31, so a field
// of 16 gives 16 * 255 / 31 = 131 and a field of 31 gives 255. The product is taken in 64 bits
// because a wide mask would overflow 32.
uint32_t Field(uint32_t value, uint32_t mask) {
    if (mask == 0)
        return 0;
    uint32_t shift = LowestBit(mask);
    uint32_t range = mask >> shift;
    if (range == 0)
        range = 1;
    return uint32_t(uint64_t((value & mask) >> shift) * 255 / range);
}

// loadHeader must run first: it leaves m_cursor at the colour table, or at the pixels when there
// is none, and loadFrames carries on from there. The pixel readers in turn rely on the size and
// table checks that loadFrames makes.
class BmpLoader : public KvImageBufferedLoader {
public:
    BmpLoader(KvIoHandle *stream, bool file_header) : KvImageBufferedLoader(stream), m_file_header(file_header) {}
    KvImageFormat getFormat() const override { return kKvImageFormatBmpFile; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                    uint32_t &r_frame_count, KvImageMetadata &) override;
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    bool readUncompressed(KvImageBitmap *bitmap);
    bool readRle(KvImageBitmap *bitmap);
    bool readBitFields(KvImageBitmap *bitmap);
    // Rows are stored bottom-up unless the height was negative: in a picture 10 high, stored row 0
    // is row 9 of the bitmap. The stored row must be below m_height, or the subtraction wraps.
    uint32_t *rowAt(KvImageBitmap *bitmap, uint32_t stored_row) const {
        uint32_t y = m_top_down ? stored_row : m_height - 1 - stored_row;
        return bitmap->data + size_t(y) * m_width;
    }

    bool m_file_header;
    KvImageByteCursor m_cursor;
    uint32_t m_offset = 0, m_header_size = 0, m_bits = 0, m_compression = 0, m_colours_used = 0;
    // Red, green, blue and alpha, in that order. A zero alpha mask means that the pixels are
    // opaque.
    uint32_t m_masks[4] = {0, 0, 0, 0};
    // The 12-byte header sets m_os2, which makes colour table entries 3 bytes instead of 4 and
    // rules out top-down rows.
    bool m_top_down = false, m_os2 = false;
    uint32_t m_table[256] = {};
    // At most 256, however many entries the file declares. Pixel indices at or above it have no
    // colour.
    uint32_t m_table_count = 0;
};

bool BmpLoader::loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                           uint32_t &r_frame_count, KvImageMetadata &) {
    if (!readAll())
        return false;
    m_cursor = KvImageByteCursor(m_data, m_size);
    r_hot_x = r_hot_y = 0;
    if (m_file_header) {
        uint16_t type, reserved1, reserved2;
        uint32_t size;
        if (!m_cursor.le16(type) || !m_cursor.le32(size) || !m_cursor.le16(reserved1) || !m_cursor.le16(reserved2) ||
            !m_cursor.le32(m_offset))
            return false;
        // The two reserved words of the file header are handed on as the hot spot; a bare DIB
        // keeps 0, 0.
        r_hot_x = reserved1;
        r_hot_y = reserved2;
    }
    if (!m_cursor.le32(m_header_size))
        return false;
    // Held in 64 bits so that the 12-byte header's unsigned sizes and the longer headers' signed
    // ones share the checks below.
    int64_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    if (m_header_size == 12) {
        uint16_t w, h;
        if (!m_cursor.le16(w) || !m_cursor.le16(h) || !m_cursor.le16(planes) || !m_cursor.le16(bits))
            return false;
        width = w, height = h;
        m_os2 = true;
        m_compression = kCompressionNone;
    } else if (m_header_size == 40 || m_header_size == 52 || m_header_size == 56 || m_header_size == 108 ||
               m_header_size == 124) {
        uint32_t w, h, image_size, x_ppm, y_ppm, important;
        if (!m_cursor.le32(w) || !m_cursor.le32(h) || !m_cursor.le16(planes) || !m_cursor.le16(bits) ||
            !m_cursor.le32(m_compression) || !m_cursor.le32(image_size) || !m_cursor.le32(x_ppm) ||
            !m_cursor.le32(y_ppm) || !m_cursor.le32(m_colours_used) || !m_cursor.le32(important))
            return false;
        width = int32_t(w), height = int32_t(h);
        // The longer headers extend the 40-byte one: from 52 bytes on there are three colour
        // masks, from 56 an alpha mask. Of a 108-byte header 56 bytes have then been read, and the
        // remaining 52 are skipped.
        if (m_header_size > 51 && (!m_cursor.le32(m_masks[0]) || !m_cursor.le32(m_masks[1]) ||
                                   !m_cursor.le32(m_masks[2])))
            return false;
        if (m_header_size > 55 && !m_cursor.le32(m_masks[3]))
            return false;
        if (m_header_size > 107 && !m_cursor.skip(m_header_size - 56))
            return false;
    } else {
        return false;
    }
    if (planes != 1 || m_compression > kCompressionBitFields)
        return false;
    // A 40-byte header has no room for masks, so they follow it as three extra words. They must be
    // consumed here or they would be taken for colours or pixels.
    if (m_compression == kCompressionBitFields && m_header_size == 40 &&
        (!m_cursor.le32(m_masks[0]) || !m_cursor.le32(m_masks[1]) || !m_cursor.le32(m_masks[2])))
        return false;
    m_bits = bits;
    // Plain 16-bit pixels are 5-5-5 with an unused top bit. Turning them into a bit-field picture
    // with those masks lets readBitFields handle them, and readUncompressed has no 16-bit case.
    if (m_compression == kCompressionNone && bits == 16) {
        m_compression = kCompressionBitFields;
        m_masks[0] = 0x7C00, m_masks[1] = 0x03E0, m_masks[2] = 0x001F, m_masks[3] = 0;
    }
    // Depths without a pixel rule of their own would read past their rows.
    if (m_compression == kCompressionNone && bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24 &&
        bits != 32)
        return false;
    // readBitFields assembles pixels from whole bytes, up to the four that fit its 32-bit value.
    if (m_compression == kCompressionBitFields && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    // A negative height marks top-down rows. The smallest 32-bit value is refused, as its
    // magnitude is no valid signed height.
    if (height < 0 && !m_os2) {
        if (height == INT32_MIN)
            return false;
        m_top_down = true;
        height = -height;
    }
    // This runs before the sizes are stored, so the row and buffer arithmetic in loadFrames works
    // on nonzero, capped dimensions.
    if (width <= 0 || height <= 0 || !KvImageSizeIsWithinCap(uint64_t(width), uint64_t(height)))
        return false;
    m_width = r_width = uint32_t(width);
    m_height = r_height = uint32_t(height);
    r_frame_count = 1;
    return true;
}

bool BmpLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    if (m_bits <= 8) {
        // A colour count of 0 stands for the full table of the depth: 4 bits give 16 entries, 64
        // bytes long, or 48 with the 12-byte header. The sum is done in 64 bits so that a huge
        // declared count cannot wrap past the length check.
        uint64_t entries = m_colours_used != 0 ? m_colours_used : uint64_t(1) << m_bits;
        uint32_t entry_size = m_os2 ? 3 : 4;
        if (entries * entry_size > m_cursor.left())
            return false;
        for (uint64_t i = 0; i < entries; i++) {
            const uint8_t *entry = m_cursor.here() + i * entry_size;
            // Entries past 256 are not kept, but they are still skipped below, since the pixels
            // begin after the whole table. Entries are stored blue, green, red.
            if (i < 256)
                m_table[i] = 0xFF000000u | uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
        }
        m_cursor.skip(entries * entry_size);
        m_table_count = uint32_t(std::min<uint64_t>(entries, 256));
    }
    // A gap between the table and the pixels is skipped when the offset
    // points inside the data.
    if (m_file_header && m_offset > m_cursor.position() && m_offset < m_size)
        m_cursor.seek(m_offset);
    KvImageBitmap *bitmap = nullptr;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
    // 16 bytes. Checking all rows at once here is what lets the two row readers index without
    // bounds checks. RLE data has no size known beforehand, so readRle checks as it goes.
    uint64_t row_bytes = (uint64_t(m_bits) * m_width + 31) / 32 * 4;
    if ((m_compression == kCompressionNone || m_compression == kCompressionBitFields) &&
        row_bytes * m_height > m_cursor.left())
        return false;
    if (!KvImageBitmapCreate(m_width, m_height, bitmap))
        return false;
    // RLE streams may leave pixels unwritten, and those must read as transparent.
    KvImageBitmapClear(bitmap);
    bitmap->has_transparency = false;
    bool read = false;
    switch (m_compression) {
    case kCompressionNone:
        read = readUncompressed(bitmap);
        break;
    case kCompressionRle8:
    case kCompressionRle4:
        read = readRle(bitmap);
        break;
    default:
        read = readBitFields(bitmap);
        break;
    }
    if (!read) {
        KvImageBitmapFree(bitmap);
        return false;
    }
    return KvImageSingleFrame(bitmap, r_frames, r_count);
}

bool BmpLoader::readUncompressed(KvImageBitmap *bitmap) {
    size_t row_bytes = size_t((uint64_t(m_bits) * m_width + 31) / 32 * 4);
    for (uint32_t stored = 0; stored < m_height; stored++) {
        const uint8_t *row = m_cursor.here();
        uint32_t *out = rowAt(bitmap, stored);
        for (uint32_t x = 0; x < m_width; x++) {
            if (m_bits <= 8) {
                uint32_t per_byte = 8 / m_bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0; at 1 bit, x = 9 takes byte 1 shifted by 6.
                uint32_t shift = 8 - m_bits * (x % per_byte + 1);
                uint32_t index = (row[x / per_byte] >> shift) & ((1u << m_bits) - 1);
                out[x] = index < m_table_count ? m_table[index] : 0;
            } else if (m_bits == 24) {
                const uint8_t *p = row + size_t(x) * 3;
                out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            } else {
                // The fourth byte is ignored and the pixel made opaque; only an alpha mask,
                // through readBitFields, brings in stored alpha.
                const uint8_t *p = row + size_t(x) * 4;
                out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
        m_cursor.skip(row_bytes);
    }
    KvImageBitmapCheckTransparency(bitmap);
    return true;
}

// Reads byte pairs until the end-of-bitmap code. Data that runs out before that code fails the
// whole picture, and loadFrames then frees the bitmap.
bool BmpLoader::readRle(KvImageBitmap *bitmap) {
    bool four = m_compression == kCompressionRle4;
    uint64_t x = 0, row = 0;
    // x advances even when nothing is drawn, so a run that passes the right edge is cut off there
    // and does not wrap to the next row. The 64-bit positions do not overflow on long streams.
    auto put = [&](uint32_t index) {
        if (index < m_table_count && x < m_width && row < m_height)
            rowAt(bitmap, uint32_t(row))[x] = m_table[index];
        x++;
    };
    for (;;) {
        uint8_t first, second;
        if (!m_cursor.u8(first) || !m_cursor.u8(second))
            return false;
        // A nonzero first byte repeats the second. In RLE4 its two halves alternate: 5 and 0x12
        // give the indices 1, 2, 1, 2, 1.
        if (first > 0) {
            for (uint32_t i = 0; i < first; i++)
                put(four ? (i % 2 == 0 ? second >> 4 : second & 15) : second);
            continue;
        }
        // After a zero byte, 0 ends the row, 1 ends the bitmap, 2 moves right and on by rows, and
        // larger values give the length of a literal run.
        if (second == 0) {
            x = 0, row++;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            uint8_t dx, dy;
            if (!m_cursor.u8(dx) || !m_cursor.u8(dy))
                return false;
            x += dx, row += dy;
        } else {
            // Literal runs are padded to an even length: 5 pixels in RLE4 take 3 bytes, and 4 are
            // skipped.
            size_t bytes = four ? (second + 1u) / 2 : second;
            if (bytes > m_cursor.left())
                return false;
            const uint8_t *run = m_cursor.here();
            for (uint32_t i = 0; i < second; i++)
                put(four ? (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 15) : run[i]);
            m_cursor.skip(bytes + (bytes & 1));
        }
    }
    // Pixels the stream skipped stay transparent.
    KvImageBitmapCheckTransparency(bitmap);
    return true;
}

bool BmpLoader::readBitFields(KvImageBitmap *bitmap) {
    size_t row_bytes = size_t((uint64_t(m_bits) * m_width + 31) / 32 * 4);
    uint32_t pixel_bytes = m_bits / 8;
    for (uint32_t stored = 0; stored < m_height; stored++) {
        const uint8_t *row = m_cursor.here();
        uint32_t *out = rowAt(bitmap, stored);
        for (uint32_t x = 0; x < m_width; x++) {
            uint32_t v = 0;
            // Builds the pixel low byte first, which is the order the masks assume.
            for (uint32_t i = 0; i < pixel_bytes; i++)
                v |= uint32_t(row[size_t(x) * pixel_bytes + i]) << (8 * i);
            uint32_t alpha = m_masks[3] == 0 ? 255 : Field(v, m_masks[3]);
            out[x] = alpha << 24 | Field(v, m_masks[0]) << 16 | Field(v, m_masks[1]) << 8 | Field(v, m_masks[2]);
        }
        m_cursor.skip(row_bytes);
    }
    // Without an alpha mask the loop gave each pixel an alpha of 255, so the flags can be set
    // without a scan.
    if (m_masks[3] != 0)
        KvImageBitmapCheckTransparency(bitmap);
    else
        bitmap->has_transparency = bitmap->has_alpha = false;
    return true;
}

} // namespace

// file_header is true when the stream starts with the file header and false when it starts
// directly with the DIB.
KvImageLoader *KvImageBmpLoaderNew(KvIoHandle *stream, bool file_header) {
    return new BmpLoader(stream, file_header);
}
