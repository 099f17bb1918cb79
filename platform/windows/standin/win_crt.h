// The C run time's calls that take Windows paths, its random source and the
// system's error texts.
#pragma once

#include <cstdio>

#include "platform/windows/standin/win_types.h"

// fopen of the Linux file the path names; binary and text modes are alike.
FILE *_wfopen(LPCWSTR path, LPCWSTR mode);
// Fills the bytes from the kernel's generator; 0 on success.
LONG BCryptGenRandom(HANDLE algorithm, BYTE *bytes, DWORD count, DWORD flags);

enum : DWORD {
    FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
    FORMAT_MESSAGE_IGNORE_INSERTS = 0x200,
};
// The text of a last-error code, with the CR LF Windows ends it with; 0 for
// a code without one.
DWORD FormatMessageW(DWORD flags, const void *source, DWORD code, DWORD language, LPWSTR buffer, DWORD size,
                     void *arguments);
