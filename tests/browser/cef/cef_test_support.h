// What the CEF cases share: a scratch folder that stands for the player's
// folder (the engine folder points at it) holding the CEF folders a case
// wants, a parent window, a host wait that pumps the window messages, the
// stand-in's test entries, and recorders of a browser's events.
#pragma once

#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "browser/core/browser.h"
#include "browser/core/browser_containers.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_user.h"

class CefScratch {
public:
    // The stand-in goes to CEF/ and Externals/CEF/ as asked, with the page
    // program and a locales folder beside it.
    CefScratch(bool in_cef, bool in_externals, const char *library = HALVEX_CEF_STANDIN) {
        char pattern[] = "/tmp/halvex-cef-XXXXXX";
        m_path = mkdtemp(pattern);
        namespace fs = std::filesystem;
        for (auto [wanted, folder] : {std::pair{in_cef, "/CEF"}, std::pair{in_externals, "/Externals/CEF"}}) {
            if (!wanted)
                continue;
            fs::create_directories(m_path + folder + "/locales");
            fs::copy_file(library, m_path + folder + "/libcef.so");
            fs::create_symlink(HALVEX_PAGE_PROGRAM_PATH, m_path + folder + "/webtrellis-cefprocess.exe");
        }
        KvAutoString folder;
        KvStringCreateWithCString(("C:" + m_path).c_str(), folder.OutRef());
        KvSystemGlobalSetString(g_engineFolder, folder);
        g_systemInterface = &m_system;
    }
    ~CefScratch() {
        g_systemInterface = nullptr;
        KvSystemGlobalSetString(g_engineFolder, nullptr);
        std::filesystem::remove_all(m_path);
    }
    const std::string &path() const { return m_path; }
    // A test entry of the stand-in loaded from the folder.
    template <class Function> Function entry(const char *name, const char *folder = "/Externals/CEF") const {
        void *library = dlopen((m_path + folder + "/libcef.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
    }

private:
    std::string m_path;
    KvWinSystem m_system;
};

// Pumps the engine thread's window messages a little.
inline bool CefPumpWait() {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, 0xFF);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    return true;
}

// Pumps until done or the time passes.
inline bool CefPumpUntil(const std::function<bool()> &done, int milliseconds = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        CefPumpWait();
    }
    return true;
}

inline HWND CefTestParent() {
    WNDCLASSA parent_class = {};
    parent_class.lpfnWndProc = DefWindowProcA;
    parent_class.lpszClassName = "CefTestParent";
    RegisterClassA(&parent_class);
    return CreateWindowExA(0, "CefTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
}

// Navigation events as lines: "<navigate|document> <begin|complete|failed|
// unhandled> <main|frame> URL[ (error)]"; each on the engine thread.
class CefNavigationRecorder final : public KvBrowserNavigationHandler {
public:
    std::vector<std::string> lines;
    bool offThread = false;
    std::thread::id engine = std::this_thread::get_id();

    void onNavigationBegin(KvBrowser *, bool frame, const char *url) override { add("navigate begin", frame, url); }
    void onNavigationComplete(KvBrowser *, bool frame, const char *url) override {
        add("navigate complete", frame, url);
    }
    void onNavigationFailed(KvBrowser *, bool frame, const char *url, const char *) override {
        add("navigate failed", frame, url);
    }
    void onDocumentLoadBegin(KvBrowser *, bool frame, const char *url) override { add("document begin", frame, url); }
    void onDocumentLoadComplete(KvBrowser *, bool frame, const char *url) override {
        add("document complete", frame, url);
    }
    void onDocumentLoadFailed(KvBrowser *, bool frame, const char *url, const char *) override {
        add("document failed", frame, url);
    }
    void onNavigationRequestUnhandled(KvBrowser *, bool frame, const char *url) override {
        add("navigate unhandled", frame, url);
    }
    bool has(const std::string &line) const {
        for (auto &known : lines)
            if (known == line)
                return true;
        return false;
    }

private:
    void add(const char *what, bool frame, const char *url) {
        offThread = offThread || std::this_thread::get_id() != engine;
        lines.push_back(std::string(what) + (frame ? " frame " : " main ") + (url != nullptr ? url : "(null)"));
    }
};

class CefCallRecorder final : public KvBrowserJavaScriptHandler {
public:
    struct Call {
        std::string handler;
        KvBrowserListRef parameters;
        uint32_t referencesDuringCall;
    };
    std::vector<Call> calls;
    ~CefCallRecorder() override {
        for (Call &call : calls)
            KvBrowserListRelease(call.parameters);
    }
    void onJavaScriptCall(KvBrowser *, const char *handler, KvBrowserList *parameters) override {
        calls.push_back({handler, KvBrowserListRetain(parameters), parameters->referenceCount()});
    }
};
