/*
 * Carries out Windows file, pipe, folder search, volume and file mapping calls with POSIX ones.
 * Paths go through KvStandinPosixPath on the way in, and failures come back as a Windows return
 * value plus a last error, mostly made from errno. A handle is a pointer to a heap object derived
 * from KvStandinObject: a file or pipe end, a folder search or a mapping. Each call casts the
 * handle to the kind it needs, and CloseHandle deletes the object, whose destructor gives up its
 * descriptors. Mapped views are not handles; they sit in a list of their own until
 * UnmapViewOfFile.
 */
#include "platform/windows/standin/win_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "platform/windows/standin/win_handles.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_share_modes.h"

// lockFd, set by CreateFileW from the share mode test, is closed whether or not the object owns
// fd.
KvStandinFile::~KvStandinFile() {
    if (ownsDescriptor && fd >= 0)
        close(fd);
    if (lockFd >= 0)
        close(lockFd);
}

// Null and INVALID_HANDLE_VALUE are sorted out first because dynamic_cast reads the object behind
// the pointer. A handle of another kind, such as a search, also gives null. The last error is set
// here, so callers just return their failure value.
KvStandinFile *KvStandinFileOf(HANDLE handle) {
    auto *file = handle == nullptr || handle == INVALID_HANDLE_VALUE
                     ? nullptr
                     : dynamic_cast<KvStandinFile *>(static_cast<KvStandinObject *>(handle));
    if (file == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

namespace {

// A folder search: the matching names, delivered in the folder's order.
struct Search : KvStandinObject {
    std::string folder;
    std::vector<std::string> names;
    // Index of the next name to deliver; FindNextFileW moves it on.
    size_t next = 0;
};

// Call it straight after the failing call, while errno is still that call's.
BOOL Fail(void) {
    KvStandinSetLastErrorFromErrno();
    return FALSE;
}

// A time of 0, the start of 1970, gives the added constant itself; one second later is 10000000
// more. The result is split into low and high halves.
FILETIME FileTimeOf(const struct timespec &time) {
    // Hundred-nanosecond units since 1601.
    uint64_t units = uint64_t(time.tv_sec) * 10000000u + uint64_t(time.tv_nsec) / 100u + 116444736000000000ull;
    return {DWORD(units & 0xFFFFFFFFu), DWORD(units >> 32)};
}

// Read-only means that the owner's write bit is off, and hidden that the name starts with a dot.
// FILE_ATTRIBUTE_NORMAL is used only when nothing else applies: ".profile" with mode 0644 is
// hidden and not normal.
DWORD AttributesOf(const struct stat &status, const std::string &name) {
    DWORD attributes = 0;
    if (S_ISDIR(status.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((status.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

std::string LastComponent(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies the text with its NUL when it fits: its length; else the size it
// needs with the NUL.
DWORD CopyOut(const std::u16string &text, LPWSTR buffer, DWORD size) {
    // A text of 3 units needs a size of 4: given 3 it returns 4 and copies nothing, given 4 it
    // copies and returns 3. A result below the size therefore means success.
    if (buffer == nullptr || text.size() >= size)
        return DWORD(text.size() + 1);
    memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return DWORD(text.size());
}

bool FillFindData(const std::string &folder, const std::string &name, WIN32_FIND_DATAW *r_data) {
    struct stat status;
    // stat follows links; when the target is missing, lstat describes the link itself, so a
    // dangling link is still listed. False only when both fail.
    if (stat((folder + "/" + name).c_str(), &status) != 0 && lstat((folder + "/" + name).c_str(), &status) != 0)
        return false;
    memset(r_data, 0, sizeof *r_data);
    r_data->dwFileAttributes = AttributesOf(status, name);
    // st_ctim is the time of the last status change, reported here in the creation field.
    r_data->ftCreationTime = FileTimeOf(status.st_ctim);
    r_data->ftLastAccessTime = FileTimeOf(status.st_atim);
    r_data->ftLastWriteTime = FileTimeOf(status.st_mtim);
    uint64_t size = S_ISDIR(status.st_mode) ? 0 : uint64_t(status.st_size);
    r_data->nFileSizeHigh = DWORD(size >> 32);
    r_data->nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
    std::u16string wide = KvStandinWideFromUtf8(name);
    // Longer names are cut to leave room for the NUL, which the memset above has already put in
    // place.
    size_t count = wide.size() < MAX_PATH - 1 ? wide.size() : MAX_PATH - 1;
    memcpy(r_data->cFileName, wide.data(), count * sizeof(WCHAR));
    return true;
}

// Copies the bytes and passes the permission bits to a newly created target, less the umask. An
// existing target is emptied first. False leaves errno for the caller's Fail.
bool CopyFile(const std::string &from, const std::string &to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat status;
    fstat(in, &status);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, status.st_mode & 07777);
    bool good = out >= 0;
    char buffer[65536];
    while (good) {
        ssize_t count = read(in, buffer, sizeof buffer);
        // Zero is the end of the file and a success; a negative count is a read error.
        if (count <= 0) {
            good = count == 0;
            break;
        }
        good = write(out, buffer, size_t(count)) == count;
    }
    // The closes below may change errno, so the value from the copy is put back after them.
    int saved = errno;
    close(in);
    // A write error may show up only at close, so a failing close fails the copy.
    if (out >= 0 && close(out) != 0)
        good = false;
    errno = saved;
    return good;
}

} // namespace

// Opens first, then refuses folders, then tests the share modes, and only then truncates. Each
// step that fails closes what the earlier ones opened.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD disposition,
                   DWORD, HANDLE) {
    std::string posix;
    if (!KvStandinPosixPath(path, posix))
        return INVALID_HANDLE_VALUE;
    // Descriptors are close-on-exec whatever the caller asks; the wish to inherit is kept in the
    // object's inheritable flag.
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) != 0 && (access & GENERIC_WRITE) != 0)
        flags |= O_RDWR;
    else if ((access & GENERIC_WRITE) != 0)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    // No O_TRUNC here: open would empty the file before the share modes were tested.
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: break;
    case OPEN_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    int fd = open(posix.c_str(), flags, 0666);
    if (fd < 0) {
        KvStandinSetLastErrorFromErrno();
        // The errno table gives ERROR_ALREADY_EXISTS for this, but CREATE_NEW on an existing file
        // reports ERROR_FILE_EXISTS.
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    // POSIX lets a folder be opened for reading, so it has to be refused here. Opening one for
    // writing already failed above with EISDIR, which maps to the same code.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The share modes are tested before a truncation can touch a file
    // another handle holds.
    int lockFd = -1;
    // Only regular files take part in share modes; for a pipe or device lockFd stays -1.
    if (S_ISREG(status.st_mode) && !KvStandinShareModeAcquire(posix, access, share, lockFd)) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && S_ISREG(status.st_mode) &&
        ftruncate(fd, 0) != 0) {
        KvStandinSetLastErrorFromErrno();
        close(fd);
        if (lockFd >= 0)
            close(lockFd);
        return INVALID_HANDLE_VALUE;
    }
    auto *file = new KvStandinFile(fd, S_ISFIFO(status.st_mode));
    file->lockFd = lockFd;
    file->inheritable = security != nullptr && security->bInheritHandle;
    return file;
}

// Works from the descriptor alone, so there is no name to judge hidden by, and read-only is not
// reported either.
BOOL GetFileInformationByHandle(HANDLE handle, BY_HANDLE_FILE_INFORMATION *r_information) {
    KvStandinFile *file = KvStandinFileOf(handle);
    struct stat status;
    if (file == nullptr || r_information == nullptr)
        return FALSE;
    if (fstat(file->fd, &status) != 0)
        return Fail();
    *r_information = BY_HANDLE_FILE_INFORMATION{};
    r_information->dwFileAttributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    r_information->ftCreationTime = FileTimeOf(status.st_ctim);
    r_information->ftLastAccessTime = FileTimeOf(status.st_atim);
    r_information->ftLastWriteTime = FileTimeOf(status.st_mtim);
    r_information->dwVolumeSerialNumber = DWORD(status.st_dev);
    // A file of 5 GiB gives 1 in the high half and 0x40000000 in the low one.
    r_information->nFileSizeHigh = DWORD(uint64_t(status.st_size) >> 32);
    r_information->nFileSizeLow = DWORD(status.st_size);
    r_information->nNumberOfLinks = DWORD(status.st_nlink);
    // The inode number, which together with the volume number identifies the file: two handles to
    // one file, even through different hard links, give the same pair.
    r_information->nFileIndexHigh = DWORD(uint64_t(status.st_ino) >> 32);
    r_information->nFileIndexLow = DWORD(status.st_ino);
    return TRUE;
}

// May return fewer bytes than asked. At the end of a regular file it succeeds with 0 read, which
// is how callers see the end. A read interrupted by a signal is tried again.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, DWORD *r_read, LPVOID) {
    if (r_read != nullptr)
        *r_read = 0;
    KvStandinFile *file = KvStandinFileOf(handle);
    if (file == nullptr)
        return FALSE;
    ssize_t done;
    do
        done = read(file->fd, buffer, count);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        return Fail();
    // A pipe with no writer left reads as broken once empty.
    if (done == 0 && count > 0 && file->pipe) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    if (r_read != nullptr)
        *r_read = DWORD(done);
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void *buffer, DWORD count, DWORD *r_written, LPVOID) {
    if (r_written != nullptr)
        *r_written = 0;
    KvStandinFile *file = KvStandinFileOf(handle);
    if (file == nullptr)
        return FALSE;
    DWORD total = 0;
    // write may take only part of the data, so the loop goes on from total until all is out. On
    // failure r_written still tells how much went through.
    while (total < count) {
        ssize_t done = write(file->fd, static_cast<const char *>(buffer) + total, count - total);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (r_written != nullptr)
                *r_written = total;
            // A write to a pipe without a reader reports ERROR_NO_DATA, unlike the errno table,
            // which turns EPIPE into ERROR_BROKEN_PIPE.
            if (errno == EPIPE) {
                SetLastError(ERROR_NO_DATA);
                return FALSE;
            }
            return Fail();
        }
        total += DWORD(done);
    }
    if (r_written != nullptr)
        *r_written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceLow, LONG *x_distanceHigh, DWORD method) {
    KvStandinFile *file = KvStandinFileOf(handle);
    if (file == nullptr)
        return INVALID_SET_FILE_POINTER;
    // With a high part, the low part must be taken as unsigned: high -1 and low -10 join to -10.
    // Without one, the low part is sign-extended and can go backwards by itself.
    int64_t distance = x_distanceHigh != nullptr ? (int64_t(*x_distanceHigh) << 32) | uint32_t(distanceLow)
                                                 : int64_t(distanceLow);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t position = lseek(file->fd, off_t(distance), whence);
    if (position < 0) {
        KvStandinSetLastErrorFromErrno();
        if (errno == EINVAL)
            SetLastError(131); // ERROR_NEGATIVE_SEEK
        return INVALID_SET_FILE_POINTER;
    }
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so a cleared last error
    // is what tells success from failure.
    SetLastError(ERROR_SUCCESS);
    if (x_distanceHigh != nullptr)
        *x_distanceHigh = LONG(uint64_t(position) >> 32);
    return DWORD(uint64_t(position) & 0xFFFFFFFFu);
}

// The current position becomes the file's length, so this can cut the file or extend it with
// zeros. Callers set the position first.
BOOL SetEndOfFile(HANDLE handle) {
    KvStandinFile *file = KvStandinFileOf(handle);
    if (file == nullptr)
        return FALSE;
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd, position) != 0)
        return Fail();
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    KvStandinFile *file = KvStandinFileOf(handle);
    if (file == nullptr)
        return FALSE;
    // fsync gives EINVAL or EROFS for descriptors that cannot be synced, such as pipes; there is
    // nothing to flush, so that counts as success.
    if (fsync(file->fd) != 0 && errno != EINVAL && errno != EROFS)
        return Fail();
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD *r_sizeHigh) {
    KvStandinFile *file = KvStandinFileOf(handle);
    struct stat status;
    if (file == nullptr || fstat(file->fd, &status) != 0) {
        // For a bad handle KvStandinFileOf has already set the error, and errno would have nothing
        // to do with it.
        if (file != nullptr)
            KvStandinSetLastErrorFromErrno();
        return 0xFFFFFFFFu;
    }
    uint64_t size = uint64_t(status.st_size);
    if (r_sizeHigh != nullptr)
        *r_sizeHigh = DWORD(size >> 32);
    // As in SetFilePointer: 0xFFFFFFFF can be the low half of a real size, and the last error
    // decides.
    SetLastError(ERROR_SUCCESS);
    return DWORD(size & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE object) {
    if (object == nullptr || object == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting through the base runs the right destructor for a file, search or mapping. The
    // handle is a dangling pointer afterwards and must not be used again.
    delete static_cast<KvStandinObject *>(object);
    return TRUE;
}

HANDLE GetStdHandle(DWORD which) {
    // One object per stream for the process's life; closing it closes the
    // stream as on Windows.
    static KvStandinFile *s_streams[3];
    int fd = which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : which == STD_ERROR_HANDLE ? 2 : -1;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Asking for the descriptor's flags fails when the stream is not open; the caller then gets
    // null, not INVALID_HANDLE_VALUE.
    if (fcntl(fd, F_GETFD) < 0)
        return nullptr;
    if (s_streams[fd] == nullptr) {
        struct stat status;
        // Sockets count as pipes, so that ReadFile reports their end as ERROR_BROKEN_PIPE.
        bool pipe = fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
        s_streams[fd] = new KvStandinFile(fd, pipe, false);
    }
    return s_streams[fd];
}

BOOL CreatePipe(HANDLE *r_read, HANDLE *r_write, SECURITY_ATTRIBUTES *security, DWORD) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return Fail();
    // One setting for both ends; SetHandleInformation can change either afterwards.
    bool inheritable = security != nullptr && security->bInheritHandle;
    auto *reader = new KvStandinFile(ends[0], true);
    auto *writer = new KvStandinFile(ends[1], true);
    reader->inheritable = writer->inheritable = inheritable;
    *r_read = reader;
    *r_write = writer;
    return TRUE;
}

BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
    KvStandinFile *file = KvStandinFileOf(object);
    if (file == nullptr)
        return FALSE;
    // Only flags named in the mask change. The object's own record is updated; the descriptor
    // stays close-on-exec.
    if ((mask & HANDLE_FLAG_INHERIT) != 0)
        file->inheritable = (flags & HANDLE_FLAG_INHERIT) != 0;
    return TRUE;
}

// Reports how many bytes wait and copies none of them, so the read count is always 0.
BOOL PeekNamedPipe(HANDLE handle, LPVOID, DWORD, DWORD *r_read, DWORD *r_available, DWORD *r_left) {
    KvStandinFile *file = KvStandinFileOf(handle);
    if (file == nullptr)
        return FALSE;
    int available = 0;
    if (ioctl(file->fd, FIONREAD, &available) != 0)
        return Fail();
    if (available == 0) {
        struct pollfd probe = {file->fd, POLLIN, 0};
        // With nothing waiting, a hang-up means the writer is gone. The POLLIN test covers data
        // that arrived after the count was taken. While bytes are left the call succeeds, so a
        // reader can drain the pipe before it sees the break.
        if (poll(&probe, 1, 0) > 0 && (probe.revents & POLLHUP) != 0 && (probe.revents & POLLIN) == 0) {
            SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
    }
    if (r_read != nullptr)
        *r_read = 0;
    if (r_available != nullptr)
        *r_available = DWORD(available);
    if (r_left != nullptr)
        *r_left = 0;
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
    std::string posix;
    struct stat status;
    if (!KvStandinPosixPath(path, posix))
        return INVALID_FILE_ATTRIBUTES;
    if (stat(posix.c_str(), &status) != 0) {
        KvStandinSetLastErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    // The mode comes from a link's target, but hidden is judged by the name in the path.
    return AttributesOf(status, LastComponent(posix));
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    std::string posix;
    struct stat status;
    if (!KvStandinPosixPath(path, posix))
        return FALSE;
    if (stat(posix.c_str(), &status) != 0)
        return Fail();
    mode_t mode = status.st_mode & 07777;
    // Read-only takes the write bit from everyone, and clearing it gives the bit back to the owner
    // alone: 0664 becomes 0444 and then 0644. Other attributes are ignored.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? mode & ~mode_t(0222) : mode | S_IWUSR;
    if (chmod(posix.c_str(), mode) != 0)
        return Fail();
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    std::string posix;
    struct stat status;
    if (!KvStandinPosixPath(path, posix))
        return FALSE;
    // lstat, so that a link to a folder is deleted as a link and only real folders are refused.
    if (lstat(posix.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // unlink would succeed on a file that is still open, so the refusal Windows gives has to be
    // made here.
    if (KvStandinShareModeDeletionDenied(posix)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (unlink(posix.c_str()) != 0)
        return Fail();
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    std::string source, target;
    if (!KvStandinPosixPath(from, source) || !KvStandinPosixPath(to, target))
        return FALSE;
    struct stat status;
    // rename replaces an existing target without asking, so the target is looked for first. lstat
    // also finds a dangling link there.
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && lstat(target.c_str(), &status) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (rename(source.c_str(), target.c_str()) == 0)
        return TRUE;
    if (errno != EXDEV || (flags & MOVEFILE_COPY_ALLOWED) == 0)
        return Fail();
    // Across file systems, as across volumes: files only.
    if (lstat(source.c_str(), &status) != 0)
        return Fail();
    if (!S_ISREG(status.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    // The source is removed only once the copy has succeeded.
    if (!CopyFile(source, target) || unlink(source.c_str()) != 0)
        return Fail();
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES *) {
    std::string posix;
    if (!KvStandinPosixPath(path, posix))
        return FALSE;
    if (mkdir(posix.c_str(), 0777) != 0)
        return Fail();
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string posix;
    if (!KvStandinPosixPath(path, posix))
        return FALSE;
    if (rmdir(posix.c_str()) != 0)
        return Fail();
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    std::vector<char> path(PATH_MAX + 1);
    if (getcwd(path.data(), path.size()) == nullptr) {
        KvStandinSetLastErrorFromErrno();
        return 0;
    }
    return CopyOut(KvStandinWindowsPath(path.data()), buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    std::string posix;
    if (!KvStandinPosixPath(path, posix))
        return FALSE;
    if (chdir(posix.c_str()) != 0)
        return Fail();
    return TRUE;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const char *folder = getenv("TMPDIR");
    // Only an absolute TMPDIR is taken; unset, empty or relative ones give "/tmp". The path is
    // thus never empty, and "/var/x" comes out with a slash added at its end.
    std::string path = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    if (path.back() != '/')
        path += '/';
    return CopyOut(KvStandinWindowsPath(path), buffer, size);
}

// Long and short names are not told apart: an existing path is copied back as it was given. 0
// means failure; otherwise the result is CopyOut's.
static DWORD ExistingPathCopy(LPCWSTR path, LPWSTR buffer, DWORD size) {
    std::string posix;
    struct stat status;
    if (!KvStandinPosixPath(path, posix))
        return 0;
    if (stat(posix.c_str(), &status) != 0) {
        KvStandinSetLastErrorFromErrno();
        return 0;
    }
    return CopyOut(path, buffer, size);
}

DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) {
    return ExistingPathCopy(path, buffer, size);
}

DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) {
    return ExistingPathCopy(path, buffer, size);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *r_data) {
    std::string posix;
    if (!KvStandinPosixPath(pattern, posix))
        return INVALID_HANDLE_VALUE;
    size_t slash = posix.rfind('/');
    auto *search = new Search();
    search->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : posix.substr(0, slash);
    std::string wildcard = slash == std::string::npos ? posix : posix.substr(slash + 1);
    DIR *folder = opendir(search->folder.c_str());
    if (folder == nullptr) {
        KvStandinSetLastErrorFromErrno();
        delete search;
        return INVALID_HANDLE_VALUE;
    }
    // Windows lists "." and ".." in every folder but a drive's root.
    for (struct dirent *entry; (entry = readdir(folder)) != nullptr;) {
        std::string name = entry->d_name;
        if (search->folder == "/" && (name == "." || name == ".."))
            continue;
        // Matching is case-sensitive, and with no flags a leading dot is matched by a wildcard
        // like any other character.
        if (wildcard == "*" || fnmatch(wildcard.c_str(), name.c_str(), 0) == 0)
            search->names.push_back(name);
    }
    closedir(folder);
    // The names are complete by now, and the first is delivered by the same code as the rest. That
    // call leaves ERROR_NO_MORE_FILES when it fails, so the error is set again after it.
    if (!FindNextFileW(search, r_data)) {
        delete search;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW *r_data) {
    auto *search = dynamic_cast<Search *>(static_cast<KvStandinObject *>(handle));
    if (search == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    while (search->next < search->names.size()) {
        // An entry that vanished since the listing is skipped.
        if (FillFindData(search->folder, search->names[search->next++], r_data))
            return TRUE;
    }
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}

BOOL FindClose(HANDLE search) {
    return CloseHandle(search);
}

BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD *r_sectorsPerCluster, DWORD *r_bytesPerSector, DWORD *r_freeClusters,
                       DWORD *r_totalClusters) {
    std::string posix;
    // A null root leaves posix empty, which stands for the current folder below.
    if (root != nullptr && !KvStandinPosixPath(KvStandinWideFromUtf8(root).c_str(), posix))
        return FALSE;
    struct statvfs volume;
    if (statvfs(posix.empty() ? "." : posix.c_str(), &volume) != 0)
        return Fail();
    // Clusters of one block; counts beyond 32 bits are capped as Windows does.
    uint64_t freeBlocks = uint64_t(volume.f_bavail), totalBlocks = uint64_t(volume.f_blocks);
    uint64_t blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
    // Halving the counts while doubling the block keeps the total about the same: 2^33 blocks of
    // 4096 bytes become 2^31 of 16384 after two rounds. The limit on blockSize keeps it within a
    // DWORD.
    while ((freeBlocks > 0xFFFFFFFFu || totalBlocks > 0xFFFFFFFFu) && blockSize < (uint64_t(1) << 31)) {
        freeBlocks /= 2;
        totalBlocks /= 2;
        blockSize *= 2;
    }
    *r_sectorsPerCluster = 1;
    *r_bytesPerSector = DWORD(blockSize);
    *r_freeClusters = DWORD(freeBlocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : freeBlocks);
    if (r_totalClusters != nullptr)
        *r_totalClusters = DWORD(totalBlocks > 0xFFFFFFFFu ? 0xFFFFFFFFu : totalBlocks);
    return TRUE;
}

DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    // The list is "C:\", its NUL and a second NUL that ends it, 5 bytes in all. A short buffer
    // gets 5 as the size needed; success returns 4, without the last NUL.
    static const char kDrives[] = "C:\\\0";
    if (buffer == nullptr || size < sizeof kDrives)
        return sizeof kDrives;
    memcpy(buffer, kDrives, sizeof kDrives);
    return sizeof kDrives - 1;
}

namespace {

// Holds a descriptor of its own, so the file handle it was made from may be closed first.
struct Mapping : KvStandinObject {
    int fd = -1;
    size_t size = 0;
    ~Mapping() override {
        if (fd >= 0)
            close(fd);
    }
};

// The views made, by address, for their sizes at unmapping.
std::vector<std::pair<const void *, size_t>> s_views;

} // namespace

HANDLE CreateFileMappingA(HANDLE handle, SECURITY_ATTRIBUTES *, DWORD, DWORD, DWORD, LPCSTR) {
    KvStandinFile *file = KvStandinFileOf(handle);
    struct stat status;
    if (file == nullptr)
        return nullptr;
    if (fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Windows refuses to map an empty file.
    if (status.st_size == 0) {
        SetLastError(1006); // ERROR_FILE_INVALID
        return nullptr;
    }
    auto *mapping = new Mapping();
    mapping->fd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    // The size is fixed here; each view covers this length even if the file grows later.
    mapping->size = size_t(status.st_size);
    return mapping;
}

LPVOID MapViewOfFile(HANDLE handle, DWORD, DWORD, DWORD, size_t) {
    auto *mapping = dynamic_cast<Mapping *>(static_cast<KvStandinObject *>(handle));
    if (mapping == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The whole file, read-only; the access, offset and length arguments are ignored. The view
    // outlives the mapping handle, since closing a descriptor does not unmap.
    void *view = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, mapping->fd, 0);
    if (view == MAP_FAILED) {
        KvStandinSetLastErrorFromErrno();
        return nullptr;
    }
    // munmap needs the length, which UnmapViewOfFile is not given.
    s_views.emplace_back(view, mapping->size);
    return view;
}

// Takes only the exact address MapViewOfFile returned; one inside a view, or one already unmapped,
// is refused.
BOOL UnmapViewOfFile(const void *address) {
    for (size_t index = 0; index < s_views.size(); index++) {
        if (s_views[index].first == address) {
            munmap(const_cast<void *>(address), s_views[index].second);
            s_views.erase(s_views.begin() + long(index));
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
