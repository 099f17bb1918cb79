// Code pages through ICU: conversions to and from UTF-16, and each
// language's default ANSI code page.
#pragma once

#include "platform/windows/standin/win_locale.h"
#include "platform/windows/standin/win_types.h"

enum : DWORD {
    CP_UTF8 = 65001,
    MB_PRECOMPOSED = 0x1,
};

// The units written (or needed, for a null output); 0 with
// ERROR_INSUFFICIENT_BUFFER when the output is too small, or with
// ERROR_INVALID_PARAMETER for a code page ICU does not have.
int MultiByteToWideChar(DWORD codePage, DWORD flags, const char *input, int length, LPWSTR output, int capacity);
int WideCharToMultiByte(DWORD codePage, DWORD flags, LPCWSTR input, int length, char *output, int capacity,
                        const char *defaultChar, BOOL *r_usedDefault);
// LOCALE_IDEFAULTANSICODEPAGE of a language as decimal text.
int GetLocaleInfoA(LCID locale, LCTYPE item, char *buffer, int size);
