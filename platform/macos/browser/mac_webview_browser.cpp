/*
 * Drives a web view as a browser. The factory makes a browser, and createView gives it a hidden
 * view with delegates for loads, policy, page dialogs and progress. Later calls check that the
 * view exists and pass the work to it or to its main frame, while properties go through one getter
 * and setter per value type. Script handler names are kept as text and as a split list, and reach
 * the page through an interface object that has to be installed again for each new page. The
 * browser owns its delegates and detaches them before it lets go of the view.
 */
#include "platform/macos/browser/mac_webview_browser.h"

#include <cstring>
#include <new>

#include "foundation/c_strings.h"
#include "platform/macos/browser/mac_webview_internal.h"

namespace {

// The base URL of HTML text the library loads itself.
const char kPlaceholderBaseURL[] = "about:blank";

bool CopyOut(const std::string &text, char *&r_value) {
    return KvCStringClone(text.c_str(), r_value);
}

// Secure: loaded, over https (or about:), with https subresources only, and
// every child frame the same.
bool IsFrameSecure(KvStandinWebFrame *frame) {
    KvStandinWebDataSource *source = frame->dataSource();
    // A frame that is still loading is not secure yet, since more subresources may still arrive.
    if (source == nullptr || source->loading)
        return false;
    const std::string &url = source->request.url;
    // Takes the text before the first colon. With no colon the whole URL is taken, which then
    // matches neither scheme.
    std::string scheme = url.substr(0, url.find(':'));
    if (scheme != "https" && scheme != "about")
        return false;
    // Stricter than the test of the frame itself: an about: frame passes, but a subresource has to
    // be https, so one data: image makes the page insecure.
    for (const std::string &subresource : source->subresourceURLs)
        if (subresource.substr(0, subresource.find(':')) != "https")
            return false;
    for (KvStandinWebFrame *child : frame->childFrames())
        if (!IsFrameSecure(child))
            return false;
    return true;
}

class KvWebViewBrowserFactory : public KvBrowserFactory {
public:
    bool createBrowser(void *, void *, KvBrowser *&r_browser) override {
        auto *browser = new KvWebViewBrowser();
        if (browser == nullptr)
            return false;
        if (!browser->createView()) {
            // Released and not deleted, because browsers are reference counted. The destructor
            // therefore also has to cope with a browser whose m_view was never set.
            browser->release();
            return false;
        }
        r_browser = browser;
        return true;
    }
};

} // namespace

bool KvWebViewBrowserFactoryCreate(KvBrowserFactoryRef &r_factory) {
    r_factory = new KvWebViewBrowserFactory();
    return r_factory != nullptr;
}

// m_view is set last, so until everything has been made the other methods act as if there were no
// view. Delegates made before a failure stay in their members, and the destructor deletes them.
bool KvWebViewBrowser::createView() {
    KvWebView *view = new (std::nothrow) KvWebView(KvRectangle{0, 0, 0, 0});
    if (view == nullptr)
        return false;
    m_frameLoadDelegate = new (std::nothrow) KvWebViewFrameLoadDelegate(this);
    m_policyDelegate = new (std::nothrow) KvWebViewPolicyDelegate(this);
    // Needs the frame load delegate, because the UI delegate clears that one's pending flag when a
    // page asks for a new window.
    m_uiDelegate = m_frameLoadDelegate != nullptr ? new (std::nothrow) KvWebUIDelegate(m_frameLoadDelegate) : nullptr;
    m_progressDelegate = new (std::nothrow) KvWebViewProgressDelegate(this, view);
    if (m_frameLoadDelegate == nullptr || m_policyDelegate == nullptr || m_uiDelegate == nullptr ||
        m_progressDelegate == nullptr) {
        // Drops only the reference made here. A progress delegate made above holds its own until
        // the destructor deletes it.
        view->release();
        return false;
    }
    view->setHidden(true);
    view->setFrameLoadDelegate(m_frameLoadDelegate);
    view->setPolicyDelegate(m_policyDelegate);
    view->setUIDelegate(m_uiDelegate);
    view->setAllowInteraction(true);
    m_view = view;
    return true;
}

// The view may outlive this browser if something else holds it, so its delegate pointers are
// cleared before the delegates are deleted.
KvWebViewBrowser::~KvWebViewBrowser() {
    if (m_view != nullptr) {
        m_view->setFrameLoadDelegate(nullptr);
        m_view->setPolicyDelegate(nullptr);
        m_view->setUIDelegate(nullptr);
    }
    // The progress delegate stops observing the view before it goes.
    delete m_progressDelegate;
    if (m_view != nullptr)
        m_view->release();
    delete m_frameLoadDelegate;
    delete m_policyDelegate;
    delete m_uiDelegate;
    KvCStringDelete(m_handlerText);
}

void *KvWebViewBrowser::getNativeLayer() {
    return m_view != nullptr ? m_view->nativeView() : nullptr;
}

bool KvWebViewBrowser::getRect(KvBrowserRect &r_rect) {
    if (m_view == nullptr)
        return false;
    KvRectangle frame = m_view->frame();
    // Turns origin and size into edges: x 10 and width 200 become left 10 and right 210. setRect
    // does the reverse.
    r_rect = {int32_t(frame.x), int32_t(frame.y), int32_t(frame.x + frame.width), int32_t(frame.y + frame.height)};
    return true;
}

bool KvWebViewBrowser::setRect(const KvBrowserRect &rect) {
    if (m_view == nullptr)
        return false;
    // Expects positions that fit a signed and sizes that fit an unsigned 16-bit integer, with
    // right and bottom no less than left and top.
    m_view->setFrame(KvRectangle{int16_t(rect.left), int16_t(rect.top), uint16_t(rect.right - rect.left),
                                 uint16_t(rect.bottom - rect.top)});
    return true;
}

// Returns true in every case and leaves r_value alone when the property is unknown or there is
// nothing to report, so the caller should set a default first.
bool KvWebViewBrowser::getBoolProperty(KvBrowserProperty property, bool &r_value) {
    if (property == kKvBrowserPropertyAllowUserInteraction) {
        if (m_view != nullptr)
            r_value = m_view->allowInteraction();
    } else if (property == kKvBrowserPropertyIsSecure) {
        if (m_view == nullptr)
            r_value = false;
        else if (!m_view->mainFrameURL().empty() && m_view->mainFrame() != nullptr)
            r_value = IsFrameSecure(m_view->mainFrame());
    }
    return true;
}

bool KvWebViewBrowser::setBoolProperty(KvBrowserProperty property, bool value) {
    if (property == kKvBrowserPropertyAllowUserInteraction && m_view != nullptr)
        m_view->setAllowInteraction(value);
    return true;
}

bool KvWebViewBrowser::getStringProperty(KvBrowserProperty property, char *&r_value) {
    switch (property) {
    case kKvBrowserPropertyUrl:
        return m_view != nullptr && CopyOut(m_view->mainFrameURL(), r_value);
    case kKvBrowserPropertyHtmlText:
        // Read from the live document, so changes made by the page's scripts are included, but a
        // doctype is not.
        return evaluateJavaScript("document.documentElement.outerHTML", r_value);
    case kKvBrowserPropertyUserAgent:
        return m_view != nullptr && CopyOut(m_view->customUserAgent(), r_value);
    case kKvBrowserPropertyJavaScriptHandlers:
        return KvCStringClone(m_handlerText != nullptr ? m_handlerText : "", r_value);
    default:
        // A property not listed here succeeds without touching r_value.
        return true;
    }
}

bool KvWebViewBrowser::setStringProperty(KvBrowserProperty property, const char *value) {
    switch (property) {
    case kKvBrowserPropertyHtmlText:
        return loadHTMLText(value, kPlaceholderBaseURL);
    case kKvBrowserPropertyUserAgent:
        // A null user agent is passed on as empty text, since the view takes a string and not a
        // null pointer.
        if (m_view != nullptr)
            m_view->setCustomUserAgent(value != nullptr ? value : "");
        return true;
    case kKvBrowserPropertyJavaScriptHandlers:
        return setJavaScriptHandlers(value);
    default:
        return true;
    }
}

bool KvWebViewBrowser::getIntegerProperty(KvBrowserProperty, int32_t &) {
    return true;
}

bool KvWebViewBrowser::setIntegerProperty(KvBrowserProperty, int32_t) {
    return true;
}

bool KvWebViewBrowser::setJavaScriptHandlers(const char *text) {
    char *copy = nullptr;
    // Cloned before the old text is freed, so a failed clone leaves the earlier handlers in place.
    // Null and empty text both skip the clone and clear the handlers.
    if (text != nullptr && *text != '\0' && !KvCStringClone(text, copy))
        return false;
    KvCStringDelete(m_handlerText);
    m_handlerText = copy;
    if (copy == nullptr)
        m_handlerNames.reset();
    else {
        auto names = std::make_unique<std::vector<std::string>>();
        const char *start = copy;
        // Splits at newlines. The last name has no newline after it and is added below the loop,
        // so "a\nb" gives a and b, and "a\n" gives a and an empty name.
        for (const char *end; (end = std::strchr(start, '\n')) != nullptr; start = end + 1)
            names->emplace_back(start, end);
        names->emplace_back(start);
        m_handlerNames = std::move(names);
    }
    // Installed at once, so that the page already showing gets the new names without a reload.
    installPageInterface();
    return true;
}

void KvWebViewBrowser::installPageInterface() {
    if (m_view == nullptr)
        return;
    // The interface gets its own copy of the names, so a later change of m_handlerNames cannot
    // pull them away from it. With no handlers the list is empty, which replaces an earlier
    // interface by one that forwards nothing.
    std::vector<std::string> names = m_handlerNames ? *m_handlerNames : std::vector<std::string>();
    m_view->setWindowScriptValue(
        std::make_shared<KvWebViewJSInterface>(this, std::move(names), m_view->mainFrame()->globalContext()),
        "ombRelix");
}

bool KvWebViewBrowser::goBack() {
    return m_view != nullptr && m_view->goBack();
}

bool KvWebViewBrowser::goForward() {
    return m_view != nullptr && m_view->goForward();
}

bool KvWebViewBrowser::goToURL(const char *url) {
    if (m_view == nullptr || url == nullptr)
        return false;
    m_view->mainFrame()->loadRequest(KvStandinURLRequest{url, false});
    return true;
}

bool KvWebViewBrowser::loadHTMLText(const char *html, const char *base_url) {
    if (m_view == nullptr || html == nullptr)
        return false;
    // Set before the load, so that didStartProvisionalLoadForFrame already sees it and skips this
    // start.
    m_frameLoadDelegate->setPendingRequest(true);
    m_view->mainFrame()->loadHTMLString(html, base_url != nullptr ? base_url : "");
    return true;
}

bool KvWebViewBrowser::stopLoading() {
    if (m_view == nullptr)
        return false;
    m_view->mainFrame()->stopLoading();
    return true;
}

bool KvWebViewBrowser::reload() {
    if (m_view == nullptr)
        return false;
    m_view->mainFrame()->reload();
    return true;
}

bool KvWebViewBrowser::evaluateJavaScript(const char *script, char *&r_result) {
    if (m_view == nullptr || script == nullptr)
        return false;
    std::optional<std::string> answer = m_view->stringByEvaluatingJavaScriptFromString(script);
    // A script that yields no string counts as a failure, and r_result is then left untouched.
    return answer.has_value() && CopyOut(*answer, r_result);
}
