/*
 * Serves reads, writes, seeks and size queries on one Win32 handle, which may stand for a file or
 * a pipe end. A pipe is peeked first so that a read takes only waiting bytes, while a file is read
 * until the count is met or the end comes. Both paths hand out the single pushed-back byte first
 * and keep the end flag that callers query separately. Seeking drops that byte. Closing destroys
 * the object, for the mapped variant too, so it must be the last call.
 */
#include "platform/windows/engine/win_file_handle.h"

#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "platform/windows/standin/win_files.h"

namespace {

constexpr uint32_t kChunk = 4194304;

// Call this right after the failing API call, since the thread's last error may be replaced by the
// next one. Without a system interface the code is dropped.
void StoreError(void) {
    if (g_systemInterface != nullptr)
        g_systemInterface->setErrno(int32_t(GetLastError()));
}

} // namespace

void KvWinFileHandle::close() {
    if (m_handle != nullptr)
        CloseHandle(m_handle);
    delete this;
}

bool KvWinFileHandle::isExhausted() {
    return m_exhausted;
}

bool KvWinFileHandle::read(void *buffer, uint32_t count, uint32_t &r_read) {
    r_read = 0;
    if (m_handle == nullptr) {
        StoreError();
        return false;
    }
    return m_isPipe ? readPipe(static_cast<char *>(buffer), count, r_read)
                    : readFile(static_cast<char *>(buffer), count, r_read);
}

// Pipes never block: only what is waiting is read.
bool KvWinFileHandle::readPipe(char *buffer, uint32_t count, uint32_t &r_read) {
    DWORD available = 0;
    if (!PeekNamedPipe(m_handle, nullptr, 0, nullptr, &available, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) {
            m_exhausted = true;
        } else {
            StoreError();
            m_exhausted = false;
        }
        return false;
    }
    // The pushed-back byte counts as waiting. With 5 bytes in the pipe, one pushed back and a
    // count of 10, 6 are wanted and ReadFile is asked for 5, so it need not wait. The sum is
    // 64-bit because the largest DWORD plus 1 would wrap to 0.
    uint64_t offered = uint64_t(available) + (m_pushedBack >= 0 ? 1 : 0);
    uint32_t wanted = count < offered ? count : uint32_t(offered);
    uint32_t delivered = 0;
    if (wanted > 0 && m_pushedBack >= 0) {
        buffer[delivered++] = char(m_pushedBack);
        m_pushedBack = -1;
    }
    if (delivered < wanted) {
        DWORD got = 0;
        if (!ReadFile(m_handle, buffer + delivered, wanted - delivered, &got, nullptr)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                m_exhausted = true;
            else
                StoreError();
            r_read = delivered;
            return false;
        }
        delivered += got;
    }
    // An empty pipe also ends here, with true and r_read 0: nothing yet, as opposed to the end.
    m_exhausted = false;
    r_read = delivered;
    return true;
}

bool KvWinFileHandle::readFile(char *buffer, uint32_t count, uint32_t &r_read) {
    uint32_t delivered = 0;
    if (m_pushedBack >= 0 && count > 0) {
        buffer[delivered++] = char(m_pushedBack);
        m_pushedBack = -1;
        DWORD got = 0;
        if (count > 1 && !ReadFile(m_handle, buffer + delivered, count - 1, &got, nullptr)) {
            StoreError();
            r_read = delivered;
            return false;
        }
        delivered += got;
        r_read = delivered;
        m_exhausted = delivered < count;
        return !m_exhausted;
    }
    while (delivered < count) {
        uint32_t chunk = count - delivered < kChunk ? count - delivered : kChunk;
        DWORD got = 0;
        if (!ReadFile(m_handle, buffer + delivered, chunk, &got, nullptr)) {
            StoreError();
            r_read = delivered;
            return false;
        }
        // A successful ReadFile of 0 bytes marks the end of the file; a merely short one does not,
        // so the loop asks again.
        if (got == 0) {
            r_read = delivered;
            m_exhausted = true;
            return true;
        }
        delivered += got;
    }
    r_read = delivered;
    m_exhausted = false;
    return true;
}

bool KvWinFileHandle::write(const void *buffer, uint32_t count) {
    if (m_handle == nullptr)
        return false;
    // The process's own standard input takes writes and drops them.
    if (m_handle == GetStdHandle(STD_INPUT_HANDLE))
        return true;
    DWORD written = 0;
    if (!WriteFile(m_handle, buffer, count, &written, nullptr)) {
        StoreError();
        return false;
    }
    return written == count;
}

bool KvWinFileHandle::seek(int64_t offset, int32_t whence) {
    DWORD method = whence > 0 ? FILE_BEGIN : whence == 0 ? FILE_CURRENT : FILE_END;
    // A pushed-back byte belongs to the position it was read from.
    m_pushedBack = -1;
    // The high half carries the sign: an offset of -1 splits into high -1 and low 0xFFFFFFFF, so
    // backward moves work.
    LONG high = LONG(offset >> 32);
    DWORD low = SetFilePointer(m_handle, LONG(uint32_t(offset & 0xFFFFFFFFu)), &high, method);
    // 0xFFFFFFFF is also a valid low half of a position, so the last error has to tell failure
    // from success.
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

bool KvWinFileHandle::truncate() {
    return SetEndOfFile(m_handle);
}

bool KvWinFileHandle::sync() {
    LONG high = 0;
    DWORD low = SetFilePointer(m_handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        return false;
    low = SetFilePointer(m_handle, LONG(low), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

bool KvWinFileHandle::flush() {
    return FlushFileBuffers(m_handle);
}

bool KvWinFileHandle::putBack(char character) {
    if (m_pushedBack >= 0)
        return false;
    // Going through unsigned char keeps byte 0xFF as 255; sign-extended it would be -1, the mark
    // of an empty slot.
    m_pushedBack = static_cast<unsigned char>(character);
    return true;
}

// A pipe has no position: it stands at 0, and its size is what waits in it,
// so that it is at its end once nothing does.
int64_t KvWinFileHandle::tell() {
    if (m_isPipe)
        return 0;
    LONG high = 0;
    DWORD low = SetFilePointer(m_handle, 0, &high, FILE_CURRENT);
    // With the pointer at 10 and a byte pushed back the answer is 9, where the next read starts.
    return (int64_t(high) << 32 | int64_t(low)) - (m_pushedBack >= 0 ? 1 : 0);
}

void *KvWinFileHandle::getNativeHandle() {
    return m_handle;
}

int64_t KvWinFileHandle::getFileSize() {
    if (m_isPipe) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(m_handle, nullptr, 0, nullptr, &waiting, nullptr))
            waiting = 0;
        return int64_t(waiting) + (m_pushedBack >= 0 ? 1 : 0);
    }
    DWORD high = 0;
    DWORD low = GetFileSize(m_handle, &high);
    if (low == 0xFFFFFFFFu && GetLastError() != ERROR_SUCCESS)
        return 0;
    return int64_t(uint64_t(high) << 32 | low);
}

bool KvWinFileHandle::takeBuffer(void *&, size_t &) {
    return false;
}

void KvWinMappedFileHandle::close() {
    // The file handle was already closed when the view was made, so the view and the mapping are
    // all that is left to release.
    UnmapViewOfFile(m_view);
    CloseHandle(m_mapping);
    delete this;
}
