// halvex-win's browser over CEF: the CEF browser's window is a child of the
// parent view, and a message-only window of its own carries the events
// raised on CEF's UI thread to the engine thread, which pumps it.
#pragma once

#include "browser/cef/cef_browser_core.h"
#include "platform/windows/standin/win_user.h"

class KvCefBrowser final : public KvCefBrowserCore {
public:
    // The browser, even when its message window could not be made.
    static bool Make(HWND parent, KvCefBrowser *&r_browser);
    // Closes first, then frees the records still queued and the window.
    ~KvCefBrowser() override;

    void onNavigationBegin(bool is_frame, const char *url) override;
    void onNavigationComplete(bool is_frame, const char *url) override;
    void onNavigationFailed(bool is_frame, const char *url, const char *error) override;
    void onNavigationRequestUnhandled(bool is_frame, const char *url) override;
    void onDocumentLoadBegin(bool is_frame, const char *url) override;
    void onDocumentLoadComplete(bool is_frame, const char *url) override;
    void onDocumentLoadFailed(bool is_frame, const char *url, const char *error) override;
    void onJavaScriptCall(const char *handler, KvBrowserList *parameters) override;

    bool platformGetAuthCredentials(bool is_proxy, const CefString &host, int port, const CefString &page_url,
                                    const CefString &realm, int scheme, CefString &r_user,
                                    CefString &r_password) override;
    HWND messageWindow() const { return m_messageWindow; }

protected:
    void platformConfigureWindowInfo(cef_window_info_t &r_info) override;
    bool platformGetRect(KvBrowserRect &r_rect) override;
    bool platformSetRect(const KvBrowserRect &rect) override;
    bool platformGetNativeLayer(void *&r_layer) override;
    bool platformGetAllowUserInteraction(bool &r_value) override;
    bool platformSetAllowUserInteraction(bool value) override;

private:
    explicit KvCefBrowser(HWND parent) : m_parentWindow(parent) {}
    bool createMessageWindow();
    HWND browserWindow();
    bool postNavigation(int32_t type, int32_t state, bool is_frame, const char *url, const char *error);
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_parentWindow;
    HWND m_messageWindow = nullptr;
};
