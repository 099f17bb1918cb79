/*
 * Builds an inflated capsule in memory, one section after another, and compresses it with zlib.
 * The prologue, text, checksum and end methods each go through addSection, which appends to the
 * single buffer m_inflated, so the order of calls is the order in the capsule. addChecksum hashes
 * the buffer as it stands, so it belongs after the sections it covers. The free functions share
 * one Deflate helper and differ in the window bits and the padding they add.
 */
#include "tools/capsule/capsule_writer.h"

#include <zlib.h>

#include "engine/core/capsule_reader.h"
#include "foundation/kv_md5.h"

namespace {

void AppendBigEndian32(KvCapsuleBytes &x_bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        x_bytes.push_back(uint8_t(value >> shift));
}

// windowBits -15 for raw deflate, 31 for gzip.
bool Deflate(const KvCapsuleBytes &input, int windowBits, KvCapsuleBytes &r_output) {
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can complete
    // the stream; the buffer is cut to total_out afterwards.
    r_output.resize(deflateBound(&stream, uLong(input.size())));
    stream.next_in = const_cast<Bytef *>(input.data());
    stream.avail_in = uInt(input.size());
    stream.next_out = r_output.data();
    stream.avail_out = uInt(r_output.size());
    int result = deflate(&stream, Z_FINISH);
    r_output.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

}  // namespace

void KvCapsuleWriter::addSection(uint32_t type, const KvCapsuleBytes &body) {
    uint32_t length = uint32_t(body.size());
    bool extended = type > 0x7f || length > 0xffffff;
    // Type 200 with a 5-byte body gives C8 00 00 05, then the extension word 00 00 01 00, whose
    // upper 24 bits hold type >> 7.
    m_inflated.push_back(uint8_t((extended ? 0x80 : 0) | (type & 0x7f)));
    m_inflated.push_back(uint8_t(length >> 16));
    m_inflated.push_back(uint8_t(length >> 8));
    m_inflated.push_back(uint8_t(length));
    if (extended)
        AppendBigEndian32(m_inflated, ((type >> 7) << 8) | (length >> 24));
    m_inflated.insert(m_inflated.end(), body.begin(), body.end());
    // The length field holds the unpadded size, so a reader has to round up to find the next
    // header.
    while (m_inflated.size() % 4 != 0)
        m_inflated.push_back(0);
}

void KvCapsuleWriter::addPrologue(uint32_t bannerSeconds, uint32_t reserved) {
    KvCapsuleBytes body;
    AppendBigEndian32(body, bannerSeconds);
    AppendBigEndian32(body, reserved);
    addSection(kKvCapsuleSectionTypePrologue, body);
}

void KvCapsuleWriter::addTextSection(uint32_t type, const std::string &text) {
    KvCapsuleBytes body(text.begin(), text.end());
    body.push_back(0);
    addSection(type, body);
}

void KvCapsuleWriter::addChecksum() {
    KvCapsuleBytes digest(kKvMd5DigestSize);
    KvMd5Digest(m_inflated.data(), m_inflated.size(), digest.data());
    addSection(kKvCapsuleSectionTypeDigest, digest);
}

void KvCapsuleWriter::addEnd() {
    addSection(kKvCapsuleSectionTypeEnd, {});
}

bool KvCapsuleDeflate(const KvCapsuleBytes &inflated, KvCapsuleBytes &r_compressed) {
    return Deflate(inflated, -MAX_WBITS, r_compressed);
}

bool KvCapsuleCompress(const KvCapsuleBytes &inflated, KvCapsuleBytes &r_compressed) {
    if (!KvCapsuleDeflate(inflated, r_compressed))
        return false;
    // A 10-byte stream grows to 14, then to 16.
    r_compressed.insert(r_compressed.end(), 4, 0);
    while (r_compressed.size() % 4 != 0)
        r_compressed.push_back(0);
    return true;
}

bool KvCapsuleGzip(const KvCapsuleBytes &bytes, KvCapsuleBytes &r_compressed) {
    return Deflate(bytes, MAX_WBITS + 16, r_compressed);
}
