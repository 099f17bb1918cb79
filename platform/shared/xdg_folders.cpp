#include "platform/shared/xdg_folders.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum FolderDomain {
    kOnAppropriateDisk, // the system's folder; never created
    kUserDomain,        // the user's own; created when asked for by name
};

// How each folder is found: an XDG user-folder key with its default below the
// home folder, an XDG base variable, or a fixed path.
enum FolderSource {
    kUserDirectory,
    kBaseDirectory,
    kHome,
    kTemporary,
    kFixed,
};

struct SpecialFolder {
    const char *name;
    const char *type;
    FolderDomain domain;
    FolderSource source;
    const char *key;      // XDG key or variable
    const char *fallback; // below the home folder, or the fixed path
    const char *below;    // added after the folder found
};

// In the order names are tested.
const SpecialFolder kSpecialFolders[] = {
    {"desktop", "desk", kOnAppropriateDisk, kUserDirectory, "XDG_DESKTOP_DIR", "Desktop", ""},
    {"fonts", "font", kOnAppropriateDisk, kBaseDirectory, "XDG_DATA_HOME", ".local/share", "/fonts"},
    {"Preferences", "pref", kUserDomain, kBaseDirectory, "XDG_CONFIG_HOME", ".config", ""},
    {"temporary", "temp", kUserDomain, kTemporary, nullptr, nullptr, ""},
    {"system", "macs", kOnAppropriateDisk, kFixed, nullptr, "/usr", ""},
    {"home", "cusr", kUserDomain, kHome, nullptr, nullptr, ""},
    {"documents", "docs", kUserDomain, kUserDirectory, "XDG_DOCUMENTS_DIR", "Documents", ""},
    {"support", "asup", kUserDomain, kBaseDirectory, "XDG_DATA_HOME", ".local/share", ""},
};

} // namespace

static std::string HomeFolder(void) {
    const char *home = getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    struct passwd *entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// A key of user-dirs.dirs: KEY="$HOME/Folder" or KEY="/absolute".
static bool ReadUserDirectory(const char *key, std::string &r_path) {
    const char *config = getenv("XDG_CONFIG_HOME");
    std::string file = (config != nullptr && *config == '/' ? std::string(config) : HomeFolder() + "/.config") +
                       "/user-dirs.dirs";
    std::ifstream input(file);
    std::string line;
    std::string prefix = std::string(key) + "=\"";
    while (std::getline(input, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        size_t end = value.find('"');
        if (end == std::string::npos)
            return false;
        value.resize(end);
        if (value.compare(0, 5, "$HOME") == 0)
            value = HomeFolder() + value.substr(5);
        if (value.empty() || value[0] != '/')
            return false;
        r_path = value;
        return true;
    }
    return false;
}

static std::string FolderPath(const SpecialFolder &folder) {
    switch (folder.source) {
    case kUserDirectory: {
        std::string path;
        if (ReadUserDirectory(folder.key, path))
            return path;
        return HomeFolder() + "/" + folder.fallback;
    }
    case kBaseDirectory: {
        const char *base = getenv(folder.key);
        if (base != nullptr && *base == '/')
            return std::string(base) + folder.below;
        return HomeFolder() + "/" + folder.fallback + folder.below;
    }
    case kHome:
        return HomeFolder();
    case kTemporary: {
        const char *temporary = getenv("TMPDIR");
        std::string path = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }
    case kFixed:
        return folder.fallback;
    }
    return std::string();
}

// Makes the folder and any missing folders above it.
static void CreateFolder(const std::string &path) {
    struct stat status;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (stat(part.c_str(), &status) != 0)
            mkdir(part.c_str(), 0777);
        if (slash == std::string::npos)
            break;
    }
}

bool KvPlatformFindSpecialFolder(const std::string &name, std::string &r_path) {
    for (const SpecialFolder &folder : kSpecialFolders) {
        if (strcasecmp(name.c_str(), folder.name) != 0)
            continue;
        r_path = FolderPath(folder);
        if (folder.domain == kUserDomain)
            CreateFolder(r_path);
        return true;
    }
    // A four-character folder type: the system's folder, never created.
    if (name.size() == 4) {
        for (const SpecialFolder &folder : kSpecialFolders) {
            if (name == folder.type) {
                r_path = FolderPath(folder);
                return true;
            }
        }
    }
    return false;
}
