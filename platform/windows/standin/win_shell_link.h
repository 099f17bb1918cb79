// The shell link class: a link to a file or folder, kept in a file of the
// stand-in's own form (shell_link_file.h).
#pragma once

#include "platform/windows/standin/win_com.h"

inline constexpr GUID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

enum : DWORD {
    SLR_NO_UI = 1,
    SLR_ANY_MATCH = 2,
    SLR_UPDATE = 4,
    SLGP_SHORTPATH = 1,
};

// The link's operations the Windows layer calls.
struct IShellLinkW : IUnknown {
    // The target; fails with ERROR_INSUFFICIENT_BUFFER rather than cut it.
    // There are no 8.3 names: SLGP_SHORTPATH gives the path as set.
    virtual HRESULT GetPath(LPWSTR file, int size, LPVOID findData, DWORD flags) = 0;
    virtual HRESULT SetPath(LPCWSTR file) = 0;
    virtual HRESULT SetWorkingDirectory(LPCWSTR folder) = 0;
    // Succeeds when the target exists; no search, no window.
    virtual HRESULT Resolve(HANDLE window, DWORD flags) = 0;

  protected:
    ~IShellLinkW() = default;
};

struct IPersistFile : IUnknown {
    // A missing file fails with ERROR_FILE_NOT_FOUND, a damaged or
    // truncated one with ERROR_BAD_FORMAT.
    virtual HRESULT Load(LPCWSTR file, DWORD mode) = 0;
    // Fails when no target is set.
    virtual HRESULT Save(LPCWSTR file, BOOL remember) = 0;

  protected:
    ~IPersistFile() = default;
};

HRESULT KvStandinCreateShellLink(const GUID &interfaceId, LPVOID *r_object);
