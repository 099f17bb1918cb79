// Engine start-up and shut-down as the player runs them: a start record
// with options, arguments and an environment, a stack file whose "startUp"
// handler runs, and the script globals and security state that result.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/main_loop.h"
#include "engine/core/system_globals.h"
#include "engine/script/core/script_variables.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"
#include "tests/support/script_global_support.h"

namespace {

// Strings for a start record, null-ended for the environment.
class StringArray {
public:
    // Each string created here is owned by the array and released in the destructor. With
    // nullEnded a null follows the last one, which count() would include, so count() is used only
    // on the argument array, which has no such end mark.
    StringArray(const std::vector<std::string> &texts, bool nullEnded) {
        for (const std::string &text : texts) {
            KvStringRef string = nullptr;
            EXPECT_TRUE(KvStringCreateWithCString(text.c_str(), string));
            m_strings.push_back(string);
        }
        if (nullEnded)
            m_strings.push_back(nullptr);
    }
    ~StringArray() {
        for (KvStringRef string : m_strings)
            KvValueRelease(string);
    }
    KvStringRef *get() { return m_strings.data(); }
    int32_t count() const { return int32_t(m_strings.size()); }

private:
    std::vector<KvStringRef> m_strings;
};

class EngineStartupTest : public ::testing::Test {
protected:
    std::string stackPath;

    void SetUp() override {
        // mkstemps replaces the six X in place, so the pattern must be a writable array. The 3 is
        // the length of ".kv", which has to stay at the end.
        char pattern[] = "/tmp/halvex-startup-XXXXXX.kv";
        int descriptor = mkstemps(pattern, 3);
        ASSERT_GE(descriptor, 0);
        // Each handler leaves a mark in a global: gStarted becomes "yes" on start-up, and gAsked
        // shows which of the two shutdown messages arrived last.
        const char script[] = "script \"startup_probe\"\n"
                              "global gStarted, gAsked\n"
                              "on startUp\n"
                              "  put \"yes\" into gStarted\n"
                              "end startUp\n"
                              "on shutDownRequest\n"
                              "  put \"asked\" into gAsked\n"
                              "end shutDownRequest\n"
                              "on shutDown\n"
                              "  put \"sent\" into gAsked\n"
                              "end shutDown\n";
        // The size leaves out the literal's closing null, which is not part of the script.
        ASSERT_EQ(write(descriptor, script, sizeof script - 1), ssize_t(sizeof script - 1));
        close(descriptor);
        stackPath = pattern;
    }
    void TearDown() override { unlink(stackPath.c_str()); }

    // Starts the engine on the stack file; false when start-up failed.
    bool Start(const std::vector<std::string> &options, const std::vector<std::string> &environment) {
        std::vector<std::string> texts = {"/opt/halvex/bin/halvex-mac"};
        texts.insert(texts.end(), options.begin(), options.end());
        // The stack file follows the options, and whatever comes after it belongs to the script.
        // With two options there are six strings in all.
        texts.insert(texts.end(), {stackPath, "a", "b c"});
        m_arguments = std::make_unique<StringArray>(texts, false);
        m_environment = std::make_unique<StringArray>(environment, true);
        KvEngineStartRecord record = {m_arguments->count(), m_arguments->get(), m_environment->get(), nullptr,
                                      nullptr};
        return KvEngineInitialize(record);
    }

private:
    // The start record holds only pointers into these arrays, so they are members and live until
    // the next Start or the end of the test.
    std::unique_ptr<StringArray> m_arguments;
    std::unique_ptr<StringArray> m_environment;
};

TEST_F(EngineStartupTest, CommandLineAndEnvironmentBecomeScriptGlobals) {
    ASSERT_TRUE(Start({"-ui", "-x"}, {"FOO=bar", "FOO=later", "9LIVES=x", "#HASH=y", "TWO WORDS=z"}));
    EXPECT_EQ(ScriptGlobalText("gStarted"), "yes");
    EXPECT_EQ(ScriptGlobalText("$0"), "/opt/halvex/bin/halvex-mac");
    // Options are left out of the numbering: "-ui" and "-x" vanish and the stack file becomes $1.
    EXPECT_EQ(ScriptGlobalText("$1"), stackPath);
    EXPECT_EQ(ScriptGlobalText("$2"), "a");
    EXPECT_EQ(ScriptGlobalText("$3"), "b c");
    // The count includes $0: six strings less two options leaves four, $0 to $3.
    EXPECT_EQ(ScriptGlobalText("$#"), "4");
    EXPECT_EQ(ScriptGlobalText("$FOO"), "bar");
    // Names a script could not write as one token make no global.
    EXPECT_EQ(ScriptGlobalText("$9LIVES"), "<none>");
    EXPECT_EQ(ScriptGlobalText("$#HASH"), "<none>");
    EXPECT_EQ(ScriptGlobalText("$TWO WORDS"), "<none>");
    EXPECT_NE(KvScriptVariableFindGlobalByCString("each"), nullptr);
    EXPECT_FALSE(g_secureMode);
    EXPECT_EQ(KvEngineClose(), 0);
    EXPECT_EQ(g_globalVariables, nullptr);
}

TEST_F(EngineStartupTest, ShutdownRequestTakenByTheStackKeepsTheEngineRunning) {
    ASSERT_TRUE(Start({"-ui"}, {}));
    ASSERT_NE(g_shutdownRequestHandler, nullptr);
    // The script handles shutDownRequest without passing it on, which counts as a refusal. The
    // mark in gAsked proves that the handler ran.
    EXPECT_EQ(g_shutdownRequestHandler(), kKvShutdownRefused);
    EXPECT_EQ(ScriptGlobalText("gAsked"), "asked");
    // Asking to quit goes the same way: the request is refused and the quit flag stays clear.
    // KvEngineClose asks nobody and still shuts the engine down.
    EXPECT_FALSE(KvEngineRequestQuit(3));
    EXPECT_FALSE(g_quitFlag);
    EXPECT_EQ(KvEngineClose(), 0);
    EXPECT_EQ(g_globalVariables, nullptr);
}

TEST_F(EngineStartupTest, MainLoopEndsByItselfOnceNoStackIsOpen) {
    ASSERT_TRUE(Start({"-ui"}, {}));
    // The flag is a global that an earlier test may have left set, and the checks below depend on
    // its starting clear.
    g_quitFlag = false;
    KvObject *stack = g_dispatcher->getStacks();
    ASSERT_NE(stack, nullptr);
    // A pass with nothing to do returns when the wait cap passes.
    g_waitCap = 0.01;
    EXPECT_TRUE(KvMainLoopStep()) << "an open stack keeps the application alive";
    EXPECT_FALSE(g_quitFlag);
    // Closed, the stack stays loaded; the application ends all the same.
    stack->close();
    ASSERT_EQ(g_dispatcher->getStacks(), stack);
    EXPECT_FALSE(KvMainLoopStep());
    EXPECT_TRUE(g_quitFlag);
    // A shutdown request alone would have left "asked" here, so "sent" shows that the shutDown
    // message itself arrived.
    EXPECT_EQ(ScriptGlobalText("gAsked"), "sent") << "shutDown goes to the default stack";
    EXPECT_EQ(KvEngineClose(), 0);
}

TEST_F(EngineStartupTest, NoFilesSettingDisablesEveryCategoryUnlessItBeginsWithZero) {
    // Only the first character of the value matters: "0ff" leaves the files enabled, while "1" and
    // even an empty value disable them. The name is matched with its case, so "kvnofiles" has no
    // effect.
    struct Case {
        const char *setting;
        bool secure;
    } cases[] = {{"KvNOFILES=1", true}, {"KvNOFILES=", true}, {"KvNOFILES=0ff", false}, {"kvnofiles=1", false}};
    for (const Case &entry : cases) {
        // Cleared before each start, so that bits set by the first two cases cannot spoil the 0
        // expected from the last two.
        g_securityDisabled = 0;
        ASSERT_TRUE(Start({"-ui"}, {entry.setting})) << entry.setting;
        EXPECT_EQ(g_secureMode, entry.secure) << entry.setting;
        // 2047 is 2^11 - 1, the eleven lowest bits all set.
        EXPECT_EQ(g_securityDisabled, entry.secure ? 2047u : 0u) << entry.setting;
        // Each start is closed before the next one, which replaces the strings that the record
        // pointed to.
        KvEngineClose();
    }
}

} // namespace
