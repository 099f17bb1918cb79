// The WebKit calls halvex-mac's browser makes, over the page engine
// (browser/page-standin/): a web view is a white native view of the window
// stand-in whose pages load, and whose scripts run, in a page program of its
// own, started at the first load (and again after it ended). What the
// program reports reaches the delegates on the main thread, through the
// main thread's callback queue (or KvStandinWebViewDispatchEvents). Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "platform/macos/standin/jsc_standin.h"

class KvPageEngine;
struct KvPageEvent;
struct KvPageValue;
struct KvStandinNativeView;
class KvStandinWebView;
class KvStandinWebFrame;

// An NSURLRequest. A page's own requests (its navigations, window.open)
// carry that: they may read no file the page could not.
struct KvStandinURLRequest {
    std::string url;
    bool fromPage = false;
};

struct KvStandinWebError {
    std::string localizedDescription;
};

class KvStandinWebDataSource {
public:
    KvStandinURLRequest initialRequest;
    KvStandinURLRequest request;
    bool loading = false;
    std::vector<std::string> subresourceURLs;
};

// An NSNumber; the two booleans are single objects, so that a number can be
// told from a boolean by identity.
class KvStandinNumber {
public:
    static std::shared_ptr<const KvStandinNumber> numberWithBool(bool value);
    static std::shared_ptr<const KvStandinNumber> numberWithInt(int32_t value);
    static std::shared_ptr<const KvStandinNumber> numberWithDouble(double value);
    // "c" for booleans, "i" for integers, "d" for doubles.
    const char *objCType() const { return m_type; }
    int32_t intValue() const { return int32_t(m_value); }
    double doubleValue() const { return m_value; }

private:
    KvStandinNumber(const char *type, double value) : m_type(type), m_value(value) {}
    const char *m_type;
    double m_value;
};

// A value page script hands to the player: an NSString, an NSNumber, a
// WebScriptObject (its JSObject in the main frame's global context), or
// the script's undefined and null.
struct KvStandinWebScriptValue {
    enum Kind { kString, kNumber, kWebScriptObject, kUndefined, kNull } kind = kUndefined;
    std::string string;
    std::shared_ptr<const KvStandinNumber> number;
    JSObjectRef object = nullptr;
};

// An object set on a page's window: page script calls any method of it.
class KvStandinWebScriptInterface {
public:
    virtual ~KvStandinWebScriptInterface() = default;
    virtual bool isSelectorExcludedFromWebScript(const std::string &selector) = 0;
    virtual void invokeUndefinedMethodFromWebScript(const std::string &name,
                                                    const std::vector<KvStandinWebScriptValue> &arguments) = 0;
};

class KvStandinWebFrameLoadDelegate {
public:
    virtual void didStartProvisionalLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) = 0;
    virtual void didCommitLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) = 0;
    virtual void didFinishLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) = 0;
    virtual void didFailProvisionalLoadWithError(KvStandinWebView *view, const KvStandinWebError &error,
                                                 KvStandinWebFrame *frame) = 0;
    virtual void didFailLoadWithError(KvStandinWebView *view, const KvStandinWebError &error,
                                      KvStandinWebFrame *frame) = 0;

protected:
    virtual ~KvStandinWebFrameLoadDelegate() = default;
};

class KvStandinWebPolicyDecisionListener {
public:
    void use() { m_decision = kUse; }
    void ignore() { m_decision = kIgnore; }
    bool used() const { return m_decision == kUse; }

private:
    enum { kUndecided, kUse, kIgnore } m_decision = kUndecided;
};

class KvStandinWebPolicyDelegate {
public:
    virtual void decidePolicyForNewWindowAction(KvStandinWebView *view, const KvStandinURLRequest &request,
                                                const std::string &frameName,
                                                KvStandinWebPolicyDecisionListener &listener) = 0;
    virtual void decidePolicyForNavigationAction(KvStandinWebView *view, const KvStandinURLRequest &request,
                                                 KvStandinWebFrame *frame,
                                                 KvStandinWebPolicyDecisionListener &listener) = 0;

protected:
    virtual ~KvStandinWebPolicyDelegate() = default;
};

class KvStandinWebUIDelegate {
public:
    // The view the request loads in.
    virtual KvStandinWebView *createWebViewWithRequest(KvStandinWebView *view, const KvStandinURLRequest &request) = 0;
    virtual uint32_t dragDestinationActionMask(KvStandinWebView *view) = 0;
    virtual void runJavaScriptAlertPanelWithMessage(KvStandinWebView *view, const std::string &message) = 0;
    virtual bool runJavaScriptConfirmPanelWithMessage(KvStandinWebView *view, const std::string &message) = 0;

protected:
    virtual ~KvStandinWebUIDelegate() = default;
};

// The three progress notifications of one view.
class KvStandinWebProgressObserver {
public:
    virtual void progressStarted(KvStandinWebView *view) = 0;
    virtual void progressEstimateChanged(KvStandinWebView *view) = 0;
    virtual void progressFinished(KvStandinWebView *view) = 0;

protected:
    virtual ~KvStandinWebProgressObserver() = default;
};

class KvStandinWebFrame {
public:
    KvStandinWebView *webView() const { return m_view; }
    // None before the first commit, and while nothing is provisional.
    KvStandinWebDataSource *dataSource() { return m_committed ? &m_dataSource : nullptr; }
    KvStandinWebDataSource *provisionalDataSource() { return m_provisional ? &m_provisionalSource : nullptr; }
    const std::vector<KvStandinWebFrame *> &childFrames() const { return m_children; }
    JSGlobalContextRef globalContext() const { return m_context; }

    void loadRequest(const KvStandinURLRequest &request);
    void loadHTMLString(const std::string &html, const std::string &baseURL);
    void stopLoading();
    void reload();

private:
    friend class KvStandinWebView;
    friend KvStandinWebFrame *KvStandinWebFrameAddChildForTests(KvStandinWebFrame *parent);
    friend void KvStandinWebFrameSetDataSourceForTests(KvStandinWebFrame *frame, const KvStandinWebDataSource &source);
    explicit KvStandinWebFrame(KvStandinWebView *view) : m_view(view) {}
    ~KvStandinWebFrame();

    KvStandinWebView *m_view;
    bool m_committed = false, m_provisional = false;
    KvStandinWebDataSource m_dataSource, m_provisionalSource;
    std::vector<KvStandinWebFrame *> m_children;
    JSGlobalContextRef m_context = nullptr;
};

class KvStandinWebView {
public:
    // One reference, the caller's; hidden is off, frame in the superview's
    // points (from the bottom-left corner).
    explicit KvStandinWebView(const KvRectangle &frame);
    void retain() { m_references++; }
    void release();

    void setFrame(const KvRectangle &frame);
    KvRectangle frame() const;
    void setHidden(bool hidden);
    bool isHidden() const;
    // The native view the window shows; the web view's own.
    KvStandinNativeView *nativeView() const { return m_native; }
    // Nil (false) lets a click through to what lies below.
    virtual bool hitTest(double x, double y);

    KvStandinWebFrame *mainFrame() { return m_mainFrame; }
    // The provisional load's URL while there is one, else the page's.
    std::string mainFrameURL() const;
    double estimatedProgress() const { return m_estimatedProgress; }
    bool goBack();
    bool goForward();
    // Empty for none (the engine's own agent).
    void setCustomUserAgent(const std::string &agent) { m_customUserAgent = agent; }
    const std::string &customUserAgent() const { return m_customUserAgent; }
    // None when the script throws, or the page program cannot answer.
    std::optional<std::string> stringByEvaluatingJavaScriptFromString(const std::string &script);

    // windowScriptObject's setValue:forKey: (the interface is shared, as a
    // retained object is); a new main-frame page starts without any.
    void setWindowScriptValue(std::shared_ptr<KvStandinWebScriptInterface> value, const std::string &key);

    // Borrowed; null clears.
    void setFrameLoadDelegate(KvStandinWebFrameLoadDelegate *delegate) { m_frameLoadDelegate = delegate; }
    void setPolicyDelegate(KvStandinWebPolicyDelegate *delegate) { m_policyDelegate = delegate; }
    void setUIDelegate(KvStandinWebUIDelegate *delegate) { m_uiDelegate = delegate; }
    void addProgressObserver(KvStandinWebProgressObserver *observer);
    void removeProgressObserver(KvStandinWebProgressObserver *observer);

    // The page program (tests: to see it go); null before the first load.
    KvPageEngine *pageEngine() const { return m_engine.get(); }

protected:
    virtual ~KvStandinWebView();

private:
    friend class KvStandinWebFrame;
    friend void KvStandinWebViewDispatchEvents();
    friend void KvStandinWebViewClickLink(KvStandinWebView *view, const std::string &url, bool newWindow);
    friend uint32_t KvStandinWebViewDragOver(KvStandinWebView *view);
    friend void KvStandinWebViewSetMainFrameURLForTests(KvStandinWebView *view, const std::string &url);

    struct HistoryEntry {
        KvStandinURLRequest request;
    };

    bool ensureEngine();
    void navigate(const KvStandinURLRequest &request, bool record);
    void loadHTML(const std::string &html, const std::string &baseURL);
    void stop();
    void dispatchEvents();
    void handle(KvPageEvent &event);
    KvStandinWebFrame *frameForId(uint32_t id, bool make);
    void newMainDocument(const KvStandinURLRequest &request);
    void endMainLoad(const std::string *error);
    void pageNavigation(const KvPageEvent &event);
    void historyStep(int32_t steps);
    KvStandinWebScriptValue scriptValue(const KvPageValue &value);
    JSValueRef jsValue(const KvPageValue &value);
    void notifyProgress(int which);

    int m_references = 1;
    KvStandinNativeView *m_native;
    KvStandinWebFrame *m_mainFrame;
    std::vector<std::pair<uint32_t, KvStandinWebFrame *>> m_subFrames;
    std::unique_ptr<KvPageEngine> m_engine;
    // Requests waiting on the engine.
    int m_requests = 0;
    uint32_t m_currentLoad = 0;
    bool m_mainLoading = false;
    KvStandinURLRequest m_loadingRequest;
    bool m_recordLoad = false;
    std::string m_mainFrameURL;
    double m_estimatedProgress = 0;
    std::vector<HistoryEntry> m_history;
    size_t m_historyIndex = 0;
    std::string m_customUserAgent;
    std::vector<std::pair<std::string, std::shared_ptr<KvStandinWebScriptInterface>>> m_scriptValues;
    KvStandinWebFrameLoadDelegate *m_frameLoadDelegate = nullptr;
    KvStandinWebPolicyDelegate *m_policyDelegate = nullptr;
    KvStandinWebUIDelegate *m_uiDelegate = nullptr;
    std::vector<KvStandinWebProgressObserver *> m_progressObservers;
};

// Hands every view the events its page program reported.
void KvStandinWebViewDispatchEvents();

// Test entries: what a user does, and data sources no page here has.
// A click on a link of the page (a user gesture), in a new window or not.
void KvStandinWebViewClickLink(KvStandinWebView *view, const std::string &url, bool newWindow);
// The drag operations a drag over the view may do (its UI delegate's mask).
uint32_t KvStandinWebViewDragOver(KvStandinWebView *view);
// A committed data source for the frame, and child frames under it.
void KvStandinWebFrameSetDataSourceForTests(KvStandinWebFrame *frame, const KvStandinWebDataSource &source);
KvStandinWebFrame *KvStandinWebFrameAddChildForTests(KvStandinWebFrame *parent);
void KvStandinWebViewSetMainFrameURLForTests(KvStandinWebView *view, const std::string &url);
