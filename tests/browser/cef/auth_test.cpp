// The credentials prompt: its texts for the host and port that asked, the
// dialog (resource 101) answered by a responder, and a 401 from python3's
// http.server reaching it through the page program, from the page's own
// server and from another port.
#include <gtest/gtest.h>

#include <mutex>

#include "browser/cef/cef_auth_prompt.h"
#include "browser/cef/cef_library.h"
#include "foundation/c_strings.h"
#include "platform/windows/entry/win_browser_factories.h"
#include "platform/windows/standin/win_dialog_boxes.h"
#include "tests/browser/cef/cef_test_support.h"
#include "tests/support/page_test_support.h"

namespace {

// Reads the text through c_str(), so it ends at the first NUL. CefString converts with the CEF
// library's own functions, which is why the tests bind that library before building a prompt.
CefString Utf16(const std::string &text) {
    CefString string;
    string.FromUTF8(text.c_str());
    return string;
}

// The way back for dialog texts, which the view holds as UTF-16, so that they compare with plain
// literals and print readably on failure.
std::string Narrow(const std::u16string &text) {
    return CefString(text).ToUTF8();
}

const char kSecure[] = "Your password will be sent securely.";
const char kUnencrypted[] = "Your password will be sent unencrypted.";

// Each row gives the host, port, page URL, realm and scheme number of one request, then the three
// texts expected of it. No dialog opens here; only the building of the texts is tested.
TEST(CefAuthPrompt, TextsNameTheHostAndPortThatAsked) {
    CefScratch scratch(false, true);
    ASSERT_TRUE(KvCefLibraryBindDefault());
    struct Case {
        const char *host;
        int port;
        const char *page;
        const char *realm;
        int scheme;
        const char *message, *shownRealm, *note;
    } cases[] = {
        {"example.com", 443, "https://example.com/a", "R", 0, "example.com:443", "R", kSecure},
        {"example.com", 80, "http://example.com/a", "R", 0, "example.com:80", "R", kUnencrypted},
        {"example.com", 8080, "https://example.com:8080/", "", 0, "example.com:8080", "(unknown)", kSecure},
        // Another host asking is not the secure page's.
        {"other.example", 443, "https://example.com/", "R", 0, "other.example:443", "R", kUnencrypted},
        {"example.com", 444, "https://example.com/", "R", 0, "example.com:444", "R", kUnencrypted},
        {"example.com", 0, "", "R", 1, "example.com", "R", kSecure},
        {"example.com", 80, "http://example.com/", "R", 2, "example.com:80", "R", kSecure},
        {"example.com", 80, "http://example.com/", "R", 3, "example.com:80", "R", kSecure},
        {"example.com", 80, "http://example.com/", "R", 4, "example.com:80", "R", kUnencrypted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.page + " " + std::to_string(c.scheme));
        KvCefAuthPrompt prompt;
        ASSERT_TRUE(KvCefAuthPromptBuild(Utf16(c.host), c.port, Utf16(c.page), Utf16(c.realm), c.scheme, prompt));
        EXPECT_EQ(prompt.message, std::string("To view this page, you must log into this area on ") + c.message);
        EXPECT_EQ(prompt.realm, c.shownRealm);
        EXPECT_EQ(prompt.securityNote, c.note);
        EXPECT_EQ(prompt.title, "Authentication Required");
    }
    KvCefAuthPrompt prompt;
    // Without a host there is nothing to name, so building fails although port, page and realm are
    // all usable.
    EXPECT_FALSE(KvCefAuthPromptBuild(Utf16(""), 80, Utf16("http://x/"), Utf16("R"), 0, prompt));
    // Unbinds while the scratch folder still exists; its destructor removes the library's file
    // afterwards.
    KvCefLibraryUnbind();
}

// KvCefAuthPromptRun returns once the dialog is answered, so the answer has to come from a
// responder set beforehand. The responder copies the view into seen, and the texts and the
// rectangle are checked after the dialog has gone.
TEST(CefAuthPrompt, TheDialogShowsItsTextsCentredAndTakesTheAnswer) {
    CefScratch scratch(false, true);
    ASSERT_TRUE(KvCefLibraryBindDefault());
    HWND parent = CefTestParent();
    struct Case {
        const char *name;
        const char *user, *password;
        int button;
        bool accepted;
    } cases[] = {{"log in", "kvuser", "kvpass", IDOK, true}, {"cancel", "kvuser", "kvpass", IDCANCEL, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KvStandinDialogBoxView seen;
        // Captures seen and c of this round by reference, so each round must set its own responder
        // before it runs a prompt.
        KvStandinDialogBoxSetResponder([&](const KvStandinDialogBoxView &view) {
            seen = view;
            // Both fields are typed in the cancel case too; that both results are empty afterwards
            // shows that cancelling drops what was typed.
            KvStandinDialogBoxType(view.dialog, kKvCefAuthUserName, Utf16(c.user).ToUTF16());
            KvStandinDialogBoxType(view.dialog, kKvCefAuthPassword, Utf16(c.password).ToUTF16());
            KvStandinDialogBoxPress(view.dialog, c.button);
        });
        KvCefAuthPrompt prompt;
        ASSERT_TRUE(KvCefAuthPromptBuild(Utf16("127.0.0.1"), 8080, Utf16("http://127.0.0.1:8080/"), Utf16("kv"), 0,
                                         prompt));
        // Building takes no window. The parent is set on the finished prompt, and it is what the
        // dialog is centred on.
        prompt.parent = parent;
        CefString user, password;
        EXPECT_EQ(KvCefAuthPromptRun(prompt, user, password), c.accepted);
        EXPECT_EQ(user.ToUTF8(), c.accepted ? c.user : "");
        EXPECT_EQ(password.ToUTF8(), c.accepted ? c.password : "");
        EXPECT_EQ(Narrow(seen.caption), "Authentication Required");
        EXPECT_EQ(Narrow(seen.text(kKvCefAuthMessage)), "To view this page, you must log into this area on 127.0.0.1:8080");
        EXPECT_EQ(Narrow(seen.text(kKvCefAuthRealm)), "kv");
        EXPECT_EQ(Narrow(seen.text(kKvCefAuthSecurity)), kUnencrypted);
        EXPECT_EQ(Narrow(seen.text(kKvCefAuthUserNameLabel)), "Username:");
        EXPECT_EQ(Narrow(seen.text(kKvCefAuthPasswordLabel)), "Password:");
        EXPECT_EQ(Narrow(seen.text(IDOK)), "Log In");
        EXPECT_EQ(Narrow(seen.text(IDCANCEL)), "Cancel");
        // Centred on the 400 by 300 parent, keeping its size.
        EXPECT_EQ(seen.rect.left, 200 - 160);
        // The parent's middle is at 200, 150. A dialog 320 wide and 180 high has half sizes 160
        // and 90, so its corner lies at 40, 60.
        EXPECT_EQ(seen.rect.top, 150 - 90);
        EXPECT_EQ(seen.rect.right - seen.rect.left, 320);
    }
    // The last responder refers to locals of the loop that are gone by now, so it must not stay
    // installed.
    KvStandinDialogBoxSetResponder(nullptr);
    DestroyWindow(parent);
    KvCefLibraryUnbind();
}

// Runs a real browser against two servers over one folder, which differ only in their port. A test
// sets the dialog's answer through load(), which returns the page source, and reads the prompts
// that came up through messages().
class CefAuthBrowser : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(m_peer.port(), 0);
        ASSERT_NE(m_other.port(), 0);
        // Written here and not as a fixed page because the other server's port is known only at
        // run time. The page comes from m_peer, its script from m_other.
        m_pages.write("script.html", "<html><body><script src=\"" + m_other.url("/private") + "\"></script></body></html>");
        KvWinBrowserFactoriesInstall();
        // Calls that wait for the browser run this function meanwhile, which keeps the window
        // messages moving.
        KvBrowserLibrarySetWaitFunction(CefPumpWait);
        m_parent = CefTestParent();
        KvBrowserFactoryRef factory = nullptr;
        ASSERT_TRUE(KvBrowserFactoryGet("CEF", &factory));
        ASSERT_TRUE(KvBrowserFactoryCreateBrowser(factory, nullptr, m_parent, &m_browser));
        m_recorder = new CefNavigationRecorder();
        m_browser->setNavigationHandler(m_recorder);
    }
    // The responder goes first because it captures this fixture. The browser is released before
    // the recorder it reports to, and the parent window is destroyed last.
    void TearDown() override {
        KvStandinDialogBoxSetResponder(nullptr);
        KvBrowserRelease(m_browser);
        m_recorder->release();
        KvBrowserLibraryFinalize();
        KvBrowserFactoryTableInstall(nullptr);
        KvBrowserLibrarySetWaitFunction(nullptr);
        DestroyWindow(m_parent);
    }
    // Loads the page; the responder answers as given and keeps the message.
    std::string load(const std::string &url, const char *user, const char *password, int button) {
        KvStandinDialogBoxSetResponder([this, user, password, button](const KvStandinDialogBoxView &view) {
            // Pairs with the lock in messages(), so that a copy is not taken while a prompt is
            // being added.
            std::lock_guard<std::mutex> guard(m_lock);
            m_messages.push_back(Narrow(view.text(kKvCefAuthMessage)));
            KvStandinDialogBoxType(view.dialog, kKvCefAuthUserName, Utf16(user).ToUTF16());
            KvStandinDialogBoxType(view.dialog, kKvCefAuthPassword, Utf16(password).ToUTF16());
            KvStandinDialogBoxPress(view.dialog, button);
        });
        // Several cases load the same URL; a line left from the load before would end the wait
        // below at once.
        m_recorder->lines.clear();
        EXPECT_TRUE(KvBrowserGoToURL(m_browser, url.c_str()));
        EXPECT_TRUE(CefPumpUntil([&] { return m_recorder->has("navigate complete main " + url); }));
        char *source = nullptr;
        EXPECT_TRUE(KvBrowserGetStringProperty(m_browser, kKvBrowserPropertyHtmlText, &source));
        std::string text = source != nullptr ? source : "";
        // The property hands over a string that the caller frees, so it is copied first. A null
        // source reads as an empty page.
        KvCStringDelete(source);
        return text;
    }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }

    PageFolder m_pages;
    // Both servers take the path of m_pages, so that member has to stay declared before them.
    HttpPeer m_peer{m_pages.path()}, m_other{m_pages.path()};
    CefScratch m_scratch{false, true};
    HWND m_parent = nullptr;
    KvBrowserRef m_browser = nullptr;
    CefNavigationRecorder *m_recorder = nullptr;
    std::mutex m_lock;
    std::vector<std::string> m_messages;
};

// All cases share one browser and one URL, and the login that works comes first. Each later load
// must still prompt exactly once: the accepted answer is not reused, and a wrong or empty password
// does not bring up a second dialog within the load.
TEST_F(CefAuthBrowser, A401IsAnsweredFromTheDialog) {
    std::string on_page = "To view this page, you must log into this area on 127.0.0.1:" + std::to_string(m_peer.port());
    struct Case {
        const char *name;
        const char *user, *password;
        int button;
        const char *shown;
    } cases[] = {
        {"logged in", "kvuser", "kvpass", IDOK, "private ok"},
        {"cancelled", "kvuser", "kvpass", IDCANCEL, "401 private"},
        {"no password", "kvuser", "", IDOK, "401 private"},
        {"wrong password", "kvuser", "nope", IDOK, "401 private"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_messages.clear();
        std::string source = load(m_peer.url("/private"), c.user, c.password, c.button);
        EXPECT_NE(source.find(c.shown), std::string::npos) << source;
        EXPECT_EQ(messages(), std::vector<std::string>{on_page});
    }
}

// The page itself loads without a prompt; only its script is refused. The message must carry the
// port of m_other, not that of the page in the browser.
TEST_F(CefAuthBrowser, APromptForAnotherPortNamesThatPort) {
    load(m_peer.url("/script.html"), "kvuser", "kvpass", IDOK);
    EXPECT_EQ(messages(), std::vector<std::string>{"To view this page, you must log into this area on 127.0.0.1:" +
                                                   std::to_string(m_other.port())});
}

} // namespace
