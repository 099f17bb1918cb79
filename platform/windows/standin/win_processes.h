// Child processes over fork and exec. A command line of the form
// `P /C "T"` (the shell form; T ends at the last quote, as cmd reads it)
// runs P -c T; any other is split as CommandLineToArgvW splits it and its
// program searched on PATH. Children get only the three standard handles.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/standin/win_types.h"

enum : DWORD {
    CREATE_SUSPENDED = 0x4,
    CREATE_NEW_CONSOLE = 0x10,
    CREATE_UNICODE_ENVIRONMENT = 0x400,
    STARTF_USESHOWWINDOW = 0x1,
    STARTF_USESTDHANDLES = 0x100,
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOW = 5,
    WAIT_OBJECT_0 = 0,
    WAIT_TIMEOUT = 258,
    WAIT_FAILED = 0xFFFFFFFFu,
    INFINITE = 0xFFFFFFFFu,
    STILL_ACTIVE = 259,
    PROCESS_TERMINATE = 0x1,
    SYNCHRONIZE = 0x100000,
};

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE *lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

struct SECURITY_ATTRIBUTES;

// The environment, when given, is a UTF-16 block (CREATE_UNICODE_ENVIRONMENT)
// of NUL-terminated entries. The thread handle is a token whose only use is
// CloseHandle.
BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, SECURITY_ATTRIBUTES *processSecurity,
                    SECURITY_ATTRIBUTES *threadSecurity, BOOL inheritHandles, DWORD flags, LPVOID environment,
                    LPCWSTR folder, STARTUPINFOW *startup, PROCESS_INFORMATION *r_information);
// Processes only; a timeout of 0 polls.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, DWORD *r_code);
// SIGKILL; the code becomes the exit code.
BOOL TerminateProcess(HANDLE process, DWORD code);
DWORD GetCurrentProcessId(void);
// Any process of the user by its id, over a pidfd: waiting ends when it
// does. Fails with ERROR_INVALID_PARAMETER when no such process runs.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
// Blocks for that long (0 yields).
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
void Sleep(DWORD milliseconds);

// The program and arguments a command line runs (stand-in detail, tested
// alone).
std::vector<std::string> KvStandinCommandArguments(const std::u16string &commandLine);
