// halvex-win's browsers over the CEF stand-in against python3's
// http.server: the events of a load on the engine thread in their order,
// frames, failures, popups, the page script bridge, the properties, the
// context menu and drags, the window's rectangle, and what goes when a
// browser goes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "browser/cef-standin/cef_standin_testing.h"
#include "browser/cef/cef_runtime.h"
#include "browser/cef/cef_win_browser.h"
#include "foundation/c_strings.h"
#include "platform/windows/entry/win_browser_factories.h"
#include "tests/browser/cef/cef_test_support.h"
#include "tests/support/page_test_support.h"

namespace {

// Takes over a string the browser API returned: copies it, then frees it. Null becomes "(null)",
// so a missing string can be told from an empty one.
std::string Take(char *text) {
    std::string copy = text != nullptr ? text : "(null)";
    KvCStringDelete(text);
    return copy;
}

// Gives each test a fresh browser in a parent window, with one recorder for navigation events and
// one for calls from page script. Events arrive only while messages are pumped, so tests start
// something, pump until a recorded line or property shows it, and then compare.
class CefBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        m_pages.write("page.html", "<html><body><p>main</p><iframe src=\"frame.html\"></iframe></body></html>");
        m_pages.write("frame.html", "<html><body>frame</body></html>");
        // The six arguments cover one value type each; 2 and 2.5 are there to tell integers from
        // doubles.
        m_pages.write("calls.html", "<html><body><script>window.ombRelix.kvCall(true, 2, 2.5, \"x\", [1], "
                                    "{\"k\": \"v\"});</script></body></html>");
        ASSERT_NE(m_peer.port(), 0);
        KvWinBrowserFactoriesInstall();
        KvBrowserLibrarySetWaitFunction(CefPumpWait);
        m_parent = CefTestParent();
        KvBrowserFactoryRef factory = nullptr;
        ASSERT_TRUE(KvBrowserFactoryGet("CEF", &factory));
        ASSERT_TRUE(KvBrowserFactoryCreateBrowser(factory, nullptr, m_parent, &m_browser));
        m_recorder = new CefNavigationRecorder();
        m_browser->setNavigationHandler(m_recorder);
        m_calls = new CefCallRecorder();
        m_browser->setJavaScriptHandler(m_calls);
        // entry() finds only a library that is already loaded and gives null otherwise, so this
        // call has to come after the browser's creation.
        m_scratch.entry<KvCefStandinTestReset>("kv_cef_standin_test_reset")();
    }
    // The browser goes before the two handlers it was given, and the library is finalized before
    // the factory table and the wait function are taken away.
    void TearDown() override {
        KvBrowserRelease(m_browser);
        m_recorder->release();
        m_calls->release();
        KvBrowserLibraryFinalize();
        KvBrowserFactoryTableInstall(nullptr);
        KvBrowserLibrarySetWaitFunction(nullptr);
        DestroyWindow(m_parent);
    }
    int cefId() { return static_cast<KvCefBrowserCore *>(m_browser)->getCefBrowser()->GetIdentifier(); }
    // Loads the URL and pumps until its navigation ended.
    bool load(const std::string &url) {
        // Old lines would satisfy the wait at once if the same URL were loaded twice.
        m_recorder->lines.clear();
        // A navigation that failed counts as ended too, so true does not mean that the page is
        // there. False means that the call was refused or the time ran out.
        return KvBrowserGoToURL(m_browser, url.c_str()) && CefPumpUntil([&] {
                   return m_recorder->has("navigate complete main " + url) || m_recorder->has("navigate failed main " + url);
               });
    }
    // Pumps a while so that late events would arrive.
    static void Settle(int milliseconds = 300) { CefPumpUntil([] { return false; }, milliseconds); }
    std::string property(KvBrowserProperty which) {
        char *text = nullptr;
        EXPECT_TRUE(KvBrowserGetStringProperty(m_browser, which, &text));
        return Take(text);
    }
    std::string messages() { return m_scratch.entry<KvCefStandinTestMessages>("kv_cef_standin_test_messages")(); }

    PageFolder m_pages;
    HttpPeer m_peer{m_pages.path()};
    CefScratch m_scratch{false, true};
    HWND m_parent = nullptr;
    KvBrowserRef m_browser = nullptr;
    CefNavigationRecorder *m_recorder = nullptr;
    CefCallRecorder *m_calls = nullptr;
};

// The frame's document begins and completes between the main document's begin and complete, and
// the navigation's own events enclose them all. Whole lists are compared, so an extra or repeated
// event fails the test as well.
TEST_F(CefBrowserTest, APageWithAFrameReportsItsEventsInOrderOnTheEngineThread) {
    std::string page = m_peer.url("/page.html"), frame = m_peer.url("/frame.html");
    ASSERT_TRUE(load(page));
    std::vector<std::string> expected = {
        "navigate begin main " + page,    "document begin main " + page,      "document begin frame " + frame,
        "document complete frame " + frame, "document complete main " + page, "navigate complete main " + page,
    };
    EXPECT_EQ(m_recorder->lines, expected);
    // The recorder keeps this flag once set. It compares each event's thread with the one that
    // created the recorder, which is the test's own.
    EXPECT_FALSE(m_recorder->offThread);
    EXPECT_EQ(property(kKvBrowserPropertyUrl), page);
    EXPECT_NE(property(kKvBrowserPropertyHtmlText).find("<iframe src=\"frame.html\">"), std::string::npos);
}

TEST_F(CefBrowserTest, FailedAndUnhandledLoadsReportWhatTheyShould) {
    std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/page.html";
    // An empty list of lines means that no event may arrive at all, as for the load that is
    // stopped.
    struct Case {
        const char *name;
        std::string url;
        bool stop;
        std::vector<std::string> lines;
    } cases[] = {
        {"unknown scheme", "kvunknown:thing", false, {"navigate unhandled main kvunknown:thing"}},
        // The error page that follows the failure ends the load.
        {"refused port", refused, false, {"document failed main " + refused, "navigate failed main " + refused}},
        {"stopped", m_peer.url("/slow"), true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_recorder->lines.clear();
        // Starting the load succeeds even for an unknown scheme or a refused port; the failure is
        // reported only through the events.
        ASSERT_TRUE(KvBrowserGoToURL(m_browser, c.url.c_str()));
        if (c.stop) {
            EXPECT_TRUE(KvBrowserStopLoading(m_browser));
        }
        // Ends as soon as enough lines are in, two for the refused port. With an empty list the
        // condition is never true, so the stopped case pumps for the full 5 seconds. The settling
        // after it catches events beyond those expected.
        CefPumpUntil([&] { return m_recorder->lines.size() >= c.lines.size() && !c.lines.empty(); }, 5000);
        Settle(c.stop ? 1500 : 300);
        EXPECT_EQ(m_recorder->lines, c.lines);
    }
}

TEST_F(CefBrowserTest, ProgramContentRaisesNoMainFrameEventsAndHasNoURL) {
    // A real page comes first, so that there is a URL which the program's content must replace
    // with an empty one.
    ASSERT_TRUE(load(m_peer.url("/frame.html")));
    m_recorder->lines.clear();
    ASSERT_TRUE(KvBrowserLoadHTMLText(m_browser, "", m_peer.url("/base/").c_str()));
    // The result is not checked here, because the comparison that follows fails with the actual
    // text if the wait ran out.
    CefPumpUntil([&] { return property(kKvBrowserPropertyHtmlText) == "<html><head></head><body></body></html>"; });
    EXPECT_EQ(property(kKvBrowserPropertyHtmlText), "<html><head></head><body></body></html>");
    EXPECT_EQ(property(kKvBrowserPropertyUrl), "");
    // Setting the property is the second way to load program content, and it must leave the URL
    // empty as well.
    ASSERT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyHtmlText, "<html><body>set</body></html>"));
    CefPumpUntil([&] { return property(kKvBrowserPropertyHtmlText) == "<html><body>set</body></html>"; });
    EXPECT_EQ(property(kKvBrowserPropertyUrl), "");
    Settle();
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(m_recorder->lines.empty()) << m_recorder->lines.front();
}

TEST_F(CefBrowserTest, TheUserAgentReachesTheServerOnlyWhenSet) {
    // The empty agent comes second on purpose: it shows that clearing the property brings the
    // default back, recognised by "webtrellis" in what the server returns.
    for (const char *agent : {"KvTest/1.0", ""}) {
        SCOPED_TRACE(agent);
        ASSERT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyUserAgent, agent));
        EXPECT_EQ(property(kKvBrowserPropertyUserAgent), agent);
        ASSERT_TRUE(load(m_peer.url("/agent")));
        std::string source = property(kKvBrowserPropertyHtmlText);
        EXPECT_NE(source.find(*agent != '\0' ? agent : "webtrellis"), std::string::npos) << source;
    }
}

// Covers both directions of the bridge: the program evaluates script and gets the result as text,
// then a page calls a handler by name and its arguments arrive as a typed list.
TEST_F(CefBrowserTest, PageScriptEvaluatesAndCallsTheHandlers) {
    ASSERT_TRUE(load(m_peer.url("/frame.html")));
    // Results come back as strings whatever their script type, so 1 + 1 gives "2". A thrown error
    // makes the evaluation itself fail.
    struct Case {
        const char *script;
        bool ok;
        const char *result;
    } cases[] = {{"1 + 1", true, "2"}, {"'a' + 'b'", true, "ab"}, {"-7", true, "-7"}, {"throw new Error('x')", false, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        char *result = nullptr;
        EXPECT_EQ(KvBrowserEvaluateJavaScript(m_browser, c.script, &result), c.ok);
        if (c.ok) {
            EXPECT_EQ(Take(result), c.result);
        }
    }

    // Names are separated by line breaks here, while the message to the page program checked below
    // joins them with "|". The list is set before calls.html loads, since that page calls kvCall
    // while it is being parsed.
    ASSERT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyJavaScriptHandlers, "kvCall\nother"));
    EXPECT_EQ(property(kKvBrowserPropertyJavaScriptHandlers), "kvCall\nother");
    ASSERT_TRUE(load(m_peer.url("/calls.html")));
    // The call is not tied to the end of the navigation, so it gets a wait of its own.
    ASSERT_TRUE(CefPumpUntil([&] { return !m_calls->calls.empty(); }));
    // The recorder retained the parameter list, so it can still be read after the callback has
    // returned.
    const CefCallRecorder::Call &call = m_calls->calls.front();
    EXPECT_EQ(call.handler, "kvCall");
    EXPECT_GE(call.referencesDuringCall, 1u);
    uint32_t size = 0;
    ASSERT_TRUE(KvBrowserListGetSize(call.parameters, &size));
    ASSERT_EQ(size, 6u);
    KvBrowserValueType types[] = {kKvBrowserValueTypeBoolean, kKvBrowserValueTypeInteger, kKvBrowserValueTypeDouble,
                                  kKvBrowserValueTypeUTF8String, kKvBrowserValueTypeList,
                                  kKvBrowserValueTypeDictionary};
    for (uint32_t i = 0; i < 6; i++) {
        KvBrowserValueType type;
        ASSERT_TRUE(KvBrowserListGetType(call.parameters, i, &type));
        EXPECT_EQ(type, types[i]) << i;
    }
    char *text = nullptr;
    ASSERT_TRUE(KvBrowserListGetUTF8String(call.parameters, 3, &text));
    EXPECT_EQ(Take(text), "x");
    // Once for the property, once at the page's load start.
    std::string sent = messages(), line = "cebrowser_request_set_js_handler_list [kvCall|other]\n";
    // The load of frame.html came before the list was set and adds nothing to the count.
    size_t count = 0;
    for (size_t at = sent.find(line); at != std::string::npos; at = sent.find(line, at + 1))
        count++;
    EXPECT_EQ(count, 2u) << sent;
}

// The wait function takes no arguments, so the browser and the outcome pass between it and the
// test through these variables.
KvBrowserRef s_nestedBrowser = nullptr;
int s_nestedCalls = 0;
// Starts as true, so that false afterwards proves that the nested evaluation ran and was refused.
bool s_nestedResult = true;

// Stands in as the host wait and starts a second evaluation from inside the first. Only the first
// call does so; the counter keeps a nested evaluation that waits itself from nesting without end.
bool NestingWait() {
    if (s_nestedBrowser != nullptr && s_nestedCalls++ == 0) {
        char *result = nullptr;
        s_nestedResult = KvBrowserEvaluateJavaScript(s_nestedBrowser, "'inner'", &result);
        KvCStringDelete(result);
    }
    // Pumps in any case, as the wait it replaces does, so that the outer evaluation can still get
    // its answer.
    return CefPumpWait();
}

TEST_F(CefBrowserTest, AnEvaluationWhileOneWaitsFailsAtOnce) {
    ASSERT_TRUE(load(m_peer.url("/frame.html")));
    // Set only after the page has loaded, so that the one nested attempt falls into the evaluation
    // below.
    s_nestedBrowser = m_browser;
    KvBrowserLibrarySetWaitFunction(NestingWait);
    char *result = nullptr;
    // Slow enough that the answer is never there at the first look, so the
    // engine waits (and nests) at least once.
    EXPECT_TRUE(KvBrowserEvaluateJavaScript(
        m_browser, "(function () { var end = Date.now() + 300; while (Date.now() < end) {} return 'outer'; })()",
        &result));
    // The refused inner call must not disturb the outer one, which still returns its own result.
    EXPECT_EQ(Take(result), "outer");
    EXPECT_EQ(s_nestedCalls > 0, true);
    EXPECT_FALSE(s_nestedResult);
    s_nestedBrowser = nullptr;
    KvBrowserLibrarySetWaitFunction(CefPumpWait);
}

TEST_F(CefBrowserTest, PropertiesAnswerByTheirKind) {
    ASSERT_TRUE(load(m_peer.url("/frame.html")));
    for (bool enabled : {false, true}) {
        for (KvBrowserProperty which :
             {kKvBrowserPropertyVerticalScrollbarEnabled, kKvBrowserPropertyHorizontalScrollbarEnabled}) {
            ASSERT_TRUE(KvBrowserSetBoolProperty(m_browser, which, enabled));
            // Starts as the opposite of what is expected, so a getter that succeeds without
            // writing the value is caught.
            bool value = !enabled;
            ASSERT_TRUE(KvBrowserGetBoolProperty(m_browser, which, &value));
            EXPECT_EQ(value, enabled);
        }
    }
    char *overflow = nullptr;
    // The loop left the scrollbar enabled. Disabling it again shows that the property acts on the
    // page, as overflowY of its body.
    ASSERT_TRUE(KvBrowserSetBoolProperty(m_browser, kKvBrowserPropertyVerticalScrollbarEnabled, false));
    ASSERT_TRUE(KvBrowserEvaluateJavaScript(m_browser, "document.body.style.overflowY", &overflow));
    EXPECT_EQ(Take(overflow), "hidden");

    struct Flag {
        KvBrowserProperty property;
        bool initial;
    } flags[] = {{kKvBrowserPropertyAllowNewWindows, false},
                 {kKvBrowserPropertyEnableContextMenu, true},
                 {kKvBrowserPropertyAllowUserInteraction, true}};
    for (const Flag &flag : flags) {
        bool value = !flag.initial;
        ASSERT_TRUE(KvBrowserGetBoolProperty(m_browser, flag.property, &value));
        EXPECT_EQ(value, flag.initial) << flag.property;
        ASSERT_TRUE(KvBrowserSetBoolProperty(m_browser, flag.property, !flag.initial));
        ASSERT_TRUE(KvBrowserGetBoolProperty(m_browser, flag.property, &value));
        EXPECT_EQ(value, !flag.initial) << flag.property;
        // Puts the initial value back, so that later checks do not run with a changed browser.
        ASSERT_TRUE(KvBrowserSetBoolProperty(m_browser, flag.property, flag.initial));
    }
    bool secure = true;
    ASSERT_TRUE(KvBrowserGetBoolProperty(m_browser, kKvBrowserPropertyIsSecure, &secure));
    EXPECT_FALSE(secure);
    int32_t number = 42;
    // The call succeeds but does not write the number, so the 42 set before it remains.
    EXPECT_TRUE(KvBrowserGetIntegerProperty(m_browser, kKvBrowserPropertyCanGoBack, &number));
    EXPECT_EQ(number, 42);
    // Setting the URL property is accepted but does not navigate; the page loaded before keeps its
    // URL.
    EXPECT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyUrl, "http://127.0.0.1:1/"));
    EXPECT_EQ(property(kKvBrowserPropertyUrl), m_peer.url("/frame.html"));
}

TEST_F(CefBrowserTest, LinksForNewWindowsLoadInTheBrowserAndItsPopupCloses) {
    ASSERT_TRUE(load(m_peer.url("/frame.html")));
    // Counted before the click, so that the wait at the end can tell when the popup's browser has
    // gone again.
    uint32_t before = KvCefRuntimeBrowserCount();
    std::string target = m_peer.url("/agent");
    m_recorder->lines.clear();
    m_scratch.entry<KvCefStandinTestClickLink>("kv_cef_standin_test_click_link")(cefId(), target.c_str(), 1);
    // The recorder belongs to this browser only, so the line shows that the link's target loaded
    // here and not in the popup.
    EXPECT_TRUE(CefPumpUntil([&] { return m_recorder->has("navigate complete main " + target); }));
    EXPECT_EQ(property(kKvBrowserPropertyUrl), target);
    EXPECT_TRUE(CefPumpUntil([&] { return KvCefRuntimeBrowserCount() == before; }));
}

TEST_F(CefBrowserTest, TheContextMenuKeepsEditCommandsAndDragsAreRefused) {
    auto menu = m_scratch.entry<KvCefStandinTestContextMenu>("kv_cef_standin_test_context_menu");
    // The entry lists the menu one item per line: command numbers, "-" for a separator, and the
    // submenu's items indented. With the property off the same call gives an empty text.
    EXPECT_EQ(std::string(menu(cefId())),
              "110\n111\n-\n112\n113\n114\n115\n-\n116\n-\nsubmenu\n  200\n  201\n  -\n  206\n");
    ASSERT_TRUE(KvBrowserSetBoolProperty(m_browser, kKvBrowserPropertyEnableContextMenu, false));
    EXPECT_EQ(std::string(menu(cefId())), "");
    EXPECT_EQ(m_scratch.entry<KvCefStandinTestDrag>("kv_cef_standin_test_drag")(cefId()), 1);
}

TEST_F(CefBrowserTest, TheBrowserWindowFollowsItsRectangle) {
    HWND window = static_cast<HWND>(KvBrowserGetNativeLayer(m_browser));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), m_parent);
    // The rectangle holds edges, not sizes: 110 - 10 gives a width of 100 and 220 - 20 a height of
    // 200, which the client area must match exactly.
    KvBrowserRect rect = {10, 20, 110, 220};
    ASSERT_TRUE(KvBrowserSetRect(m_browser, rect));
    KvBrowserRect read = {};
    ASSERT_TRUE(KvBrowserGetRect(m_browser, read));
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 110);
    EXPECT_EQ(read.bottom, 220);
    RECT placed = {};
    ASSERT_TRUE(GetClientRect(window, &placed));
    EXPECT_EQ(placed.right - placed.left, 100);
    EXPECT_EQ(placed.bottom - placed.top, 200);
}

// Events queued for a browser that goes before they are pumped, and events
// with no handler, are freed (LeakSanitizer holds the test to it).
TEST(CefBrowserRecords, QueuedAndUnhandledRecordsAreFreed) {
    PageFolder pages;
    pages.write("page.html", "<html><body><iframe src=\"page2.html\"></iframe></body></html>");
    pages.write("page2.html", "<html><body>2</body></html>");
    HttpPeer peer(pages.path());
    CefScratch scratch(false, true);
    KvWinBrowserFactoriesInstall();
    KvBrowserLibrarySetWaitFunction(CefPumpWait);
    HWND parent = CefTestParent();
    KvBrowserFactoryRef factory = nullptr;
    // Asking without a name must give a usable factory too.
    ASSERT_TRUE(KvBrowserFactoryGet(nullptr, &factory));
    // The pumped round comes first, so the pumping wait function is in place whenever a browser is
    // created.
    for (bool pumped : {true, false}) {
        SCOPED_TRACE(pumped ? "no handler" : "gone before pumping");
        KvBrowserRef browser = nullptr;
        ASSERT_TRUE(KvBrowserFactoryCreateBrowser(factory, nullptr, parent, &browser));
        // Without a host wait nothing pumps the message window.
        KvBrowserLibrarySetWaitFunction(pumped ? CefPumpWait : nullptr);
        ASSERT_TRUE(KvBrowserGoToURL(browser, peer.url("/page.html").c_str()));
        char *source = nullptr;
        // The page source waits until the page is in; its events are posted.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Asks for the source until it names the frame's page, for at most 10 seconds. Each answer
        // is freed by Take, also those that come too early.
        while (std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(KvBrowserGetStringProperty(browser, kKvBrowserPropertyHtmlText, &source));
            bool in = Take(source).find("page2.html") != std::string::npos;
            if (in)
                break;
        }
        // Sleeps without pumping, so that further events, such as the frame's, can queue up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (pumped)
            CefPumpUntil([] { return false; }, 300);
        // In the second round the queue has not been pumped by the test, so the release has to
        // free the records still waiting in it.
        KvBrowserRelease(browser);
    }
    KvBrowserLibraryFinalize();
    KvBrowserFactoryTableInstall(nullptr);
    KvBrowserLibrarySetWaitFunction(nullptr);
    DestroyWindow(parent);
}

} // namespace
