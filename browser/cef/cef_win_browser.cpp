/*
 * Hosts a CEF browser as a child window and moves its events from CEF's UI thread to the engine
 * thread. Each navigation, document load or JavaScript event is copied into a heap record and
 * posted to a message-only window. When the engine thread pumps messages, Procedure unpacks the
 * record, calls the handler that is set and frees the record. The platform operations work
 * directly on the CEF browser's window and fail while there is none. Destruction closes the
 * browser first, then drains the queue, then destroys the message window.
 */
#include "browser/cef/cef_win_browser.h"

#include "browser/cef/cef_auth_prompt.h"
#include "browser/core/browser_memory.h"
#include "foundation/c_strings.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_modules.h"

namespace {

// The two message values are adjacent so that the destructor can drain both kinds with one
// PeekMessageA range.
constexpr UINT kNavigationMessage = 0x0400;
constexpr UINT kJavaScriptCallMessage = 0x0401;
const char kClassName[] = "KvCEFWIN32MSGWINDOW";

// The record owns both strings. It belongs to postNavigation until the post succeeds, then to
// whoever takes the message off the queue.
struct KvCefNavigationEvent {
    int32_t eventType;
    int32_t state;
    bool isFrame;
    char *url;
    char *error;
};

struct KvCefJavaScriptCall {
    char *handlerName;
    KvBrowserList *parameters;
};

// Clearing matters for cleanup: if a string copy fails halfway, FreeNavigation finds null in the
// fields not yet filled instead of garbage.
bool AllocateCleared(size_t size, void *&r_block) {
    if (!KvBrowserAllocate(size, r_block))
        return false;
    KvBrowserMemoryClear(r_block, size);
    return true;
}

void FreeNavigation(KvCefNavigationEvent *event) {
    KvCStringDelete(event->url);
    KvCStringDelete(event->error);
    KvBrowserDeallocate(event);
}

void FreeCall(KvCefJavaScriptCall *call) {
    KvCStringDelete(call->handlerName);
    // Gives back the reference that onJavaScriptCall took when it queued the record.
    KvBrowserListRelease(call->parameters);
    KvBrowserDeallocate(call);
}

// The navigation handler's operation for the record, if any.
void Deliver(KvBrowserNavigationHandler *handler, KvBrowser *browser, const KvCefNavigationEvent &event) {
    bool frame = event.isFrame;
    const char *url = event.url;
    if (event.eventType == kKvBrowserNavigationEventTypeNavigate) {
        // A state without a case here is dropped silently; Procedure still frees the record.
        switch (event.state) {
        case kKvBrowserNavigationStateBegin: handler->onNavigationBegin(browser, frame, url); break;
        case kKvBrowserNavigationStateComplete: handler->onNavigationComplete(browser, frame, url); break;
        case kKvBrowserNavigationStateFailed: handler->onNavigationFailed(browser, frame, url, event.error); break;
        case kKvBrowserNavigationStateUnhandled: handler->onNavigationRequestUnhandled(browser, frame, url); break;
        default: break;
        }
    } else if (event.eventType == kKvBrowserNavigationEventTypeDocumentLoad) {
        // Document loads have no unhandled state, unlike navigations.
        switch (event.state) {
        case kKvBrowserNavigationStateBegin: handler->onDocumentLoadBegin(browser, frame, url); break;
        case kKvBrowserNavigationStateComplete: handler->onDocumentLoadComplete(browser, frame, url); break;
        case kKvBrowserNavigationStateFailed: handler->onDocumentLoadFailed(browser, frame, url, event.error); break;
        default: break;
        }
    }
}

} // namespace

bool KvCefBrowser::Make(HWND parent, KvCefBrowser *&r_browser) {
    KvCefBrowser *browser = new KvCefBrowser(parent);
    if (browser == nullptr)
        return false;
    browser->createMessageWindow();
    r_browser = browser;
    return true;
}

bool KvCefBrowser::createMessageWindow() {
    HINSTANCE module = nullptr;
    // Finds the module that contains Procedure, which need not be the executable. The call adds a
    // reference to that module, which FreeLibrary below gives back.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&KvCefBrowser::Procedure),
                       &module);
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = Procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = kClassName;
    // The result is not checked: for a second browser the class already exists and registration
    // fails, yet the window can still be made from the existing class.
    RegisterClassA(&window_class);
    if (module != nullptr)
        FreeLibrary(module);
    // A message-only window is never shown. Its messages are dispatched on the thread that creates
    // it, so Make has to run on the thread that will receive the events.
    m_messageWindow = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_messageWindow == nullptr)
        return false;
    // Set only after creation, so messages sent while the window is being made find no browser;
    // Procedure checks for that.
    SetWindowLongPtrA(m_messageWindow, GWLP_USERDATA, intptr_t(this));
    return true;
}

KvCefBrowser::~KvCefBrowser() {
    // No client callback reaches this browser once it is closed.
    close();
    if (m_messageWindow == nullptr)
        return;
    MSG message;
    // The queued records are reachable only through their messages, so they are freed before the
    // window goes. PeekMessageA sees only the calling thread's queue and DestroyWindow works only
    // on the creating thread, so the destructor must run there.
    while (PeekMessageA(&message, m_messageWindow, kNavigationMessage, kJavaScriptCallMessage, PM_REMOVE)) {
        if (message.message == kNavigationMessage)
            FreeNavigation(reinterpret_cast<KvCefNavigationEvent *>(message.wParam));
        else
            FreeCall(reinterpret_cast<KvCefJavaScriptCall *>(message.wParam));
    }
    if (DestroyWindow(m_messageWindow))
        m_messageWindow = nullptr;
}

// Calls the handlers directly, because this class's own event methods would post the event again.
// The record is freed right after the callback, or without one when no handler is set, so a
// handler must copy any string it wants to keep.
LRESULT KvCefBrowser::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto *browser = reinterpret_cast<KvCefBrowser *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == kNavigationMessage && browser != nullptr) {
        auto *event = reinterpret_cast<KvCefNavigationEvent *>(wParam);
        if (browser->m_navigationHandler != nullptr)
            Deliver(browser->m_navigationHandler, browser, *event);
        FreeNavigation(event);
    } else if (message == kJavaScriptCallMessage && browser != nullptr) {
        auto *call = reinterpret_cast<KvCefJavaScriptCall *>(wParam);
        if (browser->m_javaScriptHandler != nullptr)
            browser->m_javaScriptHandler->onJavaScriptCall(browser, call->handlerName, call->parameters);
        FreeCall(call);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Runs on the thread that raises the event and returns without waiting for the handler. A null url
// or error stays null in the record. The event methods below ignore the result, so an event that
// cannot be copied or posted is lost.
bool KvCefBrowser::postNavigation(int32_t type, int32_t state, bool is_frame, const char *url, const char *error) {
    void *block = nullptr;
    if (!AllocateCleared(sizeof(KvCefNavigationEvent), block))
        return false;
    auto *event = static_cast<KvCefNavigationEvent *>(block);
    if ((url != nullptr && !KvCStringClone(url, event->url)) ||
        (error != nullptr && !KvCStringClone(error, event->error))) {
        FreeNavigation(event);
        return false;
    }
    event->eventType = type;
    event->state = state;
    event->isFrame = is_frame;
    // Once the post succeeds the receiving side may already have freed the record, so it must not
    // be touched again here.
    if (!PostMessageA(m_messageWindow, kNavigationMessage, WPARAM(event), 0)) {
        FreeNavigation(event);
        return false;
    }
    return true;
}

// This and the event methods below replace the base versions, which would call the handler on the
// raising thread.
void KvCefBrowser::onNavigationBegin(bool is_frame, const char *url) {
    postNavigation(kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateBegin, is_frame, url, nullptr);
}

void KvCefBrowser::onNavigationComplete(bool is_frame, const char *url) {
    postNavigation(kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateComplete, is_frame, url, nullptr);
}

void KvCefBrowser::onNavigationFailed(bool is_frame, const char *url, const char *error) {
    postNavigation(kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateFailed, is_frame, url, error);
}

void KvCefBrowser::onNavigationRequestUnhandled(bool is_frame, const char *url) {
    postNavigation(kKvBrowserNavigationEventTypeNavigate, kKvBrowserNavigationStateUnhandled, is_frame, url, nullptr);
}

void KvCefBrowser::onDocumentLoadBegin(bool is_frame, const char *url) {
    postNavigation(kKvBrowserNavigationEventTypeDocumentLoad, kKvBrowserNavigationStateBegin, is_frame, url, nullptr);
}

void KvCefBrowser::onDocumentLoadComplete(bool is_frame, const char *url) {
    postNavigation(kKvBrowserNavigationEventTypeDocumentLoad, kKvBrowserNavigationStateComplete, is_frame, url, nullptr);
}

void KvCefBrowser::onDocumentLoadFailed(bool is_frame, const char *url, const char *error) {
    postNavigation(kKvBrowserNavigationEventTypeDocumentLoad, kKvBrowserNavigationStateFailed, is_frame, url, error);
}

void KvCefBrowser::onJavaScriptCall(const char *handler, KvBrowserList *parameters) {
    void *block = nullptr;
    if (!AllocateCleared(sizeof(KvCefJavaScriptCall), block))
        return;
    auto *call = static_cast<KvCefJavaScriptCall *>(block);
    if (!KvCStringClone(handler, call->handlerName)) {
        // Only the block is freed: the name was not copied and the list not yet retained, so
        // FreeCall would release a reference never taken.
        KvBrowserDeallocate(call);
        return;
    }
    // Keeps the list alive while the message waits in the queue, after the caller may have dropped
    // its own reference.
    call->parameters = KvBrowserListRetain(parameters);
    if (!PostMessageA(m_messageWindow, kJavaScriptCallMessage, WPARAM(call), 0))
        FreeCall(call);
}

// --- the platform operations -------------------------------------------------------
void KvCefBrowser::platformConfigureWindowInfo(cef_window_info_t &r_info) {
    r_info.style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
    r_info.parent_window = m_parentWindow;
    r_info.x = 0;
    r_info.y = 0;
    // The window starts as a single pixel at the parent's corner and keeps that size until a
    // rectangle is set.
    r_info.width = 1;
    r_info.height = 1;
}

// Null until CEF has made the browser and its host; the operations below then return false.
HWND KvCefBrowser::browserWindow() {
    CefRefPtr<CefBrowser> browser = getCefBrowser();
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    return host ? static_cast<HWND>(host->GetWindowHandle()) : nullptr;
}

bool KvCefBrowser::platformGetNativeLayer(void *&r_layer) {
    HWND window = browserWindow();
    if (window == nullptr)
        return false;
    r_layer = window;
    return true;
}

bool KvCefBrowser::platformGetRect(KvBrowserRect &r_rect) {
    HWND window = browserWindow();
    RECT rect;
    if (window == nullptr || !GetWindowRect(window, &rect))
        return false;
    POINT origin{rect.left, rect.top};
    // Moves the rectangle from screen to parent coordinates, keeping its size. With the parent's
    // client area at (100, 200), a window at (110, 220)-(510, 520) has its origin mapped to (10,
    // 20), is shifted by (-100, -200) and ends as (10, 20)-(410, 320).
    if (!ScreenToClient(m_parentWindow, &origin) || !OffsetRect(&rect, origin.x - rect.left, origin.y - rect.top))
        return false;
    r_rect = {rect.left, rect.top, rect.right, rect.bottom};
    return true;
}

bool KvCefBrowser::platformSetRect(const KvBrowserRect &rect) {
    HWND window = browserWindow();
    // MoveWindow takes a size, not edges: (10, 20)-(410, 320) becomes 400 by 300 at (10, 20).
    // FALSE asks for no repaint.
    return window != nullptr &&
           MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

bool KvCefBrowser::platformGetAllowUserInteraction(bool &r_value) {
    HWND window = browserWindow();
    if (window == nullptr)
        return false;
    r_value = IsWindowEnabled(window) != FALSE;
    return true;
}

bool KvCefBrowser::platformSetAllowUserInteraction(bool value) {
    HWND window = browserWindow();
    return window != nullptr && EnableWindow(window, value ? TRUE : FALSE);
}

// The unnamed first argument, is_proxy, is ignored, so proxy and server requests are prompted for
// alike. If the prompt cannot be built, the user and password are left unwritten.
bool KvCefBrowser::platformGetAuthCredentials(bool, const CefString &host, int port, const CefString &page_url,
                                              const CefString &realm, int scheme, CefString &r_user,
                                              CefString &r_password) {
    KvCefAuthPrompt prompt;
    if (!KvCefAuthPromptBuild(host, port, page_url, realm, scheme, prompt))
        return false;
    prompt.parent = m_parentWindow;
    return KvCefAuthPromptRun(prompt, r_user, r_password);
}
