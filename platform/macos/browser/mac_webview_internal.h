// The web-view browser and the delegates it gives its view. The delegates
// hold the browser without a reference: the browser owns them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/core/browser.h"
#include "platform/macos/standin/webkit_standin.h"

class KvWebView;
class KvWebViewFrameLoadDelegate;
class KvWebViewPolicyDelegate;
class KvWebUIDelegate;
class KvWebViewProgressDelegate;

// A web view whose clicks pass through while interaction is off.
class KvWebView : public KvStandinWebView {
public:
    using KvStandinWebView::KvStandinWebView;
    // Lets the owner of a view read the setting back; it starts as true, so a new view takes
    // clicks until told otherwise.
    bool allowInteraction() const { return m_allowInteraction; }
    void setAllowInteraction(bool allow) { m_allowInteraction = allow; }
    // While interaction is off the && stops before the base class is asked, so each point counts
    // as a miss and the click goes to whatever lies behind. While it is on, the base class alone
    // decides.
    bool hitTest(double x, double y) override { return m_allowInteraction && KvStandinWebView::hitTest(x, y); }

private:
    bool m_allowInteraction = true;
};

// Ties the generic browser calls to one web view and its four delegates. The constructor is the
// implicit one and leaves the pointers null, so createView() has to succeed before calls that work
// on the view can be of use.
class KvWebViewBrowser : public KvBrowser {
public:
    // False when the view or a delegate cannot be made.
    bool createView();
    ~KvWebViewBrowser() override;

    void *getNativeLayer() override;
    bool getRect(KvBrowserRect &r_rect) override;
    bool setRect(const KvBrowserRect &rect) override;
    bool getBoolProperty(KvBrowserProperty property, bool &r_value) override;
    bool setBoolProperty(KvBrowserProperty property, bool value) override;
    bool getStringProperty(KvBrowserProperty property, char *&r_value) override;
    bool setStringProperty(KvBrowserProperty property, const char *value) override;
    bool getIntegerProperty(KvBrowserProperty property, int32_t &r_value) override;
    bool setIntegerProperty(KvBrowserProperty property, int32_t value) override;
    bool goBack() override;
    bool goForward() override;
    bool goToURL(const char *url) override;
    bool loadHTMLText(const char *html, const char *base_url) override;
    bool stopLoading() override;
    bool reload() override;
    bool evaluateJavaScript(const char *script, char *&r_result) override;

    // Hands out the browser's own pointer, null while no view has been made. The caller must not
    // delete it or keep it past the browser's life.
    KvWebView *view() const { return m_view; }
    // Tests whether a list is present, not whether it holds names: a list of length zero still
    // gives true, and only a null pointer gives false.
    bool hasJavaScriptHandlers() const { return m_handlerNames != nullptr; }
    // Sets window.ombRelix on the main frame's page.
    void installPageInterface();

private:
    bool setJavaScriptHandlers(const char *text);

    // These are plain pointers, so nothing is released when the members go away; the destructor
    // has to do it. Three delegates point back at this browser and the fourth at the frame load
    // delegate, so none of them may be called once its target is gone.
    KvWebView *m_view = nullptr;
    KvWebViewFrameLoadDelegate *m_frameLoadDelegate = nullptr;
    KvWebViewPolicyDelegate *m_policyDelegate = nullptr;
    KvWebUIDelegate *m_uiDelegate = nullptr;
    KvWebViewProgressDelegate *m_progressDelegate = nullptr;
    // A raw buffer kept beside the list of names, with no automatic release. Code that replaces
    // one of the two must keep the other in step.
    char *m_handlerText = nullptr;
    // Held through a pointer so that "no handlers set" (null) stays distinct from an empty list;
    // hasJavaScriptHandlers() relies on this.
    std::unique_ptr<std::vector<std::string>> m_handlerNames;
};

class KvWebViewFrameLoadDelegate : public KvStandinWebFrameLoadDelegate {
public:
    explicit KvWebViewFrameLoadDelegate(KvWebViewBrowser *browser) : m_browser(browser) {}
    // Only records the flag. The UI delegate holds a pointer to this object, which gives it a way
    // to announce a request before the load callbacks run.
    void setPendingRequest(bool pending) { m_pendingRequest = pending; }
    void didStartProvisionalLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) override;
    void didCommitLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) override;
    void didFinishLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) override;
    void didFailProvisionalLoadWithError(KvStandinWebView *view, const KvStandinWebError &error,
                                         KvStandinWebFrame *frame) override;
    void didFailLoadWithError(KvStandinWebView *view, const KvStandinWebError &error,
                              KvStandinWebFrame *frame) override;

private:
    void failed(KvStandinWebView *view, const KvStandinWebError &error, KvStandinWebFrame *frame);
    // Returns the slot itself by reference, so a caller can fill, move out or reset the stored URL
    // in place; a unique_ptr could not be returned as a copy.
    std::unique_ptr<std::string> &slotOf(KvStandinWebView *view, KvStandinWebFrame *frame);

    KvWebViewBrowser *m_browser;
    bool m_pendingRequest = false;
    // Null means no URL is held, which an empty string could not tell apart from a blank one. All
    // sub-frames share a single slot, as there is no table keyed by frame.
    std::unique_ptr<std::string> m_mainURL, m_subFrameURL;
};

// Both callbacks return nothing: the verdict on a request goes back through the listener that is
// passed in, so a path that leaves the listener uncalled gives the view no decision.
class KvWebViewPolicyDelegate : public KvStandinWebPolicyDelegate {
public:
    explicit KvWebViewPolicyDelegate(KvWebViewBrowser *browser) : m_browser(browser) {}
    void decidePolicyForNewWindowAction(KvStandinWebView *view, const KvStandinURLRequest &request,
                                        const std::string &frameName,
                                        KvStandinWebPolicyDecisionListener &listener) override;
    void decidePolicyForNavigationAction(KvStandinWebView *view, const KvStandinURLRequest &request,
                                         KvStandinWebFrame *frame,
                                         KvStandinWebPolicyDecisionListener &listener) override;

private:
    KvWebViewBrowser *m_browser;
};

// Unlike its siblings this delegate points at the frame load delegate and not at the browser, so
// that one has to be made first and must stay alive as long as this one is used.
class KvWebUIDelegate : public KvStandinWebUIDelegate {
public:
    explicit KvWebUIDelegate(KvWebViewFrameLoadDelegate *frameLoad) : m_frameLoad(frameLoad) {}
    KvStandinWebView *createWebViewWithRequest(KvStandinWebView *view, const KvStandinURLRequest &request) override;
    // No drag and drop into pages.
    uint32_t dragDestinationActionMask(KvStandinWebView *) override { return 0; }
    void runJavaScriptAlertPanelWithMessage(KvStandinWebView *view, const std::string &message) override;
    bool runJavaScriptConfirmPanelWithMessage(KvStandinWebView *view, const std::string &message) override;

private:
    KvWebViewFrameLoadDelegate *m_frameLoad;
};

// Holds the browser without a reference, as the other delegates do: a
// reference here would keep the browser alive for ever.
class KvWebViewProgressDelegate : public KvStandinWebProgressObserver {
public:
    // Needs the view as well as the browser, so it can be made only after the view exists.
    KvWebViewProgressDelegate(KvWebViewBrowser *browser, KvWebView *view);
    ~KvWebViewProgressDelegate() override;
    void progressStarted(KvStandinWebView *view) override;
    void progressEstimateChanged(KvStandinWebView *view) override;
    void progressFinished(KvStandinWebView *view) override;

private:
    // Takes no arguments, so what it passes on has to come from the stored browser, view and URL;
    // the three callbacks must bring those up to date before calling it.
    void report();

    KvWebViewBrowser *m_browser;
    KvWebView *m_view;
    std::unique_ptr<std::string> m_url;
};

// window.ombRelix: calls of the named handlers reach the browser.
class KvWebViewJSInterface : public KvStandinWebScriptInterface {
public:
    // The names are taken by value and moved in, so this object has its own list and a later
    // change to the browser's list does not reach it. The context is stored without being retained
    // here and must outlive the object.
    KvWebViewJSInterface(KvWebViewBrowser *browser, std::vector<std::string> names, JSGlobalContextRef context)
        : m_browser(browser), m_names(std::move(names)), m_context(context) {}
    // Excluding each selector keeps native methods out of the page's reach. A call from script
    // therefore finds no method of that name and arrives at invokeUndefinedMethodFromWebScript
    // with the name as text.
    bool isSelectorExcludedFromWebScript(const std::string &) override { return true; }
    void invokeUndefinedMethodFromWebScript(const std::string &name,
                                            const std::vector<KvStandinWebScriptValue> &arguments) override;

private:
    KvWebViewBrowser *m_browser;
    std::vector<std::string> m_names;
    JSGlobalContextRef m_context;
};

// The page's arguments as a browser list; false when one cannot convert.
bool KvWebViewListFromArguments(JSContextRef context, const std::vector<KvStandinWebScriptValue> &arguments,
                                KvBrowserListRef &r_list);
