/*
 * Carries three Windows calls over to Linux: opening a file by a wide path, filling a buffer with
 * random bytes and turning an error code into text. The calls don't depend on each other and keep
 * no state here between calls. Failure shows differently in each: a null stream, a nonzero status,
 * or a length of 0 with the last error set.
 */
#include "platform/windows/standin/win_crt.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/random.h>

#include "platform/windows/standin/win_posix.h"

FILE *_wfopen(LPCWSTR path, LPCWSTR mode) {
    std::string posix;
    if (!KvStandinPosixPath(path, posix)) {
        // A path that can't be converted fails before fopen runs, so errno is set by hand.
        errno = ENOENT;
        return nullptr;
    }
    std::string flags;
    // Copies the mode unit by unit without its t, so "rt" opens as "r"; a null mode leaves the
    // flags empty.
    for (const WCHAR *c = mode; c != nullptr && *c != 0; c++) {
        if (*c != u't')
            flags += char(*c);
    }
    FILE *stream = fopen(posix.c_str(), flags.c_str());
    // Reads the errno fopen left, so no other call may come in between.
    if (stream == nullptr)
        KvStandinSetLastErrorFromErrno();
    return stream;
}

LONG BCryptGenRandom(HANDLE, BYTE *bytes, DWORD count, DWORD) {
    DWORD done = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop resumes
    // at done; a count of 0 succeeds at once.
    while (done < count) {
        ssize_t got = getrandom(bytes + done, count - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return LONG(0xC0000001u);
        done += DWORD(got);
    }
    return 0;
}

DWORD FormatMessageW(DWORD, const void *, DWORD code, DWORD, LPWSTR buffer, DWORD size, void *) {
    static const struct {
        DWORD code;
        const char *text;
    } kTexts[] = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_HANDLE, "The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
        {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
        {ERROR_WRITE_PROTECT, "The media is write protected."},
        {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
        {ERROR_HANDLE_EOF, "Reached the end of the file."},
        {ERROR_FILE_EXISTS, "The file exists."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {ERROR_BROKEN_PIPE, "The pipe has been ended."},
        {ERROR_DISK_FULL, "There is not enough space on the disk."},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
        {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
        {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
        {ERROR_NO_DATA, "The pipe is being closed."},
        {ERROR_MORE_DATA, "More data is available."},
        {ERROR_NO_MORE_ITEMS, "No more data is available."},
    };
    for (const auto &entry : kTexts) {
        if (entry.code != code)
            continue;
        std::u16string text = KvStandinWideFromUtf8(std::string(entry.text) + "\r\n");
        // The size is in units and must leave room for the terminator: "Access is denied." with CR
        // LF is 19 units, so 19 fails and 20 succeeds, returning 19.
        if (buffer == nullptr || text.size() >= size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        return DWORD(text.size());
    }
    SetLastError(317); // ERROR_MR_MID_NOT_FOUND
    return 0;
}
