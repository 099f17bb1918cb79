/*
 * Tests the screen's list of messages waiting for their time, against a test clock that starts at
 * 100 seconds. Messages enter through sendInTime, addTimer and addMessage with its variants;
 * handlePendingMessages then takes them out as they fall due, and a TestObject logs what it was
 * given. The tests compare that log, or the list itself with its times and ids, with what they
 * expect. The clock must have reached a message's time before a pass can deliver it.
 */
#include <gtest/gtest.h>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/script/core/predefined_names.h"
#include "tests/support/object_double.h"

namespace {

class PendingMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvPredefinedNamesInitialize());
        KvEngineResetGlobals();
        // The clock is shared by the tests and some move it, so it is set again here; the exact
        // times expected below, such as 101.5, count from 100.
        TestClock::now = 100.0;
        screen = new KvScreen(TestClock::Read);
    }
    void TearDown() override {
        delete screen;
        KvEngineResultClear();
        KvPredefinedNamesFinalize();
    }

    KvNameRef Name(const char *text) {
        KvNameRef name = nullptr;
        EXPECT_TRUE(KvNameCreateWithNativeChars(text, uint32_t(strlen(text)), name));
        names.push_back(name);
        return name;
    }
    KvStringRef String(const char *text) {
        KvStringRef string = nullptr;
        EXPECT_TRUE(KvStringCreateWithCString(text, string));
        strings.push_back(string);
        return string;
    }
    // One message sent at the time with a delay in seconds.
    void Send(TestObject &object, const char *message, double delay) {
        ASSERT_TRUE(screen->sendInTime(&object, Name(message), TestClock::now + delay, nullptr));
    }
    // True means an entry was used up, even if its object was gone and nothing was delivered. A
    // pass uses up one entry at most, so several due messages need several passes.
    bool Pass(bool dispatching) {
        double now = TestClock::now;
        double wake = now + 60.0;
        lastWake = wake;
        bool handled = screen->handlePendingMessages(now, wake, dispatching);
        lastWake = wake;
        return handled;
    }
    void RunAll(bool dispatching) {
        while (Pass(dispatching)) {
        }
    }

    // The fixture is destroyed after TearDown, so the screen and its list are gone before the
    // names and strings they were given are released.
    ~PendingMessagesTest() override {
        for (KvNameRef name : names)
            KvValueRelease(name);
        for (KvStringRef string : strings)
            KvValueRelease(string);
    }

    TestSystemInterface system;
    KvScreen *screen = nullptr;
    double lastWake = 0.0;
    std::vector<KvNameRef> names;
    std::vector<KvStringRef> strings;
};

TEST_F(PendingMessagesTest, MessagesDueAtOneTimeRunInTheOrderSent) {
    TestObject a("button 1");
    // These fall due at 102, 101 and 101. Time decides first, so third runs last though it was
    // sent first; the other two share a time and keep the order they were sent in.
    Send(a, "third", 2.0);
    Send(a, "first", 1.0);
    Send(a, "second", 1.0);
    TestClock::now += 5.0;
    RunAll(true);
    EXPECT_EQ(a.log, (std::vector<std::string>{"timer first", "timer second", "timer third"}));
}

TEST_F(PendingMessagesTest, ScriptIdsStartAtOneAndGoToTheResult) {
    TestObject a("button 1");
    Send(a, "one", 1.0);
    EXPECT_EQ(TestStringText(static_cast<KvStringRef>(KvEngineResultGet())), "1");
    Send(a, "two", 1.0);
    EXPECT_EQ(TestStringText(static_cast<KvStringRef>(KvEngineResultGet())), "2");
    screen->cancelMessageById(1);
    Send(a, "three", 1.0);
    // Ids are not reused.
    EXPECT_EQ(TestStringText(static_cast<KvStringRef>(KvEngineResultGet())), "3");
    ASSERT_EQ(screen->getPendingMessages().count(), 2u);
    EXPECT_EQ(screen->getPendingMessages().at(0).id, 2u);
}

TEST_F(PendingMessagesTest, ListLeavesOutTimersAndDeadObjects) {
    TestObject live("button \"live\"");
    auto *dead = new TestObject("button \"dead\"");
    Send(live, "hello", 1.5);
    Send(*dead, "gone", 2.0);
    screen->addTimer(&live, Name("idle"), 100);
    delete dead;
    KvExecutionContext ctxt{};
    KvExecutionContextInit(ctxt, &live, nullptr, nullptr);
    KvStringRef list = nullptr;
    ASSERT_TRUE(screen->listMessages(ctxt, list));
    // The fields are the id, the time due, the message and the object; the time is 100 plus the
    // delay of 1.5.
    EXPECT_EQ(TestStringText(list), "1,101.5,hello,button \"live\"");
    KvValueRelease(list);
}

TEST_F(PendingMessagesTest, SendInTimeRefusesBeyondTheLimit) {
    TestObject a("button 1");
    // The bound is inclusive, so the list ends up one over the limit; addMessage takes them all
    // where sendInTime then refuses.
    for (uint32_t i = 0; i <= kKvPendingMessageLimit; i++)
        screen->addMessage(&a, nullptr, TestClock::now, nullptr);
    KvEngineResultClear();
    EXPECT_FALSE(screen->sendInTime(&a, Name("late"), TestClock::now, nullptr));
    EXPECT_EQ(KvEngineResultGet(), nullptr);
    EXPECT_EQ(screen->getPendingMessages().count(), kKvPendingMessageLimit + 1);
}

TEST_F(PendingMessagesTest, AddTimerTwiceLeavesOneEntryAtTheLaterTime) {
    TestObject a("card 1");
    screen->addTimer(&a, Name("blink"), 500);
    TestClock::now += 1.0;
    // BLINK matches blink, as case is ignored, and replaces its entry: 100.5 becomes 101 + 0.5 =
    // 101.5.
    screen->addTimer(&a, Name("BLINK"), 500);
    ASSERT_EQ(screen->getPendingMessages().count(), 1u);
    EXPECT_DOUBLE_EQ(screen->getPendingMessages().at(0).time, 101.5);
}

TEST_F(PendingMessagesTest, AddTimerDropsEntriesOfDeadAndMissingObjects) {
    TestObject a("card 1");
    auto *dead = new TestObject("card 2");
    screen->addTimer(dead, Name("blink"), 500);
    screen->addMessage(nullptr, Name("orphan"), TestClock::now, nullptr);
    delete dead;
    // Adding this timer sweeps out both entries above, though neither shares its name.
    screen->addTimer(&a, Name("idle"), 200);
    ASSERT_EQ(screen->getPendingMessages().count(), 1u);
    EXPECT_EQ(TestNameText(screen->getPendingMessages().at(0).message), "idle");
}

TEST_F(PendingMessagesTest, CancelMatchesNameAndFirstParameter) {
    TestObject a("field 1");
    screen->addTimerWithParameter(&a, Name("repeat"), String("up"), 50);
    screen->addTimerWithParameter(&a, Name("repeat"), String("down"), 50);
    screen->addTimer(&a, Name("blink"), 50);
    screen->cancelMessage(&a, Name("repeat"), String("up"));
    ASSERT_EQ(screen->getPendingMessages().count(), 2u);
    screen->cancelMessage(&a, nullptr, nullptr);
    EXPECT_EQ(screen->getPendingMessages().count(), 0u);
}

TEST_F(PendingMessagesTest, WaitWithoutDispatchPostponesIdleAndRunsTimersBehindIt) {
    TestObject card("card 1");
    TestObject field("field 1");
    screen->addTimer(&card, Name("idle"), 0);
    screen->addTimer(&field, Name("blink"), 0);
    Send(field, "scripted", 0.0);

    // All three are due at 100 with idle in front. Without dispatching, idle is put off to 100 +
    // 0.2 and the scan goes on to blink; the script message has to wait for a dispatching pass.
    EXPECT_TRUE(Pass(false));
    EXPECT_EQ(field.log, (std::vector<std::string>{"timer blink"}));
    EXPECT_TRUE(card.log.empty());
    // The idle timer moved by the idle rate; the script message stays.
    const KvPendingMessageList &list = screen->getPendingMessages();
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(TestNameText(list.at(1).message), "idle");
    EXPECT_DOUBLE_EQ(list.at(1).time, 100.2);
    EXPECT_FALSE(Pass(false));

    EXPECT_TRUE(Pass(true));
    EXPECT_EQ(field.log.back(), "timer scripted");
}

TEST_F(PendingMessagesTest, IdleRateZeroStillEndsTheScan) {
    TestObject card("card 1");
    // With no delay to add, the postponed idle timer is still due, so a scan that took it up again
    // would never end.
    g_idleRate = 0;
    screen->addTimer(&card, Name("idle"), 0);
    EXPECT_FALSE(Pass(false));
    EXPECT_EQ(screen->getPendingMessages().count(), 1u);
}

TEST_F(PendingMessagesTest, DeadObjectsAreSkippedAtDelivery) {
    auto *dead = new TestObject("button 2");
    TestObject live("button 1");
    Send(*dead, "gone", 0.0);
    Send(live, "here", 0.0);
    delete dead;
    EXPECT_TRUE(Pass(true));
    EXPECT_TRUE(live.log.empty());
    EXPECT_TRUE(Pass(true));
    EXPECT_EQ(live.log, (std::vector<std::string>{"timer here"}));
}

TEST_F(PendingMessagesTest, DeliveryResetsAndRestoresTheLockState) {
    TestObject a("button 1");
    g_lockMessages = true;
    // Starts true so that the check fails if the message is never delivered.
    bool lockedDuring = true;
    a.onDeliver = [&] { lockedDuring = g_lockMessages; };
    Send(a, "tick", 0.0);
    EXPECT_TRUE(Pass(true));
    EXPECT_FALSE(lockedDuring);
    EXPECT_TRUE(g_lockMessages);
}

TEST_F(PendingMessagesTest, DelayMessageCarriesItsStringParameters) {
    TestObject a("button 1");
    screen->addMessageWithArgs(&a, Name("menuPick"), String("Copy"), String("Edit"));
    EXPECT_TRUE(Pass(true));
    EXPECT_EQ(a.log, (std::vector<std::string>{"timer menuPick Copy Edit"}));
    EXPECT_EQ(screen->getPendingMessages().lastId(), 1u);
}

} // namespace
