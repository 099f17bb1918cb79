// Writes capsules: sections with four-byte aligned headers and zero padding,
// an MD5 checksum section over everything before it, and the raw deflate
// stream the players read, padded for the reader's four-byte input units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> KvCapsuleBytes;

class KvCapsuleWriter {
public:
    // A section of any type and length; the header is extended when the
    // type is above 127 or the length above 16,777,215.
    void addSection(uint32_t type, const KvCapsuleBytes &body);
    // Banner seconds and the reserved word (0 in packaged capsules).
    void addPrologue(uint32_t bannerSeconds, uint32_t reserved = 0);
    // A body of text followed by one NUL.
    void addTextSection(uint32_t type, const std::string &text);
    // The MD5 digest of every byte written before this section.
    void addChecksum();
    void addEnd();

    // The inflated capsule so far (mutable, so that tests can damage it).
    KvCapsuleBytes &inflated() { return m_inflated; }

private:
    KvCapsuleBytes m_inflated;
};

// The bare raw deflate stream.
bool KvCapsuleDeflate(const KvCapsuleBytes &inflated, KvCapsuleBytes &r_compressed);
// Raw deflate of the inflated capsule, then four zero bytes and zero bytes up
// to a multiple of four. False when zlib fails.
bool KvCapsuleCompress(const KvCapsuleBytes &inflated, KvCapsuleBytes &r_compressed);
// The gzip form a banner stack is stored in.
bool KvCapsuleGzip(const KvCapsuleBytes &bytes, KvCapsuleBytes &r_compressed);
