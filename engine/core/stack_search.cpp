// Where a stack file named by a path or a stack name is looked for.
#include "engine/core/stack_search.h"

#include "engine/core/system_wrappers.h"
#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_string_split.h"
#include "foundation/platform_record.h"

// The extern declaration in the header gives this const array external linkage; without it the
// array would be private to this file. The size 2 is stated in both places and must change
// together.
const char *const kKvStackFileExtensions[2] = {".kv", ".zor"};

// Writes both outputs only when the open and the path copy have both succeeded, so callers can
// chain attempts with || and a failed one leaves nothing behind.
static bool TryOpen(KvStringRef candidate, bool resolve, KvIoHandle *&r_handle, KvStringRef &r_opened) {
    if (candidate == nullptr || KvStringIsEmpty(candidate))
        return false;
    KvIoHandle *handle = KvSysOpenFile(candidate, kKvOpenRead, false, false, 0);
    if (handle == nullptr)
        return false;
    KvAutoString opened;
    if (resolve ? !KvSysResolvePathFully(candidate, opened.OutRef()) : !KvStringCopy(candidate, opened.OutRef())) {
        // No caller has seen the handle yet, so it must be closed here or it would leak.
        KvIoHandleClose(handle);
        return false;
    }
    r_handle = handle;
    r_opened = opened.Take();
    return true;
}

// Reports the joined string itself as the opened path, without resolving it: "/opt/kv", "stacks"
// and "a.kv" give "/opt/kv/stacks/a.kv".
static bool TryInFolder(KvStringRef folder, const char *subfolder, KvStringRef leaf, KvIoHandle *&r_handle,
                        KvStringRef &r_opened) {
    KvAutoString candidate;
    bool made = subfolder != nullptr ? KvStringFormat(candidate.OutRef(), "%@/%s/%@", folder, subfolder, leaf)
                                     : KvStringFormat(candidate.OutRef(), "%@/%@", folder, leaf);
    return made && TryOpen(candidate, false, r_handle, r_opened);
}

// Each folder of a list held by an environment variable, split on the
// platform's list separator.
static bool TryInPathList(const char *variable, KvStringRef leaf, KvIoHandle *&r_handle, KvStringRef &r_opened) {
    KvAutoString value;
    if (!KvSysGetEnv(KvSTR(variable), value.OutRef()) || value.Get() == nullptr || KvStringIsEmpty(value))
        return false;
    KvUnichar separator = KvUnichar(KvPlatformRecordGet().pathListSeparator);
    uint32_t length = KvStringGetLength(value);
    uint32_t start = 0;
    // With ':' as separator, "/a::/b" (length 6) gives "/a" from 0 to 2, an empty piece at 3, then
    // "/b" from 4 to 6; start becomes 7 and the loop ends.
    while (start <= length) {
        uint32_t end;
        if (!KvStringFirstIndexOfChar(value, separator, start, kKvCompareExact, end))
            end = length;
        // An empty piece is skipped, since joining it would produce "/leaf" and search the root
        // folder.
        if (end > start) {
            KvAutoString folder;
            if (KvStringCopySubstring(value, KvIndexRange{start, end - start}, folder.OutRef()) &&
                TryInFolder(folder, nullptr, leaf, r_handle, r_opened))
                return true;
        }
        start = end + 1;
    }
    return false;
}

static bool TryUnderHome(KvStringRef leaf, KvIoHandle *&r_handle, KvStringRef &r_opened) {
    KvAutoString home;
    if (!KvSysGetEnv(KvSTR("HOME"), home.OutRef()) || home.Get() == nullptr || KvStringIsEmpty(home))
        return false;
    uint32_t length = KvStringGetLength(home);
    // The empty check above keeps length - 1 from wrapping. One trailing slash goes, as the join
    // adds its own; a HOME of "/" becomes empty and correctly yields "/leaf".
    if (KvStringGetCharAtIndex(home, length - 1) == '/') {
        KvAutoString trimmed;
        if (!KvStringCopySubstring(home, KvIndexRange{0, length - 1}, trimmed.OutRef()))
            return false;
        home.Reset(trimmed.Take());
    }
    return TryInFolder(home, nullptr, leaf, r_handle, r_opened) ||
           TryInFolder(home, "stacks", leaf, r_handle, r_opened) ||
           TryInFolder(home, "components", leaf, r_handle, r_opened);
}

bool KvStackSearchOpenFile(KvStringRef path, KvIoHandle *&r_handle, KvStringRef &r_openedPath) {
    if (path == nullptr || KvStringIsEmpty(path))
        return false;
    if (TryOpen(path, true, r_handle, r_openedPath))
        return true;
    KvAutoString leaf;
    uint32_t slash;
    // For "/x/y.kv" (length 7) slash is 2, so the leaf is 4 characters from index 3: "y.kv".
    if (KvStringLastIndexOfChar(path, '/', UINT32_MAX, kKvCompareExact, slash)) {
        uint32_t length = KvStringGetLength(path);
        if (!KvStringCopySubstring(path, KvIndexRange{slash + 1, length - slash - 1}, leaf.OutRef()))
            return false;
    } else {
        leaf.Retain(path);
    }
    // A path ending in "/" has no leaf; going on would build candidates that name the searched
    // folders themselves.
    if (KvStringIsEmpty(leaf))
        return false;
    return TryOpen(leaf, true, r_handle, r_openedPath) || TryInPathList("KvPATH", leaf, r_handle, r_openedPath) ||
           TryInPathList("PATH", leaf, r_handle, r_openedPath) || TryUnderHome(leaf, r_handle, r_openedPath);
}

// Edits a mutable copy, so the caller's name stays as it was. Each listed character is replaced
// singly and runs are not merged: "My Stack (1)" becomes "my_stack__1_".
bool KvStackSearchFileStem(KvStringRef name, KvStringRef &r_stem) {
    static const char kReplaced[] = "\r\n\t *?<>/\\()[]{}|'`\"";
    KvAutoString stem;
    if (!KvStringMutableCopy(name, stem.OutRef()) || !KvStringLowercase(stem, nullptr))
        return false;
    for (const char *c = kReplaced; *c != '\0'; c++)
        if (!KvStringFindAndReplaceChar(stem, KvCodepoint(*c), '_', kKvCompareExact))
            return false;
    r_stem = stem.Take();
    return true;
}
