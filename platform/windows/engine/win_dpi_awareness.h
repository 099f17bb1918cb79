// The process's DPI awareness and the manifest setting that asks for it,
// through system functions a system may lack: each is looked up by name
// on first use and kept; a missing one makes its wrapper fail.
#pragma once

#include <string>

// The setting of the default activation context's manifest (the 2005
// windows-settings namespace); false when it has none.
bool KvWinQueryManifestSetting(const char16_t *name, std::u16string &r_value);
// user32's SetProcessDPIAware; false when it is missing or refuses.
bool KvWinSetProcessDpiAware(void);
// user32's IsProcessDPIAware; false when it is missing.
bool KvWinIsProcessDpiAware(bool &r_aware);
// The manifest's "dpiAware" reads exactly "true".
bool KvModeIsDpiAware(void);
