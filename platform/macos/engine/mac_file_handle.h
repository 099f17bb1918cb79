// File handles of halvex-mac: C streams over files, pipes, standard streams
// and serial devices, and read-only mappings of whole files.
#pragma once

#include <cstdio>

#include "engine/core/memory_io_handle.h"

class KvMacFileHandle : public KvIoHandle {
public:
    KvMacFileHandle(FILE *stream, bool isSerialDevice) : m_stream(stream), m_serialDevice(isSerialDevice) {}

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

    // After the child process behind a pipe ended, so that what is left can
    // still be read.
    void clearEndOfFile();

private:
    // Bytes read from a stream that cannot seek (a pipe): its position.
    bool seekable() const;

    FILE *m_stream;
    uint64_t m_consumed = 0;
    bool m_exhausted = false;
    bool m_serialDevice;
    // One pushed-back byte at most, until it is read.
    bool m_pushedBack = false;
};

// A memory handle over a read-only mapping of a whole file.
class KvMacMappedFileHandle : public KvMemoryIoHandle {
public:
    KvMacMappedFileHandle(int descriptor, void *address, size_t length)
        : KvMemoryIoHandle(address, length), m_descriptor(descriptor), m_address(address), m_length(length) {}

    void close() override;

private:
    int m_descriptor;
    void *m_address;
    size_t m_length;
};
