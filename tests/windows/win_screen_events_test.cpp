// halvex-win's display device, window procedure and pump driven by posted
// messages: keys and their translation, repeats, replay of saved input
// with its modifiers, clicks and double clicks, flushing, the abort key,
// the relaunch request, the button poll's pause, addMessage from other
// threads and the conversions of the display device.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/core/engine_result.h"
#include "engine/core/notification_queue.h"
#include "engine/core/pixel_scale.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "platform/windows/standin/win_presenter.h"
#include "tests/support/win_engine_test_support.h"

namespace {

// Bit 24 of a key message's lParam is the extended-key flag. The low 16 bits hold the repeat
// count, so `1 | kExtended` means one press of an extended key.
constexpr LPARAM kExtended = LPARAM(1) << 24;

// The shifted flag picks the column. Printable keys give character codes of a US layout, so shift
// 1 gives 0x21, an exclamation mark, and other keys give codes from 0xFF00 up. A key inside the
// table without an entry gives 0, but one past its end comes back unchanged, as 230 does.
TEST(WinKeyTable, VirtualKeysMapToEngineCodesInBothColumns) {
    struct Case {
        const char *name;
        uint32_t key;
        bool shifted;
        uint32_t code;
    };
    const Case cases[] = {
        {"a", 'A', false, 'a'},           {"shift a", 'A', true, 'A'},       {"1", '1', false, '1'},
        {"shift 1", '1', true, 0x21},     {"shift 0", '0', true, 0x29},      {"backspace", VK_BACK, false, 0xFF08},
        {"clear", VK_CLEAR, false, 0xFFBD}, {"shift clear", VK_CLEAR, true, 0xFFB5},
        {"pause", VK_PAUSE, true, 0xFF6B}, {"keypad 0", VK_NUMPAD0, false, 0xFFB0},
        {"shift keypad 5", VK_NUMPAD0 + 5, true, 0xFF9D}, {"divide", VK_DIVIDE, false, 0xFFAF},
        {"f24", VK_F24, false, 0xFFD5},   {"scroll", VK_SCROLL, true, 0xFF20}, {"quote", VK_OEM_7, true, '"'},
        {"period", VK_OEM_PERIOD, false, '.'}, {"unlisted", 0x07, false, 0},  {"beyond the table", 230, false, 230},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KvWinKeyTableCode(c.key, c.shifted), c.code);
    }
}

// KvWinKeyTranslate is called directly on a local screen here, without a window or a script. It
// returns the code and leaves the modifiers and the AltGr state in screen.input(), which the
// checks read after each call.
TEST(WinKeyTranslate, KeypadEnterCapsLockAndTheAltGrDetector) {
    KvStandinUserReset();
    KvWinScreen screen;
    // Both Enter keys share VK_RETURN and only the extended bit tells them apart: with it the code
    // is the keypad's 0xFF8D, without it 0xFF0D.
    EXPECT_EQ(KvWinKeyTranslate(screen, VK_RETURN, 1 | kExtended), 0xFF8Du);
    EXPECT_EQ(KvWinKeyTranslate(screen, VK_RETURN, 1), 0xFF0Du);

    HWND window = nullptr;
    MSG message;
    // Each message is taken off the queue as soon as it is posted, so that the simulated key state
    // has moved on before the next translation reads the modifiers.
    auto press = [&](UINT kind, int key) {
        PostMessageW(window, kind, WPARAM(key), 1);
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
    };
    // Caps Lock toggles on a full press and release. While it is on, even the digit 1 takes the
    // shifted column and the modifiers read 128. The second pair below turns it off again, so the
    // chords that follow start from no modifiers.
    press(WM_KEYDOWN, VK_CAPITAL);
    press(WM_KEYUP, VK_CAPITAL);
    EXPECT_EQ(KvWinKeyTranslate(screen, '1', 1), 0x21u);
    EXPECT_EQ(screen.input().modifiers, 128);
    press(WM_KEYDOWN, VK_CAPITAL);
    press(WM_KEYUP, VK_CAPITAL);

    // Control without the extended bit, then the extended Alt: AltGr, whose
    // chords lose their Control and Alt.
    press(WM_KEYDOWN, VK_CONTROL);
    // Neither Control nor Alt gets a release in this test, so both stay down through the two
    // chords below. Only the extended bits passed to KvWinKeyTranslate differ between them.
    press(WM_KEYDOWN, VK_MENU);
    KvWinKeyTranslate(screen, VK_CONTROL, 1);
    KvWinKeyTranslate(screen, VK_MENU, 1 | kExtended);
    EXPECT_EQ(KvWinKeyTranslate(screen, 'Q', 1), uint32_t('q'));
    EXPECT_EQ(screen.input().modifiers, 0);
    EXPECT_EQ(screen.input().altGrState, 3u);
    // A right Control (extended) is no AltGr.
    screen.input().altGrState = 0;
    // The detector was cleared by hand because it still held 3 from the chord before. With Control
    // now extended, the pair is kept as plain modifiers and Q reports 6 instead of 0.
    KvWinKeyTranslate(screen, VK_CONTROL, 1 | kExtended);
    KvWinKeyTranslate(screen, VK_MENU, 1 | kExtended);
    KvWinKeyTranslate(screen, 'Q', 1);
    EXPECT_EQ(screen.input().modifiers, 6);
    KvStandinUserReset();
}

// The parser takes raw bytes and a byte count, not a string. Quotes group words and are removed,
// empty arguments vanish, and a backslash becomes a slash, so `d\e` gives `d/e`.
TEST(WinRelaunchArguments, TheTailSplitsAsTheCommandLineWould) {
    struct Case {
        const char *name;
        std::u16string text;
        // Any value but 0 appends one stray byte, which makes the count odd. The value itself is
        // not used.
        uint32_t extraByte;
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {"quoted, plain and a backslash", u"a \"b c\" d\\e", 0, {u"a", u"b c", u"d/e"}},
        {"empty quotes and runs of blanks are dropped", u"  \"\"  x\t\ty ", 0, {u"x", u"y"}},
        {"an open quote runs to the end", u"\"p q", 0, {u"p q"}},
        {"an odd count drops its last byte", u"ab", 1, {u"ab"}},
        {"nothing", u"", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        // Each UTF-16 unit is written low byte first, the order it has in the memory of a Windows
        // process.
        for (char16_t unit : c.text) {
            bytes.push_back(uint8_t(unit & 0xFF));
            bytes.push_back(uint8_t(unit >> 8));
        }
        if (c.extraByte != 0)
            bytes.push_back('z');
        EXPECT_EQ(KvWinRelaunchArguments(bytes.data(), uint32_t(bytes.size())), c.expected);
    }
    // Never past the count given.
    const char16_t longer[] = u"ab cd";
    // Four bytes are two units, so parsing ends after "ab" although the buffer goes on with a
    // blank and "cd".
    EXPECT_EQ(KvWinRelaunchArguments(longer, 4), (std::vector<std::u16string>{u"ab"}));
}

// Each handler appends one line to the global gLog, which the tests read back through log(). The
// raw key handlers pass their message on, and that is what lets keyDown follow a rawKeyDown. The
// relaunch handler returns gAnswer, so a test chooses the reply by setting that global first.
const char kLogScript[] =
    "script \"Keys\"\n"
    "on rawKeyDown k\n  global gLog\n  put \"down\" && k & return after gLog\n  pass rawKeyDown\nend rawKeyDown\n"
    "on rawKeyUp k\n  global gLog\n  put \"up\" && k & return after gLog\n  pass rawKeyUp\nend rawKeyUp\n"
    "on keyDown k\n  global gLog\n  put \"keyDown\" && k && the shiftKey & return after gLog\nend keyDown\n"
    "on mouseDown b\n  global gLog\n  put \"mouseDown\" && b & return after gLog\nend mouseDown\n"
    "on mouseUp b\n  global gLog\n  put \"mouseUp\" && b & return after gLog\nend mouseUp\n"
    "on relaunch\n  global gLog, gAnswer\n  put \"relaunch\" && the paramCount && param(1) & return after gLog\n"
    "  return gAnswer\nend relaunch\n";

// The helpers come from WinEngineTest. As the calls below use it, postKey takes the key, whether
// it is a release, the repeat count, whether the key was already down, and whether it is extended.
// log() also empties the log, so each check sees only the lines since the previous one.
class WinScreenEventsTest : public WinEngineTest {};

TEST_F(WinScreenEventsTest, OpensWithTheClassesAndTheHiddenWindow) {
    ASSERT_TRUE(start(kLogScript));
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(IsWindow(screen().hiddenWindow()));
    for (const char *name : {"KvWinClass", "KvPopupWinClass", "KvMenuWinClass", "KvVideoWinClass",
                             "KvSnapshotWinClass", "KvBackdropWinClass"}) {
        SCOPED_TRACE(name);
        WNDCLASSA again = {0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, name};
        // Registering a class name a second time fails with 0, so a 0 here shows that start() had
        // already registered it.
        EXPECT_EQ(RegisterClassA(&again), 0);
    }
    EXPECT_EQ(g_dragDelta, 4);
    EXPECT_EQ(g_doubleClickInterval, 500u);
    // The visual styles' library is there: menus cast a shadow.
    HWND menu = CreateWindowExA(0, "KvMenuWinClass", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(KvStandinWindowClassStyle(menu), UINT(CS_DBLCLKS | CS_SAVEBITS | CS_DROPSHADOW));
    DestroyWindow(menu);
}

TEST_F(WinScreenEventsTest, TypedKeysReachTheCardWithTheirTextAndCodes) {
    ASSERT_TRUE(start(kLogScript));
    postKey('A');
    postKey('A', true);
    postKey(VK_RETURN, false, 1, false, true);
    postKey(VK_RETURN, true, 1, false, true);
    pump();
    // Without Shift the A key gives 97, a small a, and a keyDown with its text. The extended
    // Return gives 65421, which is 0xFF8D, and has raw lines but no keyDown.
    EXPECT_EQ(log(), "down 97\nkeyDown a up\nup 97\ndown 65421\nup 65421\n");
}

TEST_F(WinScreenEventsTest, AutoRepeatGivesAPressAndReleaseForEachRepeat) {
    ASSERT_TRUE(start(kLogScript));
    // Already down: every repeat is released.
    postKey(VK_LEFT, false, 3, true);
    pump();
    EXPECT_EQ(log(), "down 65361\nup 65361\ndown 65361\nup 65361\ndown 65361\nup 65361\n");
    // Just pressed: the last press waits for its release.
    postKey(VK_LEFT, false, 3, false);
    pump();
    // One message with a repeat count of 3 gives three presses but only two releases. The third
    // release is left to the real key-up message, which this test does not post.
    EXPECT_EQ(log(), "down 65361\nup 65361\ndown 65361\nup 65361\ndown 65361\n");
}

TEST_F(WinScreenEventsTest, InputDuringAWaitWithoutMessagesComesLaterInOrderWithItsModifiers) {
    ASSERT_TRUE(start(kLogScript));
    postKey(VK_SHIFT);
    postKey('B');
    postKey('B', true);
    postKey(VK_SHIFT, true);
    // A step of the wait takes one message.
    MSG waiting;
    // Peeking with PM_NOREMOVE only asks whether anything is left. Each wait moves a message from
    // the queue to the saved list without running a handler, so the log stays empty until pump().
    while (PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE))
        g_screen->wait(0, false, false);
    EXPECT_EQ(log(), "");
    EXPECT_FALSE(screen().savedMessages().empty());
    postKey('C');
    postKey('C', true);
    pump();
    // The saved keys run before the newly posted C. Shift had already been released when B was
    // replayed, yet B still arrives as 66 with the shift key down, because the modifiers of its
    // own time come back with it. C then sees Shift up.
    EXPECT_EQ(log(), "down 65505\ndown 66\nkeyDown B down\nup 66\nup 65505\ndown 99\nkeyDown c up\nup 99\n");
}

TEST_F(WinScreenEventsTest, AControlChordKeptDuringAWaitComesLaterAsItsOwnKey) {
    ASSERT_TRUE(start(kLogScript));
    // Its character is Control+H's 8, which is also BackSpace's key.
    postKey(VK_CONTROL);
    postKey('H');
    postKey('H', true);
    postKey(VK_CONTROL, true);
    MSG waiting;
    while (PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE))
        g_screen->wait(0, false, false);
    EXPECT_EQ(log(), "");
    pump();
    // The replayed key is 104, a small h, and not BackSpace's 65288. The chord gives no keyDown
    // line, and of Control itself only the release is logged.
    EXPECT_EQ(log(), "down 104\nup 104\nup 65507\n");
}

TEST_F(WinScreenEventsTest, PressesAndDoubleClicksReachTheCard) {
    ASSERT_TRUE(start(kLogScript));
    post(WM_MOUSEMOVE, 0, at(10, 10));
    post(WM_LBUTTONDOWN, 0, at(10, 10));
    post(WM_LBUTTONUP, 0, at(10, 10));
    post(WM_RBUTTONDOWN, 0, at(10, 10));
    post(WM_RBUTTONUP, 0, at(10, 10));
    pump();
    // The card sees the right button as number 3.
    EXPECT_EQ(log(), "mouseDown 1\nmouseUp 1\nmouseDown 3\nmouseUp 3\n");

    struct Case {
        const char *name;
        int dx;
        bool doubleClick;
    };
    // After a click and a double click, a third press comes as a plain button-down. It still
    // counts as a double click when it is 3 units away from the last one, but not at 5.
    for (const Case &c : {Case{"3 units away", 3, true}, Case{"5 units away", 5, false}}) {
        SCOPED_TRACE(c.name);
        post(WM_LBUTTONDOWN, 0, at(20, 20));
        post(WM_LBUTTONUP, 0, at(20, 20));
        post(WM_LBUTTONDBLCLK, 0, at(20, 20));
        post(WM_LBUTTONUP, 0, at(20, 20));
        post(WM_LBUTTONDOWN, 0, at(20 + c.dx, 20));
        post(WM_LBUTTONUP, 0, at(20 + c.dx, 20));
        pump();
        EXPECT_EQ(screen().isDoubleClick(), c.doubleClick);
        // The result is dropped on purpose: the call only empties the log.
        log();
    }
}

TEST_F(WinScreenEventsTest, AWaitingClickIsTakenOnceAndMovesTheClickLocation) {
    ASSERT_TRUE(start(kLogScript));
    post(WM_LBUTTONDOWN, 0, at(5, 6));
    post(WM_LBUTTONUP, 0, at(30, 40));
    KvPoint point = {0, 0};
    // Nothing has been pumped, so the click is found among the waiting messages. The point is that
    // of the release, (30, 40), not of the press at (5, 6). Taking the click uses it up, hence the
    // false on the next call.
    EXPECT_TRUE(g_screen->getMouseClick(1, point));
    EXPECT_EQ(point.x, 30);
    EXPECT_EQ(point.y, 40);
    EXPECT_FALSE(g_screen->getMouseClick(1, point));
    EXPECT_FALSE(g_screen->getMouseClick(3, point));
}

TEST_F(WinScreenEventsTest, FlushingReleasesKeepsThePressBeforeThem) {
    ASSERT_TRUE(start(kLogScript));
    post(WM_LBUTTONDOWN, 0, at(5, 6));
    post(WM_LBUTTONUP, 0, at(5, 6));
    // Flushing with 2 drops the release and leaves the press in the saved list for later. Flushing
    // with 0 drops everything, which other tests use to clean up.
    g_screen->flushEvents(2);
    ASSERT_EQ(screen().savedMessages().size(), size_t(1));
    EXPECT_EQ(screen().savedMessages().front().message, UINT(WM_LBUTTONDOWN));
    g_screen->flushEvents(0);
    EXPECT_TRUE(screen().savedMessages().empty());
}

TEST_F(WinScreenEventsTest, ControlPeriodAbortsOrRaisesTheInterruptAsTheSettingsSay) {
    ASSERT_TRUE(start(kLogScript));
    struct Case {
        const char *name;
        bool allow;
        WPARAM key;
        bool aborts;
    };
    const Case cases[] = {{"control period, interrupts allowed", true, VK_OEM_PERIOD, true},
                          {"control break, interrupts allowed", true, VK_CANCEL, true},
                          {"control period, interrupts refused", false, VK_OEM_PERIOD, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With interrupts allowed, getAbortKey returns true and g_interrupt stays 0. With them
        // refused it returns false and sets g_interrupt instead, so exactly one of the two signals
        // appears in each case.
        g_allowInterrupts = c.allow;
        g_interrupt = 0;
        postKey(VK_CONTROL);
        postKey(c.key);
        g_abortKeyCheckDue = true;
        EXPECT_EQ(g_screen->getAbortKey(), c.aborts);
        EXPECT_EQ(g_interrupt != 0, !c.aborts);
        // The releases and the flush keep a held Control or a leftover key from reaching the next
        // case.
        postKey(c.key, true);
        postKey(VK_CONTROL, true);
        g_screen->flushEvents(0);
    }
    // Not due: no look at the queue.
    postKey(VK_CONTROL);
    postKey(VK_OEM_PERIOD);
    g_abortKeyCheckDue = false;
    g_allowInterrupts = true;
    // The chord and the setting are those of the first case, which aborted, so only the cleared
    // due flag can explain the false.
    EXPECT_FALSE(g_screen->getAbortKey());
    g_screen->flushEvents(0);
}

TEST_F(WinScreenEventsTest, ARelaunchGoesToTheFirstStackAndItsAnswerComesBack) {
    ASSERT_TRUE(start(kLogScript));
    std::u16string tail = u"a \"b c\" d\\e";
    // The count is in bytes, two for each UTF-16 unit, and no terminator is included. The 1027
    // marks the data as a relaunch request; the 7 used further down is answered with 0.
    COPYDATASTRUCT copy = {1027, DWORD(2 * tail.size()), tail.data()};
    struct Case {
        const char *name;
        const char *answer;
        LRESULT expected;
    };
    for (const Case &c : {Case{"the word background in mixed case", "BackGround", 1},
                          Case{"no window to raise", "", 1}}) {
        SCOPED_TRACE(c.name);
        KvScriptVariable *answer = KvScriptVariableFindGlobalByCString("gAnswer");
        KvAutoString text;
        ASSERT_TRUE(KvStringCreateWithCString(c.answer, text.OutRef()));
        if (answer != nullptr)
            answer->setValue(text.Get());
        // SendMessageW returns only after the window procedure has replied, so the relaunch
        // handler has already run and its line can be checked without a pump.
        LRESULT reply = SendMessageW(screen().hiddenWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
        // The tail splits into three arguments, of which the first is "a".
        EXPECT_EQ(log(), "relaunch 3 a\n");
        // The stack's own window, when it has one.
        EXPECT_TRUE(reply == c.expected || reply == LRESULT(reinterpret_cast<uintptr_t>(window())));
    }
    COPYDATASTRUCT other = {7, 0, nullptr};
    EXPECT_EQ(SendMessageW(screen().hiddenWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 0);
}

TEST_F(WinScreenEventsTest, ANotHandledRelaunchStartsTheSecondInstanceNormally) {
    ASSERT_TRUE(start("script \"Quiet\"\non startUp\nend startUp\n"));
    std::u16string tail = u"x";
    COPYDATASTRUCT copy = {1027, DWORD(2 * tail.size()), tail.data()};
    // No script handles relaunch here, so the reply is 0, where a handled request gives 1 or a
    // window handle.
    EXPECT_EQ(SendMessageW(screen().hiddenWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 0);
}

TEST_F(WinScreenEventsTest, PollingTheButtonsFasterThanNineMillisecondsYieldsToTheQueue) {
    ASSERT_TRUE(start(kLogScript));
    // This first poll starts the interval. The press is posted after it, so the second poll has to
    // fetch the press from the queue itself to report the button as down.
    g_screen->getMouseButtonState(1);
    post(WM_LBUTTONDOWN, 0, at(1, 1));
    // The second poll waits without dispatching: the press is set aside.
    EXPECT_TRUE(g_screen->getMouseButtonState(1));
    EXPECT_EQ(screen().savedMessages().size(), size_t(1));
    g_screen->flushEvents(0);
}

TEST_F(WinScreenEventsTest, AHugeTimeoutStillEndsWhenAMessageArrives) {
    ASSERT_TRUE(start(kLogScript));
    std::thread poster([] {
        // The delay of 50 ms lets the pump begin its wait first, so the message has to wake it
        // from another thread.
        usleep(50000);
        PostMessageA(KvWinGetScreen()->hiddenWindow(), WM_USER, 0, 0);
    });
    bool abort = false, inputHandled = false;
    // Five million days are 4.32e14 milliseconds, far more than a 32-bit timeout can hold. The
    // pump must limit the value and still return true when the message comes.
    EXPECT_TRUE(screen().pumpOneEvent(5000000.0 * 86400, true, true, abort, inputHandled));
    poster.join();
}

TEST_F(WinScreenEventsTest, MessagesAddedFromFourThreadsAtOnceAreAllKept) {
    ASSERT_TRUE(start(kLogScript));
    KvObject *card = mainStack()->getCurrentCard();
    // Messages may already be pending after start(), so the final count is compared with this one.
    uint32_t before = g_screen->getPendingMessages().count();
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    KvNameRef name = KvNAME("nothingHere");
    for (int thread = 0; thread < 4; thread++)
        threads.emplace_back([card, name] {
            // The huge delay keeps any of these messages from falling due during the test, which
            // would remove it from the list before the count.
            for (int index = 0; index < kEach; index++)
                g_screen->addMessage(card, name, 1e12, nullptr);
        });
    for (std::thread &thread : threads)
        thread.join();
    // Notifications are run until none is left, so that work the threads handed to this one is
    // finished before the list is counted.
    while (KvNotifyDispatch(true)) {
    }
    const KvPendingMessageList &list = g_screen->getPendingMessages();
    ASSERT_EQ(list.count(), before + 4 * kEach);
    std::set<uint32_t> ids;
    for (uint32_t index = 0; index < list.count(); index++)
        ids.insert(list.at(index).id);
    // The set drops duplicates, so equal sizes mean that no two messages were given the same id,
    // even when added at the same moment.
    EXPECT_EQ(ids.size(), size_t(list.count()));
    g_screen->cancelMessage(card, KvNAME("nothingHere"), nullptr);
}

// These four functions fill the KvPixelScalePlatform table in the test below with fixed answers.
bool Yes(void) {
    return true;
}
bool No(void) {
    return false;
}
double One(void) {
    return 1.0;
}
void Nothing(void) {}

TEST_F(WinScreenEventsTest, ScaledConversionsFloorOnTheWayOutAndRoundUpOnTheWayBack) {
    // 144 dpi is 1.5 times the standard 96, the scale behind the numbers below. It is set before
    // start() so that the engine opens with it.
    KvStandinSettings().dpiX = 144;
    KvStandinSettings().dpiY = 144;
    // A process the system knows as DPI-aware.
    const KvPixelScalePlatform aware = {Nothing, Yes, Yes, No, One, One, Nothing};
    KvPixelScaleUsePlatform(&aware);
    ASSERT_TRUE(start(kLogScript));
    KvPixelScalingSetEnabled(true);
    ASSERT_TRUE(KvPixelScalingIsEnabled());
    // Position and size are scaled separately: 1 becomes 1.5 and floors to 1, and the width 3
    // becomes 4.5 and floors to 4. Scaling the right edge instead would give a width of 5.
    KvRectangle out = g_screen->logicalToScreenRect(KvRectangle{1, 1, 3, 3});
    EXPECT_EQ((std::vector<int>{out.x, out.y, out.width, out.height}), (std::vector<int>{1, 1, 4, 4}));
    // On the way back 1 / 1.5 = 0.67 rounds up to 1 and 4 / 1.5 = 2.67 rounds up to 3, which
    // restores the original rectangle. Flooring here would give 0 and 2.
    KvRectangle back = g_screen->screenToLogicalRect(KvRectangle{1, 1, 4, 4});
    EXPECT_EQ((std::vector<int>{back.x, back.y, back.width, back.height}), (std::vector<int>{1, 1, 3, 3}));
    // A point floors where a rectangle rounds up: 10 / 1.5 = 6.67 gives 6.
    KvPoint point = g_screen->screenToLogicalPoint(KvPoint{10, 10});
    EXPECT_EQ(point.x, 6);
    // Scaling and its platform table are set outside the fixture, so the test puts both back
    // itself.
    KvPixelScalingSetEnabled(false);
    KvPixelScaleUsePlatform(nullptr);
}

TEST_F(WinScreenEventsTest, BeepResetsAndThePrimaryMonitorFirst) {
    // The primary monitor is listed second on purpose, to show that getDisplays moves it to the
    // front. Its work area is 40 units shorter than its screen.
    KvStandinSettings().monitors = {KvStandinMonitor{{1024, 0, 1824, 600}, {1024, 0, 1824, 600}, false},
                                    KvStandinMonitor{{0, 0, 1024, 768}, {0, 0, 1024, 728}, true}};
    ASSERT_TRUE(start(kLogScript));
    const KvDisplayInfo *displays = nullptr;
    ASSERT_EQ(g_screen->getDisplays(false, displays), 2u);
    EXPECT_EQ(displays[0].viewport.width, 1024);
    EXPECT_EQ(displays[0].workarea.height, 728);
    EXPECT_EQ(displays[1].viewport.x, 1024);
    EXPECT_EQ(g_windowBoundingRect.height, 728);
    // A value of -1 resets the property to its default, which the reads below return.
    g_screen->setBeepProperty(38, -1);
    g_screen->setBeepProperty(39, -1);
    EXPECT_EQ(g_screen->getBeepProperty(38), 1440);
    EXPECT_EQ(g_screen->getBeepProperty(39), 1000);
    // A hidden task bar leaves the whole screen to windows.
    g_screen->hideTaskBar();
    EXPECT_FALSE(IsWindowVisible(FindWindowA("Shell_traywnd", "")));
    // The displays are asked for again because the work area has changed: the first one grows from
    // 728 to the full 768.
    ASSERT_EQ(g_screen->getDisplays(false, displays), 2u);
    EXPECT_EQ(displays[0].workarea.height, 768);
    g_screen->showTaskBar();
    EXPECT_TRUE(IsWindowVisible(FindWindowA("Shell_traywnd", "")));
}

TEST_F(WinScreenEventsTest, TrayClicksAreNumberedAsTheNotificationAreaNumbersThem) {
    ASSERT_TRUE(start("script \"Tray\"\n"
                      "on statusIconClick b\n  global gLog\n  put \"click\" && b & return after gLog\nend "
                      "statusIconClick\n"
                      "on statusIconDoubleClick b\n  global gLog\n  put \"double\" && b & return after gLog\nend "
                      "statusIconDoubleClick\n"));
    HWND hidden = screen().hiddenWindow();
    // Each event reaches the hidden window as WM_USER + 1 with the mouse message in lParam. Here
    // right is 2 and middle is 3, unlike on a card, where right is 3. Five events give four lines,
    // because the left release that ends the double click is not reported as a click of its own.
    for (UINT event : {UINT(WM_RBUTTONUP), UINT(WM_MBUTTONUP), UINT(WM_LBUTTONDBLCLK), UINT(WM_LBUTTONUP),
                       UINT(WM_LBUTTONUP)})
        SendMessageW(hidden, WM_USER + 1, 1, LPARAM(event));
    EXPECT_EQ(log(), "click 2\nclick 3\ndouble 1\nclick 1\n");
}

} // namespace
