// Shared pieces of the engine's own picture readers.
#include "engine/media/image_reader_support.h"

#include <cstdlib>

#include "engine/media/image_import.h"

// Reads the rest of a loader's stream into one heap buffer, which m_data points into until the
// destructor frees it, and parses strict unsigned decimal text.
KvImageBufferedLoader::~KvImageBufferedLoader() {
    free(m_buffer);
}

bool KvImageBufferedLoader::readAll() {
    uint32_t length = 0;
    if (!KvImageStreamReadRest(m_stream, m_buffer, length))
        return false;
    m_data = static_cast<const uint8_t *>(m_buffer);
    m_size = length;
    return true;
}

bool KvImageParseDecimal(const std::string &text, uint64_t &r_value) {
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Tested before the multiply, so value * 10 plus a digit cannot wrap.
        if (value > (UINT64_MAX - 9) / 10)
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    r_value = value;
    return true;
}
