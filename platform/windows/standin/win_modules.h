// Libraries: shared objects through the dynamic loader, and the system
// libraries with the functions the layer looks up in them.
#pragma once

#include "platform/windows/standin/win_types.h"

typedef void (*FARPROC)(void);

enum : DWORD {
    LOAD_WITH_ALTERED_SEARCH_PATH = 0x8,
    GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4,
};

// "kernel32.dll" (any case) is the system library (AttachConsole,
// QueryActCtxSettingsW), "user32.dll" the windowing one (its DPI awareness),
// "uxtheme.dll" the visual-styles one (win_uxtheme.h) and "winspool.drv" the
// spooler, which exports only its number 203 (win_spooler.h); other names
// fail.
HINSTANCE LoadLibraryA(LPCSTR name);
// The system libraries above, which every process has loaded; null for
// other names.
HINSTANCE GetModuleHandleA(LPCSTR name);
// "kernel32.dll" as above; a path names a shared object on drive C:; null with ERROR_MOD_NOT_FOUND
// when it does not load.
HINSTANCE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HINSTANCE module);
// A name below 0x10000 is an export number.
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);
// The loaded object holding the address, its count raised.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR address, HINSTANCE *r_module);
// A module's path as "C:\..."; null is the program (/proc/self/exe). The
// copy is cut to the size with ERROR_INSUFFICIENT_BUFFER, answering the size.
DWORD GetModuleFileNameW(HINSTANCE module, LPWSTR buffer, DWORD size);
