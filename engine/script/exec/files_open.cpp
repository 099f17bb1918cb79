// Opening and closing files, drivers and processes; encoding names; kill,
// launch, rename, create and delete.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/core/engine_wait.h"
#include "engine/core/open_resources.h"
#include "engine/core/process_list.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "engine/script/exec/text_encoding_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"

namespace {

// The foundation's encoding codes to the stream encodings; 0 marks the
// encodings streams do not take.
const struct {
    // Compared with the code parsed from an encoding name. UTF-16LE, for example, gives the
    // little-endian stream encoding, while ISO 8859-1 gives 0 and is refused unless the native
    // check in KvFilesParseEncodingName replaces it.
    KvTextEncoding text;
    KvFileEncoding stream;
} kStreamEncodings[] = {
    {kKvTextEncodingASCII, 0},
    {kKvTextEncodingWindows1252, kKvFileEncodingNative},
    {kKvTextEncodingMacRoman, 0},
    {kKvTextEncodingISO8859_1, 0},
    {kKvTextEncodingUTF8, kKvFileEncodingUtf8},
    {kKvTextEncodingUTF16LE, kKvFileEncodingUtf16LE},
    {kKvTextEncodingUTF16BE, kKvFileEncodingUtf16BE},
    {kKvTextEncodingUTF32LE, kKvFileEncodingUtf32LE},
    {kKvTextEncodingUTF32BE, kKvFileEncodingUtf32BE},
    {kKvTextEncodingUTF16, kKvFileEncodingUtf16},
    {kKvTextEncodingUTF32, kKvFileEncodingUtf32},
};

// "native" and "macroman" both come back as Mac OS Roman on this player;
// their reduced forms differ in length, and a reduced name keeps every
// ASCII letter.
bool NamesNative(KvStringRef name) {
    // Counts only ASCII letters, so digits, spaces and punctuation do not matter: "native" has 6
    // and passes, "macroman" or "Mac-Roman" has 8 and does not. The test means something only once
    // the name has parsed to the native encoding.
    uint32_t letters = 0;
    uint32_t length = KvStringGetLength(name);
    for (uint32_t i = 0; i < length; i++) {
        KvUnichar c = KvStringGetCharAtIndex(name, i);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            letters++;
    }
    return letters == 6;
}

// Update falls under the default case. The "neither" mode would land there as well, so
// OpenFileOrDriver filters it out before calling.
uint32_t SystemOpenMode(uint32_t mode) {
    switch (mode) {
    case kKvFilesModeAppend:
        return kKvOpenAppend;
    case kKvFilesModeRead:
        return kKvOpenRead;
    case kKvFilesModeWrite:
        return kKvOpenWrite;
    default:
        return kKvOpenUpdate;
    }
}

// Closes an earlier stream of the same name, settles the encoding, opens the handle and enters it
// in the open files table. Once the append succeeds the table owns both the handle and the
// retained name. Failures after the permission check are told through the result, not thrown.
void OpenFileOrDriver(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding,
                      bool isDevice) {
    if (!context.checkDiskPermission())
        return;
    // One name stands for one open stream, so an existing entry goes first. It is gone even when
    // the new open then fails.
    uint32_t existing;
    if (KvOpenFilesFind(name, existing))
        KvFilesExecCloseFile(context, name);
    KvStringRef path = KvNameGetString(name);
    // Stays 0 unless the probe finds a byte order mark. A UTF-8 mark takes three bytes, for
    // example, so reading then starts at offset 3.
    uint32_t markLength = 0;
    // "Text" means the encoding is to be found out. A separate read handle does this and is closed
    // before the real open, because the real one may be for writing only. A file that cannot be
    // read, or a device, which is not probed, gets the native encoding.
    if (encoding == kKvFileEncodingText) {
        encoding = kKvFileEncodingNative;
        if (!isDevice) {
            KvIoHandle *probe = KvSysOpenFile(path, kKvOpenRead, false, false, 0);
            if (probe != nullptr) {
                encoding = KvIoHandleDetectByteOrderMark(probe, markLength);
                KvIoHandleClose(probe);
            }
        }
    }
    KvIoHandle *handle = nullptr;
    // The "neither" mode leaves the handle null and so ends in the same "can't open that file" as
    // a failed open.
    if (mode != kKvFilesModeNeither)
        handle = KvSysOpenFile(path, SystemOpenMode(mode), false, isDevice, 0);
    if (handle == nullptr) {
        context.storeResultCString("can't open that file");
        return;
    }
    // The mark that chose the encoding is not text: reads start after it.
    if (markLength != 0 && (mode == kKvFilesModeRead || mode == kKvFilesModeUpdate))
        KvIoHandleSeekSet(handle, markLength);
    KvOpenStreamEntry entry = {};
    // The table needs its own reference, since the caller keeps the one it passed in. If the
    // append fails, that reference and the handle must both be given back here.
    entry.name = static_cast<KvNameRef>(KvValueRetain(name));
    entry.mode = mode;
    entry.encoding = encoding;
    // In update mode input and output end up as the same handle, so code that closes an entry has
    // to avoid closing it twice.
    if (mode == kKvFilesModeRead || mode == kKvFilesModeUpdate)
        entry.input = handle;
    if (mode != kKvFilesModeRead)
        entry.output = handle;
    if (!KvOpenFilesAppend(entry)) {
        KvValueRelease(entry.name);
        KvIoHandleClose(handle);
        context.storeResultCString("can't open that file");
        return;
    }
    context.clearResult();
}

void OpenProcess(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding,
                 bool elevated) {
    if (!context.checkProcessPermission())
        return;
    uint32_t index;
    if (KvOpenProcessesFind(name, index)) {
        context.storeResultCString("process is already open");
        return;
    }
    // The start call's outcome is read from the table: if the count grew, the new process is taken
    // to be the last entry. Nothing may add or remove entries between the two counts.
    uint32_t before = KvProcessListCount();
    KvSysStartProcess(name, nullptr, mode, elevated);
    // Process streams know two encodings here: binary stays binary, and any other choice, UTF-8
    // included, becomes native.
    if (KvProcessListCount() > before)
        KvProcessListAt(KvProcessListCount() - 1).encoding =
            int32_t(encoding == kKvFileEncodingBinary ? kKvFileEncodingBinary : kKvFileEncodingNative);
}

// Names are matched whole and without a "sig" prefix, so "TERM" gives 15, while "sigkill" matches
// no row and falls back to 15 rather than 9.
const struct {
    const char *name;
    int32_t number;
} kSignalNames[] = {
    {"hup", 1},   {"int", 2},   {"quit", 3},  {"kill", 9},  {"usr1", 10}, {"usr2", 12},
    {"alrm", 14}, {"term", 15}, {"cont", 18}, {"stop", 19}, {"xfsz", 25},
};

// Turns a signal name or number into a number. A null, empty, inconvertible or unknown signal
// gives 15, the ordinary request to terminate.
int32_t SignalNumber(KvStringRef signal) {
    if (signal == nullptr || KvStringIsEmpty(signal))
        return 15;
    KvAutoString trimmed;
    char *text = nullptr;
    if (!KvStringConvertToCString(signal, text))
        return 15;
    char *end = nullptr;
    double number = strtod(text, &end);
    // The whole text must be a number: "9x" is looked up as a name instead. The finite test
    // matters because strtod also accepts "inf" and "nan", which cannot be converted to an
    // integer.
    bool numeric = end != text && *end == '\0' && std::isfinite(number);
    int32_t result = 15;
    if (numeric) {
        // Sign and fraction are dropped, so "-9" and "9.7" both give 9. From 64 upward the number
        // is replaced by 15, and the test comes before the cast so that a huge value is never
        // converted.
        double magnitude = std::fabs(std::trunc(number));
        result = magnitude < 64 ? int32_t(magnitude) : 15;
    } else {
        for (const auto &row : kSignalNames)
            if (strcasecmp(text, row.name) == 0)
                result = row.number;
    }
    free(text);
    return result;
}

// A whole positive number below 2^31 that is not the engine's own id.
bool ProcessIdFromName(KvNameRef name, int32_t &r_id) {
    char *text = nullptr;
    if (!KvStringConvertToCString(KvNameGetString(name), text))
        return false;
    char *end = nullptr;
    double number = strtod(text, &end);
    // Zero and negative numbers are refused because the POSIX kill call applies them to process
    // groups instead of one process. The upper limit keeps the later casts in range, and it also
    // rejects infinity.
    bool whole = end != text && *end == '\0' && number == std::trunc(number) && number >= 1 && number < 2147483648.0;
    free(text);
    if (!whole || uint32_t(number) == KvSysGetProcessId())
        return false;
    r_id = int32_t(number);
    return true;
}

// The percent sign counts as fit for a URL, so text that is already escaped is not escaped twice:
// "a%20b" passes unchanged and "a b" becomes "a%20b".
bool IsUrlSafe(uint8_t byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
        return true;
    return byte < 0x80 && strchr("$-_.+!*'%(),;/?:@&=#", byte) != nullptr;
}

} // namespace

bool KvFilesParseEncodingName(KvExecutionContext &context, KvStringRef name, KvFileEncoding &r_encoding) {
    // "binary" is not a text encoding, so it has to be caught before the foundation's name parser
    // sees it.
    if (KvStringIsEqualToCString(name, "binary", kKvCompareCaseless)) {
        r_encoding = kKvFileEncodingBinary;
        return true;
    }
    KvTextEncoding text;
    if (!KvStringsParseTextEncodingName(name, text)) {
        context.throwError(kKvFilesErrorEncodingName);
        return false;
    }
    // Starts at 0, so an encoding without a row in the table is refused just like one whose row
    // says 0.
    KvFileEncoding stream = 0;
    for (const auto &row : kStreamEncodings)
        if (row.text == text)
            stream = row.stream;
    // Runs after the table and overrides it: the name "native" must work even where the native
    // encoding's own row holds 0.
    if (text == KvTextEncodingGetNative() && NamesNative(name))
        stream = kKvFileEncodingNative;
    if (stream == 0) {
        context.throwError(kKvFilesErrorEncodingUnsupported);
        return false;
    }
    r_encoding = stream;
    return true;
}

void KvFilesExecOpenFile(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding) {
    OpenFileOrDriver(context, name, mode, encoding, false);
}

void KvFilesExecOpenDriver(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding) {
    OpenFileOrDriver(context, name, mode, encoding, true);
}

void KvFilesExecOpenProcess(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding) {
    OpenProcess(context, name, mode, encoding, false);
}

void KvFilesExecOpenElevatedProcess(KvExecutionContext &context, KvNameRef name, uint32_t mode,
                                    KvFileEncoding encoding) {
    OpenProcess(context, name, mode, encoding, true);
}

// Opening and deleting also call this to drop an earlier stream. The result it sets is then
// replaced by theirs.
void KvFilesExecCloseFile(KvExecutionContext &context, KvNameRef name) {
    uint32_t index;
    if (!KvOpenFilesFind(name, index)) {
        context.storeResultCString("file is not open");
        return;
    }
    KvOpenFilesClose(name);
    context.clearResult();
}

void KvFilesExecCloseDriver(KvExecutionContext &context, KvNameRef name) {
    // Files and drivers share one table, so closing works by name alone and does not check which
    // of the two was opened.
    KvFilesExecCloseFile(context, name);
}

void KvFilesExecCloseProcess(KvExecutionContext &context, KvNameRef name) {
    uint32_t index;
    if (!KvOpenProcessesFind(name, index)) {
        context.storeResultCString("process is not open");
        return;
    }
    KvSysCloseProcess(uint16_t(index));
    context.clearResult();
}

// A process the engine opened is signalled through its table entry; any other name is tried as a
// process id, and a name that is no usable id is ignored without a message. For the signals 15 and
// 9 the entry is closed first, then signalled, then watched until it ends or the wait runs out.
void KvFilesExecKill(KvExecutionContext &context, KvNameRef process, KvStringRef signal) {
    if (!context.checkProcessPermission())
        return;
    int32_t number = SignalNumber(signal);
    uint32_t index;
    if (!KvOpenProcessesFind(process, index)) {
        int32_t id;
        if (ProcessIdFromName(process, id))
            KvSysKillProcess(id, number);
        return;
    }
    // Signals such as "stop" or "usr1" are expected to leave the process running, so its streams
    // stay open and there is no waiting.
    bool ending = number == 15 || number == 9;
    if (ending)
        KvSysCloseProcess(uint16_t(index));
    // The index is used again after the close, so KvSysCloseProcess has to leave the entry in its
    // slot with the process id intact.
    KvSysKillProcess(KvProcessListAt(index).processId, number);
    if (!ending)
        return;
    // Waits at most 19 rounds of 0.05 seconds, about 0.95 seconds in all. An id of 0 or below
    // means that the process has ended.
    for (int step = 0; step < 19 && KvProcessListAt(index).processId > 0; step++) {
        // A true answer means the wait was broken off. The kill is then reported as aborted and
        // the entry stays in the table.
        if (KvEngineWait(0.05, false, false)) {
            context.throwError(kKvFilesErrorKillAborted);
            return;
        }
        // Refreshes the process ids that the loop condition tests. The check that may remove
        // finished entries comes after the loop, since a removal here could make the index point
        // to another process.
        KvSysCheckProcesses();
    }
    if (KvProcessListAt(index).processId > 0) {
        context.storeResultCString("process didn't die");
        // Unlisted now; the system layer still reaps it when it ends.
        KvProcessListAbandon(index);
    }
    KvOpenProcessesCheck();
}

void KvFilesExecLaunchUrl(KvExecutionContext &context, KvStringRef url) {
    KvAutoString encoded;
    // A file URL is passed on as it stands; other URLs are converted to native bytes and escaped
    // byte by byte.
    if (KvStringBeginsWithCString(url, "file:", kKvCompareCaseless)) {
        encoded.Retain(url);
    } else {
        char *bytes = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToNative(url, reinterpret_cast<KvNativeChar *&>(bytes), count)) {
            context.status = kKvEngineStatusError;
            return;
        }
        std::string text;
        for (uint32_t i = 0; i < count; i++) {
            uint8_t byte = uint8_t(bytes[i]);
            if (IsUrlSafe(byte)) {
                text.push_back(char(byte));
            } else {
                static const char kHex[] = "0123456789ABCDEF";
                // Writes the high four bits and then the low four as hex digits: byte 0xE9 gives
                // 14 and 9, hence "%E9".
                text.push_back('%');
                text.push_back(kHex[byte >> 4]);
                text.push_back(kHex[byte & 15]);
            }
        }
        // The escaped copy is complete, so the converted bytes can go now, and the error return
        // below has nothing left to free.
        free(bytes);
        if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(text.data()),
                                           uint32_t(text.size()), encoded.OutRef())) {
            context.status = kKvEngineStatusError;
            return;
        }
    }
    // Permission is asked for after the conversion, so a URL that cannot be converted fails with
    // that error first. Nothing has been launched up to this point.
    if (!context.checkProcessPermission())
        return;
    KvSysLaunchUrl(encoded);
}

void KvFilesExecLaunchDocument(KvExecutionContext &context, KvStringRef document) {
    if (!context.checkProcessPermission())
        return;
    KvSysLaunchDocument(document);
}

void KvFilesExecLaunchApplication(KvExecutionContext &context, KvNameRef application, KvStringRef document) {
    if (!context.checkProcessPermission())
        return;
    uint32_t index;
    if (KvOpenProcessesFind(application, index)) {
        context.storeResultCString("process is already open");
        return;
    }
    // A missing document is passed as the empty string, whereas OpenProcess passes null. The
    // "neither" mode starts the application without streams for the script to read or write.
    KvSysStartProcess(application, document != nullptr ? document : kKvEmptyString, kKvProcessModeNeither, false);
}

// Like the folder, alias and delete commands below, this tells a system failure through the result
// and leaves the status normal; only a refused permission stops it before that.
void KvFilesExecRename(KvExecutionContext &context, KvStringRef from, KvStringRef to) {
    if (!context.checkDiskPermission())
        return;
    if (KvSysRenameFile(from, to))
        context.clearResult();
    else
        context.storeResultCString("can't rename file");
}

void KvFilesExecCreateFolder(KvExecutionContext &context, KvStringRef path) {
    if (!context.checkDiskPermission())
        return;
    if (KvSysCreateFolder(path))
        context.clearResult();
    else
        context.storeResultCString("can't create that directory");
}

void KvFilesExecCreateAlias(KvExecutionContext &context, KvStringRef target, KvStringRef alias) {
    if (!context.checkDiskPermission())
        return;
    if (KvSysCreateAlias(target, alias))
        context.clearResult();
    else
        context.storeResultCString("can't create that alias");
}

void KvFilesExecDeleteFile(KvExecutionContext &context, KvStringRef path) {
    if (!context.checkDiskPermission())
        return;
    KvAutoName name;
    uint32_t index;
    // A stream still open under this path is closed before the deletion, so the table does not
    // keep a handle to a file that is gone.
    if (KvNameCreate(path, name.OutRef()) && KvOpenFilesFind(name, index))
        KvFilesExecCloseFile(context, name);
    // Whatever does not exist as a file is handed to the folder deletion, a path with nothing at
    // it included. Both kinds share the one failure text.
    bool deleted = KvSysFileOrFolderExists(path, true) ? KvSysDeleteFile(path) : KvSysDeleteFolder(path);
    if (deleted)
        context.clearResult();
    else
        context.storeResultCString("can't delete that file");
}
