// The stand-in's own helpers over POSIX: error mapping, UTF-16 and UTF-8,
// and the mapping of Windows paths onto the Linux tree (drive C:).
#pragma once

#include <string>

#include "platform/windows/standin/win_types.h"

DWORD KvStandinErrorFromErrno(int number);
// The last error from errno.
void KvStandinSetLastErrorFromErrno(void);

// Lone surrogates become U+FFFD; invalid UTF-8 likewise.
std::string KvStandinUtf8FromWide(const WCHAR *text);
std::string KvStandinUtf8FromWide(const std::u16string &text);
std::u16string KvStandinWideFromUtf8(const std::string &text);

// A Windows path as the Linux path it names: "C:\x" (any case of the drive,
// "/" or "\" separators, a "\\?\" prefix) and the rooted "\x" are "/x", a
// relative path stays relative. No other drive, no UNC share, no device and
// no drive-relative "C:x": false with ERROR_PATH_NOT_FOUND (or
// ERROR_INVALID_NAME for an empty path).
bool KvStandinPosixPath(const WCHAR *path, std::string &r_posix);
// A Linux path as Windows names it: an absolute "/x" is "C:\x", a relative
// one keeps its "\"-separated form.
std::u16string KvStandinWindowsPath(const std::string &posix);
