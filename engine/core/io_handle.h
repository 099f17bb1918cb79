// The engine's byte-stream handles: the abstract handle every stack file,
// capsule section, pickle, script-opened file and standard stream goes
// through, the memory and callback handles, the status wrappers of the
// stack-file primitives and byte-order-mark detection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/kv_base.h"

// 0 ok, 2 error, 3 end of file; callers stop at the first non-zero status.
typedef uint32_t KvIoStatus;
enum : uint32_t {
    kKvIoStatusNormal = 0,
    kKvIoStatusError = 2,
    kKvIoStatusEndOfFile = 3,
};

// The encoding of a text file.
typedef uint32_t KvFileEncoding;
enum : uint32_t {
    kKvFileEncodingText = 0, // detected from the byte-order mark at open
    kKvFileEncodingNative = 1,
    kKvFileEncodingUtf8 = 2,
    kKvFileEncodingUtf16 = 3,
    kKvFileEncodingUtf16LE = 4,
    kKvFileEncodingUtf16BE = 5,
    kKvFileEncodingUtf32 = 6,
    kKvFileEncodingUtf32LE = 7,
    kKvFileEncodingUtf32BE = 8,
    kKvFileEncodingBinary = 9,
};
KvTextEncoding KvFileEncodingToStringEncoding(KvFileEncoding encoding);

// Open modes of KvSysOpenFile and the system interface's openers.
enum : uint32_t {
    kKvOpenRead = 0,       // must exist
    kKvOpenWrite = 1,      // created or emptied
    kKvOpenUpdate = 2,     // read and write, created when missing
    kKvOpenAppend = 3,     // created when missing, positioned at the end
    kKvOpenReadWrite = 4,  // created or emptied
    kKvOpenCreateNew = 5,  // for writing, only when nothing is there; owner only
};

// Seek origins.
enum : int32_t {
    kKvSeekFromEnd = -1,
    kKvSeekFromCurrent = 0,
    kKvSeekFromStart = 1,
};

// Created on the heap and owned by one holder, which ends it with close.
class KvIoHandle {
public:
    virtual void close() = 0;
    virtual bool isExhausted() = 0;
    virtual bool read(void *buffer, uint32_t count, uint32_t &r_read) = 0;
    virtual bool write(const void *buffer, uint32_t count) = 0;
    virtual bool seek(int64_t offset, int32_t whence) = 0;
    virtual bool truncate() = 0;
    virtual bool sync() = 0;
    virtual bool flush() = 0;
    virtual bool putBack(char character) = 0;
    virtual int64_t tell() = 0;
    virtual void *getNativeHandle() = 0;
    virtual int64_t getFileSize() = 0;
    virtual bool takeBuffer(void *&r_buffer, size_t &r_length) = 0;
    virtual ~KvIoHandle() = default;
};

// Read callbacks of a callback handle; each gets the context first.
struct KvIoCallbacks {
    KvIoStatus (*read)(void *context, void *buffer, uint32_t count, uint32_t &r_read);
    int64_t (*tell)(void *context);
    int (*seek)(void *context, int64_t offset);
    int (*skip)(void *context, int64_t offset);
};

// Over borrowed bytes, which must outlive the handle and are never written.
KvIoHandle *KvIoHandleCreateForReading(const void *bytes, size_t length);
// Empty; grows as it is written.
KvIoHandle *KvIoHandleCreateForWriting(void);
// The table is not owned.
KvIoHandle *KvIoHandleCreateWithCallbacks(const KvIoCallbacks *callbacks, void *context);

// Take the handle's bytes (free them with free) and close it; the variable
// becomes null either way.
KvIoStatus KvIoHandleTakeData(KvIoHandle *&x_handle, void *&r_buffer, size_t &r_length);
// As above; 4 GiB or more is freed and reported as an error.
KvIoStatus KvIoHandleTakeBuffer(KvIoHandle *&x_handle, void *&r_buffer, uint32_t &r_length);
void KvIoHandleClose(KvIoHandle *&x_handle);

// Opens a file named by an engine path; null when it cannot be opened.
KvIoHandle *KvSysOpenFile(KvStringRef path, uint32_t mode, bool map, bool isDevice, uint32_t offset);

// Status wrappers, the handle last as the stack-file primitives call them.
// Reads fail while g_abortScript is set.
KvIoStatus KvIoHandleRead(void *buffer, uint32_t count, KvIoHandle *handle);
KvIoStatus KvIoHandleReadAvailable(void *buffer, uint32_t count, KvIoHandle *handle, uint32_t &r_read);
// Writing to the standard-input handle succeeds without writing.
KvIoStatus KvIoHandleWrite(const void *buffer, uint32_t itemSize, uint32_t itemCount, KvIoHandle *handle);
// Writes at an absolute offset and returns to where it was.
KvIoStatus KvIoHandleWriteAt(const void *buffer, uint32_t length, uint32_t offset, KvIoHandle *handle);
KvIoStatus KvIoHandlePutBack(char character, KvIoHandle *handle);
KvIoStatus KvIoHandleTruncate(KvIoHandle *handle);
KvIoStatus KvIoHandleSync(KvIoHandle *handle);
KvIoStatus KvIoHandleFlush(KvIoHandle *handle);
KvIoStatus KvIoHandleSeekSet(KvIoHandle *handle, int64_t offset);
KvIoStatus KvIoHandleSeekCur(KvIoHandle *handle, int64_t offset);
KvIoStatus KvIoHandleSeekEnd(KvIoHandle *handle, int64_t offset);
int64_t KvIoHandleTell(KvIoHandle *handle);
int64_t KvIoHandleGetSize(KvIoHandle *handle);
bool KvIoHandleIsAtEnd(KvIoHandle *handle);

// The encoding a byte-order mark names and the mark's length (native and 0
// without one). The handle form looks at the start of the data and leaves the
// position where it was.
KvFileEncoding KvTextDetectByteOrderMark(const void *bytes, size_t length, uint32_t &r_markLength);
KvFileEncoding KvIoHandleDetectByteOrderMark(KvIoHandle *handle, uint32_t &r_markLength);
