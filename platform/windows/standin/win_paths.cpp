// Drive C: is the Linux tree; names are case-exact as Linux has them.
#include "platform/windows/standin/win_posix.h"

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

bool StartsWith(const std::u16string &text, const char16_t *prefix) {
    // A text shorter than the prefix simply does not match.
    return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

} // namespace

bool KvStandinPosixPath(const WCHAR *path, std::string &r_posix) {
    std::u16string text = path != nullptr ? path : u"";
    if (text.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // "\\?\C:\x" goes on as "C:\x". The UNC form keeps its prefix, so the check for two leading
    // separators below refuses it.
    if (StartsWith(text, u"\\\\?\\") && !StartsWith(text, u"\\\\?\\UNC\\"))
        text.erase(0, 4);
    std::u16string rest;
    if (text.size() >= 2 && text[1] == u':') {
        // Only drive C:, and only rooted on it.
        if ((text[0] != u'C' && text[0] != u'c') || (text.size() > 2 && !IsSeparator(text[2])) ||
            text.size() == 2) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        // The drive goes and its separator stays: "C:\a\b" leaves "\a\b", which becomes "/a/b".
        rest = text.substr(2);
    } else if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1])) {
        // Two leading separators name a share or a device, and neither has a place in the Linux
        // tree.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    } else {
        rest = text;
    }
    for (char16_t &c : rest) {
        if (c == u'\\')
            c = u'/';
    }
    r_posix = KvStandinUtf8FromWide(rest);
    return true;
}

std::u16string KvStandinWindowsPath(const std::string &posix) {
    std::u16string text = KvStandinWideFromUtf8(posix);
    for (char16_t &c : text) {
        if (c == u'/')
            c = u'\\';
    }
    // Only a rooted path gets the drive: "/tmp/a" becomes "C:\tmp\a", while "a/b" becomes just
    // "a\b".
    if (!text.empty() && text[0] == u'\\')
        text.insert(0, u"C:");
    return text;
}
