/*
 * Answers shell, COM and message calls on a Linux desktop: folders come from the XDG lookup, files
 * and URLs go to the desktop's opener, messages go to stderr, and CoCreateInstance picks a creator
 * by class. An item list made by SHGetFolderLocation is read by SHGetPathFromIDListW and released
 * by CoTaskMemFree, which has to tell it apart from the blocks of CoTaskMemAlloc.
 */
#include "platform/windows/standin/win_shell.h"
#include "platform/windows/standin/win_active_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "platform/shared/xdg_folders.h"
#include "platform/shared/xdg_launch.h"
#include "platform/windows/standin/win_common_dialogs.h"
#include "platform/windows/standin/win_dshow.h"
#include "platform/windows/standin/win_posix.h"

extern char **environ;


namespace {

// The XDG lookup's name for a folder value.
const char *FolderName(int folder) {
    switch (folder) {
    case CSIDL_DESKTOP: return "desktop";
    case CSIDL_PERSONAL: return "documents";
    case CSIDL_FONTS: return "fonts";
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: return "support";
    case CSIDL_WINDOWS: return "system";
    case CSIDL_PROFILE: return "home";
    default: return nullptr;
    }
}

} // namespace

// The list is set only on success, and the caller releases it with CoTaskMemFree.
HRESULT SHGetFolderLocation(HANDLE, int folder, HANDLE, DWORD, LPITEMIDLIST *r_list) {
    const char *name = FolderName(folder);
    std::string path;
    if (name == nullptr || !KvPlatformFindSpecialFolder(name, path) || path.empty())
        return E_FAIL;
    // A Windows profile has its own folders: the desktop and documents too.
    if (folder == CSIDL_DESKTOP || folder == CSIDL_PERSONAL)
        mkdir(path.c_str(), 0777);
    *r_list = new KvStandinItemList{path};
    return 0;
}

BOOL SHGetPathFromIDListW(LPITEMIDLIST list, LPWSTR path) {
    if (list == nullptr)
        return FALSE;
    std::u16string windows = KvStandinWindowsPath(list->path);
    // The caller's buffer is taken to hold 260 units with the NUL, so 259 characters fit and 260
    // fail.
    if (windows.size() >= 260)
        return FALSE;
    memcpy(path, windows.c_str(), (windows.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

namespace {
std::mutex s_taskMemoryLock;
// Blocks handed out by CoTaskMemAlloc and not yet freed.
std::set<LPVOID> s_taskMemory;
} // namespace

LPVOID CoTaskMemAlloc(size_t bytes) {
    // malloc(0) may return null, which would look like a failure.
    LPVOID memory = malloc(bytes != 0 ? bytes : 1);
    if (memory != nullptr) {
        std::lock_guard<std::mutex> hold(s_taskMemoryLock);
        s_taskMemory.insert(memory);
    }
    return memory;
}

void CoTaskMemFree(LPVOID memory) {
    {
        std::lock_guard<std::mutex> hold(s_taskMemoryLock);
        // The entry goes before the memory does: once freed, the address may be handed out again,
        // and a late erase would drop the new block's entry.
        if (s_taskMemory.erase(memory) != 0) {
            free(memory);
            return;
        }
    }
    // Whatever is not in the set is taken for an item list, so a pointer from elsewhere must not
    // come here. Null is not in the set, and deleting it does nothing.
    delete static_cast<KvStandinItemList *>(memory);
}

namespace {

// A URL begins with a scheme of two characters or more and a colon; a
// single letter before the colon is a drive.
bool IsUrl(const std::u16string &text) {
    size_t at = 0;
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    while (at < text.size() && (letter(text[at]) || (at > 0 && ((text[at] >= u'0' && text[at] <= u'9') ||
                                                               text[at] == u'+' || text[at] == u'-' || text[at] == u'.'))))
        at++;
    // For http: the scan stops at 4 and finds the colon; for C: it stops at 1, a drive; notes.txt
    // runs to the end without one.
    return at >= 2 && at < text.size() && text[at] == u':';
}

} // namespace

HINSTANCE ShellExecuteW(HANDLE, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, int) {
    std::u16string text = file != nullptr ? file : u"";
    std::string target;
    // A path (with a drive, rooted or relative) opens the Linux file, by its
    // absolute name; a URL goes as it is.
    if (!IsUrl(text)) {
        std::string path;
        char *resolved = nullptr;
        // realpath fails when the file does not exist, so that is answered here without running
        // the opener. Its result is allocated by malloc, hence the free below.
        if (text.empty() || !KvStandinPosixPath(text.c_str(), path) ||
            (resolved = realpath(path.c_str(), nullptr)) == nullptr)
            return reinterpret_cast<HINSTANCE>(intptr_t(2));
        target = resolved;
        free(resolved);
    } else {
        target = KvStandinUtf8FromWide(text);
    }
    if (target.empty() || target[0] == '-')
        return reinterpret_cast<HINSTANCE>(intptr_t(2));
    int code = KvPlatformRunDesktopOpener(target, environ);
    // Callers of ShellExecute take a value above 32 as success, so only code 0 becomes 42; 2 stays
    // 2, 3 becomes 31 and the rest 29.
    intptr_t answer = code == 0 ? 42 : code == 2 ? 2 : code == 3 ? 31 : 29;
    return reinterpret_cast<HINSTANCE>(answer);
}

int MessageBoxW(HANDLE, LPCWSTR text, LPCWSTR caption, DWORD) {
    fprintf(stderr, "%s: %s\n", KvStandinUtf8FromWide(caption).c_str(), KvStandinUtf8FromWide(text).c_str());
    // 1 is IDOK; the call does not wait for the user.
    return 1;
}

void OutputDebugStringW(LPCWSTR text) {
    // The variable only has to exist; its value is not looked at.
    if (getenv("HALVEX_WIN_DEBUG_OUTPUT") != nullptr)
        fprintf(stderr, "%s", KvStandinUtf8FromWide(text).c_str());
}

DWORD SetErrorMode(DWORD mode) {
    static DWORD s_mode;
    DWORD previous = s_mode;
    s_mode = mode;
    // The mode is only remembered, starting at 0, so that a caller can put the previous one back.
    return previous;
}

BOOL AttachConsole(DWORD) {
    // The standard streams are already the parent's.
    return TRUE;
}

// CoCreateInstance does not check that this was called.
HRESULT OleInitialize(LPVOID) {
    return 0;
}

void OleUninitialize(void) {}

HRESULT CoCreateInstance(const GUID &classId, LPVOID outer, DWORD, const GUID &interfaceId, LPVOID *r_object) {
    if (r_object == nullptr)
        return E_POINTER;
    *r_object = nullptr;
    bool dialog = classId == CLSID_FileOpenDialog || classId == CLSID_FileSaveDialog;
    bool media = classId == CLSID_FilterGraph || classId == CLSID_WMAsfReader || classId == CLSID_VideoMixingRenderer9;
    // Lets through just the classes dispatched below. A new class needs adding both here and
    // below, or it would fall through to the shell link at the end.
    if (!(classId == CLSID_ShellLink) && !(classId == CLSID_JScript) && !(classId == CLSID_StdComponentCategoriesMgr) &&
        !dialog && !media)
        return REGDB_E_CLASSNOTREG;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if (classId == CLSID_FilterGraph)
        return KvStandinCreateFilterGraph(interfaceId, r_object);
    if (classId == CLSID_WMAsfReader)
        return KvStandinCreateAsfReader(interfaceId, r_object);
    if (classId == CLSID_VideoMixingRenderer9)
        return KvStandinCreateVideoMixingRenderer9(interfaceId, r_object);
    if (classId == CLSID_JScript)
        return KvStandinCreateScriptEngine(interfaceId, r_object);
    if (classId == CLSID_StdComponentCategoriesMgr)
        return KvStandinCreateCategoryManager(interfaceId, r_object);
    // Two classes share this creator, so it is given the class id as well.
    if (dialog)
        return KvStandinCreateFileDialog(classId, interfaceId, r_object);
    return KvStandinCreateShellLink(interfaceId, r_object);
}
