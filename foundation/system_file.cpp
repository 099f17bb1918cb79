// Paths, whole files, folders and file streams: the exported calls over the
// player's body.
#include <cstdio>

#include "foundation/kv_system.h"
#include "foundation/system_platform.h"

// Exports the path, file, folder and stream calls. Apart from KvSFileCreateStream, each hands its
// arguments straight to the platform function and returns its result unchanged, so behaviour and
// failures are decided there. KvSFileCreateStream adds a check of the open flags and wraps the
// opened FILE in a stream.
bool KvSPathToNative(KvStringRef path, KvStringRef &r_native) {
    return kv_system_platform::PathToNative(path, r_native);
}

bool KvSPathFromNative(KvStringRef native, KvStringRef &r_path) {
    return kv_system_platform::PathFromNative(native, r_path);
}

bool KvSFilePathIsAbsolute(KvStringRef path) {
    return kv_system_platform::PathIsAbsolute(path);
}

bool KvSFileGetCurrentDirectory(KvStringRef &r_path) {
    return kv_system_platform::GetCurrentDirectory(r_path);
}

bool KvSFileGetContents(KvStringRef path, KvDataRef &r_data) {
    return kv_system_platform::FileGetContents(path, r_data);
}

bool KvSFileSetContents(KvStringRef path, KvDataRef data) {
    return kv_system_platform::FileSetContents(path, data);
}

bool KvSFileDelete(KvStringRef path) {
    return kv_system_platform::FileDelete(path);
}

bool KvSFileCreateDirectory(KvStringRef path) {
    return kv_system_platform::DirectoryCreate(path);
}

bool KvSFileDeleteDirectory(KvStringRef path) {
    return kv_system_platform::DirectoryDelete(path);
}

bool KvSFileGetDirectoryEntries(KvStringRef path, KvProperListRef &r_entries) {
    return kv_system_platform::DirectoryGetEntries(path, r_entries);
}

bool KvSFileGetType(KvStringRef path, bool follow_links, KvSFileType &r_type) {
    return kv_system_platform::FileGetType(path, follow_links, r_type);
}

bool KvSFileCreateStream(KvStringRef path, KvSFileOpenFlags flags, KvStreamRef &r_stream) {
    // At least one of read and write must be asked for; otherwise the call fails before the
    // platform opens anything.
    if ((flags & (kKvSFileOpenRead | kKvSFileOpenWrite)) == 0)
        return false;
    FILE *file = nullptr;
    if (!kv_system_platform::FileOpenStream(path, flags, file))
        return false;
    // On success the stream takes over the FILE. On failure nothing else holds it, so it is closed
    // here to avoid leaking the handle.
    if (!kv_system_shared::StdioStreamCreate(file, r_stream)) {
        fclose(file);
        return false;
    }
    return true;
}
