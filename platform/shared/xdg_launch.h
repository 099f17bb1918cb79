// Opening a document or URL with the desktop's handler (xdg-open).
#pragma once

#include <string>

// Runs the opener on the target with that environment (null-terminated) and
// waits for it: its exit status (3 when it cannot be run), or -1 when it
// could not be started or did not end normally.
int KvPlatformRunDesktopOpener(const std::string &target, char *const *envp);
