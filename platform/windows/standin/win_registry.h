// The registry: one per-user file holding every root (registry_file.h),
// at HALVEX_WIN_REGISTRY or else $XDG_CONFIG_HOME/halvex-win/registry.
// Names are caseless, keys list sorted; each change re-reads the file and
// saves it by a temporary file and rename, under a lock beside it.
#pragma once

#include "platform/windows/standin/win_types.h"

struct FILETIME;
struct SECURITY_ATTRIBUTES;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t(0x80000003u));
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(uintptr_t(0x80000004u));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(uintptr_t(0x80000005u));
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(uintptr_t(0x80000006u));

enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_RESOURCE_LIST = 8,
    REG_QWORD = 11,
    REG_OPTION_NON_VOLATILE = 0,
    KEY_QUERY_VALUE = 0x1,
    KEY_READ = 0x20019,
    KEY_WOW64_64KEY = 0x100,
    KEY_WOW64_32KEY = 0x200,
    KEY_ALL_ACCESS = 0xF003F,
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
    ERROR_KEY_DELETED = 1018,
};

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY *r_key);
// The ANSI name in code page 1252.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access, HKEY *r_key);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, DWORD access,
                        SECURITY_ATTRIBUTES *security, HKEY *r_key, DWORD *r_disposition);
LSTATUS RegCloseKey(HKEY key);
// ERROR_MORE_DATA with the size needed when the buffer is too small.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD *reserved, DWORD *r_type, BYTE *data, DWORD *x_size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// The key and everything below it.
LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, DWORD *x_classSize, DWORD *reserved, DWORD *r_subKeys,
                         DWORD *r_maxSubKeyLength, DWORD *r_maxClassLength, DWORD *r_values,
                         DWORD *r_maxValueNameLength, DWORD *r_maxValueLength, DWORD *r_securityDescriptor,
                         FILETIME *r_lastWrite);
// Values in caseless order, name and text data in code page 1252 (a text's
// size counts its closing NULs); ERROR_MORE_DATA when either buffer is too
// small, ERROR_NO_MORE_ITEMS past the last.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, DWORD *x_nameSize, DWORD *reserved, DWORD *r_type,
                      BYTE *data, DWORD *x_dataSize);
// Subkeys in caseless order; ERROR_NO_MORE_ITEMS past the last.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD *x_nameSize, DWORD *reserved, LPSTR keyClass,
                      DWORD *x_classSize, FILETIME *r_lastWrite);
