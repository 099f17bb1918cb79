// Helpers of the engine's own picture readers: a bounded cursor over the
// picture's bytes and a line reader for the text formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/media/image_loaders_internal.h"

class KvImageByteCursor {
public:
    KvImageByteCursor() = default;
    KvImageByteCursor(const uint8_t *bytes, size_t length) : m_bytes(bytes), m_length(length) {}
    size_t left() const { return m_length - m_position; }
    size_t position() const { return m_position; }
    const uint8_t *here() const { return m_bytes + m_position; }
    bool skip(uint64_t count) {
        if (count > left())
            return false;
        m_position += size_t(count);
        return true;
    }
    bool seek(size_t position) {
        if (position > m_length)
            return false;
        m_position = position;
        return true;
    }
    bool bytes(void *out, size_t count) {
        if (count > left())
            return false;
        std::memcpy(out, here(), count);
        m_position += count;
        return true;
    }
    bool u8(uint8_t &r) { return bytes(&r, 1); }
    bool le16(uint16_t &r) {
        uint8_t b[2];
        if (!bytes(b, 2))
            return false;
        r = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool le32(uint32_t &r) {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        r = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool be16(uint16_t &r) {
        uint8_t b[2];
        if (!bytes(b, 2))
            return false;
        r = uint16_t(b[0] << 8 | b[1]);
        return true;
    }
    bool be32(uint32_t &r) {
        uint8_t b[4];
        if (!bytes(b, 4))
            return false;
        r = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
        return true;
    }

private:
    const uint8_t *m_bytes = nullptr;
    size_t m_length = 0, m_position = 0;
};

// Lines split at line feeds, in pieces of at most a given length; a carriage
// return ending a line is dropped.
class KvImageLineReader {
public:
    KvImageLineReader(const uint8_t *bytes, size_t length, size_t piece)
        : m_bytes(bytes), m_length(length), m_piece(piece) {}
    bool next(std::string &r_line) {
        if (m_position >= m_length)
            return false;
        size_t start = m_position, end = start;
        while (end < m_length && m_bytes[end] != '\n' && end - start < m_piece)
            end++;
        size_t stop = end;
        if (end < m_length && m_bytes[end] == '\n')
            m_position = end + 1;
        else
            m_position = end;
        if (stop > start && m_bytes[stop - 1] == '\r' && (stop == m_length || m_bytes[stop] == '\n'))
            stop--;
        r_line.assign(reinterpret_cast<const char *>(m_bytes + start), stop - start);
        return true;
    }
    size_t left() const { return m_length - m_position; }

private:
    const uint8_t *m_bytes;
    size_t m_length, m_position = 0, m_piece;
};

// A base loader that reads the rest of its stream once, at the header.
class KvImageBufferedLoader : public KvImageLoader {
public:
    explicit KvImageBufferedLoader(KvIoHandle *stream) : KvImageLoader(stream) {}
    ~KvImageBufferedLoader() override;

protected:
    bool readAll();
    const uint8_t *m_data = nullptr;
    size_t m_size = 0;

private:
    void *m_buffer = nullptr;
};

// A whole decimal number filling the text; false when out of 64 bits.
bool KvImageParseDecimal(const std::string &text, uint64_t &r_value);
