// The abstract browser a factory makes, its handler objects and its
// factory. Implementations fill the platform operations; the event
// operations forward to the handler that is set, the browser first.
#pragma once

#include "browser/core/browser_ref_counted.h"
#include "browser/core/kv_browser.h"

class KvBrowserNavigationRequestHandler : public KvBrowserRefCounted {
public:
    virtual bool onNavigationRequest(KvBrowser *browser, KvBrowserNavigationRequest *request) = 0;
};

class KvBrowserNavigationHandler : public KvBrowserRefCounted {
public:
    virtual void onNavigationBegin(KvBrowser *browser, bool is_frame, const char *url) = 0;
    virtual void onNavigationComplete(KvBrowser *browser, bool is_frame, const char *url) = 0;
    virtual void onNavigationFailed(KvBrowser *browser, bool is_frame, const char *url, const char *error) = 0;
    virtual void onDocumentLoadBegin(KvBrowser *browser, bool is_frame, const char *url) = 0;
    virtual void onDocumentLoadComplete(KvBrowser *browser, bool is_frame, const char *url) = 0;
    virtual void onDocumentLoadFailed(KvBrowser *browser, bool is_frame, const char *url, const char *error) = 0;
    virtual void onNavigationRequestUnhandled(KvBrowser *browser, bool is_frame, const char *url) = 0;
};

class KvBrowserJavaScriptHandler : public KvBrowserRefCounted {
public:
    virtual void onJavaScriptCall(KvBrowser *browser, const char *handler, KvBrowserList *parameters) = 0;
};

class KvBrowserProgressHandler : public KvBrowserRefCounted {
public:
    virtual void onProgressChanged(KvBrowser *browser, const char *url, int32_t progress) = 0;
};

class KvBrowser : public KvBrowserRefCounted {
public:
    // Releases the handlers.
    ~KvBrowser() override;

    // Each retains the new handler (or takes null) and releases the old one.
    virtual void setNavigationRequestHandler(KvBrowserNavigationRequestHandler *handler);
    virtual void setNavigationHandler(KvBrowserNavigationHandler *handler);
    virtual void setJavaScriptHandler(KvBrowserJavaScriptHandler *handler);
    virtual void setProgressHandler(KvBrowserProgressHandler *handler);

    // The native view to embed, or null.
    virtual void *getNativeLayer() = 0;
    virtual bool getRect(KvBrowserRect &r_rect) = 0;
    virtual bool setRect(const KvBrowserRect &rect) = 0;
    virtual bool getBoolProperty(KvBrowserProperty property, bool &r_value) = 0;
    virtual bool setBoolProperty(KvBrowserProperty property, bool value) = 0;
    // The string is new, allocated with KvCStringClone's allocator.
    virtual bool getStringProperty(KvBrowserProperty property, char *&r_value) = 0;
    virtual bool setStringProperty(KvBrowserProperty property, const char *value) = 0;
    virtual bool getIntegerProperty(KvBrowserProperty property, int32_t &r_value) = 0;
    virtual bool setIntegerProperty(KvBrowserProperty property, int32_t value) = 0;
    virtual bool goBack() = 0;
    virtual bool goForward() = 0;
    virtual bool goToURL(const char *url) = 0;
    virtual bool loadHTMLText(const char *html, const char *base_url) = 0;
    virtual bool stopLoading() = 0;
    virtual bool reload() = 0;
    virtual bool evaluateJavaScript(const char *script, char *&r_result) = 0;

    // False without a handler.
    virtual bool onNavigationRequest(KvBrowserNavigationRequest *request);
    virtual void onNavigationBegin(bool is_frame, const char *url);
    virtual void onNavigationComplete(bool is_frame, const char *url);
    virtual void onNavigationFailed(bool is_frame, const char *url, const char *error);
    virtual void onDocumentLoadBegin(bool is_frame, const char *url);
    virtual void onDocumentLoadComplete(bool is_frame, const char *url);
    virtual void onDocumentLoadFailed(bool is_frame, const char *url, const char *error);
    virtual void onNavigationRequestUnhandled(bool is_frame, const char *url);
    virtual void onJavaScriptCall(const char *handler, KvBrowserList *parameters);
    virtual void onProgressChanged(const char *url, int32_t progress);

protected:
    KvBrowserNavigationRequestHandler *m_navigationRequestHandler = nullptr;
    KvBrowserNavigationHandler *m_navigationHandler = nullptr;
    KvBrowserJavaScriptHandler *m_javaScriptHandler = nullptr;
    KvBrowserProgressHandler *m_progressHandler = nullptr;
};

class KvBrowserFactory : public KvBrowserRefCounted {
public:
    // The display may be null; the parent view is a native window handle.
    virtual bool createBrowser(void *display, void *parent_view, KvBrowser *&r_browser) = 0;
};

// A row of a player's factory table; a null id ends the table. The creator
// makes the row's instance and answers true.
struct KvBrowserFactoryTableEntry {
    const char *factoryId;
    KvBrowserFactoryRef factory;
    bool (*creator)(KvBrowserFactoryRef &r_factory);
};

// The player's table, installed at start; none until then.
void KvBrowserFactoryTableInstall(KvBrowserFactoryTableEntry *table);
