// The version, code pages, locale texts and clocks.
#pragma once

#include <string>

#include "platform/windows/standin/win_types.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

enum : DWORD {
    LOCALE_USER_DEFAULT = 0x400,
    LOCALE_SSHORTDATE = 0x1F,
    LOCALE_SLONGDATE = 0x20,
    LOCALE_S1159 = 0x28,
    LOCALE_S2359 = 0x29,
    LOCALE_SDAYNAME1 = 0x2A, // Monday; ...7 is Sunday
    LOCALE_SABBREVDAYNAME1 = 0x31,
    LOCALE_SMONTHNAME1 = 0x38,
    LOCALE_SABBREVMONTHNAME1 = 0x44,
    LOCALE_SSHORTTIME = 0x79,
    LOCALE_STIMEFORMAT = 0x1003,
    LOCALE_IDEFAULTANSICODEPAGE = 0x1004,
};

// 10.0, build 19045, the NT platform, unless a test sets another version.
BOOL GetVersionExA(OSVERSIONINFOA *x_info);
void KvStandinSetWindowsVersion(DWORD major, DWORD minor);
// 1252 and 65001.
DWORD GetACP(void);
DWORD GetConsoleOutputCP(void);
// 1033 for the C locale; otherwise the POSIX locale's language where the
// table knows it.
LCID GetUserDefaultLCID(void);
// The POSIX locale's texts through ICU, patterns in Windows letters; the C
// locale gives US English. The size needed (with the NUL) for a null buffer
// or size 0; 0 with ERROR_INSUFFICIENT_BUFFER when it does not fit.
int GetLocaleInfoW(LCID locale, LCTYPE item, LPWSTR buffer, int size);

// Milliseconds of a monotonic clock (wrapping at 32 bits).
DWORD timeGetTime(void);
// Always granted.
DWORD timeBeginPeriod(DWORD period);

struct __timeb64 {
    int64_t time;
    unsigned short millitm;
    short timezone; // minutes west of UTC
    short dstflag;
};
void _ftime64(struct __timeb64 *r_time);

// An ICU date or time pattern in Windows letters (stand-in detail).
std::u16string KvStandinWindowsPatternFromIcu(const std::u16string &pattern);
