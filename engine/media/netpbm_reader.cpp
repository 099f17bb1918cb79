// The netpbm reader: P1-P6, ASCII and raw, 8 and 16-bit samples.
#include <string>

#include "engine/media/image_reader_support.h"

namespace {

// Reads a netpbm image into a single opaque 32-bit bitmap. The header is read as text tokens that
// leave m_position on the byte after the last number, and the pixel pass goes on from there, so
// loadHeader must succeed before loadFrames runs. ASCII samples come through the same tokenizer,
// while raw samples are taken straight from the bytes, and both are brought to 8 bits per channel.
bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class NetpbmLoader : public KvImageBufferedLoader {
public:
    explicit NetpbmLoader(KvIoHandle *stream) : KvImageBufferedLoader(stream) {}
    KvImageFormat getFormat() const override { return kKvImageFormatNetpbmFile; }

protected:
    bool loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y, KvStringRef &,
                    uint32_t &r_frame_count, KvImageMetadata &) override;
    bool loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) override;

private:
    // The next token with comments cut out; false at the end of the data.
    bool token(std::string &r_token);
    // False at the end of the data as well as for a token that KvImageParseDecimal refuses.
    bool number(uint64_t &r_value) {
        std::string text;
        return token(text) && KvImageParseDecimal(text, r_value);
    }

    size_t m_position = 0;
    uint32_t m_type = 0;
    // Stays 1 for P1 and P4, whose headers have no maximum; an ASCII P1 sample is checked against
    // it.
    uint64_t m_maxval = 1;
};

bool NetpbmLoader::token(std::string &r_token) {
    r_token.clear();
    while (m_position < m_size) {
        uint8_t c = m_data[m_position];
        // A comment does not end a token by itself; the newline left behind it does, so 12#x
        // followed by a newline gives 12.
        if (c == '#') {
            while (m_position < m_size && m_data[m_position] != '\n')
                m_position++;
            continue;
        }
        // The white space that ends a token is not consumed, which loadFrames relies on for raw
        // data.
        if (IsSpace(c)) {
            if (!r_token.empty())
                return true;
            m_position++;
            continue;
        }
        r_token.push_back(char(c));
        m_position++;
    }
    return !r_token.empty();
}

bool NetpbmLoader::loadHeader(uint32_t &r_width, uint32_t &r_height, int32_t &r_hot_x, int32_t &r_hot_y,
                              KvStringRef &, uint32_t &r_frame_count, KvImageMetadata &) {
    if (!readAll())
        return false;
    std::string magic;
    if (!token(magic) || magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return false;
    m_type = uint32_t(magic[1] - '0');
    uint64_t width = 0, height = 0;
    if (!number(width) || !number(height))
        return false;
    if (m_type != 1 && m_type != 4 && !number(m_maxval))
        return false;
    if (width == 0 || height == 0 || m_maxval == 0 || m_maxval > 65535 || !KvImageSizeIsWithinCap(width, height))
        return false;
    m_width = r_width = uint32_t(width);
    m_height = r_height = uint32_t(height);
    r_hot_x = r_hot_y = 0;
    r_frame_count = 1;
    return true;
}

bool NetpbmLoader::loadFrames(KvImageFrame *&r_frames, uint32_t &r_count) {
    uint32_t samples = (m_type == 3 || m_type == 6) ? 3 : 1;
    bool raw = m_type >= 4, bitmap_type = m_type == 1 || m_type == 4;
    uint32_t sample_bits = m_type == 4 ? 1 : (m_type == 1 || m_maxval < 256) ? 8 : 16;
    // Rows of raw data are padded to whole bytes: a P4 row 10 pixels wide takes (10 + 7) / 8 = 2
    // bytes.
    uint64_t row_bytes = (uint64_t(samples) * m_width * sample_bits + 7) / 8;
    uint64_t total = uint64_t(samples) * m_width * m_height;
    if (raw) {
        // The one white space byte that ended the header.
        m_position++;
        // The position is tested first, since the unsigned subtraction would wrap if it were past
        // the end.
        if (m_position > m_size || row_bytes * m_height > m_size - m_position)
            return false;
    } else if (total > m_size - m_position) {
        // Every ASCII sample takes at least one byte.
        return false;
    }
    KvImageBitmap *bitmap = nullptr;
    if (!KvImageBitmapCreate(m_width, m_height, bitmap))
        return false;
    bitmap->has_transparency = bitmap->has_alpha = false;
    auto scale = [&](uint64_t v) -> uint32_t {
        // In the bitmap types 1 is black and 0 is white.
        if (bitmap_type)
            return v != 0 ? 0 : 255;
        // With a maximum of 15, a sample of 7 becomes 7 * 255 / 15 = 119.
        return uint32_t(v * 255 / m_maxval) & 0xFF;
    };
    std::string text;
    for (uint32_t y = 0; y < m_height; y++) {
        uint32_t *out = bitmap->data + size_t(y) * m_width;
        const uint8_t *row = raw ? m_data + m_position + size_t(y * row_bytes) : nullptr;
        for (uint32_t x = 0; x < m_width; x++) {
            uint32_t channel[3] = {0, 0, 0};
            for (uint32_t s = 0; s < samples; s++) {
                uint64_t v = 0;
                size_t index = size_t(x) * samples + s;
                if (!raw) {
                    if (!token(text) || !KvImageParseDecimal(text, v) || v > m_maxval) {
                        KvImageBitmapFree(bitmap);
                        return false;
                    }
                } else if (sample_bits == 1) {
                    // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
                    v = (row[index / 8] >> (7 - index % 8)) & 1;
                } else if (sample_bits == 8) {
                    v = row[index];
                } else {
                    // The high byte comes first: 0x01 0x2C is 300.
                    v = uint64_t(row[index * 2]) << 8 | row[index * 2 + 1];
                }
                channel[s] = scale(v);
            }
            // A lone sample fills the three channels, giving grey.
            if (samples == 1)
                channel[1] = channel[2] = channel[0];
            out[x] = 0xFF000000u | channel[0] << 16 | channel[1] << 8 | channel[2];
        }
    }
    return KvImageSingleFrame(bitmap, r_frames, r_count);
}

} // namespace

KvImageLoader *KvImageNetpbmLoaderNew(KvIoHandle *stream) {
    return new NetpbmLoader(stream);
}
