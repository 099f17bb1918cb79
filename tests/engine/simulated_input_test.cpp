// Acting as the user over a display device with windows and its own clock:
// the order of a click's messages and pauses and the state it puts back, a
// timed drag stepping on the clock, the pauses between beeps, and the
// errors an aborted pause gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/tool_state.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_simulated_input.h"
#include "engine/script/core/script_errors.h"
#include "tests/support/numbered_stack_windows.h"
#include "tests/support/stack_test_support.h"

namespace {

// Shared by all tests of this file and not set back between them, so a test may depend on elapsed
// time but not on the value itself.
double s_now = 100.0;
double TestClock() { return s_now; }

// Pauses take no real time: each wait moves the clock on by its length and
// logs it with the button and modifier state of that moment; the wait
// numbered abortAt reports an abort.
class InputScreen : public KvScreen {
public:
    InputScreen() : KvScreen(TestClock) {}
    // Counts the wait before comparing, so an abortAt of 1 aborts the first wait and -1 aborts
    // none. The clock moves on even for an aborted wait.
    bool wait(double duration, bool, bool anyEvent) override {
        waits += 1;
        char entry[96];
        std::snprintf(entry, sizeof entry, "wait %g%s buttons %x modifiers %x", duration, anyEvent ? " any" : "",
                      unsigned(g_mouseButtons), unsigned(g_lastModifiers));
        if (logWaits)
            TestLog().push_back(entry);
        s_now += duration;
        return waits == abortAt;
    }
    void beep() override { TestLog().push_back("beep"); }
    // The buttons the simulated input holds down.
    bool getMouseButtonState(uint16_t button) override {
        // Button 1 is bit 0, so button 3 tests the mask 4. The range check comes first because
        // button 0 would give a negative shift.
        return button >= 1 && button <= 16 && (g_mouseButtons & (1u << (button - 1))) != 0;
    }

    int waits = 0;
    int abortAt = -1;
    bool logWaits = true;
};

// Runs the commands against a display and window platform owned by the fixture, with a stack whose
// card logs the mouse messages. The stack starts closed; a test that needs a window calls
// openWithWindow.
class SimulatedInputTest : public StackFixture {
protected:
    // Remembers the installed screen and window platform, then puts in the doubles before the
    // stack is made, so the stack meets nothing else.
    void SetUp() override {
        StackFixture::SetUp();
        m_screen = g_screen;
        m_windows = g_stackWindowPlatform;
        g_screen = &screen;
        g_stackWindowPlatform = &windows;
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        stack.reset(makeStack("Input"));
        card = stack->getCurrentCard();
        RecordMessages(card, "card", {"mouseDown", "mouseUp", "mouseMove"});
    }
    // The stack is closed and destroyed while the doubles are still installed, since its window
    // came from them. Only after that are the handles cleared and the previous screen and platform
    // put back.
    void TearDown() override {
        if (stack->getOpenCount() > 0)
            stack->close();
        stack.reset();
        KvObjectHandleClear(g_defaultStack);
        KvObjectHandleClear(g_mouseStack);
        KvObjectHandleClear(g_clickStack);
        g_screen = m_screen;
        g_stackWindowPlatform = m_windows;
        StackFixture::TearDown();
    }
    // Opens the stack under the browse tool, makes it the default stack and clears the log, so
    // that messages from opening do not count. A failed ASSERT leaves this helper only, not the
    // test that called it.
    void openWithWindow() {
        stack->setRect({0, 0, 400, 300});
        g_currentTool = kKvToolBrowse;
        ASSERT_EQ(stack->openInOwnMode(), 1u);
        ASSERT_NE(stack->getWindow(), 0u);
        KvObjectHandleAssign(g_defaultStack, stack.get());
        TestLog().clear();
    }
    // Keeps the text before the first comma, which is the code of the first error. With no comma
    // the whole text is returned, so no errors gives an empty string.
    std::string errors() {
        std::string codes = executionErrors();
        return codes.substr(0, codes.find(','));
    }

    InputScreen screen;
    NumberedStackWindows windows;
    KvExecutionContext context{};
    std::unique_ptr<KvStack> stack;
    KvObject *card = nullptr;

private:
    KvScreen *m_screen = nullptr;
    KvStackWindowPlatform *m_windows = nullptr;
};

using Log = std::vector<std::string>;

// Button 1 is already down as 0x1; pressing button 3 adds 0x4, so the pause sees buttons 5. The
// modifiers in force are the click's 1 in place of 0x80. Afterwards both are back to their old
// values, while the click position and click stack keep what the click set.
TEST_F(SimulatedInputTest, AClickPressesPausesAndReleasesThenPutsTheStateBack) {
    openWithWindow();
    g_lastModifiers = 0x80;
    g_mouseButtons = 0x1;
    g_mousePosition = {7, 8};
    KvInterfaceExecClick(context, 3, {20, 30}, 0x1);
    EXPECT_EQ(TestLog(), (Log{"card mouseMove", "card mouseDown", "wait 0.2 buttons 5 modifiers 1", "card mouseUp",
                              "card mouseMove"}));
    EXPECT_EQ(g_lastModifiers, 0x80);
    EXPECT_EQ(g_mouseButtons, 0x1);
    EXPECT_EQ(g_clickPosition.x, 20);
    EXPECT_EQ(g_clickPosition.y, 30);
    EXPECT_EQ(KvObjectHandleGet(g_clickStack), stack.get());
    EXPECT_TRUE(g_executionErrors->isEmpty());
}

// The stack is the default one but was not opened. The click fails with 102 before any message is
// sent.
TEST_F(SimulatedInputTest, ClickNeedsAnOpenStackWithAWindow) {
    KvObjectHandleAssign(g_defaultStack, stack.get());
    KvInterfaceExecClick(context, 1, {1, 1}, 0);
    EXPECT_EQ(errors(), "102");
    EXPECT_TRUE(TestLog().empty());
}

// The sync rate is in milliseconds: 500 makes each wait half a second, in which the mouse covers
// 10 of the 60 pixels. Speed and sync rate are set back by hand, because TearDown does not touch
// them.
TEST_F(SimulatedInputTest, ATimedDragStepsEverySyncRateUntilItsDuration) {
    openWithWindow();
    screen.logWaits = false;
    g_dragSpeed = 20;
    g_syncRate = 500;
    KvInterfaceExecDrag(context, 1, {0, 10}, {60, 10}, 0);
    g_dragSpeed = 0;
    g_syncRate = 20;
    // 60 pixels at 20 a second: three seconds in half-second steps, and
    // a move for each step that changed the position.
    EXPECT_EQ(screen.waits, 6);
    Log expected{"card mouseMove", "card mouseDown"};
    for (int step = 0; step < 6; ++step)
        expected.push_back("card mouseMove");
    expected.push_back("card mouseUp");
    // A press of button 1 also takes the focus away.
    Log cardMessages;
    // Finding the prefix at position 0 keeps the card's own messages and drops the rest.
    for (const std::string &entry : TestLog())
        if (entry.rfind("card ", 0) == 0)
            cardMessages.push_back(entry);
    EXPECT_EQ(cardMessages, expected);
    EXPECT_EQ(g_mouseButtons, 0);
    EXPECT_TRUE(g_executionErrors->isEmpty());
}

// With no speed there is no duration to spread the drag over, so no wait is made and a single move
// separates press and release. The mouse position's x is 0 afterwards, not the 50 where the drag
// ended.
TEST_F(SimulatedInputTest, AtDragSpeedZeroADragMovesOnceToTheEnd) {
    openWithWindow();
    KvInterfaceExecDrag(context, 2, {5, 5}, {50, 60}, 0x4);
    EXPECT_EQ(TestLog(), (Log{"card mouseMove", "card mouseDown", "card mouseMove", "card mouseUp"}));
    EXPECT_EQ(g_mousePosition.x, 0);
    EXPECT_EQ(screen.waits, 0);
}

// Pauses go between beeps and not after the last: three beeps make two pauses. A count of 0 does
// nothing. No window is needed, as the stack stays closed here.
TEST_F(SimulatedInputTest, BeepsArePausedHalfASecondApart) {
    KvInterfaceExecBeep(context, 3);
    EXPECT_EQ(TestLog(), (Log{"beep", "wait 0.5 buttons 0 modifiers 0", "beep", "wait 0.5 buttons 0 modifiers 0",
                              "beep"}));
    TestLog().clear();
    KvInterfaceExecBeep(context, 0);
    EXPECT_TRUE(TestLog().empty());
}

// An aborted pause gives each command its own error, and a press is still
// released.
TEST_F(SimulatedInputTest, AnAbortedPauseGivesTheCommandsError) {
    openWithWindow();
    // The lambdas below capture nothing, so they convert to the plain function pointer. A null
    // lastMessage skips the check of the log's last entry.
    struct Case {
        const char *name;
        void (*run)(KvExecutionContext &);
        const char *code;
        const char *lastMessage;
    };
    const Case cases[] = {
        {"click", [](KvExecutionContext &c) { KvInterfaceExecClick(c, 1, {3, 3}, 0); }, "98", "card mouseMove"},
        {"drag",
         [](KvExecutionContext &c) {
             // 100 pixels at a speed of 10 take ten seconds, so there is a wait to abort; at speed
             // 0 the drag would make none.
             g_dragSpeed = 10;
             KvInterfaceExecDrag(c, 1, {0, 0}, {100, 0}, 0);
             g_dragSpeed = 0;
         },
         "171", "card mouseUp"},
        {"beep", [](KvExecutionContext &c) { KvInterfaceExecBeep(c, 3); }, "624", "wait 0.5 buttons 0 modifiers 0"},
        {"type",
         [](KvExecutionContext &c) {
             KvAutoString text(TestString("abc"));
             KvInterfaceExecType(c, text, 0);
         },
         "604", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLog().clear();
        g_executionErrors->clear();
        context.status = kKvEngineStatusNormal;
        // Counting starts again for each command, so abortAt hits the first wait of every one. The
        // check for exactly one wait at the end shows that the command did not go on pausing after
        // the abort.
        screen.waits = 0;
        screen.abortAt = 1;
        c.run(context);
        EXPECT_EQ(errors(), c.code);
        if (c.lastMessage != nullptr) {
            ASSERT_FALSE(TestLog().empty());
            EXPECT_EQ(TestLog().back(), c.lastMessage);
        }
        // The abort comes while click and drag hold the button down, so a remaining bit would mean
        // a press without its release.
        EXPECT_EQ(g_mouseButtons, 0);
        EXPECT_EQ(screen.waits, 1);
        // The beep command must stop after its first beep, though it was asked for three; the
        // other commands log none.
        EXPECT_LE(std::count(TestLog().begin(), TestLog().end(), "beep"), 1);
    }
    screen.abortAt = -1;
}

} // namespace
