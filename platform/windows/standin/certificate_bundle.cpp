/*
 * Turns a PEM text into a list of certificates, each with its DER bytes and validity times.
 * KvStandinReadCertificateBundle cuts out the text between each pair of markers, DecodeBase64
 * makes bytes of it, and ReadValidity walks the DER elements to the two dates, which ReadTime
 * converts to 100-nanosecond units since 1601. A block that fails any step is left out and reading
 * goes on after it.
 */
#include "platform/windows/standin/certificate_bundle.h"

#include <cstring>

namespace {

const char kBegin[] = "-----BEGIN CERTIFICATE-----";
const char kEnd[] = "-----END CERTIFICATE-----";

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

bool DecodeBase64(const std::string &text, std::vector<uint8_t> &r_bytes) {
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
            continue;
        int value = Base64Value(c);
        if (value < 0)
            return false;
        bits = (bits << 6) | uint32_t(value);
        count += 6;
        // A byte is ready once eight bits are waiting. For TWE= the first two letters give 12
        // bits, 1238, and 1238 >> 4 is 77; the 4 bits left over join the next letter. Older bits
        // still in the accumulator are cut off by the cast.
        if (count >= 8) {
            count -= 8;
            r_bytes.push_back(uint8_t(bits >> count));
        }
    }
    return !r_bytes.empty();
}

// One DER element within [at, end): its tag, and its contents' range.
struct Element {
    uint8_t tag;
    // Both are offsets into the whole buffer, so they serve directly as bounds for the children,
    // and end is where the next sibling starts.
    size_t start;
    size_t end;
};

bool ReadElement(const std::vector<uint8_t> &der, size_t at, size_t end, Element &r_element) {
    if (at + 2 > end)
        return false;
    r_element.tag = der[at];
    size_t length = der[at + 1];
    size_t position = at + 2;
    // With the high bit set, the low seven bits count the length bytes that follow: 82 01 0A means
    // two bytes and a length of 266. A count of zero, the indefinite form, is refused.
    if (length & 0x80) {
        size_t digits = length & 0x7F;
        if (digits == 0 || digits > 4 || position + digits > end)
            return false;
        length = 0;
        for (size_t index = 0; index < digits; index++)
            length = (length << 8) | der[position++];
    }
    // position is at most end here, so the subtraction cannot wrap, whereas adding a huge length
    // to position might.
    if (length > end - position)
        return false;
    r_element.start = position;
    r_element.end = position + length;
    return true;
}

// Counts days from 1970-01-01. Years are taken to start in March, which puts the leap day last.
// For 1970-01-01 the year becomes 1969, era 4 and day 135080 of it: 584388 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = unsigned(year - era * 400);
    unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + int64_t(dayOfEra) - 719468;
}

bool Digits(const uint8_t *text, size_t count, unsigned &r_value) {
    r_value = 0;
    for (size_t index = 0; index < count; index++) {
        if (text[index] < '0' || text[index] > '9')
            return false;
        r_value = r_value * 10 + unsigned(text[index] - '0');
    }
    return true;
}

// UTCTime "YYMMDDHHMMSSZ" or GeneralizedTime "YYYYMMDDHHMMSSZ".
bool ReadTime(const std::vector<uint8_t> &der, const Element &element, uint64_t &r_ticks) {
    const uint8_t *text = der.data() + element.start;
    size_t length = element.end - element.start;
    unsigned year = 0;
    size_t at = 0;
    if (element.tag == 0x17 && length == 13) {
        if (!Digits(text, 2, year))
            return false;
        // Two-digit years split at 50: 49 is 2049 and 50 is 1950.
        year += year >= 50 ? 1900 : 2000;
        at = 2;
    } else if (element.tag == 0x18 && length == 15) {
        if (!Digits(text, 4, year))
            return false;
        at = 4;
    } else {
        return false;
    }
    unsigned month, day, hour, minute, second;
    // The lengths tested above leave exactly 11 characters from at, so these fixed offsets stay
    // inside the element. A second of 60 is accepted and counts into the next minute.
    if (!Digits(text + at, 2, month) || !Digits(text + at + 2, 2, day) || !Digits(text + at + 4, 2, hour) ||
        !Digits(text + at + 6, 2, minute) || !Digits(text + at + 8, 2, second) || text[at + 10] != 'Z' ||
        month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // From 1970 to 1601 in seconds, then in 100-nanosecond units.
    r_ticks = uint64_t(seconds + 11644473600LL) * 10000000ULL;
    return true;
}

// Certificate: SEQUENCE { tbsCertificate SEQUENCE { [0] version?, serial,
// signature, issuer, validity SEQUENCE { notBefore, notAfter }, ... } ... }.
bool ReadValidity(const std::vector<uint8_t> &der, uint64_t &r_notBefore, uint64_t &r_notAfter) {
    Element certificate, tbs, field;
    if (!ReadElement(der, 0, der.size(), certificate) || certificate.tag != 0x30 ||
        !ReadElement(der, certificate.start, certificate.end, tbs) || tbs.tag != 0x30)
        return false;
    size_t at = tbs.start;
    if (!ReadElement(der, at, tbs.end, field))
        return false;
    // The version is optional; without it, the field just read is already the serial number.
    if (field.tag == 0xA0) {
        at = field.end;
        if (!ReadElement(der, at, tbs.end, field))
            return false;
    }
    // The serial number, the signature algorithm and the issuer.
    for (int skipped = 0; skipped < 3; skipped++) {
        at = field.end;
        if (!ReadElement(der, at, tbs.end, field))
            return false;
    }
    Element notBefore, notAfter;
    return field.tag == 0x30 && ReadElement(der, field.start, field.end, notBefore) &&
           ReadElement(der, notBefore.end, field.end, notAfter) && ReadTime(der, notBefore, r_notBefore) &&
           ReadTime(der, notAfter, r_notAfter);
}

} // namespace

std::vector<KvStandinBundleEntry> KvStandinReadCertificateBundle(const std::string &text) {
    std::vector<KvStandinBundleEntry> entries;
    size_t at = 0;
    for (;;) {
        size_t begin = text.find(kBegin, at);
        if (begin == std::string::npos)
            break;
        begin += std::strlen(kBegin);
        size_t end = text.find(kEnd, begin);
        // A block with no end marker ends the reading, and the entries found so far are kept.
        if (end == std::string::npos)
            break;
        at = end + std::strlen(kEnd);
        // Made anew for each block, because DecodeBase64 appends to the bytes it is given.
        KvStandinBundleEntry entry;
        if (DecodeBase64(text.substr(begin, end - begin), entry.encoded) &&
            ReadValidity(entry.encoded, entry.notBefore, entry.notAfter))
            entries.push_back(std::move(entry));
    }
    return entries;
}
