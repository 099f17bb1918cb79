/*
 * Starts CEF once for the process, tracks whether it is usable and makes browsers on top of it.
 * Making a factory or a browser goes through KvCefEnsureReady, which binds the library and then
 * has KvCefStartRuntime find the CEF folder, fill in the settings and initialize CEF. CEF then
 * runs its own UI thread, so the flags and the browser count are read and written under s_lock.
 * Destroying the factory clears the ready flag and shuts CEF down.
 */
#include "browser/cef/cef_runtime.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "browser/cef/cef_library.h"
#include "browser/cef/cef_win_browser.h"
#include "foundation/c_strings.h"
#include "engine/core/url_path.h"
#include "platform/windows/standin/win_modules.h"

namespace {

// Touched by the engine thread and by CEF's UI thread (browser counting).
std::recursive_mutex s_lock;
// Can stay true while g_cefReady is false: the last KvCefReleaseRuntime clears only the ready flag
// and leaves CEF running.
bool g_cefInitialized = false;
bool g_cefReady = false;
uint32_t g_cefBrowserCount = 0;
CefScopedTempDir g_cefCacheDir;

// One object serves as both the application and its browser process handler, so
// GetBrowserProcessHandler hands back this.
class KvCefApp final : public CefApp, public CefBrowserProcessHandler {
    KV_CEF_REFCOUNTING(KvCefApp)
public:
    void OnBeforeCommandLineProcessing(const CefString &, CefRefPtr<CefCommandLine> command_line) override {
        command_line->AppendSwitch(Text("enable-media-stream"));
    }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override {
        if (KvCefIsProcessDPIAware())
            command_line->AppendSwitch(Text("ox-enable-hi-dpi"));
    }

private:
    static CefString Text(const char *utf8) {
        CefString text;
        text.FromUTF8(utf8);
        return text;
    }
};

// The native path of the library from the first folder holding one.
char *FindLibraryPath() {
    // The library is loaded only to learn its native path and unloaded at once; the caller frees
    // the returned string with KvCStringDelete.
    for (const char *path : {"./CEF/libcef", "./Externals/CEF/libcef"}) {
        KvSLibraryRef library = KvLibraryLoadWithCString(path);
        if (library == nullptr)
            continue;
        char *native = KvLibraryCopyNativePathAsCString(library);
        KvLibraryUnload(library);
        return native;
    }
    return nullptr;
}

bool BindAndStart() {
    // Binding comes first because starting calls CEF's entry points; if it fails, the start is not
    // tried.
    return KvCefLibraryBindDefault() && KvCefStartRuntime();
}

} // namespace

bool KvCefMakePath(const char *folder, const char *leaf, CefString &r_path) {
    if (folder == nullptr || leaf == nullptr)
        return false;
    size_t length = std::strlen(folder);
    // No separator is added when the folder already ends in one or the leaf is empty. "C:\app" and
    // "locales" give "C:\app\locales", "C:\app\" gives the same, and "C:\app" with "" stays
    // "C:\app".
    bool plain = (length > 0 && folder[length - 1] == '\\') || *leaf == '\0';
    std::string joined = plain ? std::string(folder) + leaf : std::string(folder) + "\\" + leaf;
    return r_path.FromUTF8(joined.c_str());
}

bool KvCefIsProcessDPIAware(bool &r_aware) {
    typedef BOOL (*IsAwareFunction)(void);
    // Looked up once, on the first call, and kept; a null result is kept too.
    static IsAwareFunction s_function = [] {
        HINSTANCE user = GetModuleHandleA("user32.dll");
        return user != nullptr ? reinterpret_cast<IsAwareFunction>(GetProcAddress(user, "IsProcessDPIAware")) : nullptr;
    }();
    if (s_function == nullptr)
        return false;
    r_aware = s_function() != 0;
    return true;
}

// A system without the function counts as not DPI aware.
bool KvCefIsProcessDPIAware() {
    bool aware = false;
    return KvCefIsProcessDPIAware(aware) && aware;
}

// Returns true at once when CEF is already running. After a failure the flag stays false, so a
// later call tries again from the library search.
bool KvCefStartRuntime() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (g_cefInitialized)
        return true;
    char *path = FindLibraryPath();
    if (path == nullptr)
        return false;
    // Cuts the file name off to leave the folder: "C:\app\CEF\libcef.dll" becomes "C:\app\CEF".
    // The folder pointer shares this buffer, so path is freed only at the end.
    char *cut = std::strrchr(path, '\\');
    if (cut == nullptr) {
        KvCStringDelete(path);
        return false;
    }
    *cut = '\0';
    const char *folder = path;
    cef_main_args_t args = {nullptr};
    CefString subprocess, locales, resources;
    // The temporary folder is made last, so a path that cannot be built leaves nothing on disk to
    // remove.
    bool prepared = KvCefMakePath(folder, "webtrellis-cefprocess.exe", subprocess) &&
                    KvCefMakePath(folder, "locales", locales) && KvCefMakePath(folder, "", resources) &&
                    g_cefCacheDir.CreateUniqueTempDir();
    bool started = false;
    if (prepared) {
        cef_settings_t settings = {};
        settings.size = sizeof settings;
        settings.no_sandbox = 1;
        settings.browser_subprocess_path = *subprocess.GetStruct();
        // CEF gets a UI thread of its own, so nothing here pumps its message loop, and its
        // callbacks arrive off the engine thread.
        settings.multi_threaded_message_loop = 1;
        settings.windowless_rendering_enabled = 1;
        // Switches given to the host program do not reach CEF; those it needs are added by
        // KvCefApp.
        settings.command_line_args_disabled = 1;
        settings.cache_path = *g_cefCacheDir.GetPath().GetStruct();
        settings.log_severity = 99;
        settings.resources_dir_path = *resources.GetStruct();
        settings.locales_dir_path = *locales.GetStruct();
        // The settings borrow the strings above.
        settings.browser_subprocess_path.dtor = settings.cache_path.dtor = settings.resources_dir_path.dtor =
            settings.locales_dir_path.dtor = nullptr;
        CefRefPtr<CefApp> application(new KvCefApp());
        // Only -1, the answer in the browser process, goes on to CefInitialize.
        started = CefExecuteProcess(args, application, nullptr) == -1 &&
                  CefInitialize(args, settings, application, nullptr);
        // A failed start leaves no folder behind, and the next attempt
        // makes a new one.
        if (!started)
            g_cefCacheDir.Delete();
    }
    g_cefInitialized = started;
    KvCStringDelete(path);
    return g_cefInitialized;
}

bool KvCefEnsureReady() {
    // The lock is held across BindAndStart, and KvCefStartRuntime takes it again on the same
    // thread, which is why the mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (g_cefReady)
        return true;
    g_cefReady = BindAndStart();
    return g_cefReady;
}

// The count goes up even when the start fails, so each retain needs its release either way.
void KvCefRetainRuntime() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (g_cefBrowserCount == 0 && !g_cefReady)
        g_cefReady = BindAndStart();
    g_cefBrowserCount++;
}

uint32_t KvCefReleaseRuntime() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    if (g_cefBrowserCount == 0)
        return 0;
    // With two browsers counted, the releases return 1 and then 0, and the second clears the ready
    // flag. The check above keeps an extra release from wrapping the unsigned count.
    if (--g_cefBrowserCount == 0)
        g_cefReady = false;
    return g_cefBrowserCount;
}

void KvCefShutdownRuntime() {
    {
        std::lock_guard<std::recursive_mutex> guard(s_lock);
        // The flag is cleared under the lock, so a second call returns here and CefShutdown does
        // not run twice for one start.
        if (!g_cefInitialized)
            return;
        if (g_cefCacheDir.IsValid())
            g_cefCacheDir.Delete();
        g_cefInitialized = false;
    }
    // CEF's UI thread, which shutting down waits for, may still count a
    // browser out under the lock.
    CefShutdown();
}

void KvCefResetState() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    g_cefInitialized = false;
    g_cefReady = false;
    g_cefBrowserCount = 0;
}

void KvCefClearReady() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    g_cefReady = false;
}

bool KvCefRuntimeInitialized() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return g_cefInitialized;
}

uint32_t KvCefRuntimeBrowserCount() {
    std::lock_guard<std::recursive_mutex> guard(s_lock);
    return g_cefBrowserCount;
}

bool KvCefBrowserFactoryCreate(KvBrowserFactoryRef &r_factory) {
    KvCefBrowserFactory *factory = new KvCefBrowserFactory();
    KvCefResetState();
    if (!KvCefEnsureReady()) {
        // The destructor's shutdown returns early here, since the reset and the failed start leave
        // the initialized flag false. r_factory is not written.
        delete factory;
        return false;
    }
    r_factory = factory;
    return true;
}

KvCefBrowserFactory::~KvCefBrowserFactory() {
    // If the flag stayed set, KvCefEnsureReady would report a runtime that has been shut down.
    KvCefClearReady();
    KvCefShutdownRuntime();
}

bool KvCefBrowserFactory::createBrowser(void *display, void *parent_view, KvBrowser *&r_browser) {
    if (parent_view == nullptr)
        return false;
    KvBrowser *browser = KvCefCreateBrowser(display, parent_view);
    if (browser == nullptr)
        return false;
    r_browser = browser;
    return true;
}

KvBrowser *KvCefCreateBrowser(void *, void *parent_view) {
    if (!KvCefEnsureReady())
        return nullptr;
    KvCefBrowser *browser = nullptr;
    if (!KvCefBrowser::Make(static_cast<HWND>(parent_view), browser))
        return nullptr;
    if (!browser->initialize()) {
        // The browser is reference counted, so a failed one is dropped with release; on success
        // the caller receives the reference.
        browser->release();
        return nullptr;
    }
    return browser;
}
