/*
 * Keeps a last error code for each thread and translates POSIX errno numbers into Windows codes.
 * KvStandinSetLastErrorFromErrno joins the two and must run before another library call overwrites
 * errno.
 */
#include "platform/windows/standin/win_types.h"

#include "platform/windows/standin/win_posix.h"

#include <cerrno>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError(void) {
    return t_lastError;
}

void SetLastError(DWORD code) {
    t_lastError = code;
}

DWORD KvStandinErrorFromErrno(int number) {
    switch (number) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    // Unlisted numbers read as access denied, so a failure is not mistaken for ERROR_SUCCESS,
    // which only 0 gives.
    default: return ERROR_ACCESS_DENIED;
    }
}

void KvStandinSetLastErrorFromErrno(void) {
    SetLastError(KvStandinErrorFromErrno(errno));
}
