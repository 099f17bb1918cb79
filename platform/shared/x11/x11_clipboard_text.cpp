/*
 * Converts clipboard text between UTF-8 and Latin-1, and file paths to and from URI lists, with no
 * state kept between calls. Both text directions pass through code points, which one helper
 * decodes and another encodes. Reading paths takes two calls: the list is split into URIs first,
 * then a file URI is decoded on its own. Since "%" is itself escaped on writing, an absolute path
 * comes back byte for byte.
 */
#include "platform/shared/x11/x11_clipboard_text.h"

namespace {

// The next code point of UTF-8 at the place; false at a bad sequence.
bool NextCodePoint(const std::string &text, size_t &at, uint32_t &r_point) {
    uint8_t lead = uint8_t(text[at]);
    // The lead byte's top bits tell how many bytes follow: 0xC3 >> 5 is 6, so one does. A stray
    // continuation byte such as 0x80 matches no case and gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (extra < 0 || at + size_t(extra) >= text.size())
        return false;
    // The mask keeps the lead's payload bits. For 0xC3 0xA9 it is 0x1F, leaving 3, and (3 << 6) |
    // 0x29 gives 0xE9.
    uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int index = 1; index <= extra; index++) {
        uint8_t next = uint8_t(text[at + size_t(index)]);
        if ((next & 0xC0) != 0x80)
            return false;
        point = (point << 6) | (next & 0x3F);
    }
    at += size_t(extra) + 1;
    r_point = point;
    return true;
}

void AppendUtf8(std::string &out, uint32_t point) {
    if (point < 0x80) {
        out.push_back(char(point));
    } else if (point < 0x800) {
        out.push_back(char(0xC0 | (point >> 6)));
        out.push_back(char(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(char(0xE0 | (point >> 12)));
        out.push_back(char(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (point & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (point >> 18)));
        out.push_back(char(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (point & 0x3F)));
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool KvX11Utf8ToLatin1(const std::string &utf8, std::string &r_latin1) {
    r_latin1.clear();
    for (size_t at = 0; at < utf8.size();) {
        uint32_t point = 0;
        // On failure r_latin1 keeps the characters converted so far, so callers must look at the
        // result first.
        if (!NextCodePoint(utf8, at, point) || point > 0xFF)
            return false;
        r_latin1.push_back(char(point));
    }
    return true;
}

std::string KvX11Latin1ToUtf8(const std::string &latin1) {
    std::string out;
    // Without the cast a signed char of 0xE9 would widen to a huge code point.
    for (char c : latin1)
        AppendUtf8(out, uint8_t(c));
    return out;
}

std::string KvX11UriListOfPaths(const std::vector<std::string> &paths) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string list;
    for (const std::string &path : paths) {
        list += "file://";
        for (char c : path) {
            uint8_t byte = uint8_t(c);
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
                list.push_back(c);
            } else {
                list.push_back('%');
                list.push_back(kHex[byte >> 4]);
                list.push_back(kHex[byte & 15]);
            }
        }
        list += "\r\n";
    }
    return list;
}

std::vector<std::string> KvX11UrisOfList(const std::string &list) {
    std::vector<std::string> uris;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(at, end - at);
        // Lines ended by a bare LF are taken as well as CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            uris.push_back(line);
        at = end + 1;
    }
    return uris;
}

bool KvX11PathOfFileUri(const std::string &uri, std::string &r_path) {
    static const std::string kScheme = "file://";
    if (uri.compare(0, kScheme.size(), kScheme) != 0)
        return false;
    // The host part (often empty) ends at the path's first slash.
    size_t start = uri.find('/', kScheme.size());
    if (start == std::string::npos)
        return false;
    r_path.clear();
    for (size_t at = start; at < uri.size(); at++) {
        // "%20" becomes 2 * 16 + 0 = 32, a space. A "%" without two hex digits after it is copied
        // as it stands.
        if (uri[at] == '%' && at + 2 < uri.size() && HexValue(uri[at + 1]) >= 0 && HexValue(uri[at + 2]) >= 0) {
            r_path.push_back(char(HexValue(uri[at + 1]) * 16 + HexValue(uri[at + 2])));
            at += 2;
        } else {
            r_path.push_back(uri[at]);
        }
    }
    return !r_path.empty();
}
