/*
 * Checks the answers the engine gives when it runs as a standalone: its start-up error text,
 * environment name, refusal to save over its own main stack, relaunch query, fixed mode answers
 * and string reading. The hooks take their input from process-wide state, such as the engine
 * result, g_noUi, g_secureMode, g_objectServices and g_defaultStack. There is no fixture here, so
 * a test that changes this state has to put it back itself. Strings handed out through reference
 * parameters belong to the caller, and Take or KvValueRelease lets them go.
 */
#include "engine/core/standalone_hooks.h"

#include <gtest/gtest.h>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/memory_io_handle.h"
#include "engine/core/object_services.h"
#include "tests/support/wait_test_support.h"

namespace {

class MainStackServices : public KvObjectServices {
public:
    KvObject *mainStack = nullptr;
    uint16_t lastError = 0;
    void pushDeletionFrame(bool) override {}
    void popDeletionFrame(bool) override {}
    bool createStack(KvObject *&) override { return false; }
    bool createStackCopy(KvObject *, KvObject *&) override { return false; }
    KvObject *getMainStack() override { return mainStack; }
    KvObject *getMouseGrab() override { return nullptr; }
    KvWindowId getStackWindow(KvObject *) override { return 0; }
    bool composeInputMethodText(bool, int32_t, const KvUnichar *, uint32_t, KvObject *&, KvRectangle &) override {
        return false;
    }
    void recordExecutionError(uint16_t code) override { lastError = code; }
};

// Copies the text before giving up the reference, so a string may be passed here only once and not
// used afterwards.
std::string Take(KvStringRef string) {
    std::string text = Utf8(string);
    KvValueRelease(string);
    return text;
}

TEST(StandaloneHooksTest, InitializationErrorReason) {
    KvStringRef title = nullptr, reason = nullptr;
    // With no engine result set, the reason falls back to a fixed text. Once a result is set, its
    // text becomes the reason.
    KvEngineResultClear();
    ASSERT_TRUE(KvStandaloneInitializationError(title, reason));
    EXPECT_EQ(Take(title), "Initialization Error");
    EXPECT_EQ(Take(reason), "unknown reason");
    KvEngineResultSetCString("can't open display");
    ASSERT_TRUE(KvStandaloneInitializationError(title, reason));
    // The title is not compared a second time, but the call handed out a new reference that still
    // has to be released.
    KvValueRelease(title);
    EXPECT_EQ(Take(reason), "can't open display");
    KvEngineResultClear();
}

TEST(StandaloneHooksTest, EnvironmentName) {
    // No UI outweighs secure mode: with both set the answer is still "command line".
    struct Case {
        bool noUi, secure;
        const char *expected;
    } cases[] = {
        {true, true, "command line"},
        {true, false, "command line"},
        {false, true, "helper application"},
        {false, false, "standalone application"},
    };
    for (const Case &c : cases) {
        g_noUi = c.noUi;
        g_secureMode = c.secure;
        KvStringRef name = nullptr;
        ASSERT_TRUE(KvStandaloneEnvironmentName(name));
        EXPECT_EQ(Take(name), c.expected);
    }
    // Both flags are global, so they go back to false for the tests that run later.
    g_noUi = false;
    g_secureMode = false;
}

TEST(StandaloneHooksTest, RefusesToSaveIntoTheStandalone) {
    RecordingObject mainStack, other;
    MainStackServices services;
    services.mainStack = &mainStack;
    g_objectServices = &services;
    KvEngineResultClear();
    // Only saving the main stack itself is refused. Another object passes and leaves the engine
    // result untouched.
    EXPECT_EQ(KvStandaloneCheckSave(&other, kKvEmptyString), kKvIoStatusNormal);
    EXPECT_FALSE(KvEngineResultHasValue());
    EXPECT_EQ(KvStandaloneCheckSave(&mainStack, kKvEmptyString), kKvIoStatusError);
    EXPECT_EQ(Utf8(static_cast<KvStringRef>(KvEngineResultGet())), "can't save into standalone");
    // The call returns 0 and reports its failure through the installed services, so the code
    // arrives in lastError.
    EXPECT_EQ(KvStandaloneUnsupported(), 0);
    EXPECT_EQ(services.lastError, 702);
    // The services object is a local, so the global pointer has to be dropped before it goes out
    // of scope.
    g_objectServices = nullptr;
    KvEngineResultClear();
}

TEST(StandaloneHooksTest, RelaunchQueryAsksTheDefaultStack) {
    RecordingObject stack;
    KvStringRef name = nullptr;
    // The query answers false without a default stack, and also when that stack doesn't handle the
    // relaunch. The name is taken only after a true answer.
    EXPECT_FALSE(KvStandaloneRelaunchQuery(name));
    KvObjectHandleAssign(g_defaultStack, &stack);
    EXPECT_FALSE(KvStandaloneRelaunchQuery(name));
    stack.handlesRelaunch = true;
    ASSERT_TRUE(KvStandaloneRelaunchQuery(name));
    EXPECT_EQ(Take(name), "Main");
    // The handle refers to a local object and must be cleared before that object is destroyed.
    KvObjectHandleClear(g_defaultStack);
}

TEST(StandaloneHooksTest, DpiAwareOnlyForExactlyTrue) {
    // The comparison is exact: other letter case, a trailing space, an empty setting and a null
    // one all count as false.
    for (const char *setting : {"true", "True", "TRUE", "", "true "}) {
        KvStringRef value = MakeString(setting);
        EXPECT_EQ(KvStandaloneDpiAware(value), std::string(setting) == "true") << setting;
        KvValueRelease(value);
    }
    EXPECT_FALSE(KvStandaloneDpiAware(nullptr));
}

TEST(StandaloneHooksTest, ConstantAnswers) {
    EXPECT_TRUE(KvModeAnswer(kKvModeStoreArgumentZero));
    EXPECT_TRUE(KvModeAnswer(kKvModeAllowInterfaceAction));
    EXPECT_FALSE(KvModeAnswer(kKvModeOpenArgumentsAsStacks));
    EXPECT_FALSE(KvModeAnswer(kKvModeOverrideSecurity));
    EXPECT_FALSE(KvModeAnswer(kKvModeSuggestBackupFile));
    KvStringRef result = nullptr;
    EXPECT_FALSE(KvModeEncrypt(kKvEmptyString, result));
    // Even the refusal hands back a string, which the caller has to release.
    EXPECT_EQ(Take(result), "");
    EXPECT_TRUE(KvModeObjectFlag(true));
}

TEST(StandaloneHooksTest, StringReadStopsAtTheEndOfTheInput) {
    const char bytes[] = "h\xC3\xA9llo";
    // The length 6 counts the bytes h, C3, A9, l, l and o. It leaves out the literal's closing
    // zero, so the first read uses up the whole input.
    KvIoHandle *handle = new KvMemoryIoHandle(bytes, 6);
    KvStringRef text = nullptr;
    ASSERT_EQ(KvStandaloneReadString(handle, 6, text), kKvIoStatusNormal);
    EXPECT_EQ(Take(text), "h\xC3\xA9llo");
    // A corrupt length far beyond the input fails instead of allocating it.
    EXPECT_EQ(KvStandaloneReadString(handle, 0x7FFFFFFF, text), kKvIoStatusError);
    KvIoHandleClose(handle);
}

} // namespace
