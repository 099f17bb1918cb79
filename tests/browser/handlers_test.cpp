// The exported browser functions over a double browser and over null, the
// handler setters' adapters, and navigation requests.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/browser/browser_double.h"
#include "tests/browser/counting_allocator.h"

namespace {

// Checks the exported browser and navigation request functions against doubles that record what
// reaches them and answer as told. Events go the other way: a test raises one on the double, the
// adapter made by a setter passes it to a plain callback, and the callback writes into the test's
// own storage through its context pointer, with NavigationCall holding the arguments of one
// navigation event. The forwarder table serves two tests, one with a live browser and one with
// null. Another test counts blocks to show that adapters go away when replaced and when the
// browser dies.
struct NavigationCall {
    KvBrowserRef browser;
    int eventType;
    int state;
    bool isFrame;
    std::string url;
    bool hasError;
    std::string error;
};

// The texts are copied so they can be compared after the callback has returned. A null error
// becomes an empty string, since std::string cannot be built from null, and hasError keeps the two
// apart.
void RecordNavigation(void *context, KvBrowserRef browser, KvBrowserNavigationEventType event_type,
                      KvBrowserNavigationState state, bool is_frame, const char *url, const char *error) {
    static_cast<std::vector<NavigationCall> *>(context)->push_back(
        {browser, event_type, state, is_frame, url, error != nullptr, error != nullptr ? error : ""});
}

TEST(NavigationAdapter, EachEventGivesItsPairAndOnlyFailuresAnError) {
    auto *browser = new BrowserDouble();
    std::vector<NavigationCall> calls;
    ASSERT_TRUE(KvBrowserSetNavigationHandler(browser, RecordNavigation, &calls));
    // The two numbers are the event type, 0 for navigation and 1 for document load, and the state:
    // 0 begin, 1 complete, 2 failed, 3 request unhandled. State 3 appears with type 0 only.
    struct Case {
        std::function<void()> raise;
        int eventType;
        int state;
        bool hasError;
    } cases[] = {
        {[&] { browser->onNavigationBegin(false, "u"); }, 0, 0, false},
        {[&] { browser->onNavigationComplete(true, "u"); }, 0, 1, false},
        {[&] { browser->onNavigationFailed(false, "u", "e"); }, 0, 2, true},
        {[&] { browser->onDocumentLoadBegin(true, "u"); }, 1, 0, false},
        {[&] { browser->onDocumentLoadComplete(false, "u"); }, 1, 1, false},
        {[&] { browser->onDocumentLoadFailed(true, "u", "e"); }, 1, 2, true},
        {[&] { browser->onNavigationRequestUnhandled(false, "u"); }, 0, 3, false},
    };
    for (size_t index = 0; index < std::size(cases); index++) {
        SCOPED_TRACE(index);
        // Emptied for each row, so a size of 1 proves that one event makes exactly one callback.
        calls.clear();
        cases[index].raise();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].browser, browser);
        EXPECT_EQ(calls[0].eventType, cases[index].eventType);
        EXPECT_EQ(calls[0].state, cases[index].state);
        // The rows alternate between false and true for is_frame, starting with false, so an odd
        // index means a frame. A new row has to keep that pattern.
        EXPECT_EQ(calls[0].isFrame, index % 2 == 1);
        EXPECT_EQ(calls[0].url, "u");
        EXPECT_EQ(calls[0].hasError, cases[index].hasError);
        EXPECT_EQ(calls[0].error, cases[index].hasError ? "e" : "");
    }
    KvBrowserRelease(browser);
}

// Takes the request by returning true, which onNavigationRequest passes back to whoever raised it.
// The URL is a string the caller owns, so it is copied into the context and then deleted.
bool AnswerRequest(void *context, KvBrowserRef, KvBrowserNavigationRequestRef request) {
    char *url = nullptr;
    // EXPECT is used because ASSERT returns without a value and cannot compile in a function that
    // returns bool.
    EXPECT_TRUE(KvBrowserNavigationRequestGetURL(request, &url));
    *static_cast<std::string *>(context) = url;
    KvCStringDelete(url);
    return true;
}

// Writes the handler name and the list's size, so a call of "handler" with two parameters gives
// "handler 2".
void RecordJavaScript(void *context, KvBrowserRef, const char *handler, KvBrowserListRef parameters) {
    uint32_t size = 0;
    KvBrowserListGetSize(parameters, &size);
    *static_cast<std::string *>(context) = std::string(handler) + " " + std::to_string(size);
}

void RecordProgress(void *context, KvBrowserRef, const char *url, int32_t progress) {
    *static_cast<std::string *>(context) = std::string(url) + " " + std::to_string(progress);
}

TEST(BrowserEvents, EachReachesItsHandlerAndNoneWithoutOne) {
    auto *browser = new BrowserDouble();
    auto *request = NavigationRequestDouble::make("http://127.0.0.1/a", true, kKvBrowserNavigationTypeReload);
    KvBrowserListRef parameters = nullptr;
    // The size 2 given here is the number that comes back in the script text below.
    ASSERT_TRUE(KvBrowserListCreate(&parameters, 2));

    // No handler: nothing is called and a request is not taken.
    EXPECT_FALSE(browser->onNavigationRequest(request));
    browser->onNavigationBegin(false, "u");
    browser->onJavaScriptCall("h", parameters);
    browser->onProgressChanged("u", 5);

    std::string answer, script, progress;
    ASSERT_TRUE(KvBrowserSetNavigationRequestHandler(browser, AnswerRequest, &answer));
    ASSERT_TRUE(KvBrowserSetJavaScriptHandler(browser, RecordJavaScript, &script));
    ASSERT_TRUE(KvBrowserSetProgressHandler(browser, RecordProgress, &progress));
    // The true comes from AnswerRequest; the same event answered false above, when no handler was
    // set.
    EXPECT_TRUE(browser->onNavigationRequest(request));
    browser->onJavaScriptCall("handler", parameters);
    browser->onProgressChanged("http://127.0.0.1/b", 60);
    EXPECT_EQ(answer, "http://127.0.0.1/a");
    EXPECT_EQ(script, "handler 2");
    EXPECT_EQ(progress, "http://127.0.0.1/b 60");

    // A null callback clears the handler.
    ASSERT_TRUE(KvBrowserSetProgressHandler(browser, nullptr, nullptr));
    // Emptied first, so any text found afterwards could only come from the handler that was just
    // cleared.
    progress.clear();
    browser->onProgressChanged("u", 1);
    EXPECT_EQ(progress, "");

    // Raising events with the list and the request did not give them away; the test still owns
    // both and releases them itself.
    KvBrowserListRelease(parameters);
    KvBrowserNavigationRequestRelease(request);
    KvBrowserRelease(browser);
}

TEST(BrowserHandlers, SettingAgainReplacesTheAdapterAndTheLastReleaseFreesEverything) {
    CountingAllocator allocator;
    // The hooks go in before the browser is made and come out after its last release, so each
    // block is freed by the hooks that allocated it. Otherwise Deallocate would report a block it
    // does not know.
    allocator.install();
    int destroyed = BrowserDouble::destroyed;
    auto *browser = new BrowserDouble();
    std::vector<NavigationCall> first, second;
    std::string text;
    ASSERT_TRUE(KvBrowserSetNavigationHandler(browser, RecordNavigation, &first));
    // Two blocks: the browser and its navigation adapter. The vectors and the string use the
    // standard allocator and are not counted.
    EXPECT_EQ(allocator.liveBlocks(), 2u);
    ASSERT_TRUE(KvBrowserSetNavigationHandler(browser, RecordNavigation, &second));
    // The first adapter is freed; the browser holds the only reference.
    EXPECT_EQ(allocator.liveBlocks(), 2u);
    browser->onNavigationBegin(false, "u");
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), 1u);

    // An adapter that cannot be allocated leaves the handler as it was.
    allocator.failCall(1);
    // The adapter is the setter's next allocation, so this call fails. The adapter for second
    // stays in place, which the following event shows by raising its size to 2.
    EXPECT_FALSE(KvBrowserSetNavigationHandler(browser, RecordNavigation, &first));
    browser->onNavigationBegin(false, "u");
    EXPECT_EQ(second.size(), 2u);

    // No failNone() is needed before this: the call count has already passed the number that was
    // to fail.
    ASSERT_TRUE(KvBrowserSetNavigationRequestHandler(browser, AnswerRequest, &text));
    ASSERT_TRUE(KvBrowserSetJavaScriptHandler(browser, RecordJavaScript, &text));
    ASSERT_TRUE(KvBrowserSetProgressHandler(browser, RecordProgress, &text));
    // One block for the browser and one adapter for each of the four handlers make 5.
    EXPECT_EQ(allocator.liveBlocks(), 5u);
    // The count is now 2, so the first release must destroy nothing and the second must free the
    // browser together with its adapters.
    EXPECT_EQ(KvBrowserRetain(browser), browser);
    KvBrowserRelease(browser);
    EXPECT_EQ(BrowserDouble::destroyed, destroyed);
    KvBrowserRelease(browser);
    EXPECT_EQ(BrowserDouble::destroyed, destroyed + 1);
    EXPECT_EQ(allocator.liveBlocks(), 0u);
    allocator.uninstall();
}

// Every exported function that takes a browser, as a call on one.
struct Forwarder {
    const char *name;
    // Calls the function on the browser; true when it answered true.
    std::function<bool(KvBrowserRef)> call;
    // The double's record of the call.
    const char *recorded;
};

// Each call also checks the value that the double hands back, so true means both that the function
// answered true and that its out value arrived. The recorded text is the operation's name followed
// by its arguments, with properties as numbers: "setBoolProperty 18 true" therefore fixes the
// number of the property as well. Calls must also cope with a null browser, for which they have to
// give false.
const Forwarder kForwarders[] = {
    {"GetNativeLayer", [](KvBrowserRef b) { return KvBrowserGetNativeLayer(b) != nullptr; }, "getNativeLayer"},
    {"GetRect",
     [](KvBrowserRef b) {
         // The nines cannot be mistaken for the double's own rectangle, whose left is 1 and bottom
         // 4. This row has to stay ahead of SetRect, because the double keeps the rectangle it is
         // given.
         KvBrowserRect rect = {9, 9, 9, 9};
         bool ok = KvBrowserGetRect(b, rect);
         return ok && rect.left == 1 && rect.bottom == 4;
     },
     "getRect"},
    {"SetRect",
     [](KvBrowserRef b) {
         KvBrowserRect rect = {10, 20, 110, 220};
         return KvBrowserSetRect(b, rect);
     },
     "setRect"},
    {"GetBoolProperty",
     [](KvBrowserRef b) {
         // Starts false, so a true value can only have been written by the getter.
         bool value = false;
         return KvBrowserGetBoolProperty(b, kKvBrowserPropertyIsSecure, &value) && value;
     },
     "getBoolProperty 5"},
    {"SetBoolProperty", [](KvBrowserRef b) { return KvBrowserSetBoolProperty(b, kKvBrowserPropertyScrollCanBounce, true); },
     "setBoolProperty 18 true"},
    {"GetStringProperty",
     [](KvBrowserRef b) {
         // Starts null because the delete below runs even when the getter answered false and wrote
         // nothing. The comparison is skipped in that case.
         char *value = nullptr;
         bool ok = KvBrowserGetStringProperty(b, kKvBrowserPropertyUrl, &value);
         ok = ok && KvCStringIsEqual(value, "text");
         KvCStringDelete(value);
         return ok;
     },
     "getStringProperty 6"},
    {"SetStringProperty",
     [](KvBrowserRef b) { return KvBrowserSetStringProperty(b, kKvBrowserPropertyUserAgent, "agent"); },
     "setStringProperty 8 agent"},
    {"GetIntegerProperty",
     [](KvBrowserRef b) {
         int32_t value = 0;
         return KvBrowserGetIntegerProperty(b, kKvBrowserPropertyDataDetectorTypes, &value) && value == 42;
     },
     "getIntegerProperty 16"},
    {"SetIntegerProperty",
     [](KvBrowserRef b) { return KvBrowserSetIntegerProperty(b, kKvBrowserPropertyDataDetectorTypes, -3); },
     "setIntegerProperty 16 -3"},
    {"GoBack", [](KvBrowserRef b) { return KvBrowserGoBack(b); }, "goBack"},
    {"GoForward", [](KvBrowserRef b) { return KvBrowserGoForward(b); }, "goForward"},
    {"GoToURL", [](KvBrowserRef b) { return KvBrowserGoToURL(b, "http://127.0.0.1/x"); }, "goToURL http://127.0.0.1/x"},
    {"LoadHTMLText", [](KvBrowserRef b) { return KvBrowserLoadHTMLText(b, "<p>", "file:///"); },
     "loadHTMLText <p> file:///"},
    {"StopLoading", [](KvBrowserRef b) { return KvBrowserStopLoading(b); }, "stopLoading"},
    {"Reload", [](KvBrowserRef b) { return KvBrowserReload(b); }, "reload"},
    {"EvaluateJavaScript",
     [](KvBrowserRef b) {
         // As with the string property, the result belongs to the caller, and null covers the case
         // where nothing was written.
         char *result = nullptr;
         bool ok = KvBrowserEvaluateJavaScript(b, "1+1", &result);
         ok = ok && KvCStringIsEqual(result, "result");
         KvCStringDelete(result);
         return ok;
     },
     "evaluateJavaScript 1+1"},
};

TEST(BrowserForwarders, EachReachesItsOperationAndPassesItsAnswerBack) {
    auto *browser = new BrowserDouble();
    for (const Forwarder &forwarder : kForwarders) {
        SCOPED_TRACE(forwarder.name);
        // Emptied for each row, so the size check below shows that one exported call makes exactly
        // one call on the browser.
        browser->calls.clear();
        browser->answer = true;
        EXPECT_TRUE(forwarder.call(browser));
        ASSERT_EQ(browser->calls.size(), 1u);
        EXPECT_EQ(browser->calls[0], forwarder.recorded);
        // The same call runs again with a double that refuses, which tells a function that passes
        // the answer on from one that just returns true.
        browser->answer = false;
        EXPECT_FALSE(forwarder.call(browser));
    }
    // The table compares only left and bottom. This round trip uses four different numbers, so two
    // swapped edges would show.
    KvBrowserRect moved = {10, 20, 110, 220}, read = {};
    browser->answer = true;
    ASSERT_TRUE(KvBrowserSetRect(browser, moved));
    ASSERT_TRUE(KvBrowserGetRect(browser, read));
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 110);
    EXPECT_EQ(read.bottom, 220);
    KvBrowserRelease(browser);
}

TEST(BrowserForwarders, ANullBrowserAnswersFalseAndLeavesOutValuesAlone) {
    for (const Forwarder &forwarder : kForwarders) {
        SCOPED_TRACE(forwarder.name);
        EXPECT_FALSE(forwarder.call(nullptr));
    }
    bool flag = true;
    // Any known address will do as a marker here; it is only compared and must not be deleted as a
    // string.
    char *text = reinterpret_cast<char *>(&flag);
    int32_t number = 7;
    KvBrowserRect rect = {5, 6, 7, 8};
    // One property serves all three getters whatever its type, since the null browser alone has to
    // decide the answer.
    EXPECT_FALSE(KvBrowserGetBoolProperty(nullptr, kKvBrowserPropertyUrl, &flag));
    EXPECT_FALSE(KvBrowserGetStringProperty(nullptr, kKvBrowserPropertyUrl, &text));
    EXPECT_FALSE(KvBrowserGetIntegerProperty(nullptr, kKvBrowserPropertyUrl, &number));
    EXPECT_FALSE(KvBrowserEvaluateJavaScript(nullptr, "x", &text));
    EXPECT_FALSE(KvBrowserGetRect(nullptr, rect));
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, reinterpret_cast<char *>(&flag));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(KvBrowserRetain(nullptr), nullptr);
    KvBrowserRelease(nullptr);
    // The four setters are tried both with a callback and without one; with no browser the answer
    // is false either way.
    EXPECT_FALSE(KvBrowserSetNavigationRequestHandler(nullptr, AnswerRequest, nullptr));
    EXPECT_FALSE(KvBrowserSetNavigationHandler(nullptr, nullptr, nullptr));
    EXPECT_FALSE(KvBrowserSetJavaScriptHandler(nullptr, RecordJavaScript, nullptr));
    EXPECT_FALSE(KvBrowserSetProgressHandler(nullptr, nullptr, nullptr));
}

TEST(NavigationRequests, TheirFieldsComeOutAndTheirDecisionReachesTheImplementation) {
    auto *request = NavigationRequestDouble::make("http://127.0.0.1/page", true, kKvBrowserNavigationTypeSubmitForm);
    ASSERT_NE(request, nullptr);
    char *url = nullptr;
    ASSERT_TRUE(KvBrowserNavigationRequestGetURL(request, &url));
    EXPECT_STREQ(url, "http://127.0.0.1/page");
    KvCStringDelete(url);
    // Both out values start different from what the request holds (Other against SubmitForm, false
    // against true), so a getter that writes nothing is caught.
    KvBrowserNavigationType type = kKvBrowserNavigationTypeOther;
    bool is_frame = false;
    ASSERT_TRUE(KvBrowserNavigationRequestGetNavigationType(request, &type));
    ASSERT_TRUE(KvBrowserNavigationRequestIsFrame(request, &is_frame));
    EXPECT_EQ(type, kKvBrowserNavigationTypeSubmitForm);
    EXPECT_TRUE(is_frame);
    ASSERT_TRUE(KvBrowserNavigationRequestCancel(request));
    EXPECT_EQ(request->decision, "cancel");
    // The double keeps its latest decision, so continuing after a cancel replaces the text.
    ASSERT_TRUE(KvBrowserNavigationRequestContinue(request));
    EXPECT_EQ(request->decision, "continue");
    EXPECT_EQ(KvBrowserNavigationRequestRetain(request), request);
    // One reference from make() and one from the retain give 2, which is why two releases follow.
    // After them the request must not be touched.
    EXPECT_EQ(request->referenceCount(), 2u);
    KvBrowserNavigationRequestRelease(request);
    KvBrowserNavigationRequestRelease(request);

    // A null request answers false and leaves the out values alone.
    char *untouched = url;
    EXPECT_FALSE(KvBrowserNavigationRequestGetURL(nullptr, &untouched));
    EXPECT_FALSE(KvBrowserNavigationRequestGetNavigationType(nullptr, &type));
    EXPECT_FALSE(KvBrowserNavigationRequestIsFrame(nullptr, &is_frame));
    EXPECT_FALSE(KvBrowserNavigationRequestContinue(nullptr));
    EXPECT_FALSE(KvBrowserNavigationRequestCancel(nullptr));
    EXPECT_EQ(untouched, url);
    // These values were read from the live request above, so finding them unchanged shows that the
    // null calls wrote nothing.
    EXPECT_EQ(type, kKvBrowserNavigationTypeSubmitForm);
    EXPECT_TRUE(is_frame);
    EXPECT_EQ(KvBrowserNavigationRequestRetain(nullptr), nullptr);
    KvBrowserNavigationRequestRelease(nullptr);
}

} // namespace
