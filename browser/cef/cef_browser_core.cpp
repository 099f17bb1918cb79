/*
 * Drives one CEF browser for the engine and turns CEF's asynchronous answers into calls that
 * return a result. initialize creates the client and the browser and waits until
 * onCefBrowserCreated reports it. Script and page source requests are opened on the client with
 * beginRequest, waited for with waitUntil, closed with endRequest and then read through
 * resultAsString. m_lock guards the browser pointer, the settings and the script handler list,
 * while m_hasCefBrowser can be polled without it. close detaches the client before it lets go of
 * the browser, and the destructor runs it before releasing the runtime.
 */
#include "browser/cef/cef_browser_core.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "browser/cef/cef_runtime.h"
#include "browser/core/browser_runloop.h"
#include "foundation/c_strings.h"

namespace {

const char kStartURL[] = "data:text/html;charset=utf-8,";
const char kEmptyPage[] = "<html><head></head><body></body></html>";
// The base of HTML text set as the HtmlText property: a host no page loads.
const char kHTMLTextBaseURL[] = "http://halvex-html-text.invalid/";

CefString Utf16(const char *utf8) {
    CefString text;
    text.FromUTF8(utf8);
    return text;
}

// The page source, delivered on CEF's thread.
class KvCefSourceVisitor final : public CefStringVisitor {
    KV_CEF_REFCOUNTING(KvCefSourceVisitor)
public:
    explicit KvCefSourceVisitor(CefRefPtr<KvCefClient> client) : m_client(client) {}
    void Visit(const CefString &text) override { m_client->storeSource(text); }

private:
    // Keeps the client alive for as long as CEF holds the visitor, so a source that arrives after
    // the wait was given up still has somewhere to go.
    CefRefPtr<KvCefClient> m_client;
};

// The copy belongs to whoever receives it and is freed with KvCStringDelete. Null means that no
// copy could be made.
char *Clone(const std::string &text) {
    char *copy = nullptr;
    return KvCStringClone(text.c_str(), copy) ? copy : nullptr;
}

} // namespace

KvCefBrowserCore::KvCefBrowserCore() {
    // Comes first because the list below is created by CEF.
    KvCefRetainRuntime();
    m_javaScriptHandlers = CefListValue::Create();
}

KvCefBrowserCore::~KvCefBrowserCore() {
    // Still calls into CEF to close the browser, so it has to run before the runtime is released.
    close();
    KvCefReleaseRuntime();
}

// The acquire pairs with the release in onCefBrowserCreated: a thread that sees true also sees
// what was written before the flag was set.
bool KvCefBrowserCore::hasCefBrowser() {
    return m_hasCefBrowser.load(std::memory_order_acquire);
}

bool KvCefBrowserCore::resultReady() {
    return m_client && m_client->resultReady();
}

// Polls a condition on this object until it holds, the time limit passes or KvBrowserWait gives
// up. Callers tell success from a timeout by the result alone.
bool KvCefBrowserCore::waitUntil(bool (KvCefBrowserCore::*done)()) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKvCefWaitMilliseconds);
    while (!(this->*done)()) {
        // Asks once more before giving up, since the answer may have come after the test at the
        // top of the loop.
        if (std::chrono::steady_clock::now() >= deadline || !KvBrowserWait())
            return (this->*done)();
        // Without a host wait the engine thread polls; it need not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool KvCefBrowserCore::initialize() {
    CefRefPtr<KvCefClient> client(new KvCefClient(this));
    // Stored before the browser is created, so that close can detach the client even when creation
    // fails or times out.
    m_client = client;
    cef_window_info_t window_info = {};
    cef_browser_settings_t settings = {};
    // CEF structs state their own size so that the library can tell which layout it was given.
    settings.size = sizeof settings;
    CefString start = Utf16(kStartURL);
    // Recorded before the browser exists, so the kind is known by the time the start page loads.
    client->setUrlKind(start, kKvCefUrlProgramContent);
    platformConfigureWindowInfo(window_info);
    if (!CefBrowserHost::CreateBrowser(window_info, client, start, settings))
        return false;
    // CreateBrowser only starts the work; the browser itself arrives through onCefBrowserCreated.
    return waitUntil(&KvCefBrowserCore::hasCefBrowser);
}

void KvCefBrowserCore::onCefBrowserCreated(CefRefPtr<CefBrowser> browser) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The first browser is kept, and a later call changes nothing and wakes nobody.
        if (m_cefBrowser)
            return;
        m_cefBrowser = browser;
    }
    // Set after the pointer and before the wake: a waiter that sees the flag finds the browser,
    // and a woken one finds the flag.
    m_hasCefBrowser.store(true, std::memory_order_release);
    KvBrowserBreakWait();
}

// Returns a counted reference, so the caller can go on using the browser without the lock even if
// close takes it away meanwhile.
CefRefPtr<CefBrowser> KvCefBrowserCore::getCefBrowser() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cefBrowser;
}

void KvCefBrowserCore::close() {
    // Detached first: a callback running on CEF's thread finishes before
    // anything it may touch goes.
    if (m_client)
        m_client->detach();
    CefRefPtr<CefBrowser> browser;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only taken out under the lock; CloseBrowser is called after the lock is released, so a
        // callback that needs m_lock is not blocked by this thread. A second close finds no
        // browser and skips that call.
        std::swap(browser, m_cefBrowser);
        KvCStringDelete(m_javaScriptHandlerText);
        m_javaScriptHandlerText = nullptr;
    }
    m_client = nullptr;
    m_hasCefBrowser.store(false);
    if (browser)
        browser->GetHost()->CloseBrowser(true);
}

void *KvCefBrowserCore::getNativeLayer() {
    void *layer = nullptr;
    return platformGetNativeLayer(layer) ? layer : nullptr;
}

CefString KvCefBrowserCore::userAgentCopy() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_userAgent;
}

bool KvCefBrowserCore::enableContextMenu() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_enableContextMenu;
}

// --- navigation -----------------------------------------------------------------
bool KvCefBrowserCore::goBack() {
    // This and the next three calls do nothing without a browser and still return true. goToURL
    // and loadHTMLText return false then.
    if (CefRefPtr<CefBrowser> browser = getCefBrowser())
        browser->GoBack();
    return true;
}

bool KvCefBrowserCore::goForward() {
    if (CefRefPtr<CefBrowser> browser = getCefBrowser())
        browser->GoForward();
    return true;
}

bool KvCefBrowserCore::stopLoading() {
    if (CefRefPtr<CefBrowser> browser = getCefBrowser())
        browser->StopLoad();
    return true;
}

bool KvCefBrowserCore::reload() {
    if (CefRefPtr<CefBrowser> browser = getCefBrowser())
        browser->Reload();
    return true;
}

bool KvCefBrowserCore::goToURL(const char *url) {
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    if (!browser)
        return false;
    CefRefPtr<CefFrame> frame = browser->GetMainFrame();
    CefString text;
    if (!frame || !text.FromUTF8(url))
        return false;
    // The kind goes in before LoadURL, because the load may reach the client on another thread at
    // once.
    if (m_client)
        m_client->setUrlKind(text, kKvCefUrlRequested);
    frame->LoadURL(text);
    return true;
}

bool KvCefBrowserCore::loadHTMLText(const char *html, const char *base_url) {
    // Null and empty text both load an empty document, which is how setting the HtmlText property
    // to "" clears the page.
    if (html == nullptr || *html == '\0')
        html = kEmptyPage;
    CefString text, base;
    if (!text.FromUTF8(html) || !base.FromUTF8(base_url != nullptr ? base_url : ""))
        return false;
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    if (!browser || !m_client)
        return false;
    m_client->setUrlKind(base, kKvCefUrlProgramContent);
    browser->GetMainFrame()->LoadString(text, base);
    return true;
}

// --- page script ------------------------------------------------------------------
bool KvCefBrowserCore::sendProcessMessageAndWait(CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    // The local reference makes endRequest reach the client that began the request, even if
    // m_client is reset during the wait.
    CefRefPtr<KvCefClient> client = m_client;
    // A second request while one waits would take the other's answer.
    if (!browser || !client || !message || !client->beginRequest())
        return false;
    // A message that could not be sent is not waited for.
    bool answered = browser->SendProcessMessage(PID_RENDERER, message) && waitUntil(&KvCefBrowserCore::resultReady);
    // Runs after a timeout as well, or the client would go on refusing requests. The callers read
    // the result after this point.
    client->endRequest();
    return answered;
}

bool KvCefBrowserCore::evaluateScript(const CefString &script) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(Utf16("cefbrowser_request_execute_script"));
    return message && message->GetArgumentList()->SetString(0, script) && sendProcessMessageAndWait(message);
}

bool KvCefBrowserCore::evaluateJavaScript(const char *script, char *&r_result) {
    CefString text;
    std::string value;
    // The order matters: a true evaluateScript means that resultReady has found the client and its
    // answer, so m_client can be used for the result. r_result is written only on success.
    if (!text.FromUTF8(script) || !evaluateScript(text) || !m_client->resultAsString(value))
        return false;
    char *copy = Clone(value);
    if (copy == nullptr)
        return false;
    r_result = copy;
    return true;
}

bool KvCefBrowserCore::syncJavaScriptHandlers() {
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(Utf16("cebrowser_request_set_js_handler_list"));
    CefRefPtr<CefListValue> names;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied under the lock, so the message gets a list of its own that no longer depends on
        // m_javaScriptHandlers.
        names = m_javaScriptHandlers ? m_javaScriptHandlers->Copy() : nullptr;
    }
    // Sends without waiting, as no answer is expected. Without a browser nothing is sent, and the
    // call still succeeds because the list stays stored.
    if (browser && message && names && message->GetArgumentList()->SetList(0, names))
        browser->SendProcessMessage(PID_RENDERER, message);
    return true;
}

// --- properties --------------------------------------------------------------------
bool KvCefBrowserCore::getBoolProperty(KvBrowserProperty property, bool &r_value) {
    switch (property) {
    case kKvBrowserPropertyVerticalScrollbarEnabled:
        r_value = getScrollbarEnabled("document.body.style.overflowY");
        break;
    case kKvBrowserPropertyHorizontalScrollbarEnabled:
        r_value = getScrollbarEnabled("document.body.style.overflowX");
        break;
    case kKvBrowserPropertyAllowNewWindows: {
        std::lock_guard<std::mutex> guard(m_lock);
        r_value = m_allowNewWindows;
        break;
    }
    case kKvBrowserPropertyEnableContextMenu: r_value = enableContextMenu(); break;
    case kKvBrowserPropertyAllowUserInteraction: {
        bool allowed = false;
        // A platform that cannot tell counts as not allowed.
        r_value = platformGetAllowUserInteraction(allowed) && allowed;
        break;
    }
    case kKvBrowserPropertyIsSecure: r_value = getIsSecure(); break;
    default: break;
    }
    return true;
}

bool KvCefBrowserCore::setBoolProperty(KvBrowserProperty property, bool value) {
    switch (property) {
    case kKvBrowserPropertyVerticalScrollbarEnabled: setScrollbarEnabled("document.body.style.overflowY", value); break;
    case kKvBrowserPropertyHorizontalScrollbarEnabled:
        setScrollbarEnabled("document.body.style.overflowX", value);
        break;
    case kKvBrowserPropertyAllowNewWindows: {
        std::lock_guard<std::mutex> guard(m_lock);
        m_allowNewWindows = value;
        break;
    }
    case kKvBrowserPropertyEnableContextMenu: {
        std::lock_guard<std::mutex> guard(m_lock);
        m_enableContextMenu = value;
        break;
    }
    case kKvBrowserPropertyAllowUserInteraction: platformSetAllowUserInteraction(value); break;
    default: break;
    }
    return true;
}

// The caller owns the string. True does not promise one: r_value is null when, for example, the
// page source did not arrive in time.
bool KvCefBrowserCore::getStringProperty(KvBrowserProperty property, char *&r_value) {
    switch (property) {
    case kKvBrowserPropertyUrl: r_value = getURL(); break;
    case kKvBrowserPropertyHtmlText: r_value = getHTMLText(); break;
    case kKvBrowserPropertyUserAgent: r_value = Clone(userAgentCopy().ToUTF8()); break;
    case kKvBrowserPropertyJavaScriptHandlers: {
        std::lock_guard<std::mutex> guard(m_lock);
        r_value = Clone(m_javaScriptHandlerText != nullptr ? m_javaScriptHandlerText : "");
        return r_value != nullptr;
    }
    default: break;
    }
    return true;
}

bool KvCefBrowserCore::setStringProperty(KvBrowserProperty property, const char *value) {
    switch (property) {
    case kKvBrowserPropertyHtmlText: setHTMLText(value); break;
    case kKvBrowserPropertyUserAgent: {
        CefString agent;
        // Null or empty text stores an empty agent, which removes the one set before. Text that is
        // not valid UTF-8 leaves the former agent in place.
        if (value == nullptr || *value == '\0' || agent.FromUTF8(value)) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_userAgent = agent;
        }
        break;
    }
    case kKvBrowserPropertyJavaScriptHandlers: return setJavaScriptHandlers(value);
    default: break;
    }
    return true;
}

bool KvCefBrowserCore::getScrollbarEnabled(const char *expression) {
    std::string value;
    // Reads the inline style only. A page that never set it gives "", which counts as enabled; a
    // script that fails or times out counts as disabled.
    return evaluateScript(Utf16(expression)) && m_client->resultAsString(value) ? value != "hidden" : false;
}

void KvCefBrowserCore::setScrollbarEnabled(const char *expression, bool enabled) {
    // Disabling the vertical bar runs document.body.style.overflowY = "hidden". Enabling assigns
    // "", which removes the inline value and lets the page's style sheets decide again.
    std::string script = std::string(expression) + " = " + (enabled ? "\"\"" : "\"hidden\"");
    evaluateScript(Utf16(script.c_str()));
}

char *KvCefBrowserCore::getHTMLText() {
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    CefRefPtr<KvCefClient> client = m_client;
    // Shares the client's single request slot with script evaluation, so it returns null while a
    // script's answer is awaited.
    if (!browser || !client || !client->beginRequest())
        return nullptr;
    // The answer comes through the visitor's storeSource instead of a message from the renderer,
    // but ends the same wait.
    browser->GetMainFrame()->GetSource(new KvCefSourceVisitor(client));
    bool arrived = waitUntil(&KvCefBrowserCore::resultReady);
    client->endRequest();
    std::string text;
    return arrived && client->resultAsString(text) ? Clone(text) : nullptr;
}

bool KvCefBrowserCore::setHTMLText(const char *text) {
    return loadHTMLText(text, kHTMLTextBaseURL);
}

char *KvCefBrowserCore::getURL() {
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    // Content loaded by the program, such as the start page or HTML text, reads as an empty URL,
    // so the made-up base address does not reach the caller.
    if (!browser || !m_client || m_client->mainFrameLoadKind() == kKvCefUrlProgramContent)
        return Clone("");
    return Clone(browser->GetMainFrame()->GetURL().ToUTF8());
}

bool KvCefBrowserCore::getIsSecure() {
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    // Each step may give null, for instance before a page is visible, and the null passes down the
    // chain to the answer false.
    CefRefPtr<CefNavigationEntry> entry = browser ? browser->GetHost()->GetVisibleNavigationEntry() : nullptr;
    CefRefPtr<CefSSLStatus> status = entry ? entry->GetSSLStatus() : nullptr;
    return status && status->IsSecureConnection();
}

// The text holds one name a line. The list is built completely before anything stored changes, so
// a failure leaves the former handlers in force.
bool KvCefBrowserCore::setJavaScriptHandlers(const char *text) {
    char *copy = nullptr;
    if (!KvCStringClone(text != nullptr ? text : "", copy))
        return false;
    CefRefPtr<CefListValue> names = CefListValue::Create();
    if (!names) {
        KvCStringDelete(copy);
        return false;
    }
    // Without this test empty text would give one empty name; it has to give an empty list.
    if (*copy != '\0') {
        std::string all(copy);
        size_t start = 0, index = 0;
        for (;;) {
            // "a\nb" gives "a" at index 0 and "b" at index 1. A newline at the end adds an empty
            // name, since the search goes on at the end of the text.
            size_t end = all.find('\n', start);
            CefString name;
            std::string piece = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!name.FromUTF8(piece.c_str()) || !names->SetString(index++, name)) {
                KvCStringDelete(copy);
                return false;
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // List and text change under one lock, so they describe the same names. The copy now
        // belongs to m_javaScriptHandlerText and is freed by the next change or by close.
        m_javaScriptHandlers = names;
        KvCStringDelete(m_javaScriptHandlerText);
        m_javaScriptHandlerText = copy;
    }
    // Called after the block above has released m_lock, because it takes that lock itself and a
    // std::mutex cannot be locked twice by one thread.
    return syncJavaScriptHandlers();
}
