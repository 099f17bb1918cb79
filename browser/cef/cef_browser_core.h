// The browser over CEF, apart from the platform: it owns one CEF browser
// and its client, creates the browser and waits for it, navigates, routes
// page script to the page process and answers the properties. Subclasses
// give the platform operations. Engine thread, except the operations the
// client calls on CEF's UI thread (onCefBrowserCreated, the events, and the
// copies of the user agent, the handler list and the menu flag).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "browser/cef/cef_client.h"
#include "browser/core/browser.h"

// Creation, evaluation and the page source wait this long at most.
constexpr int kKvCefWaitMilliseconds = 10000;

class KvCefBrowserCore : public KvBrowser {
public:
    KvCefBrowserCore();
    // Closes the CEF browser, counts one live browser less.
    ~KvCefBrowserCore() override;

    bool initialize();
    void close();
    CefRefPtr<CefBrowser> getCefBrowser();
    virtual void onCefBrowserCreated(CefRefPtr<CefBrowser> browser);
    virtual void onCefBrowserClosed(CefRefPtr<CefBrowser>) {}

    void *getNativeLayer() override;
    bool getRect(KvBrowserRect &r_rect) override { return platformGetRect(r_rect); }
    bool setRect(const KvBrowserRect &rect) override { return platformSetRect(rect); }
    bool getBoolProperty(KvBrowserProperty property, bool &r_value) override;
    bool setBoolProperty(KvBrowserProperty property, bool value) override;
    bool getStringProperty(KvBrowserProperty property, char *&r_value) override;
    bool setStringProperty(KvBrowserProperty property, const char *value) override;
    bool getIntegerProperty(KvBrowserProperty, int32_t &) override { return true; }
    bool setIntegerProperty(KvBrowserProperty, int32_t) override { return true; }
    bool goBack() override;
    bool goForward() override;
    bool goToURL(const char *url) override;
    bool loadHTMLText(const char *html, const char *base_url) override;
    bool stopLoading() override;
    bool reload() override;
    bool evaluateJavaScript(const char *script, char *&r_result) override;

    // The page script bridge.
    bool evaluateScript(const CefString &script);
    bool syncJavaScriptHandlers();
    KvCefClient *client() { return m_client.get(); }

    // Copies for CEF's UI thread.
    CefString userAgentCopy();
    bool enableContextMenu();

    virtual bool platformGetAuthCredentials(bool is_proxy, const CefString &host, int port, const CefString &page_url,
                                            const CefString &realm, int scheme, CefString &r_user,
                                            CefString &r_password) = 0;

protected:
    virtual void platformConfigureWindowInfo(cef_window_info_t &r_info) = 0;
    virtual bool platformGetRect(KvBrowserRect &r_rect) = 0;
    virtual bool platformSetRect(const KvBrowserRect &rect) = 0;
    virtual bool platformGetNativeLayer(void *&r_layer) = 0;
    virtual bool platformGetAllowUserInteraction(bool &r_value) = 0;
    virtual bool platformSetAllowUserInteraction(bool value) = 0;

private:
    // Waits through the host until done or the bound passes.
    bool waitUntil(bool (KvCefBrowserCore::*done)());
    bool hasCefBrowser();
    bool resultReady();
    bool sendProcessMessageAndWait(CefRefPtr<CefProcessMessage> message);

    // The properties' accessors.
    bool getScrollbarEnabled(const char *expression);
    void setScrollbarEnabled(const char *expression, bool enabled);
    char *getHTMLText();
    bool setHTMLText(const char *text);
    char *getURL();
    bool getIsSecure();
    bool setJavaScriptHandlers(const char *text);

    std::mutex m_lock;
    CefRefPtr<CefBrowser> m_cefBrowser;
    std::atomic<bool> m_hasCefBrowser{false};
    CefRefPtr<KvCefClient> m_client;
    CefString m_userAgent;
    char *m_javaScriptHandlerText = nullptr;
    CefRefPtr<CefListValue> m_javaScriptHandlers;
    bool m_enableContextMenu = true;
    bool m_allowNewWindows = false;
};
