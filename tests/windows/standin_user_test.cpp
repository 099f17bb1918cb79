// The stand-in's windows and queue: owners and parents, the window's say
// before it is shown or placed, posted and sent messages, key state as
// taken and as posted, waiting on the queue and on descriptors, socket
// notifications, timers, share modes between handles, and sends to a
// process that is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/standin/win_files.h"
#include "platform/windows/standin/win_gdi.h"
#include "platform/windows/standin/win_gdi_internal.h"
#include "platform/windows/standin/win_user.h"

namespace {

// A window procedure is a plain function with no way to the fixture, so the list is global.
// Further windows of these classes add their creation messages to it too.
std::vector<UINT> s_seen;

// Answering the message number plus one shows a test that a result came from here: WM_USER gives
// WM_USER + 1. WM_CREATE, which is 1, gives 2 and not the -1 that would undo the window.
LRESULT Recorder(HWND, UINT message, WPARAM, LPARAM) {
    s_seen.push_back(message);
    return LRESULT(message) + 1;
}

class StandinUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Classes outlive a single test, and a second registration of the same name answers 0, so
        // from the second test on the assertion below holds only because of this reset.
        KvStandinUserReset();
        s_seen.clear();
        WNDCLASSW windowClass = {0, Recorder, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"Recorder"};
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        m_window = CreateWindowExW(0, u"Recorder", u"", WS_POPUP, 10, 20, 100, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        EXPECT_EQ(s_seen, std::vector<UINT>{WM_CREATE});
        s_seen.clear();
    }
    void TearDown() override { KvStandinUserReset(); }

    HWND m_window = nullptr;
};

TEST_F(StandinUserTest, ClassesAreCaselessAndRegisteredOnce) {
    WNDCLASSA again = {0, Recorder, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "RECORDER"};
    EXPECT_EQ(RegisterClassA(&again), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(KvStandinWindowProcess(m_window), DWORD(getpid()));
    EXPECT_TRUE(IsWindowUnicode(m_window));
    POINT origin = {1, 2};
    ClientToScreen(m_window, &origin);
    EXPECT_EQ(origin.x, 11);
    EXPECT_EQ(origin.y, 22);
}

LPVOID s_created = nullptr;

LRESULT Creation(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_CREATE)
        return 0;
    // The parameter is the last argument of CreateWindowExA. A null one makes the answer -1, on
    // which the creation is undone and the caller gets null.
    s_created = reinterpret_cast<const CREATESTRUCTA *>(lParam)->lpCreateParams;
    return s_created == nullptr ? -1 : 0;
}

TEST_F(StandinUserTest, CreationHandsTheParameterToWmCreateAndMinusOneUndoesTheWindow) {
    WNDCLASSA windowClass = {0, Creation, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "Creation"};
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    int parameter = 0;
    HWND made = CreateWindowExA(0, "Creation", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, &parameter);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(s_created, &parameter);
    HWND refused = CreateWindowExA(0, "Creation", "refused", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(FindWindowA("Creation", "refused"), nullptr);
}

HWND ParentOf(HWND window) {
    DWORD style = 0, exStyle = 0;
    RECT rect{};
    bool visible = false;
    HWND parent = nullptr;
    EXPECT_TRUE(KvStandinWindowPlace(window, style, exStyle, rect, visible, parent));
    return parent;
}

TEST_F(StandinUserTest, AnOwnedPopupIsATopLevelWindowThatGoesWithItsOwner) {
    // The same argument means three things: the owner for WS_POPUP, the parent for WS_CHILD, and
    // with HWND_MESSAGE a window that just takes messages.
    HWND popup = CreateWindowExW(0, u"Recorder", u"", WS_POPUP, 300, 300, 40, 30, m_window, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"Recorder", u"", WS_CHILD, 0, 0, 5, 5, m_window, nullptr, nullptr, nullptr);
    HWND messages = CreateWindowExW(0, u"Recorder", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ParentOf(popup), nullptr);
    EXPECT_EQ(GetParent(popup), m_window) << "a popup's parent, as Windows answers, is its owner";
    EXPECT_EQ(ParentOf(child), m_window);
    EXPECT_EQ(ParentOf(messages), HWND_MESSAGE);
    ShowWindow(popup, SW_SHOWNA);
    // The popup covers x from 300 to 340 and y from 300 to 330. It was made without WS_VISIBLE, so
    // a point can hit it only once it is shown.
    EXPECT_EQ(WindowFromPoint(POINT{310, 310}), popup);
    EXPECT_EQ(FindWindowExA(nullptr, m_window, "Recorder", nullptr), popup) << "found among the top-level windows";
    DestroyWindow(m_window);
    EXPECT_FALSE(IsWindow(popup));
    m_window = nullptr;
}

std::vector<WINDOWPOS> s_changing;

// Asked before each change, it keeps the window where it is.
LRESULT Anchored(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_WINDOWPOSCHANGING)
        return DefWindowProcW(window, message, wParam, lParam);
    auto *position = reinterpret_cast<WINDOWPOS *>(lParam);
    s_changing.push_back(*position);
    // The structure belongs to the caller, who reads it back after the message: a flag set here
    // changes the move that is about to be made.
    position->flags |= SWP_NOMOVE;
    return 0;
}

TEST_F(StandinUserTest, TheWindowIsAskedBeforeItIsShownHiddenOrPlaced) {
    WNDCLASSW windowClass = {0, Anchored, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"Anchored"};
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND window = CreateWindowExW(0, u"Anchored", u"", WS_POPUP, 10, 10, 20, 20, nullptr, nullptr, nullptr, nullptr);
    s_changing.clear();
    ShowWindow(window, SW_SHOWNA);
    ShowWindow(window, SW_SHOWNA);
    SetWindowPos(window, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // SWP_NOSENDCHANGING leaves the procedure out, so nothing adds SWP_NOMOVE and this move takes
    // effect where the one to (50, 60) did not.
    SetWindowPos(window, nullptr, 70, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOSENDCHANGING);
    ShowWindow(window, SW_HIDE);
    ASSERT_EQ(s_changing.size(), 3u) << "the same visibility again, or no sending, asks nothing";
    EXPECT_EQ(s_changing[0].flags, UINT(SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE));
    EXPECT_EQ(s_changing[1].x, 50);
    EXPECT_EQ(s_changing[2].flags & SWP_HIDEWINDOW, UINT(SWP_HIDEWINDOW));
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, 70) << "the procedure kept it from moving to 50, not from 70";
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(StandinUserTest, PostedMessagesComeBackInOrderWithinTheirFilter) {
    PostMessageW(m_window, WM_USER, 1, 0);
    PostMessageW(m_window, WM_KEYDOWN, 'A', 1);
    PostMessageW(m_window, WM_USER, 2, 0);
    MSG message;
    // The filter looks past the WM_USER posted first, and PM_NOREMOVE leaves the key in its place:
    // the unfiltered calls below still get 1, the key, 2.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(message.message, UINT(WM_KEYDOWN));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, WPARAM(1));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_KEYDOWN));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, WPARAM(2));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // The peek that found nothing is expected to leave the last message in the structure, so this
    // dispatches the second WM_USER to Recorder.
    EXPECT_EQ(DispatchMessageW(&message), LRESULT(WM_USER + 1));
}

// What a procedure leaves to default processing: Alt+F4 becomes the
// system menu's Close, and Close asks a window with a system menu to close.
LRESULT Defaulting(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before the default processing, because DefWindowProcW sends WM_SYSCOMMAND to this
    // same procedure while WM_SYSKEYDOWN is still being handled.
    s_seen.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(StandinUserTest, AltF4IsTheSystemMenusCloseForAWindowThatHasOne) {
    WNDCLASSW windowClass = {0, Defaulting, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"Defaulting"};
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    // Bit 29 of a key message's lParam tells that Alt was down; the low bits, 1 in the cases, are
    // the repeat count.
    constexpr LPARAM kAlt = LPARAM(1) << 29;
    // What reaches the procedure directly is in sent; closes tells whether a WM_CLOSE waits in the
    // queue afterwards. The popup shows the two apart: it gets WM_SYSCOMMAND, but without
    // WS_SYSMENU no close follows.
    struct Case {
        const char *name;
        DWORD style;
        WPARAM key;
        LPARAM flags;
        std::vector<UINT> sent;
        bool closes;
    } cases[] = {
        {"Alt+F4", WS_CAPTION | WS_SYSMENU, VK_F4, 1 | kAlt, {WM_SYSKEYDOWN, WM_SYSCOMMAND}, true},
        {"Alt+F4 without a system menu", WS_POPUP, VK_F4, 1 | kAlt, {WM_SYSKEYDOWN, WM_SYSCOMMAND}, false},
        {"F10 (a system key without Alt)", WS_CAPTION | WS_SYSMENU, VK_F1 + 9, 1, {WM_SYSKEYDOWN}, false},
        {"Alt+F3", WS_CAPTION | WS_SYSMENU, VK_F1 + 2, 1 | kAlt, {WM_SYSKEYDOWN}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HWND window = CreateWindowExW(0, u"Defaulting", u"", c.style, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        s_seen.clear();
        SendMessageW(window, WM_SYSKEYDOWN, c.key, c.flags);
        EXPECT_EQ(s_seen, c.sent);
        MSG message;
        // WM_CLOSE is posted and not sent, so it is missing from s_seen and has to be looked for
        // in the queue. Removing it leaves none over for the next case.
        bool closing = PeekMessageW(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE);
        EXPECT_EQ(closing, c.closes);
        DestroyWindow(window);
    }
}

TEST_F(StandinUserTest, KeyStateFollowsTakenMessagesAndAsyncStatePostedOnes) {
    PostMessageW(m_window, WM_KEYDOWN, VK_SHIFT, 1);
    // A key that is down has the top bit of the SHORT set, so the value is negative. The
    // asynchronous state sees the press once posted, GetKeyState not before it is removed from the
    // queue.
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    // Caps Lock toggles with each press, not with its release.
    for (UINT step : {UINT(WM_KEYDOWN), UINT(WM_KEYUP)})
        PostMessageW(m_window, step, VK_CAPITAL, 1);
    // Emptying the queue takes both the press and the release. The press sets the toggle in bit 0,
    // the release clears the top bit and leaves the toggle alone, hence a value that is odd and
    // not negative.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    EXPECT_GE(GetKeyState(VK_CAPITAL), 0);
}

TEST_F(StandinUserTest, TranslateMessagePutsTheCharacterNext) {
    struct Case {
        const char *name;
        int key;
        bool shift;
        WPARAM character;
    };
    const Case cases[] = {{"a", 'A', false, 'a'},       {"shift a", 'A', true, 'A'}, {"2", '2', false, '2'},
                          {"shift 2", '2', true, '@'},   {"period", VK_OEM_PERIOD, false, '.'},
                          {"return", VK_RETURN, false, '\r'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No case releases Shift, so without a reset the press of "shift a" would still count in
        // the next case and '2' would come out as '@'. The reset drops the classes too, so
        // Recorder is registered again.
        KvStandinUserReset();
        WNDCLASSW windowClass = {0, Recorder, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"Recorder"};
        RegisterClassW(&windowClass);
        HWND window = CreateWindowExW(0, u"Recorder", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        MSG message;
        if (c.shift) {
            PostMessageW(window, WM_KEYDOWN, VK_SHIFT, 1);
            PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        }
        PostMessageW(window, WM_KEYDOWN, WPARAM(c.key), 1);
        // Queued behind the key to show where the WM_CHAR goes: the next peek is expected to give
        // the character, put ahead of this message.
        PostMessageW(window, WM_USER, 0, 0);
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
        EXPECT_TRUE(TranslateMessage(&message));
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(message.message, UINT(WM_CHAR));
        EXPECT_EQ(message.wParam, c.character);
    }
    MSG arrow = {m_window, WM_KEYDOWN, VK_LEFT, 1, 0, {0, 0}};
    EXPECT_FALSE(TranslateMessage(&arrow));
}

TEST_F(StandinUserTest, TheWaitEndsForAPostFromAnotherThreadADescriptorOrTheTimeout) {
    // The pause makes it likely that the main thread is already waiting, so the post has to wake
    // it. The 10 seconds below are a limit for failure, not the expected wait.
    std::thread poster([this] {
        usleep(20000);
        PostMessageA(m_window, WM_USER, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
    poster.join();
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    HANDLE readable = KvStandinHandleForDescriptor(pipeEnds[0]);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &readable, FALSE, 10, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &readable, FALSE, 10000, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
    // Queue input counts after the handles.
    PostMessageA(m_window, WM_USER, 0, 0);
    char byte;
    // The pipe is emptied first, since a readable handle would be answered as WAIT_OBJECT_0. With
    // one handle, index 0, the queue's own answer is WAIT_OBJECT_0 + 1; with no handles, as above,
    // it is WAIT_OBJECT_0.
    ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &readable, FALSE, 0, QS_ALLINPUT), DWORD(WAIT_OBJECT_0 + 1));
    CloseHandle(readable);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(StandinUserTest, WindowTimersComeAsTimerMessagesWhenDue) {
    // With no callback the timer comes as a message with its id, 7, in wParam. The peek below is
    // made before the 20 milliseconds are over.
    SetTimer(m_window, 7, 20, nullptr);
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_TIMER));
    EXPECT_EQ(message.wParam, WPARAM(7));
    EXPECT_TRUE(KillTimer(m_window, 7));
    EXPECT_FALSE(KillTimer(m_window, 7));
}

TEST_F(StandinUserTest, ASocketsReadinessIsPostedOnceUntilTaken) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    WSAAsyncSelect(uintptr_t(ends[0]), m_window, WM_USER, FD_READ | FD_CLOSE);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
    // Still readable, but one notification waits already.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, UINT(WM_USER));
    EXPECT_EQ(message.wParam, WPARAM(ends[0]));
    EXPECT_EQ(message.lParam, LPARAM(FD_READ));
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // An event mask of 0 ends the notifications. The byte is still there to read, so the timeout
    // that follows cannot come from an empty socket.
    WSAAsyncSelect(uintptr_t(ends[0]), m_window, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));
    close(ends[0]);
    close(ends[1]);
}

TEST_F(StandinUserTest, FocusAndCaptureChangesReachTheWindows) {
    SetFocus(m_window);
    EXPECT_EQ(GetFocus(), m_window);
    SetCapture(m_window);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    // SetCapture sends the window nothing; losing the capture does. The list is compared whole, so
    // an extra message would fail too.
    EXPECT_EQ(s_seen, (std::vector<UINT>{WM_SETFOCUS, WM_CAPTURECHANGED}));
}

TEST_F(StandinUserTest, TheTaskBarStartsVisibleAndHides) {
    HWND bar = FindWindowA("Shell_traywnd", "");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(IsWindowVisible(bar));
    SetWindowPos(bar, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE);
    EXPECT_FALSE(IsWindowVisible(FindWindowA("Shell_TrayWnd", "")));
}

TEST_F(StandinUserTest, SettingsAndMonitorsComeFromTheTable) {
    // Each monitor has its whole area, its work area and whether it is the primary one. The
    // primary comes second, so taking the first entry would show: the work area would end at 740,
    // not 728.
    KvStandinSettings().monitors = {KvStandinMonitor{{1024, 0, 2048, 768}, {1024, 0, 2048, 740}, false},
                                    KvStandinMonitor{{0, 0, 1024, 768}, {0, 0, 1024, 728}, true}};
    KvStandinSettings().dragX = 9;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CXDRAG), 9);
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 728);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    // Monitor handles count the table's entries from 1, so 2 is the second one, the primary.
    ASSERT_TRUE(GetMonitorInfoA(reinterpret_cast<HMONITOR>(uintptr_t(2)), &info));
    EXPECT_EQ(info.dwFlags, DWORD(MONITORINFOF_PRIMARY));
}

TEST_F(StandinUserTest, TheNotificationIconKeepsItsTipToItsSize) {
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    EXPECT_EQ(sizeof data, size_t(976));
    data.hWnd = m_window;
    data.uFlags = NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = WM_USER + 1;
    std::u16string tip(200, u'x');
    // szTip holds 128 characters. Of the 200, 127 are copied and the last stays the zero set by
    // the initializer, which ends the string.
    std::copy(tip.begin(), tip.begin() + 127, data.szTip);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_EQ(KvStandinGetTrayIcon().tip.size(), size_t(127));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(KvStandinGetTrayIcon().present);
}

TEST_F(StandinUserTest, AFileHeldWithoutSharingResistsDeletionAndWrites) {
    char folder[] = "/tmp/halvex-share-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The same folder under its Windows name: "C:" stands for the root, and the loop turns slashes
    // into backslashes, so /tmp/x becomes C:\tmp\x\held.pid.
    std::u16string path = u"C:" + std::u16string(folder, folder + strlen(folder)) + u"\\held.pid";
    for (char16_t &c : path)
        c = c == u'/' ? u'\\' : c;
    HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(held, "pid", 3, &written, nullptr));
    // Share modes are checked both ways: held already has write access, so without
    // FILE_SHARE_WRITE this open would be refused.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // Another writer, even one that would truncate, is refused and the
    // data stays.
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    // The same holds for a handle of another process.
    CloseHandle(held);
    // Through the pipe the child says that it has the file open, so the parent does not try the
    // deletion too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        HANDLE own = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        (void)!write(ready[1], own != INVALID_HANDLE_VALUE ? "y" : "n", 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, DWORD(child));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 0), DWORD(WAIT_TIMEOUT));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(WaitForSingleObject(process, 10000), DWORD(WAIT_OBJECT_0));
    CloseHandle(process);
    // The child was killed without closing its handle, so its hold on the file must have gone with
    // the process.
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    close(ready[0]);
    close(ready[1]);
    rmdir(folder);
}

TEST_F(StandinUserTest, ASendToAProcessThatIsGoneFailsAtOnce) {
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Reaping the child matters: until then its id would still name a zombie process.
    waitpid(child, nullptr, 0);
    // A window handle carries the process id in its upper 32 bits and a number below: child 1234
    // gives 0x4D200000001. The id is widened before the shift, as shifting a 32-bit value by 32 is
    // undefined.
    HWND gone = reinterpret_cast<HWND>((uintptr_t(uint32_t(child)) << 32) | 1);
    uintptr_t reply = 99;
    COPYDATASTRUCT copy = {1027, 0, nullptr};
    // The timeout is 1000000 milliseconds, over 16 minutes, so a send that waited for it would be
    // plain to see.
    EXPECT_EQ(SendMessageTimeoutA(gone, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK, 1000000, &reply),
              0);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, DWORD(child)), nullptr);
}

} // namespace
