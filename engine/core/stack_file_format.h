// The frame of a binary stack file: the header and its version rules, the
// bytes around the main stack's record, and the load and save of a whole
// file. What each stack writes inside its record is the stack class's; the
// frame reaches stacks only through KvStackFileStacks.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/stack_file_context.h"
#include "foundation/kv_base.h"
#include "foundation/kv_string_edit.h"

class KvObject;

// Format versions. Files up to the newest are read; the newest is also the
// default for saving.
enum : uint32_t {
    kKvStackFileVersion2400 = 2400,
    kKvStackFileVersion2700 = 2700,
    kKvStackFileVersion5500 = 5500,
    kKvStackFileVersion7000 = 7000,
    kKvStackFileVersion8000 = 8000,
    kKvStackFileVersion8100 = 8100,
    kKvStackFileVersionNewest = kKvStackFileVersion8100,
};

// Object record tags: one byte before each record in stack files and pickles.
enum : uint8_t {
    kKvObjectTagEnd = 0,
    kKvObjectTagStack = 3,
    kKvObjectTagCard = 4,
    kKvObjectTagGroup = 5,
    kKvObjectTagButton = 8,
    kKvObjectTagField = 10,
    kKvObjectTagImage = 14,
    kKvObjectTagScrollbar = 15,
    kKvObjectTagMagnifier = 16,
    kKvObjectTagColorPalette = 17,
    kKvObjectTagGraphic = 18,
    kKvObjectTagEps = 19,
    kKvObjectTagAudioClip = 20,
    kKvObjectTagVideoClip = 21,
    kKvObjectTagPlayer = 23,
    kKvObjectTagStyledText = 25,
    kKvObjectTagWidget = 28,
};

// The type byte after the charset byte.
constexpr uint8_t kKvStackFileTypeByte = 2;
// Length of the shell-script header of versions below 2700.
constexpr uint32_t kKvStackFileShellHeaderLength = 255;
constexpr uint32_t kKvStackFileHeaderLength = 8;

// The error texts of loading and saving, as scripts see them in the result.
extern const char kKvStackErrorNewerVersion[];
extern const char kKvStackErrorCorrupted[];
extern const char kKvStackErrorCreate[];
extern const char kKvStackErrorTransfer[];
extern const char kKvStackErrorScriptOnlyLoad[];
extern const char kKvStackErrorNotAStack[];
extern const char kKvStackErrorNoFilename[];
extern const char kKvStackErrorNoPermission[];
extern const char kKvStackErrorBackup[];
extern const char kKvStackErrorOpen[];
extern const char kKvStackErrorWrite[];
extern const char kKvStackErrorScriptBadPath[];
extern const char kKvStackErrorScriptNoPermission[];
extern const char kKvStackErrorScriptOpen[];
extern const char kKvStackErrorScriptWrite[];

// 8100 and above to 8100, then down to 8000, 7000, 5500 and 2700; versions
// below 2700 are left as they are.
uint32_t KvStackFileClampVersion(uint32_t version);
// The header bytes for the clamped version: "ZORAnnnn" (8 bytes), or the
// 255-byte shell header below 2700. The bytes are static.
void KvStackFileGetHeader(uint32_t version, const char *&r_bytes, uint32_t &r_length);
// Eight bytes "ZORA" and four digits ('0'-'9', 'A'-'Z', 'a'-'z' as 0-61,
// each multiplying by ten); false for anything else.
bool KvStackFileParseVersion(const char *bytes, uint32_t &r_version);

enum KvStackFileHeaderResult : uint32_t {
    kKvStackFileHeaderFound,
    // Not a binary stack: the caller tries the other forms.
    kKvStackFileHeaderNone,
    // A shell header whose line ends were made CR LF.
    kKvStackFileHeaderDamaged,
};
// Reads the header at the handle's position; with found, the handle stands
// after it.
KvStackFileHeaderResult KvStackFileReadHeader(KvIoHandle *handle, uint32_t &r_version);

// The version a save writes: 8100 for -1; a version above 7000 becomes 7000
// when the stack's minimum format allows it.
uint32_t KvStackFileChooseSaveVersion(int32_t requested, uint32_t minimumVersion);

// What the frame asks of stacks; the stack class installs it. Records are
// read and written with the file's version and the one context of the load
// or save.
class KvStackFileStacks {
public:
    // The stack record after its tag byte; each consumes exactly its bytes.
    virtual KvIoStatus loadStack(KvObject *stack, KvIoHandle *handle, uint32_t version, uint8_t tag,
                                 KvStackFileContext &context) = 0;
    // Binds the cards' object references to the stack's groups.
    virtual void bindCardObjects(KvObject *stack) = 0;
    // Tag 3 records as substacks; the first other tag is stepped back over.
    virtual KvIoStatus loadSubstacks(KvObject *stack, KvIoHandle *handle, uint32_t version,
                                     KvStackFileContext &context) = 0;
    // The record starting with its tag byte.
    virtual KvIoStatus saveStack(KvObject *stack, KvIoHandle *handle, uint32_t version,
                                 KvStackFileContext &context) = 0;
    // The lowest version able to hold the stack (2400 and up).
    virtual uint32_t getMinimumVersion(KvObject *stack) = 0;
    virtual void destroyStack(KvObject *stack) = 0;

    // Borrowed; null when the stack has none.
    virtual KvStringRef getFileName(KvObject *stack) = 0;
    virtual void setFileName(KvObject *stack, KvStringRef path) = 0;

    // Script-only stacks: their text, the line-ending style they were read
    // with, and the behaviour given by a stack name.
    virtual bool isScriptOnly(KvObject *stack) = 0;
    virtual void setScriptOnlyContent(KvObject *stack, KvStringRef script) = 0;
    virtual KvLineEndingStyle getLineEndingStyle(KvObject *stack) = 0;
    virtual void setLineEndingStyle(KvObject *stack, KvLineEndingStyle style) = 0;
    // The behaviour's stack name when the behaviour is a stack; else null.
    virtual KvNameRef getBehaviourStackName(KvObject *stack) = 0;
    virtual bool setBehaviourStackName(KvObject *stack, KvNameRef name) = 0;
    virtual bool resolveParentScripts(KvObject *stack) = 0;

    // The stack itself or one of its substacks with that name; else none.
    virtual KvObject *findRelatedStackByName(KvObject *stack, KvNameRef name) = 0;
    // The file its stackfiles list maps the name to (a new reference).
    virtual bool lookupStackFile(KvObject *stack, KvNameRef name, KvStringRef &r_path) = 0;

    // The hidden script stack of a plain script file: the text becomes its
    // script and is compiled; a parse error or a script without handlers is
    // reported on standard error and gives false.
    virtual bool compileScript(KvObject *stack, KvStringRef text) = 0;

protected:
    virtual ~KvStackFileStacks() = default;
};

// None until the stack class installs it; the loaders then fail with
// "couldn't create stack".
extern KvStackFileStacks *g_stackFileStacks;

enum KvStackFileReadResult : uint32_t {
    kKvStackFileReadStack,
    kKvStackFileReadNotBinary,
    kKvStackFileReadFailed,
};
// Reads one binary stack file from the handle's position. The stack gets the
// owner and the file path (may be null) as its file name. A failure deletes
// the partial stack and gives its text.
KvStackFileReadResult KvStackFileReadBinary(KvIoHandle *handle, KvStringRef filePath, KvObject *owner,
                                            KvObject *&r_stack, const char *&r_error);

// Writes the stack to the target as a binary file of that version: a
// temporary file in the target's folder, then the old file to "<target>~",
// the temporary to the target, and the backup deleted. Status 2 with the
// text in the result on failure, which leaves the old file as it was and
// neither the temporary nor the backup behind.
KvIoStatus KvStackFileSaveBinary(KvObject *stack, KvStringRef target, uint32_t version);

// The target may be replaced: no folder, and writable when it exists.
bool KvStackFileTargetIsWritable(KvStringRef target);
// A path beside the target that no file has yet (a new reference). The
// temporaries of the target's earlier saves whose process has died are
// removed first.
bool KvStackFileMakeTemporaryPath(KvStringRef target, KvStringRef &r_path);
