// The small C++ layer over the CEF entry points the browser classes use:
// start-up and shut-down, the scoped temporary folder, URL parts, and the
// creators of lists, process messages and browsers (cef_wrapper.cpp).
#pragma once

#include "browser/cef-standin/cef_api.h"
#include "browser/cef-standin/cef_ref_counting.h"

// -1 in the browser process; a child process's exit code otherwise.
int CefExecuteProcess(const cef_main_args_t &args, CefRefPtr<CefApp> application, void *sandbox_info);
bool CefInitialize(const cef_main_args_t &args, const cef_settings_t &settings, CefRefPtr<CefApp> application,
                   void *sandbox_info);
void CefShutdown();

struct CefURLParts {
    CefString spec, scheme, username, password, host, port, origin, path, query;
};
bool CefParseURL(const CefString &url, CefURLParts &r_parts);

// A unique temporary folder, deleted on request.
class CefScopedTempDir {
public:
    // False when one was made already or none can be.
    bool CreateUniqueTempDir();
    const CefString &GetPath() const { return m_path; }
    // The path is not empty and names a folder.
    bool IsValid() const;
    // Deletes the folder with its contents and forgets it.
    bool Delete();
    // Forgets the folder, leaving it on disk.
    void Take() { m_path.clear(); }

private:
    CefString m_path;
};
