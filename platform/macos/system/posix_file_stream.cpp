// Opening file streams over POSIX descriptors.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/system_platform.h"
#include "platform/macos/system/posix_system.h"

namespace {

// Turns a path and open flags into a stdio stream in two steps: open() settles creation,
// truncation and exclusivity, then fdopen() wraps the descriptor with a matching mode. The pair
// must agree, because fdopen() neither creates nor truncates. The stream reaches the caller only
// on success and then owns the descriptor.
struct OpenMode {
    int flags;
    const char *mode;
};

// Binary modes throughout: reads and writes start where the stream stands.
OpenMode OpenModeForFlags(KvSFileOpenFlags flags) {
    bool read = (flags & kKvSFileOpenRead) != 0;
    bool write = (flags & kKvSFileOpenWrite) != 0;
    bool append = (flags & kKvSFileOpenAppend) != 0;
    OpenMode open_mode;
    if (read && write)
        open_mode = append ? OpenMode{O_RDWR | O_CREAT, "a+b"} : OpenMode{O_RDWR | O_CREAT, "r+b"};
    else if (read)
        open_mode = OpenMode{O_RDONLY, "rb"};
    else
        open_mode = append ? OpenMode{O_WRONLY | O_CREAT, "ab"} : OpenMode{O_WRONLY | O_CREAT | O_TRUNC, "wb"};
    // O_EXCL works only together with O_CREAT, which each writing mode above carries; an existing
    // file then makes the open fail.
    if (write && (flags & kKvSFileOpenCreateNew) != 0)
        open_mode.flags |= O_EXCL;
    return open_mode;
}

} // namespace

namespace kv_system_platform {

bool FileOpenStream(KvStringRef path, KvSFileOpenFlags flags, FILE *&r_stream) {
    static const char kOpenFailed[] = "Failed to open file '%{path}': %{description}";
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    OpenMode open_mode = OpenModeForFlags(flags);
    int fd;
    // A signal can interrupt the open before it finishes, so that case is simply tried again.
    do
        fd = open(native.CString(), open_mode.flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kv_system_shared::ThrowFileErrorWithErrno(kOpenFailed, path, errno);
    FILE *stream = fdopen(fd, open_mode.mode);
    if (stream == nullptr) {
        // close() may change errno, so the reason is saved first.
        int error_number = errno;
        close(fd);
        return kv_system_shared::ThrowFileErrorWithErrno(kOpenFailed, path, error_number);
    }
    r_stream = stream;
    return true;
}

} // namespace kv_system_platform
