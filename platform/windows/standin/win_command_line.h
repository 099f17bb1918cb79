// The command line, the module path and the environment block.
#pragma once

#include <string>

#include "platform/windows/standin/win_modules.h"
#include "platform/windows/standin/win_types.h"

// The process's command line: argv quoted so that CommandLineToArgvW gives
// it back. Owned by the stand-in.
LPWSTR GetCommandLineW(void);
// Splits as Windows does: argv[0] up to the first blank (or between quotes),
// the others with the backslash and quote rules. The block is one
// allocation, freed with LocalFree; null for a null command line.
LPWSTR *CommandLineToArgvW(LPCWSTR commandLine, int *r_count);
HANDLE LocalFree(HANDLE memory);

// One argument in the form CommandLineToArgvW reads back unchanged.
std::u16string KvStandinQuoteArgument(const std::u16string &argument);

// NUL-terminated name=value entries ended by an empty one.
LPWSTR GetEnvironmentStringsW(void);
BOOL FreeEnvironmentStringsW(LPWSTR block);
// The value's length without its NUL when it fits the size, else the size
// it needs with its NUL; 0 with ERROR_ENVVAR_NOT_FOUND when unset.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
