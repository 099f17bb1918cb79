// The boundary between the shared system layer (foundation/system_*.cpp) and
// each player's body (platform/<player>/system/). The shared part defines the
// exported KvS functions; a body implements the operations in
// kv_system_platform and may use the helpers in kv_system_shared.
#pragma once

#include <cstdio>

#include "foundation/kv_base.h"
#include "foundation/kv_system.h"

// Implemented by each player's body.
namespace kv_system_platform {

// The calling thread's last system error.
int32_t ErrorGetCode();
void ErrorReset();
// The system's text for a code, the empty string when it has none.
bool ErrorCopyText(int32_t code, KvStringRef &r_text);

// Paths: the native form is a string; both conversions throw the invalid-path
// error when the path has none.
bool PathToNative(KvStringRef path, KvStringRef &r_native);
bool PathFromNative(KvStringRef native, KvStringRef &r_path);
bool PathIsAbsolute(KvStringRef path);
bool GetCurrentDirectory(KvStringRef &r_path);

// Whole files and folders, by engine path; failures throw file errors.
bool FileGetContents(KvStringRef path, KvDataRef &r_data);
bool FileSetContents(KvStringRef path, KvDataRef data);
bool FileDelete(KvStringRef path);
bool DirectoryCreate(KvStringRef path);
bool DirectoryDelete(KvStringRef path);
bool DirectoryGetEntries(KvStringRef path, KvProperListRef &r_entries);
bool FileGetType(KvStringRef path, bool follow_links, KvSFileType &r_type);
// A C stream in binary mode over the file; the flags hold read or write.
bool FileOpenStream(KvStringRef path, KvSFileOpenFlags flags, FILE *&r_stream);

// Fills the bytes from the cryptographic generator; throws the generic error.
bool RandomFill(void *bytes, size_t count);

// Native modules. Open and lookup failures answer false or null with nothing
// pending; a path without a native form throws the invalid-path error.
bool LibraryOpen(KvStringRef path, void *&r_handle);
bool LibraryOpenContaining(const void *address, void *&r_handle);
void LibraryClose(void *handle);
bool LibraryCopyNativePath(void *handle, KvStringRef &r_native_path);
void *LibraryLookupSymbol(void *handle, KvStringRef name);

} // namespace kv_system_platform

// Given to the bodies by the shared part.
namespace kv_system_shared {

// Throws kKvSFileIOErrorTypeInfo with the template, the path (may be null)
// and the code with its description; "Unknown error" when the description is
// null or empty. Always false.
bool ThrowFileError(const char *message_template, KvStringRef path, int32_t code, KvStringRef description);
// The same, describing a C runtime error number with its runtime text.
bool ThrowFileErrorWithErrno(const char *message_template, KvStringRef path, int error_number);
// The rename failure, with the info "temp_path" besides.
bool ThrowFileRenameError(KvStringRef temp_path, KvStringRef path, int error_number);
bool ThrowInvalidPath(KvStringRef path);
// Stream errors: kKvSStreamIOErrorTypeInfo with a C runtime error number, or
// the stream end-of-file error.
bool ThrowStreamError(const char *message_template, int error_number);
bool ThrowStreamEndOfFile();

// The C runtime's text for an error number ("Unknown error" for 0).
bool CopyErrnoDescription(int error_number, KvStringRef &r_description);

// A stream value that owns the C stream and closes it when destroyed.
bool StdioStreamCreate(FILE *stream, KvStreamRef &r_stream);

} // namespace kv_system_shared
