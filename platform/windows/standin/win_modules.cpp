/*
 * Maps Windows module calls onto the dynamic loader, with a few system libraries answered from
 * built-in functions. A module handle is either the address of one of four marker variables or a
 * handle from dlopen, so the calls that free a module or look up a function compare against the
 * markers first. Looking up a marker's function gives a function of this program; other modules go
 * to dlsym. Failures report through the last error, as Windows callers expect.
 */
#include "platform/windows/standin/win_modules.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "platform/shared/loaded_object_name.h"
#include "platform/windows/standin/win_activation_context.h"
#include "platform/windows/standin/win_posix.h"
#include "platform/windows/standin/win_shell.h"
#include "platform/windows/standin/win_spooler.h"
#include "platform/windows/standin/win_user.h"
#include "platform/windows/standin/win_uxtheme.h"

namespace {

// Just the addresses matter; the values are not read. Being distinct objects, they give each
// system library its own handle.
int s_kernel32;
int s_user32;
int s_uxtheme;
int s_winspool;

// winspool's default-printer query is exported by number.
constexpr uintptr_t kDefaultPrinterOrdinal = 203;

bool ProgramPath(std::string &r_path) {
    std::vector<char> path(PATH_MAX + 1);
    // readlink adds no terminator, so the path is taken by its returned length.
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length < 0) {
        KvStandinSetLastErrorFromErrno();
        return false;
    }
    r_path.assign(path.data(), size_t(length));
    return true;
}

} // namespace

// Matches the name alone, without looking for a file, and a null name fails like an unknown one. A
// new system library needs a marker here, a branch in GetProcAddress and a place in the test in
// FreeLibrary.
HINSTANCE LoadLibraryA(LPCSTR name) {
    if (name != nullptr && strcasecmp(name, "kernel32.dll") == 0)
        return &s_kernel32;
    if (name != nullptr && strcasecmp(name, "user32.dll") == 0)
        return &s_user32;
    if (name != nullptr && strcasecmp(name, "uxtheme.dll") == 0)
        return &s_uxtheme;
    if (name != nullptr && strcasecmp(name, "winspool.drv") == 0)
        return &s_winspool;
    SetLastError(126); // ERROR_MOD_NOT_FOUND
    return nullptr;
}

HINSTANCE GetModuleHandleA(LPCSTR name) {
    // Loading a marker raises no count, so the same lookup serves for a handle the caller does not
    // free.
    return LoadLibraryA(name);
}

HINSTANCE LoadLibraryExW(LPCWSTR path, HANDLE, DWORD) {
    // Tested before the path conversion, because this bare name stands for a marker and not for a
    // file.
    if (path != nullptr && strcasecmp(KvStandinUtf8FromWide(path).c_str(), "kernel32.dll") == 0)
        return &s_kernel32;
    std::string posix;
    if (!KvStandinPosixPath(path, posix))
        return nullptr;
    // dlopen searches for a bare name; a Windows load from a path does not.
    if (posix.find('/') == std::string::npos)
        posix = "./" + posix;
    // RTLD_NOW resolves the symbols here, so a library with a missing function fails to load and
    // not at its first call. RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    void *handle = dlopen(posix.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        SetLastError(126);
    return handle;
}

BOOL FreeLibrary(HINSTANCE module) {
    // The markers did not come from dlopen and must not reach dlclose.
    if (module == &s_kernel32 || module == &s_user32 || module == &s_uxtheme || module == &s_winspool)
        return TRUE;
    return module != nullptr && dlclose(module) == 0;
}

FARPROC GetProcAddress(HINSTANCE module, LPCSTR name) {
    if (module == &s_kernel32) {
        if (name != nullptr && strcmp(name, "AttachConsole") == 0)
            return reinterpret_cast<FARPROC>(&AttachConsole);
        if (name != nullptr && strcmp(name, "QueryActCtxSettingsW") == 0)
            return reinterpret_cast<FARPROC>(&QueryActCtxSettingsW);
        SetLastError(127); // ERROR_PROC_NOT_FOUND
        return nullptr;
    }
    if (module == &s_user32) {
        if (name != nullptr && strcmp(name, "SetProcessDPIAware") == 0)
            return reinterpret_cast<FARPROC>(&SetProcessDPIAware);
        if (name != nullptr && strcmp(name, "IsProcessDPIAware") == 0)
            return reinterpret_cast<FARPROC>(&IsProcessDPIAware);
        SetLastError(127);
        return nullptr;
    }
    if (module == &s_winspool) {
        // The name is compared as a number and not read as a string: an export number is no valid
        // address.
        if (reinterpret_cast<uintptr_t>(name) == kDefaultPrinterOrdinal)
            return reinterpret_cast<FARPROC>(&KvStandinGetDefaultPrinter);
        SetLastError(127);
        return nullptr;
    }
    if (module == &s_uxtheme) {
        FARPROC proc = KvStandinUxThemeProc(name);
        if (proc == nullptr)
            SetLastError(127);
        return proc;
    }
    // The null test on the module matters: glibc takes a null handle as RTLD_DEFAULT and would
    // search the whole program.
    void *symbol = module != nullptr && name != nullptr ? dlsym(module, name) : nullptr;
    if (symbol == nullptr)
        SetLastError(127);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL GetModuleHandleExA(DWORD, LPCSTR address, HINSTANCE *r_module) {
    const char *name = KvLoadedObjectNameContaining(address);
    if (name == nullptr) {
        SetLastError(126);
        return FALSE;
    }
    // The program's own objects name it by its path or by nothing.
    void *handle = dlopen(name[0] == 0 ? nullptr : name, RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD finds just objects already loaded, and raises their count. If the name leads to
    // none, the program's own handle stands in.
    if (handle == nullptr)
        handle = dlopen(nullptr, RTLD_NOW);
    *r_module = handle;
    return handle != nullptr;
}

DWORD GetModuleFileNameW(HINSTANCE module, LPWSTR buffer, DWORD size) {
    std::string path;
    struct link_map *map = nullptr;
    if (module != nullptr && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != 0)
        path = map->l_name;
    else if (!ProgramPath(path))
        return 0;
    std::u16string windows = KvStandinWindowsPath(path);
    // Handled apart, since size - 1 below would wrap around for 0.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The size includes the terminator. A path of 10 units with size 10 is cut to 9 and answers
    // 10; with size 11 it fits and also answers 10. An answer below the size thus means a whole
    // path.
    if (windows.size() >= size) {
        memcpy(buffer, windows.data(), (size - 1) * sizeof(WCHAR));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(buffer, windows.c_str(), (windows.size() + 1) * sizeof(WCHAR));
    SetLastError(ERROR_SUCCESS);
    return DWORD(windows.size());
}
