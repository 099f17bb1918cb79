// The system layer: the command line, system errors, native libraries,
// random data, files, folders, file streams and the standard streams.
//
// Paths are engine paths ("/" separators); each call converts them to the
// platform's native form first and fails with the invalid-path error when
// that is impossible. File failures throw a file error carrying the info
// "path", "description" and "error_code"; library calls only answer false.
// KvSInitialize must have succeeded before anything else here is used.
#pragma once

#include "foundation/kv_base.h"

// Start-up and shut-down. KvSInitialize runs after KvInitialize; false when
// any of its typeinfos cannot be made. KvSFinalize releases the command-line
// state, the cached standard streams (closing them) and the typeinfos.
KV_API bool KvSInitialize(void);
KV_API void KvSFinalize(void);

// Command line. Capture stores argument 0 (or the empty string) as the name
// and the rest, decoded as UTF-8, as the argument list; when an argument
// cannot be made it answers false and the previous list stays. Getters give
// the empty string or the empty proper list while unset; results are new
// references.
KV_API bool KvSCommandLineCapture(uint32_t count, const char *const *arguments);
KV_API bool KvSCommandLineSetArguments(KvProperListRef arguments);
KV_API bool KvSCommandLineGetArguments(KvProperListRef &r_arguments);
KV_API bool KvSCommandLineSetName(KvStringRef name);
KV_API bool KvSCommandLineGetName(KvStringRef &r_name);
KV_API bool KvSCommandLineSetFilename(KvStringRef filename);
KV_API bool KvSCommandLineGetFilename(KvStringRef &r_filename);

// The calling thread's last system error: reset to 0, read it, or its text
// (the empty string for 0 or a code the system has no text for).
KV_API void KvSErrorReset(void);
KV_API int32_t KvSErrorGetCode(void);
KV_API bool KvSErrorGetDescription(KvStringRef &r_description);

// Libraries: custom values of "ombrelix.system.Library" holding a loaded
// module, which stays loaded until the last reference goes. Two values of
// one module are equal. Loading and lookup failures answer false (or null)
// with nothing pending; only a path that cannot be made native throws.
typedef KvCustomValueRef KvSLibraryRef;
KV_API KvTypeInfoRef KvSLibraryTypeInfo(void);
KV_API bool KvSLibraryCreateWithPath(KvStringRef path, KvSLibraryRef &r_library);
// The module containing a code address (the program itself included).
KV_API bool KvSLibraryCreateWithAddress(const void *address, KvSLibraryRef &r_library);
KV_API bool KvSLibraryCopyNativePath(KvSLibraryRef library, KvStringRef &r_path);
KV_API bool KvSLibraryCopyPath(KvSLibraryRef library, KvStringRef &r_path);
KV_API void *KvSLibraryLookupSymbol(KvSLibraryRef library, KvStringRef name);

// Random data from the system's cryptographic generator. A failure throws
// the generic error; KvSRandomReal then answers a quiet NaN. Reals are
// uniformly distributed in [0, 1).
KV_API bool KvSRandomData(size_t count, KvDataRef &r_data);
KV_API double KvSRandomReal(void);

// Integers in a base of 2 to 36: digits 0-9 then "A".."Z", a leading "-"
// when negative; another base answers false with nothing pending. Parsing skips one leading sign, accepts either letter case
// and wraps on 32-bit overflow; an empty string, a bad digit or a bad base
// sets the error flag and answers false.
KV_API bool KvNumberFormatInBase(uint32_t magnitude, bool negative, uint32_t base, KvStringRef &r_string);
KV_API bool KvNumberParseInBase(KvStringRef string, uint32_t base, bool &r_negative, uint32_t &r_value,
                                bool &r_error);

// File error types (info "path", "description", "error_code"; a failed
// rename adds "temp_path") and the stream error types.
extern "C" KV_EXPORT KvTypeInfoRef kKvSFileIOErrorTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSFileEndOfFileErrorTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSFileInvalidPathErrorTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSStreamIOErrorTypeInfo;
extern "C" KV_EXPORT KvTypeInfoRef kKvSStreamEndOfFileErrorTypeInfo;

typedef uint32_t KvSFileType;
enum : uint32_t {
    kKvSFileTypeRegular = 1,
    kKvSFileTypeDirectory = 2,
    kKvSFileTypeSymbolicLink = 32,
    kKvSFileTypeOther = 0x80000000u,
};

typedef uint32_t KvSFileOpenFlags;
enum : uint32_t {
    kKvSFileOpenRead = 1u << 0,
    kKvSFileOpenWrite = 1u << 1, // with read: update
    kKvSFileOpenAppend = 1u << 2,
    kKvSFileOpenCreateNew = 1u << 3,
};

// Paths.
KV_API bool KvSPathToNative(KvStringRef path, KvStringRef &r_native);
KV_API bool KvSPathFromNative(KvStringRef native, KvStringRef &r_path);
KV_API bool KvSFilePathIsAbsolute(KvStringRef path);
KV_API bool KvSFileGetCurrentDirectory(KvStringRef &r_path);

// Whole files and folders.
KV_API bool KvSFileGetContents(KvStringRef path, KvDataRef &r_data);
// Writes beside the target and renames over it: on failure the target is
// as it was.
KV_API bool KvSFileSetContents(KvStringRef path, KvDataRef data);
KV_API bool KvSFileDelete(KvStringRef path);
KV_API bool KvSFileCreateDirectory(KvStringRef path);
KV_API bool KvSFileDeleteDirectory(KvStringRef path);
// The names in the folder, never "." or "..".
KV_API bool KvSFileGetDirectoryEntries(KvStringRef path, KvProperListRef &r_entries);
KV_API bool KvSFileGetType(KvStringRef path, bool follow_links, KvSFileType &r_type);

// An open file stream (binary, reading and writing at its current position;
// seekable). Flags with neither read nor write fail with nothing pending.
KV_API bool KvSFileCreateStream(KvStringRef path, KvSFileOpenFlags flags, KvStreamRef &r_stream);

// The process's standard streams as unbuffered stream values, cached while
// they wrap the current C stream; each call gives a new reference.
KV_API bool KvSStreamGetStandardOutput(KvStreamRef &r_stream);
KV_API bool KvSStreamGetStandardInput(KvStreamRef &r_stream);
KV_API bool KvSStreamGetStandardError(KvStreamRef &r_stream);
