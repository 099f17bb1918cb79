/*
 * Prepares what a file dialog starts with: its filter list and its initial folder and file name. A
 * filter list is a row of strings, label then pattern, each ended by a null and the whole closed
 * by another. KvWinPlainFilter and KvWinTypesFilter build such lists from two kinds of input, and
 * KvWinFilterStrings takes one apart. KvWinDialogStartOf resolves the initial path and checks on
 * disk which folder exists.
 */
#include "platform/windows/engine/win_dialog_filters.h"

#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/windows/engine/win_system.h"

namespace {

// The result has at least one part, even for an empty text, so callers may read the first without
// a check. A trailing separator gives an empty last part.
std::vector<std::u16string> Split(const std::u16string &text, char16_t separator) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos)
            return parts;
        start = end + 1;
    }
}

bool FolderExists(const std::u16string &path) {
    KvAutoString engine;
    return KvWinStringOf(path, engine.OutRef()) && KvSysFileOrFolderExists(engine, false);
}

} // namespace

std::u16string KvWinPlainFilter(const std::u16string &filter) {
    if (filter.empty())
        return std::u16string(u"All Files (*.*)") + u'\0' + u"*.*" + u'\0' + u'\0';
    std::u16string result = filter;
    // Without a separator the text serves as both label and pattern: "*.txt" gives the pair
    // "*.txt", "*.txt".
    if (filter.find_first_of(u"\n,") == std::u16string::npos)
        result += u'\0' + filter;
    result += u'\0';
    for (char16_t &unit : result)
        if (unit == u'\n' || unit == u',')
            unit = 0;
    return result + u'\0';
}

std::u16string KvWinTypesFilter(const std::vector<std::u16string> &types) {
    std::u16string result;
    for (const std::u16string &type : types) {
        if (type.empty())
            continue;
        std::vector<std::u16string> parts = Split(type, u'|');
        if (!result.empty())
            result += u'\0';
        result += parts[0];
        result += u'\0';
        // A type without extensions matches all files, but keeps its own label.
        if (parts.size() < 2 || parts[1].empty()) {
            result += u"*.*";
            continue;
        }
        // "Text|txt,md" gives the label "Text" and the pattern "*.txt;*.md".
        std::vector<std::u16string> extensions = Split(parts[1], u',');
        for (size_t index = 0; index < extensions.size(); index++)
            result += (index == 0 ? u"*." : u";*.") + extensions[index];
    }
    if (result.empty())
        return std::u16string(u"All Files") + u'\0' + u"*.*" + u'\0' + u'\0';
    return result + u'\0' + u'\0';
}

std::vector<std::u16string> KvWinFilterStrings(const std::u16string &filter) {
    std::vector<std::u16string> strings;
    size_t start = 0;
    // An empty string marks the end of the list; a last string without its null is still taken.
    while (start < filter.size() && filter[start] != 0) {
        size_t end = filter.find(u'\0', start);
        if (end == std::u16string::npos)
            end = filter.size();
        strings.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

bool KvWinDialogStartOf(KvStringRef initial, bool save, KvWinDialogStart &r_start) {
    // Cleared first, so a null or empty path succeeds with nothing preset and a failure leaves no
    // old values.
    r_start = KvWinDialogStart();
    std::u16string path;
    if (initial == nullptr || KvStringIsEmpty(initial))
        return true;
    if (!KvWinWideOf(initial, path))
        return false;
    for (char16_t &unit : path)
        if (unit == u'\\')
            unit = u'/';
    KvAutoString slashed, resolved;
    std::u16string full;
    if (!KvWinStringOf(path, slashed.OutRef()) || !KvSysResolvePathFully(slashed, resolved.OutRef()) ||
        !KvWinWideOf(resolved, full))
        return false;
    // A path that is itself a folder is opened as such, also when saving, and gives no file name.
    if (FolderExists(full)) {
        r_start.folder = full;
        return true;
    }
    size_t slash = full.rfind(u'/');
    std::u16string folder = slash != std::u16string::npos ? full.substr(0, slash) : std::u16string();
    if (save) {
        // A name without a folder is the name alone.
        size_t given = path.rfind(u'/');
        // The test is on the path as given, not the resolved one: "notes.txt" sets the name and no
        // folder, while "docs/notes.txt" sets "notes.txt" and goes on to try the folder.
        r_start.fileName = given == std::u16string::npos ? path : full.substr(slash + 1);
        if (given == std::u16string::npos)
            return true;
    }
    // A folder that doesn't exist is left unset, and the call still succeeds.
    if (!folder.empty() && FolderExists(folder))
        r_start.folder = folder;
    return true;
}
