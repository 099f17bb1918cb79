// The memory handle: over borrowed bytes for reading, or over an owned buffer
// that grows in steps of 4096 bytes for writing. Platform layers derive from
// it for mapped files.
#pragma once

#include "engine/core/io_handle.h"

class KvMemoryIoHandle : public KvIoHandle {
public:
    // Borrowed bytes (capacity 0: never written, never freed).
    KvMemoryIoHandle(const void *bytes, size_t length);
    // An empty handle for writing.
    KvMemoryIoHandle();

    void close() override;
    bool isExhausted() override;
    bool read(void *buffer, uint32_t count, uint32_t &r_read) override;
    bool write(const void *buffer, uint32_t count) override;
    bool seek(int64_t offset, int32_t whence) override;
    bool truncate() override;
    bool sync() override;
    bool flush() override;
    bool putBack(char character) override;
    int64_t tell() override;
    void *getNativeHandle() override;
    int64_t getFileSize() override;
    bool takeBuffer(void *&r_buffer, size_t &r_length) override;

protected:
    // Frees the buffer when the handle owns it.
    void releaseBuffer();

    char *m_buffer = nullptr;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    bool m_exhausted = false;
};
