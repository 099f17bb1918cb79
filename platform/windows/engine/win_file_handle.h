// halvex-win's file handles: plain handles over files, devices and pipe
// ends, and read-only mapped views of whole files.
#pragma once

#include "engine/core/memory_io_handle.h"
#include "platform/windows/standin/win_types.h"

class KvWinFileHandle : public KvIoHandle {
public:
    KvWinFileHandle(HANDLE handle, bool isPipe) : m_handle(handle), m_isPipe(isPipe) {}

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

private:
    bool readPipe(char *buffer, uint32_t count, uint32_t &r_read);
    bool readFile(char *buffer, uint32_t count, uint32_t &r_read);

    HANDLE m_handle;
    int m_pushedBack = -1;
    bool m_isPipe;
    bool m_exhausted = false;
};

// A memory handle over a mapped view; closing unmaps it.
class KvWinMappedFileHandle : public KvMemoryIoHandle {
public:
    KvWinMappedFileHandle(HANDLE mapping, const void *view, size_t length)
        : KvMemoryIoHandle(view, length), m_mapping(mapping), m_view(view) {}

    void close() override;

private:
    HANDLE m_mapping;
    const void *m_view;
};
