// The process's default activation context: the settings of the program's
// application manifest, which the program hands over as Windows would load
// its manifest resource.
#pragma once

#include <cstddef>

#include "platform/windows/standin/win_types.h"

typedef size_t SIZE_T;

enum : DWORD {
    ERROR_SXS_KEY_NOT_FOUND = 14007,
};

// The program's manifest (XML text, kept as given); none leaves the
// default context without settings.
void KvStandinSetApplicationManifest(const char *xml);

// A windowsSettings element's text, trimmed: the default context (null)
// only, the 2005 settings namespace when none is given. Fails with
// ERROR_SXS_KEY_NOT_FOUND when the manifest has no such setting, and with
// ERROR_INSUFFICIENT_BUFFER, giving the count needed with its terminator,
// when it does not fit.
BOOL QueryActCtxSettingsW(DWORD flags, HANDLE context, LPCWSTR settingsNamespace, LPCWSTR settingName,
                          LPWSTR buffer, SIZE_T bufferCount, SIZE_T *r_written);
