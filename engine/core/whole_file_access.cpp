// Whole-file reads and writes behind the "file:", "binfile:" and "resfile:"
// URLs.
#include <cstdlib>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_services.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/system_wrappers_internal.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/platform_record.h"

namespace {

// Closes the handle on every path out.
class HandleHolder {
public:
    explicit HandleHolder(KvIoHandle *handle) : m_handle(handle) {}
    // A copy would close the same handle twice.
    HandleHolder(const HandleHolder &) = delete;
    HandleHolder &operator=(const HandleHolder &) = delete;
    // Callers wrap the result of OpenWholeFile before testing it, so this also runs with a null
    // handle after a failed open.
    ~HandleHolder() { KvIoHandleClose(m_handle); }
    KvIoHandle *Get() const { return m_handle; }

private:
    KvIoHandle *m_handle;
};

// Frees malloc'd bytes on every path out.
struct BytesHolder {
    // Starting at null keeps the destructor valid when ReadAll fails before allocating, since free
    // ignores null.
    uint8_t *bytes = nullptr;
    ~BytesHolder() { free(bytes); }
};

} // namespace

// Opens the file for a whole-file operation; false with the result set (or,
// for a path that cannot be prepared, untouched).
static KvIoHandle *OpenWholeFile(KvStringRef path, uint32_t mode, bool &r_prepared) {
    // Turns true just before the open. A null return with true therefore means the open itself
    // failed, and with false that access was refused or the path could not be prepared.
    r_prepared = false;
    if (!KvSecurityCanAccessDisk()) {
        KvEngineResultSetCString("can't open file");
        return nullptr;
    }
    KvAutoString native;
    if (!KvSysPreparePath(path, native.OutRef()))
        return nullptr;
    r_prepared = true;
    KvIoHandle *handle = g_systemInterface->openFileEx(native, mode, false);
    if (handle == nullptr)
        KvEngineResultSetCString("can't open file");
    return handle;
}

// All the file's bytes; false when they cannot be had.
static bool ReadAll(KvIoHandle *handle, BytesHolder &r_bytes, uint32_t &r_length) {
    int64_t size = handle->getFileSize();
    // Lengths are 32-bit from here on, so a larger file is refused rather than cut short. A
    // negative size counts as failure.
    if (size < 0 || size > UINT32_MAX)
        return false;
    r_length = static_cast<uint32_t>(size);
    // malloc(0) may return null, which would look like running out of memory, so an empty file
    // still gets one byte.
    r_bytes.bytes = static_cast<uint8_t *>(malloc(r_length != 0 ? r_length : 1));
    if (r_bytes.bytes == nullptr)
        return false;
    // An empty file succeeds without a read call.
    return r_length == 0 || KvIoHandleRead(r_bytes.bytes, r_length, handle) == kKvIoStatusNormal;
}

// Reads the raw bytes, picks the encoding from the byte order mark, decodes what follows the mark
// and turns the line endings into LF. r_text is assigned only once all of this has worked, so a
// failure leaves it untouched.
bool KvSysLoadTextFile(KvStringRef path, KvStringRef &r_text) {
    bool prepared = false;
    HandleHolder handle(OpenWholeFile(path, kKvOpenRead, prepared));
    if (handle.Get() == nullptr)
        return false;
    BytesHolder bytes;
    uint32_t length = 0;
    bool done = ReadAll(handle.Get(), bytes, length);
    KvAutoString decoded, text;
    if (done) {
        uint32_t mark = 0;
        KvFileEncoding encoding = KvIoHandleDetectByteOrderMark(handle.Get(), mark);
        // The mark is skipped and not decoded into the text: with a 3-byte mark in a 10-byte file,
        // 7 bytes are decoded from offset 3.
        done = KvStringCreateWithBytes(bytes.bytes + mark, length - mark, KvFileEncodingToStringEncoding(encoding),
                                       false, decoded.OutRef()) &&
               KvStringNormalizeLineEndings(decoded, kKvLineEndingLF,
                                            kKvLineEndingOptionParagraphSeparators |
                                                kKvLineEndingOptionLineSeparators,
                                            text.OutRef(), nullptr);
    }
    // Clears whatever an earlier operation left, so after a successful load the result is empty.
    KvEngineResultClear();
    if (!done) {
        // The failure is reported through the result text and the false return, so no pending
        // error may stay behind to stop the script as well.
        KvErrorReset();
        KvEngineResultSetCString("error reading file");
        return false;
    }
    r_text = text.Take();
    return true;
}

// Follows the same steps as the text load but keeps the bytes exactly as they are, with no
// decoding and no line ending changes.
bool KvSysLoadBinaryFile(KvStringRef path, KvDataRef &r_data) {
    bool prepared = false;
    HandleHolder handle(OpenWholeFile(path, kKvOpenRead, prepared));
    if (handle.Get() == nullptr)
        return false;
    BytesHolder bytes;
    uint32_t length = 0;
    KvAutoData data;
    bool done = ReadAll(handle.Get(), bytes, length) && KvDataCreateWithBytes(bytes.bytes, length, data.OutRef());
    KvEngineResultClear();
    if (!done) {
        KvErrorReset();
        KvEngineResultSetCString("error reading file");
        return false;
    }
    r_data = data.Take();
    return true;
}

// Only a platform ending that starts with CR LF selects CRLF. Everything else gives CR, including
// a null entry and a lone "\n".
KvLineEndingStyle KvSysTextFileLineEnding(void) {
    const char *ending = KvPlatformRecordGet().lineEnding;
    return ending != nullptr && ending[0] == '\r' && ending[1] == '\n' ? kKvLineEndingCRLF : kKvLineEndingCR;
}

bool KvSysSaveTextFile(KvStringRef path, KvStringRef text) {
    bool prepared = false;
    HandleHolder handle(OpenWholeFile(path, kKvOpenWrite, prepared));
    if (handle.Get() == nullptr)
        return false;
    KvAutoString converted;
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    // The steps run in order and stop at the first failure: line endings, conversion to native
    // characters, then a single write of all of them.
    bool written = KvStringNormalizeLineEndings(text, KvSysTextFileLineEnding(), 0, converted.OutRef(), nullptr) &&
                   KvStringConvertToNative(converted, chars, count) &&
                   KvIoHandleWrite(chars, 1, count, handle.Get()) == kKvIoStatusNormal;
    // Runs on success and failure alike. chars is still null when the line ending step failed, and
    // freeing null does nothing.
    free(chars);
    if (!written) {
        KvErrorReset();
        KvEngineResultSetCString("error writing file");
        return false;
    }
    // Success is the write's outcome: a message an earlier operation left in
    // the result does not turn it into a failure.
    return true;
}

bool KvSysSaveBinaryFile(KvStringRef path, KvDataRef data) {
    bool prepared = false;
    HandleHolder handle(OpenWholeFile(path, kKvOpenWrite, prepared));
    if (handle.Get() == nullptr)
        return false;
    // Null data counts as zero bytes. The file is still opened for writing, but the write call is
    // skipped.
    uint32_t length = data != nullptr ? KvDataGetLength(data) : 0;
    if (length != 0 && KvIoHandleWrite(KvDataGetBytePtr(data), 1, length, handle.Get()) != kKvIoStatusNormal) {
        KvEngineResultSetCString("error writing file");
        return false;
    }
    return true;
}

// Asks the system interface for its Mac service. Callers must handle null, which they take to mean
// that resource forks are not available.
static KvMacOSSystemInterface *MacService(void) {
    return static_cast<KvMacOSSystemInterface *>(g_systemInterface->queryInterface(kKvSystemServiceMac));
}

// Returns false only when the path cannot be prepared. In the unsupported case r_text is not
// assigned, so the caller must set it beforehand.
bool KvSysLoadResourceFile(KvStringRef path, KvStringRef &r_text) {
    KvAutoString native;
    if (!KvSysPreparePath(path, native.OutRef()))
        return false;
    KvMacOSSystemInterface *service = MacService();
    // Without resource forks the URL is empty and the result says so; the
    // statement itself goes on.
    if (service == nullptr) {
        KvEngineResultSetCString("not supported");
        return true;
    }
    service->readResourceFork(native, r_text);
    return true;
}

// Like the resource load, it returns true even when nothing could be written for lack of the
// service, and only the result text tells the two cases apart.
bool KvSysSaveResourceFile(KvStringRef path, KvDataRef data) {
    KvAutoString native;
    if (!KvSysPreparePath(path, native.OutRef()))
        return false;
    KvMacOSSystemInterface *service = MacService();
    // Without resource forks the URL is empty and the result says so; the
    // statement itself goes on.
    if (service == nullptr) {
        KvEngineResultSetCString("not supported");
        return true;
    }
    service->writeResourceFork(native, data);
    return true;
}
