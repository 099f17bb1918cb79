// The file functions: folder listings, open files and processes, special
// folders, paths, the shell and disk space.
#include "engine/core/open_resources.h"
#include "engine/core/process_list.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_ops.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// Gives the caller its own reference to the shared empty string. The old value of r_value is
// overwritten without a release, so it must not own anything on entry.
void Empty(KvStringRef &r_value) {
    r_value = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
}

// Drops the foundation's pending error and marks the context as failed instead, yet still hands
// out a real string so that the caller never receives null from this path.
void Failed(KvExecutionContext &context, KvStringRef &r_value) {
    KvErrorReset();
    context.status = kKvEngineStatusError;
    Empty(r_value);
}

// A listing that did not succeed gives the empty string and leaves the status alone; a list that
// exists but cannot be turned into text is an execution error.
void ListAsString(KvExecutionContext &context, bool listed, KvListRef list, KvStringRef &r_value) {
    if (!listed || list == nullptr) {
        Empty(r_value);
        return;
    }
    if (!KvListCopyAsString(list, r_value))
        Failed(context, r_value);
}

// One line an entry of the open processes, after reaping.
template <typename Line>
void ListProcesses(KvExecutionContext &context, Line line, KvStringRef &r_value) {
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef())) {
        Failed(context, r_value);
        return;
    }
    // The count is taken after reaping, and the loop does not reap again, so the indexes keep
    // pointing at the same entries until the list is built.
    uint32_t count = KvOpenProcessesCheck();
    for (uint32_t index = 0; index < count; index++)
        if (!line(list.Get(), KvProcessListAt(index))) {
            Failed(context, r_value);
            return;
        }
    ListAsString(context, true, list, r_value);
}

} // namespace

void KvFilesEvalFilesOrFolders(KvExecutionContext &context, KvStringRef folder, KvStringRef kind, bool wantFiles,
                               KvStringRef &r_list) {
    r_list = nullptr;
    if (!context.checkDiskPermission())
        return;
    bool detailed = false;
    bool utf8 = false;
    // A null or empty kind asks for the plain listing. Otherwise it must be "detailed" or
    // "detailed-utf8" in any letter case; another word throws the error for files or folders, and
    // r_list stays null.
    if (kind != nullptr && !KvStringIsEmpty(kind)) {
        detailed = true;
        utf8 = KvStringIsEqualToCString(kind, "detailed-utf8", kKvCompareCaseless);
        if (!utf8 && !KvStringIsEqualToCString(kind, "detailed", kKvCompareCaseless)) {
            context.throwError(wantFiles ? kKvFilesErrorFilesKind : kKvFilesErrorFoldersKind);
            return;
        }
    }
    if (!KvSysListFolder(folder, wantFiles, detailed, utf8, r_list)) {
        // A folder that cannot be listed gives the empty list.
        KvErrorReset();
        Empty(r_list);
    }
}

void KvFilesEvalDiskSpace(KvExecutionContext &, double &r_bytes) {
    r_bytes = KvSysGetFreeDiskSpace();
}

void KvFilesEvalDriverNames(KvExecutionContext &context, KvStringRef &r_list) {
    r_list = nullptr;
    if (!context.checkDiskPermission())
        return;
    KvAutoList list;
    bool listed = KvSysListSerialDevices(list.OutRef());
    ListAsString(context, listed, list, r_list);
}

void KvFilesEvalDrives(KvExecutionContext &context, KvStringRef &r_list) {
    r_list = nullptr;
    if (!context.checkDiskPermission())
        return;
    KvAutoList list;
    bool listed = KvSysListVolumes(list.OutRef());
    ListAsString(context, listed, list, r_list);
}

void KvFilesEvalOpenFiles(KvExecutionContext &context, KvStringRef &r_list) {
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef())) {
        Failed(context, r_list);
        return;
    }
    // Drivers are opened into this same table, so their names appear here among the files.
    for (uint16_t index = 0; index < g_openFileCount; index++)
        if (!KvListAppendFormat(list, "%@", KvNameGetString(g_openFiles[index].name))) {
            Failed(context, r_list);
            return;
        }
    ListAsString(context, true, list, r_list);
}

void KvFilesEvalOpenProcesses(KvExecutionContext &context, KvStringRef &r_list) {
    ListProcesses(
        context,
        [](KvListRef list, const KvProcessEntry &entry) {
            return KvListAppendFormat(list, "%@", KvNameGetString(entry.name));
        },
        r_list);
}

void KvFilesEvalOpenProcessIds(KvExecutionContext &context, KvStringRef &r_list) {
    ListProcesses(
        context, [](KvListRef list, const KvProcessEntry &entry) { return KvListAppendFormat(list, "%d", entry.processId); },
        r_list);
}

void KvFilesEvalProcessId(KvExecutionContext &, int32_t &r_id) {
    r_id = int32_t(KvSysGetProcessId());
}

void KvFilesEvalTempName(KvExecutionContext &context, KvStringRef &r_path) {
    // A success that yields no path is treated like a failure, which keeps r_path from going out
    // as null.
    if (!KvSysGetTempFileName(r_path) || r_path == nullptr)
        Failed(context, r_path);
}

void KvFilesEvalSpecialFolderPath(KvExecutionContext &context, KvStringRef name, KvStringRef &r_path) {
    r_path = nullptr;
    if (!context.checkDiskPermission())
        return;
    KvAutoString path;
    bool found;
    // "resources" is answered by the engine itself and so is tested before the name is passed to
    // the system's folder lookup.
    if (KvStringIsEqualToCString(name, "resources", kKvCompareCaseless)) {
        found = KvEngineGetResourcesFolder(true, path.OutRef());
    } else {
        KvAutoName folder;
        found = KvNameCreate(name, folder.OutRef()) && KvSysGetSpecialFolder(folder, path.OutRef());
    }
    // An unknown folder is not an execution error: the script gets the empty string and reads the
    // reason from the result. An empty path counts as not found too, so success means a usable
    // path.
    if (!found || path.Get() == nullptr || KvStringIsEmpty(path)) {
        KvErrorReset();
        context.storeResultCString("folder not found");
        Empty(r_path);
        return;
    }
    context.clearResult();
    // Take moves the reference out of the auto holder, which then has nothing to release at the
    // end of the scope.
    r_path = path.Take();
}

// Shared by the long and short forms, which differ only in the system call chosen. A failure puts
// "can't get" in the result and returns the empty string with the status unchanged; a success
// leaves the result as it was.
static void PathForm(KvExecutionContext &context, KvStringRef path, bool longForm, KvStringRef &r_path) {
    r_path = nullptr;
    if (!context.checkDiskPermission())
        return;
    KvAutoString form;
    bool done = longForm ? KvSysLongFilePath(path, form.OutRef()) : KvSysShortFilePath(path, form.OutRef());
    if (!done || form.Get() == nullptr) {
        KvErrorReset();
        context.storeResultCString("can't get");
        Empty(r_path);
        return;
    }
    r_path = form.Take();
}

void KvFilesEvalLongFilePath(KvExecutionContext &context, KvStringRef path, KvStringRef &r_long) {
    PathForm(context, path, true, r_long);
}

void KvFilesEvalShortFilePath(KvExecutionContext &context, KvStringRef path, KvStringRef &r_short) {
    PathForm(context, path, false, r_short);
}

void KvFilesEvalShell(KvExecutionContext &context, KvStringRef command, KvStringRef &r_output) {
    r_output = nullptr;
    // Tests the security bit directly, ahead of the check for a configured shell, so that the
    // error raised is the shell's own and carries the refused command.
    if ((g_securityDisabled & kKvSecurityProcess) != 0) {
        context.throwError(kKvFilesErrorShellDisabled, command);
        return;
    }
    if (g_shellCommand == nullptr || KvStringIsEmpty(g_shellCommand)) {
        context.throwError(kKvFilesErrorShell, KvSTR("no shell"));
        return;
    }
    if (KvSysShell(command, r_output) != kKvIoStatusNormal) {
        // The system layer listed 539 with the command.
        KvValueRelease(r_output);
        r_output = nullptr;
        context.status = kKvEngineStatusError;
    }
}

void KvFilesEvalAliasReference(KvExecutionContext &context, KvStringRef path, KvStringRef &r_target) {
    r_target = nullptr;
    if (!context.checkDiskPermission())
        return;
    KvAutoString target;
    // A path that cannot be resolved gives the empty string without an error or a result text; the
    // result is cleared only when a target was found.
    if (!KvSysResolveAlias(path, target.OutRef()) || target.Get() == nullptr) {
        KvErrorReset();
        Empty(r_target);
        return;
    }
    context.clearResult();
    r_target = target.Take();
}
