/*
 * Passes CEF's load, popup, menu, login and script callbacks to the owning browser under one
 * recursive lock shared with the engine thread. A URL gets a mark from setUrlKind or from a user
 * gesture; the load callbacks read it and OnLoadEnd removes it. A failure goes from OnLoadError
 * through a record kept per frame to OnLoadEnd, which reports it. For script requests,
 * beginRequest clears the one result slot, a process message or storeSource fills it and breaks
 * the wait, and endRequest frees it for the next request. Once detach has cleared the owner, no
 * callback reaches it.
 */
#include "browser/cef/cef_client.h"

#include <cstdio>

#include "browser/cef/cef_browser_core.h"
#include "browser/cef/cef_runtime.h"
#include "browser/core/browser_runloop.h"
#include "foundation/c_strings.h"

namespace {

// CEF's error numbers the client tells apart.
constexpr int kErrorAborted = -3;
constexpr int kErrorUnknownScheme = -302;

// Both ranges include their ends: 110, 116, 200 and 206 stay in the menu, 117 and 199 go.
bool EditCommand(int command) {
    return (command >= 110 && command <= 116) || (command >= 200 && command <= 206);
}

// Depth first: submenus left empty go, then separators that follow one
// another or end the menu.
void FilterMenu(CefRefPtr<CefMenuModel> model) {
    // The index moves on only past a kept item, because RemoveAt shifts the next item into the
    // same place. With 110, separator, 300, separator, 113, the 300 goes, the second separator
    // then stands right after the first and goes too, and 110, separator, 113 remain.
    for (size_t index = 0; index < model->GetCount();) {
        cef_menu_item_type_t type = model->GetTypeAt(index);
        bool keep = true;
        if (type == MENUITEMTYPE_SUBMENU) {
            CefRefPtr<CefMenuModel> submenu = model->GetSubMenuAt(index);
            if (submenu)
                FilterMenu(submenu);
            // Judged after the recursive call, so a submenu whose items were all filtered out
            // counts as empty.
            keep = submenu && submenu->GetCount() > 0;
        } else if (type == MENUITEMTYPE_SEPARATOR) {
            // The items before this index are already filtered, so the neighbour compared is one
            // that stays. Index 0 fails the test, which drops a separator at the top.
            keep = index > 0 && model->GetTypeAt(index - 1) != MENUITEMTYPE_SEPARATOR;
        } else {
            keep = EditCommand(model->GetCommandIdAt(index));
        }
        if (keep)
            index++;
        else
            model->RemoveAt(index);
    }
    // The loop can't know that a separator will end up last. One check is enough, since it never
    // keeps two in a row.
    size_t count = model->GetCount();
    if (count > 0 && model->GetTypeAt(count - 1) == MENUITEMTYPE_SEPARATOR)
        model->RemoveAt(count - 1);
}

// Declared ahead because lists and dictionaries nest in each other and the two converters call one
// another.
bool ConvertList(CefRefPtr<CefListValue> source, KvBrowserListRef &r_list);

// Builds a new dictionary that the caller must release after true. It is all or nothing: one value
// that can't be stored fails the whole conversion, nested levels included, and a half-filled
// result is released and set to null.
bool ConvertDictionary(CefRefPtr<CefDictionaryValue> source, KvBrowserDictionaryRef &r_dictionary) {
    std::vector<CefString> keys;
    if (!source || !source->GetKeys(keys) || !KvBrowserDictionaryCreate(&r_dictionary, uint32_t(keys.size())))
        return false;
    for (const CefString &key : keys) {
        std::string name = key.ToUTF8();
        bool stored = false;
        switch (source->GetType(key)) {
        case VTYPE_BOOL: stored = KvBrowserDictionarySetBoolean(r_dictionary, name.c_str(), source->GetBool(key)); break;
        case VTYPE_INT: stored = KvBrowserDictionarySetInteger(r_dictionary, name.c_str(), source->GetInt(key)); break;
        case VTYPE_DOUBLE:
            stored = KvBrowserDictionarySetDouble(r_dictionary, name.c_str(), source->GetDouble(key));
            break;
        case VTYPE_STRING:
            // The temporary UTF-8 string lives until the end of this statement, so its pointer is
            // valid for the whole call.
            stored = KvBrowserDictionarySetUTF8String(r_dictionary, name.c_str(), source->GetString(key).ToUTF8().c_str());
            break;
        case VTYPE_LIST: {
            KvBrowserListRef list = nullptr;
            stored = ConvertList(source->GetList(key), list) && KvBrowserDictionarySetList(r_dictionary, name.c_str(), list);
            // Drops the local reference whether or not the value was stored. After a nested
            // conversion that failed halfway the reference is null here.
            KvBrowserListRelease(list);
            break;
        }
        case VTYPE_DICTIONARY: {
            KvBrowserDictionaryRef inner = nullptr;
            stored = ConvertDictionary(source->GetDictionary(key), inner) &&
                     KvBrowserDictionarySetDictionary(r_dictionary, name.c_str(), inner);
            KvBrowserDictionaryRelease(inner);
            break;
        }
        // Types without a case, such as null or binary, leave stored false and so fail the
        // conversion.
        default: break;
        }
        if (!stored) {
            KvBrowserDictionaryRelease(r_dictionary);
            r_dictionary = nullptr;
            return false;
        }
    }
    return true;
}

// Follows the rules of ConvertDictionary, with positions kept: item i of the source becomes item i
// of the result. For a list of 7 and null, 7 is stored at 0, the null at 1 reaches the default
// case, the list is released and the call returns false.
bool ConvertList(CefRefPtr<CefListValue> source, KvBrowserListRef &r_list) {
    if (!source || !KvBrowserListCreate(&r_list, uint32_t(source->GetSize())))
        return false;
    for (size_t i = 0; i < source->GetSize(); i++) {
        uint32_t index = uint32_t(i);
        bool stored = false;
        switch (source->GetType(i)) {
        case VTYPE_BOOL: stored = KvBrowserListSetBoolean(r_list, index, source->GetBool(i)); break;
        case VTYPE_INT: stored = KvBrowserListSetInteger(r_list, index, source->GetInt(i)); break;
        case VTYPE_DOUBLE: stored = KvBrowserListSetDouble(r_list, index, source->GetDouble(i)); break;
        case VTYPE_STRING:
            stored = KvBrowserListSetUTF8String(r_list, index, source->GetString(i).ToUTF8().c_str());
            break;
        case VTYPE_LIST: {
            KvBrowserListRef inner = nullptr;
            stored = ConvertList(source->GetList(i), inner) && KvBrowserListSetList(r_list, index, inner);
            KvBrowserListRelease(inner);
            break;
        }
        case VTYPE_DICTIONARY: {
            KvBrowserDictionaryRef inner = nullptr;
            stored = ConvertDictionary(source->GetDictionary(i), inner) && KvBrowserListSetDictionary(r_list, index, inner);
            KvBrowserDictionaryRelease(inner);
            break;
        }
        default: break;
        }
        if (!stored) {
            KvBrowserListRelease(r_list);
            r_list = nullptr;
            return false;
        }
    }
    return true;
}

CefString Utf16(const char *utf8) {
    CefString text;
    text.FromUTF8(utf8);
    return text;
}

} // namespace

// The match is exact, so "digest" gives 1 but "Digest" gives -1. The position is the scheme number
// handed to platformGetAuthCredentials, so reordering the names changes what the platform
// receives.
int KvCefAuthSchemeIndex(const std::string &scheme) {
    static const char *const kSchemes[] = {"basic", "digest", "ntlm", "negotiate", "spdyproxy"};
    for (int index = 0; index < 5; index++)
        if (scheme == kSchemes[index])
            return index;
    return -1;
}

// Callbacks hold the same lock while they use the owner. A detach from another thread therefore
// waits for a running callback, and later ones find null.
void KvCefClient::detach() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_owner = nullptr;
}

// Takes no lock itself; callers hold it. An unmarked URL gives 0, which is none of the
// KvCefUrlKind values.
int32_t KvCefClient::kindOf(const CefString &url) {
    auto found = m_urlKinds.find(url);
    return found != m_urlKinds.end() ? found->second : 0;
}

void KvCefClient::setUrlKind(const CefString &url, KvCefUrlKind kind) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_urlKinds[url] = kind;
}

// The kind found when the main frame last started a load without a pending error record; 0 if its
// URL had no mark.
int32_t KvCefClient::mainFrameLoadKind() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_mainFrameLoadKind;
}

// --- life span ----------------------------------------------------------------
bool KvCefClient::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const CefString &,
                                cef_window_info_t &x_window_info) {
    // The lock is recursive because owner methods run while it is held, and an owner that calls
    // back into the client on the same thread would otherwise block itself.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // True tells CEF not to create the popup.
    if (m_owner == nullptr)
        return true;
    // The popup is created without a visible window of its own, only so that its first navigation
    // reaches OnBeforeBrowse, which passes the URL to the main browser.
    x_window_info = {};
    x_window_info.parent_window = browser->GetHost()->GetWindowHandle();
    x_window_info.windowless_rendering_enabled = 1;
    return false;
}

void KvCefClient::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The first browser created is the main one and the only one announced to the owner. Later
        // ones are popups, and only the newest one's id is kept.
        if (m_mainBrowserId == 0) {
            m_mainBrowserId = browser->GetIdentifier();
            if (m_owner != nullptr)
                m_owner->onCefBrowserCreated(browser);
        } else {
            m_popupBrowserId = browser->GetIdentifier();
        }
    }
    // Runs for popups as well and with or without an owner, so that it pairs with the release in
    // OnBeforeClose. The lock is already dropped here.
    KvCefRetainRuntime();
}

void KvCefClient::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Ids aren't compared, so the owner is told when a popup closes too.
        if (m_owner != nullptr)
            m_owner->onCefBrowserClosed(browser);
    }
    KvCefReleaseRuntime();
}

// --- requests -------------------------------------------------------------------
bool KvCefClient::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                                 bool user_gesture, bool) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // True cancels the navigation.
    if (m_owner == nullptr)
        return true;
    CefString url = request->GetURL();
    if (m_popupBrowserId != 0 && browser->GetIdentifier() == m_popupBrowserId) {
        // A link for a new window loads in the main browser.
        std::string text = url.ToUTF8();
        // Skips the owner only when a URL that isn't empty converted to empty text; a URL that was
        // empty from the start is passed on.
        if (!text.empty() || url.empty())
            m_owner->goToURL(text.c_str());
        browser->GetHost()->CloseBrowser(true);
        return false;
    }
    // The mark lasts until a load of this URL ends, so OnLoadStart can still find it.
    if (user_gesture)
        m_urlKinds[url] = kKvCefUrlUserGesture;
    return false;
}

cef_return_value_t KvCefClient::OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefRequest> request, CefRefPtr<CefRequestCallback>) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_owner == nullptr)
        return RV_CANCEL;
    CefString url = request->GetURL();
    // Content supplied by the program goes out unchanged. It also leaves m_lastRequestUrl alone,
    // so a later login prompt doesn't get its URL as the page.
    if (kindOf(url) == kKvCefUrlProgramContent)
        return RV_CONTINUE;
    m_lastRequestUrl = url;
    CefString agent = m_owner->userAgentCopy();
    if (!agent.empty()) {
        CefHeaderMap headers;
        request->GetHeaderMap(headers);
        // The header map can hold several values for one name, so the old entries must go first or
        // the new agent would be added beside them. The map is a copy, and SetHeaderMap puts it
        // back.
        headers.erase(Utf16("User-Agent"));
        headers.emplace(Utf16("User-Agent"), agent);
        request->SetHeaderMap(headers);
    }
    return RV_CONTINUE;
}

bool KvCefClient::GetAuthCredentials(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, bool is_proxy, const CefString &host,
                                     int port, const CefString &realm, const CefString &scheme,
                                     CefRefPtr<CefAuthCallback> callback) {
    KvCefBrowserCore *owner;
    CefString page;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_owner == nullptr)
            return true;
        owner = m_owner;
        page = m_lastRequestUrl;
    }
    // Worked out with the lock released; the owner and the page URL were copied out above.
    int index = KvCefAuthSchemeIndex(scheme.ToUTF8());
    if (index < 0)
        return false;
    CefString user, password;
    // The prompt names the host and port that asked, not the page's.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The owner may have been detached while the lock was free, so it is compared before it is
    // used. The lock then stays held through the platform's call, and a detach waits for that. An
    // empty user or password counts as no answer, and false lets CEF give up the login.
    if (m_owner != owner ||
        !owner->platformGetAuthCredentials(is_proxy, host, port, page, realm, index, user, password) || user.empty() ||
        password.empty())
        return false;
    callback->Continue(user, password);
    return true;
}

// --- loads -----------------------------------------------------------------------
void KvCefClient::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_owner == nullptr)
        return;
    // Comes before the early returns, so the handler list is also synced for program content and
    // for frames with an error record.
    m_owner->syncJavaScriptHandlers();
    auto record = m_frameErrors.find(frame->GetIdentifier());
    bool has_record = record != m_frameErrors.end();
    // With a record present, this start follows a failure OnLoadEnd hasn't reported yet. No begin
    // events are sent for it, and the main frame's load kind stays as it was.
    CefString url = has_record ? record->second.url : frame->GetURL();
    bool main = frame->IsMain();
    if (main && !has_record) {
        // Program content sets the kind but sends no events; OnLoadEnd is silent for it too.
        m_mainFrameLoadKind = kindOf(url);
        if (m_mainFrameLoadKind == kKvCefUrlProgramContent)
            return;
    }
    if (has_record)
        return;
    std::string text = url.ToUTF8();
    if (main)
        m_owner->onNavigationBegin(false, text.c_str());
    m_owner->onDocumentLoadBegin(!main, text.c_str());
}

// Reports only an unknown scheme at once, as an unhandled request. An aborted load leaves no
// record. Other errors are stored under the frame's id for OnLoadEnd, a newer one replacing an
// older.
void KvCefClient::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int code, const CefString &text,
                              const CefString &failed_url) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (code == kErrorUnknownScheme) {
        if (m_owner != nullptr)
            m_owner->onNavigationRequestUnhandled(!frame->IsMain(), failed_url.ToUTF8().c_str());
        return;
    }
    if (code == kErrorAborted)
        return;
    FrameError &record = m_frameErrors[frame->GetIdentifier()];
    record.url = failed_url;
    record.text = text;
    record.code = code;
}

void KvCefClient::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_owner == nullptr)
        return;
    FrameError record;
    auto found = m_frameErrors.find(frame->GetIdentifier());
    bool has_record = found != m_frameErrors.end();
    if (has_record) {
        // Copied before the erase, which destroys the entry. Erasing it lets the frame's next load
        // start without an error.
        record = found->second;
        m_frameErrors.erase(found);
    }
    // After a failure the frame's own URL need not be the one that failed, so the recorded one is
    // used for the lookup and the events.
    CefString url = has_record ? record.url : frame->GetURL();
    int32_t kind = kindOf(url);
    // A mark serves one load. The kind is read first, because the next load of the same URL starts
    // unmarked unless it is marked again.
    m_urlKinds.erase(url);
    bool main = frame->IsMain();
    if ((main && kind == kKvCefUrlProgramContent) || (has_record && record.code == kErrorUnknownScheme))
        return;
    std::string text = url.ToUTF8();
    if (!has_record) {
        // The document event comes before the navigation event, here and in the failure branch.
        // Subframes send only the document event.
        m_owner->onDocumentLoadComplete(!main, text.c_str());
        if (main)
            m_owner->onNavigationComplete(false, text.c_str());
    } else {
        std::string error = record.text.ToUTF8();
        m_owner->onDocumentLoadFailed(!main, text.c_str(), error.c_str());
        if (main)
            m_owner->onNavigationFailed(false, text.c_str(), error.c_str());
    }
}

// --- the context menu -----------------------------------------------------------
void KvCefClient::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                      CefRefPtr<CefMenuModel> model) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_owner == nullptr)
        return;
    // With the flag off the menu is emptied, and CEF shows none.
    if (!m_owner->enableContextMenu())
        model->Clear();
    else
        FilterMenu(model);
}

// --- page script -------------------------------------------------------------------
bool KvCefClient::beginRequest() {
    // Only ready and the string are reset. The other fields may hold old values, which is harmless
    // because readers test ready first.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_requestWaiting)
        return false;
    m_requestWaiting = true;
    m_result.ready = false;
    m_result.stringValue.clear();
    return true;
}

// Leaves the result in place; it stays readable until the next beginRequest.
void KvCefClient::endRequest() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_requestWaiting = false;
}

bool KvCefClient::resultReady() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_result.ready;
}

bool KvCefClient::resultAsString(std::string &r_text) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_result.ready || !m_result.success)
        return false;
    if (m_result.kind == VTYPE_STRING) {
        r_text = m_result.stringValue.ToUTF8();
        return true;
    }
    if (m_result.kind == VTYPE_INT) {
        // The longest value, -2147483648, takes 11 characters and the end mark, so 16 bytes are
        // enough.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", m_result.integerValue);
        r_text = digits;
        return true;
    }
    return false;
}

bool KvCefClient::resultAsInteger(int32_t &r_value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_result.ready || !m_result.success || m_result.kind != VTYPE_INT)
        return false;
    r_value = m_result.integerValue;
    return true;
}

void KvCefClient::storeSource(const CefString &text) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_result.success = true;
        m_result.kind = VTYPE_STRING;
        m_result.stringValue = text;
        m_result.ready = true;
    }
    // Called after the lock is dropped, so the woken thread can take it at once to read the
    // result.
    KvBrowserBreakWait();
}

// Argument 0 is the success flag and argument 1 the value, whose type picks the field to fill.
// With another type, ready stays false.
void KvCefClient::storeResult(CefRefPtr<CefListValue> arguments) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    switch (arguments->GetType(1)) {
    case VTYPE_INT:
        m_result.success = arguments->GetBool(0);
        m_result.kind = VTYPE_INT;
        m_result.integerValue = arguments->GetInt(1);
        m_result.ready = true;
        break;
    case VTYPE_STRING:
        m_result.stringValue.clear();
        m_result.success = arguments->GetBool(0);
        m_result.kind = VTYPE_STRING;
        m_result.stringValue = arguments->GetString(1);
        m_result.ready = true;
        break;
    default: break;
    }
}

bool KvCefClient::OnProcessMessageReceived(CefRefPtr<CefBrowser>, cef_process_id_t,
                                           CefRefPtr<CefProcessMessage> message) {
    CefString name = message->GetName();
    if (name == Utf16("cefbrowser_result")) {
        storeResult(message->GetArgumentList());
        KvBrowserBreakWait();
        return true;
    }
    // False leaves a message with another name to CEF as not handled.
    if (!(name == Utf16("cefbrowser_js_handler")))
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_owner == nullptr)
        return true;
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    std::string handler = arguments->GetString(0).ToUTF8();
    KvBrowserListRef list = nullptr;
    // A call whose name isn't a string or whose arguments can't be converted is dropped, yet still
    // counts as handled. The list is released once the owner's call returns.
    if (arguments->GetType(0) == VTYPE_STRING && ConvertList(arguments->GetList(1), list)) {
        m_owner->onJavaScriptCall(handler.c_str(), list);
        KvBrowserListRelease(list);
    }
    return true;
}
