// The temporary files a save writes beside its target before renaming them
// over it: "<target>.<process>-<count>.tmp". A save killed before its rename
// leaves one; the next save of the target clears those of dead processes.
#include "engine/core/stack_file_format.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/system_wrappers_internal.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"

namespace {

// Context of one folder listing. ClearDeadTemporaries fills it on its stack and ClearIfDead reads
// it for each entry, so the strings, which are only borrowed, must outlive the listing call.
struct Sweep {
    KvStringRef folder;  // with its final "/", or null for the current folder
    KvStringRef prefix;  // "<target name>."
    uint32_t ownProcess;
};

// The process of a temporary's name, or 0 when the name is not one.
uint32_t ProcessOfTemporary(KvStringRef name, KvStringRef prefix) {
    // The minimum of 7 beyond the prefix is one process digit, the hyphen, one count digit and the
    // four characters of ".tmp". It also keeps length - 4 from wrapping. For prefix "a.", the name
    // "a.812-3.tmp" gives 812.
    uint32_t length = KvStringGetLength(name);
    uint32_t start = KvStringGetLength(prefix);
    if (!KvStringBeginsWith(name, prefix, kKvCompareExact, nullptr) ||
        !KvStringEndsWithCString(name, ".tmp", kKvCompareExact) || length < start + 7)
        return 0;
    uint64_t process = 0;
    uint32_t index = start;
    for (; index < length && KvStringGetCharAtIndex(name, index) != '-'; index++) {
        KvUnichar c = KvStringGetCharAtIndex(name, index);
        if (c < '0' || c > '9' || process > 0xFFFFFFFFu / 10)
            return 0;
        process = process * 10 + (c - '0');
    }
    // Refuses a name with no digits before the hyphen, or with no hyphen ahead of the suffix.
    if (index == start || index >= length - 4)
        return 0;
    for (index++; index < length - 4; index++) {
        KvUnichar c = KvStringGetCharAtIndex(name, index);
        if (c < '0' || c > '9')
            return 0;
    }
    return uint32_t(process);
}

bool ClearIfDead(void *context, const KvSystemFolderEntry &entry) {
    const Sweep &sweep = *static_cast<const Sweep *>(context);
    uint32_t process = ProcessOfTemporary(entry.name, sweep.prefix);
    // Files of this process are kept, since another save in it may still be using them. So are
    // those of a process that still runs.
    if (process == 0 || process == sweep.ownProcess || KvSysProcessExists(int32_t(process)))
        return true;
    KvAutoString path;
    if (sweep.folder != nullptr ? KvStringFormat(path.OutRef(), "%@%@", sweep.folder, entry.name)
                                : KvStringCopy(entry.name, path.OutRef()))
        KvSysDeleteFile(path);
    return true;
}

// Splits "docs/a.stack" into the folder "docs/" and the prefix "a.stack.". The sweep is a courtesy
// to the save: if a step fails, it is given up without a report. A target ending in "/" has no
// name and is not swept.
void ClearDeadTemporaries(KvStringRef target) {
    uint32_t slash = 0;
    bool inFolder = KvStringLastIndexOfChar(target, '/', KvStringGetLength(target), kKvCompareExact, slash);
    KvAutoString folder, name, prefix;
    if (inFolder) {
        if (!KvStringCopySubstring(target, KvIndexRange{0, slash + 1}, folder.OutRef()) ||
            !KvStringCopySubstring(target, KvIndexRange{slash + 1, 0xFFFFFFFFu}, name.OutRef()))
            return;
    } else if (!KvStringCopy(target, name.OutRef())) {
        return;
    }
    if (KvStringIsEmpty(name) || !KvStringFormat(prefix.OutRef(), "%@.", name.Get()))
        return;
    KvAutoString native;
    if (inFolder && !KvSysPreparePath(folder, native.OutRef()))
        return;
    Sweep sweep{folder.Get(), prefix.Get(), KvSysGetProcessId()};
    g_systemInterface->listFolderEntries(native.Get(), ClearIfDead, &sweep);
}

} // namespace

// Gives a path, without creating the file. The counter runs on across calls, so one process does
// not offer the same name twice in a row: process 812 tries "<target>.812-1.tmp", then
// "<target>.812-2.tmp". A name is taken only if neither a file nor a folder has it; after 100
// tries it fails. The caller owns the path.
bool KvStackFileMakeTemporaryPath(KvStringRef target, KvStringRef &r_path) {
    static uint32_t s_counter = 0;
    ClearDeadTemporaries(target);
    for (uint32_t attempt = 0; attempt < 100; attempt++) {
        KvAutoString candidate;
        if (!KvStringFormat(candidate.OutRef(), "%@.%u-%u.tmp", target, KvSysGetProcessId(), ++s_counter))
            return false;
        if (!KvSysFileOrFolderExists(candidate, true) && !KvSysFileOrFolderExists(candidate, false)) {
            r_path = candidate.Take();
            return true;
        }
    }
    return false;
}
