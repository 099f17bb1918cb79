/*
 * Keeps a list of the font files added to the shared face table, each under its path and scope, so
 * that only a call giving the same pair takes one out again.
 */
#include "platform/macos/standin/ct_font_internal.h"

#include <vector>

namespace {

struct Registration {
    std::string path;
    CTFontManagerScope scope;
};

std::vector<Registration> s_registered;

} // namespace

bool CTFontManagerRegisterFontsForURL(const std::string &path, CTFontManagerScope scope) {
    if (!KvFontFileAdd(path))
        return false;
    s_registered.push_back({path, scope});
    return true;
}

bool CTFontManagerUnregisterFontsForURL(const std::string &path, CTFontManagerScope scope) {
    size_t k = 0;
    while (k < s_registered.size() && (s_registered[k].path != path || s_registered[k].scope != scope))
        k++;
    // The entry stays in the list when the table refuses the removal, so the call can be repeated.
    if (k == s_registered.size() || !KvFontFileRemove(path))
        return false;
    s_registered.erase(s_registered.begin() + long(k));
    return true;
}
