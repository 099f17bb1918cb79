// File, folder and path operations of halvex-mac's system interface.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "mac_file_handle.h"
#include "mac_system.h"
#include "mac_text.h"

// Shared shape of rmdir, remove, chdir and MakeFolder: one zero-ended path in, 0 out on success.
typedef int (*PathCall)(const char *);

// A path that does not convert fails before the system is called, so nothing on disk is touched;
// any result of the call but 0 counts as failure.
static bool CallWithPath(KvStringRef path, PathCall call) {
    std::string text;
    return KvMacStringToUtf8(path, text) && call(text.c_str()) == 0;
}

// Gives mkdir, which wants a mode as well, the one-argument shape CallWithPath takes. The umask
// trims the 0777: under 022 the folder gets 0755.
static int MakeFolder(const char *path) {
    return mkdir(path, 0777);
}

bool KvMacSystem::createFolder(KvStringRef path) {
    return CallWithPath(path, MakeFolder);
}

bool KvMacSystem::deleteFolder(KvStringRef path) {
    return CallWithPath(path, rmdir);
}

bool KvMacSystem::deleteFile(KvStringRef path) {
    return CallWithPath(path, remove);
}

// Both names are converted before anything is renamed. An existing target file is replaced in one
// step; a target on another file system fails, as rename does not copy.
bool KvMacSystem::renameFile(KvStringRef from, KvStringRef to) {
    std::string a, b;
    return KvMacStringToUtf8(from, a) && KvMacStringToUtf8(to, b) && rename(a.c_str(), b.c_str()) == 0;
}

// The backup is a second name of the file, so the file keeps its name
// until a save renames the new one over it: a save killed at any moment
// leaves the old file or the new one, never neither. Where names cannot be
// linked, the plain rename the file exchange falls back to.
bool KvMacSystem::backupFile(KvStringRef file, KvStringRef backup) {
    std::string a, b;
    if (!KvMacStringToUtf8(file, a) || !KvMacStringToUtf8(backup, b))
        return false;
    // link does not replace an existing name, so a backup already there also leads to the rename,
    // which does.
    return link(a.c_str(), b.c_str()) == 0 || rename(a.c_str(), b.c_str()) == 0;
}

// A linked backup of a file still in place is only dropped.
bool KvMacSystem::unbackupFile(KvStringRef backup, KvStringRef file) {
    std::string a, b;
    if (!KvMacStringToUtf8(backup, a) || !KvMacStringToUtf8(file, b))
        return false;
    struct stat kept, current;
    // Equal device and inode mean both names lead to one file. rename does nothing and reports
    // success for two links to one file, so the backup name has to be removed with unlink.
    if (stat(a.c_str(), &kept) == 0 && stat(b.c_str(), &current) == 0 && kept.st_dev == current.st_dev &&
        kept.st_ino == current.st_ino)
        return unlink(a.c_str()) == 0;
    // Here the file is gone or is a different one, such as a new file left by a failed save; the
    // rename puts the backup in its place.
    return rename(a.c_str(), b.c_str()) == 0;
}

// Finder aliases do not exist here.
bool KvMacSystem::createAlias(KvStringRef, KvStringRef) {
    return false;
}

// Fails for every path and leaves the out parameter alone; only the result text varies. stat
// follows symbolic links, so a dangling one is reported as not found.
bool KvMacSystem::resolveAlias(KvStringRef alias, KvStringRef &) {
    std::string text;
    struct stat status;
    bool exists = KvMacStringToUtf8(alias, text) && !text.empty() && stat(text.c_str(), &status) == 0;
    KvEngineResultSetCString(exists ? "can't get alias" : "file not found");
    return false;
}

bool KvMacSystem::getCurrentFolder(KvStringRef &r_path) {
    char *folder = getcwd(nullptr, 0);
    if (folder == nullptr)
        return false;
    bool done = KvMacStringFromUtf8(folder, strlen(folder), r_path);
    free(folder);
    return done;
}

bool KvMacSystem::setCurrentFolder(KvStringRef path) {
    return CallWithPath(path, chdir);
}

// Counts the blocks open to unprivileged users on the volume of the current folder. The factors
// become doubles first so that the product cannot wrap around in an integer type.
double KvMacSystem::getFreeDiskSpace() {
    struct statvfs volume;
    if (statvfs(".", &volume) != 0)
        return 0;
    return static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
}

// Mount points of /proc/self/mounts, whose spaces and tabs are octal escapes.
static std::string DecodeMountField(const std::string &field) {
    std::string text;
    for (size_t index = 0; index < field.size(); index++) {
        // A backslash needs three more characters to be an escape. For \040 the value goes 0, 4,
        // 32, a space, so /mnt/My\040Disk becomes "/mnt/My Disk".
        if (field[index] == '\\' && index + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (size_t digit = 1; digit <= 3; digit++) {
                char c = field[index + digit];
                if (c < '0' || c > '7')
                    octal = false;
                else
                    value = value * 8 + (c - '0');
            }
            if (octal) {
                text.push_back(static_cast<char>(value));
                index += 3;
                continue;
            }
        }
        text.push_back(field[index]);
    }
    return text;
}

bool KvMacSystem::listVolumes(KvListRef &r_list) {
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef()))
        return false;
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    // The first two fields are separated by blanks, and getline takes the remaining fields so that
    // the next pass starts on a new line.
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        KvAutoString name;
        if (!KvMacStringFromUtf8(DecodeMountField(point), name.OutRef()) || !KvListAppend(list, name.Get()))
            return false;
    }
    r_list = list.Take();
    return true;
}

static bool StatPath(KvStringRef path, struct stat &r_status) {
    std::string text;
    return KvMacStringToUtf8(path, text) && !text.empty() && stat(text.c_str(), &r_status) == 0;
}

bool KvMacSystem::fileExists(KvStringRef path) {
    struct stat status;
    return StatPath(path, status) && !S_ISDIR(status.st_mode);
}

bool KvMacSystem::folderExists(KvStringRef path) {
    struct stat status;
    return StatPath(path, status) && S_ISDIR(status.st_mode);
}

bool KvMacSystem::isFileReadOnly(KvStringRef) {
    return false;
}

bool KvMacSystem::setFilePermissions(KvStringRef, uint16_t) {
    return true;
}

int32_t KvMacSystem::setUmask(int32_t mask) {
    return static_cast<int32_t>(umask(static_cast<mode_t>(mask)));
}

KvIoHandle *KvMacSystem::openFile(KvStringRef path, uint32_t mode) {
    if (mode != 4)
        return openFileEx(path, mode, false);
    std::string text;
    if (!KvMacStringToUtf8(path, text))
        return nullptr;
    FILE *stream = fopen(text.c_str(), "wb+");
    if (stream == nullptr)
        return nullptr;
    return new KvMacFileHandle(stream, false);
}

// A read-only mapping of the whole file, or null when it cannot be had.
static KvIoHandle *MapFile(const char *path) {
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    // mmap refuses a length of 0, so an empty file is left to the stream path, as are pipes,
    // devices and files above 4294967294 bytes.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 1 &&
        static_cast<uint64_t>(status.st_size) <= 4294967294u) {
        size_t length = static_cast<size_t>(status.st_size);
        void *address = mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
        if (address != MAP_FAILED)
            return new KvMacMappedFileHandle(descriptor, address, length);
    }
    close(descriptor);
    return nullptr;
}

KvIoHandle *KvMacSystem::openFileEx(KvStringRef path, uint32_t mode, bool mapAllowed) {
    std::string text;
    if (!KvMacStringToUtf8(path, text) || text.empty())
        return nullptr;
    // Only plain reading may be mapped, and both the caller and the global switch must agree. A
    // failed mapping is no error: the code goes on to fopen.
    if (mode == 0 && mapAllowed && g_useMemoryMapping) {
        if (KvIoHandle *mapped = MapFile(text.c_str()))
            return mapped;
    }
    if (mode == kKvOpenCreateNew) {
        // O_EXCL makes open fail when the name exists, so this mode never overwrites a file; 0600
        // keeps the new file to its owner.
        int descriptor = open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        FILE *created = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
        // fdopen takes the descriptor over only when it succeeds.
        if (created == nullptr && descriptor >= 0)
            close(descriptor);
        return created != nullptr ? new KvMacFileHandle(created, false) : nullptr;
    }
    FILE *stream = fopen(text.c_str(), "rb");
    if (mode != 0) {
        if (stream != nullptr)
            fclose(stream);
        static const char *const kModes[] = {"rb", "wb", "r+b", "ab"};
        // Modes above 3 have no entry in the table and go straight to the fallback. Mode 2 on a
        // missing file fails with r+b, and wb+ then creates it.
        stream = mode <= 3 ? fopen(text.c_str(), kModes[mode]) : nullptr;
        if (stream == nullptr)
            stream = fopen(text.c_str(), "wb+");
    }
    if (stream == nullptr)
        return nullptr;
    return new KvMacFileHandle(stream, false);
}

KvIoHandle *KvMacSystem::openStdFile(int32_t which, uint32_t mode) {
    static const char *const kModes[] = {"rb", "wb", "r+b", "ab"};
    if (mode > 3)
        return nullptr;
    FILE *stream = fdopen(which, kModes[mode]);
    if (stream == nullptr)
        return nullptr;
    // Pipes are read unbuffered too, so that what waits in them is all there
    // is to read.
    struct stat status;
    bool pipe = fstat(which, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    // Output is unbuffered so that it appears at once. setvbuf has to come before the first read
    // or write on the stream.
    if (mode == 1 || pipe)
        setvbuf(stream, nullptr, _IONBF, 0);
    return new KvMacFileHandle(stream, false);
}

// The folder for temporary files.
static std::string TemporaryFolder(void) {
    const char *folder = getenv("TMPDIR");
    std::string text = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // /var/tmp// becomes /var/tmp; the size test keeps a lone slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool KvMacSystem::getTemporaryFileName(KvStringRef &r_path) {
    std::string name = TemporaryFolder() + "/tmp." + std::to_string(getpid()) + ".XXXXXXXX";
    // mkstemp creates a file to settle on a name not in use; the file is removed again because the
    // caller gets a name, not an open file.
    int descriptor = mkstemp(name.data());
    bool made = descriptor >= 0;
    if (made) {
        close(descriptor);
        made = unlink(name.c_str()) == 0;
    }
    if (!made) {
        r_path = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
        return false;
    }
    return KvMacStringFromUtf8(name, r_path);
}

// Creation time where the file system records one, else 0.
static uint32_t BirthTime(int folder, const char *name) {
    struct statx extended;
    // The mask tells which fields were filled in; statx can succeed without a creation time.
    if (statx(folder, name, 0, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0)
        return static_cast<uint32_t>(extended.stx_btime.tv_sec);
    return 0;
}

bool KvMacSystem::listFolderEntries(KvStringRef folder, KvSystemListFolderEntriesCallback callback, void *context) {
    std::string path = ".";
    if (folder != nullptr && (!KvMacStringToUtf8(folder, path) || path.empty()))
        return false;
    DIR *directory = opendir(path.c_str());
    if (directory == nullptr)
        return false;
    bool done = true;
    while (struct dirent *item = readdir(directory)) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        struct stat status;
        // Follows a link first, so that its target is described; for a dangling link the second
        // call describes the link itself. An entry for which both fail, such as one deleted
        // meanwhile, is skipped without failing the listing.
        if (fstatat(dirfd(directory), item->d_name, &status, 0) != 0 &&
            fstatat(dirfd(directory), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        KvAutoString name;
        if (!KvMacStringFromUtf8(item->d_name, strlen(item->d_name), name.OutRef())) {
            done = false;
            break;
        }
        KvSystemFolderEntry entry = {};
        entry.name = name;
        entry.dataSize = static_cast<uint64_t>(status.st_size);
        entry.creationTime = BirthTime(dirfd(directory), item->d_name);
        entry.modificationTime = static_cast<uint32_t>(status.st_mtime);
        entry.accessTime = static_cast<uint32_t>(status.st_atime);
        entry.ownerId = status.st_uid;
        entry.groupId = status.st_gid;
        // Keeps the nine permission bits and drops the file type: octal 100644 gives 0644.
        entry.permissions = status.st_mode & 0777;
        entry.isFolder = S_ISDIR(status.st_mode);
        if (!callback(context, entry)) {
            done = false;
            break;
        }
    }
    // Failures inside the loop break instead of returning, so that the directory is closed on
    // every way out.
    closedir(directory);
    return done;
}

bool KvMacSystem::pathToNative(KvStringRef path, KvStringRef &r_native) {
    return KvStringCopy(path, r_native);
}

bool KvMacSystem::pathFromNative(KvStringRef native, KvStringRef &r_path) {
    return KvStringCopy(native, r_path);
}

// The home folder of a user, or of the current one for an empty name.
static bool HomeFolder(const std::string &user, std::string &r_home) {
    // The strings found lie in the local buffer, so pw_dir is copied before returning. An unknown
    // user can give 0 with a null result, hence both tests.
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    int failed = user.empty() ? getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found)
                              : getpwnam_r(user.c_str(), &entry, buffer, sizeof buffer, &found);
    if (failed != 0 || found == nullptr || found->pw_dir == nullptr)
        return false;
    r_home = found->pw_dir;
    return true;
}

bool KvMacSystem::resolvePath(KvStringRef path, KvStringRef &r_resolved) {
    std::string text;
    if (!KvMacStringToUtf8(path, text))
        return false;
    char *current = getcwd(nullptr, 0);
    if (current == nullptr)
        return false;
    std::string folder = current;
    free(current);
    if (text.empty())
        return KvMacStringFromUtf8(folder, r_resolved);
    if (text[0] == '~') {
        size_t slash = text.find('/');
        // For ~guest/docs slash is 6 and the user is "guest"; for ~/docs slash is 1 and the empty
        // name means the current user.
        std::string user = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string home;
        // An unknown user leaves the tilde in place, and the text is then taken as a name relative
        // to the current folder.
        if (HomeFolder(user, home))
            text = home + (slash == std::string::npos ? std::string() : text.substr(slash));
    }
    if (text[0] != '/')
        text = folder + (folder == "/" ? "" : "/") + text;
    struct stat status;
    // Only a path whose last part is a symbolic link goes through realpath, which resolves every
    // link on the way. Other paths, missing ones included, keep their . and .. parts, and a
    // dangling link fails.
    if (lstat(text.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        char *real = realpath(text.c_str(), nullptr);
        if (real == nullptr)
            return false;
        text = real;
        free(real);
    }
    return KvMacStringFromUtf8(text, r_resolved);
}

bool KvMacSystem::longFilePath(KvStringRef path, KvStringRef &r_long) {
    return KvStringCopy(path, r_long);
}

bool KvMacSystem::shortFilePath(KvStringRef path, KvStringRef &r_short) {
    return KvStringCopy(path, r_short);
}

bool KvMacSystem::resolveNativePath(KvStringRef, KvStringRef &) {
    return false;
}
