/*
 * Answers setting queries by scanning the stored manifest text afresh on each call. A query turns
 * its names into UTF-8, walks the tags while keeping a stack of open elements and their
 * namespaces, and copies the first match out as UTF-16. The text sits in one process-wide string
 * that the setter replaces, so it has to be set before a query can find anything.
 */
#include "platform/windows/standin/win_activation_context.h"

#include <map>
#include <string>
#include <vector>

#include "platform/windows/standin/win_posix.h"

namespace {

constexpr char kWindowsSettings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
// Deeper manifests are not read further.
constexpr size_t kMaxDepth = 64;

std::string &Manifest() {
    static std::string s_manifest;
    return s_manifest;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(const std::string &text) {
    size_t first = 0, last = text.size();
    while (first < last && IsSpace(text[first]))
        first++;
    while (last > first && IsSpace(text[last - 1]))
        last--;
    return text.substr(first, last - first);
}

// One start tag: its name and its attributes; false when it is malformed.
struct Tag {
    std::string name;
    std::map<std::string, std::string> attributes;
    bool empty = false;
};

// Expects the offset just after the "<" and leaves it just after the ">", even when the attributes
// then prove malformed. If there is no ">", the offset stays put.
bool ReadTag(const std::string &text, size_t &x_at, Tag &r_tag) {
    size_t end = text.find('>', x_at);
    if (end == std::string::npos)
        return false;
    std::string inside = text.substr(x_at, end - x_at);
    x_at = end + 1;
    r_tag.empty = !inside.empty() && inside.back() == '/';
    // The slash goes before the name is cut out, or "<a/>" would be named "a/".
    if (r_tag.empty)
        inside.pop_back();
    size_t at = 0;
    while (at < inside.size() && !IsSpace(inside[at]))
        at++;
    r_tag.name = inside.substr(0, at);
    while (at < inside.size()) {
        while (at < inside.size() && IsSpace(inside[at]))
            at++;
        size_t equals = inside.find('=', at);
        // Whatever is left without an equals sign, such as trailing spaces, ends the attributes
        // without failing the tag.
        if (equals == std::string::npos)
            break;
        std::string name = Trimmed(inside.substr(at, equals - at));
        size_t open = equals + 1;
        while (open < inside.size() && IsSpace(inside[open]))
            open++;
        if (open >= inside.size() || (inside[open] != '"' && inside[open] != '\''))
            return false;
        // The closing quote must be the same kind as the opening one, so the other kind may appear
        // inside the value.
        size_t close = inside.find(inside[open], open + 1);
        if (close == std::string::npos)
            return false;
        r_tag.attributes[name] = inside.substr(open + 1, close - open - 1);
        at = close + 1;
    }
    return !r_tag.name.empty();
}

// The namespaces in scope at each open element: prefix to name ("" the
// default one).
typedef std::map<std::string, std::string> Scope;

// The trimmed text of the first element of the namespace and local name
// inside a windowsSettings element; false when there is none.
bool FindSetting(const std::string &text, const std::string &space, const std::string &name, std::string &r_value) {
    // The empty scope at the bottom stands for the document itself, so scopes always holds one
    // entry more than locals. The two must be pushed and popped together.
    std::vector<Scope> scopes{Scope()};
    std::vector<std::string> locals;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        at++;
        if (at < text.size() && (text[at] == '?' || text[at] == '!')) {
            // A comment runs to "-->" because it may hold ">" or whole tags; stopping at the first
            // ">" would read those tags as real ones.
            bool comment = text.compare(at, 3, "!--") == 0;
            size_t end = comment ? text.find("-->", at + 3) : text.find('>', at);
            if (end == std::string::npos)
                return false;
            at = end + (comment ? 3 : 1);
            continue;
        }
        if (at < text.size() && text[at] == '/') {
            at = text.find('>', at);
            // Only the bottom scope is left here, so this end tag closes nothing. End tags are
            // matched by count, not by name.
            if (at == std::string::npos || scopes.size() <= 1)
                return false;
            scopes.pop_back();
            locals.pop_back();
            continue;
        }
        Tag tag;
        if (!ReadTag(text, at, tag) || scopes.size() > kMaxDepth)
            return false;
        // Starts as a copy of the parent's scope, so inner declarations override outer ones and
        // vanish when the element closes. They are added before the lookup because an element's
        // own xmlns applies to its own name.
        Scope scope = scopes.back();
        for (const auto &attribute : tag.attributes) {
            if (attribute.first == "xmlns")
                scope[""] = attribute.second;
            else if (attribute.first.compare(0, 6, "xmlns:") == 0)
                scope[attribute.first.substr(6)] = attribute.second;
        }
        size_t colon = tag.name.find(':');
        std::string prefix = colon == std::string::npos ? "" : tag.name.substr(0, colon);
        std::string local = colon == std::string::npos ? tag.name : tag.name.substr(colon + 1);
        auto found = scope.find(prefix);
        // Only the direct parent counts, by its local name; a setting nested one level deeper does
        // not match.
        bool inSettings = !locals.empty() && locals.back() == "windowsSettings";
        if (inSettings && local == name && found != scope.end() && found->second == space) {
            // An element closed in its own tag has no text, so end equals at and the value is
            // empty, yet found. Otherwise the text stops at the next tag of whichever kind.
            size_t end = tag.empty ? at : text.find('<', at);
            if (end == std::string::npos)
                return false;
            r_value = Trimmed(text.substr(at, end - at));
            return true;
        }
        if (!tag.empty) {
            scopes.push_back(scope);
            locals.push_back(local);
        }
    }
    return false;
}

} // namespace

void KvStandinSetApplicationManifest(const char *xml) {
    Manifest() = xml != nullptr ? xml : "";
}

BOOL QueryActCtxSettingsW(DWORD flags, HANDLE context, LPCWSTR settingsNamespace, LPCWSTR settingName,
                          LPWSTR buffer, SIZE_T bufferCount, SIZE_T *r_written) {
    if (flags != 0 || context != nullptr || settingName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string space = settingsNamespace != nullptr ? KvStandinUtf8FromWide(settingsNamespace) : kWindowsSettings2005;
    std::string value;
    if (!FindSetting(Manifest(), space, KvStandinUtf8FromWide(settingName), value)) {
        SetLastError(ERROR_SXS_KEY_NOT_FOUND);
        return FALSE;
    }
    std::u16string wide = KvStandinWideFromUtf8(value);
    // Set before the size check, so a caller can ask with a null buffer first. "true" reports 5:
    // four UTF-16 units and the terminator.
    if (r_written != nullptr)
        *r_written = wide.size() + 1;
    if (buffer == nullptr || bufferCount < wide.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return TRUE;
}
