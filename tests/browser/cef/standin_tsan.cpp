// The CEF stand-in's threads under ThreadSanitizer (make tsan-cef-standin):
// its UI thread, the page engine's reader and the caller's thread share
// browsers, frames and the runtime while a page with a frame loads, page
// script answers, and the browser closes. A client of its own stands in for
// the player's; the host calls are this program's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "browser/cef-standin/cef_api.h"
#include "browser/cef-standin/cef_ref_counting.h"
#include "tests/support/page_test_support.h"

namespace {

void *CreateWindow(void *, uint32_t, int, int, int, int) {
    static int s_window;
    return &s_window;
}
void DestroyWindow(void *) {}
// Turns C:\tmp\a into /tmp/a and refuses a path without the C: prefix, leaving r_posix as it was.
// Characters are narrowed one by one, so paths have to be ASCII.
bool PosixPath(const char16_t *windows, std::string *r_posix) {
    std::u16string text(windows);
    if (text.rfind(u"C:", 0) != 0)
        return false;
    r_posix->clear();
    for (char16_t c : text.substr(2))
        r_posix->push_back(c == u'\\' ? '/' : char(c));
    return true;
}
// The reverse of PosixPath: /tmp/a becomes C:\tmp\a.
bool WindowsPath(const char *posix, std::u16string *r_windows) {
    *r_windows = u"C:";
    for (const char *c = posix; *c != '\0'; c++)
        r_windows->push_back(*c == '/' ? u'\\' : char16_t(*c));
    return true;
}
const KvCefStandinHostCalls kHost = {CreateWindow, DestroyWindow, PosixPath, WindowsPath};

CefString Text(const std::string &utf8) {
    CefString text;
    text.FromUTF8(utf8.c_str());
    return text;
}

// One object serves as client and as both handlers, so they share a single reference count and the
// handler getters return this.
class Client final : public CefClient, public CefLifeSpanHandler, public CefLoadHandler {
    KV_CEF_REFCOUNTING(Client)
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
        std::lock_guard<std::mutex> guard(lock);
        this->browser = browser;
        changed.notify_all();
    }
    void OnBeforeClose(CefRefPtr<CefBrowser>) override {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
        changed.notify_all();
    }
    void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) override {
        std::lock_guard<std::mutex> guard(lock);
        // Frames inside the page are recorded too, so the test searches for the page's URL instead
        // of taking the first end.
        ends.push_back(frame->GetURL().ToUTF8());
        changed.notify_all();
    }
    // A result carries its value in argument 1, and an integer is turned into text so that 42 and
    // "42" compare alike. Other messages count as script calls, with the function's name in
    // argument 0.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, cef_process_id_t, CefRefPtr<CefProcessMessage> message) override {
        std::lock_guard<std::mutex> guard(lock);
        if (message->GetName().ToUTF8() == "cefbrowser_result")
            results.push_back(message->GetArgumentList()->GetType(1) == VTYPE_INT
                                  ? std::to_string(message->GetArgumentList()->GetInt(1))
                                  : message->GetArgumentList()->GetString(1).ToUTF8());
        else
            calls.push_back(message->GetArgumentList()->GetString(0).ToUTF8());
        changed.notify_all();
        return true;
    }
    // The condition runs with the lock held, so it may read the fields directly but must not lock
    // again. After ten seconds the answer is whatever the condition then gives.
    template <class F> bool waitFor(F done) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), done);
    }
    std::mutex lock;
    std::condition_variable changed;
    CefRefPtr<CefBrowser> browser;
    bool closed = false;
    std::vector<std::string> ends, results, calls;
};

TEST(CefStandinThreads, ABrowserLoadsAnswersAndClosesAcrossThreads) {
    PageFolder pages;
    pages.write("page.html", "<html><body><iframe src=\"frame.html\"></iframe>"
                             "<script>window.ombRelix.kvCall(1)</script></body></html>");
    pages.write("frame.html", "<html><body>frame</body></html>");
    HttpPeer peer(pages.path());
    ASSERT_NE(peer.port(), 0);
    // The settings below copy just the string's struct, which points at these characters, so
    // program has to outlive cef_initialize.
    CefString program = Text("C:" HALVEX_PAGE_PROGRAM_PATH);
    cef_settings_t settings = {};
    settings.size = sizeof settings;
    settings.browser_subprocess_path = *program.GetStruct();
    cef_main_args_t args = {nullptr};
    // CEF answers -1 in the browser process, meaning that it should carry on; a child process
    // would get its exit code.
    ASSERT_EQ(cef_execute_process(&args, nullptr, nullptr), -1);
    ASSERT_EQ(cef_initialize(&args, &settings, nullptr, nullptr), 1);

    CefRefPtr<Client> client(new Client());
    cef_window_info_t window = {};
    window.windowless_rendering_enabled = 1;
    CefString start = Text("about:blank");
    cef_browser_settings_t browser_settings = {sizeof browser_settings};
    ASSERT_EQ(cef_browser_host_create_browser(&window, client.get(), start.GetStruct(), &browser_settings, nullptr), 1);
    // The create call merely accepts the request; the browser itself arrives later in
    // OnAfterCreated.
    ASSERT_TRUE(client->waitFor([&] { return bool(client->browser); }));
    CefRefPtr<CefBrowser> browser = client->browser;

    // The C create call returns a reference owned by the caller, so it is adopted and not counted
    // again.
    CefRefPtr<CefProcessMessage> handlers = CefRefPtr<CefProcessMessage>::Adopt(
        cef_process_message_create(Text("cebrowser_request_set_js_handler_list").GetStruct()));
    CefRefPtr<CefListValue> names = CefRefPtr<CefListValue>::Adopt(cef_list_value_create());
    names->SetString(0, Text("kvCall"));
    handlers->GetArgumentList()->SetList(0, names);
    // Sent before the load because the page's inline script calls kvCall while loading.
    ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, handlers));

    std::string url = peer.url("/page.html");
    // Atomic, since a plain bool shared with the reader would be a race of the test's own.
    std::atomic<bool> done{false};
    // Another thread reads the frame's URL while the page loads.
    std::thread reader([&] {
        while (!done)
            browser->GetMainFrame()->GetURL();
    });
    browser->GetMainFrame()->LoadURL(Text(url));
    // The end of the load and the script's call may arrive in either order, so both are awaited
    // together.
    EXPECT_TRUE(client->waitFor([&] {
        return std::find(client->ends.begin(), client->ends.end(), url) != client->ends.end() && !client->calls.empty();
    }));
    CefRefPtr<CefProcessMessage> script = CefRefPtr<CefProcessMessage>::Adopt(
        cef_process_message_create(Text("cefbrowser_request_execute_script").GetStruct()));
    script->GetArgumentList()->SetString(0, Text("40 + 2"));
    ASSERT_TRUE(browser->SendProcessMessage(PID_RENDERER, script));
    EXPECT_TRUE(client->waitFor([&] { return !client->results.empty(); }));
    done = true;
    // The reader uses browser, so it has to end before that reference is cleared.
    reader.join();
    EXPECT_EQ(client->results.front(), "42");
    EXPECT_EQ(client->calls.front(), "kvCall");

    browser->GetHost()->CloseBrowser(true);
    EXPECT_TRUE(client->waitFor([&] { return client->closed; }));
    // CEF objects must be released before cef_shutdown, and the client holds a second reference.
    browser = nullptr;
    client->browser = nullptr;
    cef_shutdown();
}

} // namespace

extern "C" __attribute__((visibility("default"))) const KvCefStandinHostCalls *KvCefStandinHost(void) {
    return &kHost;
}
