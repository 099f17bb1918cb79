// The header and version rules of binary stack files, and the frame around
// the main stack's record when a whole file is read or written.
#include "engine/core/stack_file_format.h"

#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/object_services.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string_format.h"
#include "foundation/platform_record.h"

// Reads and writes the frame of a binary stack file and leaves the records inside it to the
// installed g_stackFileStacks. A load goes from the header to the version check, the charset and
// type bytes, a new stack, its record, its substacks and the end tag; a failure after the stack is
// made destroys it. A save writes a temporary file first and puts it in the target's place only
// when that write has succeeded. One KvStackFileContext serves the whole load or save. Load errors
// go back through r_error, save errors through the engine result.
KvStackFileStacks *g_stackFileStacks = nullptr;

const char kKvStackErrorNewerVersion[] = "stack was produced by a newer version";
const char kKvStackErrorCorrupted[] = "stack is corrupted, check for ~ backup file";
const char kKvStackErrorCreate[] = "couldn't create stack";
const char kKvStackErrorTransfer[] = "stack was corrupted by a non-binary file transfer";
const char kKvStackErrorScriptOnlyLoad[] = "failed to load script only stack";
const char kKvStackErrorNotAStack[] = "file is not a stack";
const char kKvStackErrorNoFilename[] = "stack does not have a filename";
const char kKvStackErrorNoPermission[] = "can't open stack file, no permission";
const char kKvStackErrorBackup[] = "can't open stack backup file";
const char kKvStackErrorOpen[] = "can't open stack file";
const char kKvStackErrorWrite[] = "Error writing stack (disk full?)";
const char kKvStackErrorScriptBadPath[] = "can't open stack script file, bad path";
const char kKvStackErrorScriptNoPermission[] = "can't open stack script file, no permission";
const char kKvStackErrorScriptOpen[] = "can't open stack script file";
const char kKvStackErrorScriptWrite[] = "error writing stack script file";

// The marker below must stay inside this text, right after a line feed, because
// KvStackFileReadHeader finds the version by it. The "2.4" that follows it is read back as 2400.
static const char kShellHeaderText[] = "#!/bin/sh\n# Talvorin 2.4 stack\n# The following is not ASCII text,\n"
                                       "# so now would be a good time to q out of more\f\nexec kv $0 \"$@\"\n";
static const char kShellHeaderMarker[] = "# Talvorin ";

// The tests run from the newest version down, so the first that holds gives the nearest known
// version not above the argument: 7999 gives 7000 and 9000 gives 8100. Reordering them would send
// new versions to old headers.
uint32_t KvStackFileClampVersion(uint32_t version) {
    if (version >= kKvStackFileVersion8100)
        return kKvStackFileVersion8100;
    if (version >= kKvStackFileVersion8000)
        return kKvStackFileVersion8000;
    if (version >= kKvStackFileVersion7000)
        return kKvStackFileVersion7000;
    if (version >= kKvStackFileVersion5500)
        return kKvStackFileVersion5500;
    if (version >= kKvStackFileVersion2700)
        return kKvStackFileVersion2700;
    return version;
}

void KvStackFileGetHeader(uint32_t version, const char *&r_bytes, uint32_t &r_length) {
    static char shellHeader[kKvStackFileShellHeaderLength];
    // The static buffer starts as zeros, so the bytes after the copied text pad the header to its
    // full length. The text starts with '#', so a nonzero first byte shows that the copy has been
    // made.
    if (shellHeader[0] == '\0')
        memcpy(shellHeader, kShellHeaderText, sizeof(kShellHeaderText) - 1);
    switch (KvStackFileClampVersion(version)) {
    case kKvStackFileVersion8100:
        r_bytes = "ZORA8100";
        break;
    case kKvStackFileVersion8000:
        r_bytes = "ZORA8000";
        break;
    case kKvStackFileVersion7000:
        r_bytes = "ZORA7000";
        break;
    case kKvStackFileVersion5500:
        r_bytes = "ZORA5500";
        break;
    case kKvStackFileVersion2700:
        r_bytes = "ZORA2700";
        break;
    // All versions below 2700 share this header, whose text is fixed, so a file saved as 2500
    // reads back as 2400.
    default:
        r_bytes = shellHeader;
        r_length = kKvStackFileShellHeaderLength;
        return;
    }
    r_length = kKvStackFileHeaderLength;
}

static bool VersionDigit(char c, uint32_t &r_digit) {
    if (c >= '0' && c <= '9')
        r_digit = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'Z')
        r_digit = uint32_t(c - 'A') + 10;
    else if (c >= 'a' && c <= 'z')
        r_digit = uint32_t(c - 'a') + 36;
    else
        return false;
    return true;
}

// Needs eight readable bytes and no terminator. r_version is set only on success.
bool KvStackFileParseVersion(const char *bytes, uint32_t &r_version) {
    if (memcmp(bytes, "ZORA", 4) != 0)
        return false;
    uint32_t value = 0;
    for (int i = 4; i < 8; i++) {
        uint32_t digit;
        if (!VersionDigit(bytes[i], digit))
            return false;
        // A digit above nine carries into the place before it: "8100" gives 8100, but "A000" gives
        // 10000. Four digits of at most 61 add up to at most 67771, so the value can't overflow.
        value = value * 10 + digit;
    }
    r_version = value;
    return true;
}

static bool IsDecimal(char c) {
    return c >= '0' && c <= '9';
}

// The short form is tried first, and the rest of the 255 bytes is read only when it doesn't match,
// so a "ZORA" file is left right after its eight bytes. With any result but found, the bytes
// already read are not given back; a caller that tries another form has to move the handle back
// itself.
KvStackFileHeaderResult KvStackFileReadHeader(KvIoHandle *handle, uint32_t &r_version) {
    char header[kKvStackFileShellHeaderLength];
    if (KvIoReadBytes(header, kKvStackFileHeaderLength, handle) != kKvIoStatusNormal)
        return kKvStackFileHeaderNone;
    if (KvStackFileParseVersion(header, r_version))
        return kKvStackFileHeaderFound;
    // A file shorter than the shell header is no binary stack either.
    if (KvIoReadBytes(header + kKvStackFileHeaderLength, kKvStackFileShellHeaderLength - kKvStackFileHeaderLength,
                      handle) != kKvIoStatusNormal)
        return kKvStackFileHeaderNone;
    const uint32_t markerLength = sizeof(kShellHeaderMarker) - 1;
    // The bound keeps the marker and the three characters after it inside the buffer: with a
    // marker of 11 bytes, i goes up to 241.
    for (uint32_t i = 0; i + markerLength + 3 <= kKvStackFileShellHeaderLength; i++) {
        if (memcmp(header + i, kShellHeaderMarker, markerLength) != 0)
            continue;
        // In an intact header the marker is at offset 10, after "#!/bin/sh" and a line feed. Line
        // ends turned into CR LF put a return before that feed, and line ends turned into CR alone
        // remove the feed; either way the binary data behind the header can't be relied on.
        bool lineFeedBefore = i >= 1 && header[i - 1] == '\n';
        bool returnBeforeThat = i >= 2 && header[i - 2] == '\r';
        if (!lineFeedBefore || returnBeforeThat)
            return kKvStackFileHeaderDamaged;
        char major = header[i + markerLength];
        char minor = header[i + markerLength + 2];
        if (!IsDecimal(major) || !IsDecimal(minor))
            return kKvStackFileHeaderNone;
        // For "2.4" this is 1000 * 2 + 100 * 4 = 2400. The character between the two digits is not
        // checked.
        r_version = 1000 * uint32_t(major - '0') + 100 * uint32_t(minor - '0');
        return kKvStackFileHeaderFound;
    }
    return kKvStackFileHeaderNone;
}

// A negative request with a minimum of 2700 gives 7000; with a minimum of 8000 it gives 8100. The
// minimum only decides whether a version may be lowered, it doesn't raise a low request.
uint32_t KvStackFileChooseSaveVersion(int32_t requested, uint32_t minimumVersion) {
    uint32_t version = requested < 0 ? kKvStackFileVersionNewest : uint32_t(requested);
    if (version > kKvStackFileVersion7000 && minimumVersion <= kKvStackFileVersion7000)
        version = kKvStackFileVersion7000;
    return version;
}

// --- reading -------------------------------------------------------------------

static KvIoStatus ReadStackRecords(KvObject *stack, KvIoHandle *handle, uint32_t version,
                                   KvStackFileContext &context) {
    uint8_t tag;
    // Each step runs only while the status is normal, so the first failure is the one returned and
    // no later step reads from a wrong position.
    KvIoStatus status = KvIoReadUInt8(tag, handle);
    if (status == kKvIoStatusNormal && tag != kKvObjectTagStack)
        status = kKvIoStatusError;
    if (status == kKvIoStatusNormal)
        status = g_stackFileStacks->loadStack(stack, handle, version, tag, context);
    if (status == kKvIoStatusNormal) {
        // The main stack's record has to be complete before its cards are bound.
        g_stackFileStacks->bindCardObjects(stack);
        status = g_stackFileStacks->loadSubstacks(stack, handle, version, context);
    }
    // loadSubstacks steps back over the first tag that isn't a substack's, so that tag is read
    // again here and must be the end tag. Another value means that the records and the file don't
    // agree.
    uint8_t end;
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt8(end, handle);
    if (status == kKvIoStatusNormal && end != kKvObjectTagEnd)
        status = kKvIoStatusError;
    return status;
}

KvStackFileReadResult KvStackFileReadBinary(KvIoHandle *handle, KvStringRef filePath, KvObject *owner,
                                            KvObject *&r_stack, const char *&r_error) {
    // Stays null unless the whole file loads. r_error is set only together with the failed result,
    // not for a file that isn't binary.
    r_stack = nullptr;
    uint32_t version = 0;
    switch (KvStackFileReadHeader(handle, version)) {
    case kKvStackFileHeaderNone:
        return kKvStackFileReadNotBinary;
    case kKvStackFileHeaderDamaged:
        r_error = kKvStackErrorTransfer;
        return kKvStackFileReadFailed;
    case kKvStackFileHeaderFound:
        break;
    }
    // The raw version is compared, without clamping: 8101 is refused here, although
    // KvStackFileClampVersion would turn it into 8100.
    if (version > kKvStackFileVersionNewest) {
        r_error = kKvStackErrorNewerVersion;
        return kKvStackFileReadFailed;
    }

    // Cleared before any record is read, so that a value left by earlier work doesn't carry over
    // into this load.
    g_behavioursNeedResolving = false;
    uint8_t charset, type;
    KvStackFileContext context;
    if (KvIoReadUInt8(charset, handle) != kKvIoStatusNormal || KvIoReadUInt8(type, handle) != kKvIoStatusNormal ||
        KvIoSkipCString(handle, 2, context.read) != kKvIoStatusNormal) {
        r_error = kKvStackErrorCorrupted;
        return kKvStackFileReadFailed;
    }
    // Must be set before the first record is read, since the records' text is translated by this
    // state. The string skipped above is dropped, so the default state does for it.
    context.read = KvStackFileReadState::ForFileCharset(charset);

    KvObject *stack = nullptr;
    // createStack comes last in the test, so when a service is absent no stack has been made that
    // would need destroying.
    if (g_objectServices == nullptr || g_stackFileStacks == nullptr || !g_objectServices->createStack(stack)) {
        r_error = kKvStackErrorCreate;
        return kKvStackFileReadFailed;
    }
    stack->setOwner(owner);
    g_stackFileStacks->setFileName(stack, filePath);

    KvIoStatus status = ReadStackRecords(stack, handle, version, context);
    // Done before the status is looked at, so that both outcomes clear the table.
    KvFontTableClear(context.fontTable);
    if (status != kKvIoStatusNormal) {
        g_stackFileStacks->destroyStack(stack);
        r_error = kKvStackErrorCorrupted;
        return kKvStackFileReadFailed;
    }
    r_stack = stack;
    return kKvStackFileReadStack;
}

// --- writing -------------------------------------------------------------------

// The global file type is the stack file type while the file is made.
class FileTypeScope {
public:
    // The old value is retained before the stack type replaces it, and the destructor puts it back
    // on every way out of the save.
    FileTypeScope() {
        if (g_fileType != nullptr)
            m_saved.Retain(g_fileType);
        if (g_stackFileType != nullptr)
            KvSystemGlobalSetString(g_fileType, g_stackFileType);
    }
    ~FileTypeScope() {
        if (m_saved.Get() != nullptr)
            KvSystemGlobalSetString(g_fileType, m_saved);
    }

private:
    KvAutoString m_saved;
};

// Sets the result text and returns the error status, so that a caller can do both in one return.
static KvIoStatus Fail(const char *text) {
    KvEngineResultSetCString(text);
    return kKvIoStatusError;
}

// An existing file must open for appending, which changes nothing in it.
bool KvStackFileTargetIsWritable(KvStringRef target) {
    // A folder at the path refuses the save, and a path with no file passes without anything being
    // opened. A parent folder that can't be written to shows up only later, when the temporary
    // file is created.
    if (KvSysFileOrFolderExists(target, false))
        return false;
    if (!KvSysFileOrFolderExists(target, true))
        return true;
    if (KvSysIsWriteProtected(target))
        return false;
    KvIoHandle *probe = KvSysOpenFile(target, kKvOpenAppend, false, false, 0);
    if (probe == nullptr)
        return false;
    KvIoHandleClose(probe);
    return true;
}

static KvIoStatus WriteStackFile(KvObject *stack, KvIoHandle *handle, uint32_t version) {
    const char *header;
    uint32_t headerLength;
    KvStackFileGetHeader(version, header, headerLength);
    static const uint8_t kEmptyString[2] = {0, 0};
    if (KvIoWriteBytes(header, headerLength, handle) != kKvIoStatusNormal ||
        KvIoWriteUInt8(KvPlatformRecordGet().stackFileCharset, handle) != kKvIoStatusNormal ||
        KvIoWriteUInt8(kKvStackFileTypeByte, handle) != kKvIoStatusNormal ||
        KvIoWriteBytes(kEmptyString, sizeof(kEmptyString), handle) != kKvIoStatusNormal)
        return Fail(kKvStackErrorWrite);

    // Cleared so that a text found after a failure is known to come from this save. saveStack can
    // then leave a more exact message, and the general write error is used only when there is
    // none.
    KvEngineResultClear();
    KvStackFileContext context;
    KvIoStatus status = g_stackFileStacks->saveStack(stack, handle, version, context);
    KvFontTableClear(context.fontTable);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteUInt8(kKvObjectTagEnd, handle);
    // The result of closing the handle isn't looked at by the caller, so data still buffered has
    // to be forced out here for a full disk to be noticed.
    if (status == kKvIoStatusNormal)
        status = KvIoHandleFlush(handle);
    if (status != kKvIoStatusNormal) {
        if (!KvEngineResultHasValue())
            KvEngineResultSetCString(kKvStackErrorWrite);
        return kKvIoStatusError;
    }
    return kKvIoStatusNormal;
}

KvIoStatus KvStackFileSaveBinary(KvObject *stack, KvStringRef target, uint32_t version) {
    if (g_stackFileStacks == nullptr)
        return Fail(kKvStackErrorOpen);
    if (!KvStackFileTargetIsWritable(target))
        return Fail(kKvStackErrorNoPermission);

    // Has to exist before the temporary file is opened, and lasts until the function returns.
    FileTypeScope fileType;
    KvAutoString temporary;
    if (!KvStackFileMakeTemporaryPath(target, temporary.OutRef()))
        return Fail(kKvStackErrorOpen);
    // A plain create: the file gets 0666 less the umask.
    KvIoHandle *handle = KvSysOpenFile(temporary, kKvOpenWrite, false, false, 0);
    if (handle == nullptr)
        return Fail(kKvStackErrorOpen);
    KvIoStatus status = WriteStackFile(stack, handle, version);
    // Closed whether or not the write succeeded, so that the file is no longer open when it is
    // deleted or renamed.
    KvIoHandleClose(handle);
    if (status != kKvIoStatusNormal) {
        KvSysDeleteFile(temporary);
        return status;
    }
    // With a umask of 022 this gives 0644.
    KvSysSetFilePermissions(temporary, uint16_t(0666 & ~KvSysGetUmask()));

    KvAutoString backup;
    if (!KvStringFormat(backup.OutRef(), "%@~", target)) {
        KvSysDeleteFile(temporary);
        return Fail(kKvStackErrorBackup);
    }
    // For "a.kv" the backup is "a.kv~". One that is already there is removed to make room for the
    // new one.
    KvSysDeleteFile(backup);
    bool backedUp = false;
    if (KvSysFileOrFolderExists(target, true)) {
        if (!KvSysBackupFile(target, backup)) {
            KvSysDeleteFile(temporary);
            return Fail(kKvStackErrorBackup);
        }
        backedUp = true;
    }
    // Up to here a failure only has to delete the temporary file. From here the old file may
    // already have been moved to the backup, so it is put back first.
    if (!KvSysRenameFile(temporary, target)) {
        if (backedUp)
            KvSysUnbackupFile(backup, target);
        KvSysDeleteFile(temporary);
        return Fail(kKvStackErrorOpen);
    }
    // The stack takes the new file name only once the file is in place, so a failed save leaves
    // its old name.
    g_stackFileStacks->setFileName(stack, target);
    if (backedUp)
        KvSysDeleteFile(backup);
    return kKvIoStatusNormal;
}
