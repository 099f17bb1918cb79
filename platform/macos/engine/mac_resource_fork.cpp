// Whole resource forks: copies, and the reads and writes of "resfile:" URLs.
#include <vector>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_data.h"
#include "foundation/kv_string.h"
#include "mac_resources.h"
#include "mac_text.h"

namespace {

// Copies, reads and writes resource forks as a whole. The three entry points share
// OpenResourceFork, which turns a path into an open fork or a failure text. Reading and writing
// first ask whether disk access is disabled and report through the engine result, while a copy
// stays silent and simply stops when a step fails. Each opened fork is closed again by the
// function that asked for it.
constexpr uint32_t kCopyChunk = 65536;
// Sizes must stay below this so that they fit the 32-bit length of a read: 4294967295 passes,
// 4294967296 is refused.
constexpr int64_t kLargestFork = int64_t(1) << 32;

// The file's resource fork opened with the permission, created first when
// asked; null error text on success.
const char *OpenResourceFork(KvStringRef path, int8_t permission, bool create, FSIORefNum &r_fork) {
    std::string file;
    FSRef ref;
    // The reference needs an existing file; only the fork is created on demand, not the file.
    if (!KvMacStringToUtf8(path, file) || !FSPathMakeRef(file.c_str(), &ref))
        return "can't open file";
    HFSUniStr255 name;
    if (FSGetResourceForkName(&name) != kRmNoErr)
        return "couldn't get resource fork name";
    if (create) {
        OSErr made = FSCreateResourceFork(&ref, name.length, name.unicode);
        // A fork that is already there is as good as a new one.
        if (made != kRmNoErr && made != kRmErrFSForkExists)
            return "can't create resource fork";
    }
    if (FSOpenFork(&ref, name.length, name.unicode, permission, &r_fork) != kRmNoErr)
        return "can't open resource fork";
    return nullptr;
}

// The whole fork of the file; the failure text or null.
const char *ReadForkBytes(KvStringRef path, std::vector<uint8_t> &r_bytes) {
    FSIORefNum fork;
    if (const char *failure = OpenResourceFork(path, fsRdPerm, false, fork))
        return failure;
    int64_t size = 0;
    const char *failure = nullptr;
    uint32_t read = 0;
    if (FSGetForkSize(fork, &size) != kRmNoErr)
        failure = "can't get file size";
    else if (size >= kLargestFork)
        failure = "invalid file size";
    else {
        r_bytes.resize(size_t(size));
        // A short read fails too, so the caller never takes a partly filled buffer for the whole
        // fork.
        if (FSReadFork(fork, fsFromStart, 0, uint32_t(size), r_bytes.data(), &read) != kRmNoErr || read != size)
            failure = "error reading file";
    }
    FSCloseFork(fork);
    return failure;
}

bool DiskDisabled() {
    if ((g_securityDisabled & kKvSecurityDisk) == 0)
        return false;
    // The refusal sets the result itself, so callers just return.
    KvEngineResultSetCString("can't open file");
    return true;
}

} // namespace

void KvMacCopyResourceFork(KvStringRef source, KvStringRef destination) {
    FSIORefNum from, to;
    // The source is opened first: if that fails, the destination is not touched and gets no empty
    // fork.
    if (OpenResourceFork(source, fsRdPerm, false, from) != nullptr)
        return;
    if (OpenResourceFork(destination, fsWrPerm, true, to) != nullptr) {
        FSCloseFork(from);
        return;
    }
    std::vector<uint8_t> chunk(kCopyChunk);
    int64_t offset = 0;
    bool copying = true;
    while (copying) {
        uint32_t read = 0, written = 0;
        OSErr status = FSReadFork(from, fsFromStart, offset, kCopyChunk, chunk.data(), &read);
        // The end of the fork can arrive together with the last bytes, so they are still written
        // before the loop stops. A fork of 70000 bytes gives 65536, then 4464 with the end status.
        copying = status == kRmNoErr;
        if ((status != kRmNoErr && status != kRmEofErr) || read == 0)
            break;
        if (FSWriteFork(to, fsFromStart, offset, read, chunk.data(), &written) != kRmNoErr || written != read)
            break;
        offset += read;
    }
    // Cuts off what an older, longer destination fork had beyond the copied bytes.
    FSSetForkSize(to, fsFromStart, offset);
    FSCloseFork(to);
    FSCloseFork(from);
}

void KvMacReadResourceFork(KvStringRef file, KvStringRef &r_text) {
    if (DiskDisabled())
        return;
    std::vector<uint8_t> bytes;
    const char *failure = ReadForkBytes(file, bytes);
    if (failure == nullptr && !KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(bytes.data()),
                                                             uint32_t(bytes.size()), r_text))
        failure = "can't create data buffer";
    if (failure != nullptr)
        KvEngineResultSetCString(failure);
    else
        KvEngineResultClear();
}

void KvMacWriteResourceFork(KvStringRef file, KvDataRef data) {
    if (DiskDisabled())
        return;
    FSIORefNum fork;
    if (const char *failure = OpenResourceFork(file, fsWrPerm, true, fork)) {
        KvEngineResultSetCString(failure);
        return;
    }
    // Null data writes an empty fork.
    uint32_t length = data != nullptr ? KvDataGetLength(data) : 0;
    uint32_t written = 0;
    // The size is set only after a full write, so that leftovers of a longer old fork go.
    bool done = FSWriteFork(fork, fsFromStart, 0, length, length != 0 ? KvDataGetBytePtr(data) : nullptr,
                            &written) == kRmNoErr &&
                written == length && FSSetForkSize(fork, fsFromStart, written) == kRmNoErr;
    // The sidecar is written as the fork closes: a failure there is a
    // failed write too.
    done = FSCloseFork(fork) == kRmNoErr && done;
    if (done)
        KvEngineResultClear();
    else
        KvEngineResultSetCString("error writing file");
}
