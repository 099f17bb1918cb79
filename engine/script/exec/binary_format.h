// The elements of a binary format string, shared by binaryEncode and
// binaryDecode: a letter, an optional "{encoding}" and a repeat count.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvBinaryFormatElement {
    KvUnichar letter;
    // "*" was given; count is then 0.
    bool star;
    // Saturates far above any data length.
    uint64_t count;
    // Native unless the element names its own.
    KvTextEncoding encoding;
};

class KvBinaryFormatReader {
public:
    explicit KvBinaryFormatReader(KvStringRef format);

    // False at the end of the format, or with r_malformed set when an
    // encoding clause has no "}" or names an unknown encoding.
    bool next(KvBinaryFormatElement &r_element, bool &r_malformed);

private:
    KvStringRef m_format;
    uint32_t m_length;
    uint32_t m_at;
};

// Truncation toward zero: to 32 bits (NaN, infinities and values outside
// the signed range give -2^31) and to 64 bits (likewise -2^63).
int32_t KvBinaryTruncate32(double value);
int64_t KvBinaryTruncate64(double value);
// Rounded to single precision; beyond its range gives an infinity.
float KvBinaryRoundToFloat(double value);
