/*
 * Forwards file, folder and standard stream requests to the system layer and keeps no state of its
 * own. Handlers that answer a value collect it in a null local and hand it to KvHandlerStoreIfMade
 * together with the call's success, so a failed call leaves the caller's slot as it was. Writing
 * to a stream first checks that the stream can be written and throws its own error if not.
 */
#include "modules/library/file_handlers.h"

#include "foundation/kv_data.h"
#include "foundation/kv_stream.h"
#include "foundation/kv_system.h"
#include "modules/library/handler_slots.h"

void KvFileExecGetContents(KvStringRef p_file, KvDataRef &r_contents) {
    KvDataRef contents = nullptr;
    KvHandlerStoreIfMade(KvSFileGetContents(p_file, contents), contents, r_contents);
}

// The system layer takes the path first, the reverse of this handler's order.
void KvFileExecSetContents(KvDataRef p_contents, KvStringRef p_file) {
    KvSFileSetContents(p_file, p_contents);
}

void KvFileExecDeleteFile(KvStringRef p_file) {
    KvSFileDelete(p_file);
}

void KvFileExecCreateDirectory(KvStringRef p_file) {
    KvSFileCreateDirectory(p_file);
}

void KvFileExecDeleteDirectory(KvStringRef p_file) {
    KvSFileDeleteDirectory(p_file);
}

void KvFileExecGetDirectoryEntries(KvStringRef p_directory, KvProperListRef &r_entries) {
    KvProperListRef entries = nullptr;
    KvHandlerStoreIfMade(KvSFileGetDirectoryEntries(p_directory, entries), entries, r_entries);
}

void KvStreamExecGetStandardOutput(KvStreamRef &r_stdout) {
    KvStreamRef stream = nullptr;
    KvHandlerStoreIfMade(KvSStreamGetStandardOutput(stream), stream, r_stdout);
}

void KvStreamExecGetStandardError(KvStreamRef &r_stderr) {
    KvStreamRef stream = nullptr;
    KvHandlerStoreIfMade(KvSStreamGetStandardError(stream), stream, r_stderr);
}

void KvStreamExecWriteToStream(KvDataRef p_buffer, KvStreamRef p_destination) {
    if (!KvStreamIsWritable(p_destination)) {
        KvHandlerThrowReason("stream is not writable");
        return;
    }
    KvStreamWrite(p_destination, KvDataGetBytePtr(p_buffer), KvDataGetLength(p_buffer));
}
