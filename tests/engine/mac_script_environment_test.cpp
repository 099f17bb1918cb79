// halvex-mac's JavaScript environment over the JavaScriptCore stand-in and
// its script host (the player started as one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/shared/script_host.h"

namespace {

// Runs scripts in an environment, offers them native functions and calls script functions by name,
// with strings going in and a string or nothing coming back. Each test gets an environment of its
// own, created in SetUp and released in TearDown, so no context or definition carries over. The
// tests go through run() and call(), which turn C strings into the engine's types and back. The
// last test leaves the fixture aside and asks a screen for environments by language name.
class MacScriptEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        KvScriptHost::SetProgram(HALVEX_MAC_PLAYER_PATH);
        m_environment = KvMacCreateScriptEnvironment();
        ASSERT_NE(m_environment, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has failed, when there may be nothing to release.
        if (m_environment != nullptr)
            m_environment->release();
    }
    bool run(const char *script) {
        // The script's own result is dropped, and false can mean a failed conversion as well as a
        // failed run.
        KvAutoString text, result;
        return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(script), uint32_t(std::strlen(script)),
                                       kKvTextEncodingUTF8, false, text.OutRef()) &&
               m_environment->run(text, result.OutRef());
    }
    // The call's answer, "<none>" for none.
    std::string call(const char *name, std::initializer_list<const char *> arguments = {}) {
        // The answer is a heap string that belongs to the caller; free() accepts the null of a
        // call without an answer.
        char *answer = m_environment->call(name, arguments.begin(), uint32_t(arguments.size()));
        std::string text = answer != nullptr ? answer : "<none>";
        std::free(answer);
        return text;
    }
    KvScriptEnvironment *m_environment = nullptr;
};

char *Doubled(const char *const *arguments, uint32_t count) {
    std::string text = count > 0 ? std::string(arguments[0]) + arguments[0] : "";
    // A heap copy is needed, as the local string ends with the function.
    return strdup(text.c_str());
}

char *Nothing(const char *const *, uint32_t) {
    return nullptr;
}

TEST_F(MacScriptEnvironmentTest, DefinedFunctionsAnswerAsStringsAndNoneIsUndefined) {
    ASSERT_TRUE(m_environment->define("doubled", Doubled));
    ASSERT_TRUE(m_environment->define("nothing", Nothing));
    ASSERT_TRUE(run("function both(a) { return doubled(a) + ' ' + typeof doubled(a) + ' ' + typeof nothing(); }"));
    EXPECT_EQ(call("both", {"ab"}), "abab string undefined");
    // The same path with a character of two UTF-8 bytes.
    EXPECT_EQ(call("both", {"\xC3\xA9"}), "\xC3\xA9\xC3\xA9 string undefined");
}

TEST_F(MacScriptEnvironmentTest, ASyntaxErrorRunsNothingAndKeepsNoContext) {
    EXPECT_FALSE(run("function f( {"));
    EXPECT_EQ(call("f"), "<none>");
    // A later good run makes a context of its own.
    ASSERT_TRUE(run("function f() { return 6 * 7; }"));
    EXPECT_EQ(call("f"), "42");
    // A bad run leaves the good context in place.
    EXPECT_FALSE(run("}"));
    EXPECT_EQ(call("f"), "42");
}

TEST_F(MacScriptEnvironmentTest, DefinitionsTakeEffectAtTheNextRun) {
    ASSERT_TRUE(run("function probe() { return typeof doubled; }"));
    ASSERT_TRUE(m_environment->define("doubled", Doubled));
    // The context made by the first run still lacks the function; only the run after define()
    // brings it in.
    EXPECT_EQ(call("probe"), "undefined");
    ASSERT_TRUE(run("function probe() { return typeof doubled; }"));
    EXPECT_EQ(call("probe"), "function");
}

TEST_F(MacScriptEnvironmentTest, CallingWhatIsNoFunctionAnswersNone) {
    // Three ways to get no answer: a global that is a number, a name that doesn't exist and a
    // function that throws.
    ASSERT_TRUE(run("var five = 5; function thrower() { throw new Error('no'); }"));
    EXPECT_EQ(call("five"), "<none>");
    EXPECT_EQ(call("missing"), "<none>");
    EXPECT_EQ(call("thrower"), "<none>");
}

TEST_F(MacScriptEnvironmentTest, AScriptPastTheLimitStopsTheHost) {
    setenv("HALVEX_SCRIPT_HOST_LIMIT_MS", "500", 1);
    ASSERT_TRUE(run("function spin() { for (;;) {} } function one() { return 1; }"));
    EXPECT_EQ(call("one"), "1");
    EXPECT_EQ(call("spin"), "<none>");
    // This function answered before spin() overran the limit, so the missing answer now shows that
    // the host itself is gone.
    EXPECT_EQ(call("one"), "<none>");
    unsetenv("HALVEX_SCRIPT_HOST_LIMIT_MS");
}

TEST_F(MacScriptEnvironmentTest, AScriptPastTheMemoryCapStopsWithAnError) {
    setenv("HALVEX_SCRIPT_HOST_MEMORY_MB", "8", 1);
    // The run's own value is not used: the state it left tells.
    ASSERT_TRUE(run("var done = 'no'; function state() { return done; }"
                    "var a = []; for (var i = 0; i < 2e6; i++) a.push('x' + i); done = 'yes';"));
    // The script sets "yes" only after its loop, so "no" means the loop was cut short while the
    // context still answers calls.
    EXPECT_EQ(call("state"), "no");
    unsetenv("HALVEX_SCRIPT_HOST_MEMORY_MB");
}

TEST(MacScriptEnvironment, AnyLanguageNameGivesJavaScript) {
    KvScriptHost::SetProgram(HALVEX_MAC_PLAYER_PATH);
    KvMacScreen screen;
    for (const char *language : {"javascript", "VBScript", ""}) {
        KvAutoString name;
        ASSERT_TRUE(KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(language), uint32_t(std::strlen(language)),
                                            kKvTextEncodingUTF8, false, name.OutRef()));
        KvScriptEnvironment *environment = screen.createScriptEnvironment(name);
        ASSERT_NE(environment, nullptr) << language;
        // The first release matches this retain, the second the reference that came with creation.
        environment->retain();
        environment->release();
        environment->release();
    }
}

} // namespace
