// Reads arbitrary bytes as an open file in every stream encoding: counts of
// every unit, reads up to a terminator taken from the input, and reads to
// the end. No read may crash, hang or read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/memory_io_handle.h"
#include "engine/core/open_resources.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/platform_record.h"

namespace {

// Created once at start-up and shared by all runs as the name the file is opened, read and closed
// under.
KvNameRef s_name = nullptr;

// Puts the bytes on the open-files list directly, with no real file behind them. The entry gets
// its own reference on s_name, apart from the one kept here for later runs.
void Open(const uint8_t *bytes, size_t size, KvFileEncoding encoding) {
    KvIoHandle *handle = new KvMemoryIoHandle(bytes, size);
    if (!KvOpenFilesAppend({static_cast<KvNameRef>(KvValueRetain(s_name)), handle, nullptr, kKvFilesModeRead,
                            encoding}))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvScriptStateInitialize())
        abort();
    KvAutoString text;
    if (!KvStringCreateWithNativeChars("fuzz.txt", 8, text.OutRef()) || !KvNameCreate(text, s_name))
        abort();
    return 0;
}

// The first byte picks the unit and count, the second the terminator; the
// rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 0xFFFF)
        return 0;
    uint32_t unit = 1 + data[0] % 21;
    // A first byte of 40 gives unit 20 and count 6. A byte of 200 gives unit 12 and a count of
    // 4000000000, far beyond the 65533 bytes a file can have here, so the read has to stop at the
    // end of the data.
    uint64_t count = data[0] < 128 ? data[0] % 17 : 4000000000u;
    // One ASCII character, NUL included; from 128 on, an é follows it. A second byte of 193 gives
    // "Aé", a terminator that is not plain ASCII.
    std::string terminator(1, char(data[1] % 128));
    if (data[1] >= 128)
        terminator += "\xc3\xa9";
    const uint8_t *bytes = data + 2;
    size_t length = size - 2;
    KvAutoString until;
    if (!KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(terminator.data()), uint32_t(terminator.size()),
                                 kKvTextEncodingUTF8, false, until.OutRef()))
        return 0;
    const KvFilesPosition start = {KvFilesPosition::kCurrent, 0};
    // Each encoding gets a fresh context and a newly opened file, so neither a failure nor a read
    // position carries over from the one before.
    for (KvFileEncoding encoding = kKvFileEncodingNative; encoding <= kKvFileEncodingBinary; encoding++) {
        KvExecutionContext context{};
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        Open(bytes, length, encoding);
        KvFilesExecReadFromFileFor(context, false, s_name, start, count, unit, 0, kKvFilesTimeSeconds);
        // Starts at the current position, so it goes on from where the previous read stopped.
        KvFilesExecReadFromFileFor(context, false, s_name, start, count, kKvFilesUnitCharacter, 0,
                                   kKvFilesTimeSeconds);
        KvFilesExecReadFromFileUntil(context, false, s_name, start, until, 0, kKvFilesTimeSeconds);
        // The file may be empty or shorter than 3 bytes, so this also tries a position before its
        // start.
        KvFilesExecReadFromFileFor(context, false, s_name, {KvFilesPosition::kFromEnd, 3}, 2, kKvFilesUnitLine, 0,
                                   kKvFilesTimeSeconds);
        KvFilesExecReadFromFileUntil(context, false, s_name, {KvFilesPosition::kFromStart, 1}, nullptr, 0,
                                     kKvFilesTimeSeconds);
        // The next round opens the same name again, so this entry has to go first.
        KvFilesExecCloseFile(context, s_name);
    }
    // Failed reads are an accepted outcome; their errors are dropped so that they do not pile up
    // across inputs.
    g_executionErrors->clear();
    KvErrorReset();
    return 0;
}
