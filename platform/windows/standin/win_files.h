// Files, folders and pipes over POSIX descriptors; paths map onto the Linux
// tree as drive C: (win_posix.h).
#pragma once

#include <cstddef>

#include "platform/windows/standin/win_types.h"

enum : DWORD {
    GENERIC_READ = 0x80000000u,
    GENERIC_WRITE = 0x40000000u,
    FILE_SHARE_READ = 1,
    FILE_SHARE_WRITE = 2,
    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
    FILE_ATTRIBUTE_READONLY = 0x1,
    FILE_ATTRIBUTE_HIDDEN = 0x2,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,
    INVALID_SET_FILE_POINTER = 0xFFFFFFFFu,
    MOVEFILE_REPLACE_EXISTING = 1,
    MOVEFILE_COPY_ALLOWED = 2,
    MOVEFILE_WRITE_THROUGH = 8,
    HANDLE_FLAG_INHERIT = 1,
    MAX_PATH = 260,
};

inline constexpr DWORD STD_INPUT_HANDLE = DWORD(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = DWORD(-11);
inline constexpr DWORD STD_ERROR_HANDLE = DWORD(-12);

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES *security, DWORD disposition,
                   DWORD attributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, DWORD *r_read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *r_written, LPVOID overlapped);
// The low 32 bits of the new position; the high ones through the pointer.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG *x_distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
DWORD GetFileSize(HANDLE file, DWORD *r_sizeHigh);
BOOL CloseHandle(HANDLE object);
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
// The volume serial number is the device number, the file index the inode.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *r_information);
HANDLE GetStdHandle(DWORD which);
BOOL CreatePipe(HANDLE *r_read, HANDLE *r_write, SECURITY_ATTRIBUTES *security, DWORD size);
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);
// Bytes waiting in a pipe without reading them; a pipe whose writers are
// gone and which is empty fails with ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD *r_read, DWORD *r_available, DWORD *r_left);

DWORD GetFileAttributesW(LPCWSTR path);
// Only the read-only attribute has a counterpart: the owner's write bit.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL DeleteFileW(LPCWSTR path);
// Without MOVEFILE_COPY_ALLOWED a move across file systems fails as across
// volumes (ERROR_NOT_SAME_DEVICE); with it the file is copied and removed.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES *security);
BOOL RemoveDirectoryW(LPCWSTR path);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
// TMPDIR (or /tmp) with a trailing "\".
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// No 8.3 names: both give an existing path back as it is.
DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW *r_data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW *r_data);
BOOL FindClose(HANDLE search);
BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD *r_sectorsPerCluster, DWORD *r_bytesPerSector, DWORD *r_freeClusters,
                       DWORD *r_totalClusters);
// One drive: "C:\" and the closing NUL.
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer);

enum : DWORD {
    PAGE_READONLY = 0x2,
    FILE_MAP_READ = 0x4,
};
// A read-only mapping of a whole file (sizes 0: the file's size).
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES *security, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, size_t size);
BOOL UnmapViewOfFile(const void *address);
