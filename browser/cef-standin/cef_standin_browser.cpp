// The stand-in's browsers over the page engine.
#include "browser/cef-standin/cef_standin_browser.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "browser/cef-standin/cef_standin_export.h"
#include "browser/cef-standin/cef_standin_runtime.h"
#include "browser/cef-standin/cef_standin_values.h"
#include "browser/page-standin/page_engine.h"

namespace {

// CEF's error numbers the clients know.
constexpr int kErrorFailed = -2;
// Reported when a load is stopped, replaced by a newer one, or cancelled by the client before its
// resource is fetched. These cases leave the old page in place, without an error page.
constexpr int kErrorAborted = -3;
// Chosen by ErrorCodeOf from the engine's message text.
constexpr int kErrorConnectionRefused = -102;
// Reported by navigate before any engine is started, for a URL whose scheme SchemeLoads does not
// accept.
constexpr int kErrorUnknownScheme = -302;

// Each new Request starts with this value. A client that replaces the header map in
// OnBeforeResourceLoad changes what the engine is told for that main load.
const char kDefaultUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) webtrellis/1.0";
// The page interface page script calls the browser's handlers through.
const char kPageInterface[] = "ombRelix";

// Guards the map and the identifier counter below, not the state inside a browser. CloseBrowser
// lets go of the browser's own lock before taking this one, so the two are not nested there.
std::mutex s_browsersLock;
// Holds plain pointers: an entry here does not keep its browser alive. An entry goes in when a
// browser is made and comes out in CloseBrowser, from when on Find no longer returns it.
std::map<int, KvCefStandinBrowser *> s_browsers;
// Read and raised under s_browsersLock. Numbers only go up, so a closed browser's number is not
// handed to a later one.
int s_nextIdentifier = 1;

// The request shown to the client's handlers during a navigation. The same object passes through
// OnBeforeBrowse and OnBeforeResourceLoad, so header changes made in either are still there when
// navigate reads the user agent.
class Request final : public CefRequest {
    KV_CEF_REFCOUNTING(Request)
public:
    explicit Request(const std::string &url) : m_url(KvCefStandinString(url)) {
        m_headers.emplace(KvCefStandinString("User-Agent"), KvCefStandinString(kDefaultUserAgent));
    }
    CefString GetURL() override { return m_url; }
    void GetHeaderMap(CefHeaderMap &r_headers) override { r_headers = m_headers; }
    // Replaces the whole map. A client that wants to change one header must first fetch the map,
    // edit its copy and set it again, or the other headers are lost.
    void SetHeaderMap(const CefHeaderMap &headers) override { m_headers = headers; }
    // Read after the handlers have run, so it gives the client's value if one was set. If the
    // client's map has no such header, the result is an empty string, not the default.
    std::string userAgent() {
        auto found = m_headers.find(KvCefStandinString("User-Agent"));
        return found != m_headers.end() ? found->second.ToUTF8() : std::string();
    }

private:
    CefString m_url;
    CefHeaderMap m_headers;
};

class SslStatus final : public CefSSLStatus {
    KV_CEF_REFCOUNTING(SslStatus)
public:
    // No page here comes over TLS.
    bool IsSecureConnection() override { return false; }
};

class NavigationEntry final : public CefNavigationEntry {
    KV_CEF_REFCOUNTING(NavigationEntry)
public:
    // Makes a new status object on each call; the returned reference is its first holder.
    CefRefPtr<CefSSLStatus> GetSSLStatus() override { return new SslStatus(); }
};

// A menu the client's context menu handler can inspect and trim in place. Bad indexes are answered
// with a neutral value rather than a failure, so a client may probe past the end.
class MenuModel final : public CefMenuModel {
    KV_CEF_REFCOUNTING(MenuModel)
public:
    struct Item {
        cef_menu_item_type_t type;
        int command;
        // Null for plain commands and separators. For a submenu entry it must point to a
        // MenuModel, as describe casts it to that type without a check.
        CefRefPtr<CefMenuModel> submenu;
    };
    size_t GetCount() override { return items.size(); }
    cef_menu_item_type_t GetTypeAt(size_t index) override {
        return index < items.size() ? items[index].type : MENUITEMTYPE_NONE;
    }
    // Gives -1 for a bad index, the same number separators and submenus carry, so the type must be
    // read to tell them apart.
    int GetCommandIdAt(size_t index) override { return index < items.size() ? items[index].command : -1; }
    CefRefPtr<CefMenuModel> GetSubMenuAt(size_t index) override {
        return index < items.size() ? items[index].submenu : nullptr;
    }
    // Later items move down by one: after RemoveAt(3) the old item 4 is at 3. A client removing
    // several items should go from the end, or not advance after a removal.
    bool RemoveAt(size_t index) override {
        if (index >= items.size())
            return false;
        items.erase(items.begin() + long(index));
        return true;
    }
    bool Clear() override {
        items.clear();
        return true;
    }
    // Writes one line per item and goes into submenus with two more spaces of indent. A command
    // 100, a separator and a submenu holding 101 give the lines "100", "-", "submenu" and "  101".
    std::string describe(const std::string &indent) {
        std::string out;
        for (Item &item : items) {
            if (item.type == MENUITEMTYPE_SEPARATOR)
                out += indent + "-\n";
            else if (item.type == MENUITEMTYPE_SUBMENU)
                out += indent + "submenu\n" + static_cast<MenuModel *>(item.submenu.get())->describe(indent + "  ");
            else
                out += indent + std::to_string(item.command) + "\n";
        }
        return out;
    }
    std::vector<Item> items;
};

// Collects the client's answer to a login request. The event handler reads it as soon as
// GetAuthCredentials returns, so Continue must be called within that call to have an effect.
class AuthCallback final : public CefAuthCallback {
    KV_CEF_REFCOUNTING(AuthCallback)
public:
    void Continue(const CefString &user, const CefString &password) override {
        given = true;
        userName = user.ToUTF8();
        secret = password.ToUTF8();
    }
    void Cancel() override { given = false; }
    // Starts false, so a client that returns true without calling Continue supplies no
    // credentials. Cancel after Continue also withdraws the answer, though the two strings stay
    // filled.
    bool given = false;
    std::string userName, secret;
};

class EmptyParams final : public CefContextMenuParams {
    KV_CEF_REFCOUNTING(EmptyParams)
};
class EmptyDragData final : public CefDragData {
    KV_CEF_REFCOUNTING(EmptyDragData)
};

// The standard menu of an editable text: back, forward, reload, edit
// commands, spelling and the rest, with separators between the groups.
CefRefPtr<MenuModel> StandardMenu() {
    CefRefPtr<MenuModel> spelling(new MenuModel());
    spelling->items = {{MENUITEMTYPE_COMMAND, 200, nullptr}, {MENUITEMTYPE_COMMAND, 201, nullptr},
                       {MENUITEMTYPE_SEPARATOR, -1, nullptr}, {MENUITEMTYPE_COMMAND, 206, nullptr}};
    CefRefPtr<MenuModel> navigation(new MenuModel());
    navigation->items = {{MENUITEMTYPE_COMMAND, 100, nullptr}, {MENUITEMTYPE_COMMAND, 101, nullptr}};
    CefRefPtr<MenuModel> menu(new MenuModel());
    menu->items = {
        {MENUITEMTYPE_COMMAND, 100, nullptr},  {MENUITEMTYPE_COMMAND, 101, nullptr},
        {MENUITEMTYPE_COMMAND, 102, nullptr},  {MENUITEMTYPE_SEPARATOR, -1, nullptr},
        {MENUITEMTYPE_COMMAND, 110, nullptr},  {MENUITEMTYPE_COMMAND, 111, nullptr},
        {MENUITEMTYPE_SEPARATOR, -1, nullptr}, {MENUITEMTYPE_COMMAND, 112, nullptr},
        {MENUITEMTYPE_COMMAND, 113, nullptr},  {MENUITEMTYPE_COMMAND, 114, nullptr},
        {MENUITEMTYPE_COMMAND, 115, nullptr},  {MENUITEMTYPE_SEPARATOR, -1, nullptr},
        {MENUITEMTYPE_SEPARATOR, -1, nullptr}, {MENUITEMTYPE_SUBMENU, -1, navigation},
        {MENUITEMTYPE_COMMAND, 116, nullptr},  {MENUITEMTYPE_SEPARATOR, -1, nullptr},
        {MENUITEMTYPE_SUBMENU, -1, spelling},  {MENUITEMTYPE_SEPARATOR, -1, nullptr},
        {MENUITEMTYPE_COMMAND, 131, nullptr},  {MENUITEMTYPE_COMMAND, 132, nullptr},
    };
    return menu;
}

std::string SchemeOf(const std::string &url) {
    size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (char &c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool SchemeLoads(const std::string &scheme) {
    return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "data" || scheme == "about";
}

// The engine reports failures as text alone, so the number is derived from the wording. A text
// holding "connect" in lower case gives -102, any other text gives -2.
int ErrorCodeOf(const std::string &text) {
    return text.find("connect") != std::string::npos ? kErrorConnectionRefused : kErrorFailed;
}

// A message's arguments as a test reads them.
std::string Described(CefRefPtr<CefListValue> list) {
    std::string out;
    for (size_t i = 0; list && i < list->GetSize(); i++) {
        out += i == 0 ? " " : "|";
        switch (list->GetType(i)) {
        case VTYPE_STRING: out += list->GetString(i).ToUTF8(); break;
        case VTYPE_INT: out += std::to_string(list->GetInt(i)); break;
        case VTYPE_BOOL: out += list->GetBool(i) ? "true" : "false"; break;
        // The inner text begins with the same leading space, which is cut off here. For an empty
        // inner list there is no space, and substr(1) on an empty string would throw, so the cut
        // is then 0.
        case VTYPE_LIST: out += "[" + Described(list->GetList(i)).substr(list->GetList(i)->GetSize() ? 1 : 0) + "]"; break;
        default: out += "?"; break;
        }
    }
    return out;
}

} // namespace

// --- frames -----------------------------------------------------------------
CefString KvCefStandinFrame::GetURL() {
    return KvCefStandinString(url());
}

void KvCefStandinFrame::setURL(const std::string &url) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_url = url;
}

// Returns a copy made under the lock, as setURL may run on another thread. The lock is not
// recursive, so this must not be called by code that already holds it.
std::string KvCefStandinFrame::url() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_url;
}

// Called when the browser is destroyed. A client may hold a frame for longer than its browser;
// from here on its load and source calls find no browser and return without doing anything.
void KvCefStandinFrame::detach() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_browser = nullptr;
}

// Only the main frame loads on request; a call on a sub-frame is ignored. The work is posted, so
// the caller returns before the navigation has begun, and the load is recorded in the history.
void KvCefStandinFrame::LoadURL(const CefString &url) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_browser == nullptr || !IsMain())
        return;
    // The task carries this reference, so the browser still exists when it runs even if the client
    // has dropped its own.
    CefRefPtr<KvCefStandinBrowser> browser(m_browser);
    std::string text = url.ToUTF8();
    KvCefStandinPost([browser, text] { browser->navigate(text, false, true); });
}

// Goes the same way as LoadURL, with the given URL as the base of the text. It is not recorded in
// the history, so Reload and history steps do not come back to it.
void KvCefStandinFrame::LoadString(const CefString &html, const CefString &url) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_browser == nullptr || !IsMain())
        return;
    CefRefPtr<KvCefStandinBrowser> browser(m_browser);
    std::string text = html.ToUTF8(), base = url.ToUTF8();
    // The pointer is to the task's own copy of the text, which lasts just as long as the navigate
    // call. Nothing may keep it beyond that.
    KvCefStandinPost([browser, text, base] { browser->navigate(base, false, false, &text); });
}

// The visitor is called later from the posted task, or not at all if the browser has closed or its
// engine has no source to give.
void KvCefStandinFrame::GetSource(CefRefPtr<CefStringVisitor> visitor) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_browser == nullptr || !visitor)
        return;
    CefRefPtr<KvCefStandinBrowser> browser(m_browser);
    KvCefStandinPost([browser, visitor] { browser->source(visitor); });
}

// --- browsers -----------------------------------------------------------------
KvCefStandinBrowser::KvCefStandinBrowser(int identifier, CefRefPtr<CefClient> client, void *window)
    : m_identifier(identifier), m_client(client), m_window(window) {
    // The main frame has identifier 1 from the start. Sub-frames are numbered from 2 by frameFor,
    // so the numbers do not meet.
    m_mainFrame = new KvCefStandinFrame(this, 1);
}

// Frames hold a plain pointer back to the browser, so it must be cleared in each one before the
// memory goes.
KvCefStandinBrowser::~KvCefStandinBrowser() {
    m_mainFrame->detach();
    for (auto &frame : m_subFrames)
        frame.second->detach();
}

// fetch_sub gives the count before the subtraction, so 1 means this was the last reference. The
// acquire and release ordering makes writes by other threads that held the browser visible before
// it is deleted.
bool KvCefStandinBrowser::Release() const {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    delete this;
    return true;
}

// The reference for the caller is taken while the lock is still held. An unknown or closed
// identifier gives null.
CefRefPtr<KvCefStandinBrowser> KvCefStandinBrowser::Find(int identifier) {
    std::lock_guard<std::mutex> guard(s_browsersLock);
    auto found = s_browsers.find(identifier);
    return found != s_browsers.end() ? found->second : nullptr;
}

bool KvCefStandinBrowser::closed() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

// Tells the client of the new browser. Both places that make browsers run this before the first
// navigate, so the client knows the browser before any load callback names it.
void KvCefStandinBrowser::created() {
    if (CefRefPtr<CefLifeSpanHandler> handler = m_client->GetLifeSpanHandler())
        handler->OnAfterCreated(this);
}

void *KvCefStandinBrowser::GetWindowHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_window;
}

// Null until the main frame has a URL, which it gets at a commit or with an error page. A load
// that is only under way does not count.
CefRefPtr<CefNavigationEntry> KvCefStandinBrowser::GetVisibleNavigationEntry() {
    return m_mainFrame->url().empty() ? nullptr : new NavigationEntry();
}

// Closing runs in two parts: the browser is marked closed, unlisted and its window destroyed on
// the caller's thread, then the engine and client are let go in a posted task. Work already posted
// still finds the client, and checks closed() to stop early.
void KvCefStandinBrowser::CloseBrowser(bool) {
    void *window;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed)
            return;
        // Set before the window is destroyed, so a second close, even one made from within
        // destroyWindow, returns at once. The window is taken out under the same lock and is
        // therefore destroyed only once.
        m_closed = true;
        window = m_window;
        m_window = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(s_browsersLock);
        s_browsers.erase(m_identifier);
    }
    const KvCefStandinHostCalls *host = KvCefStandinHost();
    if (window != nullptr && host != nullptr)
        host->destroyWindow(window);
    CefRefPtr<KvCefStandinBrowser> self(this);
    // The engine goes first, so no page event can follow OnBeforeClose. The client is dropped
    // last, as its handler is needed for that call; dropping it also breaks the circle when the
    // client holds the browser.
    auto end = [self] {
        self->m_engine.reset();
        if (CefRefPtr<CefLifeSpanHandler> handler = self->m_client->GetLifeSpanHandler())
            handler->OnBeforeClose(self.get());
        self->m_client = nullptr;
    };
    // After shut-down no UI thread runs: the page program ends here.
    if (!KvCefStandinPost(end)) {
        m_engine.reset();
        m_client = nullptr;
    }
}

void KvCefStandinBrowser::GoBack() {
    CefRefPtr<KvCefStandinBrowser> self(this);
    KvCefStandinPost([self] { self->historyStep(-1); });
}

void KvCefStandinBrowser::GoForward() {
    CefRefPtr<KvCefStandinBrowser> self(this);
    KvCefStandinPost([self] { self->historyStep(1); });
}

void KvCefStandinBrowser::Reload() {
    CefRefPtr<KvCefStandinBrowser> self(this);
    KvCefStandinPost([self] {
        // With an empty history the index is 0 and the size is 0, so nothing is loaded. The entry
        // is navigated to without being recorded again.
        if (self->m_historyIndex < self->m_history.size())
            self->navigate(self->m_history[self->m_historyIndex], false, false);
    });
}

void KvCefStandinBrowser::StopLoad() {
    CefRefPtr<KvCefStandinBrowser> self(this);
    KvCefStandinPost([self] {
        if (!self->m_mainLoading)
            return;
        // What the program still reports of this load is dropped.
        self->m_currentLoad++;
        self->m_mainLoading = false;
        self->failLoad(self->m_mainFrame, kErrorAborted, "The load was stopped.", self->m_loadingURL, false);
    });
}

// Steps outside the history do nothing: with three entries and index 2, a step of 1 gives 3 and is
// ignored, while -1 goes to entry 1. The sum is made in a signed type, as index 0 less 1 would
// wrap in size_t.
void KvCefStandinBrowser::historyStep(int steps) {
    long index = long(m_historyIndex) + steps;
    if (index < 0 || index >= long(m_history.size()))
        return;
    m_historyIndex = size_t(index);
    // Not recorded, or navigate would cut off the entries ahead and going forward would be
    // impossible.
    navigate(m_history[m_historyIndex], false, false);
}

// Starts the page engine at first need and again after it has ended, so a page program that dies
// costs only its own page. Returns false when no engine could be started.
bool KvCefStandinBrowser::ensureEngine() {
    if (m_engine && m_engine->alive())
        return true;
    KvCefStandinBeforeChildLaunch();
    CefRefPtr<KvCefStandinBrowser> self(this);
    // The wake comes on the engine's reader thread; the events are taken
    // here.
    m_engine.reset(KvPageEngine::Start([self] { KvCefStandinPost([self] { self->dispatchEvents(); }); },
                                       [this] { dispatchEvents(); }));
    return bool(m_engine);
}

// Maps the engine's frame number to a client frame. 0 is the main frame; page frame 3 gets
// identifier 4. The number is widened before 1 is added, so even the largest one does not wrap to
// 0.
CefRefPtr<KvCefStandinFrame> KvCefStandinBrowser::frameFor(uint32_t page_frame, bool make) {
    if (page_frame == 0)
        return m_mainFrame;
    for (auto &frame : m_subFrames)
        if (frame.first == page_frame)
            return frame.second;
    if (!make)
        return nullptr;
    CefRefPtr<KvCefStandinFrame> frame(new KvCefStandinFrame(this, int64_t(page_frame) + 1));
    m_subFrames.emplace_back(page_frame, frame);
    return frame;
}

// The one way into a main frame load, from clients, pages, history and clicks. The client is asked
// first, then the scheme is checked, a running load is ended, the engine made ready, the history
// updated and the load sent. A load refused in the early steps leaves a running load and the
// history untouched.
void KvCefStandinBrowser::navigate(const std::string &url, bool gesture, bool record, const std::string *html) {
    if (closed())
        return;
    CefRefPtr<Request> request(new Request(url));
    CefRefPtr<CefRequestHandler> handler = m_client->GetRequestHandler();
    // Asked before the scheme check, so a client can take over links with schemes of its own by
    // returning true. The navigation then ends without an error.
    if (handler && handler->OnBeforeBrowse(this, m_mainFrame.get(), request.get(), gesture, false))
        return;
    // The client may have closed this browser (a popup) meanwhile.
    if (closed())
        return;
    // Given HTML needs no fetch, so its base URL may have any scheme.
    if (html == nullptr && !SchemeLoads(SchemeOf(url))) {
        failLoad(m_mainFrame, kErrorUnknownScheme, "The URL's scheme is unknown.", url, false);
        return;
    }
    if (handler && handler->OnBeforeResourceLoad(this, m_mainFrame.get(), request.get(), nullptr) == RV_CANCEL) {
        failLoad(m_mainFrame, kErrorAborted, "The request was cancelled.", url, false);
        return;
    }
    if (m_mainLoading) {
        // The number is raised before the client hears of the failure, so remaining events of the
        // old load are already stale.
        m_currentLoad++;
        failLoad(m_mainFrame, kErrorAborted, "The load was replaced.", m_loadingURL, false);
    }
    if (!ensureEngine()) {
        failLoad(m_mainFrame, kErrorFailed, "The page program cannot start.", url, true);
        return;
    }
    if (record && html == nullptr) {
        // A new page drops the entries ahead of the current one. With a, b, c and index 0, going
        // to d leaves a, d and index 1. An empty history is skipped, as index 0 plus 1 would
        // otherwise add a blank entry.
        if (!m_history.empty())
            m_history.resize(m_historyIndex + 1);
        m_history.push_back(url);
        m_historyIndex = m_history.size() - 1;
    }
    // The state is set before the load is sent, as handle compares each event with this number and
    // a commit takes the main frame's URL from m_loadingURL.
    uint32_t load = ++m_currentLoad;
    m_mainLoading = true;
    m_loadingURL = url;
    bool sent = html != nullptr ? m_engine->loadHTML(load, *html, url, request->userAgent())
                                : m_engine->load(load, url, true, request->userAgent());
    if (!sent) {
        m_mainLoading = false;
        failLoad(m_mainFrame, kErrorFailed, "The page program ended.", url, true);
    }
}

// Reports a failed load. Without an error page the frame keeps its URL and only OnLoadError is
// sent; with one, the frame takes the failed URL and a start and end with status 0 follow, so a
// client waiting for an end still gets it.
void KvCefStandinBrowser::failLoad(CefRefPtr<KvCefStandinFrame> frame, int code, const std::string &text,
                                   const std::string &url, bool error_page) {
    // The client is null once closing has finished.
    CefRefPtr<CefLoadHandler> handler = m_client ? m_client->GetLoadHandler() : nullptr;
    if (!handler)
        return;
    handler->OnLoadError(this, frame.get(), code, KvCefStandinString(text), KvCefStandinString(url));
    if (!error_page)
        return;
    // The frame shows an error page in the failed page's place.
    frame->setURL(url);
    handler->OnLoadStart(this, frame.get(), 0);
    handler->OnLoadEnd(this, frame.get(), 0);
}

// Takes events until none is left, so one wake may serve many events. The engine is tested on each
// round, as handling an event may replace or end it.
void KvCefStandinBrowser::dispatchEvents() {
    KvPageEvent event;
    while (m_engine && m_engine->takeEvent(event))
        handle(event);
}

// Turns one engine event into client callbacks. Load events of an older number or a closed browser
// are dropped, but where the page program waits for an answer it is resumed in any case.
void KvCefStandinBrowser::handle(KvPageEvent &event) {
    bool current = event.load == m_currentLoad && !closed();
    CefRefPtr<CefLoadHandler> loads = m_client ? m_client->GetLoadHandler() : nullptr;
    switch (event.kind) {
    case KvPageEvent::kProvisionalStart:
        if (!current)
            return;
        if (event.frame == 0) {
            // A new main document brings its own sub-frames, so the old numbers must not lead to
            // the old frames.
            m_subFrames.clear();
        } else {
            CefRefPtr<KvCefStandinFrame> frame = frameFor(event.frame, true);
            // Set already at the start, because a later failure event for a sub-frame takes its
            // URL from here.
            frame->setURL(event.text);
            CefRefPtr<Request> request(new Request(event.text));
            if (CefRefPtr<CefRequestHandler> requests = m_client->GetRequestHandler()) {
                requests->OnBeforeBrowse(this, frame.get(), request.get(), false, false);
                requests->OnBeforeResourceLoad(this, frame.get(), request.get(), nullptr);
            }
        }
        return;
    case KvPageEvent::kCommitted:
        if (current) {
            CefRefPtr<KvCefStandinFrame> frame = frameFor(event.frame, true);
            // The URL changes before OnLoadStart, so a client asking the frame there sees the new
            // page. Sub-frames had theirs set at the provisional start.
            if (event.frame == 0)
                frame->setURL(m_loadingURL);
            if (loads)
                loads->OnLoadStart(this, frame.get(), 0);
        }
        // Each new main document gets the page interface before its
        // scripts run.
        if (event.frame == 0)
            m_engine->install(kPageInterface);
        // Comes after OnLoadStart and the install, as the page stands still until then: handler
        // names the client sends from OnLoadStart are in force for the first script. A stale
        // commit is resumed too, or the page program would keep waiting.
        m_engine->resume(event.token);
        return;
    case KvPageEvent::kFinished:
        if (!current)
            return;
        if (event.frame == 0)
            m_mainLoading = false;
        if (loads)
            loads->OnLoadEnd(this, frameFor(event.frame, true).get(), 200);
        return;
    case KvPageEvent::kProvisionalFailed: {
        if (!current)
            return;
        CefRefPtr<KvCefStandinFrame> frame = frameFor(event.frame, true);
        // The main frame still shows the old page's URL at this point, so the failed one comes
        // from m_loadingURL.
        std::string url = event.frame == 0 ? m_loadingURL : frame->url();
        if (event.frame == 0)
            m_mainLoading = false;
        failLoad(frame, ErrorCodeOf(event.text), event.text, url, true);
        return;
    }
    // A page asked to go elsewhere: the flag asks for a new window, otherwise this browser
    // navigates, recorded but not marked as a user gesture.
    case KvPageEvent::kNavigate:
        if (!closed()) {
            if (event.flag)
                openPopup(event.text);
            else
                navigate(event.text, false, true);
        }
        return;
    // A script called a function of the page interface. Only names in the list last set by the
    // client are passed on; other calls, and ones whose values could not be read, are dropped
    // silently.
    case KvPageEvent::kPageCall: {
        if (closed() || event.name != kPageInterface || !event.valuesRead)
            return;
        bool known = false;
        for (auto &name : m_handlers)
            known = known || name == event.text;
        if (!known)
            return;
        CefRefPtr<CefListValue> arguments = KvCefStandinListFromPageValues(event.values);
        if (!arguments)
            return;
        // The client gets the function's name as argument 0 and its values as one list in argument
        // 1, marked as coming from the renderer process.
        CefRefPtr<CefProcessMessage> message = KvCefStandinMessage(KvCefStandinString("cefbrowser_js_handler"));
        message->GetArgumentList()->SetString(0, KvCefStandinString(event.text));
        message->GetArgumentList()->SetList(1, arguments);
        m_client->OnProcessMessageReceived(this, PID_RENDERER, message);
        return;
    }
    // No dialog is shown. An alert is let go at once and a confirm is answered with false, so a
    // script does not hang on either.
    case KvPageEvent::kAlert:
        m_engine->resume(event.token);
        return;
    case KvPageEvent::kConfirm:
        m_engine->resume(event.token, false);
        return;
    case KvPageEvent::kHistory:
        historyStep(event.number);
        return;
    // The page program waits for an answer here, so one is sent even when the browser is closed,
    // there is no handler or the client declines; it then says that there are no credentials.
    case KvPageEvent::kAuth: {
        CefRefPtr<AuthCallback> callback(new AuthCallback());
        CefRefPtr<CefRequestHandler> requests = m_client && !closed() ? m_client->GetRequestHandler() : nullptr;
        bool answered = requests && requests->GetAuthCredentials(this, m_mainFrame.get(), false,
                                                                 KvCefStandinString(event.name), event.number,
                                                                 KvCefStandinString(event.text),
                                                                 KvCefStandinString(event.scheme), callback.get());
        if (answered && callback->given)
            m_engine->credentials(event.token, true, callback->userName, callback->secret);
        else
            m_engine->credentials(event.token, false, std::string(), std::string());
        return;
    }
    case KvPageEvent::kProgress:
    case KvPageEvent::kGone:
        return;
    }
}

// Asks the opener's client first; true from OnBeforePopup means no popup is made. Otherwise the
// new browser shares the opener's client and has its own engine and history.
void KvCefStandinBrowser::openPopup(const std::string &url) {
    CefRefPtr<CefLifeSpanHandler> lives = m_client->GetLifeSpanHandler();
    cef_window_info_t window_info = {};
    if (lives && lives->OnBeforePopup(this, m_mainFrame.get(), KvCefStandinString(url), window_info))
        return;
    // Windows are made on the player's thread alone: popups are windowless.
    int identifier;
    {
        std::lock_guard<std::mutex> guard(s_browsersLock);
        identifier = s_nextIdentifier++;
    }
    CefRefPtr<KvCefStandinBrowser> popup(new KvCefStandinBrowser(identifier, m_client, nullptr));
    {
        std::lock_guard<std::mutex> guard(s_browsersLock);
        s_browsers[identifier] = popup.get();
    }
    // In this order, as the client must have met the popup before it is asked about the popup's
    // first URL. The client may close it at once; navigate then returns early.
    popup->created();
    popup->navigate(url, true, true);
}

// Does not start an engine, as a fresh one would have no page to show. If there is nothing to
// read, the visitor is not called.
void KvCefStandinBrowser::source(CefRefPtr<CefStringVisitor> visitor) {
    std::string text;
    if (!closed() && m_engine && m_engine->source(text))
        visitor->Visit(KvCefStandinString(text));
}

// Runs a script and sends the client a "cefbrowser_result" message: argument 0 tells whether it
// ran, argument 1 holds its value. An engine is started if needed, so scripts work before any page
// is loaded.
void KvCefStandinBrowser::evaluate(const std::string &script) {
    std::string value;
    bool defined = false;
    bool ok = !closed() && ensureEngine() && m_engine->evaluate(script, value, defined);
    // Tested again, as the browser may have been closed from another thread while the script ran;
    // the client then gets no answer.
    if (closed())
        return;
    CefRefPtr<CefProcessMessage> result = KvCefStandinMessage(KvCefStandinString("cefbrowser_result"));
    CefRefPtr<CefListValue> arguments = result->GetArgumentList();
    arguments->SetBool(0, ok);
    // A whole 32-bit number answers as an integer, anything else as text.
    char *end = nullptr;
    long number = ok && !value.empty() ? std::strtol(value.c_str(), &end, 10) : 0;
    // Turning the number back into text must give the same characters, so "42" is sent as an
    // integer but "007", "+5" and "1.5" stay text. "3000000000" stays text too: it is either out
    // of range or, where long has 32 bits, cut to another number. With an empty value, end is
    // still null.
    if (ok && end != nullptr && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX &&
        std::to_string(number) == value)
        arguments->SetInt(1, int(number));
    else
        arguments->SetString(1, KvCefStandinString(ok ? value : std::string()));
    m_client->OnProcessMessageReceived(this, PID_RENDERER, result);
}

bool KvCefStandinBrowser::SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message) {
    if (target != PID_RENDERER || !message || closed())
        return false;
    std::string name = message->GetName().ToUTF8();
    // The posted work and the record use this copy, not the caller's list.
    CefRefPtr<CefListValue> arguments = message->GetArgumentList()->Copy();
    KvCefStandinRecordMessage(name + Described(arguments));
    CefRefPtr<KvCefStandinBrowser> self(this);
    if (name == "cefbrowser_request_execute_script") {
        std::string script = arguments->GetString(0).ToUTF8();
        return KvCefStandinPost([self, script] { self->evaluate(script); });
    }
    if (name == "cebrowser_request_set_js_handler_list") {
        CefRefPtr<CefListValue> names = arguments->GetList(0);
        std::vector<std::string> handlers;
        for (size_t i = 0; names && i < names->GetSize(); i++)
            handlers.push_back(names->GetString(i).ToUTF8());
        // At a load's start the list must be known before the page's
        // scripts run, so it is taken at once there.
        auto take = [self, handlers] { self->m_handlers = handlers; };
        if (KvCefStandinOnUiThread()) {
            take();
            return true;
        }
        return KvCefStandinPost(take);
    }
    return true;
}

// --- test entries and what a user does ------------------------------------------
void KvCefStandinBrowser::clickLink(const std::string &url, bool new_window) {
    if (new_window)
        openPopup(url);
    else
        navigate(url, true, true);
}

// The handler edits the menu in place, so the text shows what is left after the client's changes.
// Without a handler it is the full standard menu.
std::string KvCefStandinBrowser::contextMenu() {
    CefRefPtr<MenuModel> menu = StandardMenu();
    if (CefRefPtr<CefContextMenuHandler> handler = m_client ? m_client->GetContextMenuHandler() : nullptr)
        handler->OnBeforeContextMenu(this, m_mainFrame.get(), new EmptyParams(), menu.get());
    return menu->describe("");
}

// True means the client refused the drag. Without a handler nothing refuses it.
bool KvCefStandinBrowser::dragOver() {
    CefRefPtr<CefDragHandler> handler = m_client ? m_client->GetDragHandler() : nullptr;
    return handler && handler->OnDragEnter(this, new EmptyDragData(), 0xFFFFFFFF);
}

KV_CEF_STANDIN_EXPORT int cef_browser_host_create_browser(const cef_window_info_t *window_info, CefClient *client,
                                                          const cef_string_t *url, const cef_browser_settings_t *,
                                                          void *) {
    if (window_info == nullptr || client == nullptr || !KvCefStandinRunning())
        return 0;
    void *window = nullptr;
    const KvCefStandinHostCalls *host = KvCefStandinHost();
    // A window is made only when rendering is windowed and a parent is given, and it is made here,
    // on the caller's thread. Without a parent the browser has no window, and no host is needed.
    if (!window_info->windowless_rendering_enabled && window_info->parent_window != nullptr) {
        if (host == nullptr)
            return 0;
        window = host->createBrowserWindow(window_info->parent_window, window_info->style, window_info->x,
                                           window_info->y, window_info->width, window_info->height);
        if (window == nullptr)
            return 0;
    }
    int identifier;
    {
        std::lock_guard<std::mutex> guard(s_browsersLock);
        identifier = s_nextIdentifier++;
    }
    CefRefPtr<KvCefStandinBrowser> browser(new KvCefStandinBrowser(identifier, client, window));
    {
        std::lock_guard<std::mutex> guard(s_browsersLock);
        s_browsers[identifier] = browser.get();
    }
    // Copied now, as the caller's string need not last until the task runs. A null or empty URL
    // gives a browser with no page and an empty history.
    std::string start = url != nullptr ? CefString(url).ToUTF8() : std::string();
    return KvCefStandinPost([browser, start] {
        browser->created();
        if (!start.empty())
            browser->navigate(start, false, true);
    });
}

KV_CEF_STANDIN_EXPORT void kv_cef_standin_test_click_link(int browser, const char *url, int new_window) {
    CefRefPtr<KvCefStandinBrowser> found = KvCefStandinBrowser::Find(browser);
    std::string text = url != nullptr ? url : "";
    // The task may refer to local variables, as this call returns only after it has run. An
    // unknown browser is ignored.
    if (found)
        KvCefStandinRunAndWait([&] { found->clickLink(text, new_window != 0); });
}

KV_CEF_STANDIN_EXPORT const char *kv_cef_standin_test_context_menu(int browser) {
    // Keeps the text behind the returned pointer, one per thread. The pointer holds until the same
    // thread calls this again.
    static thread_local std::string s_menu;
    CefRefPtr<KvCefStandinBrowser> found = KvCefStandinBrowser::Find(browser);
    // The task fills a local and not s_menu: a thread_local named inside it would be the copy of
    // the thread that runs the task, not the caller's.
    std::string menu;
    if (found)
        KvCefStandinRunAndWait([&] { menu = found->contextMenu(); });
    s_menu = menu;
    return s_menu.c_str();
}

// Gives 1 if the client refused the drag, and 0 if it did not or the browser is unknown.
KV_CEF_STANDIN_EXPORT int kv_cef_standin_test_drag(int browser) {
    CefRefPtr<KvCefStandinBrowser> found = KvCefStandinBrowser::Find(browser);
    bool refused = false;
    if (found)
        KvCefStandinRunAndWait([&] { refused = found->dragOver(); });
    return refused ? 1 : 0;
}
