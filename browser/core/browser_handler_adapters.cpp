// The handler setters: each wraps a C callback and its context in a handler
// object the browser holds the only reference to.
#include "browser/core/browser.h"

namespace {

// Turns the handler's virtual call into the C callback, with the context moved to the front. The
// callback's answer goes back unchanged to whoever raised the request.
class NavigationRequestAdapter final : public KvBrowserNavigationRequestHandler {
public:
    NavigationRequestAdapter(KvBrowserNavigationRequestCallback callback, void *context)
        : m_callback(callback), m_context(context) {}
    bool onNavigationRequest(KvBrowser *browser, KvBrowserNavigationRequest *request) override {
        return m_callback(m_context, browser, request);
    }

private:
    KvBrowserNavigationRequestCallback m_callback;
    // Held as a bare pointer and never freed here, so the caller must keep it valid for as long as
    // the adapter can be called.
    void *m_context;
};

// Each event becomes its (event type, state) pair; only the failed ones
// carry an error.
class NavigationAdapter final : public KvBrowserNavigationHandler {
public:
    NavigationAdapter(KvBrowserNavigationCallback callback, void *context) : m_callback(callback), m_context(context) {}
    void onNavigationBegin(KvBrowser *browser, bool is_frame, const char *url) override {
        call(browser, kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateBegin, is_frame, url, nullptr);
    }
    void onNavigationComplete(KvBrowser *browser, bool is_frame, const char *url) override {
        call(browser, kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateComplete, is_frame, url, nullptr);
    }
    // A failed navigation in a frame reaches the callback as event type Navigate, state Failed,
    // is_frame true, then the URL and the error text.
    void onNavigationFailed(KvBrowser *browser, bool is_frame, const char *url, const char *error) override {
        call(browser, kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateFailed, is_frame, url, error);
    }
    void onDocumentLoadBegin(KvBrowser *browser, bool is_frame, const char *url) override {
        call(browser, kKvBrowserNavigationEventTypeDocumentLoad, kKvBrowserNavigationStateBegin, is_frame, url,
             nullptr);
    }
    void onDocumentLoadComplete(KvBrowser *browser, bool is_frame, const char *url) override {
        call(browser, kKvBrowserNavigationEventTypeDocumentLoad, kKvBrowserNavigationStateComplete, is_frame, url,
             nullptr);
    }
    void onDocumentLoadFailed(KvBrowser *browser, bool is_frame, const char *url, const char *error) override {
        call(browser, kKvBrowserNavigationEventTypeDocumentLoad, kKvBrowserNavigationStateFailed, is_frame, url,
             error);
    }
    // The Unhandled state is reported only with the Navigate event type; document loads have no
    // such event.
    void onNavigationRequestUnhandled(KvBrowser *browser, bool is_frame, const char *url) override {
        call(browser, kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateUnhandled, is_frame, url,
             nullptr);
    }

private:
    // The one place that fixes the callback's argument order, so the event methods above differ
    // only in the pair and the error they pass.
    void call(KvBrowser *browser, KvBrowserNavigationEventType event_type, KvBrowserNavigationState state,
              bool is_frame, const char *url, const char *error) {
        m_callback(m_context, browser, event_type, state, is_frame, url, error);
    }

    KvBrowserNavigationCallback m_callback;
    void *m_context;
};

// Passes the handler name and the parameter list straight through. No reference is added for the
// callback, so one that keeps the list beyond the call must retain it with KvBrowserListRetain.
class JavaScriptAdapter final : public KvBrowserJavaScriptHandler {
public:
    JavaScriptAdapter(KvBrowserJavaScriptCallback callback, void *context) : m_callback(callback), m_context(context) {}
    void onJavaScriptCall(KvBrowser *browser, const char *handler, KvBrowserList *parameters) override {
        m_callback(m_context, browser, handler, parameters);
    }

private:
    KvBrowserJavaScriptCallback m_callback;
    void *m_context;
};

// Forwards the progress number as it comes, without scaling or clamping it.
class ProgressAdapter final : public KvBrowserProgressHandler {
public:
    ProgressAdapter(KvBrowserProgressCallback callback, void *context) : m_callback(callback), m_context(context) {}
    void onProgressChanged(KvBrowser *browser, const char *url, int32_t progress) override {
        m_callback(m_context, browser, url, progress);
    }

private:
    KvBrowserProgressCallback m_callback;
    void *m_context;
};

// With 8-byte pointers, the callback and context take 16 of the 32 bytes and the base part the
// other 16. Adding a field to an adapter stops the build here.
static_assert(sizeof(NavigationRequestAdapter) == 32 && sizeof(NavigationAdapter) == 32 &&
              sizeof(JavaScriptAdapter) == 32 && sizeof(ProgressAdapter) == 32);

// Null clears the handler; otherwise the browser takes the adapter's only
// reference.
template <typename Adapter, typename Handler, typename Callback>
bool SetHandler(KvBrowser *browser, void (KvBrowser::*setter)(Handler *), Callback callback, void *context) {
    // Tested before the callback, so even clearing a handler answers false for a null browser.
    if (browser == nullptr)
        return false;
    // The context is ignored when a handler is cleared.
    if (callback == nullptr) {
        (browser->*setter)(nullptr);
        return true;
    }
    Adapter *adapter = new Adapter(callback, context);
    if (adapter == nullptr)
        return false;
    (browser->*setter)(adapter);
    // Gives up the reference that came with creation. This must follow the setter: released
    // earlier, the adapter would be destroyed before the browser held it.
    adapter->release();
    return true;
}

} // namespace

// Adapter is named here while the handler and callback types are deduced from the arguments, so a
// setter that does not fit the adapter fails to compile.
bool KvBrowserSetNavigationRequestHandler(KvBrowserRef browser, KvBrowserNavigationRequestCallback callback,
                                          void *context) {
    return SetHandler<NavigationRequestAdapter>(browser, &KvBrowser::setNavigationRequestHandler, callback, context);
}

bool KvBrowserSetNavigationHandler(KvBrowserRef browser, KvBrowserNavigationCallback callback, void *context) {
    return SetHandler<NavigationAdapter>(browser, &KvBrowser::setNavigationHandler, callback, context);
}

bool KvBrowserSetJavaScriptHandler(KvBrowserRef browser, KvBrowserJavaScriptCallback callback, void *context) {
    return SetHandler<JavaScriptAdapter>(browser, &KvBrowser::setJavaScriptHandler, callback, context);
}

bool KvBrowserSetProgressHandler(KvBrowserRef browser, KvBrowserProgressCallback callback, void *context) {
    return SetHandler<ProgressAdapter>(browser, &KvBrowser::setProgressHandler, callback, context);
}
