#include "platform/macos/engine/mac_font_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/macos/engine/mac_special_folders.h"
#include "platform/macos/engine/mac_text.h"
#include "platform/macos/standin/ct_standin.h"

namespace {

// Where a global file is linked, and what the link points at.
bool GlobalLink(const std::string &file, std::string &r_link, std::string &r_target) {
    std::string folder;
    if (!KvMacFindSpecialFolder("fonts", folder))
        return false;
    size_t slash = file.find_last_of('/');
    std::string leaf = slash == std::string::npos ? file : file.substr(slash + 1);
    if (leaf.empty())
        return false;
    char resolved[PATH_MAX];
    r_target = realpath(file.c_str(), resolved) != nullptr ? std::string(resolved) : file;
    r_link = folder + "/" + leaf;
    // The user's fonts folder is made on first use.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return true;
}

bool LinkPointsAt(const std::string &link, const std::string &target) {
    char buffer[PATH_MAX];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return length >= 0 && std::string(buffer, size_t(length)) == target;
}

} // namespace

bool KvMacFontRegisterFile(KvStringRef path, bool globally) {
    std::string file;
    if (!KvMacStringToUtf8(path, file) || file.empty())
        return false;
    if (!globally)
        return CTFontManagerRegisterFontsForURL(file, kCTFontManagerScopeProcess);
    std::string link, target;
    if (!GlobalLink(file, link, target))
        return false;
    // A file already there is never replaced.
    if (symlink(target.c_str(), link.c_str()) != 0)
        return false;
    if (!CTFontManagerRegisterFontsForURL(file, kCTFontManagerScopeUser)) {
        unlink(link.c_str());
        return false;
    }
    return true;
}

bool KvMacFontUnregisterFile(KvStringRef path, bool globally) {
    std::string file;
    if (!KvMacStringToUtf8(path, file) || file.empty())
        return false;
    if (!CTFontManagerUnregisterFontsForURL(file, globally ? kCTFontManagerScopeUser : kCTFontManagerScopeProcess))
        return false;
    std::string link, target;
    // Only our own link goes.
    if (globally && GlobalLink(file, link, target) && LinkPointsAt(link, target))
        unlink(link.c_str());
    return true;
}

bool KvMacFontLoadFile(KvStringRef path, bool globally, void *&r_handle) {
    if (!KvMacFontRegisterFile(path, globally))
        return false;
    r_handle = nullptr;
    return true;
}

bool KvMacFontUnloadFile(KvStringRef path, bool globally, void *) {
    return KvMacFontUnregisterFile(path, globally);
}
