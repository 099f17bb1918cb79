// Shell services: special folders, launching documents, the message box,
// the debugger output, libraries by name and the process's error mode.
#pragma once

#include <string>

#include "platform/windows/standin/win_com.h"
#include "platform/windows/standin/win_modules.h"
#include "platform/windows/standin/win_shell_link.h"
#include "platform/windows/standin/win_types.h"

enum : int {
    CSIDL_DESKTOP = 0,
    CSIDL_PERSONAL = 5,
    CSIDL_STARTMENU = 11,
    CSIDL_FONTS = 20,
    CSIDL_APPDATA = 26,
    CSIDL_LOCAL_APPDATA = 28,
    CSIDL_WINDOWS = 36,
    CSIDL_PROFILE = 40,
};

// An item list names one folder by its Linux path.
struct KvStandinItemList {
    std::string path;
};
typedef KvStandinItemList *LPITEMIDLIST;

// The folders through the XDG lookup (CSIDL_LOCAL_APPDATA as CSIDL_APPDATA);
// the user's own are made when missing, never the fonts or CSIDL_WINDOWS
// (/usr). No start menu: E_FAIL (0x80004005) as for any unknown value.
HRESULT SHGetFolderLocation(HANDLE window, int folder, HANDLE token, DWORD reserved, LPITEMIDLIST *r_list);
BOOL SHGetPathFromIDListW(LPITEMIDLIST list, LPWSTR path);
// Task memory; the free also takes item lists.
LPVOID CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(LPVOID memory);

// Through xdg-open: 42 when it opened, else 2 (no such file), 31 (no
// association) or 29 (the request failed). Text with a scheme ("http:",
// "mailto:") is a URL; anything else is a path, absolute or relative.
HINSTANCE ShellExecuteW(HANDLE window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, int show);

// Writes "title: text" to standard error; IDOK.
int MessageBoxW(HANDLE window, LPCWSTR text, LPCWSTR caption, DWORD type);
// To standard error only when HALVEX_WIN_DEBUG_OUTPUT is set.
void OutputDebugStringW(LPCWSTR text);
DWORD SetErrorMode(DWORD mode);

BOOL AttachConsole(DWORD process);

HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize(void);

// The text-services manager, a class the stand-in does not make.
inline constexpr GUID CLSID_TF_ThreadMgr = {0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
inline constexpr GUID IID_ITfThreadMgr = {0xAA80E801, 0x2021, 0x11D2, {0x93, 0xE0, 0x00, 0x60, 0xB0, 0x67, 0xB8, 0x6E}};
