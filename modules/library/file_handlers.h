// The file and stream modules' handlers over the system layer. Failures are
// the system layer's errors; no out value is written after one.
#pragma once

#include "foundation/kv_base.h"

KV_API void KvFileExecGetContents(KvStringRef p_file, KvDataRef &r_contents);
// Written beside the file and moved over it.
KV_API void KvFileExecSetContents(KvDataRef p_contents, KvStringRef p_file);
KV_API void KvFileExecDeleteFile(KvStringRef p_file);
KV_API void KvFileExecCreateDirectory(KvStringRef p_file);
KV_API void KvFileExecDeleteDirectory(KvStringRef p_file);
// The names in the folder, without "." and "..".
KV_API void KvFileExecGetDirectoryEntries(KvStringRef p_directory, KvProperListRef &r_entries);

// The process's standard streams (made once, by the system layer).
KV_API void KvStreamExecGetStandardOutput(KvStreamRef &r_stdout);
KV_API void KvStreamExecGetStandardError(KvStreamRef &r_stderr);
// Every byte, or "stream is not writable" for a stream that cannot be written.
KV_API void KvStreamExecWriteToStream(KvDataRef p_buffer, KvStreamRef p_destination);
