/*
 * Writes a flat dictionary as an XML property list and reads the same form back. The writer joins
 * a fixed header, one line per entry and a trailer. The reader walks the bytes once with a cursor
 * that either consumes an expected literal or stays put, and it gives up at the first thing it
 * doesn't expect. White space may vary between elements, but other XML, such as comments,
 * attributes or nested dictionaries, is refused.
 */
#include "platform/macos/standin/pm_plist.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
const char kTrailer[] = "</dict>\n</plist>\n";

void Append(std::vector<uint8_t> &x_data, const std::string &text) {
    x_data.insert(x_data.end(), text.begin(), text.end());
}

// Escapes just the three characters that Reader::content turns back; "a<b" becomes "a&lt;b".
// Quotes can stay as they are because the text never lands in an attribute.
std::string Escape(const std::string &text) {
    std::string escaped;
    for (char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

// A cursor over the caller's bytes, which are neither copied nor null-terminated: every read is
// bounded by m_left, and the buffer has to outlive the reader.
class Reader {
public:
    Reader(const uint8_t *data, size_t length) : m_text(reinterpret_cast<const char *>(data)), m_left(length) {}

    void skipSpace() {
        while (m_left > 0 && (*m_text == ' ' || *m_text == '\n' || *m_text == '\t' || *m_text == '\r'))
            advance(1);
    }
    // Moves on only after a full match, so a caller can try one literal after another at the same
    // place.
    bool literal(const char *text) {
        size_t length = std::strlen(text);
        if (m_left < length || std::memcmp(m_text, text, length) != 0)
            return false;
        advance(length);
        return true;
    }
    // The text up to the next '<', unescaped.
    bool content(std::string &r_text) {
        r_text.clear();
        while (m_left > 0 && *m_text != '<') {
            if (*m_text == '&') {
                if (literal("&amp;"))
                    r_text += '&';
                else if (literal("&lt;"))
                    r_text += '<';
                else if (literal("&gt;"))
                    r_text += '>';
                else
                    return false;
                // The matching literal() has already moved past the entity.
                continue;
            }
            r_text += *m_text;
            advance(1);
        }
        // The '<' stays unread for the closing tag. Running out of input before one is a failure.
        return m_left > 0;
    }
    bool atEnd() const { return m_left == 0; }

private:
    void advance(size_t count) {
        m_text += count;
        m_left -= count;
    }
    const char *m_text;
    size_t m_left;
};

bool ParseInteger(const std::string &text, int64_t &r_value) {
    // 20 characters hold the longest value, -9223372036854775808.
    if (text.empty() || text.size() > 20)
        return false;
    char *end = nullptr;
    // strtoll reports overflow only through errno, which may still hold an older error.
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // The first character is checked because strtoll would also take leading spaces or a plus
    // sign. A lone "-" fails because end stays on it.
    if (errno != 0 || *end != '\0' || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    r_value = value;
    return true;
}

bool ParseReal(const std::string &text, double &r_value) {
    if (text.empty() || text.size() > 40)
        return false;
    char *end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan" and turns 1e999 into infinity; isfinite refuses all three.
    if (*end != '\0' || !std::isfinite(value))
        return false;
    r_value = value;
    return true;
}

// On false, r_value may be partly filled, so the caller has to drop it.
bool ReadValue(Reader &reader, KvPMPlistValue &r_value) {
    std::string text;
    if (reader.literal("<integer>")) {
        r_value.kind = KvPMPlistValue::kInteger;
        return reader.content(text) && ParseInteger(text, r_value.integer) && reader.literal("</integer>");
    }
    if (reader.literal("<real>")) {
        r_value.kind = KvPMPlistValue::kReal;
        return reader.content(text) && ParseReal(text, r_value.real) && reader.literal("</real>");
    }
    if (reader.literal("<string>")) {
        r_value.kind = KvPMPlistValue::kString;
        return reader.content(r_value.text) && reader.literal("</string>");
    }
    return false;
}

} // namespace

void KvPMPlistWrite(const KvPMPlist &plist, std::vector<uint8_t> &r_data) {
    r_data.clear();
    Append(r_data, kHeader);
    // The map is sorted by key, so equal dictionaries give equal bytes.
    for (const auto &[key, value] : plist) {
        Append(r_data, "<key>" + Escape(key) + "</key>");
        char number[64];
        switch (value.kind) {
        case KvPMPlistValue::kInteger:
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value.integer));
            Append(r_data, std::string("<integer>") + number + "</integer>\n");
            break;
        case KvPMPlistValue::kReal:
            // 17 significant digits are enough for a double to read back as exactly the same
            // value.
            std::snprintf(number, sizeof number, "%.17g", value.real);
            Append(r_data, std::string("<real>") + number + "</real>\n");
            break;
        case KvPMPlistValue::kString:
            Append(r_data, "<string>" + Escape(value.text) + "</string>\n");
            break;
        }
    }
    Append(r_data, kTrailer);
}

bool KvPMPlistRead(const uint8_t *data, size_t length, KvPMPlist &r_plist) {
    if (data == nullptr)
        return false;
    Reader reader(data, length);
    if (!reader.literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
        return false;
    reader.skipSpace();
    if (!reader.literal("<plist version=\"1.0\">"))
        return false;
    reader.skipSpace();
    if (!reader.literal("<dict>"))
        return false;
    // Filled locally and handed over at the very end, so r_plist keeps its old contents on any
    // failure.
    KvPMPlist plist;
    for (;;) {
        reader.skipSpace();
        if (reader.literal("</dict>"))
            break;
        std::string key;
        KvPMPlistValue value{};
        if (!reader.literal("<key>") || !reader.content(key) || !reader.literal("</key>"))
            return false;
        reader.skipSpace();
        if (!ReadValue(reader, value))
            return false;
        // A repeated key keeps its last value.
        plist[key] = std::move(value);
    }
    reader.skipSpace();
    if (!reader.literal("</plist>"))
        return false;
    reader.skipSpace();
    if (!reader.atEnd())
        return false;
    r_plist = std::move(plist);
    return true;
}

// Like its two siblings, converts nothing and leaves r_value alone on false: an entry stored as a
// real isn't found as an integer.
bool KvPMPlistGetInteger(const KvPMPlist &plist, const char *key, int64_t &r_value) {
    auto entry = plist.find(key);
    if (entry == plist.end() || entry->second.kind != KvPMPlistValue::kInteger)
        return false;
    r_value = entry->second.integer;
    return true;
}

bool KvPMPlistGetReal(const KvPMPlist &plist, const char *key, double &r_value) {
    auto entry = plist.find(key);
    if (entry == plist.end() || entry->second.kind != KvPMPlistValue::kReal)
        return false;
    r_value = entry->second.real;
    return true;
}

bool KvPMPlistGetString(const KvPMPlist &plist, const char *key, std::string &r_value) {
    auto entry = plist.find(key);
    if (entry == plist.end() || entry->second.kind != KvPMPlistValue::kString)
        return false;
    r_value = entry->second.text;
    return true;
}
