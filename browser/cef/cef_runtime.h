// The embedded browser runtime of the process: the CEF folder, the
// settings, starting CEF once, the count of live browsers, and the factory
// of the player's "CEF" row. The count and the ready flag are shared with
// CEF's UI thread and kept under one lock.
#pragma once

#include <cstdint>

#include "browser/cef/cef_wrapper.h"
#include "browser/core/browser.h"

class KvCefBrowserFactory final : public KvBrowserFactory {
public:
    // Clears the ready flag and shuts the runtime down.
    ~KvCefBrowserFactory() override;
    bool createBrowser(void *display, void *parent_view, KvBrowser *&r_browser) override;
};

// The creator of the row "CEF".
bool KvCefBrowserFactoryCreate(KvBrowserFactoryRef &r_factory);
// A new browser for the parent window, or null.
KvBrowser *KvCefCreateBrowser(void *display, void *parent_view);

bool KvCefEnsureReady();
void KvCefRetainRuntime();
uint32_t KvCefReleaseRuntime();
void KvCefShutdownRuntime();
void KvCefResetState();
void KvCefClearReady();
bool KvCefStartRuntime();
// The folder and the leaf joined with one "\".
bool KvCefMakePath(const char *folder, const char *leaf, CefString &r_path);
bool KvCefIsProcessDPIAware();
// False when the system has no such function.
bool KvCefIsProcessDPIAware(bool &r_aware);
// For tests.
bool KvCefRuntimeInitialized();
uint32_t KvCefRuntimeBrowserCount();
