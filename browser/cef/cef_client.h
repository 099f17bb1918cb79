// The client one browser hands CEF: it turns CEF's life-span, load and
// request callbacks (on CEF's UI thread) into the owner's events and
// decisions, keeps which loads are reported, hands popups back to the main
// browser, filters the context menu, refuses drags, sets the user agent,
// asks for credentials, and holds the result slot of page script requests.
// Its maps and its owner are shared with the engine thread under one lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "browser/cef/cef_wrapper.h"

class KvCefBrowserCore;

enum KvCefUrlKind : int32_t {
    kKvCefUrlRequested = 1,
    kKvCefUrlProgramContent = 2,
    kKvCefUrlUserGesture = 3,
};

struct KvCefScriptResult {
    bool ready = false;
    bool success = false;
    int32_t kind = 0; // VTYPE_INT or VTYPE_STRING
    CefString stringValue;
    int32_t integerValue = 0;
};

class KvCefClient final : public CefClient,
                          public CefLifeSpanHandler,
                          public CefRequestHandler,
                          public CefLoadHandler,
                          public CefContextMenuHandler,
                          public CefDragHandler {
    KV_CEF_REFCOUNTING(KvCefClient)
public:
    explicit KvCefClient(KvCefBrowserCore *owner) : m_owner(owner) {}

    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, cef_process_id_t source,
                                  CefRefPtr<CefProcessMessage> message) override;

    bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString &url,
                       cef_window_info_t &x_window_info) override;
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                        bool user_gesture, bool is_redirect) override;
    cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefRequest> request, CefRefPtr<CefRequestCallback>) override;
    bool GetAuthCredentials(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, bool is_proxy,
                            const CefString &host, int port, const CefString &realm, const CefString &scheme,
                            CefRefPtr<CefAuthCallback> callback) override;

    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int transition) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int http_status) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int code, const CefString &text,
                     const CefString &failed_url) override;

    void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
    bool OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData>, uint32_t) override { return true; }

    // Engine thread.
    void detach();
    void setUrlKind(const CefString &url, KvCefUrlKind kind);
    int32_t mainFrameLoadKind();

    // The result slot: one request at a time. Begin clears it; false while
    // another request waits (a nested one fails at once).
    bool beginRequest();
    void endRequest();
    bool resultReady();
    // Ready and successful: the string (an integer in "%d"), or the integer.
    bool resultAsString(std::string &r_text);
    bool resultAsInteger(int32_t &r_value);
    // A page source that arrived (CEF's thread).
    void storeSource(const CefString &text);

private:
    struct FrameError {
        CefString url;
        CefString text;
        int32_t code = 0;
    };
    int32_t kindOf(const CefString &url);
    void storeResult(CefRefPtr<CefListValue> arguments);

    std::recursive_mutex m_lock;
    int32_t m_mainBrowserId = 0;
    int32_t m_popupBrowserId = 0;
    KvCefBrowserCore *m_owner;
    KvCefScriptResult m_result;
    bool m_requestWaiting = false;
    std::map<int64_t, FrameError> m_frameErrors;
    std::map<CefString, int32_t> m_urlKinds;
    CefString m_lastRequestUrl;
    int32_t m_mainFrameLoadKind = 0;
};

// The scheme's index in "basic", "digest", "ntlm", "negotiate",
// "spdyproxy"; -1 for another.
int KvCefAuthSchemeIndex(const std::string &scheme);
