// Byte buffers in and out of memory handles for the stack-file suites.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/core/io_handle.h"

typedef std::vector<uint8_t> Bytes;

// The bytes that the writer puts into a fresh memory handle; the writer's
// status must be 0.
inline Bytes WrittenBytes(const std::function<KvIoStatus(KvIoHandle *)> &writer, KvIoStatus *r_status = nullptr) {
    KvIoHandle *handle = KvIoHandleCreateForWriting();
    KvIoStatus status = writer(handle);
    if (r_status != nullptr)
        *r_status = status;
    void *buffer = nullptr;
    size_t length = 0;
    KvIoHandleTakeData(handle, buffer, length);
    const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
    Bytes result(bytes, bytes + length);
    free(buffer);
    return result;
}

// A read handle over bytes the holder keeps alive.
class ReadHandle {
public:
    explicit ReadHandle(Bytes bytes) : m_bytes(std::move(bytes)) {
        m_handle = KvIoHandleCreateForReading(m_bytes.data(), m_bytes.size());
    }
    ~ReadHandle() { KvIoHandleClose(m_handle); }
    ReadHandle(const ReadHandle &) = delete;
    ReadHandle &operator=(const ReadHandle &) = delete;
    KvIoHandle *get() const { return m_handle; }
    operator KvIoHandle *() const { return m_handle; }
    int64_t position() const { return m_handle->tell(); }

private:
    Bytes m_bytes;
    KvIoHandle *m_handle;
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Repeat(uint8_t byte, size_t count) {
    return Bytes(count, byte);
}
