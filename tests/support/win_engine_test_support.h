// A fixture that runs the whole engine of halvex-win with its display
// device on a script-only stack whose window is a plain stand-in window of
// the stack class, and posts window messages to it as the system would.
// Scripts log what they see into the global gLog; log() reads it back.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_user.h"
#include "tests/support/engine_script_start.h"
#include "tests/support/script_global_support.h"

// Stack windows as bare windows: enough for messages to find their stack.
class WinTestStackWindows : public KvStackWindowPlatform {
public:
    KvWindowId realizeWindow(KvStack *) override {
        HWND window = CreateWindowExW(0, u"KvWinClassW", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                      nullptr);
        return KvWindowId(reinterpret_cast<uintptr_t>(window));
    }
    void destroyWindow(KvStack *, KvWindowId) override {}
    void setWindowRect(KvStack *, KvWindowId, const KvRectangle &) override {}
    void applyWindowOwner(KvStack *, KvWindowId) override {}
    void applyWindowAlpha(KvStack *, KvWindowId, uint8_t) override {}
    void updateWindow(KvStack *, KvWindowId, KvGRegionRef) override {}
    void updateWindowWithCallback(KvStack *, KvWindowId, KvGRegionRef, KvStackSurfaceCallback, void *) override {}
};

class WinEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_started)
            KvEngineClose();
        g_stackWindowPlatform = nullptr;
        KvStandinUserReset();
        if (!m_path.empty())
            unlink(m_path.c_str());
    }

    bool start(const std::string &script) {
        g_stackWindowPlatform = &m_windows;
        m_started = KvTestStartEngineOnScript(script, "halvex-win-events", "C:\\halvex\\halvex-win.exe", m_path);
        return m_started;
    }

    static KvWinScreen &screen() { return *KvWinGetScreen(); }
    static KvStack *mainStack() {
        KvObject *stack = g_dispatcher != nullptr ? g_dispatcher->getStacks() : nullptr;
        return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
    }
    static HWND window() {
        KvStack *stack = mainStack();
        return stack != nullptr ? reinterpret_cast<HWND>(stack->getWindow()) : nullptr;
    }
    static void post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        PostMessageW(window(), message, wParam, lParam);
    }
    static LPARAM at(int x, int y) { return LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
    // Key messages as the system makes them: a press with its repeat count
    // (bit 30 when the key was down already), a release with bits 30, 31.
    static void postKey(WPARAM key, bool release = false, uint32_t repeats = 1, bool wasDown = false,
                        bool extended = false) {
        LPARAM bits = LPARAM(repeats) | (extended ? LPARAM(1) << 24 : 0) |
                      (release || wasDown ? LPARAM(1) << 30 : 0) | (release ? LPARAM(1) << 31 : 0);
        post(release ? WM_KEYUP : WM_KEYDOWN, key, bits);
    }
    // Dispatching waits until the queue is empty and what it queued ran.
    static void pump() {
        MSG waiting;
        for (int guard = 0; guard < 10000 && (PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE) ||
                                              !screen().savedMessages().empty());
             guard++)
            g_screen->wait(0, true, true);
        g_screen->wait(0, true, false);
    }
    static std::string log() {
        std::string text = ScriptGlobalText("gLog");
        KvScriptVariable *variable = KvScriptVariableFindGlobalByCString("gLog");
        if (variable != nullptr)
            variable->setValue(kKvEmptyString);
        return text == "<none>" ? "" : text;
    }

    WinTestStackWindows m_windows;
    std::string m_path;
    bool m_started = false;
};
