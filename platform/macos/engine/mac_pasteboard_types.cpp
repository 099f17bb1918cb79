/*
 * Translates type names between the engine's form and the pasteboard's, and turns the bytes of a
 * URL into a path. A name of the form class:tag becomes a type identifier on the way out, and a
 * dynamic identifier becomes such a name on the way in. The functions share no state.
 */
#include "platform/macos/engine/mac_pasteboard_types.h"

#include "platform/macos/standin/pasteboard_types_standin.h"

namespace {

bool IsSchemeChar(unsigned char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// The -1 for a character that is no hex digit lets the caller reject a broken escape.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What a URL may hold unescaped.
bool IsUrlChar(unsigned char c) {
    return c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' &&
           c != '{' && c != '|' && c != '}';
}

} // namespace

std::string KvMacPasteboardTypeFromString(const std::string &type) {
    size_t colon = type.find(':');
    if (colon == std::string::npos)
        return type;
    // Splits at the first colon, so any later colon belongs to the tag.
    return KvStandinTypeIdentifierForTag(type.substr(0, colon), type.substr(colon + 1), kKvStandinTypeData);
}

std::string KvMacPasteboardStringFromType(const std::string &type) {
    if (type.compare(0, 4, "dyn.") != 0)
        return type;
    // The first class that yields a tag wins, so a type with both a MIME type and an extension is
    // named by its MIME type.
    for (const char *tagClass : {kKvStandinTagClassMimeType, kKvStandinTagClassPboardType, kKvStandinTagClassOSType,
                                 kKvStandinTagClassFilenameExtension}) {
        std::string tag = KvStandinTypePreferredTag(type, tagClass);
        if (!tag.empty())
            return std::string(tagClass) + ":" + tag;
    }
    return type;
}

bool KvMacPathOfUrl(const std::vector<uint8_t> &url, std::vector<uint8_t> &r_path) {
    size_t at = 0;
    while (at < url.size() && IsSchemeChar(url[at], at == 0))
        at++;
    if (at == 0 || at >= url.size() || url[at] != ':')
        return false;
    // The whole URL is checked before r_path is touched: one raw space or non-ASCII byte refuses
    // it.
    for (unsigned char c : url)
        if (!IsUrlChar(c))
            return false;
    at++;
    // The authority, when there is one, is not part of the path.
    if (at + 1 < url.size() && url[at] == '/' && url[at + 1] == '/') {
        at += 2;
        while (at < url.size() && url[at] != '/' && url[at] != '?' && url[at] != '#')
            at++;
    }
    r_path.clear();
    for (; at < url.size() && url[at] != '?' && url[at] != '#'; at++) {
        if (url[at] != '%') {
            r_path.push_back(url[at]);
            continue;
        }
        // Both digits must be present: "%20" gives 2 << 4 | 0 = 32, a space, while a trailing "%2"
        // fails.
        int high = at + 2 < url.size() ? HexValue(url[at + 1]) : -1;
        int low = at + 2 < url.size() ? HexValue(url[at + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        r_path.push_back(uint8_t(high << 4 | low));
        at += 2;
    }
    return true;
}
