/*
 * Keeps share modes as one-byte locks, a byte for each fact about a handle: it reads, it writes,
 * it denies reading, writing or deletion. KvStandinShareModeAcquire tests the bytes a new handle
 * would clash with, then locks its own. The descriptor it returns must stay open as long as the
 * handle, since closing it drops the locks.
 */
#include "platform/windows/standin/win_share_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/windows/standin/win_files.h"

namespace {

constexpr off_t kBase = off_t(0x7FFF000000000000LL);
enum : off_t { kAccessRead, kAccessWrite, kDenyRead, kDenyWrite, kDenyDelete };

void Lock(int fd, off_t which) {
    // Zeroed because the F_OFD commands require l_pid to be 0.
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBase + which;
    lock.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &lock);
}

// Another description holds a lock on the byte.
bool Held(int fd, off_t which) {
    struct flock lock = {};
    // A write lock clashes with any read lock, so asking about one finds every holder except fd's
    // own description.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBase + which;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

} // namespace

bool KvStandinShareModeAcquire(const std::string &path, DWORD access, DWORD share, int &r_lockDescriptor) {
    r_lockDescriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (r_lockDescriptor < 0)
        return true;
    int fd = r_lockDescriptor;
    // Test, then take: two openings racing may both succeed, which the
    // pid files (one writer, named by its process) never meet.
    bool reads = (access & GENERIC_READ) != 0, writes = (access & GENERIC_WRITE) != 0;
    // A handle that reads and shares only reading has locked kDenyWrite, so a later writer fails
    // here while a second such reader passes.
    bool conflict = (reads && Held(fd, kDenyRead)) || (writes && Held(fd, kDenyWrite)) ||
                    ((share & FILE_SHARE_READ) == 0 && Held(fd, kAccessRead)) ||
                    ((share & FILE_SHARE_WRITE) == 0 && Held(fd, kAccessWrite));
    if (conflict) {
        close(fd);
        r_lockDescriptor = -1;
        return false;
    }
    if (reads)
        Lock(fd, kAccessRead);
    if (writes)
        Lock(fd, kAccessWrite);
    if ((share & FILE_SHARE_READ) == 0)
        Lock(fd, kDenyRead);
    if ((share & FILE_SHARE_WRITE) == 0)
        Lock(fd, kDenyWrite);
    Lock(fd, kDenyDelete);
    return true;
}

bool KvStandinShareModeDeletionDenied(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool denied = Held(fd, kDenyDelete);
    close(fd);
    return denied;
}
