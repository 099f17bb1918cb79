/*
 * Turns the events a page program reports into frame state, history and delegate calls for its web
 * view. The engine's wake-ups queue a main-thread callback, which visits the live views and lets
 * each drain its own engine through handle(). In the other direction, URL loads pass through
 * navigate(), which asks the policy delegate, stops the running load and numbers the new one, so
 * that late load events of an older number can be told apart. Delegates may re-enter a view or let
 * it go in the middle of an event, hence the held references, copied lists and repeated checks.
 */
#include "platform/macos/standin/webkit_standin.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "browser/page-standin/page_engine.h"
#include "platform/macos/entry/mac_event_wait.h"
#include "platform/macos/standin/window_view_standin.h"

namespace {

const char kDefaultUserAgent[] = "Mozilla/5.0 (Macintosh) Halvex page engine";
const char kCancelled[] = "cancelled";
const char kProgramEnded[] = "The page's program ended.";
constexpr uint32_t kWhite = 0xFFFFFFFF;

// The views alive, so that a queued dispatch never reaches one that went.
std::vector<KvStandinWebView *> &LiveViews() {
    // Borrowed pointers: the constructor adds a view and the destructor removes it.
    static std::vector<KvStandinWebView *> s_views;
    return s_views;
}

// Set from the first wake-up until the queued callback starts to run; shared between the reader
// thread and the main thread.
std::atomic<bool> s_dispatchQueued{false};

void DispatchOnMainThread(void *) {
    KvStandinWebViewDispatchEvents();
}

// Called on the page engine's reader thread.
void Wake() {
    // exchange returns the old value, so three wake-ups before the main thread gets to run queue
    // one callback, not three.
    if (!s_dispatchQueued.exchange(true))
        KvPlatformCallbackOnMainThread(DispatchOnMainThread, nullptr);
}

enum { kStarted, kChanged, kFinished };

} // namespace

std::shared_ptr<const KvStandinNumber> KvStandinNumber::numberWithBool(bool value) {
    static const std::shared_ptr<const KvStandinNumber> s_yes(new KvStandinNumber("c", 1));
    static const std::shared_ptr<const KvStandinNumber> s_no(new KvStandinNumber("c", 0));
    return value ? s_yes : s_no;
}

std::shared_ptr<const KvStandinNumber> KvStandinNumber::numberWithInt(int32_t value) {
    // The constructor is private, out of reach of make_shared, so the pointer is built from a
    // plain new.
    return std::shared_ptr<const KvStandinNumber>(new KvStandinNumber("i", value));
}

std::shared_ptr<const KvStandinNumber> KvStandinNumber::numberWithDouble(double value) {
    return std::shared_ptr<const KvStandinNumber>(new KvStandinNumber("d", value));
}

// --- frames ---------------------------------------------------------------

KvStandinWebFrame::~KvStandinWebFrame() {
    // A child's own destructor deletes its children in turn, so frame pointers kept elsewhere into
    // this subtree are dead afterwards.
    for (KvStandinWebFrame *child : m_children)
        delete child;
    // Only the main frame is given a context, at its first commit; child frames keep null.
    if (m_context != nullptr)
        JSGlobalContextRelease(m_context);
}

void KvStandinWebFrame::loadRequest(const KvStandinURLRequest &request) {
    m_view->navigate(request, true);
}

void KvStandinWebFrame::loadHTMLString(const std::string &html, const std::string &baseURL) {
    m_view->loadHTML(html, baseURL);
}

void KvStandinWebFrame::stopLoading() {
    m_view->stop();
}

void KvStandinWebFrame::reload() {
    // With an empty history the index and the size are both 0, so nothing is loaded. A reload is
    // not recorded, which keeps the entry from appearing twice.
    if (m_view->m_historyIndex < m_view->m_history.size())
        m_view->navigate(m_view->m_history[m_view->m_historyIndex].request, false);
}

KvStandinWebFrame *KvStandinWebFrameAddChildForTests(KvStandinWebFrame *parent) {
    auto *child = new KvStandinWebFrame(parent->m_view);
    // The parent owns the child from here on. frameForId makes its frames this way too.
    parent->m_children.push_back(child);
    return child;
}

void KvStandinWebFrameSetDataSourceForTests(KvStandinWebFrame *frame, const KvStandinWebDataSource &source) {
    // dataSource() returns null until this flag is set, whatever the source holds.
    frame->m_committed = true;
    frame->m_dataSource = source;
}

// --- the view -------------------------------------------------------------

KvStandinWebView::KvStandinWebView(const KvRectangle &frame)
    : m_native(KvStandinNativeViewCreate(frame)), m_mainFrame(new KvStandinWebFrame(this)) {
    // No layout here: a page is a white area.
    KvStandinNativeViewSetFillColor(m_native, kWhite);
    LiveViews().push_back(this);
}

KvStandinWebView::~KvStandinWebView() {
    // The view leaves the list before anything is torn down, so a dispatch walking its copy of the
    // list skips it.
    LiveViews().erase(std::find(LiveViews().begin(), LiveViews().end(), this));
    m_scriptValues.clear();
    // The engine's callback points at this view, so the engine goes while the frames its events
    // would touch still exist.
    m_engine.reset();
    delete m_mainFrame;
    KvStandinNativeViewRemoveFromSuperview(m_native);
    KvStandinNativeViewRelease(m_native);
}

void KvStandinWebView::release() {
    // The count starts at 1 for the creator. After the last release the object is gone, so a
    // caller must not touch it again without a reference of its own.
    if (--m_references == 0)
        delete this;
}

void KvStandinWebView::setFrame(const KvRectangle &frame) {
    KvStandinNativeViewSetFrame(m_native, frame);
}

KvRectangle KvStandinWebView::frame() const {
    return KvStandinNativeViewGetFrame(m_native);
}

void KvStandinWebView::setHidden(bool hidden) {
    KvStandinNativeViewSetHidden(m_native, hidden);
}

bool KvStandinWebView::isHidden() const {
    return KvStandinNativeViewIsHidden(m_native);
}

bool KvStandinWebView::hitTest(double x, double y) {
    KvRectangle area = frame();
    // Left and bottom edges are inside, right and top edges outside: with x 10 and width 100, 10
    // hits and 110 does not, so adjoining views never share a point.
    return x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
}

std::string KvStandinWebView::mainFrameURL() const {
    return m_mainFrame->m_provisional ? m_mainFrame->m_provisionalSource.request.url : m_mainFrameURL;
}

void KvStandinWebView::addProgressObserver(KvStandinWebProgressObserver *observer) {
    m_progressObservers.push_back(observer);
}

void KvStandinWebView::removeProgressObserver(KvStandinWebProgressObserver *observer) {
    // Removes every entry of this observer; one that was never added changes nothing.
    m_progressObservers.erase(std::remove(m_progressObservers.begin(), m_progressObservers.end(), observer),
                              m_progressObservers.end());
}

void KvStandinWebView::notifyProgress(int which) {
    // Observers may add or remove others while being called. The walk uses a copy, and the lookup
    // below skips those removed meanwhile; those added wait for the next notification.
    std::vector<KvStandinWebProgressObserver *> observers = m_progressObservers;
    for (KvStandinWebProgressObserver *observer : observers) {
        if (std::find(m_progressObservers.begin(), m_progressObservers.end(), observer) == m_progressObservers.end())
            continue;
        if (which == kStarted)
            observer->progressStarted(this);
        else if (which == kChanged)
            observer->progressEstimateChanged(this);
        else
            observer->progressFinished(this);
    }
}

// True when a live engine is in place on return. A dead one is replaced only while no evaluate
// call is on the stack, because replacing it would free the engine under that call.
bool KvStandinWebView::ensureEngine() {
    if (m_engine && m_engine->alive())
        return true;
    // A request still waits on the program that went.
    if (m_requests > 0)
        return false;
    // Wake only queues a dispatch for later, whereas the second callback drains this view's events
    // directly.
    m_engine.reset(KvPageEngine::Start(Wake, [this] { dispatchEvents(); }));
    return m_engine != nullptr;
}

void KvStandinWebView::setWindowScriptValue(std::shared_ptr<KvStandinWebScriptInterface> value,
                                            const std::string &key) {
    for (auto &entry : m_scriptValues)
        if (entry.first == key) {
            // Page calls look their target up by key when they arrive, so swapping the entry
            // redirects later calls without another install.
            entry.second = std::move(value);
            return;
        }
    m_scriptValues.emplace_back(key, std::move(value));
    if (ensureEngine())
        m_engine->install(key);
}

std::optional<std::string> KvStandinWebView::stringByEvaluatingJavaScriptFromString(const std::string &script) {
    std::string value;
    bool defined = false;
    if (!ensureEngine())
        return std::nullopt;
    // The page's alerts and commits are answered while it evaluates.
    retain();
    // While this is above zero, neither ensureEngine nor dispatchEvents resets the engine that
    // evaluate is running in.
    m_requests++;
    bool evaluated = m_engine->evaluate(script, value, defined);
    m_requests--;
    // This may delete the view, so only locals are used from here on.
    release();
    if (!evaluated)
        return std::nullopt;
    // An undefined result becomes an empty string; nullopt is kept for a script that could not be
    // evaluated.
    return defined ? value : std::string();
}

// Every load is a navigation action the policy delegate decides on first.
void KvStandinWebView::navigate(const KvStandinURLRequest &request, bool record) {
    // The listener starts undecided and lives on this stack frame: a delegate has to call use()
    // before it returns, and one that makes no decision blocks the load just as ignore() does.
    KvStandinWebPolicyDecisionListener listener;
    if (m_policyDelegate != nullptr)
        m_policyDelegate->decidePolicyForNavigationAction(this, request, m_mainFrame, listener);
    else
        listener.use();
    if (!listener.used() || !ensureEngine())
        return;
    // Stopping comes after the decision, so a refused navigation leaves the running load alone.
    stop();
    // If load 4 is running, stop() moves the number to 5 and this line to 6, so whatever is still
    // reported for 4 no longer matches.
    m_currentLoad++;
    m_loadingRequest = request;
    // Read only when the load commits, in newMainDocument, so a load that fails first leaves no
    // history entry.
    m_recordLoad = record;
    // Choosing between a string and a char array yields a temporary; binding it to a const
    // reference keeps it alive until the function ends.
    const std::string &agent = m_customUserAgent.empty() ? kDefaultUserAgent : m_customUserAgent;
    // A program that went since the last request is started afresh.
    if (!m_engine->load(m_currentLoad, request.url, !request.fromPage, agent) && ensureEngine())
        m_engine->load(m_currentLoad, request.url, !request.fromPage, agent);
}

// Unlike navigate(), this does not ask the policy delegate.
void KvStandinWebView::loadHTML(const std::string &html, const std::string &baseURL) {
    if (!ensureEngine())
        return;
    stop();
    m_currentLoad++;
    m_loadingRequest = {baseURL, true};
    // The document gets no history entry, so going back or forward does not return to it.
    m_recordLoad = false;
    const std::string &agent = m_customUserAgent.empty() ? kDefaultUserAgent : m_customUserAgent;
    if (!m_engine->loadHTML(m_currentLoad, html, baseURL, agent) && ensureEngine())
        m_engine->loadHTML(m_currentLoad, html, baseURL, agent);
}

void KvStandinWebView::stop() {
    if (!m_mainLoading)
        return;
    // What the program still reports of this load is dropped.
    m_currentLoad++;
    std::string error = kCancelled;
    endMainLoad(&error);
}

bool KvStandinWebView::goBack() {
    historyStep(-1);
    return true;
}

bool KvStandinWebView::goForward() {
    historyStep(1);
    return true;
}

void KvStandinWebView::historyStep(int32_t steps) {
    // Signed and wide, so that a step back from index 0 gives -1 instead of wrapping round. With
    // three entries, a step of 1 from index 1 reaches 2, and another gives 3 and is ignored.
    int64_t index = int64_t(m_historyIndex) + steps;
    if (steps == 0 || index < 0 || index >= int64_t(m_history.size()))
        return;
    m_historyIndex = size_t(index);
    // Not recorded, so the commit keeps the entries after this one and going forward stays
    // possible.
    navigate(m_history[m_historyIndex].request, false);
}

KvStandinWebFrame *KvStandinWebView::frameForId(uint32_t id, bool make) {
    // Id 0 is the main frame, which is not listed in m_subFrames.
    if (id == 0)
        return m_mainFrame;
    for (auto &entry : m_subFrames)
        if (entry.first == id)
            return entry.second;
    // Events other than a provisional start pass false here, so one for an unknown frame is
    // dropped rather than creating it.
    if (!make)
        return nullptr;
    // The main frame owns the new frame through its children; m_subFrames only maps the id to it.
    KvStandinWebFrame *frame = KvStandinWebFrameAddChildForTests(m_mainFrame);
    m_subFrames.emplace_back(id, frame);
    return frame;
}

// Clears what belonged to the old page. It runs at the main frame's commit before the delegate is
// told, so the script values the delegate then sets belong to the new page and survive.
void KvStandinWebView::newMainDocument(const KvStandinURLRequest &request) {
    for (KvStandinWebFrame *child : m_mainFrame->m_children)
        delete child;
    m_mainFrame->m_children.clear();
    // Has to go together with the children, since its entries point at the frames just deleted.
    m_subFrames.clear();
    m_scriptValues.clear();
    if (m_mainFrame->m_context != nullptr)
        JSGlobalContextRelease(m_mainFrame->m_context);
    m_mainFrame->m_context = KvStandinJSGlobalContextCreateWithoutHost();
    m_mainFrameURL = request.url;
    if (m_recordLoad) {
        // Entries after the current one are dropped: with A, B, C and index 0, committing D leaves
        // A, D and index 1. An empty list is skipped because resizing it to 1 would create a blank
        // entry.
        if (!m_history.empty())
            m_history.resize(m_historyIndex + 1);
        m_history.push_back({request});
        m_historyIndex = m_history.size() - 1;
    }
}

// The main frame's load ends; a failure names its error.
void KvStandinWebView::endMainLoad(const std::string *error) {
    // Cleared before the delegate is called, so a stopLoading() from inside the failure callback
    // finds nothing to stop.
    m_mainLoading = false;
    if (error != nullptr && m_frameLoadDelegate != nullptr) {
        KvStandinWebError failure{*error};
        if (m_mainFrame->m_provisional) {
            // Tells which failure to report, and is cleared first so that mainFrameURL() already
            // gives the committed page's URL inside the callback.
            m_mainFrame->m_provisional = false;
            m_frameLoadDelegate->didFailProvisionalLoadWithError(this, failure, m_mainFrame);
        } else
            m_frameLoadDelegate->didFailLoadWithError(this, failure, m_mainFrame);
    }
    m_mainFrame->m_provisional = false;
    m_mainFrame->m_dataSource.loading = false;
    m_estimatedProgress = error != nullptr ? 0 : 1;
    // Observers hear of the end on success and failure alike; the estimate, 1 or 0, tells them
    // which.
    notifyProgress(kFinished);
}

KvStandinWebScriptValue KvStandinWebView::scriptValue(const KvPageValue &value) {
    KvStandinWebScriptValue result;
    switch (value.tag) {
    case kKvPageValueNull:
        result.kind = KvStandinWebScriptValue::kNull;
        break;
    case kKvPageValueBoolean:
        result.kind = KvStandinWebScriptValue::kNumber;
        // Uses the shared boolean objects, so true stays distinct from the integer 1 for the
        // receiver.
        result.number = KvStandinNumber::numberWithBool(value.boolean);
        break;
    case kKvPageValueInteger:
        result.kind = KvStandinWebScriptValue::kNumber;
        result.number = KvStandinNumber::numberWithInt(value.integer);
        break;
    case kKvPageValueDouble:
        result.kind = KvStandinWebScriptValue::kNumber;
        result.number = KvStandinNumber::numberWithDouble(value.number);
        break;
    case kKvPageValueString:
        result.kind = KvStandinWebScriptValue::kString;
        result.string = value.text;
        break;
    case kKvPageValueObject:
        result.kind = KvStandinWebScriptValue::kWebScriptObject;
        // For this tag jsValue returns what JSObjectMake made, so casting the value reference back
        // to an object reference is valid.
        result.object = const_cast<JSObjectRef>(jsValue(value));
        break;
    default:
        break;
    }
    return result;
}

// The page's value rebuilt in the main frame's global context.
JSValueRef KvStandinWebView::jsValue(const KvPageValue &value) {
    JSContextRef context = m_mainFrame->m_context;
    switch (value.tag) {
    case kKvPageValueNull:
        return JSValueMakeNull(context);
    case kKvPageValueBoolean:
        return JSValueMakeBoolean(context, value.boolean);
    case kKvPageValueInteger:
        return JSValueMakeNumber(context, value.integer);
    case kKvPageValueDouble:
        return JSValueMakeNumber(context, value.number);
    case kKvPageValueString: {
        CFStringRef text = CFStringCreateWithCString(nullptr, value.text.c_str(), kCFStringEncodingUTF8);
        JSStringRef string = JSStringCreateWithCFString(text);
        JSValueRef made = JSValueMakeString(context, string);
        // The value keeps its own hold on the characters, so the reference from the create call is
        // given back here.
        JSStringRelease(string);
        // CFRelease must not be given null, which the create call returns when it cannot convert
        // the text.
        if (text != nullptr)
            CFRelease(text);
        return made;
    }
    case kKvPageValueObject: {
        JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
        // names and members run in parallel, one name for each member. A member that is itself an
        // object is rebuilt by the recursive call: {a: 1, b: {c: 2}} makes the inner object while
        // b is being set.
        for (size_t i = 0; i < value.members.size(); i++) {
            CFStringRef text = CFStringCreateWithCString(nullptr, value.names[i].c_str(), kCFStringEncodingUTF8);
            JSStringRef name = JSStringCreateWithCFString(text);
            JSObjectSetProperty(context, object, name, jsValue(value.members[i]), 0, nullptr);
            JSStringRelease(name);
            if (text != nullptr)
                CFRelease(text);
        }
        return object;
    }
    default:
        return JSValueMakeUndefined(context);
    }
}

void KvStandinWebView::pageNavigation(const KvPageEvent &event) {
    // Marked as the page's own request, which limits what files it may read.
    KvStandinURLRequest request{event.text, true};
    // Without the flag the request loads in this view; with it a new window is wanted, and the
    // request is dropped if there is no UI delegate.
    if (!event.flag) {
        navigate(request, true);
        return;
    }
    // Script-opened windows are the UI delegate's to make (and load).
    if (m_uiDelegate != nullptr)
        m_uiDelegate->createWebViewWithRequest(this, request);
}

void KvStandinWebViewClickLink(KvStandinWebView *view, const std::string &url, bool newWindow) {
    KvStandinURLRequest request{url, true};
    if (!newWindow) {
        view->navigate(request, true);
        return;
    }
    KvStandinWebPolicyDecisionListener listener;
    if (view->m_policyDelegate != nullptr)
        view->m_policyDelegate->decidePolicyForNewWindowAction(view, request, "_blank", listener);
}

uint32_t KvStandinWebViewDragOver(KvStandinWebView *view) {
    // Without a UI delegate every bit is set, so no operation is masked out.
    return view->m_uiDelegate != nullptr ? view->m_uiDelegate->dragDestinationActionMask(view) : ~0u;
}

void KvStandinWebViewSetMainFrameURLForTests(KvStandinWebView *view, const std::string &url) {
    view->m_mainFrameURL = url;
}

void KvStandinWebView::handle(KvPageEvent &event) {
    // Only the load events consult this. Page calls, dialogs, navigations and history steps are
    // handled whatever load number they carry.
    bool current = event.load == m_currentLoad;
    switch (event.kind) {
    case KvPageEvent::kProvisionalStart: {
        if (!current)
            return;
        KvStandinWebFrame *frame = frameForId(event.frame, true);
        frame->m_provisional = true;
        frame->m_provisionalSource = KvStandinWebDataSource();
        // The URL is the one the program reports, while the origin mark comes from the request
        // that began the load. All of this is filled in before the delegate can ask for the
        // provisional source.
        frame->m_provisionalSource.initialRequest = {event.text, m_loadingRequest.fromPage};
        frame->m_provisionalSource.request = frame->m_provisionalSource.initialRequest;
        frame->m_provisionalSource.loading = true;
        if (event.frame == 0)
            m_mainLoading = true;
        if (m_frameLoadDelegate != nullptr)
            m_frameLoadDelegate->didStartProvisionalLoadForFrame(this, frame);
        if (event.frame == 0) {
            m_estimatedProgress = 0;
            notifyProgress(kStarted);
        }
        return;
    }
    case KvPageEvent::kProgress:
        // The number counts thousandths, so 250 becomes 0.25. Values from 1000 up are ignored
        // because endMainLoad sets the final 1 itself.
        if (current && m_mainLoading && event.number < 1000) {
            m_estimatedProgress = event.number / 1000.0;
            notifyProgress(kChanged);
        }
        return;
    case KvPageEvent::kProvisionalFailed: {
        // Null for a stale load as well as for a frame that never started.
        KvStandinWebFrame *frame = current ? frameForId(event.frame, false) : nullptr;
        if (frame == nullptr)
            return;
        if (event.frame == 0) {
            endMainLoad(&event.text);
            return;
        }
        frame->m_provisional = false;
        if (m_frameLoadDelegate != nullptr)
            m_frameLoadDelegate->didFailProvisionalLoadWithError(this, {event.text}, frame);
        return;
    }
    case KvPageEvent::kCommitted: {
        // A commit of a stale load skips the frame changes but still reaches resume below, as the
        // page waits on that token.
        KvStandinWebFrame *frame = current ? frameForId(event.frame, false) : nullptr;
        if (frame != nullptr) {
            // Goes first because it deletes the old child frames and script values; the main frame
            // itself stays, so frame remains valid.
            if (event.frame == 0)
                newMainDocument(frame->m_provisionalSource.initialRequest);
            frame->m_provisional = false;
            frame->m_committed = true;
            frame->m_dataSource = frame->m_provisionalSource;
            if (m_frameLoadDelegate != nullptr)
                m_frameLoadDelegate->didCommitLoadForFrame(this, frame);
        }
        // The page goes on once its window has what the delegate set.
        if (m_engine)
            m_engine->resume(event.token);
        return;
    }
    case KvPageEvent::kFinished: {
        KvStandinWebFrame *frame = current ? frameForId(event.frame, false) : nullptr;
        if (frame == nullptr)
            return;
        // The delegate hears of the finish first; for the main frame the progress observers follow
        // through endMainLoad.
        frame->m_dataSource.loading = false;
        if (m_frameLoadDelegate != nullptr)
            m_frameLoadDelegate->didFinishLoadForFrame(this, frame);
        if (event.frame == 0)
            endMainLoad(nullptr);
        return;
    }
    case KvPageEvent::kPageCall: {
        // A shared copy keeps the object alive during the call, even if the call replaces or
        // clears the view's script values.
        std::shared_ptr<KvStandinWebScriptInterface> target;
        for (auto &entry : m_scriptValues)
            if (entry.first == event.name)
                target = entry.second;
        if (!target)
            return;
        std::vector<KvStandinWebScriptValue> arguments;
        for (const KvPageValue &value : event.values)
            arguments.push_back(scriptValue(value));
        target->invokeUndefinedMethodFromWebScript(event.text, arguments);
        return;
    }
    case KvPageEvent::kNavigate:
        pageNavigation(event);
        return;
    case KvPageEvent::kAlert:
        // The page stays held until the delegate returns. The engine is checked again afterwards
        // because handling the alert may have ended it.
        if (m_uiDelegate != nullptr)
            m_uiDelegate->runJavaScriptAlertPanelWithMessage(this, event.text);
        if (m_engine)
            m_engine->resume(event.token);
        return;
    case KvPageEvent::kConfirm: {
        // With no UI delegate the answer is false, as if the user had declined.
        bool chosen = m_uiDelegate != nullptr && m_uiDelegate->runJavaScriptConfirmPanelWithMessage(this, event.text);
        if (m_engine)
            m_engine->resume(event.token, chosen);
        return;
    }
    case KvPageEvent::kHistory:
        historyStep(event.number);
        return;
    // No delegate here answers an authentication request.
    case KvPageEvent::kAuth:
        m_engine->credentials(event.token, false, std::string(), std::string());
        return;
    case KvPageEvent::kGone:
        // A main load still under way is ended as a failure, so delegates and observers are not
        // left waiting for a finish.
        if (m_mainLoading) {
            std::string error = kProgramEnded;
            endMainLoad(&error);
        }
        return;
    }
}

void KvStandinWebView::dispatchEvents() {
    // A delegate may let the view go while it handles an event.
    retain();
    // Remembered to notice when handling an event replaces or drops the engine.
    KvPageEngine *engine = m_engine.get();
    KvPageEvent event;
    // The reference held here counts as one, so a count of 1 means everybody else let go and the
    // rest is not delivered. The engine comparison comes before takeEvent, so a replaced engine is
    // not called.
    while (m_references > 1 && m_engine.get() == engine && engine != nullptr && engine->takeEvent(event)) {
        // Read beforehand, since handle() takes the event by a reference it may change.
        bool gone = event.kind == KvPageEvent::kGone;
        handle(event);
        if (gone) {
            // The next load starts a new program; one still asked stays
            // until its request returns.
            if (m_requests == 0 && m_engine.get() == engine)
                m_engine.reset();
            break;
        }
    }
    release();
}

void KvStandinWebViewDispatchEvents() {
    // Cleared before draining: an event that arrives during the walk then queues another callback,
    // whereas clearing it afterwards could leave that event undelivered.
    s_dispatchQueued = false;
    // Handlers may create or delete views, so the walk uses a copy and looks each view up in the
    // real list before touching it.
    std::vector<KvStandinWebView *> views = LiveViews();
    for (KvStandinWebView *view : views)
        if (std::find(LiveViews().begin(), LiveViews().end(), view) != LiveViews().end())
            view->dispatchEvents();
}
