// The Files operations behind the stream statements and the file functions:
// opening and closing files, drivers and processes, reading and writing them
// and the standard streams in every stream encoding, seeking, renaming,
// killing and launching, the folder listings and the file functions.
// Operating-system failures never throw: they put a fixed text into the
// result (success clears it); execution errors are thrown only where a code
// is named. Reads put what they read into "it".
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// Open modes (the open statement's mode words).
enum : uint32_t {
    kKvFilesModeAppend = 0,
    kKvFilesModeNeither = 1,
    kKvFilesModeRead = 3,
    kKvFilesModeWrite = 4,
    kKvFilesModeUpdate = 5,
};

// Units of read and write (the units keyword table's codes).
enum : uint32_t {
    kKvFilesUnitByte = 1,
    kKvFilesUnitCharacter = 2,
    kKvFilesUnitCodepoint = 3,
    kKvFilesUnitCodeunit = 4,
    kKvFilesUnitInt1 = 5,
    kKvFilesUnitInt2 = 6,
    kKvFilesUnitInt4 = 7,
    kKvFilesUnitInt8 = 8,
    kKvFilesUnitItem = 9,
    kKvFilesUnitLine = 10,
    kKvFilesUnitParagraph = 11,
    kKvFilesUnitReal4 = 12,
    kKvFilesUnitReal8 = 13,
    kKvFilesUnitToken = 14,
    kKvFilesUnitSentence = 15,
    kKvFilesUnitWord = 16,
    kKvFilesUnitTrueword = 17,
    kKvFilesUnitUint1 = 18,
    kKvFilesUnitUint2 = 19,
    kKvFilesUnitUint4 = 20,
    kKvFilesUnitUint8 = 21,
};

// Read status: 0 ok, 2 error, 3 end of file, 4 timed out.
enum : uint32_t {
    kKvFilesReadTimedOut = 4,
};

// Time-out units of reads.
enum : uint32_t {
    kKvFilesTimeSeconds = 0,
    kKvFilesTimeMilliseconds = 1,
    kKvFilesTimeTicks = 2,
};

// No time-out.
constexpr double kKvFilesNoTimeout = 4294967295.0;

// Execution errors of the operations.
enum : uint16_t {
    kKvFilesErrorNumericWrite = 222,
    kKvFilesErrorReadAborted = 470,
    kKvFilesErrorSeekPosition = 522,
    kKvFilesErrorSeekNotOpen = 523,
    kKvFilesErrorKillAborted = 538,
    kKvFilesErrorShell = 539,
    kKvFilesErrorShellDisabled = 541,
    kKvFilesErrorEncodingName = 842,
    kKvFilesErrorEncodingUnsupported = 843,
    kKvFilesErrorFilesFolder = 892,
    kKvFilesErrorFoldersFolder = 893,
    kKvFilesErrorFilesKind = 905,
    kKvFilesErrorFoldersKind = 906,
};

// Where a positioned read or write starts, made by the statements from the
// script's position text.
struct KvFilesPosition {
    enum Kind : uint8_t {
        kCurrent,  // no position
        kEnd,      // the character 4 or "eof"
        kFromStart,
        kFromEnd,  // offset bytes before the end
    } kind;
    int64_t offset;
};

// The position text of read and write: "eof" or the character 4 is the end;
// a number must be finite and within a file offset (false otherwise). Reads
// count from 1 (0 also reads from the first byte), writes from 0; a negative
// number counts back from the end.
bool KvFilesParsePosition(KvExecutionContext &context, KvStringRef text, bool forRead, KvFilesPosition &r_position);

// An encoding name of the open statement: "binary" (caseless) is binary;
// others go through the text encoding names. Throws 842 for an unknown name
// and 843 for one that streams do not take.
bool KvFilesParseEncodingName(KvExecutionContext &context, KvStringRef name, KvFileEncoding &r_encoding);

// Open and close. The encoding is 0 (text, detected for files), 1-8 or 9.
void KvFilesExecOpenFile(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding);
void KvFilesExecOpenDriver(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding);
void KvFilesExecOpenProcess(KvExecutionContext &context, KvNameRef name, uint32_t mode, KvFileEncoding encoding);
void KvFilesExecOpenElevatedProcess(KvExecutionContext &context, KvNameRef name, uint32_t mode,
                                    KvFileEncoding encoding);
void KvFilesExecCloseFile(KvExecutionContext &context, KvNameRef name);
void KvFilesExecCloseDriver(KvExecutionContext &context, KvNameRef name);
void KvFilesExecCloseProcess(KvExecutionContext &context, KvNameRef name);

// Reads: count reads (n units) and terminator reads (up to and including the
// terminator; null or empty reads to the end). The time-out is in its unit.
void KvFilesExecReadFromFileFor(KvExecutionContext &context, bool isDriver, KvNameRef name,
                                const KvFilesPosition &position, uint64_t count, uint32_t unit, double timeout,
                                uint32_t timeUnit);
void KvFilesExecReadFromFileUntil(KvExecutionContext &context, bool isDriver, KvNameRef name,
                                  const KvFilesPosition &position, KvStringRef terminator, double timeout,
                                  uint32_t timeUnit);
void KvFilesExecReadFromProcessFor(KvExecutionContext &context, KvNameRef name, uint64_t count, uint32_t unit,
                                   double timeout, uint32_t timeUnit);
void KvFilesExecReadFromProcessUntil(KvExecutionContext &context, KvNameRef name, KvStringRef terminator,
                                     double timeout, uint32_t timeUnit);
void KvFilesExecReadFromStdinFor(KvExecutionContext &context, uint64_t count, uint32_t unit, double timeout,
                                 uint32_t timeUnit);
void KvFilesExecReadFromStdinUntil(KvExecutionContext &context, KvStringRef terminator, double timeout,
                                   uint32_t timeUnit);

// Writes.
void KvFilesExecWriteToFile(KvExecutionContext &context, bool isDriver, KvNameRef name,
                            const KvFilesPosition &position, KvStringRef data, uint32_t unit);
void KvFilesExecWriteToProcess(KvExecutionContext &context, KvNameRef name, KvStringRef data, uint32_t unit);
void KvFilesExecWriteToStdout(KvExecutionContext &context, KvStringRef data, uint32_t unit);
void KvFilesExecWriteToStderr(KvExecutionContext &context, KvStringRef data, uint32_t unit);

// Seeks (523 when not open, 522 when the seek fails).
void KvFilesExecSeekToEnd(KvExecutionContext &context, KvNameRef name);
void KvFilesExecSeekTo(KvExecutionContext &context, KvNameRef name, int64_t offset);
void KvFilesExecSeekRelative(KvExecutionContext &context, KvNameRef name, int64_t offset);

// Files, processes and launching.
void KvFilesExecRename(KvExecutionContext &context, KvStringRef from, KvStringRef to);
void KvFilesExecCreateFolder(KvExecutionContext &context, KvStringRef path);
void KvFilesExecCreateAlias(KvExecutionContext &context, KvStringRef target, KvStringRef alias);
void KvFilesExecDeleteFile(KvExecutionContext &context, KvStringRef path);
// The signal is a number, a name, or null (15).
void KvFilesExecKill(KvExecutionContext &context, KvNameRef process, KvStringRef signal);
void KvFilesExecLaunchUrl(KvExecutionContext &context, KvStringRef url);
void KvFilesExecLaunchDocument(KvExecutionContext &context, KvStringRef document);
// The document may be null.
void KvFilesExecLaunchApplication(KvExecutionContext &context, KvNameRef application, KvStringRef document);

// The file functions. A null folder is the current one; the kind is null or
// empty (names), "detailed" or "detailed-utf8".
void KvFilesEvalFilesOrFolders(KvExecutionContext &context, KvStringRef folder, KvStringRef kind, bool wantFiles,
                               KvStringRef &r_list);
void KvFilesEvalDiskSpace(KvExecutionContext &context, double &r_bytes);
void KvFilesEvalDriverNames(KvExecutionContext &context, KvStringRef &r_list);
void KvFilesEvalDrives(KvExecutionContext &context, KvStringRef &r_list);
void KvFilesEvalOpenFiles(KvExecutionContext &context, KvStringRef &r_list);
void KvFilesEvalOpenProcesses(KvExecutionContext &context, KvStringRef &r_list);
void KvFilesEvalOpenProcessIds(KvExecutionContext &context, KvStringRef &r_list);
void KvFilesEvalProcessId(KvExecutionContext &context, int32_t &r_id);
void KvFilesEvalTempName(KvExecutionContext &context, KvStringRef &r_path);
void KvFilesEvalSpecialFolderPath(KvExecutionContext &context, KvStringRef name, KvStringRef &r_path);
void KvFilesEvalLongFilePath(KvExecutionContext &context, KvStringRef path, KvStringRef &r_long);
void KvFilesEvalShortFilePath(KvExecutionContext &context, KvStringRef path, KvStringRef &r_short);
void KvFilesEvalShell(KvExecutionContext &context, KvStringRef command, KvStringRef &r_output);
void KvFilesEvalAliasReference(KvExecutionContext &context, KvStringRef path, KvStringRef &r_target);
