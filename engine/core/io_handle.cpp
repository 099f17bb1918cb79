/*
 * Stands between the engine and the virtual KvIoHandle methods, turning their bools into status
 * codes and catching null handles before a call. Files and devices are opened through
 * g_systemInterface once the path has been resolved, while memory handles are made directly. Both
 * take functions end in KvIoHandleClose, which clears the holder's variable. The two read wrappers
 * also look at g_abortScript, so a stopped script fails its next read. Byte-order marks are
 * matched on plain bytes, and the handle form fetches the first four for that.
 */
#include "engine/core/io_handle.h"
#include "engine/core/io_read_ahead.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/memory_io_handle.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string_encoding.h"

KvTextEncoding KvFileEncodingToStringEncoding(KvFileEncoding encoding) {
    switch (encoding) {
    case kKvFileEncodingUtf8:
        return kKvTextEncodingUTF8;
    case kKvFileEncodingUtf16:
        return kKvTextEncodingUTF16;
    case kKvFileEncodingUtf16LE:
        return kKvTextEncodingUTF16LE;
    case kKvFileEncodingUtf16BE:
        return kKvTextEncodingUTF16BE;
    case kKvFileEncodingUtf32:
        return kKvTextEncodingUTF32;
    case kKvFileEncodingUtf32LE:
        return kKvTextEncodingUTF32LE;
    case kKvFileEncodingUtf32BE:
        return kKvTextEncodingUTF32BE;
    // Text, native and binary have no fixed encoding of their own and end up here with unknown
    // values.
    default:
        return KvTextEncodingGetNative();
    }
}

KvIoHandle *KvIoHandleCreateForReading(const void *bytes, size_t length) {
    // Without memory this gives null instead of throwing, so the caller must test the result.
    return new (std::nothrow) KvMemoryIoHandle(bytes, length);
}

KvIoHandle *KvIoHandleCreateForWriting(void) {
    return new (std::nothrow) KvMemoryIoHandle();
}

KvIoStatus KvIoHandleTakeData(KvIoHandle *&x_handle, void *&r_buffer, size_t &r_length) {
    if (x_handle == nullptr)
        return kKvIoStatusError;
    // The bytes have to be taken before the close, which ends the handle. The close follows even
    // when nothing could be taken.
    bool taken = x_handle->takeBuffer(r_buffer, r_length);
    KvIoHandleClose(x_handle);
    return taken ? kKvIoStatusNormal : kKvIoStatusError;
}

KvIoStatus KvIoHandleTakeBuffer(KvIoHandle *&x_handle, void *&r_buffer, uint32_t &r_length) {
    // Locals keep the caller's buffer and length untouched until the size is known to fit in 32
    // bits.
    void *buffer = nullptr;
    size_t length = 0;
    if (KvIoHandleTakeData(x_handle, buffer, length) != kKvIoStatusNormal)
        return kKvIoStatusError;
    if (length > UINT32_MAX) {
        free(buffer);
        return kKvIoStatusError;
    }
    r_buffer = buffer;
    r_length = static_cast<uint32_t>(length);
    return kKvIoStatusNormal;
}

void KvIoHandleClose(KvIoHandle *&x_handle) {
    // Makes a second close through the same variable harmless; other copies of the pointer are not
    // cleared.
    if (x_handle == nullptr)
        return;
    // Must come before close, after which the pointer may no longer lead to a live handle.
    KvIoHandleDropKeptBack(x_handle);
    x_handle->close();
    x_handle = nullptr;
}

KvIoHandle *KvSysOpenFile(KvStringRef path, uint32_t mode, bool map, bool isDevice, uint32_t offset) {
    if (g_systemInterface == nullptr)
        return nullptr;
    KvAutoString resolved, native;
    if (!KvSysResolvePathFully(path, resolved.OutRef()) ||
        !g_systemInterface->pathToNative(resolved, native.OutRef()))
        return nullptr;
    // A file is mapped only when both the caller and g_useMemoryMapping ask for it; for a device,
    // map has no effect.
    KvIoHandle *handle = isDevice ? g_systemInterface->openDevice(native, mode)
                                  : g_systemInterface->openFileEx(native, mode, map && g_useMemoryMapping);
    if (handle == nullptr)
        return nullptr;
    // Append mode goes to the end and ignores offset.
    if (mode == kKvOpenAppend)
        handle->seek(0, kKvSeekFromEnd);
    else if (offset != 0)
        handle->seek(offset, kKvSeekFromStart);
    return handle;
}

KvIoStatus KvIoHandleRead(void *buffer, uint32_t count, KvIoHandle *handle) {
    if (g_abortScript || buffer == nullptr || handle == nullptr)
        return kKvIoStatusError;
    uint32_t read = 0;
    // A short read counts as an error, even though some bytes may have reached the buffer. Callers
    // that can use fewer bytes need KvIoHandleReadAvailable.
    if (!handle->read(buffer, count, read) || read < count)
        return kKvIoStatusError;
    return kKvIoStatusNormal;
}

KvIoStatus KvIoHandleReadAvailable(void *buffer, uint32_t count, KvIoHandle *handle, uint32_t &r_read) {
    if (g_abortScript || buffer == nullptr || handle == nullptr)
        return kKvIoStatusError;
    r_read = 0;
    bool done = handle->read(buffer, count, r_read);
    // Asked before the read's own result, so running out is reported as end of file even when the
    // read failed. r_read still holds the bytes that arrived, and the caller should use them with
    // that status too.
    if (handle->isExhausted())
        return kKvIoStatusEndOfFile;
    return done ? kKvIoStatusNormal : kKvIoStatusError;
}

KvIoStatus KvIoHandleWrite(const void *buffer, uint32_t itemSize, uint32_t itemCount, KvIoHandle *handle) {
    if (handle != nullptr && handle == g_stdinHandle)
        return kKvIoStatusNormal;
    if (handle == nullptr)
        return kKvIoStatusError;
    // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits and pass as an
    // empty write.
    uint64_t total = uint64_t(itemSize) * itemCount;
    if (total > UINT32_MAX)
        return kKvIoStatusError;
    return handle->write(buffer, static_cast<uint32_t>(total)) ? kKvIoStatusNormal : kKvIoStatusError;
}

KvIoStatus KvIoHandleWriteAt(const void *buffer, uint32_t length, uint32_t offset, KvIoHandle *handle) {
    if (handle == nullptr)
        return kKvIoStatusError;
    int64_t position = handle->tell();
    // The steps stop at the first failure, and the position then stays where that step left it.
    if (!handle->seek(offset, kKvSeekFromStart) || !handle->write(buffer, length) ||
        !handle->seek(position, kKvSeekFromStart))
        return kKvIoStatusError;
    return kKvIoStatusNormal;
}

static KvIoStatus StatusOf(bool done) {
    return done ? kKvIoStatusNormal : kKvIoStatusError;
}

KvIoStatus KvIoHandlePutBack(char character, KvIoHandle *handle) {
    // The null test comes first and short-circuits, so a null handle becomes an error without a
    // call; the wrappers below do the same.
    return StatusOf(handle != nullptr && handle->putBack(character));
}

KvIoStatus KvIoHandleTruncate(KvIoHandle *handle) {
    return StatusOf(handle != nullptr && handle->truncate());
}

KvIoStatus KvIoHandleSync(KvIoHandle *handle) {
    return StatusOf(handle != nullptr && handle->sync());
}

KvIoStatus KvIoHandleFlush(KvIoHandle *handle) {
    return StatusOf(handle != nullptr && handle->flush());
}

KvIoStatus KvIoHandleSeekSet(KvIoHandle *handle, int64_t offset) {
    return StatusOf(handle != nullptr && handle->seek(offset, kKvSeekFromStart));
}

KvIoStatus KvIoHandleSeekCur(KvIoHandle *handle, int64_t offset) {
    return StatusOf(handle != nullptr && handle->seek(offset, kKvSeekFromCurrent));
}

KvIoStatus KvIoHandleSeekEnd(KvIoHandle *handle, int64_t offset) {
    return StatusOf(handle != nullptr && handle->seek(offset, kKvSeekFromEnd));
}

int64_t KvIoHandleTell(KvIoHandle *handle) {
    // A null handle gives 0, which cannot be told from a real position at the start.
    return handle != nullptr ? handle->tell() : 0;
}

int64_t KvIoHandleGetSize(KvIoHandle *handle) {
    return handle != nullptr ? handle->getFileSize() : 0;
}

bool KvIoHandleIsAtEnd(KvIoHandle *handle) {
    // A character that was put back is still to be read, so the handle is not at its end even when
    // the position equals the size. A null handle gives false.
    return handle != nullptr && !KvIoHandleHasKeptBack(handle) && handle->tell() == handle->getFileSize();
}

KvFileEncoding KvTextDetectByteOrderMark(const void *bytes, size_t length, uint32_t &r_markLength) {
    const uint8_t *b = static_cast<const uint8_t *>(bytes);
    struct Mark {
        uint8_t bytes[4];
        uint32_t length;
        KvFileEncoding encoding;
    };
    // Order matters: FF FE 00 00 is taken as UTF-32 before UTF-16.
    static const Mark kMarks[] = {
        {{0xFF, 0xFE, 0x00, 0x00}, 4, kKvFileEncodingUtf32LE},
        {{0x00, 0x00, 0xFE, 0xFF}, 4, kKvFileEncodingUtf32BE},
        {{0xFE, 0xFF}, 2, kKvFileEncodingUtf16BE},
        {{0xFF, 0xFE}, 2, kKvFileEncodingUtf16LE},
        {{0xEF, 0xBB, 0xBF}, 3, kKvFileEncodingUtf8},
    };
    for (const Mark &mark : kMarks) {
        // The length is compared first so that memcmp stays inside the data. FF FE 41 00 fails the
        // four-byte mark and then matches UTF-16LE with length 2.
        if (b != nullptr && length >= mark.length && memcmp(b, mark.bytes, mark.length) == 0) {
            r_markLength = mark.length;
            return mark.encoding;
        }
    }
    r_markLength = 0;
    return kKvFileEncodingNative;
}

KvFileEncoding KvIoHandleDetectByteOrderMark(KvIoHandle *handle, uint32_t &r_markLength) {
    r_markLength = 0;
    if (handle == nullptr)
        return kKvFileEncodingNative;
    int64_t size = handle->getFileSize();
    int64_t position = handle->tell();
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint32_t read = 0;
    // Asks for no more than the data holds, and for nothing when the size is negative. If the seek
    // fails, read stays 0 and the answer is native.
    if (handle->seek(0, kKvSeekFromStart))
        handle->read(bytes, static_cast<uint32_t>(size < 4 ? (size < 0 ? 0 : size) : 4), read);
    handle->seek(position, kKvSeekFromStart);
    // Passes the count really read, not 4: a file of only FF FE would otherwise look like UTF-32LE
    // because of the zeros the array starts with.
    return KvTextDetectByteOrderMark(bytes, read, r_markLength);
}
