/*
 * Steps through a binary format string one element at a time and holds the double conversions that
 * packing needs. next keeps its place in m_at and reads in a fixed order: letter, encoding clause,
 * then star or digits. It accepts any character as the letter and leaves it to the callers to
 * judge it. The conversions give a fixed result where a plain cast would be undefined.
 */
#include "engine/script/exec/binary_format.h"

#include <cfloat>
#include <cmath>

#include "engine/script/exec/text_encoding_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Counts stop growing here: far above any data, far below overflow.
constexpr uint64_t kCountCeiling = uint64_t(1) << 40;

} // namespace

// The format is held without a retain, so it must outlive the reader.
KvBinaryFormatReader::KvBinaryFormatReader(KvStringRef format)
    : m_format(format), m_length(KvStringGetLength(format)), m_at(0) {}

bool KvBinaryFormatReader::next(KvBinaryFormatElement &r_element, bool &r_malformed) {
    r_malformed = false;
    if (m_at >= m_length)
        return false;
    r_element.letter = KvStringGetCharAtIndex(m_format, m_at++);
    r_element.star = false;
    r_element.count = 1;
    r_element.encoding = KvTextEncodingGetNative();

    if (m_at < m_length && KvStringGetCharAtIndex(m_format, m_at) == '{') {
        uint32_t start = ++m_at;
        while (m_at < m_length && KvStringGetCharAtIndex(m_format, m_at) != '}')
            ++m_at;
        if (m_at == m_length) {
            r_malformed = true;
            return false;
        }
        KvAutoString name;
        if (!KvStringCopySubstring(m_format, KvIndexRange{start, m_at - start}, name.OutRef()) ||
            !KvStringsParseTextEncodingName(name, r_element.encoding)) {
            r_malformed = true;
            return false;
        }
        ++m_at;
    }

    if (m_at < m_length && KvStringGetCharAtIndex(m_format, m_at) == '*') {
        ++m_at;
        r_element.star = true;
        r_element.count = 0;
        return true;
    }
    if (m_at < m_length) {
        KvUnichar digit = KvStringGetCharAtIndex(m_format, m_at);
        if (digit >= '0' && digit <= '9') {
            uint64_t count = 0;
            while (m_at < m_length && (digit = KvStringGetCharAtIndex(m_format, m_at)) >= '0' && digit <= '9') {
                // At most 2^40 * 10 + 9 before the clamp, so the count cannot overflow; further
                // digits are still consumed.
                count = count * 10 + (digit - '0');
                if (count > kCountCeiling)
                    count = kCountCeiling;
                ++m_at;
            }
            r_element.count = count;
        }
    }
    return true;
}

int32_t KvBinaryTruncate32(double value) {
    // The negated test also catches NaN. The lower bound is -2^31 - 1 because -2147483648.5 still
    // truncates to -2^31.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(value);
}

int64_t KvBinaryTruncate64(double value) {
    // -2^63 - 1 has no double of its own; -2^63 itself takes the early return, which gives the
    // same value.
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
        return INT64_MIN;
    return int64_t(value);
}

float KvBinaryRoundToFloat(double value) {
    // A double beyond the float range has no defined conversion.
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return float(value);
}
