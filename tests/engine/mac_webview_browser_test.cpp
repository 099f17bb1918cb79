// halvex-mac's web-view browser through the browser library: its factory
// row, the page interface window.ombRelix, the navigation, document-load
// and progress events pages raise, its properties and the panels page
// script opens; pages load in the page program (file:, data: and python3's
// http.server on 127.0.0.1).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "browser/core/kv_browser.h"
#include "browser/page-standin/page_engine.h"
#include "foundation/c_strings.h"
#include "platform/macos/browser/mac_webview_internal.h"
#include "platform/macos/entry/mac_browser_factories.h"
#include "platform/macos/entry/mac_event_wait.h"
#include "platform/macos/standin/alert_standin.h"
#include "platform/macos/standin/standin_application.h"
#include "platform/macos/standin/window_view_standin.h"
#include "tests/support/page_test_support.h"

namespace {

// Drives a web-view browser through the browser library and compares the events it raises with
// expected lines of text. The handlers append a line to this log for each navigation, script call
// and progress event, and these run while the main loop is pumped or inside a browser call. A test
// clears the log, starts an action, waits with runUntil for a line that begins with a given text,
// and then compares the lines. Lines already in the log satisfy that wait too, so the clearing has
// to come before the action.
std::vector<std::string> g_log;

// Any state other than the three named ones reads as "unhandled".
const char *StateName(KvBrowserNavigationState state) {
    switch (state) {
    case kKvBrowserNavigationStateBegin:
        return "begin";
    case kKvBrowserNavigationStateComplete:
        return "complete";
    case kKvBrowserNavigationStateFailed:
        return "failed";
    default:
        return "unhandled";
    }
}

// Builds lines such as "navigate begin main URL" or "document failed frame URL (error)". Type,
// state and frame come first so that tests can search by prefix without knowing the error text.
void OnNavigation(void *, KvBrowserRef, KvBrowserNavigationEventType type, KvBrowserNavigationState state,
                  bool is_frame, const char *url, const char *error) {
    std::string line = std::string(type == kKvBrowserNavigationEventTypeNavigate ? "navigate " : "document ") +
                       StateName(state) + (is_frame ? " frame " : " main ") + url;
    if (error != nullptr)
        line += std::string(" (") + error + ")";
    g_log.push_back(line);
}

std::string Describe(KvBrowserListRef list);

// Writes a dictionary as "{k:'v',n:{m:3}}", calling itself for nested ones. Doubles are cut to
// whole numbers here, so a test that needs fractions has to pass them directly in the list. A
// value of any other type leaves nothing after its colon.
std::string DescribeDictionary(KvBrowserDictionaryRef dictionary) {
    uint32_t count = 0;
    KvBrowserDictionaryGetKeyCount(dictionary, &count);
    std::string text = "{";
    for (uint32_t i = 0; i < count; i++) {
        char *key = nullptr;
        // The key is a copy owned here, and is deleted only after the last lookup that uses it.
        KvBrowserDictionaryGetKey(dictionary, i, &key);
        KvBrowserValueType type;
        KvBrowserDictionaryGetType(dictionary, key, &type);
        text += std::string(i > 0 ? "," : "") + key + ":";
        if (type == kKvBrowserValueTypeDouble) {
            double value;
            KvBrowserDictionaryGetDouble(dictionary, key, &value);
            text += std::to_string(int(value));
        } else if (type == kKvBrowserValueTypeUTF8String) {
            char *value;
            KvBrowserDictionaryGetUTF8String(dictionary, key, &value);
            text += std::string("'") + value + "'";
            KvCStringDelete(value);
        } else if (type == kKvBrowserValueTypeDictionary) {
            KvBrowserDictionaryRef nested;
            KvBrowserDictionaryGetDictionary(dictionary, key, &nested);
            text += DescribeDictionary(nested);
        } else if (type == kKvBrowserValueTypeBoolean) {
            bool value;
            KvBrowserDictionaryGetBoolean(dictionary, key, &value);
            text += value ? "true" : "false";
        }
        KvCStringDelete(key);
    }
    return text + "}";
}

// The list as "(1,'x',true,2.5,{...})"; "none" for no list.
std::string Describe(KvBrowserListRef list) {
    // A call can come without any list, which is kept apart from an empty list, written "()".
    if (list == nullptr)
        return "none";
    uint32_t size = 0;
    KvBrowserListGetSize(list, &size);
    std::string text = "(";
    for (uint32_t i = 0; i < size; i++) {
        KvBrowserValueType type;
        KvBrowserListGetType(list, i, &type);
        text += i > 0 ? "," : "";
        if (type == kKvBrowserValueTypeInteger) {
            int32_t value;
            KvBrowserListGetInteger(list, i, &value);
            text += std::to_string(value);
        } else if (type == kKvBrowserValueTypeDouble) {
            double value;
            KvBrowserListGetDouble(list, i, &value);
            char number[32];
            // %g writes no trailing zeros, so 2.5 stays "2.5" and a double of 3 reads "3".
            std::snprintf(number, sizeof number, "%g", value);
            text += number;
        } else if (type == kKvBrowserValueTypeBoolean) {
            bool value;
            KvBrowserListGetBoolean(list, i, &value);
            text += value ? "true" : "false";
        } else if (type == kKvBrowserValueTypeUTF8String) {
            char *value;
            KvBrowserListGetUTF8String(list, i, &value);
            text += std::string("'") + value + "'";
            // The string is a copy owned by the caller; text already holds its own.
            KvCStringDelete(value);
        } else if (type == kKvBrowserValueTypeDictionary) {
            KvBrowserDictionaryRef dictionary;
            KvBrowserListGetDictionary(list, i, &dictionary);
            text += DescribeDictionary(dictionary);
        }
    }
    return text + ")";
}

void OnJavaScript(void *, KvBrowserRef, const char *handler, KvBrowserListRef parameters) {
    g_log.push_back(std::string("call ") + handler + " " + Describe(parameters));
}

// The number comes before the URL so that tests can wait for "progress 100". A wait for "progress
// 10" would be met by that line as well.
void OnProgress(void *, KvBrowserRef, const char *url, int32_t progress) {
    g_log.push_back("progress " + std::to_string(progress) + " " + url);
}

class MacWebViewBrowserTest : public ::testing::Test {
protected:
    // The page program's path and the factories must be in place before make() asks for a browser.
    // The lock is created once and then kept for the later tests in the process.
    void SetUp() override {
        if (g_platformLock == nullptr)
            g_platformLock = new KvStandinLock();
        KvPageEngine::SetProgram(HALVEX_PAGE_PROGRAM_PATH);
        KvMacBrowserFactoriesInstall();
        g_log.clear();
        m_browser = make();
        ASSERT_NE(m_browser, nullptr);
    }
    // The browser goes before the library it belongs to. It is null when a test has released it
    // itself or when SetUp failed. The alert responder is cleared because it may refer to a test's
    // local variables.
    void TearDown() override {
        if (m_browser != nullptr)
            KvBrowserRelease(m_browser);
        KvStandinAlertSetResponder(nullptr);
        KvBrowserLibraryFinalize();
        KvBrowserFactoryTableInstall(nullptr);
    }

    // Answers a browser whose three handlers all write to g_log, or null if the factory is missing
    // or fails. The caller releases it.
    static KvBrowserRef make() {
        KvBrowserFactoryRef factory = nullptr;
        KvBrowserRef browser = nullptr;
        if (!KvBrowserFactoryGet("WebView", &factory) ||
            !KvBrowserFactoryCreateBrowser(factory, nullptr, nullptr, &browser))
            return nullptr;
        KvBrowserSetNavigationHandler(browser, OnNavigation, nullptr);
        KvBrowserSetJavaScriptHandler(browser, OnJavaScript, nullptr);
        KvBrowserSetProgressHandler(browser, OnProgress, nullptr);
        return browser;
    }

    // Runs the main loop until a line of the log starts with one of the texts.
    bool runUntil(const std::string &prefix, const std::string &other = std::string()) {
        // The limit is by the clock, so a page that never reports fails the test after 20 seconds
        // instead of hanging it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string &line : g_log)
                if (line.rfind(prefix, 0) == 0 || (!other.empty() && line.rfind(other, 0) == 0))
                    return true;
            // Events of the page program are delivered while the main loop waits, so sleeping here
            // instead would never fill the log.
            KvPlatformWaitForEvent(false, 0.05);
        }
        return false;
    }
    // Pumps for a fixed time, either to collect late events or to show that none come.
    void runFor(int milliseconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end)
            KvPlatformWaitForEvent(false, 0.02);
    }

    // Loads the URL and answers the events up to its navigation's end.
    std::vector<std::string> load(const std::string &url) {
        g_log.clear();
        EXPECT_TRUE(KvBrowserGoToURL(m_browser, url.c_str()));
        // Either ending is accepted, so tests of failing loads use this too and then check the
        // lines themselves.
        EXPECT_TRUE(runUntil("navigate complete main", "navigate failed main")) << url << " " << g_log.size();
        // Gives events that follow the end of the navigation time to reach the log.
        runFor(50);
        return g_log;
    }

    // Answers "(failed)" when the property cannot be read, so a failure shows up as a text
    // mismatch in the calling test.
    std::string stringProperty(KvBrowserProperty property) {
        char *value = nullptr;
        if (!KvBrowserGetStringProperty(m_browser, property, &value))
            return "(failed)";
        std::string text = value;
        KvCStringDelete(value);
        return text;
    }

    // Answers the script's value as text, or "(failed)" when the evaluation fails, for instance
    // because the script throws.
    std::string evaluate(const char *script) {
        char *value = nullptr;
        if (!KvBrowserEvaluateJavaScript(m_browser, script, &value))
            return "(failed)";
        std::string text = value;
        KvCStringDelete(value);
        return text;
    }

    // Drops the lines with the prefix and keeps the order of the rest. Tests use it to compare
    // navigation events without the progress lines mixed in between.
    static std::vector<std::string> Without(const std::vector<std::string> &lines, const std::string &prefix) {
        std::vector<std::string> kept;
        for (const std::string &line : lines)
            if (line.rfind(prefix, 0) != 0)
                kept.push_back(line);
        return kept;
    }

    // The cast holds because make() asks for the "WebView" factory by name.
    KvWebView *view() { return static_cast<KvWebViewBrowser *>(m_browser)->view(); }

    PageFolder m_pages;
    KvBrowserRef m_browser = nullptr;
};

TEST_F(MacWebViewBrowserTest, APageAndItsSubFrameRaiseTheirEventsInOrder) {
    m_pages.write("main.html", "<html><body><iframe src=\"sub.html\"></iframe></body></html>");
    m_pages.write("sub.html", "<html><body>sub</body></html>");
    std::string main = m_pages.url("main.html"), sub = m_pages.url("sub.html");
    std::vector<std::string> log = load(main);
    // The frame's document begins and completes inside the main document's, and the whole lies
    // between the navigation's begin and complete. The sub-frame raises document events only, with
    // no navigate lines of its own.
    EXPECT_EQ(Without(log, "progress"),
              (std::vector<std::string>{"navigate begin main " + main, "document begin main " + main,
                                        "document begin frame " + sub, "document complete frame " + sub,
                                        "document complete main " + main, "navigate complete main " + main}));
    // Progress is compared apart from the rest, so its place among the other events is left open.
    std::vector<std::string> progress;
    for (const std::string &line : log)
        if (line.rfind("progress", 0) == 0)
            progress.push_back(line);
    EXPECT_EQ(progress, (std::vector<std::string>{"progress 0 " + main, "progress 10 " + main,
                                                  "progress 50 " + main, "progress 100 " + main}));
    EXPECT_EQ(stringProperty(kKvBrowserPropertyUrl), main);
    EXPECT_EQ(stringProperty(kKvBrowserPropertyHtmlText),
              "<html><body><iframe src=\"sub.html\"></iframe></body></html>");
}

TEST_F(MacWebViewBrowserTest, NamedHandlersReceivePageCalls) {
    // Handler names are given one to a line; each becomes a function of window.ombRelix on pages
    // loaded afterwards.
    ASSERT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyJavaScriptHandlers, "a\nb"));
    EXPECT_EQ(stringProperty(kKvBrowserPropertyJavaScriptHandlers), "a\nb");
    // The page also calls c, which is not among the names; the expected calls below have no line
    // for it.
    m_pages.write("calls.html", "<script>window.ombRelix.a(1, 'x'); window.ombRelix.c(); window.ombRelix.b();"
                                "ombRelix.a(true, 2.5, {k: 'v', n: {m: 3}}, [4]);"
                                "ombRelix.b({gone: undefined}); ombRelix.b(null);</script>");
    std::vector<std::string> calls;
    for (const std::string &line : load(m_pages.url("calls.html")))
        if (line.rfind("call", 0) == 0)
            calls.push_back(line);
    // An array arrives as a dictionary keyed by index, so [4] becomes {0:4}. An object whose only
    // member is undefined arrives as no list at all, as null does, while a call without arguments
    // has an empty list.
    EXPECT_EQ(calls, (std::vector<std::string>{"call a (1,'x')", "call b ()", "call a (true,2.5,{k:'v',n:{m:3}},{0:4})",
                                               "call b none", "call b none"}));
    // Emptied, the current page ignores every call and the next has none.
    ASSERT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyJavaScriptHandlers, ""));
    g_log.clear();
    // The page loaded earlier still has its object, so the script runs to its end and yields
    // "object", but the call must not reach the handler.
    EXPECT_EQ(evaluate("window.ombRelix.a(1); typeof window.ombRelix"), "object");
    // That a call is missing can only be shown by giving it time to arrive.
    runFor(200);
    EXPECT_TRUE(g_log.empty());
    load(m_pages.url("calls.html"));
    EXPECT_EQ(evaluate("typeof window.ombRelix"), "undefined");
}

TEST_F(MacWebViewBrowserTest, HtmlTextRaisesNoMainFrameEventsButProgress) {
    // Setting the text starts a load of its own, reported under about:blank and by progress alone;
    // load() would wait in vain for its navigate line.
    ASSERT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyHtmlText, "<p>text</p>"));
    ASSERT_TRUE(runUntil("progress 100"));
    runFor(100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"progress 0 about:blank", "progress 10 about:blank",
                                               "progress 50 about:blank", "progress 100 about:blank"}));
    // The property answers the document as parsed, with the html and body elements put around the
    // fragment.
    EXPECT_EQ(stringProperty(kKvBrowserPropertyHtmlText), "<html><body><p>text</p></body></html>");
}

TEST_F(MacWebViewBrowserTest, LoopbackHttpPagesLoadAndOtherURLsFail) {
    HttpPeer peer(m_pages.path());
    ASSERT_NE(peer.port(), 0);
    // Set before the load because the agent name travels with the request; the peer's /agent page
    // sends it back as its body.
    ASSERT_TRUE(KvBrowserSetStringProperty(m_browser, kKvBrowserPropertyUserAgent, "Halvex-Agent/2"));
    EXPECT_EQ(stringProperty(kKvBrowserPropertyUserAgent), "Halvex-Agent/2");
    load(peer.url("/agent"));
    EXPECT_EQ(stringProperty(kKvBrowserPropertyHtmlText), "<html><body>Halvex-Agent/2</body></html>");
    EXPECT_EQ(evaluate("6 * 7"), "42");
    EXPECT_EQ(evaluate("'a' + 'b'"), "ab");
    // A thrown value counts as a failed evaluation, not as a result of 1.
    EXPECT_EQ(evaluate("throw 1"), "(failed)");

    std::string refused = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";
    std::vector<std::string> log = Without(load(refused), "progress");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "navigate begin main " + refused);
    // Only the start is compared, up to the bracket, because the wording of the connection error
    // is not fixed here.
    EXPECT_EQ(log[1].rfind("document failed main " + refused + " (", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("navigate failed main " + refused + " (", 0), 0u) << log[2];
    // A failed load leaves the page as it was.
    EXPECT_EQ(stringProperty(kKvBrowserPropertyUrl), peer.url("/agent"));

    g_log.clear();
    ASSERT_TRUE(KvBrowserGoToURL(m_browser, "weird:thing"));
    // Checked without pumping the loop: an address with an unknown scheme is reported before the
    // call returns, and no begin line comes first.
    EXPECT_EQ(g_log, (std::vector<std::string>{"navigate unhandled main weird:thing"}));

    m_pages.write("one.html", "one");
    load(m_pages.url("one.html"));
    g_log.clear();
    // Back from one.html leads to /agent, so neither the refused load nor the unhandled address
    // left an entry in the history.
    ASSERT_TRUE(KvBrowserGoBack(m_browser));
    ASSERT_TRUE(runUntil("navigate complete"));
    EXPECT_EQ(stringProperty(kKvBrowserPropertyUrl), peer.url("/agent"));
    g_log.clear();
    ASSERT_TRUE(KvBrowserGoForward(m_browser));
    ASSERT_TRUE(runUntil("navigate complete"));
    EXPECT_EQ(stringProperty(kKvBrowserPropertyUrl), m_pages.url("one.html"));
}

TEST_F(MacWebViewBrowserTest, AStoppedLoadFailsAndAReloadLoadsAgain) {
    HttpPeer peer(m_pages.path());
    ASSERT_NE(peer.port(), 0);
    std::string slow = peer.url("/slow");
    g_log.clear();
    ASSERT_TRUE(KvBrowserGoToURL(m_browser, slow.c_str()));
    // The load must have begun, or there would be nothing for the stop to cancel.
    ASSERT_TRUE(runUntil("navigate begin main " + slow));
    ASSERT_TRUE(KvBrowserStopLoading(m_browser));
    // Stopping reports the failure at once, so the log is compared without pumping: the document
    // fails first, then the navigation, both as "cancelled".
    EXPECT_EQ(Without(g_log, "progress"),
              (std::vector<std::string>{"navigate begin main " + slow, "document failed main " + slow + " (cancelled)",
                                        "navigate failed main " + slow + " (cancelled)"}));
    // What the page program still reports of the stopped load is dropped.
    g_log.clear();
    runFor(1500);
    EXPECT_TRUE(g_log.empty());
    m_pages.write("again.html", "<p>again</p>");
    load(m_pages.url("again.html"));
    g_log.clear();
    ASSERT_TRUE(KvBrowserReload(m_browser));
    ASSERT_TRUE(runUntil("navigate complete main " + m_pages.url("again.html")));
    // A reload raises a full navigation again, starting from its begin line.
    EXPECT_EQ(Without(g_log, "progress").front(), "navigate begin main " + m_pages.url("again.html"));
}

TEST_F(MacWebViewBrowserTest, PageWindowsOpenInPlaceAndReadNoFile) {
    // A second folder, outside the one that the test's other pages are loaded from.
    PageFolder elsewhere;
    elsewhere.write("secret.html", "secret");
    m_pages.write("next.html", "next");
    m_pages.write("opens.html", "<script>window.open('next.html');</script>");
    load(m_pages.url("opens.html"));
    // No second browser appears: the page asked for by window.open is loaded in this one, with its
    // relative address resolved against the opening page.
    ASSERT_TRUE(runUntil("navigate complete main " + m_pages.url("next.html")));
    EXPECT_EQ(stringProperty(kKvBrowserPropertyUrl), m_pages.url("next.html"));
    // A data: page opening a file is refused the file.
    g_log.clear();
    std::string page = "data:text/html,<script>location.href='" + elsewhere.url("secret.html") + "';</script>";
    ASSERT_TRUE(KvBrowserGoToURL(m_browser, page.c_str()));
    // The attempt is reported as a failed navigation to the file's own address.
    ASSERT_TRUE(runUntil("navigate failed main " + elsewhere.url("secret.html")));
    // A link the user opens in a new window loads in place.
    g_log.clear();
    KvStandinWebViewClickLink(view(), m_pages.url("opens.html"), true);
    ASSERT_TRUE(runUntil("navigate begin main " + m_pages.url("opens.html")));
    // A result of 0 means that the view offers no drag operation, so nothing can be dropped on it.
    EXPECT_EQ(KvStandinWebViewDragOver(view()), 0u);
}

TEST_F(MacWebViewBrowserTest, AlertsAndConfirmsAreAnsweredByTheAlertResponder) {
    std::vector<std::string> alerts;
    // The responder plays the user: it records the message and the button titles, and answers the
    // index of the button to press. Index 0 is OK, which makes confirm() true and the title "yes".
    KvStandinAlertSetResponder([&alerts](const KvStandinAlert &alert) {
        std::string buttons;
        for (const std::string &title : alert.buttonTitles())
            buttons += "[" + title + "]";
        alerts.push_back(alert.messageText() + " " + buttons);
        return size_t(0);
    });
    m_pages.write("ask.html", "<script>alert('hello'); document.title = confirm('sure?') ? 'yes' : 'no';</script>");
    load(m_pages.url("ask.html"));
    EXPECT_EQ(alerts, (std::vector<std::string>{"hello [OK]", "sure? [OK][Cancel]"}));
    EXPECT_EQ(evaluate("document.title"), "yes");
    // With no responder set, confirm() comes out false and the page takes its "no" branch.
    KvStandinAlertSetResponder(nullptr);
    load(m_pages.url("ask.html"));
    EXPECT_EQ(evaluate("document.title"), "no");
    // A script the player evaluates shows its alerts before it answers.
    alerts.clear();
    KvStandinAlertSetResponder([&alerts](const KvStandinAlert &alert) {
        alerts.push_back(alert.messageText());
        return size_t(0);
    });
    // The alert comes up in the middle of the evaluation, which must still go on to yield 5.
    EXPECT_EQ(evaluate("alert('while evaluating'); 5"), "5");
    EXPECT_EQ(alerts, (std::vector<std::string>{"while evaluating"}));
}

TEST_F(MacWebViewBrowserTest, IsSecureAsksEveryDataSource) {
    // A row is secure only if the main address, its subresources and its child frames all are, and
    // loading has ended. One http image is enough to make an https page insecure, while
    // about:blank counts as secure.
    struct Case {
        const char *name;
        std::string main;
        std::vector<std::string> subresources;
        bool loading;
        std::string child;
        bool secure;
    } cases[] = {
        {"https with an https image", "https://example.test/", {"https://example.test/a.png"}, false, "", true},
        {"https with an http image", "https://example.test/", {"http://example.test/a.png"}, false, "", false},
        {"about:blank", "about:blank", {}, false, "", true},
        {"still loading", "https://example.test/", {}, true, "", false},
        {"http", "http://example.test/", {}, false, "", false},
        {"an http child frame", "https://example.test/", {}, false, "http://example.test/f", false},
        {"an https child frame", "https://example.test/", {}, false, "https://example.test/f", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a browser of its own, so no data source is left over from the row before.
        KvBrowserRef browser = make();
        KvWebView *web = static_cast<KvWebViewBrowser *>(browser)->view();
        bool secure = true;
        ASSERT_TRUE(KvBrowserGetBoolProperty(browser, kKvBrowserPropertyIsSecure, &secure));
        // No page yet: the value is left as it was.
        EXPECT_TRUE(secure);
        // The address and the data sources are set directly, so the rows need no page to be loaded
        // from example.test.
        KvStandinWebViewSetMainFrameURLForTests(web, c.main);
        KvStandinWebDataSource source;
        source.request.url = c.main;
        source.subresourceURLs = c.subresources;
        source.loading = c.loading;
        KvStandinWebFrameSetDataSourceForTests(web->mainFrame(), source);
        if (!c.child.empty()) {
            // The child frame has a data source of its own, which the property must find by going
            // down from the main frame.
            KvStandinWebDataSource child;
            child.request.url = c.child;
            KvStandinWebFrameSetDataSourceForTests(KvStandinWebFrameAddChildForTests(web->mainFrame()), child);
        }
        // The variable still holds true from before, so the insecure rows pass only if the call
        // really writes false.
        ASSERT_TRUE(KvBrowserGetBoolProperty(browser, kKvBrowserPropertyIsSecure, &secure));
        EXPECT_EQ(secure, c.secure);
        KvBrowserRelease(browser);
    }
}

TEST_F(MacWebViewBrowserTest, TheViewIsAWhiteNativeLayerFollowingItsRectangle) {
    auto *native = static_cast<KvStandinNativeView *>(KvBrowserGetNativeLayer(m_browser));
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(KvStandinNativeViewIsHidden(native));
    // Given as edges, not as a size: 110 - 10 and 220 - 20 make the 100 by 200 raster rendered
    // below.
    KvBrowserRect rect = {10, 20, 110, 220};
    ASSERT_TRUE(KvBrowserSetRect(m_browser, rect));
    KvBrowserRect read = {};
    ASSERT_TRUE(KvBrowserGetRect(m_browser, read));
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 110);
    EXPECT_EQ(read.bottom, 220);
    // Starts as transparent black, so white in the first and last pixel shows that the view
    // painted from corner to corner.
    std::vector<uint32_t> pixels(100 * 200, 0);
    KvGRaster raster = {kKvGRasterFormatPremultipliedARGB, 100, 200, 100 * 4, pixels.data()};
    KvStandinNativeViewRender(native, raster, 1);
    EXPECT_EQ(pixels.front(), 0xFFFFFFFFu);
    EXPECT_EQ(pixels.back(), 0xFFFFFFFFu);
    // Interaction off, a click over the view passes through it.
    bool allowed = false;
    ASSERT_TRUE(KvBrowserGetBoolProperty(m_browser, kKvBrowserPropertyAllowUserInteraction, &allowed));
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(view()->hitTest(50, 50));
    ASSERT_TRUE(KvBrowserSetBoolProperty(m_browser, kKvBrowserPropertyAllowUserInteraction, false));
    EXPECT_FALSE(view()->hitTest(50, 50));
    // Other properties are accepted and ignored.
    int32_t number = 7;
    // The call succeeds without writing, so the 7 set before it must survive.
    EXPECT_TRUE(KvBrowserGetIntegerProperty(m_browser, kKvBrowserPropertyDataDetectorTypes, &number));
    EXPECT_EQ(number, 7);
    bool flag = true;
    EXPECT_TRUE(KvBrowserGetBoolProperty(m_browser, kKvBrowserPropertyScrollEnabled, &flag));
    EXPECT_TRUE(flag);
}

TEST_F(MacWebViewBrowserTest, ABrowserIsFreedAtItsLastReleaseWithItsPageProgram) {
    m_pages.write("page.html", "page");
    load(m_pages.url("page.html"));
    KvPageEngine *engine = view()->pageEngine();
    ASSERT_NE(engine, nullptr);
    // The process id is taken while the browser lives, since the engine must not be used after the
    // release.
    pid_t program = engine->process();
    // Signal 0 is not delivered; it only asks whether the process exists.
    ASSERT_EQ(kill(program, 0), 0);
    KvBrowserRelease(m_browser);
    // Keeps TearDown from releasing the browser a second time.
    m_browser = nullptr;
    // Reaped, the program's id names no process any more.
    EXPECT_EQ(kill(program, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// The limit is set before the program starts.
class MacWebViewLimitTest : public MacWebViewBrowserTest {
protected:
    // The page program gets its environment when it is started, so the variable has to be set
    // before the base class makes the browser.
    void SetUp() override {
        setenv("HALVEX_PAGE_SCRIPT_LIMIT_MS", "400", 1);
        MacWebViewBrowserTest::SetUp();
    }
    // Removed once the browser is gone, so that later tests run without the short limit.
    void TearDown() override {
        MacWebViewBrowserTest::TearDown();
        unsetenv("HALVEX_PAGE_SCRIPT_LIMIT_MS");
    }
};

TEST_F(MacWebViewLimitTest, APageScriptPastTheLimitFailsItsLoadAndTheNextLoadStartsAfresh) {
    m_pages.write("loop.html", "<script>for (;;) {}</script>");
    m_pages.write("fine.html", "<html><body>fine</body></html>");
    std::vector<std::string> log = Without(load(m_pages.url("loop.html")), "progress");
    ASSERT_FALSE(log.empty());
    // The endless script ends the program itself, not just the page, and the load's last line says
    // so.
    EXPECT_EQ(log.back(), "navigate failed main " + m_pages.url("loop.html") + " (The page's program ended.)");
    // The limit holds for evaluated scripts as well, so this call returns instead of blocking the
    // test.
    EXPECT_EQ(evaluate("for (;;) {}"), "(failed)");
    load(m_pages.url("fine.html"));
    // The program has been ended twice by now, so this page can only come from one started anew
    // for the load.
    EXPECT_EQ(stringProperty(kKvBrowserPropertyHtmlText), "<html><body>fine</body></html>");
}

} // namespace
