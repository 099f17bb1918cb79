#include "engine/core/memory_io_handle.h"

#include <cstdlib>
#include <cstring>

KvMemoryIoHandle::KvMemoryIoHandle(const void *bytes, size_t length)
    : m_buffer(static_cast<char *>(const_cast<void *>(bytes))), m_size(length) {}

KvMemoryIoHandle::KvMemoryIoHandle() = default;

void KvMemoryIoHandle::releaseBuffer() {
    if (m_capacity != 0)
        free(m_buffer);
    m_buffer = nullptr;
    m_position = m_size = m_capacity = 0;
}

void KvMemoryIoHandle::close() {
    releaseBuffer();
    delete this;
}

bool KvMemoryIoHandle::isExhausted() {
    return m_exhausted;
}

bool KvMemoryIoHandle::read(void *buffer, uint32_t count, uint32_t &r_read) {
    uint64_t available = m_size - m_position;
    uint64_t taken = count;
    m_exhausted = taken > available;
    if (m_exhausted)
        taken = available;
    if (taken != 0)
        memcpy(buffer, m_buffer + m_position, taken);
    m_position += taken;
    r_read = static_cast<uint32_t>(taken);
    return true;
}

bool KvMemoryIoHandle::write(const void *buffer, uint32_t count) {
    // Borrowed bytes belong to the creator: never written, never reallocated.
    if (m_buffer != nullptr && m_capacity == 0)
        return false;
    uint64_t end = m_position + count;
    if (end > m_capacity) {
        // Half as much again at the least: growing a page at a time made
        // writing n bytes cost n * n / 4096 in copies.
        uint64_t wanted = end > m_capacity + m_capacity / 2 ? end : m_capacity + m_capacity / 2;
        uint64_t capacity = (wanted + 4096) & ~uint64_t(4095);
        if (capacity > SIZE_MAX)
            return false;
        char *grown = static_cast<char *>(realloc(m_buffer, static_cast<size_t>(capacity)));
        if (grown == nullptr)
            return false;
        m_buffer = grown;
        m_capacity = capacity;
    }
    // A seek past the old size is not possible, so nothing is left unset.
    if (count != 0)
        memcpy(m_buffer + m_position, buffer, count);
    m_position = end;
    m_exhausted = false;
    if (m_position > m_size)
        m_size = m_position;
    return true;
}

bool KvMemoryIoHandle::seek(int64_t offset, int32_t whence) {
    int64_t base = whence == kKvSeekFromCurrent ? static_cast<int64_t>(m_position)
                   : whence < 0                 ? static_cast<int64_t>(m_size)
                                                : 0;
    if ((offset > 0 && base > INT64_MAX - offset))
        return false;
    int64_t target = base + offset;
    if (target < 0 || static_cast<uint64_t>(target) > m_size)
        return false;
    m_position = static_cast<uint64_t>(target);
    m_exhausted = false;
    return true;
}

bool KvMemoryIoHandle::truncate() {
    if (m_capacity == 0)
        return false;
    m_size = m_position;
    return true;
}

bool KvMemoryIoHandle::sync() {
    return true;
}

bool KvMemoryIoHandle::flush() {
    return true;
}

bool KvMemoryIoHandle::putBack(char) {
    // The byte is still in the buffer: stepping back is enough.
    if (m_position == 0)
        return false;
    m_position--;
    return true;
}

int64_t KvMemoryIoHandle::tell() {
    return static_cast<int64_t>(m_position);
}

void *KvMemoryIoHandle::getNativeHandle() {
    return m_buffer;
}

int64_t KvMemoryIoHandle::getFileSize() {
    return static_cast<int64_t>(m_size);
}

bool KvMemoryIoHandle::takeBuffer(void *&r_buffer, size_t &r_length) {
    // Only an owned buffer can be handed over; borrowed bytes stay the creator's.
    if (m_capacity == 0 && m_buffer != nullptr)
        return false;
    char *buffer = m_buffer;
    size_t size = static_cast<size_t>(m_size);
    char *exact = static_cast<char *>(realloc(buffer, size != 0 ? size : 1));
    if (exact == nullptr) {
        // Keep the original so the caller still gets the bytes.
        exact = buffer;
        if (exact == nullptr)
            return false;
    }
    m_buffer = nullptr;
    m_position = m_size = m_capacity = 0;
    m_exhausted = false;
    r_buffer = exact;
    r_length = size;
    return true;
}
