// The web view's delegates, the page interface and the conversion of page
// values into browser lists and dictionaries.
#include <cmath>
#include <cstring>

#include "platform/macos/browser/mac_webview_internal.h"
#include "platform/macos/standin/alert_standin.h"

namespace {

bool IsMainFrame(KvStandinWebView *view, KvStandinWebFrame *frame) {
    return view->mainFrame() == frame;
}

// Declared ahead because the two conversions call each other: an object stores its properties, and
// a property may be an object again.
bool DictionaryFromJSObject(JSContextRef context, JSObjectRef object, KvBrowserDictionaryRef &r_dictionary);

std::string Utf8(JSStringRef string) {
    // Both the maximum size and the written count include the closing null byte. For "abc" four
    // bytes are written and the text is cut to 3; a count of zero, meaning failure, gives empty
    // text.
    std::string text(JSStringGetMaximumUTF8CStringSize(string), '\0');
    size_t written = JSStringGetUTF8CString(string, &text[0], text.size());
    text.resize(written > 0 ? written - 1 : 0);
    return text;
}

// Stores the script value under the key of the dictionary.
bool StoreJSValue(JSContextRef context, JSValueRef value, KvBrowserDictionaryRef dictionary, const char *key) {
    switch (JSValueGetType(context, value)) {
    case kJSTypeNull:
        // The empty value: the key is left out.
        return true;
    case kJSTypeBoolean:
        return KvBrowserDictionarySetBoolean(dictionary, key, JSValueToBoolean(context, value));
    case kJSTypeNumber:
        // Every number in a dictionary is stored as a double, unlike list arguments, where
        // StoreArgument keeps integers apart.
        return KvBrowserDictionarySetDouble(dictionary, key, JSValueToNumber(context, value, nullptr));
    case kJSTypeString: {
        JSStringRef string = JSValueToStringCopy(context, value, nullptr);
        if (string == nullptr)
            return false;
        std::string text = Utf8(string);
        // The string is a copy owned here, so it is released as soon as its text has been taken.
        JSStringRelease(string);
        return KvBrowserDictionarySetUTF8String(dictionary, key, text.c_str());
    }
    case kJSTypeObject: {
        KvBrowserDictionaryRef nested = nullptr;
        if (!DictionaryFromJSObject(context, JSValueToObject(context, value, nullptr), nested))
            return false;
        bool stored = KvBrowserDictionarySetDictionary(dictionary, key, nested);
        // The reference made by the conversion is given up whether or not the store worked.
        KvBrowserDictionaryRelease(nested);
        return stored;
    }
    case kJSTypeUndefined:
    default:
        // An undefined property fails the whole object it belongs to, whereas a null one only
        // leaves out its key.
        return false;
    }
}

// All or nothing: the first property that cannot be stored ends the loop, and the half-filled
// dictionary is released. r_dictionary is written only on success, and the caller then has to
// release it.
bool DictionaryFromJSObject(JSContextRef context, JSObjectRef object, KvBrowserDictionaryRef &r_dictionary) {
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(context, object);
    if (names == nullptr)
        return false;
    size_t count = JSPropertyNameArrayGetCount(names);
    KvBrowserDictionaryRef dictionary = nullptr;
    // Sized for all the names, though fewer keys may end up in it, since null values are skipped.
    bool ok = KvBrowserDictionaryCreate(&dictionary, uint32_t(count));
    for (size_t i = 0; ok && i < count; i++) {
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
        JSValueRef value = JSObjectGetProperty(context, object, name, nullptr);
        ok = value != nullptr && StoreJSValue(context, value, dictionary, Utf8(name).c_str());
    }
    // Released only after the loop, because the names taken from the array are borrowed from it.
    JSPropertyNameArrayRelease(names);
    if (!ok) {
        KvBrowserDictionaryRelease(dictionary);
        return false;
    }
    r_dictionary = dictionary;
    return true;
}

bool StoreArgument(JSContextRef context, const KvStandinWebScriptValue &value, KvBrowserListRef list,
                   uint32_t index) {
    switch (value.kind) {
    case KvStandinWebScriptValue::kString:
        return KvBrowserListSetUTF8String(list, index, value.string.c_str());
    case KvStandinWebScriptValue::kNumber:
        // Booleans arrive as number objects too and are told apart by identity with the two shared
        // boolean objects. This has to come before the number tests, or true would be stored as a
        // number.
        if (value.number == KvStandinNumber::numberWithBool(true))
            return KvBrowserListSetBoolean(list, index, true);
        if (value.number == KvStandinNumber::numberWithBool(false))
            return KvBrowserListSetBoolean(list, index, false);
        // "i" is the Objective-C type code for int. A number of that type stays an integer, and
        // all others become doubles.
        if (std::strcmp(value.number->objCType(), "i") == 0)
            return KvBrowserListSetInteger(list, index, value.number->intValue());
        return KvBrowserListSetDouble(list, index, value.number->doubleValue());
    case KvStandinWebScriptValue::kWebScriptObject: {
        // The fallback: only script objects convert, through their JSObject.
        KvBrowserDictionaryRef dictionary = nullptr;
        // Reading an object's properties needs a script context, so without one an object argument
        // fails and the list with it.
        if (context == nullptr || !DictionaryFromJSObject(context, value.object, dictionary))
            return false;
        bool stored = KvBrowserListSetDictionary(list, index, dictionary);
        KvBrowserDictionaryRelease(dictionary);
        return stored;
    }
    default:
        // Any other kind of value cannot be passed on, and KvWebViewListFromArguments then gives
        // up the whole list.
        return false;
    }
}

} // namespace

// Keeps the order: argument i is stored at index i. Either every argument converts or there is no
// list. On success the caller owns the list and must release it.
bool KvWebViewListFromArguments(JSContextRef context, const std::vector<KvStandinWebScriptValue> &arguments,
                                KvBrowserListRef &r_list) {
    KvBrowserListRef list = nullptr;
    if (!KvBrowserListCreate(&list, uint32_t(arguments.size())))
        return false;
    for (uint32_t i = 0; i < arguments.size(); i++)
        if (!StoreArgument(context, arguments[i], list, i)) {
            KvBrowserListRelease(list);
            return false;
        }
    r_list = list;
    return true;
}

// --- the page interface ---------------------------------------------------

void KvWebViewJSInterface::invokeUndefinedMethodFromWebScript(const std::string &name,
                                                              const std::vector<KvStandinWebScriptValue> &arguments) {
    // The page can call any name on the interface; only names in the handler list get through to
    // the browser, and the rest are dropped silently.
    bool known = false;
    for (const std::string &handler : m_names)
        known = known || handler == name;
    if (!known)
        return;
    KvBrowserListRef list = nullptr;
    // Arguments that cannot be converted do not stop the call. The handler still runs, with a null
    // list.
    if (!KvWebViewListFromArguments(m_context, arguments, list))
        list = nullptr;
    m_browser->onJavaScriptCall(name.c_str(), list);
    // The list is released as soon as the handler returns, so the handler's side must not count on
    // this reference later.
    if (list != nullptr)
        KvBrowserListRelease(list);
}

// --- frame loads ----------------------------------------------------------

std::unique_ptr<std::string> &KvWebViewFrameLoadDelegate::slotOf(KvStandinWebView *view, KvStandinWebFrame *frame) {
    // One slot serves the main frame and one is shared by the sub frames. A filled slot means a
    // load whose start was seen and whose end has not been reported; the callbacks below say
    // nothing for an empty one.
    return IsMainFrame(view, frame) ? m_mainURL : m_subFrameURL;
}

void KvWebViewFrameLoadDelegate::didStartProvisionalLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) {
    // An HTML text's load raises no start, so no URL is kept for it.
    if (m_pendingRequest) {
        // The flag covers a single start, so the next real load is reported again.
        m_pendingRequest = false;
        return;
    }
    // Until a load commits, its request is found in the provisional data source and not in the
    // frame's current one.
    KvStandinWebDataSource *source = frame->provisionalDataSource();
    if (source == nullptr)
        return;
    slotOf(view, frame) = std::make_unique<std::string>(source->initialRequest.url);
    // Only the main frame's load counts as a navigation; sub frames report document loads alone.
    if (IsMainFrame(view, frame))
        m_browser->onNavigationBegin(false, m_mainURL->c_str());
}

void KvWebViewFrameLoadDelegate::didCommitLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) {
    bool main = IsMainFrame(view, frame);
    // A new page has a new window.
    if (main && m_browser->hasJavaScriptHandlers())
        m_browser->installPageInterface();
    std::unique_ptr<std::string> &slot = slotOf(view, frame);
    // The URL is only read here and stays in the slot, because the finish or the failure still has
    // to report it.
    if (slot)
        m_browser->onDocumentLoadBegin(!main, slot->c_str());
}

void KvWebViewFrameLoadDelegate::didFinishLoadForFrame(KvStandinWebView *view, KvStandinWebFrame *frame) {
    bool main = IsMainFrame(view, frame);
    // Moved out before any callback runs. A handler that starts a new load then fills a fresh
    // slot, and this load cannot be reported as ended twice.
    std::unique_ptr<std::string> slot = std::move(slotOf(view, frame));
    if (!slot)
        return;
    // A handler may drop the last outside reference to the browser, whose destructor deletes this
    // delegate. The extra reference keeps both alive until the last callback has returned.
    m_browser->retain();
    m_browser->onDocumentLoadComplete(!main, slot->c_str());
    if (main)
        m_browser->onNavigationComplete(false, slot->c_str());
    m_browser->release();
}

// Serves failures before and after the commit alike. As in didFinishLoadForFrame, the slot is
// emptied first, the browser is held through the callbacks, and the document is reported before
// the navigation.
void KvWebViewFrameLoadDelegate::failed(KvStandinWebView *view, const KvStandinWebError &error,
                                        KvStandinWebFrame *frame) {
    bool main = IsMainFrame(view, frame);
    std::unique_ptr<std::string> slot = std::move(slotOf(view, frame));
    if (!slot)
        return;
    m_browser->retain();
    m_browser->onDocumentLoadFailed(!main, slot->c_str(), error.localizedDescription.c_str());
    if (main)
        m_browser->onNavigationFailed(false, slot->c_str(), error.localizedDescription.c_str());
    m_browser->release();
}

void KvWebViewFrameLoadDelegate::didFailProvisionalLoadWithError(KvStandinWebView *view,
                                                                 const KvStandinWebError &error,
                                                                 KvStandinWebFrame *frame) {
    failed(view, error, frame);
}

void KvWebViewFrameLoadDelegate::didFailLoadWithError(KvStandinWebView *view, const KvStandinWebError &error,
                                                      KvStandinWebFrame *frame) {
    failed(view, error, frame);
}

// --- policy -----------------------------------------------------------------

namespace {

// What the URL loading system handles.
bool CanHandleRequest(const KvStandinURLRequest &request) {
    // The scheme is the text before the first colon: "data:text/html,x" gives data, which is on
    // the list, while "foo:bar" gives foo, which is not.
    std::string scheme = request.url.substr(0, request.url.find(':'));
    for (const char *known : {"http", "https", "file", "data", "about"})
        if (scheme == known)
            return true;
    return false;
}

} // namespace

void KvWebViewPolicyDelegate::decidePolicyForNewWindowAction(KvStandinWebView *view,
                                                             const KvStandinURLRequest &request, const std::string &,
                                                             KvStandinWebPolicyDecisionListener &listener) {
    // New windows open in place.
    listener.ignore();
    // The request goes to the main frame, so it replaces the whole page.
    view->mainFrame()->loadRequest(request);
}

void KvWebViewPolicyDelegate::decidePolicyForNavigationAction(KvStandinWebView *view,
                                                              const KvStandinURLRequest &request,
                                                              KvStandinWebFrame *frame,
                                                              KvStandinWebPolicyDecisionListener &listener) {
    // The listener gets exactly one answer, use or ignore. A refused request is then handed to the
    // browser, so the program can deal with a scheme the view does not load.
    if (CanHandleRequest(request)) {
        listener.use();
        return;
    }
    listener.ignore();
    m_browser->onNavigationRequestUnhandled(!IsMainFrame(view, frame), request.url.c_str());
}

// --- the UI -------------------------------------------------------------------

KvStandinWebView *KvWebUIDelegate::createWebViewWithRequest(KvStandinWebView *view,
                                                            const KvStandinURLRequest &request) {
    // A flag left over from an HTML text would swallow the start of this load, so it is cleared
    // first.
    m_frameLoad->setPendingRequest(false);
    view->mainFrame()->loadRequest(request);
    // Answers with the same view, so the page's new window is the one it already has.
    return view;
}

void KvWebUIDelegate::runJavaScriptAlertPanelWithMessage(KvStandinWebView *, const std::string &message) {
    KvStandinAlert alert;
    alert.setMessageText(message);
    alert.runModal();
}

bool KvWebUIDelegate::runJavaScriptConfirmPanelWithMessage(KvStandinWebView *, const std::string &message) {
    KvStandinAlert alert;
    alert.setMessageText(message);
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Cancel");
    // OK was added first and is therefore the first button; any other result counts as a refusal.
    return alert.runModal() == kKvStandinAlertFirstButtonReturn;
}

// --- progress -------------------------------------------------------------------

KvWebViewProgressDelegate::KvWebViewProgressDelegate(KvWebViewBrowser *browser, KvWebView *view)
    : m_browser(browser), m_view(view) {
    // Holds the view for as long as it is observed; the destructor gives this reference back.
    m_view->retain();
    m_view->addProgressObserver(this);
}

KvWebViewProgressDelegate::~KvWebViewProgressDelegate() {
    // Has to come before the release, which may free the view.
    m_view->removeProgressObserver(this);
    m_view->release();
}

void KvWebViewProgressDelegate::progressStarted(KvStandinWebView *view) {
    // The URL is taken once at the start, so every report of this load names the same one even if
    // the view's URL changes meanwhile.
    m_url = std::make_unique<std::string>(view->mainFrameURL());
    report();
}

void KvWebViewProgressDelegate::progressEstimateChanged(KvStandinWebView *view) {
    // An estimate of zero is not reported, neither here nor at the finish.
    if (view->estimatedProgress() != 0)
        report();
}

void KvWebViewProgressDelegate::progressFinished(KvStandinWebView *view) {
    if (view->estimatedProgress() != 0)
        report();
    // Cleared after the last report. From here until the next start, report finds no URL and does
    // nothing.
    m_url.reset();
}

void KvWebViewProgressDelegate::report() {
    // Turns the fraction into a whole percentage and cuts off the rest: 0.5 gives 50, and 0.129
    // gives 12.
    if (m_url)
        m_browser->onProgressChanged(m_url->c_str(), int32_t(m_view->estimatedProgress() * 100));
}
