// The engine module's internals that scripts cannot reach: property names,
// the log's formatting, run-loop actions and waits, the browser library's
// run-loop hooks over a double of its entries, and the module's start and
// stop.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/event_queue.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_custom_value.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "modules/engine/engine_module_internal.h"
#include "modules/engine/kv_engine_module.h"
#include "tests/support/wait_test_support.h"

namespace {

// Brings up what the module needs around each test: notifications, the event queue, a screen and
// then the module itself. TearDown undoes this in reverse, and it runs before the fixture's
// members are destroyed, so g_screen is cleared while screen still exists. The predefined names
// are set up once for the whole suite.
class EngineModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(KvPredefinedNamesInitialize()); }
    static void TearDownTestSuite() { KvPredefinedNamesFinalize(); }

    void SetUp() override {
        ASSERT_TRUE(KvNotifyInitialize());
        KvEventQueueInitialize();
        g_screen = &screen;
        ASSERT_TRUE(KvEngineModuleInitialize());
    }
    void TearDown() override {
        KvEngineModuleFinalize();
        g_screen = nullptr;
        KvEventQueueFinalize();
        KvNotifyFinalize();
        // Drops an error that a test left pending, so that it cannot reach the next one.
        KvErrorReset();
    }

    // Usable only between the module's start and stop, since the buffer is null after
    // KvEngineModuleFinalize.
    static std::string Buffer() { return KvStringToStdUtf8(g_engineLogBuffer); }

    ScopedPollingSystem polling;
    KvScreen screen;
};

TEST_F(EngineModule, PropertyNamesGiveTheirIdentifiers) {
    // Names are matched whole: "name" gives 217, but "name x" gives 361, as "foo" and the empty
    // name do. A leading adjective still counts when the rest is unknown, so "short foo" gives 1,
    // and "long" on its own gives 3.
    const struct {
        const char *name;
        uint32_t id;
    } cases[] = {
        {"name", 217},      {"long name", 220}, {"short id", 222},   {"abbr id", 223},
        {"name x", 361},    {"foo", 361},       {"", 361},           {"short foo", 1},
        {"short foo x", 361}, {"long", 3},      {"short name x", 361},
    };
    for (const auto &c : cases) {
        KvAutoString name;
        ASSERT_TRUE(KvStringCreateWithCString(c.name, name.OutRef()));
        EXPECT_EQ(KvEnginePropertyIdFromName(name), c.id) << c.name;
    }
}

// A value whose description cannot be made.
bool Undescribable(KvValueRef, KvStringRef &) {
    // The throw's result is also the callback's result, so describing the value fails with an
    // error raised. The test below checks that logging leaves no such error pending.
    return KvErrorThrowGeneric(KvSTR("no description"));
}

TEST_F(EngineModule, AValueWithoutDescriptionLogsUnknownInAFormatAndNothingAlone) {
    // The callbacks are filled in by position, so Undescribable has to stay in the slot for the
    // description.
    const KvCustomTypeInfoCallbacks callbacks = {0, nullptr, nullptr, nullptr, nullptr, Undescribable, nullptr, nullptr};
    KvAutoTypeInfo type;
    ASSERT_TRUE(KvNamedCustomTypeInfoCreate(KvNAME("test.engine.Undescribable"), kKvNullTypeInfo, &callbacks,
                                            type.OutRef()));
    KvAutoValue odd;
    ASSERT_TRUE(KvValueCreateCustom(type, 0, odd.OutRef()));

    KvEngineExecLog(odd);
    EXPECT_EQ(Buffer(), "");
    EXPECT_FALSE(KvErrorIsPending());

    KvAutoProperList values;
    ASSERT_TRUE(KvProperListCreateMutable(values.OutRef()));
    ASSERT_TRUE(KvProperListPushElementOntoBack(values, odd));
    // The list holds one value for two "%@". The first cannot be described and becomes <unknown>,
    // and the second finds no value left and becomes <overflow>. The bare "%" and the "%d" are
    // copied as they stand, and the finished text is logged in quotes.
    KvEngineExecLogWithValues(KvSTR("%@ then %@, 100% and %d"), values);
    EXPECT_EQ(Buffer(), "\"<unknown> then <overflow>, 100% and %d\"");
    EXPECT_FALSE(KvErrorIsPending());
    if (KvNamedTypeInfoIsBound(type))
        KvNamedTypeInfoUnbind(type);
}

void Count(void *context) {
    ++*static_cast<int *>(context);
}

TEST_F(EngineModule, RunloopActionsRunInAWaitUntilRemoved) {
    int runs = 0;
    void *action = nullptr;
    // The function travels as a plain pointer, so the compiler cannot check its signature: it must
    // take one void pointer, here the address of runs. As runs is a local, the action has to be
    // removed before the test returns.
    ASSERT_TRUE(KvEngineAddRunloopAction(reinterpret_cast<void *>(Count), &runs, action));
    ASSERT_NE(action, nullptr);
    // The break comes before the wait, which must remember it and return instead of blocking.
    KvEngineRunloopBreakWait();
    EXPECT_TRUE(KvEngineRunloopWait());
    // How many passes a wait makes is not fixed, so at least one run is expected here. The check
    // after removal compares with the exact count reached so far.
    EXPECT_GE(runs, 1);
    int seen = runs;
    KvEngineRemoveRunloopAction(action);
    KvEngineRunloopBreakWait();
    KvEngineRunloopWait();
    EXPECT_EQ(runs, seen);
    EXPECT_FALSE(screen.hasRunloopActions());
}

TEST_F(EngineModule, BreakWaitFromAnotherThreadEndsTheMinuteWaitAtOnce) {
    auto start = std::chrono::steady_clock::now();
    std::thread breaker([] {
        // The pause gives the main thread time to enter its wait, so the break has to wake a
        // thread that is already blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        KvEngineRunloopBreakWait();
    });
    EXPECT_TRUE(KvEngineRunloopWait());
    breaker.join();
    // The bound is generous enough for a slow machine and still far below a full minute.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

// --- the browser library's hooks, over a double of its three entries ---

struct BrowserDouble {
    // Counts how often the wait function is installed, so that a test can tell one hook-up from
    // two.
    int waitSets = 0;
    int breakSets = 0;
    bool (*wait)(void) = nullptr;
    void (*breakWait)(void) = nullptr;
    bool refuseCallback = false;
    int callbackRuns = 0;
};
// The entries are plain function pointers and cannot carry an object, so they find the current
// double here. It must be set before any entry is called.
BrowserDouble *s_browser = nullptr;

void BrowserCallback(void *context) {
    static_cast<BrowserDouble *>(context)->callbackRuns++;
}

const KvEngineBrowserRunloopEntries kBrowserDouble = {
    [](bool (*function)(void)) {
        s_browser->waitSets++;
        s_browser->wait = function;
    },
    [](void (*function)(void)) {
        s_browser->breakSets++;
        s_browser->breakWait = function;
    },
    [](void (**r_callback)(void *), void **r_context) {
        // A refusal returns before the out parameters are written, so the caller gets no callback
        // to register.
        if (s_browser->refuseCallback)
            return false;
        *r_callback = BrowserCallback;
        *r_context = s_browser;
        return true;
    },
};

// Puts the double in place of the browser library's entries for each test. The real entries are
// kept in previous and put back before s_browser is cleared, because the double's entries
// dereference it.
class EngineBrowserHooks : public EngineModule {
protected:
    void SetUp() override {
        EngineModule::SetUp();
        s_browser = &browser;
        previous = KvEngineSetBrowserRunloopEntries(&kBrowserDouble);
    }
    void TearDown() override {
        KvEngineSetBrowserRunloopEntries(&previous);
        s_browser = nullptr;
        EngineModule::TearDown();
    }
    BrowserDouble browser;
    KvEngineBrowserRunloopEntries previous{};
};

TEST_F(EngineBrowserHooks, TwoSetupsShareOneActionAndTwoTeardownsRemoveIt) {
    ASSERT_TRUE(KvEngineBrowserLibrarySetupRunloop());
    ASSERT_TRUE(KvEngineBrowserLibrarySetupRunloop());
    // The second setup only adds a user: the hooks are installed once, and running the actions
    // calls the callback a single time.
    EXPECT_EQ(browser.waitSets, 1);
    EXPECT_EQ(browser.breakSets, 1);
    EXPECT_EQ(browser.wait, KvEngineRunloopWait);
    EXPECT_EQ(browser.breakWait, KvEngineRunloopBreakWait);
    screen.runRunloopActions();
    EXPECT_EQ(browser.callbackRuns, 1);

    KvEngineBrowserLibraryTeardownRunloop();
    // One user remains after the first teardown, so the action stays until the second.
    EXPECT_TRUE(screen.hasRunloopActions());
    KvEngineBrowserLibraryTeardownRunloop();
    EXPECT_FALSE(screen.hasRunloopActions());
    screen.runRunloopActions();
    EXPECT_EQ(browser.callbackRuns, 1);
}

TEST_F(EngineBrowserHooks, AFailingCallbackQueryAddsNoAction) {
    browser.refuseCallback = true;
    EXPECT_FALSE(KvEngineBrowserLibrarySetupRunloop());
    EXPECT_FALSE(screen.hasRunloopActions());
    // Nobody counts as a user: the next setup starts afresh.
    browser.refuseCallback = false;
    // Had the failed setup been counted as a user, this one would find the hooks in use, and the
    // single teardown below would not remove the action.
    ASSERT_TRUE(KvEngineBrowserLibrarySetupRunloop());
    EXPECT_TRUE(screen.hasRunloopActions());
    KvEngineBrowserLibraryTeardownRunloop();
    EXPECT_FALSE(screen.hasRunloopActions());
}

// --- script objects and the module's lifecycle ---

TEST_F(EngineModule, ScriptObjectsOfOneObjectAndPartAreEqual) {
    RecordingObject object;
    KvCustomValueRef first = nullptr, second = nullptr, card = nullptr, none = nullptr;
    ASSERT_TRUE(KvEngineScriptObjectCreate(&object, 0, first));
    ASSERT_TRUE(KvEngineScriptObjectCreate(&object, 0, second));
    ASSERT_TRUE(KvEngineScriptObjectCreate(&object, 1002, card));
    // With no object there is nothing for a part to belong to, so the 5 given here reads back as
    // 0.
    ASSERT_TRUE(KvEngineScriptObjectCreate(nullptr, 5, none));
    auto value = [](KvCustomValueRef v) { return reinterpret_cast<KvValueRef>(v); };
    EXPECT_TRUE(KvValueIsEqualTo(value(first), value(second)));
    // Equal values must hash alike, or a hashed collection would not find one by the other.
    EXPECT_EQ(KvValueHash(value(first)), KvValueHash(value(second)));
    EXPECT_FALSE(KvValueIsEqualTo(value(first), value(card)));
    EXPECT_EQ(KvEngineScriptObjectGetPart(none), 0u);
    // Starts as true so that the false below must have been written by the call.
    bool exists = true;
    KvEngineEvalScriptObjectExists(none, exists);
    EXPECT_FALSE(exists);
    KvAutoString description;
    ASSERT_TRUE(KvValueCopyDescription(value(none), description.OutRef()));
    EXPECT_EQ(KvStringToStdUtf8(description), "<deleted script object>");
    for (KvCustomValueRef v : {first, second, card, none})
        KvValueRelease(v);
}

// Uses no fixture, so the start and stop are called directly here. The second round shows that
// stopping leaves a state from which the module can start again.
TEST(EngineModuleLifecycle, StartsAndStopsTwiceReleasingEveryType) {
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(KvEngineModuleInitialize());
        EXPECT_NE(kKvEngineScriptObjectTypeInfo, nullptr);
        EXPECT_NE(kKvEngineScriptObjectDoesNotExistErrorTypeInfo, nullptr);
        EXPECT_NE(kKvEngineScriptObjectNoContextErrorTypeInfo, nullptr);
        EXPECT_NE(g_engineLogBuffer, nullptr);
        KvEngineModuleFinalize();
        EXPECT_EQ(kKvEngineScriptObjectTypeInfo, nullptr);
        EXPECT_EQ(kKvEngineScriptObjectDoesNotExistErrorTypeInfo, nullptr);
        EXPECT_EQ(kKvEngineScriptObjectNoContextErrorTypeInfo, nullptr);
        EXPECT_EQ(g_engineLogBuffer, nullptr);
    }
}

} // namespace
