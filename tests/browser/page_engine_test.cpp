// The page engine: the page program's loads of file:, data: and loopback
// http: pages with their frames, the events in their order, page script
// (evaluation, page interfaces, the time and memory caps) and what a page
// may not reach.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/page-standin/page_engine.h"
#include "tests/support/page_test_support.h"

namespace {

// Starts the page program for each test and drives it through KvPageEngine: the test sends a
// request, then takes events one at a time until the load ends. Commit, confirm and alert events
// carry a token and hold the page until resume() is called with it, so a loop that takes events
// has to answer them. Trace() reduces events to short lines that can be compared as a whole. Pages
// come from the m_pages folder, directly or through a loopback HTTP peer, and a derived fixture
// sets script limits in the environment before the program starts.
class PageEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program's path has to be known before Start() can launch it.
        KvPageEngine::SetProgram(HALVEX_PAGE_PROGRAM_PATH);
        m_engine.reset(KvPageEngine::Start(nullptr));
        // A fatal failure in SetUp keeps the test body from running, so the tests use m_engine
        // without checking it again.
        ASSERT_NE(m_engine, nullptr);
    }

    // Events until the main frame's load ends (finished, failed) or the
    // program goes; commits are let through, each main commit installing
    // the page interface when asked.
    std::vector<KvPageEvent> loadEvents(uint32_t load, bool install = false) {
        std::vector<KvPageEvent> events;
        // A load that never ends gives a short list after 20 seconds, and the caller's comparison
        // fails instead of the test hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            KvPageEvent event;
            if (!m_engine->takeEvent(event)) {
                // The wait is kept short so that the deadline is looked at again even when no
                // event comes.
                m_engine->waitForEvent(100);
                continue;
            }
            if (event.kind == KvPageEvent::kCommitted) {
                // Installing has to come before resume(): the page's scripts run once the commit
                // is let through and may call the interface at once. Frame 0 is the main frame;
                // inner frames get no install.
                if (install && event.frame == 0)
                    m_engine->install("ombRelix");
                m_engine->resume(event.token);
            }
            events.push_back(event);
            // Only the main frame of the load asked for ends the loop. An inner frame finishes
            // earlier, and events of another load are collected without ending anything.
            bool ended = event.load == load && event.frame == 0 &&
                         (event.kind == KvPageEvent::kFinished || event.kind == KvPageEvent::kProvisionalFailed);
            // No event follows once the program has gone, so waiting longer would only use up the
            // deadline.
            if (ended || event.kind == KvPageEvent::kGone)
                break;
        }
        return events;
    }

    // A script without a value gives "(undefined)" in brackets, which stays apart from an empty
    // string and from the word "undefined" that typeof returns.
    std::string evaluate(const std::string &script) {
        std::string value;
        bool defined = false;
        EXPECT_TRUE(m_engine->evaluate(script, value, defined)) << script;
        return defined ? value : "(undefined)";
    }

    // Frame loads as "kind frame url-or-error", progress left out.
    static std::vector<std::string> Trace(const std::vector<KvPageEvent> &events) {
        std::vector<std::string> lines;
        for (const KvPageEvent &event : events) {
            std::string frame = std::to_string(event.frame);
            switch (event.kind) {
            case KvPageEvent::kProvisionalStart:
                lines.push_back("start " + frame + " " + event.text);
                break;
            // Only the frame is written for a failure; a test that cares about the reason reads
            // event.text itself.
            case KvPageEvent::kProvisionalFailed:
                lines.push_back("failed " + frame);
                break;
            case KvPageEvent::kCommitted:
                lines.push_back("commit " + frame);
                break;
            case KvPageEvent::kFinished:
                lines.push_back("finish " + frame);
                break;
            case KvPageEvent::kPageCall:
                lines.push_back("call " + event.name + "." + event.text);
                break;
            case KvPageEvent::kGone:
                lines.push_back("gone");
                break;
            // Other kinds, such as progress, alerts and navigations, add no line. Tests that look
            // at a fixed position like trace[3] depend on this.
            default:
                break;
            }
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the engine goes before the folder its pages came
    // from.
    PageFolder m_pages;
    std::unique_ptr<KvPageEngine> m_engine;
};

TEST_F(PageEngineTest, AFilePageLoadsItsFramesAndKeepsItsSource) {
    std::string page = "<html><body><p id=a>one</p><iframe src=\"inner.html\"></iframe>"
                       "<script>var seen = document.URL;</script></body></html>";
    m_pages.write("page.html", page);
    m_pages.write("inner.html", "<html><body>inner</body></html>");
    ASSERT_TRUE(m_engine->load(1, m_pages.url("page.html"), true, "agent"));
    std::vector<KvPageEvent> events = loadEvents(1);
    // The inner frame starts only after the main commit, and the main frame finishes only after
    // the inner one has. The frame's relative address arrives resolved against the page.
    EXPECT_EQ(Trace(events), (std::vector<std::string>{"start 0 " + m_pages.url("page.html"), "commit 0",
                                                       "start 1 " + m_pages.url("inner.html"), "commit 1",
                                                       "finish 1", "finish 0"}));
    std::vector<int32_t> progress;
    for (const KvPageEvent &event : events)
        if (event.kind == KvPageEvent::kProgress)
            progress.push_back(event.number);
    // The list covers the whole load, so the inner frame adds no steps of its own to these three.
    EXPECT_EQ(progress, (std::vector<int32_t>{100, 500, 1000}));
    std::string source;
    ASSERT_TRUE(m_engine->source(source));
    // The source is the text as it was written, with id=a unquoted, while outerHTML below is
    // produced from the parsed tree and has the quotes.
    EXPECT_EQ(source, page);
    EXPECT_EQ(evaluate("seen"), m_pages.url("page.html"));
    std::string outer = evaluate("document.documentElement.outerHTML");
    EXPECT_EQ(outer.rfind("<html>", 0), 0u) << outer;
    EXPECT_NE(outer.find("<p id=\"a\">one</p>"), std::string::npos) << outer;
}

TEST_F(PageEngineTest, EvaluationAnswersTheLastValueAsText) {
    // No page has been loaded, so the scripts run on about:blank, as the location.href row shows.
    // The answer is the value of the last expression, hence none for a lone var. Both a throw and
    // a syntax error answer false, and the program goes on to the next row.
    struct Case {
        const char *script;
        bool ok;
        const char *value;
    } cases[] = {
        {"6 * 7", true, "42"},
        {"'a' + 'b'", true, "ab"},
        {"var x = 1;", true, "(undefined)"},
        {"document.body.style.overflowX = 'hidden'; document.body.style.overflowX", true, "hidden"},
        {"typeof window.open + typeof alert + typeof history.back + location.href", true,
         "functionfunctionfunctionabout:blank"},
        {"throw new Error('no')", false, ""},
        {"this is not script", false, ""},
    };
    for (const Case &c : cases) {
        std::string value;
        bool defined = false;
        EXPECT_EQ(m_engine->evaluate(c.script, value, defined), c.ok) << c.script;
        // A failed evaluation has no value to compare, so only its false answer counts.
        if (c.ok)
            EXPECT_EQ(defined ? value : "(undefined)", c.value) << c.script;
    }
}

TEST_F(PageEngineTest, PageInterfaceCallsCarryTypedArguments) {
    m_pages.write("calls.html", "<script>ombRelix.first(1, 'x', 2.5, true, null, {k: [7], u: undefined});"
                                "ombRelix.second();</script>");
    ASSERT_TRUE(m_engine->load(1, m_pages.url("calls.html"), true, ""));
    // With install set, loadEvents installs ombRelix at the main commit, just before the page's
    // script calls it.
    std::vector<KvPageEvent> events = loadEvents(1, true);
    std::vector<KvPageEvent> calls;
    for (const KvPageEvent &event : events)
        if (event.kind == KvPageEvent::kPageCall)
            calls.push_back(event);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "ombRelix");
    EXPECT_EQ(calls[0].text, "first");
    ASSERT_TRUE(calls[0].valuesRead);
    const std::vector<KvPageValue> &values = calls[0].values;
    // Six arguments in the page's order. The number 1 arrives tagged as an integer and 2.5 as a
    // double.
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0].tag, kKvPageValueInteger);
    EXPECT_EQ(values[0].integer, 1);
    EXPECT_EQ(values[1].text, "x");
    EXPECT_EQ(values[2].tag, kKvPageValueDouble);
    EXPECT_EQ(values[2].number, 2.5);
    EXPECT_TRUE(values[3].boolean);
    EXPECT_EQ(values[4].tag, kKvPageValueNull);
    ASSERT_EQ(values[5].tag, kKvPageValueObject);
    // An object keeps its names and members in two parallel lists. The array [7] has the same
    // form, with its index "0" as the name, and a member set to undefined is kept instead of being
    // dropped.
    EXPECT_EQ(values[5].names, (std::vector<std::string>{"k", "u"}));
    ASSERT_EQ(values[5].members[0].names, (std::vector<std::string>{"0"}));
    EXPECT_EQ(values[5].members[0].members[0].integer, 7);
    EXPECT_EQ(values[5].members[1].tag, kKvPageValueUndefined);
    EXPECT_EQ(calls[1].text, "second");
    EXPECT_TRUE(calls[1].values.empty());
    // A page with no interface installed sees none.
    ASSERT_TRUE(m_engine->load(2, m_pages.url("calls.html"), true, ""));
    // The interface belongs to the committed page, not to the engine: without a new install the
    // same file finds no ombRelix. The script's error does not keep the load from ending.
    events = loadEvents(2, false);
    EXPECT_EQ(evaluate("typeof ombRelix"), "undefined");
}

TEST_F(PageEngineTest, HttpPagesComeFromLoopbackOnly) {
    // The peer serves the same folder, so a file written to m_pages can be reached by file: and by
    // http:.
    HttpPeer peer(m_pages.path());
    ASSERT_NE(peer.port(), 0);
    m_pages.write("site.html", "<html><body><iframe src=\"/frame.html\"></iframe></body></html>");
    m_pages.write("frame.html", "<html><body>framed</body></html>");
    ASSERT_TRUE(m_engine->load(1, peer.url("/site.html"), true, "Halvex-Test-Agent/1"));
    EXPECT_EQ(Trace(loadEvents(1)), (std::vector<std::string>{"start 0 " + peer.url("/site.html"), "commit 0",
                                                               "start 1 " + peer.url("/frame.html"), "commit 1",
                                                               "finish 1", "finish 0"}));
    ASSERT_TRUE(m_engine->load(2, peer.url("/agent"), true, "Halvex-Test-Agent/1"));
    loadEvents(2);
    std::string source;
    ASSERT_TRUE(m_engine->source(source));
    // The page at /agent contains the agent text, which shows that the string given to load() went
    // out with the request.
    EXPECT_EQ(source, "<html><body>Halvex-Test-Agent/1</body></html>");

    std::string port = std::to_string(peer.port());
    struct Case {
        std::string url;
        bool loads;
    } cases[] = {
        {peer.url("/redirect?" + peer.url("/frame.html")), true},
        {peer.url("/redirect?http://localhost:" + port + "/frame.html"), false},
        {peer.url("/redirect?file://" + m_pages.path() + "/frame.html"), false},
        {"http://localhost:" + port + "/frame.html", false},
        {"https://127.0.0.1:" + port + "/frame.html", false},
        {"ftp://127.0.0.1:" + port + "/frame.html", false},
        {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/", false},
        {"data:text/html;base64,PGI+aGk8L2I+", true},
        {"data:text/html,%3Cb%3Ehi%3C/b%3E", true},
        {"about:blank", true},
        {"javascript:alert(1)", false},
        {"nonsense", false},
    };
    // Numbers 1 and 2 were used above. Each load gets a new one so that loadEvents cannot stop at
    // the end of an earlier load.
    uint32_t load = 3;
    for (const Case &c : cases) {
        // load() answers true even for an address that will be refused; the refusal comes later as
        // an event.
        ASSERT_TRUE(m_engine->load(load, c.url, true, ""));
        std::vector<KvPageEvent> events = loadEvents(load);
        ASSERT_FALSE(events.empty()) << c.url;
        // loadEvents stops at the event that ends the load, so the last one tells the outcome.
        EXPECT_EQ(events.back().kind == KvPageEvent::kFinished, c.loads) << c.url;
        if (!c.loads)
            EXPECT_FALSE(events.back().text.empty()) << c.url;
        load++;
    }
    // The program is still running after all the refused loads.
    EXPECT_EQ(evaluate("1"), "1");
}

TEST_F(PageEngineTest, PagesReadNoFileBeyondWhatTheyMay) {
    PageFolder elsewhere;
    elsewhere.write("secret.html", "<html><body>secret</body></html>");
    m_pages.write("inside.html", "<html><body>inside</body></html>");
    m_pages.write("link.html", "");
    std::string link = m_pages.path() + "/escape.html";
    // The link's own path lies inside the page's folder and only its target lies outside, so
    // refusing it takes a check of where the path really leads.
    ASSERT_EQ(symlink((elsewhere.path() + "/secret.html").c_str(), link.c_str()), 0);
    HttpPeer peer(m_pages.path());
    ASSERT_NE(peer.port(), 0);
    // The third row climbs out with "../" and drops five characters from the other folder's path:
    // /tmp/abc would give ../abc/secret.html.
    struct Case {
        const char *name;
        std::string page;
        std::string frame;
        bool frameLoads;
    } cases[] = {
        {"a file beside", "page.html", "inside.html", true},
        {"a file elsewhere", "page.html", elsewhere.url("secret.html"), false},
        {"up and out", "page.html", "../" + elsewhere.path().substr(5) + "/secret.html", false},
        {"a link out", "page.html", "escape.html", false},
    };
    uint32_t load = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_pages.write(c.page, "<iframe src=\"" + c.frame + "\"></iframe>");
        ASSERT_TRUE(m_engine->load(load, m_pages.url(c.page), true, ""));
        std::vector<std::string> trace = Trace(loadEvents(load));
        // The frame's outcome is the fourth line, after "start 0", "commit 0" and "start 1". The
        // size is asserted first so that trace[3] exists.
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(trace[3], c.frameLoads ? "commit 1" : "failed 1");
        load++;
    }
    // An http page, an HTML text and a page's own navigation reach no file.
    m_pages.write("framing.html", "<iframe src=\"" + m_pages.url("inside.html") + "\"></iframe>");
    // inside.html is the file that loaded as a frame in the first row; only the framing page's
    // origin differs, and that is enough to refuse it.
    ASSERT_TRUE(m_engine->load(load, peer.url("/framing.html"), true, ""));
    EXPECT_EQ(Trace(loadEvents(load))[3], "failed 1");
    load++;
    // A base address naming the same folder does not give the HTML text the rights of a file page:
    // the frame fails as it did under http.
    ASSERT_TRUE(m_engine->loadHTML(load, "<iframe src=\"" + m_pages.url("inside.html") + "\"></iframe>",
                                   "file://" + m_pages.path() + "/", ""));
    EXPECT_EQ(Trace(loadEvents(load))[3], "failed 1");
    load++;
    ASSERT_TRUE(m_engine->load(load, peer.url("/inside.html"), true, ""));
    loadEvents(load);
    load++;
    // The third argument is false here and true in the other loads. It alone makes the main frame
    // fail for a file that may otherwise be shown, and this time an http page is the one being
    // left.
    ASSERT_TRUE(m_engine->load(load, m_pages.url("inside.html"), false, ""));
    EXPECT_EQ(Trace(loadEvents(load)).back(), "failed 0");
}

TEST_F(PageEngineTest, PageNavigationsAlertsAndHistoryReachThePlayer) {
    m_pages.write("nav.html", "<script>window.open('other.html'); location.href = 'next.html'; history.back();"
                              "var answer = confirm('sure?'); alert('said ' + answer);</script>");
    ASSERT_TRUE(m_engine->load(1, m_pages.url("nav.html"), true, ""));
    std::vector<std::string> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool finished = false;
    // loadEvents() resumes commits only and would leave this page waiting at its confirm, so the
    // test takes the events itself.
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        KvPageEvent event;
        if (!m_engine->takeEvent(event)) {
            m_engine->waitForEvent(100);
            continue;
        }
        switch (event.kind) {
        case KvPageEvent::kCommitted:
            m_engine->resume(event.token);
            break;
        case KvPageEvent::kNavigate:
            // The flag tells window.open from a change of location. Both are only reported to the
            // player: the script runs on and this same load still finishes.
            seen.push_back((event.flag ? "window " : "navigate ") + event.text);
            break;
        case KvPageEvent::kHistory:
            seen.push_back("history " + std::to_string(event.number));
            break;
        case KvPageEvent::kConfirm:
            seen.push_back("confirm " + event.text);
            // The true becomes the return value of confirm() in the page, which the following
            // alert repeats as "said true".
            m_engine->resume(event.token, true);
            break;
        case KvPageEvent::kAlert:
            seen.push_back("alert " + event.text);
            m_engine->resume(event.token);
            break;
        case KvPageEvent::kFinished:
            finished = event.frame == 0;
            break;
        default:
            break;
        }
    }
    EXPECT_TRUE(finished);
    // The addresses arrive resolved against the page, and history.back() arrives as a step of -1.
    // The order is that of the script.
    EXPECT_EQ(seen, (std::vector<std::string>{"window " + m_pages.url("other.html"),
                                              "navigate " + m_pages.url("next.html"), "history -1",
                                              "confirm sure?", "alert said true"}));
}

TEST_F(PageEngineTest, AnEvaluationWhosePageAsksIsAnsweredWhileItWaits) {
    std::vector<std::string> asked;
    // The callback is handed to Start() before the engine it needs exists, so it goes through this
    // pointer, which is filled in before the first evaluation.
    KvPageEngine *engine = nullptr;
    std::unique_ptr<KvPageEngine> answering(KvPageEngine::Start(nullptr, [&] {
        KvPageEvent event;
        // Runs while evaluate() is waiting. Each pending event is taken, and those that are
        // neither a confirm nor an alert are dropped.
        while (engine->takeEvent(event))
            if (event.kind == KvPageEvent::kConfirm || event.kind == KvPageEvent::kAlert) {
                asked.push_back(event.text);
                engine->resume(event.token, true);
            }
    }));
    engine = answering.get();
    ASSERT_NE(engine, nullptr);
    std::string value;
    bool defined = false;
    // The script stops twice, at the alert and at the confirm, and evaluate() can return only once
    // the callback has resumed both. The true given to the confirm selects 'yes'.
    ASSERT_TRUE(engine->evaluate("alert('first'); confirm('go?') ? 'yes' : 'no'", value, defined));
    EXPECT_EQ(value, "yes");
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "go?"}));
}

TEST_F(PageEngineTest, ASecondRequestWhileOneWaitsFailsAtOnce) {
    std::string outer;
    bool outerOk = false;
    std::thread first([&] {
        bool defined;
        // The script spins for 600 ms so that this thread's request is still waiting when the
        // second one is made.
        outerOk = m_engine->evaluate("var end = Date.now() + 600; while (Date.now() < end) {} 'outer'", outer, defined);
    });
    // Gives the first request time to get under way; without it the second could arrive first.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::string inner;
    bool defined;
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_engine->evaluate("'inner'", inner, defined));
    // About 450 ms of the outer script remain at this point, so a second request that queued
    // behind it would go over the 300 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(300));
    // The thread writes outer and outerOk, so both are read only after the join.
    first.join();
    EXPECT_TRUE(outerOk);
    EXPECT_EQ(outer, "outer");
}

TEST_F(PageEngineTest, BrokenAndHugePagesLoadWithoutHarm) {
    std::string deep;
    // Makes 40000 elements nested in one another, with no closing tag.
    for (int i = 0; i < 20000; i++)
        deep += "<div><span>";
    // The binary row is given an explicit length, because its leading zero byte would otherwise
    // end the string at once.
    struct Case {
        const char *name;
        std::string page;
    } cases[] = {
        {"deep nesting", deep},
        {"broken markup", "<html><body><p <<<>>> </scr<script>ipt> <iframe src=></body"},
        {"binary bytes", std::string("\0\xFF\xFE<html>\x01\x02", 10)},
        {"an empty file", ""},
    };
    uint32_t load = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_pages.write("odd.html", c.page);
        ASSERT_TRUE(m_engine->load(load, m_pages.url("odd.html"), true, ""));
        // Odd content is not a load failure: each row has to end with the main frame finished, the
        // empty file included.
        EXPECT_EQ(Trace(loadEvents(load)).back(), "finish 0");
        EXPECT_EQ(evaluate("'alive'"), "alive");
        load++;
    }
}

// The caps are set before the program starts.
class PageEngineLimitTest : public PageEngineTest {
protected:
    // The program gets its environment when it is launched, so both variables are set before the
    // base SetUp starts it.
    void SetUp() override {
        setenv("HALVEX_PAGE_SCRIPT_LIMIT_MS", "400", 1);
        setenv("HALVEX_PAGE_MEMORY_MB", "16", 1);
        PageEngineTest::SetUp();
    }
    // Cleared again because the variables belong to the test process, and programs started by
    // later tests would inherit them.
    void TearDown() override {
        unsetenv("HALVEX_PAGE_SCRIPT_LIMIT_MS");
        unsetenv("HALVEX_PAGE_MEMORY_MB");
    }
};

TEST_F(PageEngineLimitTest, AScriptPastTheLimitEndsTheProgram) {
    std::string value;
    bool defined;
    // The string doubles in each round, so about 24 rounds bring it to 16 million characters and
    // it meets the 16 MB cap. That fails the evaluation only, and the next line still gets an
    // answer.
    EXPECT_FALSE(m_engine->evaluate("var s = 'x'; for (;;) s = s + s;", value, defined));
    EXPECT_EQ(evaluate("'still here'"), "still here");
    // This loop uses no memory and runs into the 400 ms limit, which ends the whole program and
    // not just the script.
    EXPECT_FALSE(m_engine->evaluate("for (;;) {}", value, defined));
    // No load was made with the number 0, so it is the gone event that ends this wait.
    EXPECT_EQ(Trace(loadEvents(0)).back(), "gone");
    EXPECT_FALSE(m_engine->alive());
    // With the program gone, evaluations and loads answer false; the engine does not start another
    // one.
    EXPECT_FALSE(m_engine->evaluate("1", value, defined));
    EXPECT_FALSE(m_engine->load(1, "about:blank", true, ""));
}

TEST_F(PageEngineLimitTest, APageScriptPastTheLimitEndsItsLoad) {
    m_pages.write("loop.html", "<script>for (;;) {}</script>");
    ASSERT_TRUE(m_engine->load(1, m_pages.url("loop.html"), true, ""));
    std::vector<std::string> trace = Trace(loadEvents(1));
    // The limit holds for a page's own script as well. The load ends with the program going, not
    // with a failed or finished event for its main frame.
    EXPECT_EQ(trace.back(), "gone");
}

} // namespace
