// The stand-in's browsers: each a CefBrowser whose pages load, and whose
// scripts run, in a page program of its own (browser/page-standin/),
// started at its first load and again after it ended. Calls from the
// player's thread are carried out on the UI thread, where the client hears
// every callback.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/cef-standin/cef_api.h"
#include "browser/cef-standin/cef_ref_counting.h"

// Declares the objects a client holds for one page: the browser, which is its own host, and its
// frames. Calls on either come in through the CEF interfaces, and frames reach the page through
// the browser that made them known. The browser holds counted references to its frames while each
// frame holds only a plain pointer back. The engine, load and history fields belong to the UI
// thread, so other threads must have their work carried there before it touches them.
class KvPageEngine;
struct KvPageEvent;
class KvCefStandinBrowser;

class KvCefStandinFrame final : public CefFrame {
    KV_CEF_REFCOUNTING(KvCefStandinFrame)
public:
    KvCefStandinFrame(KvCefStandinBrowser *browser, int64_t identifier) : m_browser(browser), m_identifier(identifier) {}
    // The number alone decides this: identifier 1 is the main frame, so a sub-frame given 1 would
    // also report itself as main.
    bool IsMain() override { return m_identifier == 1; }
    int64_t GetIdentifier() override { return m_identifier; }
    CefString GetURL() override;
    void LoadURL(const CefString &url) override;
    void LoadString(const CefString &text, const CefString &url) override;
    void GetSource(CefRefPtr<CefStringVisitor> visitor) override;

    void setURL(const std::string &url);
    std::string url();
    void detach();

private:
    std::mutex m_lock;
    // Not counted, because the browser already holds counted references to its frames and a
    // counted one back would form a cycle. A frame therefore doesn't keep its browser alive.
    KvCefStandinBrowser *m_browser;
    int64_t m_identifier;
    std::string m_url;
};

class KvCefStandinBrowser final : public CefBrowser, public CefBrowserHost {
public:
    // Relaxed order is enough here, since a new reference is made from one that already keeps the
    // object alive.
    void AddRef() const override { m_references.fetch_add(1, std::memory_order_relaxed); }
    bool Release() const override;

    KvCefStandinBrowser(int identifier, CefRefPtr<CefClient> client, void *window);

    // The host is this same object, so a reference to the host keeps the whole browser alive.
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_mainFrame; }
    int GetIdentifier() override { return m_identifier; }
    void GoBack() override;
    void GoForward() override;
    void Reload() override;
    void StopLoad() override;
    bool SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message) override;

    void CloseBrowser(bool force) override;
    void *GetWindowHandle() override;
    CefRefPtr<CefNavigationEntry> GetVisibleNavigationEntry() override;

    // UI thread.
    void created();
    void navigate(const std::string &url, bool gesture, bool record, const std::string *html = nullptr);
    void source(CefRefPtr<CefStringVisitor> visitor);
    void dispatchEvents();
    void clickLink(const std::string &url, bool new_window);
    std::string contextMenu();
    bool dragOver();

    static CefRefPtr<KvCefStandinBrowser> Find(int identifier);

private:
    // Private, so that code outside the class can neither delete a browser nor place one on the
    // stack.
    ~KvCefStandinBrowser();
    bool ensureEngine();
    void handle(KvPageEvent &event);
    void failLoad(CefRefPtr<KvCefStandinFrame> frame, int code, const std::string &text, const std::string &url,
                  bool error_page);
    void openPopup(const std::string &url);
    void evaluate(const std::string &script);
    void historyStep(int steps);
    CefRefPtr<KvCefStandinFrame> frameFor(uint32_t page_frame, bool make);
    bool closed();

    // Starts at 0, so a new browser needs a counted reference before anything takes and drops one.
    // Mutable because AddRef and Release are const.
    mutable std::atomic<int32_t> m_references{0};
    const int m_identifier;
    CefRefPtr<CefClient> m_client;
    CefRefPtr<KvCefStandinFrame> m_mainFrame;
    std::mutex m_lock;
    void *m_window;
    bool m_closed = false;
    // UI thread only.
    std::unique_ptr<KvPageEngine> m_engine;
    std::vector<std::pair<uint32_t, CefRefPtr<KvCefStandinFrame>>> m_subFrames;
    uint32_t m_currentLoad = 0;
    bool m_mainLoading = false;
    std::string m_loadingURL;
    std::vector<std::string> m_history;
    // Also 0 while m_history is empty, so check the list before using it as an index.
    size_t m_historyIndex = 0;
    std::vector<std::string> m_handlers;
};
