// halvex-win's script environments over the Active Scripting stand-in's
// JScript: callbacks through the host object, the global "result", calls,
// and the languages there are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/shared/script_host.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_active_script.h"

namespace {

// Hands back a reference that the caller owns, and each use in these tests gives it straight to a
// KvAutoString. The length comes from strlen, so the text ends at its first NUL.
KvStringRef Text(const char *text) {
    KvStringRef string = nullptr;
    KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text), uint32_t(std::strlen(text)), kKvTextEncodingUTF8,
                            false, string);
    return string;
}

std::string Native(KvStringRef string) {
    char *bytes = nullptr;
    if (string == nullptr || !KvStringConvertToUTF8String(string, bytes))
        return "<none>";
    std::string text = bytes;
    std::free(bytes);
    return text;
}

// The answer is a heap copy from strdup because the temporary std::string behind c_str() dies with
// the return statement. Any count other than one answers "wrong count", so a miscounted argument
// shows up in the compared text.
char *Resolved(const char *const *arguments, uint32_t count) {
    return strdup(count == 1 ? (std::string("address of ") + arguments[0]).c_str() : "wrong count");
}

class WinScriptEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        KvScriptHost::SetProgram(HALVEX_WIN_PLAYER_PATH);
        KvAutoString language(Text("JScript"));
        m_environment = KvWinCreateScriptEnvironment(language);
        // A fatal failure here skips the test body, but TearDown still runs, which is why TearDown
        // checks for null before it releases.
        ASSERT_NE(m_environment, nullptr);
    }
    void TearDown() override {
        if (m_environment != nullptr)
            m_environment->release();
    }
    std::string run(const char *script) {
        KvAutoString text(Text(script)), result;
        return m_environment->run(text, result.OutRef()) ? Native(result) : "<none>";
    }
    // The answer buffer belongs to this side: it is copied and then freed, and free accepts the
    // null that a failed call answers.
    std::string call(const char *name, std::initializer_list<const char *> arguments = {}) {
        char *answer = m_environment->call(name, arguments.begin(), uint32_t(arguments.size()));
        std::string text = answer != nullptr ? answer : "<none>";
        std::free(answer);
        return text;
    }
    KvScriptEnvironment *m_environment = nullptr;
};

TEST_F(WinScriptEnvironmentTest, ScriptsAnswerThroughTheirResultVariable) {
    EXPECT_EQ(run("result = 1 + 1"), "2");
    // This script leaves result alone, so the 2 of the run before is read again: globals outlive a
    // single run.
    EXPECT_EQ(run("var unrelated = 3"), "2");
    KvAutoString language(Text("JScript"));
    // A second environment has no result yet. Its run succeeds with empty text rather than the 2
    // above, so globals are not shared between environments.
    KvScriptEnvironment *fresh = KvWinCreateScriptEnvironment(language);
    ASSERT_NE(fresh, nullptr);
    KvAutoString script(Text("x = 1")), result;
    ASSERT_TRUE(fresh->run(script, result.OutRef()));
    EXPECT_EQ(Native(result), "");
    fresh->release();
}

TEST_F(WinScriptEnvironmentTest, ACallbackTakesOneStringAndAnswersAString) {
    ASSERT_TRUE(m_environment->define("__dnsResolve", Resolved));
    EXPECT_EQ(run("result = __dnsResolve('localhost') + ' ' + typeof __dnsResolve('x')"),
              "address of localhost string");
    // Names are matched with their case.
    EXPECT_EQ(run("result = typeof __DNSResolve"), "undefined");
}

TEST_F(WinScriptEnvironmentTest, CallsAnswerTheFunctionsValue) {
    ASSERT_TRUE(m_environment->define("__dnsResolve", Resolved));
    run("function find(u, h) { return u + '|' + h + '|' + __dnsResolve(h); } var n = 4;");
    EXPECT_EQ(call("find", {"http://a/", "a"}), "http://a/|a|address of a");
    EXPECT_EQ(call("missing"), "<none>");
    // n exists but holds the number 4, so calling it answers null just as a missing name does.
    EXPECT_EQ(call("n"), "<none>");
}

TEST_F(WinScriptEnvironmentTest, AnEndlessCallStopsTheEngineForGood) {
    // The final 1 overwrites a value already in the process environment. The checks below are
    // non-fatal, so the unsetenv at the end is reached even when one fails and later tests don't
    // inherit the limit.
    setenv("HALVEX_SCRIPT_HOST_LIMIT_MS", "500", 1);
    run("function spin() { while (true) {} } function one() { return 1; }");
    EXPECT_EQ(call("one"), "1");
    EXPECT_EQ(call("spin"), "<none>");
    EXPECT_EQ(call("one"), "<none>");
    // Once the engine has stopped, run still reports success but with empty text, while call
    // answers null.
    EXPECT_EQ(run("result = 3"), "");
    unsetenv("HALVEX_SCRIPT_HOST_LIMIT_MS");
}

TEST(WinScriptLanguages, ProgIdsMatchWithoutRegardToCase) {
    KvScriptHost::SetProgram(HALVEX_WIN_PLAYER_PATH);
    struct Case {
        const char *name;
        bool found;
    };
    // JavaScript is accepted as a second name for the engine. JScriptX shows that the whole name
    // has to match, not just its beginning.
    const Case cases[] = {{"JScript", true},  {"jscript", true},    {"JavaScript", true},
                          {"javascript", true}, {"VBScript", false}, {"JScriptX", false}, {"", false}};
    for (const Case &c : cases) {
        KvAutoString language(Text(c.name));
        KvScriptEnvironment *environment = KvWinCreateScriptEnvironment(language);
        EXPECT_EQ(environment != nullptr, c.found) << c.name;
        if (environment != nullptr)
            environment->release();
    }
}

TEST(WinScriptLanguages, TheCategoryListsJScriptOnce) {
    ICatInformation *categories = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatInformation,
                               reinterpret_cast<LPVOID *>(&categories)),
              S_OK);
    IEnumCLSID *classes = nullptr;
    // One implemented category is asked for; uint32_t(-1) as the required count tells COM to
    // ignore required categories, which is why the list after it may be null.
    ASSERT_EQ(categories->EnumClassesOfCategories(1, &CATID_ActiveScriptParse, uint32_t(-1), nullptr, &classes), S_OK);
    CLSID found[2];
    uint32_t fetched = 0;
    // Asks for two classes though one is expected: S_FALSE with fetched at 1 proves that the list
    // ends there, which a request for one could not show.
    EXPECT_EQ(classes->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    LPOLESTR name = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(found[0], &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"JScript");
    // ProgIDFromCLSID allocates the name with the COM task allocator, so it has to be freed with
    // CoTaskMemFree.
    CoTaskMemFree(name);
    classes->Release();
    categories->Release();
}

TEST(WinVariants, ValuesBecomeTextAsBstrs) {
    VARIANT value, text;
    VariantInit(&value);
    VariantInit(&text);
    value.vt = VT_BOOL;
    // A true VARIANT_BOOL is -1, not 1. VARIANT_ALPHABOOL asks for the word instead of the number.
    value.boolVal = -1;
    ASSERT_EQ(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(text.bstrVal, SysStringLen(text.bstrVal)), u"True");
    // Frees the BSTR and leaves text empty, ready to take the next conversion without leaking this
    // one.
    VariantClear(&text);
    value.vt = VT_I4;
    value.lVal = -12;
    ASSERT_EQ(VariantChangeType(&text, &value, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(text.bstrVal), u"-12");
    VariantClear(&text);
    value.vt = VT_EMPTY;
    ASSERT_EQ(VariantChangeType(&text, &value, 0, VT_BSTR), S_OK);
    EXPECT_EQ(SysStringLen(text.bstrVal), 0u);
    VariantClear(&text);
    EXPECT_EQ(VariantChangeType(&text, &value, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

} // namespace
