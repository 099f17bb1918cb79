/*
 * Implements a file handle over a stdio stream, and the closing of a memory-mapped one. Reads
 * record the end of file and count the bytes consumed, and that count stands in for the position
 * and size on pipes and sockets, which cannot seek. Seeking resets the end and push-back flags.
 * Closing deletes the object, so it must be the last call on a handle.
 */
#include "mac_file_handle.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void KvMacFileHandle::close() {
    if (m_stream != nullptr)
        fclose(m_stream);
    m_stream = nullptr;
    delete this;
}

// Reports the flag set by a read that met the end; it does not look at the stream itself.
bool KvMacFileHandle::isExhausted() {
    return m_exhausted;
}

// Success does not mean a full buffer: at the end of file, or when a non-blocking stream has no
// more data yet, it returns true with a smaller r_read. An interrupted read goes on where it
// stopped, so 40 of 100 bytes leaves 60 to ask for.
bool KvMacFileHandle::read(void *buffer, uint32_t count, uint32_t &r_read) {
    r_read = 0;
    if (m_stream == nullptr)
        return false;
    if (count != 0)
        m_pushedBack = false;
    char *bytes = static_cast<char *>(buffer);
    for (;;) {
        errno = 0;
        size_t got = fread(bytes + r_read, 1, count - r_read, m_stream);
        r_read += static_cast<uint32_t>(got);
        m_consumed += got;
        if (r_read == count)
            return true;
        if (feof(m_stream)) {
            m_exhausted = true;
            return true;
        }
        m_exhausted = false;
        if (!ferror(m_stream))
            return false;
        // Saved before clearerr, which could overwrite it.
        int error = errno;
        clearerr(m_stream);
        if (error == EAGAIN || error == EWOULDBLOCK)
            return true;
        if (error != EINTR)
            return false;
    }
}

bool KvMacFileHandle::write(const void *buffer, uint32_t count) {
    if (m_stream == nullptr)
        return false;
    if (!m_serialDevice)
        return fwrite(buffer, 1, count, m_stream) == count;
    const char *bytes = static_cast<const char *>(buffer);
    uint32_t done = 0;
    // A serial device may take only part of the data or be busy for now, so the rest is offered
    // again until all is written or a real error occurs.
    while (done < count) {
        errno = 0;
        size_t wrote = fwrite(bytes + done, 1, count - done, m_stream);
        if (wrote == 0) {
            int error = errno;
            clearerr(m_stream);
            if (error != EAGAIN && error != EWOULDBLOCK)
                return false;
        }
        done += static_cast<uint32_t>(wrote);
    }
    return true;
}

bool KvMacFileHandle::seek(int64_t offset, int32_t whence) {
    m_exhausted = false;
    m_pushedBack = false;
    if (m_stream == nullptr)
        return false;
    clearerr(m_stream);
    // Only the sign of whence counts: negative is from the end, zero from the current position,
    // positive from the start.
    int origin = whence < 0 ? SEEK_END : whence == 0 ? SEEK_CUR : SEEK_SET;
    return fseeko(m_stream, static_cast<off_t>(offset), origin) == 0;
}

bool KvMacFileHandle::truncate() {
    if (m_stream == nullptr)
        return false;
    off_t position = ftello(m_stream);
    // Buffered writes must reach the file before it is cut, or they could lengthen it again
    // afterwards.
    return position >= 0 && fflush(m_stream) == 0 && ftruncate(fileno(m_stream), position) == 0;
}

bool KvMacFileHandle::sync() {
    if (m_stream == nullptr)
        return true;
    return fseeko(m_stream, ftello(m_stream), SEEK_SET) == 0;
}

bool KvMacFileHandle::flush() {
    return m_stream == nullptr || fflush(m_stream) == 0;
}

bool KvMacFileHandle::putBack(char character) {
    if (m_stream == nullptr)
        return seek(-1, 0);
    // One character at a time, as stdio guarantees no more. The cast keeps the byte 0xFF from
    // looking like EOF.
    if (m_pushedBack || ungetc(static_cast<unsigned char>(character), m_stream) == EOF)
        return false;
    m_pushedBack = true;
    return true;
}

bool KvMacFileHandle::seekable() const {
    struct stat status;
    return m_stream != nullptr && fstat(fileno(m_stream), &status) == 0 && !S_ISFIFO(status.st_mode) &&
           !S_ISSOCK(status.st_mode);
}

int64_t KvMacFileHandle::tell() {
    if (m_stream == nullptr)
        return 0;
    if (!seekable())
        return static_cast<int64_t>(m_consumed);
    return static_cast<int64_t>(ftello(m_stream));
}

void *KvMacFileHandle::getNativeHandle() {
    return m_stream;
}

int64_t KvMacFileHandle::getFileSize() {
    struct stat status;
    if (m_stream == nullptr || fstat(fileno(m_stream), &status) != 0)
        return 0;
    // A pipe's size is what was read plus what waits in it, so that a pipe
    // read to its end is at its end.
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        // With 100 bytes read and 20 waiting, the size is 120; a failed query counts as none
        // waiting.
        int waiting = 0;
        if (ioctl(fileno(m_stream), FIONREAD, &waiting) != 0 || waiting < 0)
            waiting = 0;
        return static_cast<int64_t>(m_consumed) + waiting;
    }
    return static_cast<int64_t>(status.st_size);
}

bool KvMacFileHandle::takeBuffer(void *&, size_t &) {
    return false;
}

void KvMacFileHandle::clearEndOfFile() {
    if (m_stream != nullptr)
        clearerr(m_stream);
    m_exhausted = false;
}

void KvMacMappedFileHandle::close() {
    munmap(m_address, m_length);
    ::close(m_descriptor);
    // Cleared once the mapping is gone, so releaseBuffer does not see a stale pointer.
    m_buffer = nullptr;
    releaseBuffer();
    delete this;
}
