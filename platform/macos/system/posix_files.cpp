// Whole files, folders and file types over POSIX.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/system_platform.h"
#include "platform/macos/system/posix_system.h"

using kv_system_shared::ThrowFileErrorWithErrno;

namespace {

// Reads and replaces whole files and creates, deletes, lists and classifies file system entries.
// Each operation first turns the engine path into a checked native one, then makes its system
// calls and throws with errno when they fail. Reading picks between one sized buffer and a growing
// one; writing goes through a temporary file that is renamed over the target. Descriptors and
// buffers sit in scope owners until their ownership is handed on, so early returns release them.
const char kOpenFailed[] = "Failed to open file '%{path}': %{description}";
const char kReadFailed[] = "Failed to read from file '%{path}': %{description}";
const char kTooLarge[] = "File '%{path}' is too large";
const char kWriteFailed[] = "Failed to write to file '%{path}': %{description}";

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Get() const { return m_fd; }
    // Gives up ownership: the destructor then finds -1 and closes nothing.
    int Take() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// A buffer from the foundation allocator, freed unless handed on.
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() { KvMemoryDeallocate(m_bytes); }

    // m_bytes changes only when the reallocation succeeds. A null block to start with makes the
    // first call a plain allocation.
    bool Resize(size_t size) {
        void *grown = m_bytes;
        if (!KvMemoryReallocate(grown, size, &grown))
            return false;
        m_bytes = static_cast<uint8_t *>(grown);
        return true;
    }
    uint8_t *Bytes() const { return m_bytes; }
    uint8_t *Take() {
        uint8_t *bytes = m_bytes;
        m_bytes = nullptr;
        return bytes;
    }

private:
    uint8_t *m_bytes = nullptr;
};

// Moves the buffer's bytes into a data value without copying. Take() runs only after success,
// since the data then owns the block; on failure, or for length 0, the buffer still frees it. The
// length is narrowed to 32 bits, so callers must keep it within UINT32_MAX.
bool DataCreateFromBuffer(Buffer &buffer, size_t length, KvDataRef &r_data) {
    if (length == 0)
        return KvDataCreateWithBytes(nullptr, 0, r_data);
    if (!KvDataCreateWithBytesAndRelease(buffer.Bytes(), uint32_t(length), r_data))
        return false;
    buffer.Take();
    return true;
}

// A regular file of known size: read until full or the file ends early.
bool ReadSizedFile(int fd, KvStringRef path, size_t size, KvDataRef &r_data) {
    Buffer buffer;
    if (!buffer.Resize(size))
        return false;
    size_t filled = 0;
    while (filled < size) {
        // One read may return less than asked, so each continues after the bytes already there.
        ssize_t got = read(fd, buffer.Bytes() + filled, size - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ThrowFileErrorWithErrno(kReadFailed, path, errno);
        // The file shrank after its size was taken; what was read becomes the result. Bytes added
        // meanwhile are not read, since the loop stops at the first size.
        if (got == 0)
            break;
        filled += size_t(got);
    }
    return DataCreateFromBuffer(buffer, filled, r_data);
}

// Pipes, devices and files that report no size: read to the end in chunks.
bool ReadStreamedFile(Descriptor &descriptor, KvStringRef path, KvDataRef &r_data) {
    FILE *stream = fdopen(descriptor.Get(), "rb");
    if (stream == nullptr)
        return ThrowFileErrorWithErrno("Failed to open file '%{path}': fdopen() failed: %{description}", path,
                                       errno);
    // From here fclose() closes the descriptor. Without Take() it would be closed twice; before
    // this point a failed fdopen() leaves it to the Descriptor.
    descriptor.Take();
    Buffer buffer;
    size_t capacity = 0;
    size_t length = 0;
    uint8_t chunk[4096];
    bool ok = true;
    for (;;) {
        size_t got = fread(chunk, 1, sizeof chunk, stream);
        if (got > 0) {
            if (length + got > capacity) {
                // The first chunk sets the capacity and later ones double it until they fit. With
                // 100 bytes first and 4,096 next, 4,196 are needed and 100 doubles up to 6,400.
                size_t wanted = capacity == 0 ? got : capacity;
                while (wanted < length + got && wanted <= UINT32_MAX)
                    wanted *= 2;
                // Keeps the capacity, and with it the length, within the 32 bits that
                // DataCreateFromBuffer() can pass on.
                if (wanted > UINT32_MAX) {
                    ok = kv_system_shared::ThrowFileError(kTooLarge, path, 0, nullptr);
                    break;
                }
                if (!buffer.Resize(wanted)) {
                    ok = false;
                    break;
                }
                capacity = wanted;
            }
            memcpy(buffer.Bytes() + length, chunk, got);
            length += got;
            continue;
        }
        // Only an empty read gets here, so bytes that did arrive are stored before the stream is
        // asked whether it failed or ended.
        if (ferror(stream)) {
            if (errno == EINTR) {
                // The error flag is sticky; left set, it would make a later normal end look like a
                // failure.
                clearerr(stream);
                continue;
            }
            ok = ThrowFileErrorWithErrno(kReadFailed, path, errno);
        }
        break;
    }
    fclose(stream);
    return ok && DataCreateFromBuffer(buffer, length, r_data);
}

// Repeats write() until the count is used up, since a single call may accept only part of it. An
// empty count succeeds without a call. On failure errno is left for FailTemporary() to read.
bool WriteAll(int fd, const uint8_t *bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

// The process's mask can only be read by setting a new one, so the second call puts the old one
// back at once.
mode_t CurrentCreationMask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Throws the template for the temporary file, then removes it.
bool FailTemporary(const char *message_template, KvStringRef temp_path, const char *temp_native, int fd) {
    // Saved before close() and unlink() can overwrite it. An fd of -1 says that the descriptor is
    // already closed.
    int error_number = errno;
    if (fd >= 0)
        close(fd);
    unlink(temp_native);
    return ThrowFileErrorWithErrno(message_template, temp_path, error_number);
}

} // namespace

namespace kv_system_platform {

bool FileGetContents(KvStringRef path, KvDataRef &r_data) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    errno = 0;
    Descriptor descriptor(open(native.CString(), O_RDONLY));
    if (descriptor.Get() < 0)
        return ThrowFileErrorWithErrno(kOpenFailed, path, errno);
    struct stat status;
    if (fstat(descriptor.Get(), &status) != 0)
        return ThrowFileErrorWithErrno("Failed to get the attributes of file '%{path}': %{description}", path,
                                       errno);
    // Files under /proc report size 0 yet have contents, so size 0 is not taken as empty but read
    // as a stream.
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        if (uint64_t(status.st_size) > UINT32_MAX)
            return kv_system_shared::ThrowFileError(kTooLarge, path, 0, nullptr);
        return ReadSizedFile(descriptor.Get(), path, size_t(status.st_size), r_data);
    }
    return ReadStreamedFile(descriptor, path, r_data);
}

// Writes a temporary file next to the target, then renames it into place. Both lie in the same
// folder, so the rename can replace the target in one step and a failure before it leaves the old
// contents untouched.
bool FileSetContents(KvStringRef path, KvDataRef data) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    KvAuto<KvStringRef> temp_path;
    if (!KvStringFormat(temp_path.OutRef(), "%@.XXXXXX", path))
        return false;
    kv_posix::NativePath temp_native;
    if (!temp_native.Set(temp_path.Get()))
        return false;
    // mkstemp writes the chosen name over the six X's in the NativePath's own buffer. The length
    // stays the same, so no room is needed.
    char *temp_name = const_cast<char *>(temp_native.CString());

    // The mask 0177 limits the new file to its owner, mode 0600, while it is being written.
    mode_t previous_mask = umask(0177);
    int fd = mkstemp(temp_name);
    // Kept at once, because the calls that follow may change errno before the failure is reported.
    int create_error = errno;
    umask(previous_mask);
    // mkstemp rewrote the X's: the name in the error and in renames is the real one.
    KvAuto<KvStringRef> real_temp_path;
    if (!kv_posix::StringCreateWithUtf8CString(temp_name, real_temp_path.OutRef())) {
        if (fd >= 0) {
            close(fd);
            unlink(temp_name);
        }
        return false;
    }
    if (fd < 0)
        return ThrowFileErrorWithErrno("Failed to create temporary file '%{path}': %{description}",
                                       real_temp_path.Get(), create_error);

    if (!WriteAll(fd, KvDataGetBytePtr(data), KvDataGetLength(data)))
        return FailTemporary(kWriteFailed, real_temp_path.Get(), temp_name, fd);
    // Gives the file the mode that an ordinary creation would: with a mask of 022, 0666 becomes
    // 0644. The old file's mode is not carried over.
    if (fchmod(fd, 0666 & ~CurrentCreationMask()) != 0)
        return FailTemporary("Failed to set permissions of file '%{path}': %{description}", real_temp_path.Get(),
                             temp_name, fd);
    struct stat target;
    // Only when a non-empty entry is about to be replaced must the new bytes reach the disk first;
    // a new or empty target skips that wait.
    if (lstat(native.CString(), &target) == 0 && target.st_size > 0 && fsync(fd) != 0)
        return FailTemporary("Failed to write to file %{path}; fsync() failed: %{description}", real_temp_path.Get(),
                             temp_name, fd);
    // Some file systems report a failed write only at close. The descriptor is not closed again,
    // hence the -1.
    if (close(fd) != 0)
        return FailTemporary(kWriteFailed, real_temp_path.Get(), temp_name, -1);
    if (rename(temp_name, native.CString()) != 0) {
        int error_number = errno;
        unlink(temp_name);
        return kv_system_shared::ThrowFileRenameError(real_temp_path.Get(), path, error_number);
    }
    return true;
}

bool FileDelete(KvStringRef path) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    // Removes a symbolic link itself, not what it points to.
    if (unlink(native.CString()) != 0)
        return ThrowFileErrorWithErrno("Failed to delete file %{path}: %{description}", path, errno);
    return true;
}

bool DirectoryCreate(KvStringRef path) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    // The process's creation mask is taken off 0777. Missing parent folders are not made.
    if (mkdir(native.CString(), 0777) != 0)
        return ThrowFileErrorWithErrno("Failed to create directory %{path}: %{description}", path, errno);
    return true;
}

bool DirectoryDelete(KvStringRef path) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    // rmdir removes only empty folders; one with entries fails here.
    if (rmdir(native.CString()) != 0)
        return ThrowFileErrorWithErrno("Failed to delete directory %{path}: %{description}", path, errno);
    return true;
}

bool DirectoryGetEntries(KvStringRef path, KvProperListRef &r_entries) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    struct dirent **entries = nullptr;
    // Without a filter or a comparison the names come in the folder's own order, with "." and ".."
    // among them.
    int count = scandir(native.CString(), &entries, nullptr, nullptr);
    if (count < 0)
        return ThrowFileErrorWithErrno("Failed to get entries of directory %{path}: %{description}", path, errno);

    KvAuto<KvProperListRef> list;
    bool ok = KvProperListCreateMutable(list.OutRef());
    // The loop runs to its end even after a failure, because each entry was allocated by scandir
    // and must be freed; ok only stops the list from growing.
    for (int index = 0; index < count; index++) {
        const char *name = entries[index]->d_name;
        if (ok && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
            KvAuto<KvStringRef> entry;
            ok = kv_posix::StringCreateWithUtf8CString(name, entry.OutRef()) &&
                 KvProperListPushElementOntoBack(list.Get(), entry.Get());
        }
        free(entries[index]);
    }
    free(entries);
    return ok && KvProperListCopy(list.Get(), r_entries);
}

bool FileGetType(KvStringRef path, bool follow_links, KvSFileType &r_type) {
    kv_posix::NativePath native;
    if (!native.Set(path))
        return false;
    struct stat status;
    // stat follows links to their target, so kKvSFileTypeSymbolicLink can come only from lstat. A
    // dangling link fails when followed.
    int result = follow_links ? stat(native.CString(), &status) : lstat(native.CString(), &status);
    if (result != 0)
        return ThrowFileErrorWithErrno("Failed to stat %{path}: %{description}", path, errno);
    if (S_ISREG(status.st_mode))
        r_type = kKvSFileTypeRegular;
    else if (S_ISDIR(status.st_mode))
        r_type = kKvSFileTypeDirectory;
    else if (S_ISLNK(status.st_mode))
        r_type = kKvSFileTypeSymbolicLink;
    else
        r_type = kKvSFileTypeOther;
    return true;
}

} // namespace kv_system_platform
